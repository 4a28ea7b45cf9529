/*
 * Checks how bucket tables hold draw items and when they give them back. Buckets store raw
 * pointers, and the tests count or log Release calls, so an item released twice or not at all
 * shows up. Reserving must move entries without releasing them, while erasing, clearing and
 * destroying must release what they remove. Items have to outlive their entries, so a test either
 * lets the table die first or empties it by hand.
 */
#include "graphics/view/Bucket.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/RecordingKit.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using testing::RecordingDrawItem;

std::vector<std::int32_t> KindsOf(const BucketTable& table)
{
    std::vector<std::int32_t> kinds;
    for (std::uint32_t b = 0; b < kBucketsPerTable; ++b)
        kinds.push_back(table[b].sortKind);
    return kinds;
}

TEST(BucketTableTest, NewTableHasItsIndicesDefaultKindsAndZeroFlags)
{
    BucketTable table;
    // Buckets 2 to 6 start with kind 1, bucket 10 with 5 and the others with 2.
    EXPECT_EQ(KindsOf(table), (std::vector<std::int32_t>{2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 5, 2, 2}));
    for (std::uint32_t b = 0; b < kBucketsPerTable; ++b) {
        EXPECT_EQ(table[b].index, b);
        EXPECT_EQ(table[b].flags, 0u);
        EXPECT_TRUE(table[b].entries.empty());
    }
}

TEST(BucketTableTest, ConfigurationSetsKindsOfFourBucketsAndOnlyGrowsCapacities)
{
    BucketTable tables[kBucketTableCount];
    DrawList::ReserveBuckets(tables, {{PassType_ObjectHighlight, 256, 5}, {42, 9999, 7}});
    BucketTable& highlight = tables[PassType_ObjectHighlight];
    // Kind 5 reaches buckets 0, 1, 7 and 8. Bucket 10 shows a 5 too, but that is its default.
    EXPECT_EQ(KindsOf(highlight), (std::vector<std::int32_t>{5, 5, 1, 1, 1, 1, 1, 5, 5, 2, 5, 2, 2}));
    for (std::uint32_t b = 0; b < kBucketsPerTable; ++b)
        EXPECT_EQ(highlight[b].entries.capacity(), 256u) << b;
    // Other tables, and the out-of-range entry, leave everything alone.
    EXPECT_EQ(KindsOf(tables[PassType_Geometry]), KindsOf(BucketTable()));
    EXPECT_EQ(tables[PassType_Geometry][0].entries.capacity(), 0u);

    // A smaller capacity changes only the kinds.
    DrawList::ReserveBuckets(tables, {{PassType_ObjectHighlight, 16, 3}});
    EXPECT_EQ(highlight[0].sortKind, 3);
    EXPECT_EQ(highlight[8].sortKind, 3);
    // Bucket 9 lies outside the four configurable buckets, so it keeps its default.
    EXPECT_EQ(highlight[9].sortKind, 2);
    for (std::uint32_t b = 0; b < kBucketsPerTable; ++b)
        EXPECT_EQ(highlight[b].entries.capacity(), 256u) << b;
}

TEST(BucketTableTest, ReservingMovesHeldItemsWithoutReleasingThem)
{
    BucketTable tables[kBucketTableCount];
    RecordingDrawItem a("a");
    tables[3][4].Add(7, &a, nullptr);
    // Growing to 64 entries makes the vector reallocate, and the held entry has to move along
    // without a Release on the way.
    DrawList::ReserveBuckets(tables, {{3, 64, 2}});
    ASSERT_EQ(tables[3][4].entries.size(), 1u);
    EXPECT_EQ(tables[3][4].entries[0].item, &a);
    EXPECT_EQ(tables[3][4].entries[0].key, 7u);
    EXPECT_EQ(a.m_releases, 0);
    // The item is declared after the tables and dies first. Without this the table destructors
    // would release an object that is already gone.
    DrawList::ClearBuckets(tables);
}

// Lockstep removal over a table of visibility patterns: survivors keep their order in both
// buckets and every item, kept or dropped, is released exactly once in the end.
TEST(BucketTableTest, RemoveHiddenLockstepKeepsVisibleInOrderAndReleasesEachItemOnce)
{
    // Here v is visible and h hidden. The patterns put hidden entries in the middle, at the front,
    // at the back, in a run and in alternation, and add the all, none and empty cases.
    const std::vector<std::string> patterns = {"vhv", "hhh", "vvv", "hvv", "vvh", "hvhvh", "vhhhv", ""};
    for (const std::string& pattern : patterns) {
        SCOPED_TRACE(pattern);
        // A deque keeps its elements in place while it grows at the back, which the raw pointers
        // in the buckets depend on.
        std::deque<RecordingDrawItem> items;
        std::deque<RecordingDrawItem> companions;
        std::vector<RenderObject*> sources;
        Bucket bucket;
        Bucket companion;
        std::vector<testing::RecordingObject> objects;
        // Reserved up front, because the entries point at these objects and a reallocation would
        // move them.
        objects.reserve(pattern.size());
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            objects.emplace_back(std::string(1, pattern[i]));
            items.emplace_back("item" + std::to_string(i));
            companions.emplace_back("companion" + std::to_string(i));
            // Keys tell the buckets apart: "vhv" gives 0, 1, 2 here and 100, 101, 102 in the
            // companion.
            bucket.Add(i, &items.back(), &objects.back());
            companion.Add(100 + i, &companions.back(), &objects.back());
        }
        const auto visible = [](RenderObject* source, DrawObject*) {
            return static_cast<testing::RecordingObject*>(source)->m_name == "v";
        };
        // One verdict per index decides for both buckets. The result is a pair of new ends, first
        // for the bucket and second for the companion; for "vhv" both lie two entries in.
        const auto ends = Bucket::RemoveHiddenLockstep(bucket.entries.data(),
                                                       bucket.entries.data() + bucket.entries.size(),
                                                       companion.entries.data(), visible);
        // The ends are raw pointers, so their distance from data() is turned back into an iterator
        // for Erase.
        bucket.Erase(bucket.entries.begin() + (ends.first - bucket.entries.data()), bucket.entries.end());
        companion.Erase(companion.entries.begin() + (ends.second - companion.entries.data()),
                        companion.entries.end());

        // The surviving indices in their old order, for example 1 and 3 for "hvhvh".
        std::vector<std::uint64_t> expectKeys;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] == 'v')
                expectKeys.push_back(i);
        }
        ASSERT_EQ(bucket.entries.size(), expectKeys.size());
        ASSERT_EQ(companion.entries.size(), expectKeys.size());
        for (std::size_t k = 0; k < expectKeys.size(); ++k) {
            EXPECT_EQ(bucket.entries[k].key, expectKeys[k]);
            EXPECT_EQ(bucket.entries[k].item, &items[expectKeys[k]]);
            EXPECT_EQ(companion.entries[k].key, 100 + expectKeys[k]);
            EXPECT_EQ(companion.entries[k].item, &companions[expectKeys[k]]);
        }
        // Up to here just the hidden items may have been released, as the buckets still hold the
        // visible ones.
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const int expected = pattern[i] == 'v' ? 0 : 1;
            EXPECT_EQ(items[i].m_releases, expected) << i;
            EXPECT_EQ(companions[i].m_releases, expected) << i;
        }
        // Clearing brings the visible items to one release. The hidden ones must stay at one,
        // which shows that no entry for them was left behind.
        bucket.Clear();
        companion.Clear();
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            EXPECT_EQ(items[i].m_releases, 1) << i;
            EXPECT_EQ(companions[i].m_releases, 1) << i;
        }
    }
}

TEST(BucketTableTest, EraseReleasesTheRangeAndAnEmptyRangeChangesNothing)
{
    RecordingDrawItem a("a"), b("b"), c("c");
    Bucket bucket;
    bucket.Add(1, &a, nullptr);
    bucket.Add(2, &b, nullptr);
    bucket.Add(3, &c, nullptr);
    auto it = bucket.Erase(bucket.entries.begin() + 1, bucket.entries.begin() + 1);
    EXPECT_EQ(it, bucket.entries.begin() + 1);
    EXPECT_EQ(bucket.entries.size(), 3u);
    EXPECT_EQ(a.m_releases + b.m_releases + c.m_releases, 0);

    // Removing the front entry moves b and c down, so the returned iterator to the entry after the
    // range equals begin().
    it = bucket.Erase(bucket.entries.begin(), bucket.entries.begin() + 1);
    EXPECT_EQ(it, bucket.entries.begin());
    ASSERT_EQ(bucket.entries.size(), 2u);
    EXPECT_EQ(bucket.entries[0].item, &b);
    EXPECT_EQ(bucket.entries[1].item, &c);
    EXPECT_EQ(a.m_releases, 1);
    EXPECT_EQ(b.m_releases, 0);
    bucket.Clear();
}

TEST(BucketTableTest, DestructorReleasesFromBucketTwelveDown)
{
    std::vector<std::string> log;
    // Logs its name on release, since the order matters here and a counter would not show it.
    class OrderItem final : public DrawObject {
    public:
        OrderItem(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
        void Release() override { m_log->push_back(m_name); }
        void Draw(Renderer&, render::DrawState&, const RenderList&, std::uint32_t, EffectRegistry&) override {}
        std::vector<std::string>* m_log;
        std::string m_name;
    };
    OrderItem b0a(&log, "0a"), b0b(&log, "0b"), b5(&log, "5"), b12(&log, "12");
    {
        // The inner scope destroys the table while the items and the log are still alive.
        BucketTable table;
        table[0].Add(0, &b0a, nullptr);
        table[0].Add(0, &b0b, nullptr);
        table[5].Add(0, &b5, nullptr);
        table[12].Add(0, &b12, nullptr);
    }
    // Buckets go from last to first, but entries inside one bucket go front to back, so 0a comes
    // before 0b.
    EXPECT_EQ(log, (std::vector<std::string>{"12", "5", "0a", "0b"}));
}

TEST(BucketTableTest, ClearBucketsReleasesEveryItemKeepsStorageAndResetsFlags)
{
    BucketTable tables[kBucketTableCount];
    DrawList::ReserveBuckets(tables, {{10, 8, 2}});
    RecordingDrawItem a("a"), b("b");
    tables[0][0].Add(1, &a, nullptr);
    tables[10][12].Add(2, &b, nullptr);
    // Set by hand, so that the zero expected below can come from nowhere but the clearing.
    tables[10][12].flags = kBucketFlag_ProgramDepthSorted;
    DrawList::ClearBuckets(tables);
    EXPECT_EQ(a.m_releases, 1);
    EXPECT_EQ(b.m_releases, 1);
    EXPECT_TRUE(tables[10][12].entries.empty());
    // The 8 reserved entries survive the clearing, so a refill of up to 8 items needs no
    // allocation.
    EXPECT_EQ(tables[10][12].entries.capacity(), 8u);
    EXPECT_EQ(tables[10][12].flags, 0u);
}

}  // namespace
}  // namespace kor::graphics
