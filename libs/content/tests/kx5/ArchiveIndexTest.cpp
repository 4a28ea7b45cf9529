/*
 * Decodes archive tables from bytes and checks what the index then reports about groups, files,
 * names and revisions. Well-formed tables come from ArchiveBuilder, whose result also holds the
 * expected values; RawTable writes fields one at a time for counts and ids the builder does not
 * produce. Both end in a byte buffer that the Decode helper wraps in a reader. The tests also
 * cover refused tables, which must leave an earlier decoded record in place.
 */
#include "content/kx5/Kx5ArchiveIndex.h"

#include "content/testing/SyntheticContent.h"
#include "core/io/ByteWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kor::Kx5ArchiveIndex;
using kor::LoadResult;
using kor::content::testing::ArchiveBuilder;
using kor::content::testing::Bytes;
using kor::content::testing::GroupSpec;
using kor::content::testing::PatternBytes;
using DecodeStatus = Kx5ArchiveIndex::DecodeStatus;

// Builds a group whose files differ in both length and content. File f has 10 + f bytes and
// pattern seed id * 16 + f, so the third file of group 5 has 12 bytes and seed 82. Seeds stay
// distinct between groups as long as a group has at most 16 files.
GroupSpec Group(std::uint32_t id, std::vector<std::uint32_t> fileIds, std::uint32_t version = 1, std::string name = {})
{
    GroupSpec group;
    group.id = id;
    group.fileIds = std::move(fileIds);
    for (std::size_t f = 0; f < group.fileIds.size(); ++f)
        group.files.push_back(PatternBytes(10 + f, id * 16 + static_cast<std::uint32_t>(f)));
    group.version = version;
    group.name = std::move(name);
    return group;
}

// The reader is made afresh for each call, so one table can be decoded repeatedly from its start.
DecodeStatus Decode(Kx5ArchiveIndex& index, const Bytes& table, bool checkRevision = false, std::string* error = nullptr)
{
    kor::io::ByteReader reader(table);
    return index.Decode(reader, checkRevision, error);
}

// A table written field by field, for layouts the builder does not make.
class RawTable {
public:
    // Writes the header in table order: format byte, revision, flags, group count. The count is
    // taken as given and not compared with what follows, which lets a test claim more groups than
    // it writes.
    explicit RawTable(std::uint8_t flags, std::int32_t groups, std::uint32_t revision = 1)
    {
        m_writer.WriteUInt8(7);
        m_writer.WriteUInt32(revision);
        m_writer.WriteUInt8(flags);
        m_writer.WriteBigSmart(groups);
    }
    // U32 and Smart return the table itself, so a chain of calls reads in the same order as the
    // bytes.
    RawTable& U32(std::uint32_t v)
    {
        m_writer.WriteUInt32(v);
        return *this;
    }
    RawTable& Smart(std::int32_t v)
    {
        m_writer.WriteBigSmart(v);
        return *this;
    }
    Bytes Get() const
    {
        const auto written = m_writer.Written();
        return {written.begin(), written.end()};
    }

private:
    // 64 is just a starting size; the test with 65,541 files writes far more than that.
    kor::io::ByteWriter m_writer = kor::io::ByteWriter::Growable(64);
};

// Three groups with ids 0, 1 and 5 make the group count (3) differ from the highest id (5), so
// mixing the two up would show.
TEST(ArchiveIndexTest, DecodesEveryColumnAndSparseGroupIds)
{
    const auto archive = ArchiveBuilder(4)
                             .WithNames()
                             .WithDigests()
                             .WithSizes()
                             .WithExtraWord()
                             .Revision(77)
                             .AddGroup(Group(0, {0}, 5, "main"))
                             .AddGroup(Group(1, {0, 1}, 6, "alpha"))
                             .AddGroup(Group(5, {0, 1, 2}, 7, "beta"))
                             .Build();
    Kx5ArchiveIndex index;
    ASSERT_EQ(Decode(index, archive.table), DecodeStatus::Decoded);
    EXPECT_TRUE(index.IsLoaded());
    EXPECT_EQ(index.GetRevision(), 77u);
    EXPECT_EQ(index.GetGroupCount(), 3u);
    EXPECT_EQ(index.GetHighestGroupId(), 5);
    // The main group is the one named "main", here group 0.
    EXPECT_EQ(index.GetMainGroupId(), 0);
    EXPECT_TRUE(index.HasNames());
    EXPECT_TRUE(index.HasDigests());
    std::int64_t total = 0;
    for (const auto& [id, group] : archive.groups) {
        SCOPED_TRACE(id);
        EXPECT_EQ(index.GetCrc(id), group.crc);
        EXPECT_EQ(index.GetVersion(id), static_cast<std::int32_t>(group.version));
        EXPECT_EQ(index.GetFileCount(id), group.fileCount);
        ASSERT_EQ(index.GetDigest(id).size(), 64u);
        EXPECT_TRUE(std::equal(group.digest.begin(), group.digest.end(), index.GetDigest(id).begin()));
        // The expected total adds up the payload sizes of the built groups, independently of the
        // sizes stored in the table.
        total += static_cast<std::int64_t>(group.payload.size());
    }
    EXPECT_EQ(index.GetTotalSize(), total);
    // Ids 2 to 4 are absent: version -1, CRC 0, no digest; beyond the arrays CRC is all ones.
    for (std::uint32_t absent : {2u, 3u, 4u}) {
        EXPECT_EQ(index.GetVersion(absent), -1);
        EXPECT_EQ(index.GetCrc(absent), 0u);
        EXPECT_TRUE(index.GetDigest(absent).empty());
        EXPECT_FALSE(index.IsFileValid(absent, 0));
    }
    // 6 is the first id past the highest one. Its CRC answer differs from that of a gap inside the
    // table, while the version is -1 in both cases.
    EXPECT_EQ(index.GetVersion(6), -1);
    EXPECT_EQ(index.GetCrc(6), 0xFFFFFFFFu);
    EXPECT_EQ(index.GetFileCount(6), 0u);

    std::int32_t found = -1;
    // Keys are looked up as signed 32-bit values, hence the cast from NameKey's unsigned result.
    EXPECT_TRUE(index.FindByNameKey(found, static_cast<std::int32_t>(Kx5ArchiveIndex::NameKey("beta"))).IsReady());
    EXPECT_EQ(found, 5);
    EXPECT_TRUE(index.FindByNameKey(found, static_cast<std::int32_t>(Kx5ArchiveIndex::NameKey("main"))).IsReady());
    EXPECT_EQ(found, 0);
    // 12345 is not the key of "main", "alpha" or "beta", so the lookup must fail.
    EXPECT_TRUE(index.FindByNameKey(found, 12345).IsFailed());
}

TEST(ArchiveIndexTest, SparseFileIds)
{
    struct Case {
        std::vector<std::uint32_t> ids;
        std::vector<std::uint32_t> valid;
        std::vector<std::uint32_t> invalid;
        // A position is a file's place in the group's list, not its id: in {0, 1, 5}, file 5 has
        // position 2.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> positions;  // file, position
        // False for ids that run from 0 without a gap. GetFileIds then gives an empty list, since
        // the file count alone describes them.
        bool listed;  // GetFileIds fills the list
        // One more than the highest file id, so {2, 3} gives 4 although the group holds two files.
        std::uint32_t fileIdCount;
    };
    const Case cases[] = {
        {{0, 1, 5}, {0, 1, 5}, {2, 3, 4, 6}, {{0, 0}, {1, 1}, {5, 2}}, true, 6},
        {{2, 3}, {2, 3}, {0, 1, 4}, {{2, 0}, {3, 1}}, true, 4},
        {{0, 1, 2, 3}, {0, 1, 2, 3}, {4}, {{3, 3}}, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ids));
        const auto archive = ArchiveBuilder(1).AddGroup(Group(3, c.ids)).Build();
        Kx5ArchiveIndex index;
        ASSERT_EQ(Decode(index, archive.table), DecodeStatus::Decoded);
        EXPECT_EQ(index.GetFileCount(3), c.ids.size());
        EXPECT_EQ(index.GetFileIdCount(3), c.fileIdCount);
        EXPECT_EQ(index.GetFileIdCount(2), 0u);  // absent inside the table
        EXPECT_EQ(index.GetFileIdCount(4), 0u);  // beyond it
        for (std::uint32_t f : c.valid)
            EXPECT_TRUE(index.IsFileValid(3, f)) << f;
        for (std::uint32_t f : c.invalid)
            EXPECT_FALSE(index.IsFileValid(3, f)) << f;
        for (auto [file, position] : c.positions)
            EXPECT_EQ(index.GetFilePosition(3, file), position) << file;
        // The stale 99 shows that GetFileIds replaces what the list held, even when it has nothing
        // to put there.
        std::vector<std::uint32_t> ids = {99};
        index.GetFileIds(ids, 3);
        EXPECT_EQ(ids, c.listed ? c.ids : std::vector<std::uint32_t>{});
    }
}

TEST(ArchiveIndexTest, FileCountsKeepAll32Bits)
{
    // A group of 65,541 files written in the 4-byte form: the count is not cut to 16 bits.
    constexpr std::int32_t kFiles = 65541;
    // With no flags set, the table has none of the optional columns.
    RawTable table(0, 1);
    // The group id, two 32-bit words, then the file count. Cut to 16 bits, 65541 would become 5.
    table.Smart(0).U32(0xABCD).U32(9).Smart(kFiles);
    // File ids are stored as steps from the previous one: 0 and then 1 each time gives ids 0 to
    // 65540.
    for (std::int32_t f = 0; f < kFiles; ++f)
        table.Smart(f == 0 ? 0 : 1);
    Kx5ArchiveIndex index;
    ASSERT_EQ(Decode(index, table.Get()), DecodeStatus::Decoded);
    EXPECT_EQ(index.GetFileCount(0), 65541u);
    EXPECT_TRUE(index.IsFileValid(0, 65540));
    EXPECT_FALSE(index.IsFileValid(0, 65541));
    EXPECT_FALSE(index.HasMissingFileLists());
}

// Tries each bad table twice: on an index that already holds a good table, which must keep it, and
// on a fresh index, which must stay unloaded.
TEST(ArchiveIndexTest, RefusedTablesLeaveTheRecordAsItWas)
{
    const auto good = ArchiveBuilder(0).Revision(9).AddGroup(Group(0, {0})).Build();
    Bytes wrongFormat = good.table;
    kor::content::testing::SetTableFormat(wrongFormat, 6);
    // Losing a single byte at the end is enough for a refusal.
    Bytes truncated(good.table.begin(), good.table.end() - 1);

    struct Case {
        const char* name;
        Bytes table;
        DecodeStatus status;
    };
    // Each raw table breaks one limit: a million groups with four bytes behind the count, group id
    // 16777216, 30000 files with one entry present, and a lone file with id 2147483647, which
    // would leave a gap of that many ids before it.
    const Case cases[] = {
        {"format 6", wrongFormat, DecodeStatus::WrongFormat},
        {"empty", {}, DecodeStatus::Malformed},
        {"truncated", truncated, DecodeStatus::Malformed},
        {"group count beyond the bytes", RawTable(0, 1000000).U32(0).Get(), DecodeStatus::Malformed},
        {"group id above 2^24", RawTable(0, 1).Smart(0x1000000).U32(0).U32(1).Smart(1).Smart(0).Get(),
         DecodeStatus::Malformed},
        {"file count beyond the bytes", RawTable(0, 1).Smart(0).U32(0).U32(1).Smart(30000).Smart(0).Get(),
         DecodeStatus::Malformed},
        {"too many missing file ids", RawTable(0, 1).Smart(0).U32(0).U32(1).Smart(1).Smart(0x7FFFFFFF).Get(),
         DecodeStatus::Malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kx5ArchiveIndex index;
        ASSERT_EQ(Decode(index, good.table), DecodeStatus::Decoded);
        std::string error;
        EXPECT_EQ(Decode(index, c.table, false, &error), c.status);
        EXPECT_FALSE(error.empty());
        // The raw tables carry revision 1, so 9 shows that their headers did not reach the record.
        EXPECT_EQ(index.GetRevision(), 9u);
        EXPECT_EQ(index.GetHighestGroupId(), 0);
        EXPECT_TRUE(index.IsFileValid(0, 0));

        Kx5ArchiveIndex empty;
        EXPECT_EQ(Decode(empty, c.table), c.status);
        EXPECT_FALSE(empty.IsLoaded());
    }
}

TEST(ArchiveIndexTest, RevisionCheck)
{
    const auto archive = ArchiveBuilder(0).Revision(12).AddGroup(Group(0, {0})).Build();
    Kx5ArchiveIndex index;
    // The expected revision is set before decoding and is compared because checkRevision is true:
    // 11 refuses the table of revision 12. The refusal does not spoil the index, as the same
    // object decodes once 12 is set.
    index.SetRevision(11);
    EXPECT_EQ(Decode(index, archive.table, true), DecodeStatus::WrongRevision);
    EXPECT_FALSE(index.IsLoaded());
    index.SetRevision(12);
    EXPECT_EQ(Decode(index, archive.table, true), DecodeStatus::Decoded);
    EXPECT_TRUE(index.IsLoaded());

    // The master entry's CRC and digest are kept; the table's own revision is stored.
    Kx5ArchiveIndex fromMaster;
    // This overload takes the CRC and digest from the caller. No revision was set beforehand, so
    // the 12 read back below comes from the table.
    EXPECT_EQ(fromMaster.Decode(archive.tableCrc, archive.tableDigest, archive.table), DecodeStatus::Decoded);
    EXPECT_EQ(fromMaster.GetTableCrc(), archive.tableCrc);
    EXPECT_EQ(fromMaster.GetTableDigest().size(), 64u);
    EXPECT_EQ(fromMaster.GetRevision(), 12u);
}

// A single-entry record answers the same for whichever group is asked about, so the queries use
// unrelated ids: 123, 0 and 7.
TEST(ArchiveIndexTest, SingleEntryRecord)
{
    const Kx5ArchiveIndex record = Kx5ArchiveIndex::SingleEntry(0xCAFEF00D, 42, 1);
    EXPECT_TRUE(record.IsLoaded());
    EXPECT_EQ(record.GetCrc(123), 0xCAFEF00Du);
    EXPECT_EQ(record.GetVersion(0), 42);
    EXPECT_EQ(record.GetFileCount(7), 1u);
    EXPECT_EQ(record.GetGroupCount(), 1u);
}

// Groups 1 and 3 share a name, and the lookup must give 3. No group is called "main", so the main
// group id is -1 and a lookup of that key fails.
TEST(ArchiveIndexTest, NameIndexKeepsTheLaterGroupOfARepeatedKey)
{
    const auto archive = ArchiveBuilder(0)
                             .WithNames()
                             .AddGroup(Group(1, {0}, 1, "same"))
                             .AddGroup(Group(2, {0}, 1, "other"))
                             .AddGroup(Group(3, {0}, 1, "same"))
                             .Build();
    Kx5ArchiveIndex index;
    ASSERT_EQ(Decode(index, archive.table), DecodeStatus::Decoded);
    std::int32_t found = -1;
    ASSERT_TRUE(index.FindByNameKey(found, static_cast<std::int32_t>(Kx5ArchiveIndex::NameKey("same"))).IsReady());
    EXPECT_EQ(found, 3);
    EXPECT_EQ(index.GetMainGroupId(), -1);
    EXPECT_TRUE(index.FindByNameKey(found, static_cast<std::int32_t>(Kx5ArchiveIndex::NameKey("main"))).IsFailed());
}

TEST(ArchiveIndexTest, NameKey)
{
    EXPECT_EQ(Kx5ArchiveIndex::NameKey(""), 0u);
    EXPECT_EQ(Kx5ArchiveIndex::NameKey("a"), 97u);
    // Each step multiplies the key by 31 and adds the next character: 109, then 3476, 107861 and
    // 3343801 for "main". Lookups depend on these exact values, because tables store keys and not
    // names.
    EXPECT_EQ(Kx5ArchiveIndex::NameKey("main"), 3343801u);
}

}  // namespace
