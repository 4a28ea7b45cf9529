/*
 * Exercises kor::hal::FileSystem on real files and folders, with std::filesystem preparing the
 * scene and checking the result independently. Results come back as a bool plus an optional
 * ErrorCode, and several tests fill that code with non-zero values first to see that a success
 * overwrites them. Environment variables and the umask belong to the whole process, so the tests
 * that change them put them back or unset them before they end. The removal that must fail for
 * lack of rights runs in a child process, because giving up root rights cannot be undone.
 */
#include "core/fs/FileSystem.h"

#include "core/net/src/CoreServices.h"
#include "core/testing/TempFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

namespace {

using kor::hal::ErrorCode;
using kor::hal::FileSystem;
using kor::hal::Path;
using kor::core::testing::TempFolder;
namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path)
{
    // Zeroed first, so that a failed stat gives mode 0, which none of the expected modes equals.
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Drops the file type and keeps the permission bits together with the set-user, set-group and
    // sticky bits.
    return st.st_mode & 07777;
}

TEST(FileSystemTest, QueriesTellFilesFromFolders)
{
    TempFolder temp;
    TempFolder::WriteFile(temp / "file", "x");
    fs::create_directory(temp / "dir");
    struct Case {
        std::string path;
        bool exists, isFile, isDirectory;
    };
    const Case cases[] = {
        {temp / "file", true, true, false},
        {temp / "dir", true, false, true},
        {temp.Path() + "\\dir", true, false, true},  // '\\' separates folders too
        {temp / "missing", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileSystem::Exists(c.path), c.exists);
        EXPECT_EQ(FileSystem::IsFile(c.path), c.isFile);
        EXPECT_EQ(FileSystem::IsDirectory(c.path), c.isDirectory);
    }
}

TEST(FileSystemTest, CreateDirectoriesMakesEveryMissingFolder)
{
    TempFolder temp;
    // Mixes both separators: the backslash must split b and c into two folders, not end up in a
    // name "b\c".
    std::string deep = temp / "a/b\\c/d/e";
    EXPECT_TRUE(FileSystem::CreateDirectories(deep));
    EXPECT_TRUE(fs::is_directory(temp / "a/b/c/d/e"));

    // Everything there already: true, nothing new.
    EXPECT_TRUE(FileSystem::CreateDirectories(deep));
    // The distance from the first entry to the end iterator is the number of entries, so 0 means
    // the folder is still empty.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp / "a/b/c/d/e"), fs::directory_iterator()), 0);

    // A file in the way, or a missing top-level folder (nothing above it may be created): false.
    TempFolder::WriteFile(temp / "file", "x");
    EXPECT_FALSE(FileSystem::CreateDirectories(temp / "file/sub"));
    EXPECT_FALSE(FileSystem::CreateDirectories("/kor-missing-root-7f3a/sub"));
    EXPECT_FALSE(fs::exists("/kor-missing-root-7f3a"));
}

TEST(FileSystemTest, FolderDirectlyInCommonDataIsOwnerOnly)
{
    TempFolder temp;
    std::string common = temp / "share";
    fs::create_directory(common);
    ::setenv("XDG_DATA_HOME", (common + "/").c_str(), 1);
    // The slash at the end of the variable is kept in the result. The paths below are built from
    // common without it, so recognising a folder directly inside the common one must not depend on
    // that slash.
    EXPECT_EQ(FileSystem::GetKnownFolder(FileSystem::KnownFolder::CommonData).String(), common + "/");

    // A fixed umask makes the modes below independent of the account running the test: 0777
    // without 022 is 0755. It also shows that 0700 does not come from the umask, which would have
    // left read and execute rights to others.
    mode_t oldMask = ::umask(022);
    EXPECT_TRUE(FileSystem::CreateDirectories(common + "/Game/cache"));
    ::umask(oldMask);
    ::unsetenv("XDG_DATA_HOME");

    EXPECT_EQ(ModeOf(common + "/Game"), 0700u);          // never open to other accounts
    EXPECT_EQ(ModeOf(common + "/Game/cache"), 0755u);    // default mode below it
    EXPECT_TRUE(FileSystem::CreateDirectoryWithAcl(common + "/Game"));  // existing: true
}

TEST(FileSystemTest, KnownFoldersFallBackToHome)
{
    const char* oldHome = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards oldHome serves only
    // to tell whether the variable was set at all.
    std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", "/home/player", 1);
    ::setenv("XDG_CACHE_HOME", "relative/ignored", 1);
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(FileSystem::GetKnownFolder(FileSystem::KnownFolder::CommonData).String(), "/home/player/.local/share");
    // The relative XDG_CACHE_HOME is passed over as if it were unset, and the folder is derived
    // from HOME.
    EXPECT_EQ(FileSystem::GetKnownFolder(FileSystem::KnownFolder::LocalData).String(), "/home/player/.cache");
    ::unsetenv("XDG_CACHE_HOME");
    // An unset HOME is not the same as an empty one, so it is removed again and not set to "".
    if (oldHome)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(FileSystemTest, DeleteContentsEmptiesNestedFoldersAndKeepsTop)
{
    TempFolder temp;
    std::string top = temp / "top";
    fs::create_directories(top + "/a/b/c");
    fs::create_directories(top + "/empty");
    TempFolder::WriteFile(top + "/f1", "1");
    TempFolder::WriteFile(top + "/a/f2", "2");
    TempFolder::WriteFile(top + "/a/b/c/f3", "3");
    // A link to a folder outside is removed, never walked into.
    fs::create_directory(temp / "outside");
    TempFolder::WriteFile(temp / "outside/keep", "k");
    fs::create_directory_symlink(temp / "outside", top + "/a/link");

    ErrorCode error{5, 5};
    EXPECT_TRUE(FileSystem::DeleteContents(top, &error));
    EXPECT_EQ(error.crtError, 0);
    // After a success this field holds kErrorNoMoreFiles and not 0, so callers must judge by the
    // return value and not by a zero code.
    EXPECT_EQ(error.windowsError, kor::hal::kErrorNoMoreFiles);
    EXPECT_TRUE(fs::is_directory(top));
    EXPECT_TRUE(fs::is_empty(top));
    EXPECT_TRUE(fs::exists(temp / "outside/keep"));

    EXPECT_FALSE(FileSystem::DeleteContents(temp / "missing", &error));
    EXPECT_EQ(error.windowsError, kor::hal::kErrorFileNotFound);
}

// Runs in a child process without the rights to delete inside a read-only folder.
[[noreturn]] void DeleteContentsAsUnprivileged(const std::string& top)
{
    // Root is not held back by permission bits, so it has to become an ordinary user first. The
    // group goes before the user, since after setuid the process has no right left to change its
    // group. Another account skips both calls.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        std::_Exit(90);
    ErrorCode error;
    bool ok = FileSystem::DeleteContents(top, &error);
    // The exit status is all the parent sees: 0 if the removal failed with access denied, 91 if it
    // succeeded, 92 if it failed with another code, and 90 above if the rights could not be
    // dropped.
    std::_Exit(ok ? 91 : error.windowsError == kor::hal::kErrorAccessDenied ? 0 : 92);
}

// In the threadsafe style the child process runs the test again from its start and ends without
// running destructors: it takes the parent's folder from here instead of making one of its own
// that nobody would remove.
constexpr const char* kLockedTopVariable = "KOR_FS_TEST_LOCKED_TOP";

TEST(FileSystemDeathTest, DeleteContentsReportsAFailedRemoval)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<TempFolder> temp;
    std::string top;
    if (const char* parentTop = std::getenv(kLockedTopVariable)) {
        top = parentTop;
    } else {
        temp.emplace();
        ASSERT_TRUE(temp->IsMade());
        top = *temp / "top";
        fs::create_directories(top + "/locked");
        // Has to be written before the folder loses its write permission below.
        TempFolder::WriteFile(top + "/locked/file", "x");
        // The child without rights may pass through the folders and read them, and write none.
        const auto readable = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
        // Others get execute permission alone here: enough to reach top by its full path, not to
        // list this folder.
        fs::permissions(temp->Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(top, readable | fs::perms::owner_write);
        // Removing a file needs write permission on the folder that holds it, not on the file, so
        // this is what makes the deletion fail.
        fs::permissions(top + "/locked", readable);
        ::setenv(kLockedTopVariable, top.c_str(), 1);
    }

    // The empty pattern accepts any error output; the exit status decides.
    EXPECT_EXIT(DeleteContentsAsUnprivileged(top), testing::ExitedWithCode(0), "");
    ::unsetenv(kLockedTopVariable);
    EXPECT_TRUE(fs::exists(top + "/locked/file"));
}

TEST(FileSystemTest, DeleteFileAndRemoveEmptyDirectoryCheckTheKind)
{
    TempFolder temp;
    fs::create_directory(temp / "dir");
    TempFolder::WriteFile(temp / "file", "x");

    ErrorCode error;
    EXPECT_FALSE(FileSystem::DeleteFile(temp / "dir", &error));
    EXPECT_EQ(error.windowsError, kor::hal::kErrorNotAFile);
    EXPECT_TRUE(fs::is_directory(temp / "dir"));
    // A missing path gives the same code as a folder here, unlike DeleteContents, which reports
    // kErrorFileNotFound.
    EXPECT_FALSE(FileSystem::DeleteFile(temp / "missing", &error));
    EXPECT_EQ(error.windowsError, kor::hal::kErrorNotAFile);
    error = {};
    EXPECT_TRUE(FileSystem::DeleteFile(temp / "file", &error));
    EXPECT_FALSE(fs::exists(temp / "file"));

    // This file serves twice: it makes the folder non-empty, and it is itself the path that is not
    // a folder.
    TempFolder::WriteFile(temp / "dir/inside", "x");
    EXPECT_FALSE(FileSystem::RemoveEmptyDirectory(temp / "dir", &error));
    EXPECT_EQ(error.windowsError, kor::hal::kErrorFolderNotEmpty);
    EXPECT_TRUE(fs::exists(temp / "dir/inside"));
    EXPECT_FALSE(FileSystem::RemoveEmptyDirectory(temp / "dir/inside", &error));
    EXPECT_EQ(error.windowsError, kor::hal::kErrorNotAFolder);

    fs::remove(temp / "dir/inside");
    error = {1, 1};
    EXPECT_TRUE(FileSystem::RemoveEmptyDirectory(temp / "dir", &error));
    EXPECT_EQ(error.crtError, 0);
    EXPECT_EQ(error.windowsError, 0);
    EXPECT_FALSE(fs::exists(temp / "dir"));
}

TEST(FileSystemTest, MoveNeverReplacesATarget)
{
    TempFolder temp;
    TempFolder::WriteFile(temp / "a", "first");
    TempFolder::WriteFile(temp / "b", "second");

    ErrorCode error;
    // A plain POSIX rename would silently replace b, so both contents are checked after the
    // refusal.
    EXPECT_FALSE(FileSystem::Move(temp / "a", temp / "b", &error));
    EXPECT_EQ(error.windowsError, kor::hal::kErrorFileExists);
    EXPECT_EQ(TempFolder::ReadFile(temp / "a"), "first");
    EXPECT_EQ(TempFolder::ReadFile(temp / "b"), "second");

    // An empty folder as target is not replaced either.
    fs::create_directories(temp / "d1/x");
    // Left empty on purpose: POSIX rename refuses a filled folder by itself but replaces an empty
    // one.
    fs::create_directory(temp / "d2");
    EXPECT_FALSE(FileSystem::Move(temp / "d1", temp / "d2", &error));
    EXPECT_TRUE(fs::exists(temp / "d1/x"));

    error = {1, 1};
    EXPECT_TRUE(FileSystem::Move(temp / "a", temp / "c", &error));
    EXPECT_EQ(error.windowsError, 0);
    EXPECT_EQ(TempFolder::ReadFile(temp / "c"), "first");
    EXPECT_FALSE(fs::exists(temp / "a"));
    // The error argument may be null, and a folder moves together with its contents.
    EXPECT_TRUE(FileSystem::Move(temp / "d1", temp / "d3", nullptr));
    EXPECT_TRUE(fs::exists(temp / "d3/x"));

    EXPECT_FALSE(FileSystem::Move(temp / "missing", temp / "e", &error));
    EXPECT_EQ(error.windowsError, kor::hal::kErrorFileNotFound);
}

TEST(FileSystemTest, CopyRefusesAnExistingTarget)
{
    TempFolder temp;
    // The factor 7 is odd, so each run of 256 bytes contains every byte value once. Index 0 gives
    // 3 and index 1 gives 10, a line feed; zero bytes occur too, so a copy that converts line ends
    // or stops at a zero shows up.
    std::string payload(200000, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i * 7 + 3);
    TempFolder::WriteFile(temp / "src", payload);
    TempFolder::WriteFile(temp / "taken", "keep");

    EXPECT_TRUE(FileSystem::Copy(temp / "src", temp / "dst"));
    EXPECT_EQ(TempFolder::ReadFile(temp / "dst"), payload);
    EXPECT_FALSE(FileSystem::Copy(temp / "src", temp / "taken"));
    EXPECT_EQ(TempFolder::ReadFile(temp / "taken"), "keep");

    fs::create_directory(temp / "dir");
    // Copy takes files only; for a folder it fails and leaves nothing at the target.
    EXPECT_FALSE(FileSystem::Copy(temp / "dir", temp / "dir2"));
    EXPECT_FALSE(fs::exists(temp / "dir2"));
}

}  // namespace
