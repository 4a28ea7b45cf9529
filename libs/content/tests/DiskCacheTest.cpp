/*
 * Tests the disk cache through its public calls and then checks the SQLite files it leaves behind.
 * A typical test writes a synthetic archive, destroys or stops the cache, changes the published
 * table or the files, and starts again to see which groups count as valid, missing or readable.
 * Time moves only when a test advances the manual clock, and results reach the host only through
 * Serve. File paths are taken while a cache exists, and row counts are read after it has stopped.
 * The last tests move the whole cache folder on a thread and check the messages sent along the
 * way.
 */
#include "DiskCacheSupport.h"

#include "core/fs/FileSystem.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using kor::Kx5DiskCache;
using kor::content::testing::ArchiveBuilder;
using kor::content::testing::Bytes;
using kor::content::testing::CountRows;
using kor::content::testing::GroupSpec;
using kor::content::testing::PatternBytes;
using kor::content::testing::PutRow;
using kor::content::testing::SteppedCache;
using kor::content::testing::SyntheticArchive;

// Archive 5 with the groups 0 to 3 and 5 (4 is not listed); versions can be bumped per group.
SyntheticArchive CacheArchive(std::uint32_t bumped = 99)
{
    // The default of 99 matches no group, so all versions are 1. Passing 2 gives group 2 version 2
    // while its file content stays the same, which makes a row stored from the default archive
    // stale.
    ArchiveBuilder builder(5);
    for (const std::uint32_t id : {0u, 1u, 2u, 3u, 5u}) {
        GroupSpec spec;
        spec.id = id;
        spec.files = {PatternBytes(700, id)};
        spec.version = id == bumped ? 2 : 1;
        builder.AddGroup(std::move(spec));
    }
    return builder.Build();
}

void WriteGroups(Kx5DiskCache& cache, const SyntheticArchive& archive, std::vector<std::uint32_t> ids = {})
{
    // An empty id list means all groups. Ids the archive does not have are skipped without an
    // error, since the loop runs over the archive's own groups.
    for (const auto& [id, group] : archive.groups) {
        if (ids.empty() || std::find(ids.begin(), ids.end(), id) != ids.end())
            cache.QueueWrite(archive.id, static_cast<std::int32_t>(id), kor::MakeKx5Buffer(group.payload), group.crc,
                             group.version, 1);
    }
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(DiskCacheTest, NewFileScanLeavesEveryListedGroupMissing)
{
    SteppedCache h;
    h.Add(5);
    const SyntheticArchive archive = CacheArchive();
    h.host.Publish(archive);
    Kx5DiskCache& cache = h.Make();
    // Group -1 carries the reference table itself, with the archive's revision as its version. No
    // group has been written, so the scan that follows has nothing to find, and the five listed
    // groups 0, 1, 2, 3 and 5 are counted as missing.
    cache.QueueWrite(5, -1, kor::MakeKx5Buffer(archive.table), archive.tableCrc, archive.revision, 1);
    h.Serve();
    EXPECT_EQ(cache.GetVerificationState(5), Kx5DiskCache::kDone);
    EXPECT_EQ(cache.GetMissingCount(5), 5u);
    EXPECT_TRUE(h.host.reads.empty()) << "a new file's scan hands out nothing";
    for (const std::int32_t group : {0, 1, 2, 3, 5})
        EXPECT_EQ(cache.GetGroupState(5, group), Kx5DiskCache::kMissing);
}

TEST(DiskCacheTest, ScanOfAnExistingFileHandsOverValidGroupsAndDropsUnlistedRows)
{
    SteppedCache h;
    h.Add(5);
    const SyntheticArchive before = CacheArchive();
    h.host.Publish(before);
    WriteGroups(h.Make(), before);
    h.cache->QueueWrite(5, 4, kor::MakeKx5Buffer(Bytes{1, 2, 3}), 1234, 1, 1);  // a group the table lacks
    h.Serve();
    const std::string path = h.cache->GetFilePath(5, false);
    // The path is saved first because it is needed after this cache is gone. Destroying the cache
    // lets the next one start from what is in the file.
    h.cache.reset();

    const SyntheticArchive after = CacheArchive(2);  // group 2 changed since
    h.host.Publish(after);
    Kx5DiskCache& cache = h.Make();
    // The scan is asked for by hand here: one archive is added to the scan count, then its state
    // is set to ask for the scan. Serve does the rest.
    cache.AddScanCount(1);
    cache.SetVerificationState(5, Kx5DiskCache::kScanAsked);
    h.Serve();
    EXPECT_EQ(cache.GetVerificationState(5), Kx5DiskCache::kScanFinished);
    std::vector<std::int32_t> handed;
    for (const auto& read : h.host.reads) {
        EXPECT_TRUE(read.found && read.fromScan);
        EXPECT_EQ(read.data, after.groups.at(static_cast<std::uint32_t>(read.group)).payload);
        handed.push_back(read.group);
    }
    // The test does not depend on the order in which the scan hands groups over, so the list is
    // sorted before comparing. Group 2 is absent because its stored version is 1 and the table now
    // says 2; group 4 is absent because the table does not list it.
    std::sort(handed.begin(), handed.end());
    EXPECT_EQ(handed, (std::vector<std::int32_t>{0, 1, 3, 5}));
    EXPECT_EQ(cache.GetGroupState(5, 2), Kx5DiskCache::kMissing);
    // The count is expected to be 0 after this kind of scan even though group 2 has the missing
    // state, so the two must not be taken as the same information.
    EXPECT_EQ(cache.GetMissingCount(5), 0u);
    // The rows are counted through a separate connection, so the cache is stopped first.
    cache.Stop();
    EXPECT_EQ(CountRows(path, "cache", 4), 0);
}

TEST(DiskCacheTest, VerificationMarksStaleRowsMissingOnlyInTheFirstInstance)
{
    for (const std::int32_t instance : {0, 1}) {
        SCOPED_TRACE(instance);
        SteppedCache h(instance);
        h.Add(5);
        const SyntheticArchive before = CacheArchive();
        h.host.Publish(before);
        // Group 5 is left out on purpose. Together with the new version of group 2 it gives two
        // different reasons for a missing group: no row at all, and a row with an old version.
        WriteGroups(h.Make(), before, {0, 1, 2, 3});
        h.Serve();
        h.cache.reset();

        h.host.Publish(CacheArchive(2));
        Kx5DiskCache& cache = h.Make();
        cache.MarkNeedsVerification(5);
        h.Serve();
        // The manual clock stands still during Serve. Moving it on by 3,000 ms and serving again
        // gives work that waits for time its turn.
        h.AdvanceMs(3000);
        h.Serve();
        if (instance == 0) {
            EXPECT_FALSE(cache.NeedsVerification(5));
            for (const std::int32_t group : {0, 1, 3})
                EXPECT_EQ(cache.GetGroupState(5, group), Kx5DiskCache::kValid);
            EXPECT_EQ(cache.GetGroupState(5, 2), Kx5DiskCache::kMissing);
            EXPECT_EQ(cache.GetGroupState(5, 5), Kx5DiskCache::kMissing);
            // Two groups are missing: 2 is stale and 5 was not written.
            EXPECT_EQ(cache.GetMissingCount(5), 2u);
        } else {
            EXPECT_TRUE(cache.NeedsVerification(5)) << "a later instance never verifies";
            // It still reads and writes.
            cache.QueueRead(5, 1, before.groups.at(1).crc, 1, 1, 0, 1, false);
            h.Serve();
            ASSERT_EQ(h.host.reads.size(), 1u);
            EXPECT_TRUE(h.host.reads[0].found);
        }
    }
}

// A cache file whose free pages are exactly percent of its pages.
bool MakeFileWithFreePages(const std::string& path, std::uint32_t percent)
{
    // Deletes rows one by one and looks at the share of free pages after each delete. The share
    // can jump past the wanted value, and then the file is built again with one more row, which
    // shifts the ratio a little. After 199 rows it gives up and returns false. The percentage is
    // rounded down, so 6 free pages of 110 count as 5 %.
    for (int rows = 100; rows < 200; ++rows) {
        // Without this, rows and free pages of the previous attempt would carry over into the new
        // one.
        kor::hal::FileSystem::DeleteFile(path);
        // A row of 3,500 bytes takes up most of a page at SQLite's usual page size of 4,096, so
        // deleting one tends to free about a page and the share rises in small steps.
        for (int key = 0; key < rows; ++key)
            PutRow(path, "cache", key, PatternBytes(3500, static_cast<std::uint32_t>(key)), 1, 1);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA application_id=1802265942;", nullptr, nullptr, nullptr);
        for (int key = 0; key < rows; ++key) {
            sqlite3_exec(db, ("DELETE FROM cache WHERE KEY = " + std::to_string(key)).c_str(), nullptr, nullptr, nullptr);
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, "SELECT (SELECT freelist_count FROM pragma_freelist_count) * 100 / "
                                   "(SELECT page_count FROM pragma_page_count)", -1, &statement, nullptr);
            sqlite3_step(statement);
            const int now = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
            if (now == static_cast<int>(percent)) {
                sqlite3_close(db);
                return true;
            }
            // Further deletes only add free pages, so this file cannot come back down to the
            // wanted share.
            if (now > static_cast<int>(percent))
                break;
        }
        sqlite3_close(db);
    }
    return false;
}

int FreePages(const std::string& path)
{
    // Gives the number of free pages, not a percentage. A vacuum rebuilds the file without free
    // pages, so 0 is the sign that one has run.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA freelist_count", -1, &statement, nullptr);
    sqlite3_step(statement);
    const int count = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

TEST(DiskCacheTest, VacuumTakesFilesWithAtLeastFivePercentFreeOncePerRun)
{
    for (const std::int32_t instance : {0, 1}) {
        SCOPED_TRACE(instance);
        SteppedCache h(instance);
        h.Add(5);
        h.Add(6);
        // This first cache exists only to tell the two paths. It is destroyed before the files are
        // built, because building them deletes and recreates whatever is there.
        Kx5DiskCache& probe = h.Make();
        const std::string five = probe.GetFilePath(5, false);
        // The names stand for the share of free pages, not the archive: four is the file of
        // archive 6, with 4 % free.
        const std::string four = probe.GetFilePath(6, false);
        h.cache.reset();
        ASSERT_TRUE(MakeFileWithFreePages(five, 5));
        ASSERT_TRUE(MakeFileWithFreePages(four, 4));
        const int fourFree = FreePages(four);

        Kx5DiskCache& cache = h.Make();
        cache.QueueRead(5, 0, 1, 1, 1, 0, 1, false);  // opens both files
        cache.QueueRead(6, 0, 1, 1, 1, 0, 1, false);
        h.Serve();
        // The clock is moved on twice with a Serve after each step, so work that waits for time
        // gets two chances to run, 16 and 32 seconds after the start.
        h.AdvanceMs(16000);
        h.Serve();
        h.AdvanceMs(16000);
        h.Serve();
        cache.Stop();
        // One line covers both instances: instance 0 must have emptied the free list of this file,
        // and instance 1 must have left free pages in it.
        EXPECT_EQ(FreePages(five) == 0, instance == 0);
        EXPECT_EQ(FreePages(four), fourFree) << "4 % free is not enough";
    }
}

TEST(DiskCacheTest, OverwrittenHeaderMakesTheFileAgain)
{
    SteppedCache h;
    h.Add(5);
    const SyntheticArchive archive = CacheArchive();
    h.host.Publish(archive);
    WriteGroups(h.Make(), archive);
    h.Serve();
    const std::string path = h.cache->GetFilePath(5, false);
    h.cache.reset();
    {
        // Opening for both reading and writing keeps the rest of the file; writing alone would cut
        // it to nothing. The 100 bytes cover exactly the SQLite database header, so the pages
        // behind it are still there but the file no longer opens as a database. The block closes
        // the stream before the cache starts.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::string junk(100, '\xEE');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    Kx5DiskCache& cache = h.Make();
    cache.QueueRead(5, 1, archive.groups.at(1).crc, 1, 1, 0, 1, false);
    h.Serve();
    ASSERT_EQ(h.host.reads.size(), 1u);
    EXPECT_FALSE(h.host.reads[0].found);
    // Only group 1 is written again, which is enough to show that the new file takes writes and
    // serves them back.
    WriteGroups(cache, archive, {1});
    h.Serve();
    cache.QueueRead(5, 1, archive.groups.at(1).crc, 1, 1, 0, 1, false);
    h.Serve();
    ASSERT_EQ(h.host.reads.size(), 2u);
    EXPECT_TRUE(h.host.reads[1].found) << "refilled after it was made again";
    // The header string is 15 characters followed by a zero byte, which is left out of the
    // comparison.
    EXPECT_EQ(ReadText(path).substr(0, 15), "SQLite format 3");
}

TEST(DiskCacheTest, DummyMarkerBesideACoreFileMakesTheMainFileAgain)
{
    SteppedCache h;
    h.Add(5);
    const SyntheticArchive archive = CacheArchive();
    WriteGroups(h.Make(), archive);
    h.Serve();
    const std::string path = h.cache->GetFilePath(5, false);
    const std::string core = h.cache->GetFilePath(5, true);
    h.cache.reset();
    PutRow(core, "cache_index", 1, Bytes{1}, 1, 1);
    // The marker is a separate file whose name is the core file's path with a suffix. The next
    // check comes right after Make, so creating the cache must already remove it, before any work
    // is served.
    std::ofstream(core + "_dummy") << "x";
    Kx5DiskCache& cache = h.Make();
    EXPECT_FALSE(kor::hal::FileSystem::Exists(core + "_dummy"));
    cache.QueueRead(5, 1, archive.groups.at(1).crc, 1, 1, 0, 1, false);
    h.Serve();
    ASSERT_EQ(h.host.reads.size(), 1u);
    EXPECT_FALSE(h.host.reads[0].found);
    cache.Stop();
    // Exactly 0 matters here: CountRows would give -1 for a missing file or table, so this shows
    // that the file exists with its schema and without the five old rows.
    EXPECT_EQ(CountRows(path, "cache"), 0);
    EXPECT_EQ(CountRows(core, "cache_index"), 1) << "the core file itself is never touched";
}

TEST(DiskCacheTest, StopAndInitKeepGroupStatesAndInitDeletesOnlyItsOwnFiles)
{
    SteppedCache h;
    h.Add(5);
    const SyntheticArchive archive = CacheArchive();
    WriteGroups(h.Make(), archive);
    h.Serve();
    Kx5DiskCache& cache = *h.cache;
    const std::string folder = cache.GetCacheFolder();
    // The name follows the cache's own pattern, but archive 3 is not registered and the content is
    // not a database. The text file beside it does not follow the pattern and has to survive Init.
    std::ofstream(folder + "/kx5-3.kxcache") << "left over";
    std::ofstream(folder + "/notes.txt") << "mine";
    cache.Stop();
    cache.Init();
    // The same cache object is stopped and started again, so the states of all five groups must
    // last through both calls.
    for (const std::int32_t group : {0, 1, 2, 3, 5})
        EXPECT_EQ(cache.GetGroupState(5, group), Kx5DiskCache::kValid);
    EXPECT_FALSE(kor::hal::FileSystem::Exists(folder + "/kx5-3.kxcache"));
    EXPECT_TRUE(kor::hal::FileSystem::Exists(folder + "/notes.txt"));
}

TEST(DiskCacheTest, DeletingTheArchiveFilesStartsEveryArchiveEmpty)
{
    SteppedCache h;
    h.Add(5);
    const SyntheticArchive archive = CacheArchive();
    h.host.Publish(archive);
    WriteGroups(h.Make(), archive);
    h.Serve();
    Kx5DiskCache& cache = *h.cache;
    const std::string path = cache.GetFilePath(5, false);
    const std::string folder = cache.GetCacheFolder();
    // Archive 7 is not in the registry. Its core file must still go, so deletion cannot be limited
    // to registered archives.
    std::ofstream(cache.GetFilePath(7, true)) << "core file of another archive";
    std::ofstream(folder + "/notes.txt") << "mine";
    ASSERT_TRUE(kor::hal::FileSystem::Exists(path));
    cache.Stop();
    EXPECT_TRUE(cache.DeleteArchiveFiles());
    EXPECT_FALSE(kor::hal::FileSystem::Exists(path));
    EXPECT_FALSE(kor::hal::FileSystem::Exists(cache.GetFilePath(7, true)));
    EXPECT_TRUE(kor::hal::FileSystem::Exists(folder + "/notes.txt"));
    cache.Init();
    // Only the valid state is ruled out, so the test does not fix which of the other states the
    // groups have after Init.
    for (const std::int32_t group : {0, 1, 2, 3, 5})
        EXPECT_NE(cache.GetGroupState(5, group), Kx5DiskCache::kValid);
    // The archive is written into a new file again.
    WriteGroups(cache, archive, {1});
    h.Serve();
    EXPECT_EQ(cache.GetGroupState(5, 1), Kx5DiskCache::kValid);
    cache.Stop();
    EXPECT_EQ(CountRows(path, "cache", 1), 1);
}

TEST(DiskCacheTest, PerLanguageArchivesLiveInTheLanguageFolder)
{
    struct Case {
        const char* language;
        const char* expected;
    };
    const Case cases[] = {{"de", "/game/translate/de/kx5-5.kxcache"},
                          {"en", "/game/kx5-5.kxcache"},
                          {"../up", "/game/kx5-5.kxcache"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SteppedCache h;
        // The translated flag is set before the cache is made. It decides whether the language can
        // appear in the path at all, and the cases then show that "en" and a name that climbs out
        // of the folder both lead to the plain game folder.
        h.Add(5).translated = true;
        Kx5DiskCache& cache = h.Make(c.language);
        EXPECT_EQ(cache.GetFilePath(5, false), h.roots.CacheRoot() + c.expected);
        WriteGroups(cache, CacheArchive(), {1});
        h.Serve();
        EXPECT_TRUE(kor::hal::FileSystem::IsFile(h.roots.CacheRoot() + c.expected));
    }
    SteppedCache h;
    h.Add(5);
    // The same kind of name is tried for the game itself. This cache is built directly because
    // Make always passes "game", and it is destroyed before h, whose host and registry it uses.
    kor::Kx5DiskCache::Options options;
    options.startThread = false;
    kor::Kx5DiskCache bad(h.host, "../escape", "en", h.registry, options);
    bad.QueueWrite(5, 1, kor::MakeKx5Buffer(Bytes{1}), 1, 1, 1);
    bad.StepUntilIdle();
    EXPECT_FALSE(kor::hal::FileSystem::Exists(h.roots.Base() + "/escape"));
}

class DiskCacheMoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two archives give two files to move, which is why the tests below expect two messages of
        // each opcode.
        h.Add(5);
        h.Add(6);
        Kx5DiskCache& cache = h.Make();
        WriteGroups(cache, CacheArchive());
        cache.QueueWrite(6, 1, kor::MakeKx5Buffer(Bytes{1, 2}), 7, 1, 1);
        h.Serve();
        oldFolder = cache.GetCacheFolder();
        newRoot = h.roots.Base() + "/moved";
    }

    // Runs the move on its thread, moving the clock on until the move ends.
    void Move()
    {
        h.cache->MoveCacheFolderAsync(h.roots.CacheRoot(), newRoot);
        // The clock has to be moved from inside the condition, since the moving thread would
        // otherwise see no time pass. The wait ends only when the move is over and both opcode 18
        // messages have arrived; checking just one of the two could let a test look at the sink
        // too early.
        ASSERT_TRUE(kor::core::testing::WaitFor([&] {
            h.AdvanceMs(100);
            const auto messages = sink.GetMessages();
            return !h.cache->IsMoving() &&
                   std::count_if(messages.begin(), messages.end(), [](const auto& m) { return m.opcode == 18; }) == 2;
        }));
        h.cache->Stop();
    }

    SteppedCache h;
    kor::testing::FakeLauncherMoveSink sink;
    std::string oldFolder;
    std::string newRoot;
};

TEST_F(DiskCacheMoveTest, EveryFileMovesAndTheOldFolderGoes)
{
    Move();
    const auto messages = sink.GetMessages();
    // Four messages for two files: both with opcode 17 come first, then both with opcode 18, which
    // carry the error fields. Zero in both fields means that the file moved.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].opcode, 17);
    EXPECT_EQ(messages[1].opcode, 17);
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(messages[i].opcode, 18);
        EXPECT_EQ(messages[i].error.crtError, 0);
        EXPECT_EQ(messages[i].error.windowsError, 0);
    }
    EXPECT_FALSE(kor::hal::FileSystem::Exists(oldFolder));
    EXPECT_TRUE(kor::hal::FileSystem::IsFile(newRoot + "/game/kx5-5.kxcache"));
    // The cache goes on in the new folder.
    h.cache->Init();
    const SyntheticArchive archive = CacheArchive();
    h.cache->QueueRead(5, 1, archive.groups.at(1).crc, 1, 1, 0, 1, false);
    h.Serve();
    ASSERT_EQ(h.host.reads.size(), 1u);
    EXPECT_TRUE(h.host.reads[0].found);
}

TEST_F(DiskCacheMoveTest, OnlyACacheFileAtTheTargetIsReplaced)
{
    // SQLite and ofstream create files but not folders, so the target folder must exist before the
    // two files are placed in it.
    kor::hal::FileSystem::CreateDirectories(newRoot + "/game");
    // A cache file of an earlier move is in the way of archive 5; a foreign file in the way of 6.
    PutRow(newRoot + "/game/kx5-5.kxcache", "cache", 1, Bytes{9}, 1, 1);
    {
        sqlite3* db = nullptr;
        sqlite3_open((newRoot + "/game/kx5-5.kxcache").c_str(), &db);
        // PutRow does not set the application id, so it is added here to make this file pass as
        // one of the cache's own. The file for archive 6 is plain text and has no such id, and
        // that one must be left alone.
        sqlite3_exec(db, "PRAGMA application_id=1802265942;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    std::ofstream(newRoot + "/game/kx5-6.kxcache") << "someone else's";
    Move();
    const auto messages = sink.GetMessages();
    ASSERT_EQ(messages.size(), 4u);
    int failed = 0;
    for (const auto& message : messages) {
        // Either error field may report the failure, so a message counts as failed when one of
        // them is not zero. Exactly one may fail, and it must name the file of archive 6.
        if (message.opcode == 18 && (message.error.crtError != 0 || message.error.windowsError != 0)) {
            ++failed;
            EXPECT_NE(message.oldPath.find("kx5-6.kxcache"), std::string::npos);
        }
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(ReadText(newRoot + "/game/kx5-6.kxcache"), "someone else's");
    // The five rows are the groups written in SetUp; the file that was in the way held a single
    // row.
    EXPECT_EQ(CountRows(newRoot + "/game/kx5-5.kxcache", "cache"), 5) << "the moved file replaced the old one";
    EXPECT_TRUE(kor::hal::FileSystem::IsFile(oldFolder + "/kx5-6.kxcache")) << "the file that could not move stays";
}

}  // namespace
