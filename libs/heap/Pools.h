#pragma once

#include "heap/BlockPool.h"
#include "heap/BlockRef.h"
#include "heap/PoolTable.h"

#include <cstddef>
#include <cstdint>

// Size-class block pools: each thread's own table, the process-wide shared table, their start-up
// configurations and the page-block pools. The allocation and free entries built on them
// (PoolAllocate, SmallAlloc, Free, GetAllocationSize) are in heap/Memory.h.
namespace kor::memory {

// PoolAlloc flag: serve from the process-wide shared pools instead of the calling thread's.
inline constexpr std::uint32_t kUseGlobalPools = 4;

// Block size and count of the page-block pools.
inline constexpr std::uint64_t kPageBlockSize = 4128;
inline constexpr std::uint64_t kPageBlockCount = 1280;

// What a pool-aware allocation returns: the block and the pool that served it (null for heap blocks,
// which come as an Overflow handle; a null pointer there means the heap failed).
struct PoolAllocation {
    BlockRef block;
    BlockPool* pool = nullptr;
};

// The start-up pool configurations of the program's kinds of threads (the main thread has
// ConfigureStartupPools).
enum class PoolProfile {
    AssetWorker,     // "AssetWorker-%u"
    DiskCache,       // "SQLCache-%d"
    StoreWriter,     // "FileSystemSQL-%d"
    DeferredRender,  // "Deferred Render"
    ThreadPool,      // threads of the thread pools
    Worker,          // named workers
};

// Whether the configuration calls build pools. Off by default in sanitizer builds, so that every
// request reaches the C heap where the sanitizers see it; tests of the pools turn it on, and a
// sanitizer-built program started with KOR_BLOCK_POOLS=1 in its environment has it on from the
// start. Tables already built keep serving either way.
void SetPoolsEnabled(bool enabled);
bool ArePoolsEnabled();

// Calling thread. Its default pool of threadCount 256-byte blocks when its table is empty, and on
// the main thread the shared default pool of globalCount blocks when the shared table is empty.
void InitThreadPools(std::uint64_t threadCount, std::uint64_t globalCount);

// Calling thread. Adds a pool to its table and points the request sizes it serves at it (block
// sizes below 256). Returns the pool's index, or PoolTable::kNoPool when the table already holds
// 256 pools, the thread's pools were released, or pools are disabled.
std::size_t AddThreadSizeClass(std::uint64_t blockSize, std::uint64_t blockCount, std::uint64_t alignment);
// Calling thread. Adds a pool reached only by the best-fit search; result as AddThreadSizeClass. A
// caller that adds a pool on every reconnection stops getting new ones at the table's bound.
std::size_t AddThreadLargePool(std::uint64_t blockSize, std::uint64_t blockCount, std::uint64_t alignment);

// The smallest pool of the calling thread's table (or the shared one) with blocks of at least size
// bytes aligned to a multiple of alignment: its index + 1, or 0.
std::size_t FindBestPool(std::size_t size, std::size_t alignment, bool global);

// Calling thread. A block of the thread's pools, or the shared pools with kUseGlobalPools, or the
// heap (alignment max(alignment, 16)) when no pool fits.
PoolAllocation PoolAlloc(std::size_t size, std::size_t alignment, std::uint32_t flags);

// Main thread, once: the main thread's pools and the shared pools. Later calls, and calls on a
// thread whose table is not empty, change nothing.
void ConfigureStartupPools();
// Calling thread, before it does any work: the pools of its kind. No effect when its table is not empty.
void ConfigureThreadPools(PoolProfile profile);

// Calling thread, just before its main function returns (its pools are released when it ends).
void OnThreadPoolsExit();

// Calling thread. Its pool of 4128-byte page blocks (the process-wide list on the main thread),
// created on first use; used directly through BlockPool::Allocate and BlockPool::Free. With pools
// disabled it has no storage and every block comes from the heap.
BlockPool* GetPageBlockPool();

// The calling thread's table (null until it has pools) and the shared table (null before start-up).
PoolTable* GetThreadPoolTable();
PoolTable* GetGlobalPoolTable();

}  // namespace kor::memory
