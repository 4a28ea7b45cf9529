/*
 * Exercises BlockPool through its life: blocks come from the pool's own storage first and from the
 * allocator stack as overflow once that is full. Storage blocks freed by the owner thread are
 * reused through a small cache, while those freed on another thread wait in a list until the owner
 * allocates. A shared pool takes frees from any thread at once. OwnerThread puts the steps of
 * owner and stranger in a fixed order, so that counts can be checked between them. Init takes the
 * block count, block size, flags and alignment in that order.
 */
#include "heap/AllocatorStack.h"
#include "heap/BlockPool.h"
#include "heap/tests/OwnerThread.h"
#include "heap/tests/RecordingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {
using kor::memory::BlockKind;
using kor::memory::BlockPool;
using kor::memory::BlockRef;
using kor::memory::testing::OwnerThread;
using kor::memory::testing::FailingAllocator;
using kor::memory::testing::RecordingAllocator;

TEST(BlockPoolTest, FreedBlocksComeBackFirstInCacheOrder)
{
    BlockPool pool;
    pool.Init(8, 32, 0, 16);
    BlockRef a = pool.Allocate();
    BlockRef b = pool.Allocate();
    BlockRef c = pool.Allocate();
    BlockRef d = pool.Allocate();
    EXPECT_EQ(a.kind, BlockKind::Storage);
    EXPECT_EQ(a.index, 0u);
    EXPECT_EQ(d.index, 3u);
    EXPECT_EQ(static_cast<std::byte*>(b.pointer) - static_cast<std::byte*>(a.pointer), 32);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.pointer) % 16, 0u);

    // A freed block is preferred to a fresh one: without the cache the next block would have index
    // 4.
    pool.Free(d.pointer);
    EXPECT_EQ(pool.Allocate().pointer, d.pointer);

    // The block d is out again from the line above, so it is the one still in use after these
    // three frees.
    pool.Free(a.pointer);
    pool.Free(b.pointer);
    pool.Free(c.pointer);
    EXPECT_EQ(pool.GetUsed(), 1u);
    // The cache keeps the first freed block in front and stacks the later ones behind it: after
    // freeing a, b, c they return as a, c, b. Only then does a fresh index, 4, come up.
    EXPECT_EQ(pool.Allocate().pointer, a.pointer);
    EXPECT_EQ(pool.Allocate().pointer, c.pointer);
    EXPECT_EQ(pool.Allocate().pointer, b.pointer);
    EXPECT_EQ(pool.Allocate().index, 4u);
    EXPECT_EQ(pool.GetUsed(), 5u);
}

TEST(BlockPoolTest, FullPoolHandsOutOneOverflowBlockFromTheHeapAndReleasesItThere)
{
    RecordingAllocator heap;
    kor::memory::AllocatorStack* stack = kor::memory::GetAllocatorStack();
    BlockPool pool;
    pool.Init(4, 64, 0, 64);
    std::vector<BlockRef> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(pool.Allocate());

    // Bookkeeping may allocate too (in builds where operator new goes through the stack).
    ASSERT_TRUE(stack->PushAllocator(&heap));
    // While the recorder is on top, results go into plain variables; the checks wait until after
    // the pop, because the recorder is local to this test.
    BlockRef overflow = pool.Allocate();
    bool servedByHeap = heap.served.Holds(overflow.pointer);
    bool held = pool.HoldsOverflow(overflow.pointer);
    pool.Free(overflow.pointer);
    bool releasedToHeap = heap.released.Holds(overflow.pointer);
    stack->PopAllocator();

    EXPECT_EQ(overflow.kind, BlockKind::Overflow);
    EXPECT_FALSE(pool.HoldsInStorage(overflow.pointer));
    // An overflow block keeps the alignment the pool was set up with.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(overflow.pointer) % 64, 0u);
    EXPECT_TRUE(servedByHeap);
    EXPECT_TRUE(held);
    EXPECT_TRUE(releasedToHeap);
    EXPECT_EQ(pool.GetOverflowCount(), 0u);
    EXPECT_FALSE(pool.HoldsOverflow(overflow.pointer));
    // The used count covers storage blocks only, so the overflow block neither raised it nor
    // lowered it when freed.
    EXPECT_EQ(pool.GetUsed(), 4u);
}

TEST(BlockPoolTest, PartialBitmapWordNeverHandsOutAnIndexPastTheEnd)
{
    BlockPool pool;
    // 40 is no multiple of 32 or 64, so a bitmap made of such words ends in a partly used one,
    // whose spare bits must never be taken for free blocks.
    pool.Init(40, 16, 0, 16);
    // The second round draws on freed blocks instead of fresh ones, which must respect the same
    // limit.
    for (int round = 0; round < 2; ++round) {
        std::set<std::uint64_t> indexes;
        std::vector<void*> pointers;
        for (int i = 0; i < 40; ++i) {
            BlockRef block = pool.Allocate();
            ASSERT_EQ(block.kind, BlockKind::Storage);
            ASSERT_LT(block.index, 40u);
            indexes.insert(block.index);
            pointers.push_back(block.pointer);
        }
        // 40 different indexes, each below 40, mean that every block went out exactly once.
        EXPECT_EQ(indexes.size(), 40u);
        BlockRef extra = pool.Allocate();
        EXPECT_EQ(extra.kind, BlockKind::Overflow);
        pool.Free(extra.pointer);
        for (void* p : pointers)
            pool.Free(p);
        EXPECT_EQ(pool.GetUsed(), 0u);
    }
}

// Every block maps back to its own index, whatever the block size (a wrong index would free
// another block twice and stop the test).
TEST(BlockPoolTest, BlocksOfAnySizeFreeToTheirOwnIndex)
{
    // A fixed seed, so that a failure repeats with the same free order.
    std::mt19937 random(7);
    // Apart from 4, none of these sizes is a power of two, so turning an address back into an
    // index takes more than a plain shift.
    for (std::uint64_t blockSize : {4u, 12u, 48u, 96u, 192u, 352u, 4128u, 16256u}) {
        SCOPED_TRACE(blockSize);
        BlockPool pool;
        pool.Init(300, blockSize, 0, 64);
        std::vector<void*> pointers;
        for (int i = 0; i < 300; ++i)
            pointers.push_back(pool.Allocate().pointer);
        std::vector<void*> shuffled = pointers;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        for (void* p : shuffled)
            pool.Free(p);
        EXPECT_EQ(pool.GetUsed(), 0u);
        std::set<void*> again;
        for (int i = 0; i < 300; ++i)
            again.insert(pool.Allocate().pointer);
        // Equal sets mean that no block was lost or handed out twice, and that none of the second
        // 300 came from the heap instead.
        EXPECT_EQ(again, std::set<void*>(pointers.begin(), pointers.end()));
    }
}

TEST(BlockPoolTest, PoolWithoutBlocksServesEverythingFromTheHeap)
{
    BlockPool pool;
    // A count of zero is a valid set-up: the pool has a block size and alignment but no storage,
    // so the first request already overflows.
    pool.Init(0, 4128, 0, 64);
    BlockRef a = pool.Allocate();
    BlockRef b = pool.Allocate();
    EXPECT_EQ(a.kind, BlockKind::Overflow);
    EXPECT_EQ(b.kind, BlockKind::Overflow);
    EXPECT_EQ(pool.GetOverflowCount(), 2u);
    pool.Free(a.pointer);
    pool.Free(b.pointer);
    EXPECT_EQ(pool.GetOverflowCount(), 0u);
}

TEST(BlockPoolTest, BlocksFreedOnAnotherThreadReturnOnTheOwnersNextAllocation)
{
    OwnerThread owner;
    BlockPool* pool = nullptr;
    BlockRef a, b, overflow;
    // The pool is created and set up on the owner thread, which makes the frees from the test
    // thread below remote ones.
    ASSERT_TRUE(owner.Run([&] {
        pool = new BlockPool();
        pool->Init(2, 48, 0, 16);
        a = pool->Allocate();
        b = pool->Allocate();
        overflow = pool->Allocate();
    }));
    ASSERT_EQ(overflow.kind, BlockKind::Overflow);

    // The order matters: b is freed after a, so b heads the remote list and is expected back
    // first.
    pool->Free(a.pointer);
    pool->Free(b.pointer);
    pool->Free(overflow.pointer);
    // Overflow blocks don't wait for the owner; a remote free lowers this count at once.
    EXPECT_EQ(pool->GetOverflowCount(), 0u);

    std::uint64_t usedBefore = 0, usedAfter = 0;
    BlockRef again;
    ASSERT_TRUE(owner.Run([&] {
        usedBefore = pool->GetUsed();
        again = pool->Allocate();
        usedAfter = pool->GetUsed();
        pool->Free(again.pointer);
    }));
    EXPECT_EQ(usedBefore, 2u);  // nothing is taken back before the owner allocates
    EXPECT_EQ(again.pointer, b.pointer);  // the last remote free heads the list
    // The allocation takes back both remote blocks, 2 - 2 = 0, and then hands one out.
    EXPECT_EQ(usedAfter, 1u);
    ASSERT_TRUE(owner.Run([&] {
        EXPECT_EQ(pool->GetUsed(), 0u);
        delete pool;
    }));
}

TEST(BlockPoolTest, SharedPoolServesAnyThread)
{
    BlockPool pool;
    pool.Init(64, 32, BlockPool::kShared, 32);
    EXPECT_TRUE(pool.IsShared());
    std::vector<void*> fromOther;
    OwnerThread other;
    // 70 requests against 64 blocks leave 6 for the heap.
    ASSERT_TRUE(other.Run([&] {
        for (int i = 0; i < 70; ++i)
            fromOther.push_back(pool.Allocate().pointer);
    }));
    EXPECT_EQ(pool.GetUsed(), 64u);
    EXPECT_EQ(pool.GetOverflowCount(), 6u);
    for (void* p : fromOther)
        pool.Free(p);
    // These frees come from a different thread than the allocations, yet no further allocation is
    // needed before the count drops.
    EXPECT_EQ(pool.GetUsed(), 0u);
    EXPECT_EQ(pool.GetOverflowCount(), 0u);
}

// Destroying every object of an untyped pool: the blocks in use are told apart from freed ones
// that keep their bitmap bit in the freed-block cache, and from blocks other threads freed.
struct DestroyAllCase {
    const char* name;
    std::uint32_t flags;
    // When true, the test thread frees block 3 before the pool is emptied, so its destructor must
    // not run.
    bool freeFromOtherThread;
};

class BlockPoolDestroyAllTest : public ::testing::TestWithParam<DestroyAllCase> {};

TEST_P(BlockPoolDestroyAllTest, DestroysEveryBlockInUseOnceAndSkipsFreedOnes)
{
    const DestroyAllCase& c = GetParam();
    OwnerThread owner;
    BlockPool pool;
    // Objects: an int naming the block; block 1's destructor frees block 4 (not yet visited, so it
    // must not be destroyed again) and takes a fresh block, which is then in use too.
    std::vector<void*> blocks;
    // A multiset, so that a block destroyed twice shows as an extra entry.
    std::multiset<int> destroyed;
    ASSERT_TRUE(owner.Run([&] {
        pool.Init(6, 32, c.flags, 16);
        for (int i = 0; i < 8; ++i) {  // 6 in storage, 2 overflow
            blocks.push_back(pool.Allocate().pointer);
            *static_cast<int*>(blocks.back()) = i;
        }
        pool.Free(blocks[0]);  // waits in the freed-block cache, bit still set
        pool.Free(blocks[7]);  // overflow, back to the heap
    }));
    if (c.freeFromOtherThread)
        pool.Free(blocks[3]);  // a remote free (a plain free on a shared pool)
    void* taken = nullptr;
    ASSERT_TRUE(owner.Run([&] {
        // The callback plays the destructor and re-enters the pool, so the walk must cope with
        // blocks that are freed or handed out while it runs.
        pool.DestroyAll([&](void* block) {
            const int id = *static_cast<int*>(block);
            destroyed.insert(id);
            if (id == 1) {
                pool.Free(blocks[4]);
                // The fresh block may reuse the memory of a freed one; stamping it 100 lets its
                // destruction be told from that of the old object.
                taken = pool.Allocate().pointer;
                *static_cast<int*>(taken) = 100;
            }
        });
        EXPECT_EQ(pool.GetUsed(), 0u);
        EXPECT_EQ(pool.GetOverflowCount(), 0u);
        EXPECT_TRUE(pool.IsInitialised());
        // The pool serves again, from its cache.
        void* again = pool.Allocate().pointer;
        EXPECT_TRUE(pool.HoldsInStorage(again));
        pool.Free(again);
    }));
    // Of blocks 0 to 7, 0 and 7 were freed beforehand and 4 by block 1's destructor. Block 6 lies
    // in overflow and must be visited as well.
    std::multiset<int> expected{1, 2, 5, 6, 100};
    if (!c.freeFromOtherThread)
        expected.insert(3);
    EXPECT_EQ(destroyed, expected);
    EXPECT_NE(taken, nullptr);
    // Run on the owner thread, which set the pool up.
    ASSERT_TRUE(owner.Run([&] { pool.Destroy(); }));
}

INSTANTIATE_TEST_SUITE_P(Pools, BlockPoolDestroyAllTest,
                         ::testing::Values(DestroyAllCase{"Owned", 0, false}, DestroyAllCase{"OwnedRemoteFree", 0, true},
                                           DestroyAllCase{"Shared", BlockPool::kShared, false},
                                           DestroyAllCase{"SharedFreeElsewhere", BlockPool::kShared, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlockPoolDeathTest, SecondFreeOfABlockIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BlockPool pool;
    pool.Init(4, 32, 0, 16);
    void* p = pool.Allocate().pointer;
    pool.Free(p);
    // The first free may leave the block's bitmap bit set while it waits in the cache, so the bit
    // alone can't reveal the second one.
    EXPECT_DEATH(pool.Free(p), "block 0 of the pool of 32-byte blocks freed twice");
}

// The heap failing under a full pool is fatal, never a null block for the caller.
TEST(BlockPoolDeathTest, HeapFailureOnTheOverflowPathIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first allocation uses up the single storage block; the second has to ask the failing
    // heap. The pushed allocator affects the child process alone.
    EXPECT_DEATH(
        {
            BlockPool pool;
            pool.Init(1, 64, 0, 64);
            pool.Allocate();
            static FailingAllocator failing;
            kor::memory::GetAllocatorStack()->PushAllocator(&failing);
            pool.Allocate();
        },
        "Failed to allocate 64 bytes with alignment 64\n.*BlockPool.cpp");
}

TEST(BlockPoolDeathTest, BlockFreedTwiceOnAnotherThreadStopsTheOwner)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both frees come from the test thread. The closing allocation makes the owner take back what
    // other threads freed, and so meet the same block twice.
    EXPECT_DEATH(
        {
            OwnerThread owner;
            BlockPool* pool = nullptr;
            void* p = nullptr;
            owner.Run([&] {
                pool = new BlockPool();
                pool->Init(4, 32, 0, 16);
                p = pool->Allocate().pointer;
            });
            pool->Free(p);
            pool->Free(p);
            owner.Run([&] { pool->Allocate(); });
        },
        "pool of 32-byte blocks .*freed twice");
}

}  // namespace
