/*
 * Checks how the group cache hands out, verifies and forgets payloads, using a small archive built
 * in memory. The fixture decodes the archive's table before each test, and lookups compare a
 * stored version and checksum with that table. A payload can leave the cache by release on
 * reading, by a mismatch found on lookup, by the byte budget, by ageing or by Clear, and the tests
 * take these in turn.
 */
#include "content/kx5/Kx5GroupCache.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/testing/SyntheticContent.h"

#include <gtest/gtest.h>

namespace {

using kor::Kx5ArchiveIndex;
using kor::Kx5BufferRef;
using kor::Kx5GroupCache;
using kor::MakeKx5Buffer;
using kor::content::testing::ArchiveBuilder;
using kor::content::testing::Bytes;
using kor::content::testing::GroupSpec;
using kor::content::testing::PatternBytes;
using kor::content::testing::SyntheticArchive;

// Archive 3: group 1 single-file, group 2 with files 0, 1 and 4, group 3 single-file.
class GroupCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GroupSpec single;
        single.id = 1;
        single.files = {PatternBytes(100, 1)};
        single.version = 10;
        GroupSpec multi;
        multi.id = 2;
        multi.files = {PatternBytes(10, 2), PatternBytes(20, 3), PatternBytes(30, 4)};
        // The ids skip 2 and 3 so that id and position differ: id 4 is the file at position 2, and
        // a lookup that mixed the two up would fail.
        multi.fileIds = {0, 1, 4};
        multi.version = 20;
        GroupSpec other;
        other.id = 3;
        other.files = {PatternBytes(50, 5)};
        m_archive = ArchiveBuilder(3).AddGroup(single).AddGroup(multi).AddGroup(other).Build();
        kor::io::ByteReader reader(m_archive.table);
        // A fatal failure in SetUp keeps the test body from running, so no test works with a table
        // that was not decoded.
        ASSERT_EQ(m_table.Decode(reader, false), Kx5ArchiveIndex::DecodeStatus::Decoded);
    }

    // Stores the group under the version and checksum the table lists, so a later lookup accepts
    // it. Tests that need a stale entry call Store themselves.
    void Hold(Kx5GroupCache& cache, std::uint32_t group)
    {
        const auto& built = m_archive.groups.at(group);
        cache.Store(3, group, built.version, built.crc, MakeKx5Buffer(built.forUse));
    }

    SyntheticArchive m_archive;
    Kx5ArchiveIndex m_table;
};

TEST_F(GroupCacheTest, SingleFileGroupsAreSharedAndReleased)
{
    Kx5GroupCache cache;
    Hold(cache, 1);
    Kx5BufferRef first;
    ASSERT_TRUE(cache.GetFile(first, 3, 1, 0, m_table, false).IsReady());
    Kx5BufferRef second;
    // The last argument asks for release: this call still gets the shared buffer, while the cache
    // gives up its own entry.
    ASSERT_TRUE(cache.GetFile(second, 3, 1, 0, m_table, true).IsReady());
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(Bytes(first->Span().begin(), first->Span().end()), m_archive.groups.at(1).forUse);
    // Released: gone from the cache, the callers keep their data.
    EXPECT_EQ(cache.GetCount(), 0u);
    Kx5BufferRef third;
    EXPECT_TRUE(cache.GetFile(third, 3, 1, 0, m_table, false).IsPending());
    EXPECT_FALSE(third);
    EXPECT_EQ(first->Size(), 100u);
}

TEST_F(GroupCacheTest, FilesOfMultiFileGroupsAreCutAtTheirPositions)
{
    Kx5GroupCache cache;
    Hold(cache, 2);
    const Bytes expected[] = {PatternBytes(10, 2), PatternBytes(20, 3), PatternBytes(30, 4)};
    const std::uint32_t ids[] = {0, 1, 4};
    for (int i = 0; i < 3; ++i) {
        Kx5BufferRef file;
        ASSERT_TRUE(cache.GetFile(file, 3, 2, ids[i], m_table, true).IsReady());
        EXPECT_EQ(Bytes(file->Span().begin(), file->Span().end()), expected[i]);
        EXPECT_EQ(file->GetReadPosition(), 0u);
    }
    // Release has no effect on multi-file groups.
    EXPECT_EQ(cache.GetCount(), 1u);
}

TEST_F(GroupCacheTest, StaleGroupsAreDroppedOnLookup)
{
    Kx5GroupCache cache;
    const auto& built = m_archive.groups.at(1);
    cache.Store(3, 1, built.version + 1, built.crc, MakeKx5Buffer(built.forUse));
    EXPECT_EQ(cache.Find(3, 1, m_table), nullptr);
    EXPECT_EQ(cache.GetCount(), 0u);
    // One flipped checksum bit is enough for a mismatch, even though the version is right this
    // time.
    cache.Store(3, 1, built.version, built.crc ^ 1, MakeKx5Buffer(built.forUse));
    EXPECT_EQ(cache.Find(3, 1, m_table), nullptr);
    Hold(cache, 1);
    const Kx5GroupCache::Payload* held = cache.Find(3, 1, m_table);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->version, built.version);
    // A group the table does not list never matches.
    cache.Store(3, 9, 0, 0, MakeKx5Buffer(Bytes{1}));
    // The zero version and checksum could equal an unfilled table entry, so being listed has to
    // count as well.
    EXPECT_EQ(cache.Find(3, 9, m_table), nullptr);
}

TEST_F(GroupCacheTest, BudgetDropsTheLeastRecentlyUsed)
{
    // Payloads of 100, 77 (the indexed form of group 2) and 50 bytes against a budget of 200.
    Kx5GroupCache cache(200);
    Hold(cache, 1);
    Hold(cache, 2);
    EXPECT_EQ(cache.GetRemainingBudget(), 200 - 100 - static_cast<std::int32_t>(m_archive.groups.at(2).forUse.size()));
    ASSERT_NE(cache.Find(3, 1, m_table), nullptr);  // group 1 is now the most recent
    // 200 - 100 - 77 leaves 23 bytes, too few for the 50 of group 3. Group 2 goes because the
    // lookup above renewed group 1, which leaves 200 - 100 - 50 = 50.
    Hold(cache, 3);
    EXPECT_NE(cache.Find(3, 1, m_table), nullptr);
    EXPECT_EQ(cache.Find(3, 2, m_table), nullptr);
    EXPECT_NE(cache.Find(3, 3, m_table), nullptr);
    EXPECT_EQ(cache.GetRemainingBudget(), 50);

    // A payload larger than the whole budget is held alone until the next store.
    cache.Store(3, 7, 0, 0, MakeKx5Buffer(PatternBytes(500, 1)));
    EXPECT_EQ(cache.GetCount(), 1u);
    // The remaining budget is signed and may go below zero: 200 - 500 = -300.
    EXPECT_EQ(cache.GetRemainingBudget(), -300);
    Hold(cache, 1);
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_EQ(cache.GetRemainingBudget(), 100);

    // Clearing gives the whole budget back; the cache fills again from empty.
    Hold(cache, 3);
    cache.Clear();
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_EQ(cache.GetRemainingBudget(), 200);
    EXPECT_EQ(cache.Find(3, 1, m_table), nullptr);
    Hold(cache, 2);
    Hold(cache, 1);
    // 77 + 100 = 177 bytes fit in 200, so both stay.
    EXPECT_EQ(cache.GetCount(), 2u);
}

TEST_F(GroupCacheTest, AgeingDropsOldGroupsNobodyHolds)
{
    // A budget of 0 sets no byte limit here: the 150 bytes stored below both stay until they age
    // out.
    Kx5GroupCache cache(0, 4);
    Hold(cache, 1);
    Hold(cache, 3);
    Kx5BufferRef kept;
    ASSERT_TRUE(cache.GetFile(kept, 3, 1, 0, m_table, false).IsReady());  // group 1 used at tick 0, held
    for (int tick = 0; tick < 3; ++tick)
        cache.Age();
    EXPECT_EQ(cache.GetCount(), 2u);
    cache.Age();  // both are 4 ticks old; group 1 still has a holder
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_NE(cache.Find(3, 1, m_table), nullptr);
    kept = nullptr;
    // Four more ticks are enough even if the lookup above renewed group 1, now that nobody holds
    // its buffer.
    for (int tick = 0; tick < 4; ++tick)
        cache.Age();
    EXPECT_EQ(cache.GetCount(), 0u);
}

}  // namespace
