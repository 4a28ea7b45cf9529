#include "graphics/ui/textures/TextureCache.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kor::graphics {
namespace {

struct Cached {
    int value = 0;
};

// Sweeps once per "frame" from..to in steps of 0.5 s, as the texture manager does.
void SweepEachFrame(TextureCache<Cached>& cache, float from, float to)
{
    for (float now = from; now <= to; now += 0.5f)
        cache.Expire(now);
}

TEST(TextureCacheTest, IdleEntryGoesAtTheFirstSweepMoreThanThirtySecondsLater)
{
    TextureCache<Cached> cache;
    auto holder = cache.Insert(1, MakeShared<Cached>());
    SweepEachFrame(cache, 0.0f, 99.5f);
    EXPECT_EQ(cache.IdleCount(), 0u);  // held outside: no idle record
    holder = {};                        // released at 100.0
    SweepEachFrame(cache, 100.0f, 130.0f);
    EXPECT_EQ(cache.Size(), 1u);
    cache.Expire(130.001f);
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.IdleCount(), 0u);
}

TEST(TextureCacheTest, HitForgetsTheStamp)
{
    TextureCache<Cached> cache;
    cache.Insert(1, MakeShared<Cached>());
    SweepEachFrame(cache, 100.0f, 119.5f);
    auto hit = cache.Find(1);  // at 120.0
    ASSERT_TRUE(hit);
    EXPECT_EQ(cache.IdleCount(), 0u);
    SweepEachFrame(cache, 120.0f, 124.5f);
    hit = {};  // released at 125.0
    SweepEachFrame(cache, 125.0f, 155.0f);
    EXPECT_EQ(cache.Size(), 1u);
    cache.Expire(155.5f);
    EXPECT_EQ(cache.Size(), 0u);
}

TEST(TextureCacheTest, EntryWithoutControlBlockStays)
{
    TextureCache<Cached> cache;
    Cached outside;
    cache.Insert(5, shared_ptr<Cached>(shared_ptr<Cached>(), &outside));
    for (float now : {0.0f, 40.0f, 1000.0f})
        cache.Expire(now);
    EXPECT_EQ(cache.Size(), 1u);
    EXPECT_EQ(cache.Find(5).Get(), &outside);
}

TEST(TextureCacheTest, InsertOrGetAnswersCreatedOnceAndClearEmptiesBothMaps)
{
    TextureCache<Cached> cache;
    auto first = MakeShared<Cached>();
    first->value = 1;
    auto second = MakeShared<Cached>();
    const auto won = cache.InsertOrGet(3, first);
    const auto lost = cache.InsertOrGet(3, second);
    EXPECT_TRUE(won.created);
    EXPECT_FALSE(lost.created);
    EXPECT_EQ(lost.handle.Get(), first.Get());
    EXPECT_EQ(second.UseCount(), 1);  // the loser's object stays only with its builder

    cache.InsertOrGet(4, MakeShared<Cached>());
    cache.Expire(10.0f);
    EXPECT_EQ(cache.IdleCount(), 1u);  // key 4, held by the cache alone
    cache.Clear();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.IdleCount(), 0u);
    EXPECT_EQ(first.UseCount(), 3);  // first, won and lost still hold it
}

}  // namespace
}  // namespace kor::graphics
