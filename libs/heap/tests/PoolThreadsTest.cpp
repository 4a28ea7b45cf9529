/*
 * Checks thread-owned and shared pools together with the registry that tracks them, first under
 * random load from eight threads and then in small ordered scenarios. A thread configures its own
 * table, and other threads find its blocks by address and send them back to it. When a thread
 * ends, its empty pools go at once, while those with blocks out stay as orphans until the last
 * block is freed. Counts are therefore read after the thread has been joined, and against the
 * number of pools that existed before the test.
 */
#include "heap/Memory.h"
#include "heap/Pools.h"
#include "heap/src/PoolRegistry.h"
#include "heap/tests/OwnerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {
using namespace kor::memory;
using kor::memory::testing::OwnerThread;

#ifdef KOR_MEMORY_PASSTHROUGH
constexpr int kOperationsPerThread = 100000;
#else
constexpr int kOperationsPerThread = 1000000;
#endif
constexpr int kThreads = 8;
constexpr int kSlots = 256;

// A block under test with the requested size and the tag written into its first bytes.
struct Block {
    void* p = nullptr;
    std::size_t size = 0;
    std::uint64_t tag = 0;
};

void Stamp(const Block& block)
{
    // A block shorter than 8 bytes holds just the start of the tag; a 3-byte block gets 3 bytes of
    // it.
    std::memcpy(block.p, &block.tag, block.size < 8 ? block.size : 8);
}

bool StampIntact(const Block& block)
{
    std::uint64_t tag = 0;
    std::memcpy(&tag, block.p, block.size < 8 ? block.size : 8);
    // Both sides are copied into zeroed words, so a short block is compared on the bytes it really
    // holds.
    std::uint64_t expected = 0;
    std::memcpy(&expected, &block.tag, block.size < 8 ? block.size : 8);
    return tag == expected;
}

// Blocks that other threads have handed to one thread for freeing. Senders and the receiver both
// take the mutex.
struct Mailbox {
    std::mutex mutex;
    std::vector<Block> blocks;
};

// Every pool of the calling thread is back to no blocks out once the remote frees are taken in.
bool OwnPoolsAreEmpty()
{
    PoolTable* table = GetThreadPoolTable();
    if (!table)
        return true;
    for (std::size_t i = 0; i < table->GetCount(); ++i) {
        BlockPool& pool = table->GetEntry(i).pool;
        // Blocks freed on other threads count as used until the owner takes them back, so without
        // this call the check below could fail on a clean pool.
        pool.CollectRemoteFrees();
        if (pool.GetUsed() != 0 || pool.GetOverflowCount() != 0)
            return false;
    }
    return true;
}

// Eight threads with different tables (one with none) allocate random sizes, from their own pools,
// the shared pools and the heap, and free about half of the blocks on other threads. A block handed
// out twice shows up as an overwritten stamp.
TEST(PoolThreadsTest, RandomAllocationsFreedAcrossThreadsFinishClean)
{
    // Done before the threads start, so that they find the shared table already filled.
    SetPoolsEnabled(true);
    ConfigureStartupPools();
    const PoolProfile profiles[kThreads] = {PoolProfile::ThreadPool,  PoolProfile::DiskCache, PoolProfile::StoreWriter,
                                            PoolProfile::DeferredRender, PoolProfile::AssetWorker, PoolProfile::Worker,
                                            PoolProfile::ThreadPool,  PoolProfile::AssetWorker};
    Mailbox mailboxes[kThreads];
    std::barrier sync(kThreads);
    std::atomic<int> damaged{0}, misaligned{0}, unclean{0};

    auto run = [&](int self) {
        if (self != kThreads - 1)  // the last thread has no pools of its own
            ConfigureThreadPools(profiles[self]);
        std::mt19937_64 random(1234 + self);
        Block slots[kSlots];
        std::vector<Block> inbox;
        std::uint64_t counter = 0;
        auto release = [&](const Block& block) {
            if (!StampIntact(block))
                damaged.fetch_add(1);
            Free(block.p);
        };
        auto drain = [&] {
            {
                // The lock covers just the swap; the frees run after it, so senders aren't held
                // up. The inbox is empty here, which leaves the mailbox empty.
                std::lock_guard lock(mailboxes[self].mutex);
                inbox.swap(mailboxes[self].blocks);
            }
            for (const Block& block : inbox)
                release(block);
            inbox.clear();
        };

        for (int op = 0; op < kOperationsPerThread; ++op) {
            // One random number drives the whole step: the low 8 bits pick the slot, and higher
            // bits pick the free, size, alignment and entry point.
            std::uint64_t r = random();
            Block& slot = slots[r % kSlots];
            if (slot.p) {
                if ((r >> 8) & 1) {
                    release(slot);
                } else {
                    // The target can be the thread itself, so 7 in 16 of the occupied slots go to
                    // another thread.
                    int target = static_cast<int>((r >> 9) % kThreads);
                    std::lock_guard lock(mailboxes[target].mutex);
                    mailboxes[target].blocks.push_back(slot);
                }
            }
            std::size_t sizeKind = (r >> 16) % 16;
            // Of 16 cases, 12 ask for 1 to 256 bytes, 3 for 257 to 5256, and one for 20000.
            std::size_t size = sizeKind < 12 ? 1 + (r >> 24) % 256 : sizeKind < 15 ? 257 + (r >> 24) % 5000 : 20000;
            static constexpr std::size_t kAlignments[] = {0, 0, 0, 8, 16, 16, 32, 64};
            std::size_t alignment = kAlignments[(r >> 40) % 8];
            slot.size = size;
            // The thread number fills the top byte and the counter the rest, so no two blocks
            // share a tag.
            slot.tag = (static_cast<std::uint64_t>(self) << 56) | ++counter;
            // Blocks from either entry point go back through the same Free.
            slot.p = ((r >> 44) % 8 == 0) ? SmallAlloc(size, alignment) : PoolAllocate(size, alignment);
            if (alignment && reinterpret_cast<std::uintptr_t>(slot.p) % alignment != 0)
                misaligned.fetch_add(1);
            Stamp(slot);
            if (op % 64 == 0)
                drain();
        }

        for (Block& slot : slots) {
            if (slot.p)
                release(slot);
        }
        // Two meetings are needed: after the first no mailbox can grow, and after the second no
        // thread still has blocks of another to free. Checking the pools earlier could count
        // blocks that are on their way back.
        sync.arrive_and_wait();  // nothing is sent after this
        drain();
        sync.arrive_and_wait();  // every block is freed
        if (!OwnPoolsAreEmpty())
            unclean.fetch_add(1);
        // Comes after the check, since it gives up the pools being checked.
        OnThreadPoolsExit();
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(run, i);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(misaligned.load(), 0);
    EXPECT_EQ(unclean.load(), 0);
    PoolTable* global = GetGlobalPoolTable();
    for (std::size_t i = 0; i < global->GetCount(); ++i) {
        EXPECT_EQ(global->GetEntry(i).pool.GetUsed(), 0u) << "shared pool " << i;
        EXPECT_EQ(global->GetEntry(i).pool.GetOverflowCount(), 0u) << "shared pool " << i;
    }
    EXPECT_EQ(PoolRegistry::Get()->CountOrphans(), 0u);
}

TEST(PoolThreadsTest, BlocksOfALiveThreadAreFoundAndGoBackToIt)
{
    SetPoolsEnabled(true);
    OwnerThread owner;
    void* block = nullptr;
    void* others[40] = {};
    BlockPool* pool = nullptr;
    // 41 blocks are drawn from the 48-byte class, the 40-byte request included: 8 fill the storage
    // and 33 overflow.
    ASSERT_TRUE(owner.Run([&] {
        ConfigureThreadPools(PoolProfile::ThreadPool);  // 8 blocks of 48 bytes: the rest overflow
        block = PoolAllocate(40, 16);
        for (void*& p : others)
            p = PoolAllocate(48, 16);
        PoolTable* table = GetThreadPoolTable();
        pool = &table->GetEntry(table->GetSizeClass(48)).pool;
    }));
    // The size reported is the pool's block size, not the 40 bytes asked for, and an overflow
    // block reports the same.
    EXPECT_EQ(GetAllocationSize(block), 48u);
    EXPECT_EQ(GetAllocationSize(others[39]), 48u);
    Free(block);

    ASSERT_TRUE(owner.Run([&] {
        EXPECT_EQ(pool->GetUsed(), 8u);  // taken back only when the owner allocates
        void* again = PoolAllocate(40, 16);
        // The storage is full apart from the block freed remotely, so taking that one back is the
        // way to serve this request from storage.
        EXPECT_EQ(again, block);
        EXPECT_EQ(pool->GetUsed(), 8u);
        Free(again);
    }));
    for (void* p : others)
        Free(p);
    ASSERT_TRUE(owner.Run([&] { EXPECT_TRUE(OwnPoolsAreEmpty()); }));
}

TEST(PoolThreadsTest, PoolsOfAnEndedThreadLiveUntilTheirLastBlockIsFreed)
{
    SetPoolsEnabled(true);
    PoolRegistry* registry = PoolRegistry::Get();
    // Pools from earlier tests may still be registered, so the checks compare with this number.
    std::size_t poolsBefore = registry->CountPools();
    std::vector<void*> blocks;
    BlockPool* pages = nullptr;
    void* page = nullptr;
    {
        OwnerThread owner;
        ASSERT_TRUE(owner.Run([&] {
            ConfigureThreadPools(PoolProfile::ThreadPool);
            for (int i = 0; i < 20; ++i)
                blocks.push_back(PoolAllocate(48, 16));  // storage and overflow blocks
            blocks.push_back(PoolAllocate(100, 0));
            // Freed before the thread ends, so its pool has nothing out and must not become an
            // orphan.
            void* freedAtOnce = PoolAllocate(20, 0);
            Free(freedAtOnce);
            pages = GetPageBlockPool();
            page = pages->Allocate().pointer;
            OnThreadPoolsExit();
        }));
        // Joins the thread, so the counts below are read after it has ended.
        owner.Stop();
    }
    // The 48-, 128- and page-block pools hold blocks; every other pool went with the thread.
    EXPECT_EQ(registry->CountOrphans(), 3u);
    EXPECT_EQ(registry->CountPools(), poolsBefore + 3);
    EXPECT_EQ(GetAllocationSize(blocks[0]), 48u);
    EXPECT_EQ(GetAllocationSize(blocks.back()), 128u);

    for (void* p : blocks)
        Free(p);
    // The 48- and 128-byte pools went with their last blocks; the page-block pool remains.
    EXPECT_EQ(registry->CountOrphans(), 1u);
    // This free returns the last block and releases the pool itself, so pages must not be used
    // afterwards.
    pages->Free(page);
    EXPECT_EQ(registry->CountOrphans(), 0u);
    EXPECT_EQ(registry->CountPools(), poolsBefore);
}

TEST(PoolThreadsTest, ThreadEndingWithNothingOutReleasesEveryPool)
{
    SetPoolsEnabled(true);
    PoolRegistry* registry = PoolRegistry::Get();
    std::size_t poolsBefore = registry->CountPools();
    {
        // No explicit exit call this time: the destructor at the end of this scope joins the
        // thread, and the ending thread gives up its pools.
        OwnerThread owner;
        ASSERT_TRUE(owner.Run([&] {
            ConfigureThreadPools(PoolProfile::DiskCache);
            // This profile adds 20 pools, which must all be gone again after the join.
            EXPECT_EQ(registry->CountPools(), poolsBefore + 20);
            void* p = PoolAllocate(4000, 0);
            Free(p);
        }));
    }
    EXPECT_EQ(registry->CountPools(), poolsBefore);
    EXPECT_EQ(registry->CountOrphans(), 0u);
}

}  // namespace
