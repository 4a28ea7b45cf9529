#include "content/cache/SqlKeyValueStore.h"

#include "content/tests/StoreTestSupport.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using kor::SqlKeyValueStore;
using kor::StoreLayout;
using kor::StoreScope;
using kor::testing::TextBytes;
using kor::testing::GetValue;
using kor::testing::RawDatabase;
using kor::testing::ReadCategory;
using kor::testing::RowsOf;

namespace fs = std::filesystem;

// A blob-layout store file whose key index lost the entry of "lost" and holds one for "ghost",
// whose row is gone, while each b-tree is sound in itself, so that the quick check finds nothing:
// what a commit cut short without a journal can leave. "kept" is whole.
void WriteFileWithStaleKeyIndex(const std::string& path, bool writeAheadLog)
{
    fs::create_directories(fs::path(path).parent_path());
    {
        // Two tables with the same keys but one: swapping their index roots gives each the other's.
        RawDatabase raw(path);
        raw.Exec(std::string(writeAheadLog ? "PRAGMA journal_mode=WAL;" : "") +
                 "PRAGMA application_id=1802265942;PRAGMA user_version=2;"
                 "CREATE TABLE cache(KEY      TEXT PRIMARY KEY UNIQUE,DATA     BLOB);"
                 "CREATE TABLE twin(KEY      TEXT PRIMARY KEY UNIQUE,DATA     BLOB);"
                 "INSERT INTO cache(rowid, KEY, DATA) VALUES(1, 'kept', 'k'), (2, 'lost', 'l');"
                 "INSERT INTO twin(rowid, KEY, DATA) VALUES(1, 'kept', 'k'), (3, 'ghost', 'g');");
        // sqlite_autoindex_cache_1 is the name SQLite gives the index it makes for the key
        // constraint of the table cache. Both root pages are read before the first update, which
        // would otherwise overwrite the one the second update needs.
        const std::string cacheIndex = raw.Scalar("SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_cache_1';");
        const std::string twinIndex = raw.Scalar("SELECT rootpage FROM sqlite_master WHERE name = 'sqlite_autoindex_twin_1';");
        // After the swap the index of cache lists kept at row 1 and ghost at row 3, while the
        // table holds rows 1 and 2. A lookup of lost finds no entry, and one of ghost is sent to a
        // row that does not exist.
        raw.Exec("PRAGMA writable_schema=ON;"
                 "UPDATE sqlite_master SET rootpage = " + twinIndex + " WHERE name = 'sqlite_autoindex_cache_1';"
                 "UPDATE sqlite_master SET rootpage = " + cacheIndex + " WHERE name = 'sqlite_autoindex_twin_1';"
                 "PRAGMA writable_schema=OFF;");
    }
    // A new connection reads the changed schema from the file; the one above may still work with
    // the root pages it had loaded.
    RawDatabase raw(path);
    // Dropping twin frees the index it now owns, which is the one that still knew lost.
    raw.Exec("DROP TABLE twin;");
    EXPECT_EQ(raw.Scalar("PRAGMA quick_check;"), "ok");
    EXPECT_NE(raw.Scalar("PRAGMA integrity_check;"), "ok");
}

// The fixture opens the two kinds of store used below: cache-scope stores with blobs in a single
// table, and user-scope stores with one table per category. Stores are locals of the test bodies,
// so they are released before the temporary roots go.
class SqlKeyValueStoreTest : public ::testing::Test {
protected:
    kor::shared_ptr<SqlKeyValueStore> OpenBlob(std::string_view name = "ObjCache")
    {
        return SqlKeyValueStore::Open(name, StoreScope::Cache, "game", StoreLayout::Blob);
    }
    kor::shared_ptr<SqlKeyValueStore> OpenSettings(std::string_view name = "Settings")
    {
        return SqlKeyValueStore::Open(name, StoreScope::User, "game", StoreLayout::Category);
    }
    std::string CacheFile(std::string_view name) const { return m_roots.CacheRoot() + "/game/" + std::string(name) + ".kxcache"; }
    // Gives the file for the name as passed. The suffix of a further instance is not added, so a
    // test that expects one asks for Settings-1.
    std::string UserFile(std::string_view name) const { return m_roots.UserRoot() + "/game/" + std::string(name) + ".kxcache"; }

    kor::testing::TempCacheRoots m_roots;
};

TEST_F(SqlKeyValueStoreTest, BlobValuesOutliveTheStoreAndMissingKeysFailWithTwo)
{
    {
        auto store = OpenBlob();
        ASSERT_TRUE(store);
        // The length is given because the value holds zero bytes, at which a plain C string would
        // end. 14 counts the literal's own terminator too: 4 + 4 + 1 + 4 characters and the final
        // zero.
        store->QueuePut("PreloadList", TextBytes(std::string("\x04\x02\x00\x01zero\0byte", 14)));
        store->QueuePut("empty", {});
    }  // released: the writer drains the queue before the file closes
    EXPECT_TRUE(fs::is_regular_file(CacheFile("ObjCache")));

    auto store = OpenBlob();
    const auto stored = GetValue(*store, "PreloadList");
    ASSERT_TRUE(stored.value);
    EXPECT_EQ(*stored.value, std::string("\x04\x02\x00\x01zero\0byte", 14));

    // A zero-length value is a value, not an absent one.
    const auto empty = GetValue(*store, "empty");
    ASSERT_TRUE(empty.value);
    EXPECT_EQ(*empty.value, "");

    const auto missing = GetValue(*store, "nothing-here");
    EXPECT_FALSE(missing.value);
    EXPECT_EQ(missing.error, SqlKeyValueStore::kErrorNotFound);
    EXPECT_EQ(missing.errorText, "No such file or directory");

    RawDatabase raw(CacheFile("ObjCache"));
    EXPECT_EQ(raw.Scalar("PRAGMA application_id;"), "1802265942");
    EXPECT_EQ(raw.Scalar("PRAGMA user_version;"), "2");
    EXPECT_EQ(raw.Scalar("PRAGMA journal_mode;"), "wal");  // a killed writer loses no commit
}

TEST_F(SqlKeyValueStoreTest, CategoryEnumerationDeliversEveryRowThenTheEndMarker)
{
    auto store = OpenSettings();
    ASSERT_TRUE(store);
    store->QueuePut("Config\\Language", TextBytes("2"));
    store->QueuePut("Config\\Brightness", TextBytes("40"));
    store->QueuePut("Config\\007", TextBytes("bond"));
    // A slash separates category and name just as a backslash does; this row belongs to init and
    // must not turn up under Config.
    store->QueuePut("init/Other", TextBytes("x"));

    const auto config = ReadCategory(*store, "Config");
    EXPECT_TRUE(config.ended);
    EXPECT_EQ(config.answersAfterEnd, 0);
    const std::map<std::string, std::string> expected = {{"Language", "2"}, {"Brightness", "40"}, {"007", "bond"}};
    EXPECT_EQ(RowsOf(config), expected);  // "007" stays text: the key column has text affinity

    // A category never written fails with 2 and sends no end marker.
    const auto never = ReadCategory(*store, "vt-varc");
    EXPECT_FALSE(never.ended);
    EXPECT_EQ(never.error, SqlKeyValueStore::kErrorNotFound);
    EXPECT_TRUE(never.rows.empty());

    RawDatabase raw(UserFile("Settings"));
    EXPECT_EQ(raw.Scalar("SELECT DATA FROM Config WHERE KEY = 'Language';"), "2");
    EXPECT_EQ(raw.Scalar("SELECT typeof(KEY) FROM Config WHERE KEY = '007';"), "text");
    EXPECT_EQ(raw.Scalar("PRAGMA journal_mode;"), "wal");
}

TEST_F(SqlKeyValueStoreTest, CategoryGetOfOneKeyIsNotAnswered)
{
    auto store = OpenSettings();
    store->QueuePut("Config\\Language", TextBytes("2"));
    int answers = 0;
    // Both callbacks count, so neither a value nor an error may come. In this layout a read asks
    // for a whole category, with * as the name.
    store->QueueGet("Config\\Language", [&](const std::string&, std::span<const std::uint8_t>) { ++answers; },
                    [&](const std::string&, std::int32_t, const std::string&) { ++answers; });
    kor::testing::Flush(*store);  // runs after the get
    EXPECT_EQ(answers, 0);
}

TEST_F(SqlKeyValueStoreTest, NamesIgnoreCaseButLayoutAndScopeMakeOtherStores)
{
    auto a = OpenSettings("Settings");
    auto b = OpenSettings("settings");
    EXPECT_EQ(a.Get(), b.Get());
    auto blob = SqlKeyValueStore::Open("Settings", StoreScope::User, "game", StoreLayout::Blob);
    auto cache = SqlKeyValueStore::Open("Settings", StoreScope::Cache, "game", StoreLayout::Category);
    EXPECT_NE(a.Get(), blob.Get());
    EXPECT_NE(a.Get(), cache.Get());

    // Once every handle is gone the name opens a new store.
    auto* old = a.Get();
    a = nullptr;
    b = nullptr;
    kor::testing::PumpUntil([] { return true; });
    auto again = OpenSettings("SETTINGS");
    ASSERT_TRUE(again);
    // The new spelling proves that this is a new store: the earlier one would still answer with
    // the name it was first opened under. Comparing addresses would prove nothing, since the
    // memory may be used again.
    EXPECT_EQ(again->GetName(), "SETTINGS");
    (void)old;
}

TEST_F(SqlKeyValueStoreTest, NamesAndSubFoldersThatCouldLeaveTheRootAreRefused)
{
    // Names pass with letters, digits, dash and underscore; a dot, blank or separator in them is
    // refused, and so is an empty name. Sub-folders may be empty or nested with either separator,
    // but not absolute, with a drive, an empty part or a .. part.
    const struct {
        const char* name;
        const char* subFolder;
        bool accepted;
    } cases[] = {
        {"Settings", "", true},
        {"Settings-1_b", "game/sub\\deeper", true},
        {"../Settings", "game", false},
        {"Set/tings", "game", false},
        {"Settings", "..", false},
        {"Settings", "game/../..", false},
        {"Settings", "/etc", false},
        {"Settings", "game//x", false},
        {"Settings", "C:", false},
        {"", "game", false},
        {"Sett ings", "game", false},
        {"Settings.kxcache", "game", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in '" + c.subFolder + "'");
        auto store = SqlKeyValueStore::Open(c.name, StoreScope::Cache, c.subFolder, StoreLayout::Blob);
        EXPECT_EQ(static_cast<bool>(store), c.accepted);
    }
    // Nothing was made outside the temporary roots.
    EXPECT_FALSE(fs::exists(m_roots.Base() + "/Settings.kxcache"));
    // The accepted store was released with nothing queued, so its folder is enough. The path also
    // shows that the backslash in the sub-folder made a folder level of its own.
    EXPECT_TRUE(fs::is_regular_file(m_roots.CacheRoot() + "/game/sub/deeper/Settings-1_b.kxcache") ||
                fs::is_directory(m_roots.CacheRoot() + "/game/sub/deeper"));
}

TEST_F(SqlKeyValueStoreTest, CategoriesWithQuotesAndSeparatorsAreStoredAsTheyAre)
{
    auto store = OpenSettings();
    const char* categories[] = {
        "it's",
        "say \"hi\"",
        "x\"; DROP TABLE Config; --",
        "a/b",        // the last separator splits: table "a/b", name "k"
        "..\\..\\up",  // table "..\..\up": a table name, never a path
    };
    ASSERT_TRUE(kor::testing::PutAndWait(*store, "Config\\Language", "2"));
    for (const char* category : categories) {
        SCOPED_TRACE(category);
        ASSERT_TRUE(kor::testing::PutAndWait(*store, std::string(category) + "\\k", category));
        const auto rows = ReadCategory(*store, category);
        EXPECT_TRUE(rows.ended);
        EXPECT_EQ(RowsOf(rows), (std::map<std::string, std::string>{{"k", category}}));
    }
    // The third category would have dropped this table had its quote ended the table name in the
    // SQL text.
    EXPECT_TRUE(RowsOf(ReadCategory(*store, "Config")).count("Language"));

    // SQLite's own name space and empty names are refused, not stored.
    EXPECT_FALSE(kor::testing::PutAndWait(*store, "sqlite_master\\k", "v"));
    EXPECT_FALSE(kor::testing::PutAndWait(*store, "\\k", "v"));
    EXPECT_FALSE(kor::testing::PutAndWait(*store, "no-separator", "v"));
    EXPECT_EQ(ReadCategory(*store, "sqlite_master").error, SqlKeyValueStore::kErrorNotFound);

    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(m_roots.Base()))
        files += entry.is_regular_file();
    EXPECT_LE(files, 3u);  // the store file and its log files, nothing else
}

TEST_F(SqlKeyValueStoreTest, SecondInstanceStartsFromTheFirstInstancesSettings)
{
    {
        auto first = OpenSettings();
        ASSERT_TRUE(kor::testing::PutAndWait(*first, "Config\\Language", "3"));
    }
    // The first instance is still running, its latest value only in its write-ahead log.
    RawDatabase running(UserFile("Settings"));
    // Without automatic checkpoints the 4 stays in the log and the main file still holds 3. A
    // second instance that copied the main file alone would start from 3.
    running.Exec("PRAGMA wal_autocheckpoint=0;UPDATE Config SET DATA = '4' WHERE KEY = 'Language';");

    m_roots.SetInstanceNumber(1);
    auto second = OpenSettings();
    ASSERT_TRUE(second);
    // The caller's name still finds the open store; the suffix goes into the file name and not
    // into the look-up.
    EXPECT_EQ(second.Get(), OpenSettings("Settings").Get());
    EXPECT_EQ(RowsOf(ReadCategory(*second, "Config")), (std::map<std::string, std::string>{{"Language", "4"}}));
    ASSERT_TRUE(kor::testing::PutAndWait(*second, "Config\\Language", "5"));
    // Releasing the store writes out what is queued before the copy is inspected. The running
    // instance must keep its 4: the two files part ways after the copy.
    second = nullptr;
    EXPECT_TRUE(fs::is_regular_file(UserFile("Settings-1")));
    EXPECT_EQ(running.Scalar("SELECT DATA FROM Config WHERE KEY = 'Language';"), "4");
    RawDatabase copy(UserFile("Settings-1"));
    EXPECT_EQ(copy.Scalar("SELECT DATA FROM Config WHERE KEY = 'Language';"), "5");

    // Cache-scope stores are shared by all instances: no suffix.
    auto global = SqlKeyValueStore::Open("GlobalSettings", StoreScope::Cache, "game", StoreLayout::Category);
    kor::testing::Flush(*global);
    EXPECT_TRUE(fs::is_regular_file(CacheFile("GlobalSettings")));
}

TEST_F(SqlKeyValueStoreTest, FileWithOverwrittenHeaderIsRecreatedAndStillAnswers)
{
    {
        auto store = OpenBlob();
        ASSERT_TRUE(kor::testing::PutAndWait(*store, "old", "value"));
    }
    {
        std::fstream file(CacheFile("ObjCache"), std::ios::in | std::ios::out | std::ios::binary);
        // An SQLite file starts with a 16-byte identification string. Replacing exactly these 16
        // characters leaves the pages after it as they were, yet SQLite no longer takes the file
        // for a database.
        file.write("this is not SQL!", 16);
    }
    auto store = OpenBlob();
    // The store comes back empty and working, so the old key is not found rather than failed.
    EXPECT_EQ(GetValue(*store, "old").error, SqlKeyValueStore::kErrorNotFound);
    ASSERT_TRUE(kor::testing::PutAndWait(*store, "new", "value"));
    EXPECT_EQ(GetValue(*store, "new").value, "value");
    EXPECT_FALSE(store->HasFailed());
}

TEST_F(SqlKeyValueStoreTest, FileNotYetOnTheLogIsCheckedInFullOnceAndRecreatedWhenItsIndexLostRows)
{
    // Files written before the blob layout ran a write-ahead log: a damaged key index must not go
    // on answering "absent" for rows the file holds.
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "sound");
        const std::string path = CacheFile("ObjCache");
        // Clears what the round before left. The log and its shared-memory file belong to the old
        // database and must go with it, or SQLite could apply them to the new one.
        for (const char* suffix : {"", "-wal", "-shm"})
            fs::remove(path + suffix);
        fs::create_directories(fs::path(path).parent_path());
        if (damaged) {
            WriteFileWithStaleKeyIndex(path, false);
        } else {
            RawDatabase raw(path);
            raw.Exec("PRAGMA application_id=1802265942;PRAGMA user_version=2;"
                     "CREATE TABLE cache(KEY      TEXT PRIMARY KEY UNIQUE,DATA     BLOB);"
                     "INSERT INTO cache VALUES('kept', 'k');");
        }
        {
            auto store = OpenBlob();
            const auto kept = GetValue(*store, "kept");
            if (damaged) {
                EXPECT_EQ(kept.error, SqlKeyValueStore::kErrorNotFound);  // made again empty
                EXPECT_EQ(GetValue(*store, "lost").error, SqlKeyValueStore::kErrorNotFound);
            } else {
                EXPECT_EQ(kept.value, "k");
            }
            ASSERT_TRUE(kor::testing::PutAndWait(*store, "new", "value"));
        }
        RawDatabase raw(path);
        // Both rounds end on the write-ahead log, so the next open takes the short way and the
        // full check is not repeated.
        EXPECT_EQ(raw.Scalar("PRAGMA journal_mode;"), "wal");
        EXPECT_EQ(raw.Scalar("PRAGMA integrity_check;"), "ok");
        EXPECT_EQ(raw.Scalar("SELECT DATA FROM cache WHERE KEY = 'new';"), "value");
    }
}

TEST_F(SqlKeyValueStoreTest, ReadThatMeetsADamagedKeyIndexGetsTheFileRecreated)
{
    // A file already on the log is not checked in full at open; a read that runs into the damage
    // fails, and the full check (which the quick one is not: it never compares an index with its
    // table) confirms it, so the file is made again.
    WriteFileWithStaleKeyIndex(CacheFile("ObjCache"), true);
    auto store = OpenBlob();
    EXPECT_EQ(GetValue(*store, "kept").value, "k");
    // The index sends this read to row 3, which the table lacks. SQLite reports damage, so the
    // answer is a failure and not a missing key, and the full check that follows finds the file
    // unsound.
    EXPECT_EQ(GetValue(*store, "ghost").error, SqlKeyValueStore::kErrorFailed);
    // The key that was readable before is gone now, which shows that the file was made again and
    // not repaired.
    EXPECT_EQ(GetValue(*store, "kept").error, SqlKeyValueStore::kErrorNotFound);
    ASSERT_TRUE(kor::testing::PutAndWait(*store, "new", "value"));
    EXPECT_EQ(GetValue(*store, "new").value, "value");
    RawDatabase raw(CacheFile("ObjCache"));
    EXPECT_EQ(raw.Scalar("PRAGMA integrity_check;"), "ok");
}

TEST_F(SqlKeyValueStoreTest, FileThatCannotBeOpenedIsKeptAndOperationsFailAtOnce)
{
    // The store's file name is taken by a folder with something in it: a plain open failure,
    // which must never lead to deleting anything.
    fs::create_directories(CacheFile("ObjCache"));
    // A plain remove call cannot delete a folder that has a file in it, so keep.txt also catches a
    // recursive delete.
    std::ofstream(CacheFile("ObjCache") + "/keep.txt") << "precious";

    auto store = OpenBlob();
    const auto answer = GetValue(*store, "anything");
    // The answer is a failure and not a missing key, because the store cannot tell whether the key
    // exists. The put that follows fails too instead of waiting for a file.
    EXPECT_EQ(answer.error, SqlKeyValueStore::kErrorFailed);
    EXPECT_TRUE(store->HasFailed());
    EXPECT_FALSE(kor::testing::PutAndWait(*store, "k", "v"));
    EXPECT_TRUE(fs::is_regular_file(CacheFile("ObjCache") + "/keep.txt"));
}

TEST_F(SqlKeyValueStoreTest, StoreWhoseFolderCannotBeMadeAnswersWithFailure)
{
    fs::create_directories(m_roots.CacheRoot());
    std::ofstream(m_roots.CacheRoot() + "/blocked") << "a file where the folder should be";
    auto store = SqlKeyValueStore::Open("ObjCache", StoreScope::Cache, "blocked", StoreLayout::Blob);
    // A refused name gives no store at all, but a folder that cannot be made gives one that fails
    // its operations, so callers still get their answers.
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->HasFailed());
    // Answered by the first pump, without a writer thread.
    int failures = 0;
    store->QueuePut("k", TextBytes("v"), {}, [&](const std::string&, std::int32_t error, const std::string&) {
        // Counts a failure only with the expected code, so the total of 2 needs both the right
        // error for the put and an answer for the get.
        failures += error == SqlKeyValueStore::kErrorFailed;
    });
    store->QueueGet("k", {}, [&](const std::string&, std::int32_t, const std::string&) { ++failures; });
    SqlKeyValueStore::PumpCompletions();
    EXPECT_EQ(failures, 2);
}

TEST_F(SqlKeyValueStoreTest, OldFilesAreRebuiltWithTextKeysAndVacuumed)
{
    const std::string settings = UserFile("Settings");
    const std::string cache = CacheFile("ObjCache");
    fs::create_directories(fs::path(settings).parent_path());
    fs::create_directories(fs::path(cache).parent_path());
    {
        // What an earlier version wrote: user_version 1, numeric-affinity keys, and free pages.
        RawDatabase raw(settings);
        // SQLite does not know STRING as a type and gives such a column numeric affinity, which
        // turns text that looks like a number into one. The junk table gets 2,000 rows of 200
        // bytes, some 400,000 bytes of pages, and dropping it leaves them free inside the file.
        raw.Exec("PRAGMA application_id=1802265942;PRAGMA user_version=1;"
                 "CREATE TABLE IF NOT EXISTS 'Config'(KEY      STRING PRIMARY KEY UNIQUE,DATA     BLOB);"
                 "CREATE TABLE IF NOT EXISTS 'OLD_Config'(KEY      STRING PRIMARY KEY UNIQUE,DATA     BLOB);"
                 "INSERT INTO Config VALUES('Language','2'),('Volume','80');"
                 "INSERT INTO OLD_Config VALUES('x','y');"
                 "CREATE TABLE junk(v);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
                 "INSERT INTO junk SELECT randomblob(200) FROM n;"
                 "DROP TABLE junk;");
        EXPECT_NE(raw.Scalar("PRAGMA freelist_count;"), "0");
        // Version 2 with the old key declaration: "007" was stored as the number 7.
        RawDatabase rawCache(cache);
        rawCache.Exec("PRAGMA application_id=1802265942;PRAGMA user_version=2;"
                      "CREATE TABLE cache(KEY      STRING PRIMARY KEY UNIQUE,DATA     BLOB);"
                      "INSERT INTO cache VALUES('007', x'01');");
        EXPECT_EQ(rawCache.Scalar("SELECT typeof(KEY) FROM cache;"), "integer");
    }
    {
        auto store = OpenSettings();
        EXPECT_EQ(RowsOf(ReadCategory(*store, "Config")),
                  (std::map<std::string, std::string>{{"Language", "2"}, {"Volume", "80"}}));
        EXPECT_EQ(RowsOf(ReadCategory(*store, "OLD_Config")), (std::map<std::string, std::string>{{"x", "y"}}));
        auto blob = OpenBlob();
        // The old row was stored as 7 and its zeros cannot be brought back, so after the rebuild
        // it has the text key 7. This put therefore adds a second row instead of replacing it, and
        // both keys are listed at the end.
        ASSERT_TRUE(kor::testing::PutAndWait(*blob, "007", "text key"));
        EXPECT_EQ(GetValue(*blob, "007").value, "text key");
    }
    RawDatabase raw(settings);
    EXPECT_EQ(raw.Scalar("PRAGMA user_version;"), "2");
    EXPECT_EQ(raw.Scalar("PRAGMA freelist_count;"), "0");
    EXPECT_EQ(raw.Scalar("SELECT type FROM pragma_table_info('Config') WHERE name = 'KEY';"), "TEXT");
    // DATA ends up as TEXT in the category layout and as BLOB in the blob layout, although both
    // old files declared it BLOB.
    EXPECT_EQ(raw.Scalar("SELECT type FROM pragma_table_info('Config') WHERE name = 'DATA';"), "TEXT");
    RawDatabase rawCache(cache);
    EXPECT_EQ(rawCache.Scalar("SELECT type FROM pragma_table_info('cache') WHERE name = 'KEY';"), "TEXT");
    EXPECT_EQ(rawCache.Scalar("SELECT type FROM pragma_table_info('cache') WHERE name = 'DATA';"), "BLOB");
    EXPECT_EQ(rawCache.Column("SELECT KEY FROM cache ORDER BY KEY;"), (std::vector<std::string>{"007", "7"}));
}

TEST_F(SqlKeyValueStoreTest, FileOfAnotherApplicationIsUsedUnchanged)
{
    const std::string path = CacheFile("ObjCache");
    fs::create_directories(fs::path(path).parent_path());
    {
        RawDatabase raw(path);
        raw.Exec("PRAGMA application_id=7;PRAGMA user_version=1;"
                 "CREATE TABLE cache(KEY      STRING PRIMARY KEY UNIQUE,DATA     BLOB);");
    }
    {
        auto store = OpenBlob();
        ASSERT_TRUE(kor::testing::PutAndWait(*store, "k", "v"));
    }
    RawDatabase raw(path);
    EXPECT_EQ(raw.Scalar("PRAGMA application_id;"), "7");
    EXPECT_EQ(raw.Scalar("PRAGMA user_version;"), "1");
}

TEST_F(SqlKeyValueStoreTest, QueuedPutsReachTheFileBeforeTheStoreGoes)
{
    {
        auto store = OpenSettings();
        // The puts are queued without waiting, so releasing the store has to finish whatever the
        // writer has not reached.
        for (int i = 0; i < 300; ++i)
            store->QueuePut("Config\\k" + std::to_string(i), TextBytes(std::to_string(i)));
        int lateAnswers = 0;
        store->QueueGet("Config\\*", [&](const std::string&, std::span<const std::uint8_t>) { ++lateAnswers; });
        store = nullptr;  // no pump: the get is dropped, the puts are written
        EXPECT_EQ(lateAnswers, 0);
    }
    auto store = OpenSettings();
    EXPECT_EQ(ReadCategory(*store, "Config").rows.size(), 300u);
}

TEST_F(SqlKeyValueStoreTest, APumpDeliversAtMostNinetyNineCompletionsOfAStore)
{
    auto store = OpenSettings();
    for (int i = 0; i < 250; ++i)
        store->QueuePut("Config\\k" + std::to_string(i), TextBytes("v"));
    kor::testing::Flush(*store);

    int rows = 0;
    bool ended = false;
    store->QueueGet("Config\\*", [&](const std::string& key, std::span<const std::uint8_t>) {
        if (key == "--end--")
            ended = true;
        else
            ++rows;
    });
    // Wait for the writer without delivering anything: 250 rows and the end marker.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Yielding instead of pumping leaves the answers where they are; the deadline turns a hang
    // into a failed assertion.
    while (store->GetCompletionCount() < 251 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(store->GetCompletionCount(), 251u);

    SqlKeyValueStore::PumpCompletions();
    // 251 answers need three pumps: 99, 99 and the 53 that remain. The end marker counts like a
    // row, so it takes a place that a row could have had.
    EXPECT_EQ(rows, 99);
    SqlKeyValueStore::PumpCompletions();
    EXPECT_EQ(rows, 198);
    EXPECT_FALSE(ended);
    SqlKeyValueStore::PumpCompletions();  // 52 rows and the end marker
    EXPECT_EQ(rows, 250);
    EXPECT_TRUE(ended);
    EXPECT_EQ(store->GetCompletionCount(), 0u);
    // The size is read again once the writer has nothing left to do; the pump adds it up.
    ASSERT_TRUE(kor::testing::PumpUntil([&] { return store->GetSizeInBytes() > 0; }));
    SqlKeyValueStore::PumpCompletions();
    // This is the one user-scope store open, so the scope's total equals its size, and without a
    // cache-scope store the other total is 0.
    EXPECT_EQ(SqlKeyValueStore::GetUserScopeBytes(), store->GetSizeInBytes());
    EXPECT_EQ(SqlKeyValueStore::GetCacheScopeBytes(), 0u);
}

// A callback that pumps again (as a settings group waiting for its load does) takes rows from the
// middle of the run its caller is delivering, across the blocks rows travel in: every row still
// comes once, in the order of an undisturbed read, and the end marker last.
TEST_F(SqlKeyValueStoreTest, PumpsFromInsideRowCallbacksKeepEveryRowOnceAndInOrder)
{
    auto store = OpenSettings();
    constexpr int kRows = 700;  // several blocks of rows
    for (int i = 0; i < kRows; ++i)
        store->QueuePut("Config\\k" + std::to_string(i), TextBytes(std::to_string(i)));
    kor::testing::Flush(*store);
    // The reference for the order: SQL promises none without ORDER BY, so the rows are compared
    // with an earlier read and not with the order of the puts.
    const auto undisturbed = ReadCategory(*store, "Config");
    ASSERT_EQ(undisturbed.rows.size(), static_cast<std::size_t>(kRows));

    // The steps vary how often a callback pumps: with 7 it happens at 100 of the 700 rows, with
    // 256 only at rows 256 and 512. 98 lies just below the 99 answers one pump hands out.
    for (const std::size_t every : {7u, 37u, 98u, 256u}) {
        SCOPED_TRACE(every);
        std::vector<std::pair<std::string, std::string>> rows;
        int ended = 0;
        int afterEnd = 0;
        store->QueueGet("Config\\*", [&](const std::string& key, std::span<const std::uint8_t> value) {
            // Checked first, so that a second end marker counts as an answer after the end as
            // well.
            if (ended) {
                ++afterEnd;
            } else if (key == "--end--") {
                ++ended;
            } else {
                // The row is kept before the nested pump starts; the other way round, the later
                // rows that pump delivers would stand in front of it.
                rows.emplace_back(key, std::string(value.begin(), value.end()));
                if (rows.size() % every == 0)
                    SqlKeyValueStore::PumpCompletions();
            }
        });
        // Every answer waits for delivery first, so that nested pumps reach into later blocks.
        ASSERT_TRUE(kor::core::testing::WaitFor([&] { return store->GetCompletionCount() == kRows + 1u; }));
        ASSERT_TRUE(kor::testing::PumpUntil([&] { return ended != 0; }));
        EXPECT_EQ(rows, undisturbed.rows);
        EXPECT_EQ(afterEnd, 0);
        EXPECT_EQ(store->GetCompletionCount(), 0u);
    }
}

TEST_F(SqlKeyValueStoreTest, DeleteAndTransactionsApplyInQueueOrder)
{
    auto store = OpenSettings();
    using Op = SqlKeyValueStore::Operation;
    using Type = SqlKeyValueStore::OperationType;
    auto queue = [&](Type type, std::string key, std::string value = {}) {
        Op op;
        op.type = type;
        op.key = std::move(key);
        op.value.assign(value.begin(), value.end());
        store->QueueOperation(std::move(op));
    };
    queue(Type::BeginTransaction, "");
    for (int i = 0; i < 50; ++i)
        queue(Type::Put, "init\\k" + std::to_string(i), "v");
    queue(Type::EndTransaction, "");
    queue(Type::Delete, "init\\k7");
    queue(Type::Delete, "never\\k");  // deleting from a category never written is no failure

    std::string deleted;
    // k8 is deleted by hand because the helper sets no callback. With k7 gone as well, 48 of the
    // 50 rows remain.
    Op op;
    op.type = Type::Delete;
    op.key = "init\\k8";
    op.onKeyDone = [&](const std::string& key) { deleted = key; };
    store->QueueOperation(std::move(op));
    const auto rows = RowsOf(ReadCategory(*store, "init"));
    EXPECT_EQ(deleted, "init\\k8");
    EXPECT_EQ(rows.size(), 48u);
    EXPECT_FALSE(rows.count("k7"));
    EXPECT_TRUE(rows.count("k49"));
}

TEST_F(SqlKeyValueStoreTest, WipeDeletesOnlyTheStoresOwnFile)
{
    auto store = OpenBlob();
    ASSERT_TRUE(kor::testing::PutAndWait(*store, "k", "v"));
    // Same folder and same extension, so a wipe that went by pattern instead of by the store's own
    // file would take it along.
    const std::string neighbour = m_roots.CacheRoot() + "/game/kx5-2.kxcache";
    std::ofstream(neighbour) << "another file in the same folder";

    bool wiped = false;
    SqlKeyValueStore::Operation wipe;
    wipe.type = SqlKeyValueStore::OperationType::Wipe;
    wipe.onDone = [&] { wiped = true; };
    store->QueueOperation(std::move(wipe));
    ASSERT_TRUE(kor::testing::PumpUntil([&] { return wiped; }));

    EXPECT_TRUE(fs::is_regular_file(neighbour));
    EXPECT_EQ(GetValue(*store, "k").error, SqlKeyValueStore::kErrorNotFound);
    ASSERT_TRUE(kor::testing::PutAndWait(*store, "k2", "v2"));
    EXPECT_EQ(GetValue(*store, "k2").value, "v2");
}

TEST_F(SqlKeyValueStoreTest, MoveRunsInQueueOrderAndTellsTheLauncher)
{
    kor::testing::FakeLauncherMoveSink launcher;
    auto store = OpenSettings();
    store->QueuePut("Config\\Language", TextBytes("5"));
    const std::string target = m_roots.Base() + "/elsewhere/game";
    store->MoveTo(target);
    // Nothing has waited so far: one put is queued ahead of the move and one behind it, and both
    // must be in the file at the new place.
    store->QueuePut("Config\\Volume", TextBytes("9"));
    EXPECT_EQ(RowsOf(ReadCategory(*store, "Config")),
              (std::map<std::string, std::string>{{"Language", "5"}, {"Volume", "9"}}));

    EXPECT_FALSE(fs::exists(UserFile("Settings")));
    EXPECT_FALSE(fs::exists(m_roots.UserRoot() + "/game"));  // the emptied old folder is removed
    EXPECT_TRUE(fs::is_regular_file(target + "/Settings.kxcache"));
    const auto messages = launcher.GetMessages();
    // One message comes with the old and the new path, the other with the result, where 0 means
    // success.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].opcode, 17);
    EXPECT_EQ(messages[0].oldPath, UserFile("Settings"));
    EXPECT_EQ(messages[0].newPath, target + "/Settings.kxcache");
    EXPECT_EQ(messages[1].opcode, 18);
    EXPECT_EQ(messages[1].error.crtError, 0);
}

TEST_F(SqlKeyValueStoreTest, FailedMoveKeepsTheFileInPlaceAndReportsTheFailure)
{
    kor::testing::FakeLauncherMoveSink launcher;
    auto store = OpenSettings();
    ASSERT_TRUE(kor::testing::PutAndWait(*store, "Config\\Language", "5"));
    std::ofstream(m_roots.Base() + "/file") << "not a folder";
    store->MoveTo(m_roots.Base() + "/file/game");
    // Succeeds only if the store still has a working file after the failed move.
    ASSERT_TRUE(kor::testing::PutAndWait(*store, "Config\\Volume", "9"));

    EXPECT_EQ(RowsOf(ReadCategory(*store, "Config")).size(), 2u);
    EXPECT_TRUE(fs::is_regular_file(UserFile("Settings")));
    const auto messages = launcher.GetMessages();
    // A failed move still sends both messages, and the second tells the outcome by a non-zero
    // error.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].opcode, 18);
    EXPECT_NE(messages[1].error.crtError, 0);
}

TEST_F(SqlKeyValueStoreTest, MoveReplacesAStaleFileAtTheTarget)
{
    auto store = OpenBlob();
    ASSERT_TRUE(kor::testing::PutAndWait(*store, "k", "mine"));
    const std::string target = m_roots.Base() + "/moved";
    fs::create_directories(target);
    std::ofstream(target + "/ObjCache.kxcache") << "stale";
    // SQLite would take a log lying beside the moved file for that file's own, so it has to go
    // along with the stale database.
    std::ofstream(target + "/ObjCache.kxcache-wal") << "stale log";
    store->MoveTo(target);
    EXPECT_EQ(GetValue(*store, "k").value, "mine");
    // The open store may have made a new log under this name, so finding one is no failure. The
    // stale one is known by its size: "stale log" is 9 bytes.
    EXPECT_FALSE(fs::exists(target + "/ObjCache.kxcache-wal") && fs::file_size(target + "/ObjCache.kxcache-wal") == 9);
}

TEST_F(SqlKeyValueStoreTest, MovedRootsMoveTheStoresOfThatScopeOnly)
{
    auto user = OpenSettings();
    auto cache = OpenBlob();
    ASSERT_TRUE(kor::testing::PutAndWait(*user, "Config\\Language", "1"));
    ASSERT_TRUE(kor::testing::PutAndWait(*cache, "k", "v"));
    const std::string newUser = m_roots.Base() + "/user2";
    // The cache root is passed unchanged and the user root is new, so Settings has to move and
    // ObjCache has to stay.
    kor::CacheFolders::MoveRoots(m_roots.CacheRoot(), newUser);
    kor::testing::Flush(*user);
    kor::testing::Flush(*cache);
    EXPECT_TRUE(fs::is_regular_file(newUser + "/game/Settings.kxcache"));
    EXPECT_TRUE(fs::is_regular_file(CacheFile("ObjCache")));
    // The handle opened before the move goes on working at the new place.
    EXPECT_EQ(RowsOf(ReadCategory(*user, "Config")).at("Language"), "1");
}

}  // namespace
