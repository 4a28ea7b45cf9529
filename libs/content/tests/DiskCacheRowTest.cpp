/*
 * Checks which rows Kx5DiskCache serves from its SQLite files, which it drops, and what it does
 * when a file cannot be used. The tests share the groups of RowArchive. Requests are queued on a
 * cache made by SteppedCache and carried out by Serve or Step, and the answers gather in
 * host.reads, so a test queues, serves and then looks. Several tests also write, swap or block
 * data directly on disk, so that the cache meets content it did not write itself.
 */
#include "DiskCacheSupport.h"

#include "content/kx5/Kx5Container.h"
#include "core/fs/FileSystem.h"
#include "core/testing/CapturedLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using kor::Kx5DiskCache;
using kor::content::testing::ArchiveBuilder;
using kor::content::testing::Bytes;
using kor::content::testing::CountRows;
using kor::content::testing::CrcOf;
using kor::content::testing::EncodeContainer;
using kor::content::testing::GroupSpec;
using kor::content::testing::IndexedMultiFileGroup;
using kor::content::testing::PatternBytes;
using kor::content::testing::PutRow;
using kor::content::testing::RowPlace;
using kor::content::testing::SealRow;
using kor::content::testing::SteppedCache;
using kor::content::testing::SyntheticArchive;
using kor::content::testing::WrapRow;

// Reads in binary so that the bytes can be compared exactly. A file that cannot be opened gives an
// empty string.
std::string ReadWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Archive 5: group 1 one file, group 2 three files (gzip containers), group 3 an uncompressed one.
const SyntheticArchive& RowArchive()
{
    // Built once on first use and then shared by the tests, so CRCs and versions taken from it in
    // different places agree. It is const; a test that needs a variant copies it.
    static const SyntheticArchive archive = [] {
        // Without digests: the stored container's CRC-32 alone must catch damage.
        ArchiveBuilder builder(5);
        GroupSpec single;
        single.id = 1;
        single.files = {PatternBytes(5000, 1)};
        single.compression = 2;
        single.version = 7;
        builder.AddGroup(std::move(single));
        GroupSpec triple;
        triple.id = 2;
        triple.files = {PatternBytes(300, 2), PatternBytes(200, 3), PatternBytes(100, 4)};
        triple.compression = 2;
        triple.version = 9;
        builder.AddGroup(std::move(triple));
        GroupSpec plain;
        plain.id = 3;
        plain.files = {PatternBytes(800, 5)};
        plain.compression = 0;
        plain.version = 4;
        builder.AddGroup(std::move(plain));
        return builder.Build();
    }();
    return archive;
}

// RowArchive in the cache's registry with the form, its table published.
void AddRowArchive(SteppedCache& h, std::uint8_t form)
{
    h.Add(5, form);
    h.host.Publish(RowArchive());
}

// One row placed on disk and the read made of it. The read asks with the group's real CRC and
// version, and the deltas shift only what is stored. The CRC column carries the storage form as
// well: a good form 1 row holds the group's CRC plus 1, a good form 2 row the CRC plus 2. A delta
// of 2 on a row read as form 1 is therefore a mismatch.
struct RowCase {
    const char* name;
    std::int64_t key;
    Bytes data;
    std::int64_t crcDelta;      // the CRC column is the group's CRC plus this
    std::int32_t versionDelta;  // the VERSION column is the group's version plus this
    std::int32_t readForm;      // storage form the read asks for
    bool found;
    Bytes expected;
};

// Each bad row is derived from a good one by a single change, so a case that is served by mistake
// points at the one check that did not hold.
std::vector<RowCase> RowCases()
{
    const auto& one = RowArchive().groups.at(1);
    const auto& three = RowArchive().groups.at(2);
    // The identity a form 1 row is sealed with: archive, group, CRC and version. A row sealed for
    // any other combination must not be served, even if its bytes unpack well.
    const RowPlace place{5, 1, one.crc, one.version};
    const Bytes unsealed = WrapRow(one.payload);
    Bytes wrapped = SealRow(unsealed, place);
    Bytes truncated(wrapped.begin(), wrapped.end() - 5);
    Bytes flippedStream = wrapped;
    // One bit in the middle is changed, which keeps the length of the row and the bytes at its
    // start as they were.
    flippedStream[wrapped.size() / 2] ^= 0x10;
    Bytes container = one.container;
    container.insert(container.end(), {0, 0});  // as the worker keeps it
    Bytes flippedContainer = container;
    flippedContainer[container.size() / 2] ^= 0x10;
    Bytes longer = unsealed;  // claims one byte more than the stream holds
    // Bytes 4 to 7 hold the unpacked length, high byte first. For a length of 5000, or 0x00001388,
    // the last byte goes from 0x88 to 0x89 and the row claims 5001.
    longer[7] = static_cast<std::uint8_t>(longer[7] + 1);
    // Sealed again after the change, so the seal fits the altered bytes and the wrong length is
    // what the read has to notice.
    longer = SealRow(longer, place);
    Bytes huge = unsealed;
    // This is the top byte of the length: 0x20 shifted left by 24 bits is 536870912, and the lower
    // bytes add the real length to it.
    huge[4] = 0x20;  // 512 MiB
    huge = SealRow(huge, place);
    const Bytes emptyWrap = WrapRow(Bytes{}, place);
    // A whole eight-byte header with length 0 and nothing after it. It differs from emptyWrap,
    // which is served, in having no seal.
    const Bytes uncheckedEmptyWrap = {0x5A, 0x4C, 0x42, 0x01, 0, 0, 0, 0};
    // Six bytes end two bytes into the four-byte length, so a reader must check the size before it
    // reads the length.
    const Bytes shortWrap = {0x5A, 0x4C, 0x42, 0x01, 0, 0};
    Bytes plainContainer = RowArchive().groups.at(3).container;
    plainContainer.insert(plainContainer.end(), {0, 0});
    // Group 3 is not compressed, so no decompressor can stumble over the changed bit; only a
    // checksum can reveal it.
    plainContainer[plainContainer.size() / 2] ^= 0x10;
    Bytes threeContainer = three.container;
    threeContainer.insert(threeContainer.end(), {0, 0});
    // The fields are name, key, data, CRC delta, version delta, form of the read, whether it is
    // found, and the bytes expected. A found row may still be empty, as the sealed one with length
    // 0 shows, so found and expected are separate.
    return {
        {"form 1", 1, wrapped, 1, 0, 1, true, one.payload},
        {"form 1 without its identity check (made before it)", 1, unsealed, 1, 0, 1, false, {}},
        {"form 1 sealed for another group", 1, WrapRow(one.payload, {5, 2, one.crc, one.version}), 1, 0, 1, false, {}},
        {"form 1 sealed for another version", 1, WrapRow(one.payload, {5, 1, one.crc, one.version + 1}), 1, 0, 1,
         false, {}},
        {"form 1 read as form 2", 1, wrapped, 1, 0, 2, false, {}},
        {"form 2", 1, container, 2, 0, 2, true, one.payload},
        {"form 2 read as form 1", 1, container, 2, 0, 1, false, {}},
        {"CRC off by one", 1, wrapped, 2, 0, 1, false, {}},
        {"VERSION off by one", 1, wrapped, 1, 1, 1, false, {}},
        {"truncated DATA", 1, truncated, 1, 0, 1, false, {}},
        {"flipped byte in the zlib stream", 1, flippedStream, 1, 0, 1, false, {}},
        {"flipped byte in a stored container", 1, flippedContainer, 2, 0, 2, false, {}},
        {"flipped byte in an uncompressed container", 3, plainContainer, 2, 0, 2, false, {}},
        {"stream shorter than its stored length", 1, longer, 1, 0, 1, false, {}},
        {"stored length over the cap", 1, huge, 1, 0, 1, false, {}},
        {"stored length 0", 1, emptyWrap, 1, 0, 1, true, {}},
        {"stored length 0 without its identity check", 1, uncheckedEmptyWrap, 1, 0, 1, false, {}},
        {"wrapper cut inside its length", 1, shortWrap, 1, 0, 1, false, {}},
        {"plain bytes read as form 1", 1, one.payload, 1, 0, 1, false, {}},
        {"three files in form 2 are laid out", 2, threeContainer, 2, 0, 2, true, three.forUse},
    };
}

// Runs every case through a cache of its own: a good row is served and kept, a bad one is answered
// as missing and deleted.
TEST(DiskCacheRowTest, EachStoredRowIsServedOnlyWhenItChecksOut)
{
    for (const RowCase& c : RowCases()) {
        SCOPED_TRACE(c.name);
        // A new cache for each case keeps rows and answers of the case before out of this one.
        SteppedCache h;
        AddRowArchive(h, static_cast<std::uint8_t>(c.readForm));
        Kx5DiskCache& cache = h.Make();
        const std::string path = cache.GetFilePath(5, false);
        const auto& group = RowArchive().groups.at(static_cast<std::uint32_t>(c.key));
        // The row goes straight into the file before the queued read is served, so the cache has
        // no record of having written it.
        PutRow(path, "cache", c.key, c.data, group.version + static_cast<std::uint32_t>(c.versionDelta),
               group.crc + static_cast<std::uint32_t>(c.crcDelta));

        cache.QueueRead(5, static_cast<std::int32_t>(c.key), group.crc, group.version, c.readForm, 1, 1, false);
        // The group is busy from the moment the read is queued until Serve has answered it.
        EXPECT_EQ(cache.GetGroupState(5, static_cast<std::int32_t>(c.key)), Kx5DiskCache::kBusy);
        h.Serve();
        ASSERT_EQ(h.host.reads.size(), 1u);
        EXPECT_EQ(h.host.reads[0].found, c.found);
        EXPECT_EQ(cache.GetGroupState(5, static_cast<std::int32_t>(c.key)),
                  c.found ? Kx5DiskCache::kValid : Kx5DiskCache::kMissing);
        if (c.found) {
            EXPECT_EQ(h.host.reads[0].data, c.expected);
            EXPECT_EQ(h.host.reads[0].crc, group.crc);
        }
        // The cache is stopped before the rows are counted, so the count sees the file after the
        // cache has finished with it.
        cache.Stop();
        EXPECT_EQ(CountRows(path, "cache", c.key), c.found ? 1 : 0) << "a row that fails is deleted";
    }
}

// A file that never opens must not leave its reads waiting, nor hold up the other archives.
TEST(DiskCacheRowTest, AFileThatCannotOpenAnswersMissingAndGivesUp)
{
    SteppedCache h;
    h.Add(5);
    h.Add(6);
    Kx5DiskCache& cache = h.Make();
    // A folder where the file should be: SQLite cannot open it.
    kor::hal::FileSystem::CreateDirectories(cache.GetFilePath(5, false));
    // Each round moves the stepped clock on by a second, so the failing file is met again at later
    // times and not just once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        cache.QueueRead(5, 1, 1, 1, 1, 0, 1, false);
        cache.QueueRead(6, 1, 1, 1, 1, 0, 1, false);
        h.AdvanceMs(1000);
        h.Serve();
    }
    // Five rounds with one read for each of two archives make ten answers. Those for archive 6 are
    // not found either, because nothing was ever written there.
    ASSERT_EQ(h.host.reads.size(), 10u);
    for (const auto& read : h.host.reads)
        EXPECT_FALSE(read.found);
    EXPECT_EQ(cache.GetGroupState(5, 1), Kx5DiskCache::kMissing);
    EXPECT_TRUE(cache.IsFileReady(6)) << "the other archives are served";
    cache.Stop();
}

// Pins down what the activity counter counts, and that taking it sets it back to zero.
TEST(DiskCacheRowTest, ServedRequestsCountAsActivityAndLeaveTheQueues)
{
    SteppedCache h;
    h.Add(5);
    Kx5DiskCache& cache = h.Make();
    h.Serve();
    // Drops whatever the first Serve counted, so the numbers below come from the requests of this
    // test alone.
    cache.TakeActivity();
    for (std::int32_t group = 1; group <= 3; ++group)
        cache.QueueRead(5, group, 1, 1, 1, 0, 1, false);
    EXPECT_EQ(cache.GetQueuedRequestCount(), 3u);
    h.Serve();
    EXPECT_EQ(cache.GetQueuedRequestCount(), 0u);
    EXPECT_EQ(h.host.reads.size(), 3u);
    EXPECT_EQ(cache.TakeActivity(), 3);  // one per answered read
    EXPECT_EQ(cache.TakeActivity(), 0);
    cache.QueueWrite(5, 1, kor::MakeKx5Buffer(std::vector<std::uint8_t>{1, 2, 3}), 7, 1, 0);
    cache.QueueDelete(5, 2);
    h.Serve();
    // One write and one delete count as one each.
    EXPECT_EQ(cache.TakeActivity(), 2);
    cache.Stop();
}

// Checks the test data itself: the laid-out form of a three-file group that the read cases compare
// against.
TEST(DiskCacheRowTest, ThreeFileGroupComesBackIndexedFromOffset17)
{
    const auto& three = RowArchive().groups.at(2);
    // The size is asserted first because the lines below read the first five bytes.
    ASSERT_GE(three.forUse.size(), 17u);
    EXPECT_EQ(three.forUse[0], 1);
    // The number is stored high byte first. 17 is the room taken by one leading byte and four
    // 4-byte numbers, 1 + 4 * 4, so file data can begin right after them.
    EXPECT_EQ((std::vector<std::uint8_t>(three.forUse.begin() + 1, three.forUse.begin() + 5)),
              (std::vector<std::uint8_t>{0, 0, 0, 17}));
}

TEST(DiskCacheRowTest, CoreFileTableIsTakenWhateverItsCrcAndVersion)
{
    SteppedCache h;
    h.Add(5);
    Kx5DiskCache& first = h.Make();
    // The first cache is made only to learn the path. It is destroyed before the file is written,
    // and the second cache finds the file when it starts.
    const std::string corePath = first.GetFilePath(5, true);
    h.cache.reset();
    // The core file is placed beside the cache from outside before it starts.
    const Bytes table = RowArchive().table;
    // The CRC 12345 and version 999 are arbitrary, and the wrapper carries no seal. An ordinary
    // row like this would be refused, but a core file's table is taken as it is.
    PutRow(corePath, "cache_index", 1, WrapRow(table), 12345, 999);
    Kx5DiskCache& cache = h.Make();
    EXPECT_TRUE(cache.HasCoreFile(5));
    // Group -1 stands for the archive's table, which lies under KEY 1 in cache_index. The read
    // asks with the real CRC and revision although the row holds others.
    cache.QueueRead(5, -1, RowArchive().tableCrc, RowArchive().revision, 1, 0, 1, true);
    h.Serve();
    ASSERT_EQ(h.host.reads.size(), 1u);
    EXPECT_TRUE(h.host.reads[0].found);
    EXPECT_EQ(h.host.reads[0].data, table);
    // Writes and deletes never touch a core file.
    EXPECT_EQ(CountRows(corePath, "cache_index", 1), 1);
}

// The bytes the client writes for a group of RowArchive: the payload in form 1, the container as
// the worker keeps it (two reserved bytes after it) in form 2.
Bytes WrittenBytes(std::uint32_t id, std::uint8_t form)
{
    const auto& group = RowArchive().groups.at(id);
    Bytes bytes = form == 1 ? group.payload : group.container;
    if (form == 2)
        bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// A round trip through the cache's own writer and reader, for a group and for the archive's table.
TEST(DiskCacheRowTest, WrittenGroupsReadBackInBothForms)
{
    for (const std::uint8_t form : {1, 2}) {
        SCOPED_TRACE(form);
        SteppedCache h;
        AddRowArchive(h, form);
        Kx5DiskCache& cache = h.Make();
        const auto& group = RowArchive().groups.at(1);
        cache.QueueWrite(5, 1, kor::MakeKx5Buffer(WrittenBytes(1, form)), group.crc, group.version, form);
        // The table is written in form 1 in both rounds; only the group follows the form under
        // test.
        cache.QueueWrite(5, -1, kor::MakeKx5Buffer(RowArchive().table), RowArchive().tableCrc, RowArchive().revision, 1);
        h.Serve();
        EXPECT_EQ(cache.GetGroupState(5, 1), Kx5DiskCache::kValid);
        cache.QueueRead(5, 1, group.crc, group.version, form, 0, 1, false);
        cache.QueueRead(5, -1, RowArchive().tableCrc, RowArchive().revision, 1, 0, 1, false);
        h.Serve();
        ASSERT_EQ(h.host.reads.size(), 2u);
        // The expected bytes are chosen by the group in the answer, so the check does not depend
        // on the order of the two answers.
        for (const auto& read : h.host.reads) {
            EXPECT_TRUE(read.found);
            EXPECT_EQ(read.data, read.group == 1 ? group.payload : RowArchive().table);
        }
    }
}

// The DATA of two rows exchanged on disk, as a damaged or tampered file might hold them.
void SwapRowData(const std::string& path, std::int32_t a, std::int32_t b)
{
    sqlite3* db = nullptr;
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Both rows are copied to a temporary table first. Without it the second UPDATE would read the
    // DATA the first had just replaced, and both rows would end up with the bytes of b. KEY, CRC
    // and VERSION stay where they were, so each row looks right except for its content. The
    // temporary table vanishes when the connection closes.
    const std::string sql = "CREATE TEMP TABLE held AS SELECT KEY, DATA FROM cache;"
                            "UPDATE cache SET DATA = (SELECT DATA FROM held WHERE KEY = " + std::to_string(b) +
                            ") WHERE KEY = " + std::to_string(a) + ";"
                            "UPDATE cache SET DATA = (SELECT DATA FROM held WHERE KEY = " + std::to_string(a) +
                            ") WHERE KEY = " + std::to_string(b) + ";";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Each swapped DATA is undamaged in itself and would unpack without error. Only a check that ties
// the bytes to their own group can refuse it, and this must hold in both forms, for scans as well
// as reads.
TEST(DiskCacheRowTest, SwappedRowsAreNeitherReadNorScannedAndAreRefetched)
{
    for (const std::uint8_t form : {1, 2}) {
        SCOPED_TRACE(form);
        SteppedCache h;
        AddRowArchive(h, form);
        // The cache is passed in and not captured, because the test destroys the first one and
        // makes another.
        const auto write = [&](Kx5DiskCache& cache, std::uint32_t id) {
            const auto& group = RowArchive().groups.at(id);
            cache.QueueWrite(5, static_cast<std::int32_t>(id), kor::MakeKx5Buffer(WrittenBytes(id, form)), group.crc,
                             group.version, form);
        };
        const auto read = [&](Kx5DiskCache& cache, std::uint32_t id) {
            const auto& group = RowArchive().groups.at(id);
            cache.QueueRead(5, static_cast<std::int32_t>(id), group.crc, group.version, form, 0, 1, false);
        };
        write(h.Make(), 1);
        write(*h.cache, 3);
        h.Serve();
        const std::string path = h.cache->GetFilePath(5, false);
        // Destroying the cache closes its connection before another one changes the file.
        h.cache.reset();
        SwapRowData(path, 1, 3);

        // A scan hands out neither.
        Kx5DiskCache& cache = h.Make();
        // The scan is announced in the count before the archive's state asks for it; the other
        // scanning test below keeps the same order.
        cache.AddScanCount(1);
        cache.SetVerificationState(5, Kx5DiskCache::kScanAsked);
        h.Serve();
        EXPECT_EQ(cache.GetVerificationState(5), Kx5DiskCache::kScanFinished);
        EXPECT_TRUE(h.host.reads.empty()) << "a scan handed out a swapped row";

        // A read answers missing and drops the row; the refetched group is served again.
        read(cache, 1);
        read(cache, 3);
        h.Serve();
        ASSERT_EQ(h.host.reads.size(), 2u);
        for (const auto& result : h.host.reads)
            EXPECT_FALSE(result.found) << "group " << result.group << " was served another group's bytes";
        // Counted over the whole table: both bad rows are gone, not just the one read first.
        EXPECT_EQ(CountRows(path, "cache"), 0);
        // Earlier answers are cleared so that the single read below can be checked at index 0.
        h.host.reads.clear();
        write(cache, 1);
        h.Serve();
        read(cache, 1);
        h.Serve();
        ASSERT_EQ(h.host.reads.size(), 1u);
        EXPECT_TRUE(h.host.reads[0].found);
        // The group has just been written again, so the bytes must now be its own and no longer
        // those of group 3.
        EXPECT_EQ(h.host.reads[0].data, RowArchive().groups.at(1).forUse);
    }
}

// Holds a commit back and looks at the group's state meanwhile. One round then lets the commit
// through, the other ends the cache before it.
TEST(DiskCacheRowTest, AWrittenGroupIsValidOnlyOnceItsTransactionCommitted)
{
    for (const bool commits : {true, false}) {
        SCOPED_TRACE(commits ? "the commit goes through later" : "the process ends before the commit");
        SteppedCache h;
        h.Add(5);
        Kx5DiskCache& cache = h.Make();
        const auto& one = RowArchive().groups.at(1);
        const auto& three = RowArchive().groups.at(3);
        // Group 1 is committed before the reader comes in. That gives the file its table for the
        // reader to select from, and leaves a row that must survive in both rounds.
        cache.QueueWrite(5, 1, kor::MakeKx5Buffer(one.payload), one.crc, one.version, 1);
        h.Serve();
        ASSERT_EQ(cache.GetGroupState(5, 1), Kx5DiskCache::kValid);
        const std::string path = cache.GetFilePath(5, false);

        // Another reader of the file holds the batch's commit back.
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &reader), SQLITE_OK);
        // BEGIN alone takes no lock in SQLite; the SELECT takes a shared one, and the open
        // transaction keeps it until END. With a rollback journal, a writer cannot commit while
        // that lock is held.
        ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM cache;", nullptr, nullptr, nullptr), SQLITE_OK);
        cache.QueueWrite(5, 3, kor::MakeKx5Buffer(three.payload), three.crc, three.version, 1);
        // A fixed number of steps gives the write its chance to run while the commit cannot
        // finish.
        for (int i = 0; i < 5; ++i)
            cache.Step();
        EXPECT_NE(cache.GetGroupState(5, 3), Kx5DiskCache::kValid) << "valid before its transaction committed";

        if (!commits) {
            // Ending here rolls the open transaction back: the group is not valid, nor on disk.
            h.cache.reset();
            // The reader lets go only after the cache has been destroyed, so the held commit
            // cannot slip through in between.
            sqlite3_exec(reader, "END;", nullptr, nullptr, nullptr);
            sqlite3_close(reader);
            Kx5DiskCache& again = h.Make();
            again.QueueRead(5, 3, three.crc, three.version, 1, 0, 1, false);
            again.QueueRead(5, 1, one.crc, one.version, 1, 0, 1, false);
            h.Serve();
            ASSERT_EQ(h.host.reads.size(), 2u);
            // Group 1 was committed before the reader came and is found; group 3 was rolled back
            // and is not.
            for (const auto& result : h.host.reads)
                EXPECT_EQ(result.found, result.group == 1) << "group " << result.group;
            // From here on the reference named cache refers to a destroyed object and the reader
            // is closed, so the rest of the loop body must not run.
            continue;
        }
        sqlite3_exec(reader, "END;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
        // With the reader's lock gone, the pending transaction can commit, and only now may the
        // group count as valid.
        h.Serve();
        EXPECT_EQ(cache.GetGroupState(5, 3), Kx5DiskCache::kValid);
        cache.Stop();
        EXPECT_EQ(CountRows(path, "cache", 3), 1);
    }
}

// The scan of a file that cannot be made must still come to an end, with each group reported
// missing, or the client would wait for it forever.
TEST(DiskCacheRowTest, AFileThatCannotBeMadeIsScannedAsEmptyAndLoggedOnce)
{
    SteppedCache h;
    h.Add(5);
    h.Add(6);
    Kx5DiskCache& cache = h.Make();
    const std::string blocked = cache.GetFilePath(5, false);
    kor::hal::FileSystem::CreateDirectories(blocked);
    // A copy under another id gives archive 6 the same groups, with a file that can be made.
    SyntheticArchive other = RowArchive();
    other.id = 6;
    h.host.Publish(RowArchive());
    h.host.Publish(other);
    auto& log = kor::core::testing::CapturedLog::Start();
    for (const std::uint32_t archive : {5u, 6u}) {
        cache.AddScanCount(1);
        cache.SetVerificationState(archive, Kx5DiskCache::kScanAsked);
    }
    // Ten rounds of 100 ms give the cache a full second of stepped time in which it could try, and
    // log, again.
    for (int i = 0; i < 10; ++i) {
        h.Serve();
        h.AdvanceMs(100);
    }
    // A read after the scan must also be answered, and must not add a second log line.
    cache.QueueRead(5, 1, 1, 1, 1, 0, 1, false);
    h.Serve();
    const std::vector<std::string> lines = log.Take();
    // The client collects a finished scan and goes on with the archive from the network.
    EXPECT_EQ(cache.GetVerificationState(5), Kx5DiskCache::kScanFinished);
    for (const std::int32_t group : {1, 2, 3})
        EXPECT_EQ(cache.GetGroupState(5, group), Kx5DiskCache::kMissing);
    // The three groups in the published table are all missing, since nothing could be stored.
    EXPECT_EQ(cache.GetMissingCount(5), 3u);
    ASSERT_EQ(h.host.reads.size(), 1u);
    EXPECT_FALSE(h.host.reads[0].found);
    EXPECT_EQ(cache.GetVerificationState(6), Kx5DiskCache::kDone) << "the rest of the cache is in use";
    EXPECT_TRUE(cache.IsFileReady(6));
    // Counts the lines that name the blocked path. Exactly one is expected after ten rounds and
    // the extra read.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(blocked) != std::string::npos; }),
              1)
        << "one line for the file that cannot be made";
    cache.Stop();
}

// A file the cache cannot use is moved aside with its bytes unchanged, and a new one takes its
// place within the same run.
TEST(DiskCacheRowTest, AFileOfAnotherLayoutOrDamagedIsSetAsideAndMadeAgain)
{
    // Each function puts an unusable file at the given path: one is a valid database with the
    // wrong columns, the other is 4096 bytes that are no database at all.
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
        {"cache table with other columns",
         [](const std::string& path) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
             EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE cache(KEY INTEGER PRIMARY KEY,DATA BLOB,STAMP TEXT);", nullptr,
                                    nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         }},
        {"not a database", [](const std::string& path) { std::ofstream(path, std::ios::binary) << std::string(4096, 'x'); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        SteppedCache h;
        h.Add(5);
        Kx5DiskCache& cache = h.Make();
        const std::string path = cache.GetFilePath(5, false);
        // The bad file is in place before the first request is served, so the cache meets it when
        // it comes to use the path.
        make(path);
        const std::string before = ReadWhole(path);
        auto& log = kor::core::testing::CapturedLog::Start();
        const auto& one = RowArchive().groups.at(1);
        // This write runs into the bad file; that the read after it finds the group shows the
        // write was not lost when the file was replaced.
        cache.QueueWrite(5, 1, kor::MakeKx5Buffer(one.payload), one.crc, one.version, 1);
        h.Serve();
        cache.QueueRead(5, 1, one.crc, one.version, 1, 0, 1, false);
        h.Serve();
        const std::vector<std::string> lines = log.Take();
        ASSERT_EQ(h.host.reads.size(), 1u);
        EXPECT_TRUE(h.host.reads[0].found) << "the file was made again and is in use";
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files in full.
        EXPECT_TRUE(ReadWhole(path + ".damaged") == before) << "the old file is kept aside as it was";
        // Exactly one line must name the file set aside, so that its new place can be found from
        // the log.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) {
                                    return line.find(path) != std::string::npos &&
                                           line.find(path + ".damaged") != std::string::npos;
                                }),
                  1);
        cache.Stop();
    }
}

}  // namespace
