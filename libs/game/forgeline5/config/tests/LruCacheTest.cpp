/*
 * Exercises two least-recently-used caches, one ordered and one hashed, through the same typed
 * cases, then checks separately how long each stays off the heap. Inserting and touching move an
 * entry to the young end of the order, and both eviction and ageing work from the old end.
 * Capacity bounds the total cost, while Age advances a tick counter and drops entries that are old
 * enough and held by nobody else.
 */
#include "game/forgeline5/config/LruCache.h"

#include "game/forgeline5/config/tests/CountingAllocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Cached {
    int value = 0;
};

using kor::config::testing::ScopedHeapCount;
using CachedHandle = kor::shared_ptr<Cached>;

CachedHandle MakeCached(int value)
{
    CachedHandle made = kor::MakeShared<Cached>();
    made->value = value;
    return made;
}

// Reads the order through the walk, since looking keys up with FindWithTouch would change the
// order being checked.
template <class Cache>
std::vector<std::uint64_t> KeysOldestFirst(const Cache& cache)
{
    std::vector<std::uint64_t> keys;
    cache.ForEachOldestFirst([&](const auto& entry) { keys.push_back(entry.key); });
    return keys;
}

// The same cases for both variants.
template <class Cache>
class LruCacheVariantTest : public ::testing::Test {};

using Variants = ::testing::Types<kor::config::OrderedLruCache<Cached>, kor::config::HashLruCache<Cached, 128, 127>>;
TYPED_TEST_SUITE(LruCacheVariantTest, Variants);

TYPED_TEST(LruCacheVariantTest, EvictsTheLeastRecentlyUsed)
{
    {
        TypeParam cache(4);
        for (int key = 1; key <= 4; ++key)
            cache.Insert(MakeCached(key), key);
        cache.Insert(MakeCached(5), 5);
        EXPECT_EQ(KeysOldestFirst(cache), (std::vector<std::uint64_t>{2, 3, 4, 5}));
        EXPECT_EQ(cache.GetFree(), 0);
    }
    {
        TypeParam cache(4);
        for (int key = 1; key <= 4; ++key)
            cache.Insert(MakeCached(key), key);
        // The touch turns the order 1, 2, 3, 4 into 2, 3, 4, 1, so inserting key 5 into the full
        // cache evicts 2 instead of 1.
        ASSERT_NE(cache.FindWithTouch(1), nullptr);
        cache.Insert(MakeCached(5), 5);
        EXPECT_EQ(KeysOldestFirst(cache), (std::vector<std::uint64_t>{3, 4, 1, 5}));
    }
    {
        // Replacing a key keeps one entry and one cost.
        TypeParam cache(4);
        cache.Insert(MakeCached(1), 7);
        const CachedHandle& stored = cache.Insert(MakeCached(2), 7);
        EXPECT_EQ(stored->value, 2);
        EXPECT_EQ(cache.GetCount(), 1u);
        EXPECT_EQ(cache.GetFree(), 3);
    }
}

TYPED_TEST(LruCacheVariantTest, CapacityZeroNeverEvictsAndSetCapacityMovesTheBound)
{
    // A capacity of zero given at construction means no bound, so all 300 entries stay although
    // GetFree reports 0.
    TypeParam unbounded(0);
    for (int key = 0; key < 300; ++key)
        unbounded.Insert(MakeCached(key), key);
    EXPECT_EQ(unbounded.GetCount(), 300u);
    EXPECT_EQ(unbounded.GetFree(), 0);

    TypeParam cache(256);
    for (int key = 0; key < 10; ++key)
        cache.Insert(MakeCached(key), key);
    // This copy of the handle keeps the object alive after the cache drops its entry. Unlike Age,
    // SetCapacity does not spare entries that are held elsewhere.
    const CachedHandle heldElsewhere = cache.FindWithTouch(3)->handle;
    cache.SetCapacity(0);
    EXPECT_EQ(cache.GetCount(), 0u);  // evicted whoever holds them
    EXPECT_EQ(cache.GetFree(), 0);
    EXPECT_EQ(heldElsewhere->value, 3);
    cache.SetCapacity(256);
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_EQ(cache.GetFree(), 256);
    cache.SetCapacity(2);
    EXPECT_EQ(cache.GetFree(), 2);
}

TYPED_TEST(LruCacheVariantTest, AgeDropsOnlyWhatNobodyElseHolds)
{
    TypeParam cache(0);
    CachedHandle held = MakeCached(1);
    cache.Insert(held, 1);             // tick 0, held elsewhere
    cache.Insert(MakeCached(2), 2);    // tick 0
    for (int i = 0; i < 1000; ++i)
        cache.Age(2000);
    cache.Insert(MakeCached(3), 3);    // tick 1000
    for (int i = 0; i < 999; ++i)
        cache.Age(2000);
    // The tick is now 1999, one short of the limit for the entries made at tick 0, so nothing has
    // gone yet.
    EXPECT_EQ(KeysOldestFirst(cache), (std::vector<std::uint64_t>{1, 2, 3}));
    cache.Age(2000);  // tick 2000: key 2 has its 2000 ticks; 1 is held; 3 is young and ends the walk
    EXPECT_EQ(KeysOldestFirst(cache), (std::vector<std::uint64_t>{1, 3}));
    // Key 3 was inserted at tick 1000 and goes once it is old enough; key 1 outlasts all 5000
    // calls because held still shares it.
    for (int i = 0; i < 5000; ++i)
        cache.Age(2000);
    EXPECT_EQ(KeysOldestFirst(cache), (std::vector<std::uint64_t>{1}));
    held = nullptr;
    // With the last outside handle gone, a single call drops the long-expired entry. The tick is
    // then 2000 + 5000 + 1 = 7001.
    cache.Age(2000);
    EXPECT_EQ(cache.GetCount(), 0u);
    EXPECT_EQ(cache.GetTick(), 7001u);

    // A touch restarts an entry's age; Clear keeps the tick and gives the budget back.
    TypeParam bounded(4);
    bounded.Insert(MakeCached(1), 1);
    for (int i = 0; i < 1999; ++i)
        bounded.Age(2000);
    // The touch happens at tick 1999, so at tick 2000 the entry is one tick old. Without it, the
    // entry would have reached the limit of 2000 and been dropped.
    bounded.FindWithTouch(1);
    bounded.Age(2000);
    EXPECT_EQ(bounded.GetCount(), 1u);
    bounded.Clear();
    EXPECT_EQ(bounded.GetFree(), 4);
    EXPECT_EQ(bounded.GetTick(), 2000u);
}

TEST(LruCacheTest, NoHeapCallWithinTheInlineRoom)
{
    // The objects are made before any counting starts, so their own allocations do not show up in
    // the counts below.
    std::vector<CachedHandle> handles;
    for (int i = 0; i < 130; ++i)
        handles.push_back(MakeCached(i));
    {
        std::unique_ptr<kor::config::OrderedLruCache<Cached>> ordered;
        {
            ScopedHeapCount count;
            // The bound of 64 is never reached here; what runs out is the inline room for 32
            // nodes.
            kor::config::OrderedLruCache<Cached> inPlace(64);
            for (int i = 0; i < 32; ++i)
                inPlace.Insert(handles[i], i);
            for (int i = 0; i < 32; ++i)
                inPlace.Insert(handles[i + 32], i);  // replacements reuse freed nodes
            inPlace.Clear();
            for (int i = 0; i < 32; ++i)
                inPlace.Insert(handles[i], i);
            EXPECT_EQ(count.Count(), 0);
            inPlace.Insert(handles[40], 40);  // the 33rd node comes from the heap
            EXPECT_EQ(count.Count(), 1);
        }
    }
    {
        ScopedHeapCount count;
        kor::config::HashLruCache<Cached, 128, 127> records(0);
        EXPECT_EQ(records.GetBucketCount(), 127u);
        // 128 entries in 127 buckets is more than one per bucket, and the table must still not
        // grow. The vector shares every handle, so Age(0) finds no entry that only the cache
        // holds.
        for (int i = 0; i < 128; ++i)
            records.Insert(handles[i], static_cast<std::uint64_t>(i) * 1000);
        records.Age(0);
        EXPECT_EQ(count.Count(), 0);
        EXPECT_EQ(records.GetBucketCount(), 127u);
    }
    {
        ScopedHeapCount count;
        kor::config::HashLruCache<Cached, 256, 257> table(256);
        EXPECT_EQ(table.GetBucketCount(), 257u);
        for (int i = 0; i < 130; ++i)
            table.Insert(handles[i], i);
        EXPECT_EQ(count.Count(), 0);
    }
}

}  // namespace
