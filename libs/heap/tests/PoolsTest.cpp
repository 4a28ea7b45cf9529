/*
 * Checks which pool serves a request of a given size and alignment, and what happens when none
 * can. The fixture's tests share tables built once on the main thread, so they give back their
 * blocks and expect the pool counts to stay put. Tests that need other pools run on an
 * OwnerThread, because a thread starts without a table and configuring it a second time adds
 * nothing. The serving pool is read from PoolAlloc's result, from the block size reported for a
 * bare pointer, or from the table itself.
 */
#include "heap/Memory.h"
#include "heap/Pools.h"
#include "heap/tests/OwnerThread.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
using namespace kor::memory;
using kor::memory::testing::OwnerThread;

// Alignment 0 means no constraint; testing it first also keeps the remainder from dividing by
// zero.
bool IsAligned(const void* p, std::size_t alignment)
{
    return alignment == 0 || reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

// The main thread's pools and the shared pools, as the client's start-up builds them.
class StartupPoolsTest : public ::testing::Test {
protected:
    // Runs once for the suite, not before each test. The switch comes first because configuring
    // with pools disabled adds no pools.
    static void SetUpTestSuite()
    {
        SetPoolsEnabled(true);
        ConfigureStartupPools();
    }
};

TEST_F(StartupPoolsTest, RequestSizesLandInTheirClasses)
{
    struct Case {
        std::size_t size, alignment, blockSize;
    };
    const Case cases[] = {
        {1, 0, 4},      {4, 0, 4},      {5, 0, 8},      {8, 0, 8},      {9, 0, 16},     {16, 16, 16},
        {17, 0, 32},    {33, 0, 48},    {48, 16, 48},   {49, 0, 64},    {64, 16, 64},   {65, 0, 96},
        {96, 0, 96},    {97, 0, 128},   {128, 16, 128}, {129, 0, 192},  {192, 0, 192},  {193, 0, 256},
        {200, 16, 256}, {256, 0, 256},  {300, 0, 512},  {20, 8, 32},    {5, 8, 8},      {3, 4, 4},
        {257, 0, 512},  {1000, 64, 1024}, {131072, 0, 131072},
        // Blocks of the 4- and 8-byte classes are only 4- and 8-byte aligned: a request for 16 goes
        // to the 16-byte class, and one for 32 or 64 to a class whose blocks are aligned that far.
        {1, 16, 16},    {8, 16, 16},    {20, 32, 32},   {40, 32, 64},   {40, 64, 64},   {100, 64, 128},
        {150, 32, 192}, {200, 64, 512}, {3, 64, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes at alignment " << c.alignment);
        // Alignment can change the answer: 200 bytes go to the 256-byte class at alignment 16, but
        // are expected from a 512-byte block at 64.
        PoolAllocation allocation = PoolAlloc(c.size, c.alignment, 0);
        ASSERT_NE(allocation.pool, nullptr);
        EXPECT_EQ(allocation.pool->GetBlockSize(), c.blockSize);
        EXPECT_EQ(allocation.block.kind, BlockKind::Storage);
        EXPECT_TRUE(IsAligned(allocation.block.pointer, c.alignment));
        // The size is found from the pointer alone and is the block's, not the request's: 5 bytes
        // at alignment 0 report 8.
        EXPECT_EQ(GetAllocationSize(allocation.block.pointer), c.blockSize);
        Free(allocation.block.pointer);
    }
}

TEST_F(StartupPoolsTest, EveryBlockHonoursItsAlignment)
{
    for (std::size_t alignment : {0u, 1u, 2u, 4u, 8u, 16u, 32u, 64u, 128u, 4096u}) {
        // Steps by 1 up to 300, then by 97 (397, 494 and so on to 2046), so the small sizes are
        // covered in full and the larger ones sampled.
        for (std::size_t size = 1; size <= 2100; size += (size < 300 ? 1 : 97)) {
            void* p = PoolAllocate(size, alignment);
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(IsAligned(p, alignment)) << size << " bytes at alignment " << alignment;
            ASSERT_GE(GetAllocationSize(p), size);
            Free(p);
        }
    }
}

TEST_F(StartupPoolsTest, LargeRequestsGoToTheHeap)
{
    // 204800 bytes is more than the 131072-byte block the size cases reach, so no pool is returned
    // and the block is marked as overflow. It is still released through the same Free.
    PoolAllocation allocation = PoolAlloc(200 * 1024, 0, 0);
    EXPECT_EQ(allocation.pool, nullptr);
    EXPECT_EQ(allocation.block.kind, BlockKind::Overflow);
    ASSERT_NE(allocation.block.pointer, nullptr);
    EXPECT_TRUE(IsAligned(allocation.block.pointer, 16));
    EXPECT_GE(GetAllocationSize(allocation.block.pointer), 200u * 1024);
    Free(allocation.block.pointer);

    void* aligned = PoolAllocate(5000, 8192);
    EXPECT_TRUE(IsAligned(aligned, 8192));
    Free(aligned);
}

TEST_F(StartupPoolsTest, BlockSizeIsTheClassSizeWhateverWasAsked)
{
    for (std::size_t size : {33u, 40u, 48u}) {
        void* p = PoolAllocate(size, 16);
        EXPECT_EQ(GetAllocationSize(p), 48u);
        Free(p);
    }
    // Null is valid input to both calls: it has size 0 and may be freed.
    EXPECT_EQ(GetAllocationSize(nullptr), 0u);
    Free(nullptr);
}

TEST_F(StartupPoolsTest, SharedTableMapsItsClassesAndServesEveryThread)
{
    struct Case {
        std::size_t size, alignment, blockSize;
    };
    const Case cases[] = {
        {1, 0, 8},    {8, 0, 8},     {9, 0, 32},    {32, 0, 32},   {33, 0, 48},    {48, 0, 48},   {49, 0, 96},
        {96, 0, 96},  {97, 0, 256},  {256, 0, 256}, {300, 0, 512}, {2000, 0, 4096}, {5, 16, 32}, {40, 32, 96},
        {100, 64, 512}, {16384, 0, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes at alignment " << c.alignment);
        void* p = SmallAlloc(c.size, c.alignment);
        EXPECT_TRUE(IsAligned(p, c.alignment));
        EXPECT_EQ(GetAllocationSize(p), c.blockSize);
        Free(p);
    }
    // The result counts from 1, as 0 means no pool: the default is 1, the four classes are 2 to 5,
    // and the 512-byte pool is 6.
    EXPECT_EQ(FindBestPool(300, 16, true), 6u);  // the 512-byte pool, after the default and 4 classes

    // A shared block freed on another thread goes back to its pool.
    void* p = SmallAlloc(40, 0);
    PoolTable* global = GetGlobalPoolTable();
    // Read while the block is still held, so the block is included; after the other thread's free
    // the count must be exactly one lower.
    std::uint64_t used = global->GetEntry(global->GetSizeClass(40)).pool.GetUsed();
    OwnerThread other;
    ASSERT_TRUE(other.Run([p] { Free(p); }));
    EXPECT_EQ(global->GetEntry(global->GetSizeClass(40)).pool.GetUsed(), used - 1);
}

TEST_F(StartupPoolsTest, ConfiguringAgainChangesNothing)
{
    std::size_t threadCount = GetThreadPoolTable()->GetCount();
    std::size_t globalCount = GetGlobalPoolTable()->GetCount();
    EXPECT_EQ(threadCount, 20u);
    EXPECT_EQ(globalCount, 10u);
    ConfigureStartupPools();
    InitThreadPools(10, 10);
    ConfigureThreadPools(PoolProfile::ThreadPool);
    EXPECT_EQ(GetThreadPoolTable()->GetCount(), threadCount);
    EXPECT_EQ(GetGlobalPoolTable()->GetCount(), globalCount);
}

TEST_F(StartupPoolsTest, PageBlockPoolIsMadeOncePerThread)
{
    BlockPool* pool = GetPageBlockPool();
    EXPECT_EQ(GetPageBlockPool(), pool);
    EXPECT_EQ(pool->GetBlockSize(), kPageBlockSize);
    EXPECT_EQ(pool->GetBlockCount(), kPageBlockCount);
    BlockRef block = pool->Allocate();
    EXPECT_TRUE(IsAligned(block.pointer, 32));
    EXPECT_EQ(GetAllocationSize(block.pointer), kPageBlockSize);
    pool->Free(block.pointer);

    // Filled in by the other thread and read after Run returns. Only the address is compared; that
    // pool is not used from this thread.
    BlockPool* other = nullptr;
    OwnerThread thread;
    ASSERT_TRUE(thread.Run([&] {
        other = GetPageBlockPool();
        EXPECT_EQ(GetPageBlockPool(), other);
    }));
    EXPECT_NE(other, pool);
}

// For every profile: a thread's table serves each request size 1-256 from the smallest size class
// that holds it (or the default pool), and larger sizes from the smallest pool by best fit.
TEST(ThreadPoolsTest, EveryProfileServesTheSmallestFittingPool)
{
    SetPoolsEnabled(true);
    struct Case {
        PoolProfile profile;
        std::size_t pools;
        std::size_t bestFit300;  // block size serving 300 bytes, 0 for the heap
    };
    const Case cases[] = {
        {PoolProfile::AssetWorker, 13, 512},  {PoolProfile::DiskCache, 20, 352}, {PoolProfile::StoreWriter, 16, 512},
        {PoolProfile::DeferredRender, 15, 512}, {PoolProfile::ThreadPool, 10, 16384}, {PoolProfile::Worker, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.profile));
        // Each profile needs a new thread, since a thread already configured keeps the pools it
        // has.
        OwnerThread thread;
        ASSERT_TRUE(thread.Run([&] {
            ConfigureThreadPools(c.profile);
            PoolTable* table = GetThreadPoolTable();
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->GetCount(), c.pools);
            EXPECT_EQ(table->GetEntry(0).blockSize, 256u);
            for (std::size_t size = 1; size <= 256; ++size) {
                PoolAllocation allocation = PoolAlloc(size, 0, 0);
                ASSERT_NE(allocation.pool, nullptr);
                std::uint64_t served = allocation.pool->GetBlockSize();
                for (std::size_t i = 0; i < table->GetCount(); ++i) {
                    std::uint64_t blockSize = table->GetEntry(i).blockSize;
                    // Fails when a smaller pool could have held the request: 40 bytes served by a
                    // 256-byte block while a 48-byte pool exists. Blocks of 256 and up are left
                    // out because the default pool is the fallback.
                    ASSERT_FALSE(blockSize < 256 && blockSize >= size && blockSize < served)
                        << size << " bytes served by " << served << " instead of " << blockSize;
                }
                Free(allocation.block.pointer);
            }
            PoolAllocation large = PoolAlloc(300, 0, 0);
            // A null pool becomes 0, which matches the 0 listed for Worker, whose single 256-byte
            // pool cannot hold 300 bytes.
            EXPECT_EQ(large.pool ? large.pool->GetBlockSize() : 0u, c.bestFit300);
            Free(large.block.pointer);
        }));
    }
}

// PoolAllocate at alignment 16 takes its block from the pool PoolAlloc picks for the same request,
// at every size up to 256, as pools join the table: a default pool, a class whose blocks are
// aligned to 8 only (its sizes go to the best fit), an aligned class, and a large pool below 256
// bytes reached by best fit alone. So does it at lower alignments, where the picks part: at 8, 4,
// 1 or 0 (any) the 8-byte class serves the sizes up to 8 that alignment 16 sends elsewhere.
TEST(ThreadPoolsTest, PoolAllocateTakesThePoolPoolAllocPicksAsPoolsJoin)
{
    SetPoolsEnabled(true);
    for (std::size_t alignment : {16u, 8u, 4u, 1u, 0u}) {
        // The stages below only add pools, so each alignment begins on a new thread that has none.
        OwnerThread thread;
        ASSERT_TRUE(thread.Run([alignment] {
            SCOPED_TRACE(::testing::Message() << "alignment " << alignment);
            const auto expectSamePools = [alignment](const char* stage) {
                SCOPED_TRACE(stage);
                PoolTable* table = GetThreadPoolTable();
                for (std::size_t size = 1; size <= 256; ++size) {
                    // This block stays live while PoolAllocate runs, so the two calls return
                    // different blocks and can agree only on the pool.
                    PoolAllocation picked = PoolAlloc(size, alignment, 0);
                    void* p = PoolAllocate(size, alignment);
                    // PoolAllocate returns a bare pointer, so its pool is found by address range.
                    // A heap block has no owner and gives null, which must match PoolAlloc's null
                    // pool.
                    PoolTableEntry* owner = table ? table->FindRangeOwner(p) : nullptr;
                    ASSERT_EQ(owner ? &owner->pool : nullptr, picked.pool) << size;
                    EXPECT_TRUE(IsAligned(p, alignment)) << size;
                    Free(p);
                    Free(picked.block.pointer);
                }
            };
            expectSamePools("no pools");
            InitThreadPools(8, 0);
            expectSamePools("default pool");
            AddThreadSizeClass(8, 4, 8);
            expectSamePools("8-byte class");
            AddThreadSizeClass(32, 4, 32);
            expectSamePools("32-byte class");
            AddThreadLargePool(16, 4, 16);
            expectSamePools("16-byte large pool");
            // Alignment 16 rules out the 8-byte class, though 5 bytes would fit it; of the pools
            // left, the 16-byte one is smaller than the 32-byte class and wins.
            void* small = PoolAllocate(5, 16);
            EXPECT_EQ(GetAllocationSize(small), 16u);
            Free(small);
        }));
    }
}

TEST(ThreadPoolsTest, ThreadWithoutPoolsUsesTheHeap)
{
    OwnerThread thread;
    ASSERT_TRUE(thread.Run([] {
        EXPECT_EQ(GetThreadPoolTable(), nullptr);
        PoolAllocation allocation = PoolAlloc(48, 0, 0);
        EXPECT_EQ(allocation.pool, nullptr);
        EXPECT_EQ(allocation.block.kind, BlockKind::Overflow);
        EXPECT_TRUE(IsAligned(allocation.block.pointer, 16));
        Free(allocation.block.pointer);
        EXPECT_EQ(FindBestPool(48, 0, false), 0u);
    }));
}

TEST(ThreadPoolsTest, DisabledPoolsLeaveTablesEmpty)
{
    OwnerThread thread;
    ASSERT_TRUE(thread.Run([] {
        SetPoolsEnabled(false);
        ConfigureThreadPools(PoolProfile::DiskCache);
        InitThreadPools(8, 8);
        EXPECT_EQ(AddThreadSizeClass(32, 8, 32), PoolTable::kNoPool);
        PoolTable* table = GetThreadPoolTable();
        // Both outcomes are accepted: no table was made, or one was made and holds no pools.
        EXPECT_TRUE(table == nullptr || table->GetCount() == 0);
        PoolAllocation heap = PoolAlloc(32, 0, 0);
        EXPECT_EQ(heap.pool, nullptr);
        Free(heap.block.pointer);
        BlockPool* pages = GetPageBlockPool();
        // With pools disabled the page pool object still exists but holds no blocks; its Allocate
        // gives an overflow block, which goes back through the same pool.
        EXPECT_EQ(pages->GetBlockCount(), 0u);
        BlockRef block = pages->Allocate();
        EXPECT_EQ(block.kind, BlockKind::Overflow);
        pages->Free(block.pointer);
        // Turned back on so that later tests do not start with pools disabled.
        SetPoolsEnabled(true);
    }));
}

// The content worker adds a pool at every connection: the table stops growing at its bound.
TEST(ThreadPoolsTest, TableStopsGrowingAtItsBound)
{
    SetPoolsEnabled(true);
    OwnerThread thread;
    ASSERT_TRUE(thread.Run([] {
        ConfigureThreadPools(PoolProfile::Worker);
        std::size_t added = 0;
        for (int connect = 0; connect < 300; ++connect) {
            if (AddThreadLargePool(16256, 4, 64) != PoolTable::kNoPool)
                ++added;
        }
        // One short of the bound, because the Worker profile's own pool already takes an entry.
        EXPECT_EQ(added, PoolTable::kMaxEntries - 1);
        EXPECT_EQ(GetThreadPoolTable()->GetCount(), PoolTable::kMaxEntries);
        EXPECT_EQ(AddThreadSizeClass(8, 4, 8), PoolTable::kNoPool);
        // A full table still serves requests: 10000 bytes skip the 256-byte default pool and land
        // in a 16256-byte one.
        void* p = PoolAllocate(10000, 64);
        EXPECT_EQ(GetAllocationSize(p), 16256u);
        Free(p);
    }));
}

}  // namespace
