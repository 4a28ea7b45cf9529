/*
 * Checks a vector that keeps a few elements inside itself and moves to an overflow allocator when
 * they no longer fit. The allocator used here counts its calls in variables owned by the test, so
 * the assertions can tell when a heap block is taken, kept, handed over or released.
 */
#include "core/util/FixedVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
using kor::util::FixedVector;

// Counts what reaches the overflow allocator.
struct CountingOverflow {
    // Pointers, so that copies of the allocator held by different vectors add to the same
    // counters.
    int* allocations;
    int* frees;
    void* Allocate(std::size_t bytes)
    {
        ++*allocations;
        return kor::memory::PoolAllocate(bytes, 16);
    }
    void Free(void* p)
    {
        ++*frees;
        kor::memory::Free(p);
    }
};

TEST(FixedVectorTest, SpillsPastItsInsideRoomAndReleasesTheHeap)
{
    int allocations = 0;
    int frees = 0;
    FixedVector<std::uint16_t, 4, CountingOverflow> bones(CountingOverflow{&allocations, &frees});
    for (std::uint16_t bone : {1, 2, 3, 4})
        bones.push_back(bone);
    EXPECT_TRUE(bones.IsInline());
    EXPECT_EQ(allocations, 0);

    // The fifth element exceeds the room for four, so all five move to one heap block.
    bones.push_back(5);
    EXPECT_FALSE(bones.IsInline());
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(std::vector<std::uint16_t>(bones.begin(), bones.end()), (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));

    bones.Release();
    EXPECT_TRUE(bones.IsInline());
    EXPECT_TRUE(bones.empty());
    EXPECT_EQ(frees, 1);
}

TEST(FixedVectorTest, AssignReusesRoomOrTakesExactlyWhatItNeeds)
{
    int allocations = 0;
    int frees = 0;
    FixedVector<std::int32_t, 2, CountingOverflow> list(CountingOverflow{&allocations, &frees});
    const std::int32_t values[] = {9, 8, 7, 6, 5};
    list.assign(values, values + 5);
    EXPECT_EQ(list.capacity(), 5u);
    list.assign(values, values + 3);
    // Three values fit in the block for five, so it is reused and the capacity stays.
    EXPECT_EQ(list.capacity(), 5u);
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(list[2], 7);

    FixedVector<std::int32_t, 2, CountingOverflow> copy(list);
    EXPECT_EQ(copy.size(), 3u);
    FixedVector<std::int32_t, 2, CountingOverflow> moved(std::move(copy));
    EXPECT_EQ(moved[0], 9);
    EXPECT_TRUE(copy.IsInline());
    // The second allocation is the copy's, as 3 elements exceed the room for 2. The move takes
    // that block over without allocating and leaves its source inline.
    EXPECT_EQ(allocations, 2);
}

TEST(FixedVectorTest, ResizeValueInitialisesAndShrinks)
{
    FixedVector<std::int32_t, 3> table;
    table.resize(600, -1);
    EXPECT_EQ(table[599], -1);
    table.resize(2);
    EXPECT_EQ(table.size(), 2u);
    // Element 3 held -1 before the shrink; growing again must give 0 and not the old value.
    table.resize(4);
    EXPECT_EQ(table[3], 0);
}

}  // namespace
