/*
 * Checks where an instance of the program keeps its folders and which instance number it gets. The
 * folder tests write a preferences file under a temporary share folder, build an InstanceFiles on
 * it and compare the resulting paths and permissions. The number tests let several objects, and
 * then several processes, compete for slots through the same share folder. For the process test
 * this program is started again with a special option, and parent and child talk in frames over
 * two pipes: the folder goes down, the slot number comes back, and closing the request pipe ends
 * the child.
 */
#include "hal/system/InstanceFiles.h"

#include "hal/process/Subprocess.h"
#include "ChildEntry.h"
#include "core/testing/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kor {
namespace {

namespace fs = std::filesystem;
using core::testing::TempFolder;
using hal::proctest::ReadFrame;
using hal::proctest::WriteFrame;

constexpr const char* kLockOption = "--kor-instance-lock";

// Gives the permission bits, or 0 if the path cannot be examined, so a missing folder fails a
// comparison with 0700.
unsigned ModeOf(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Reads the data folder from the parent, takes an instance number, reports it and holds it until
// the parent closes the request pipe.
int LockChild(const std::vector<std::string>& words)
{
    // Exit codes tell the parent which step failed: 3 for bad arguments, 4 for no folder received,
    // 0 for a normal end.
    const std::optional<hal::Subprocess::ChildArguments> arguments = hal::Subprocess::ParseChildArguments(words);
    if (!arguments)
        return 3;
    ::close(arguments->channelB.writeFd);
    const std::optional<std::string> data = ReadFrame(arguments->channelB.readFd);
    if (!data)
        return 4;
    InstanceFiles files({*data, *data + "/cache", {}});
    WriteFrame(arguments->channelA.writeFd, std::to_string(files.GetInstanceNumber()));
    // Waits for the end of the pipe, which can come only because the child closed its own copy of
    // the write end above. The local files object lives until the return, so the slot stays taken
    // during the wait.
    ReadFrame(arguments->channelB.readFd);
    return 0;
}

// The initialiser runs at program start, so a process started with this option goes to LockChild
// instead of running the tests.
const bool kLockEntry = hal::proctest::RunChildIf(kLockOption, LockChild);

class InstanceFilesTest : public ::testing::Test {
protected:
    InstanceFilesTest() : files({temp / "share", temp / "cache", temp / "pictures"}) {}

    // Replaces the whole file, so a table case sees only its own text. The stream is a temporary,
    // closed at the end of the statement, so the text is on disk before a reader opens it.
    void WritePreferences(const std::string& text)
    {
        fs::create_directories(temp / "share/Korvane/launcher");
        std::ofstream(temp / "share/Korvane/launcher/preferences.cfg", std::ios::binary) << text;
    }

    // Permissions are set in a second step because the process's umask applies at creation: a
    // umask of 022 would remove the group-write bit that the shared folder needs.
    std::string Folder(const std::string& name, fs::perms perms = fs::perms::owner_all)
    {
        const std::string path = temp / name;
        fs::create_directories(path);
        fs::permissions(path, perms);
        return path;
    }

    // Must stay declared before files, whose initialiser uses it; members are built in declaration
    // order and destroyed in reverse.
    TempFolder temp;
    InstanceFiles files;
};

TEST_F(InstanceFilesTest, DefaultFoldersAreTheUsersOwn)
{
    files.EnsureFolders();
    EXPECT_EQ(files.GetCommonFolder(), temp / "share/Korvane");
    EXPECT_EQ(files.GetUserFolder(), temp / "share/Korvane");
    EXPECT_EQ(files.GetCacheFolder(), temp / "cache/Korvane");
    EXPECT_EQ(files.GetPicturesFolder(), temp / "pictures");
    EXPECT_EQ(files.GetLauncherBase(), temp / "share/Korvane");
    // The cache folder and the missing folder above it are made for the user alone.
    EXPECT_EQ(ModeOf(temp / "cache"), 0700u);
    EXPECT_EQ(ModeOf(temp / "cache/Korvane"), 0700u);

    EXPECT_EQ(files.GetLockPath(), temp / "share/Korvane/launcher/instance.lock");
    EXPECT_EQ(ModeOf(temp / "share/Korvane/launcher"), 0700u);
    EXPECT_EQ(ModeOf(temp / "share/Korvane"), 0700u);
}

TEST_F(InstanceFilesTest, WithoutSystemFoldersNothingIsSet)
{
    InstanceFiles none({{}, {}, {}});
    none.GetFolders();
    EXPECT_EQ(none.GetCacheFolder(), "");
    EXPECT_EQ(none.GetUserFolder(), "");
}

TEST_F(InstanceFilesTest, PreferencesMoveTheCacheAndUserFolders)
{
    const std::string good = Folder("good");
    const std::string other = Folder("other");
    const std::string shared = Folder("shared", fs::perms::owner_all | fs::perms::group_all);
    // Mode 0703: the group has no access at all, so this folder tests the check on other users'
    // write permission alone.
    const std::string open = Folder("open", fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec);
    std::ofstream(temp / "file") << "x";
    fs::create_directory_symlink(good, temp / "link");
    const std::string defaultCache = temp / "cache/Korvane";
    const std::string defaultUser = temp / "share/Korvane";

    // The cache and user fields hold the folders expected once the text has been read.
    struct Case {
        const char* name;
        std::string text;
        std::string cache;
        std::string user;
    };
    // A value counts only if it is an absolute path to an existing folder that neither group nor
    // others can write; otherwise the default stays. Keys must match exactly, including case and
    // blanks. An accepted path is stored in canonical form, so other/../good/ and the link both
    // come out as good.
    const std::vector<Case> cases = {
        {"both", "cache_folder=" + good + "\nuser_folder=" + other + "\n", good, other},
        {"stops at the first empty line", "cache_folder=" + good + "\n\nuser_folder=" + other + "\n", good, defaultUser},
        {"CR LF lines", "cache_folder=" + good + "\r\nuser_folder=" + other + "\r\n", good, other},
        {"CR lines", "user_folder=" + other + "\rcache_folder=" + good, good, other},
        {"empty key and no '='", "=" + good + "\ncache_folder\n", defaultCache, defaultUser},
        {"other keys", "Cache_folder=" + good + "\ncache_folder =" + good + "\n", defaultCache, defaultUser},
        {"relative", "cache_folder=good\n", defaultCache, defaultUser},
        {"missing", "cache_folder=" + temp / "missing" + "\n", defaultCache, defaultUser},
        {"a file", "cache_folder=" + temp / "file" + "\n", defaultCache, defaultUser},
        {"group-writable", "cache_folder=" + shared + "\n", defaultCache, defaultUser},
        {"world-writable", "user_folder=" + open + "\n", defaultCache, defaultUser},
        {"canonical form", "cache_folder=" + other + "/../good/\nuser_folder=" + temp / "link" + "\n", good, good},
        {"trailing blank is part of the value", "cache_folder=" + good + " \n", defaultCache, defaultUser},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePreferences(c.text);
        // A new object per case, so nothing read for an earlier case can carry over.
        InstanceFiles fresh({temp / "share", temp / "cache", {}});
        fresh.EnsureFolders();
        EXPECT_EQ(fresh.GetCacheFolder(), c.cache);
        EXPECT_EQ(fresh.GetUserFolder(), c.user);
    }
}

TEST_F(InstanceFilesTest, LongLinesAreReadInPieces)
{
    const std::string good = Folder("good");
    // The first piece holds the key and a cut value; the second piece is a line of its own.
    std::string text = "cache_folder=" + temp.Path() + "/" + std::string(1100, 'a') + "\n";
    text += "user_folder=" + good + "\n";
    WritePreferences(text);
    files.EnsureFolders();
    // The cut value names no existing folder, so the default stays, and the line after the long
    // one is still read from its beginning.
    EXPECT_EQ(files.GetCacheFolder(), temp / "cache/Korvane");
    EXPECT_EQ(files.GetUserFolder(), good);
}

TEST_F(InstanceFilesTest, InstanceNumbersAreTheFirstFreeLockSlot)
{
    EXPECT_EQ(files.GetInstanceNumber(), 0);
    EXPECT_EQ(files.GetInstanceNumber(), 0);  // decided once
    // Uses the same share folder while files still holds slot 0, so the lock must also exclude a
    // second object within one process.
    InstanceFiles second({temp / "share", temp / "cache", {}});
    EXPECT_EQ(second.GetInstanceNumber(), 1);

    // A store-platform start is always 0 and never opens the file.
    TempFolder elsewhere;
    InstanceFiles store({elsewhere / "share", elsewhere / "cache", {}});
    // Has to come before the first GetInstanceNumber, because the number is decided once.
    store.SetStorePlatform(true);
    EXPECT_EQ(store.GetInstanceNumber(), 0);
    EXPECT_FALSE(fs::exists(elsewhere / "share"));
}

TEST_F(InstanceFilesTest, SixteenSlotsThenNone)
{
    // Held by pointer so that a single instance in the middle can be destroyed to free its slot.
    std::vector<std::unique_ptr<InstanceFiles>> running;
    for (int i = 0; i < 16; ++i) {
        running.push_back(std::make_unique<InstanceFiles>(InstanceFiles::SystemFolders{temp / "share", temp / "cache", {}}));
        EXPECT_EQ(running.back()->GetInstanceNumber(), i);
    }
    InstanceFiles seventeenth({temp / "share", temp / "cache", {}});
    EXPECT_EQ(seventeenth.GetInstanceNumber(), -1);
    running[5].reset();
    EXPECT_EQ(seventeenth.GetInstanceNumber(), -1);  // stays -1 for good
    // Slots 0 to 4 and 6 to 15 are still held, so a new object finds 5 as the first free one.
    InstanceFiles next({temp / "share", temp / "cache", {}});
    EXPECT_EQ(next.GetInstanceNumber(), 5);
}

TEST_F(InstanceFilesTest, ProcessesTakeSlotsInTurnAndFreeThemWhenTheyEnd)
{
    // Starts a child, sends it the share folder and returns the slot it reports. The result is -2
    // if no frame arrives, which differs from -1, the answer for no free slot. The child stays in
    // the vector, so its request pipe remains open and it keeps its slot.
    auto start = [this](std::vector<std::unique_ptr<hal::Subprocess>>& children) {
        children.push_back(std::make_unique<hal::Subprocess>(kLockOption));
        hal::Subprocess& child = *children.back();
        ::close(child.ChannelB().readFd);
        child.ChannelB().readFd = -1;
        ::close(child.ChannelA().writeFd);
        // With the parent's copy of this write end closed, ReadFrame sees the end of the pipe if
        // the child dies early, instead of waiting for ever. The -1 marks the descriptor as
        // closed, as its number may be reused.
        child.ChannelA().writeFd = -1;
        EXPECT_TRUE(WriteFrame(child.ChannelB().writeFd, temp / "share"));
        const std::optional<std::string> number = ReadFrame(child.ChannelA().readFd);
        return number ? std::stoi(*number) : -2;
    };
    std::vector<std::unique_ptr<hal::Subprocess>> children;
    // Because start returns only after the child has reported, the children take slots 0 to 3 in a
    // fixed order.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(start(children), i);

    // The second one ends: its slot is the next starter's.
    ::close(children[1]->ChannelB().writeFd);
    children[1]->ChannelB().writeFd = -1;
    // The wait must come before the next start: if the old process still held slot 1, the new one
    // would get 4.
    EXPECT_EQ(children[1]->WaitForExit(10000), 0);
    EXPECT_EQ(start(children), 1);

    for (std::size_t i = 0; i < children.size(); ++i) {
        if (i == 1)
            continue;  // already collected
        hal::Subprocess* child = children[i].get();
        if (child->ChannelB().writeFd >= 0) {
            ::close(child->ChannelB().writeFd);
            child->ChannelB().writeFd = -1;
        }
        // Exit code 0 shows that the child left through the closed pipe and not through an error
        // return.
        EXPECT_EQ(child->WaitForExit(10000), 0);
    }
}

}  // namespace
}  // namespace kor
