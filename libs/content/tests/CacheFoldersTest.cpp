/*
 * Checks how CacheFolders resolves its roots, tells its users about moves and compares paths.
 * CountingProvider supplies fixed roots and counts the calls, while RecordingUser writes down the
 * moves it hears of. CacheFolders keeps its state for the whole process, so the provider resets it
 * on the way in and out, and a test must make the provider before it touches the roots.
 */
#include "content/cache/CacheFolders.h"

#include "core/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using kor::CacheFolders;

class CountingProvider final : public kor::CacheFolderProvider {
public:
    CountingProvider()
    {
        CacheFolders::Reset();
        CacheFolders::SetProvider(this);
    }
    ~CountingProvider()
    {
        CacheFolders::SetProvider(nullptr);
        CacheFolders::Reset();
    }
    void GetFolders(kor::FolderRoots& roots) override
    {
        ++getFolders;
        roots.cacheRoot = "/data/Korvane";
        roots.userRoot = "/home/me/Korvane";
    }
    void ReadLauncherPreferences(kor::FolderRoots& roots) override
    {
        // An empty preference leaves the root from GetFolders in place.
        if (!preferredCache.empty())
            roots.cacheRoot = preferredCache;
    }
    void PrepareFolders(const kor::FolderRoots& roots) override { prepared.push_back(roots.cacheRoot); }
    std::int32_t GetInstanceNumber() override { return 3; }

    int getFolders = 0;
    std::string preferredCache;
    std::vector<std::string> prepared;
};

// Keeps each notice as one line of text, so a single comparison covers the kind of root, both
// paths, their number and their order.
class RecordingUser final : public kor::CacheFolderUser {
public:
    void OnCacheFolderMoved(const std::string& oldRoot, const std::string& newRoot) override
    {
        calls.push_back("cache " + oldRoot + " -> " + newRoot);
    }
    void OnUserFolderMoved(const std::string& oldRoot, const std::string& newRoot) override
    {
        calls.push_back("user " + oldRoot + " -> " + newRoot);
    }
    std::vector<std::string> calls;
};

TEST(CacheFoldersTest, RootsAreResolvedOnceWithTheLaunchersPreferences)
{
    CountingProvider provider;
    provider.preferredCache = "/mnt/big/Korvane";
    CacheFolders::EnsureFolders();
    provider.preferredCache = "/elsewhere";  // a changed preferences file is not read again
    CacheFolders::EnsureFolders();

    EXPECT_EQ(provider.getFolders, 1);
    // The preference replaces the cache root, while launcherFolder still holds the root GetFolders
    // gave before the preference was applied.
    const kor::FolderRoots roots = CacheFolders::GetRoots();
    EXPECT_EQ(roots.cacheRoot, "/mnt/big/Korvane");
    EXPECT_EQ(roots.launcherFolder, "/data/Korvane");
    EXPECT_EQ(roots.userRoot, "/home/me/Korvane");
    EXPECT_EQ(roots.defaultUserRoot, "/home/me/Korvane");
    EXPECT_EQ(provider.prepared, (std::vector<std::string>{"/mnt/big/Korvane"}));
    EXPECT_EQ(CacheFolders::GetInstanceNumber(), 3);
}

TEST(CacheFoldersTest, RegistryHoldsEachUserOnceAndTellsThemOfChangedRootsOnly)
{
    const kor::core::testing::TempFolder temp;
    ASSERT_TRUE(temp.IsMade());
    const std::string userRoot = temp / "user";
    CountingProvider provider;
    RecordingUser a;
    RecordingUser b;
    // Other users may already be registered in this process, so the counts are compared with this
    // start value and not with zero.
    const std::size_t before = CacheFolders::GetUserCount();
    CacheFolders::Register(&a);
    CacheFolders::Register(&a);
    CacheFolders::Register(&b);
    EXPECT_EQ(CacheFolders::GetUserCount(), before + 2);

    // The cache root differs only in letter case: the same folder, nothing moves. The new user root
    // is made on disk.
    CacheFolders::MoveRoots("/DATA/korvane", userRoot);
    // Exactly one line shows two things: registering twice does not bring two notices, and the
    // cache root brought none.
    EXPECT_EQ(a.calls, (std::vector<std::string>{"user /home/me/Korvane -> " + userRoot}));
    EXPECT_EQ(b.calls, a.calls);
    EXPECT_EQ(CacheFolders::GetUserRoot(), userRoot);
    EXPECT_TRUE(std::filesystem::is_directory(userRoot));
    // The old spelling stays, since a root that differs only in case is not taken over.
    EXPECT_EQ(CacheFolders::GetCacheRoot(), "/data/Korvane");

    CacheFolders::Unregister(&a);
    // Removing a user that is already gone must change nothing; b is still counted at this point.
    CacheFolders::Unregister(&a);
    CacheFolders::Unregister(&b);
    EXPECT_EQ(CacheFolders::GetUserCount(), before);
}

TEST(CacheFoldersTest, PathsCompareIgnoringAsciiCaseOnly)
{
    // In the last pair the final bytes are 0x89 and 0xA9, which differ by 0x20 just as 'A' and 'a'
    // do. A fold that ignored that bit in every byte would wrongly call them equal. Slashes and a
    // trailing separator are compared as they stand.
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"C:\\Data\\Korvane", "c:\\data\\KORVANE", true},
        {"/data/x", "/data/x/", false},
        {"/data/x", "/data\\x", false},
        {"", "", true},
        {"/data/\xC3\x89", "/data/\xC3\xA9", false},  // only ASCII letters fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        EXPECT_EQ(kor::ComparePaths(c.a, c.b), c.equal);
    }
}

}  // namespace
