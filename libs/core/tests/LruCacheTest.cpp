/*
 * Checks a cache that charges each entry's cost to a budget and evicts from the oldest end, and
 * whose Trim also serves as its clock. Insert and Find put an entry at the newest end, so the key
 * order read by Keys() shows both use and eviction. Handles kept outside the cache show where
 * holding a value matters: Trim spares such entries, while the budget and Clear do not.
 */
#include "core/LruCache.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor {
namespace {

struct Blob {
    int id = 0;
};

using Cache = LruCache<Blob, 4>;

std::vector<std::uint64_t> Keys(Cache& cache)
{
    std::vector<std::uint64_t> keys;
    auto* newest = cache.Newest();
    // Stops at the newest entry itself instead of relying on its m_next; a null Oldest() gives an
    // empty list.
    for (auto* e = cache.Oldest(); e != nullptr; e = e == newest ? nullptr : e->m_next)
        keys.push_back(e->m_key);
    return keys;
}

shared_ptr<Blob> MakeBlob(int id) { return MakeShared<Blob>(Blob{id}); }

TEST(LruCache, BudgetEvictsTheOldestEntries)
{
    Cache cache(100);
    auto held = MakeBlob(60);
    cache.Insert(held, 60, 1);
    cache.Insert(MakeBlob(30), 30, 2);
    EXPECT_EQ(cache.GetRemaining(), 10);
    cache.Insert(MakeBlob(50), 50, 3);
    // 10 - 50 = -40: the oldest (60) goes even though it is still held elsewhere.
    EXPECT_EQ(cache.GetRemaining(), 20);
    // Giving back 60 lifts -40 to 20, so eviction stops and key 2 stays.
    EXPECT_EQ(Keys(cache), (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(held.UseCount(), 1);
    EXPECT_EQ(held->id, 60);
}

TEST(LruCache, ReinsertingAKeyChargesOnlyTheNewCost)
{
    Cache cache(100);
    cache.Insert(MakeBlob(1), 40, 7);
    cache.Insert(MakeBlob(2), 10, 8);
    auto* entry = cache.Insert(MakeBlob(3), 25, 7);
    // 100 - 40 - 10 = 50; replacing key 7 gives back 40 and charges 25, which makes 65.
    EXPECT_EQ(cache.GetRemaining(), 65);
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(entry->m_value->id, 3);
    EXPECT_EQ(Keys(cache), (std::vector<std::uint64_t>{8, 7}));
}

TEST(LruCache, AnEntryOverTheBudgetStaysAloneUntilItLeaves)
{
    Cache cache(100);
    cache.Insert(MakeBlob(1), 30, 1);
    cache.Insert(MakeBlob(2), 150, 2);
    // Key 1 was evicted and gave back its 30, so 100 - 150 is left; the entry just inserted is not
    // evicted itself.
    EXPECT_EQ(cache.GetRemaining(), -50);
    EXPECT_EQ(Keys(cache), (std::vector<std::uint64_t>{2}));
    // Costs near the 32-bit limit do not overflow the remaining budget.
    cache.Insert(MakeBlob(3), INT32_MAX, 3);
    // Two such costs add up to 4294967294, more than a signed 32-bit number holds.
    cache.Insert(MakeBlob(4), INT32_MAX, 4);
    EXPECT_EQ(cache.GetRemaining(), 100 - static_cast<std::int64_t>(INT32_MAX));
    EXPECT_EQ(Keys(cache), (std::vector<std::uint64_t>{4}));
    cache.Remove(cache.Oldest());
    EXPECT_EQ(cache.GetRemaining(), 100);
}

TEST(LruCache, ZeroBudgetNeverEvictsOnInsertion)
{
    Cache cache(0);
    for (std::uint64_t k = 0; k < 10; ++k)  // beyond the node capacity of 4 too
        cache.Insert(MakeBlob(static_cast<int>(k)), 1 << 30, k);
    // With a budget of 0 no cost is charged either, so the remaining budget stays 0.
    EXPECT_EQ(cache.Size(), 10u);
    EXPECT_EQ(cache.GetRemaining(), 0);
}

TEST(LruCache, FindMovesTheEntryToTheNewestEnd)
{
    Cache cache(0);
    cache.Insert(MakeBlob(1), 1, 1);
    cache.Insert(MakeBlob(2), 1, 2);
    cache.Trim(100);
    cache.Trim(100);
    auto* found = cache.Find(1);
    ASSERT_NE(found, nullptr);
    // Each Trim moves the clock on by one, so after two of them Find stamps the entry with 2.
    EXPECT_EQ(found->m_lastUse, 2u);
    EXPECT_EQ(Keys(cache), (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(cache.Find(99), nullptr);
}

// Entries of ages 10, 5 and 1 ticks (oldest first), trimmed with a maximum age of 4.
struct AgedCache {
    Cache cache{0};
    shared_ptr<Blob> first = MakeBlob(1);

    AgedCache()
    {
        // Inserted at tick 0; five trims later key 2 goes in at tick 5, and after four more key 3
        // at tick 9. The test's own Trim makes it tick 10.
        cache.Insert(first, 1, 1);
        for (int i = 0; i < 5; ++i)
            cache.Trim(1000);
        cache.Insert(MakeBlob(2), 1, 2);
        for (int i = 0; i < 4; ++i)
            cache.Trim(1000);
        cache.Insert(MakeBlob(3), 1, 3);
        // The next Trim advances the clock to ages 10, 5 and 1.
    }
};

TEST(LruCache, TrimDropsOldEntriesOnlyTheCacheHolds)
{
    {
        AgedCache aged;
        aged.first = {};
        auto* kept = aged.cache.Trim(4);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->m_key, 3u);
        EXPECT_EQ(Keys(aged.cache), (std::vector<std::uint64_t>{3}));
    }
    {
        AgedCache aged;  // the first entry is still held elsewhere
        auto* kept = aged.cache.Trim(4);
        ASSERT_NE(kept, nullptr);
        // The result is the oldest entry within the age limit, not the held key 1, which stays
        // although it is too old.
        EXPECT_EQ(kept->m_key, 3u);
        EXPECT_EQ(Keys(aged.cache), (std::vector<std::uint64_t>{1, 3}));
    }
}

TEST(LruCache, TrimZeroDropsEveryUnheldEntryWhateverItsAge)
{
    Cache cache(1000);
    auto held = MakeBlob(2);
    cache.Insert(MakeBlob(1), 10, 1);
    cache.Insert(held, 20, 2);
    cache.Insert(MakeBlob(3), 30, 3);
    // Null although key 2 stays: it is kept for its outside handle, not for its age.
    EXPECT_EQ(cache.Trim(0), nullptr);
    EXPECT_EQ(Keys(cache), (std::vector<std::uint64_t>{2}));
    // 1000 - 60 = 940 before the trim; keys 1 and 3 give back 10 and 30.
    EXPECT_EQ(cache.GetRemaining(), 980);
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.GetRemaining(), 1000);
    EXPECT_EQ(held.UseCount(), 1);
}

}  // namespace
}  // namespace kor
