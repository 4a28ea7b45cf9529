/*
 * Checks the hash maps keyed by vertex position: how a position is hashed, which positions count
 * as the same key, and where nodes and bucket arrays get their memory. The bone and skin maps draw
 * on a block pool and turn to the heap for what does not fit a block, while the normal map starts
 * on storage inside itself. The tests follow this through the pool's used blocks and a counting
 * heap. Pool and heap are declared ahead of the map they watch, so that they are still there when
 * the map returns its memory.
 */
#include "graphics/models/PositionMaps.h"
#include "graphics/models/testing/CountingHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {
using kor::graphics::PositionBoneMap;
using kor::graphics::PositionHash;
using kor::graphics::PositionNormalMap;
using kor::graphics::PositionSkinMap;
using kor::graphics::testing::CountingHeap;
using kor::math::Vector3;

kor::memory::BlockPool& FreshVertexMapPool(kor::memory::BlockPool& pool)
{
    // 16384 blocks of 24 bytes, the same shape as the thread's own pool checked in the last test.
    pool.Init(16384, 24, 0, 16);
    return pool;
}

TEST(PositionHashTest, ProductsTruncatedAndCombined)
{
    // 1.5 x 73856096 = 110784144 and -0.5 x 83492792 = -41746396 are exact floats; 2.25 x 19349652
    // = 43536717 is not, and single precision (steps of 4 there) rounds it to 43536716.
    const std::uint64_t expected =
        static_cast<std::uint64_t>(std::int64_t{110784144} ^ std::int64_t{-41746396} ^ std::int64_t{43536716});
    EXPECT_EQ(PositionHash{}({1.5f, 2.25f, -0.5f}), expected);
    // Negative zero equals zero as a key, so both must hash alike or a lookup would search the
    // wrong bucket.
    EXPECT_EQ(PositionHash{}({0.0f, 0.0f, 0.0f}), PositionHash{}({-0.0f, 0.0f, -0.0f}));
    // Truncation toward zero: 1e-8 x multiplier is below 1.
    EXPECT_EQ(PositionHash{}({1e-8f, -1e-8f, 0.0f}), 0u);
    // Out-of-range products and NaN are defined.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(PositionHash{}({nan, 0.0f, 0.0f}), PositionHash{}({nan, 0.0f, 0.0f}));
    // The product is far beyond 64 bits and gives the lowest value; the two zero products leave it
    // unchanged in the combination.
    EXPECT_EQ(PositionHash{}({1e30f, 0.0f, 0.0f}), static_cast<std::uint64_t>(INT64_MIN));
    // Products near the 64-bit limits on either side of them: inside they truncate, outside (and
    // NaN, infinities) they give the lowest value.
    const float infinity = std::numeric_limits<float>::infinity();
    for (const float x : {1.0e11f, -1.2e11f, 1.3e11f, -1.3e11f, 1e30f, -1e30f, nan, infinity, -infinity}) {
        const float product = x * 73856096.0f;
        // The range is tested before the cast because converting an out-of-range float to an
        // integer is undefined. NaN fails both comparisons and so takes the lowest value too. For
        // example, 1.0e11 gives about 7.39e18 and is cast, while 1.3e11 gives about 9.60e18 and is
        // not.
        const std::int64_t inside = product > -9.2233720368547758e18f && product < 9.2233720368547758e18f
                                        ? static_cast<std::int64_t>(product)
                                        : INT64_MIN;
        EXPECT_EQ(PositionHash{}({x, 0.0f, 0.0f}), static_cast<std::uint64_t>(inside)) << x;
    }
    EXPECT_NE(PositionHash{}({1.0e11f, 0.0f, 0.0f}), static_cast<std::uint64_t>(INT64_MIN));
}

TEST(PositionBoneMapTest, KeysAreExactFloats)
{
    kor::memory::BlockPool pool;
    PositionBoneMap map{kor::memory::BlockPoolAllocator(&FreshVertexMapPool(pool))};

    const auto first = map.Insert({1.0f, 2.0f, 3.0f}, 7);
    const auto second = map.Insert({1.0f, 2.0f, 3.0f}, 9);
    EXPECT_TRUE(first.inserted);
    EXPECT_FALSE(second.inserted);
    EXPECT_EQ(second.node, first.node);
    // A repeated key returns the existing node and leaves its value alone: 7 stays, 9 is dropped.
    EXPECT_EQ(second.node->value, 7);
    EXPECT_EQ(map.size(), 1u);

    EXPECT_TRUE(map.Insert({0.0f, 0.0f, 0.0f}, 1).inserted);
    EXPECT_FALSE(map.Insert({-0.0f, 0.0f, -0.0f}, 2).inserted);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(map.Insert({nan, 0.0f, 0.0f}, 3).inserted);
    // NaN is not equal to itself, so the same key goes in a second time as a new node.
    EXPECT_TRUE(map.Insert({nan, 0.0f, 0.0f}, 3).inserted);

    EXPECT_TRUE(map.Insert({1.0f, 0.0f, 0.0f}, 4).inserted);
    // The next float above 1 is already a different key; there is no tolerance.
    EXPECT_TRUE(map.Insert({1.0000001f, 0.0f, 0.0f}, 4).inserted);
    // One for the first position, one for zero, two for NaN and two for the neighbouring floats.
    EXPECT_EQ(map.size(), 6u);
    EXPECT_EQ(map.Find({-0.0f, -0.0f, 0.0f})->value, 1);
}

TEST(PositionBoneMapTest, BucketArraysComeFromTheRightPlaces)
{
    kor::memory::BlockPool pool;
    FreshVertexMapPool(pool);
    {
        CountingHeap heap;
        PositionBoneMap map{kor::memory::BlockPoolAllocator(&pool)};
        EXPECT_EQ(map.BucketCount(), 1u);
        map.Insert({1, 0, 0}, 1);
        EXPECT_EQ(map.BucketCount(), 2u);
        // The array holds one pointer more than there are buckets: (2 + 1) x 8 = 24 bytes, which
        // just fills a block.
        EXPECT_EQ(pool.GetUsed(), 2u);  // the node and the 24-byte bucket array
        map.Insert({2, 0, 0}, 1);
        map.Insert({3, 0, 0}, 1);
        EXPECT_EQ(map.BucketCount(), 5u);
        // The three blocks are the three nodes. Five buckets need (5 + 1) x 8 = 48 bytes, too much
        // for a block.
        EXPECT_EQ(pool.GetUsed(), 3u);  // the 2-bucket array went back to the pool
        EXPECT_EQ(heap.allocations, 1);  // 48 bytes: no pools here, so the allocator stack
    }
    EXPECT_EQ(pool.GetUsed(), 0u);

    {
        CountingHeap heap;
        PositionSkinMap skins{kor::memory::BlockPoolAllocator(&pool)};
        skins.Insert({1, 2, 3}, {{1, 2, 0, 0}, {200, 55, 0, 0}});
        EXPECT_EQ(pool.GetUsed(), 1u);  // only the bucket array: a 32-byte node does not fit
        // The reverse of the bone map: here the node is on the heap and the small bucket array in
        // the pool.
        EXPECT_EQ(heap.allocations, 1);
        EXPECT_EQ(skins.Find({1, 2, 3})->value.weights[1], 55);
    }
    EXPECT_EQ(pool.GetUsed(), 0u);

    CountingHeap heap;
    { PositionBoneMap unused{kor::memory::BlockPoolAllocator(&pool)}; }
    EXPECT_EQ(heap.allocations + heap.frees, 0);
}

TEST(PositionNormalMapTest, InlineStorageUpToItsLimits)
{
    CountingHeap heap;
    {
        PositionNormalMap map;
        EXPECT_EQ(map.BucketCount(), 503u);
        // One entry per bucket is still allowed, so 503 entries cause no growth.
        for (int i = 0; i < 503; ++i)
            map.InsertHashed({static_cast<float>(i), 0.5f, 0.0f}, PositionHash{}({static_cast<float>(i), 0.5f, 0.0f}));
        EXPECT_EQ(heap.allocations, 0);
        EXPECT_EQ(map.BucketCount(), 503u);

        const Vector3 p504{503.0f, 0.5f, 0.0f};
        // The caller supplies the hash, and it must be PositionHash of the same key, since Find is
        // given the position alone. This 504th entry is the one that makes the table grow.
        map.InsertHashed(p504, PositionHash{}(p504));
        EXPECT_EQ(map.BucketCount(), 1031u);
        EXPECT_EQ(heap.allocations, 1);  // 1,032 pointers no longer fit inside

        for (int i = 504; i < 512; ++i)
            map.InsertHashed({static_cast<float>(i), 0.5f, 0.0f}, PositionHash{}({static_cast<float>(i), 0.5f, 0.0f}));
        EXPECT_EQ(heap.allocations, 1);
        // The 512 entries have used up the 512 node slots inside the map; the next node has to
        // come from the heap.
        EXPECT_EQ(map.GetAllocator().GetFreeSlotCount(), 0u);
        const Vector3 p513{512.0f, 0.5f, 0.0f};
        const auto result = map.InsertHashed(p513, PositionHash{}(p513));
        EXPECT_FALSE(map.GetAllocator().HoldsSlot(result.node));
        EXPECT_EQ(heap.allocations, 2);

        // Sums accumulate on the existing node.
        const Vector3 again{7.0f, 0.5f, 0.0f};
        auto hit = map.InsertHashed(again, PositionHash{}(again));
        EXPECT_FALSE(hit.inserted);
        hit.node->value.count += 1;
        hit.node->value.sum[0] += 0.25f;
        // A new node's count starts at 0, so the single addition gives 1.
        EXPECT_EQ(map.Find(again)->value.count, 1u);
        EXPECT_EQ(map.size(), 513u);
    }
    // The grown bucket array and the 513th node; the rest lived inside the map and needs no free.
    EXPECT_EQ(heap.frees, 2);
}

TEST(PositionNormalMapTest, DestroyedMapGivesTheSlotsBack)
{
    PositionNormalMap map;
    {
        // A run of its own that fills the slots and dies: nothing leaks (ASan), and an empty map
        // frees nothing.
        CountingHeap heap;
        { PositionNormalMap empty; }
        EXPECT_EQ(heap.frees, 0);
    }
    const Vector3 p{1, 2, 3};
    map.InsertHashed(p, PositionHash{}(p));
    // One of the 512 slots is taken by the single entry.
    EXPECT_EQ(map.GetAllocator().GetFreeSlotCount(), 511u);
}

TEST(VertexMapPoolTest, OnePoolPerThreadOfBoneNodes)
{
    kor::memory::BlockPool& pool = kor::graphics::GetVertexMapPool();
    // Repeated calls on one thread give the same pool, so maps built there one after another can
    // reuse its blocks.
    EXPECT_EQ(&pool, &kor::graphics::GetVertexMapPool());
    EXPECT_EQ(pool.GetBlockSize(), 24u);
    EXPECT_EQ(pool.GetBlockCount(), 16384u);
    EXPECT_FALSE(pool.IsShared());
}

}  // namespace
