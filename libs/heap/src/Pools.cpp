// Pool tables and the pool-aware entries. Sections: per-thread and shared tables; configuration
// entries; allocation; free and size queries; page-block pools; process exit.
#include "heap/Pools.h"

#include "heap/Assert.h"
#include "heap/Memory.h"
#include "heap/ThreadId.h"
#include "heap/src/HeapFallback.h"
#include "heap/src/OverflowIndex.h"
#include "heap/src/PoolRegistry.h"
#include "heap/src/PoolsInternal.h"
#include "heap/src/ThreadPools.h"

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>

namespace kor::memory {
namespace {

#ifdef KOR_MEMORY_PASSTHROUGH
constexpr bool kPoolsEnabledByDefault = false;
#else
constexpr bool kPoolsEnabledByDefault = true;
#endif
std::atomic<bool> g_poolsEnabled{kPoolsEnabledByDefault};

#ifdef KOR_MEMORY_PASSTHROUGH
// A sanitizer build started with KOR_BLOCK_POOLS=1 in its environment has the pools on from the
// start, so that a run of a whole program can be checked with its pools in place.
[[maybe_unused]] const bool g_poolsFromEnvironment = [] {
    const char* value = std::getenv("KOR_BLOCK_POOLS");
    if (value && std::strcmp(value, "1") == 0)
        g_poolsEnabled.store(true, std::memory_order_relaxed);
    return true;
}();
#endif

// ---- Per-thread and shared tables ----

// Plain thread-locals (no initialisation guard): read on every pool allocation and free.
thread_local ThreadPools* t_pools = nullptr;
thread_local bool t_poolsReleased = false;

// Built when the thread first gets pools; its destructor hands them to the registry as the thread ends.
struct ThreadPoolsRelease {
    bool armed = false;
    ~ThreadPoolsRelease()
    {
        ThreadPools* pools = t_pools;
        t_pools = nullptr;
        t_poolsReleased = true;
        if (!pools)
            return;
        if (PoolRegistry* registry = PoolRegistry::Get())
            registry->RetireThread(*pools);
    }
};
thread_local ThreadPoolsRelease t_poolsRelease;

std::atomic<PoolTable*> g_globalTable{nullptr};
std::mutex g_globalCreation;

struct ProcessPagePools {
    static constexpr std::size_t kMaxPagePools = 256;
    BlockPool pools[kMaxPagePools];
    std::size_t count = 0;
};
ProcessPagePools* g_processPages = nullptr;  // main thread only

// Null once the thread's pools were released (thread-local destructors of a thread that ends).
ThreadPools* EnsureThreadPools()
{
    ThreadPools* pools = t_pools;
    if (pools || t_poolsReleased)
        return pools;
    pools = new ThreadPools();
    t_poolsRelease.armed = true;
    t_pools = pools;
    return pools;
}

PoolTable& EnsureGlobalTable()
{
    if (PoolTable* table = g_globalTable.load(std::memory_order_acquire))
        return *table;
    std::lock_guard lock(g_globalCreation);
    PoolTable* table = g_globalTable.load(std::memory_order_relaxed);
    if (!table) {
        table = new PoolTable();
        g_globalTable.store(table, std::memory_order_release);
    }
    return *table;
}

void RegisterPool(BlockPool& pool, ThreadPools* home)
{
    if (PoolRegistry* registry = PoolRegistry::Get())
        registry->Register(pool, home);
}

std::size_t AddThreadPool(std::uint64_t blockSize, std::uint64_t blockCount, std::uint64_t alignment, bool sizeClass)
{
    if (!ArePoolsEnabled())
        return PoolTable::kNoPool;
    ThreadPools* pools = EnsureThreadPools();
    if (!pools)
        return PoolTable::kNoPool;
    std::size_t index = pools->table.AddPool(blockSize, blockCount, alignment, 0);
    if (index == PoolTable::kNoPool)
        return index;
    RegisterPool(pools->table.GetEntry(index).pool, pools);
    if (sizeClass)
        pools->table.MapSizeClasses(index);
    pools->MapClassPools();
    return index;
}

std::size_t AddGlobalPool(std::uint64_t blockSize, std::uint64_t blockCount, std::uint64_t alignment, bool sizeClass)
{
    if (!ArePoolsEnabled())
        return PoolTable::kNoPool;
    PoolTable& table = EnsureGlobalTable();
    std::size_t index = table.AddPool(blockSize, blockCount, alignment, BlockPool::kShared);
    if (index != PoolTable::kNoPool && sizeClass)
        table.MapSizeClasses(index);
    return index;
}

// ---- Process exit ----

// Runs after every exit handler registered later than this initialiser (every static destructor of
// the program), and before the allocator stack goes: blocks of the shared and page-block pools
// may be freed by those destructors.
void DestroyProcessPools()
{
    PoolRegistry* registry = PoolRegistry::Find();
    if (registry)
        registry->DestroyOrphans();
    if (ProcessPagePools* pages = g_processPages) {
        for (std::size_t i = pages->count; i-- > 0;) {
            if (registry)
                registry->Unregister(pages->pools[i]);
            pages->pools[i].Destroy();
        }
        g_processPages = nullptr;
        delete pages;
    }
    PoolRegistry::TeardownIfEmpty();
    if (PoolTable* table = g_globalTable.exchange(nullptr, std::memory_order_acq_rel)) {
        table->DestroyAll();
        delete table;
    }
}

struct ProcessPoolsTeardown {
    ProcessPoolsTeardown() { std::atexit(DestroyProcessPools); }
};
// Right after the allocator stack's initialiser, whose exit handler must run after this one.
__attribute__((init_priority(102))) ProcessPoolsTeardown g_processPoolsTeardown;

}  // namespace

namespace detail {
std::size_t AddGlobalSizeClass(std::uint64_t blockSize, std::uint64_t blockCount, std::uint64_t alignment)
{
    return AddGlobalPool(blockSize, blockCount, alignment, true);
}

std::size_t AddGlobalLargePool(std::uint64_t blockSize, std::uint64_t blockCount, std::uint64_t alignment)
{
    return AddGlobalPool(blockSize, blockCount, alignment, false);
}

bool IsThreadTableEmpty()
{
    ThreadPools* pools = t_pools;
    return !pools || pools->table.GetCount() == 0;
}

bool IsGlobalTableEmpty()
{
    PoolTable* table = g_globalTable.load(std::memory_order_acquire);
    return !table || table->GetCount() == 0;
}
}  // namespace detail

// ---- Configuration entries ----

void SetPoolsEnabled(bool enabled) { g_poolsEnabled.store(enabled, std::memory_order_relaxed); }

bool ArePoolsEnabled() { return g_poolsEnabled.load(std::memory_order_relaxed); }

void InitThreadPools(std::uint64_t threadCount, std::uint64_t globalCount)
{
    if (!ArePoolsEnabled())
        return;
    if (detail::IsThreadTableEmpty())
        AddThreadPool(PoolTable::kMaxClassSize, threadCount, 16, false);
    if (kor::hal::IsMainThread() && detail::IsGlobalTableEmpty())
        AddGlobalPool(PoolTable::kMaxClassSize, globalCount, 16, false);
}

std::size_t AddThreadSizeClass(std::uint64_t blockSize, std::uint64_t blockCount, std::uint64_t alignment)
{
    return AddThreadPool(blockSize, blockCount, alignment, true);
}

std::size_t AddThreadLargePool(std::uint64_t blockSize, std::uint64_t blockCount, std::uint64_t alignment)
{
    return AddThreadPool(blockSize, blockCount, alignment, false);
}

std::size_t FindBestPool(std::size_t size, std::size_t alignment, bool global)
{
    PoolTable* table = global ? g_globalTable.load(std::memory_order_acquire) : GetThreadPoolTable();
    return table ? table->FindBestPool(size, alignment) : 0;
}

void OnThreadPoolsExit()
{
    if (PoolRegistry* registry = PoolRegistry::Find())
        registry->Touch();
}

PoolTable* GetThreadPoolTable()
{
    ThreadPools* pools = t_pools;
    return pools ? &pools->table : nullptr;
}

PoolTable* GetGlobalPoolTable() { return g_globalTable.load(std::memory_order_acquire); }

// ---- Allocation ----

PoolAllocation PoolAlloc(std::size_t size, std::size_t alignment, std::uint32_t flags)
{
    PoolTable* table = (flags & kUseGlobalPools) ? g_globalTable.load(std::memory_order_acquire) : GetThreadPoolTable();
    if (table && table->GetCount() != 0) {
        if (PoolTableEntry* entry = table->SelectPool(size, alignment))
            return {entry->pool.Allocate(), &entry->pool};
    }
    return {{BlockKind::Overflow, detail::HeapAllocate(size, alignment < 16 ? 16 : alignment), 0}, nullptr};
}

namespace {
// The paths past the freed-block cache, out of line: inlined, they would give the common case the
// stack frame and saved registers they need.
[[gnu::noinline]] void* AllocateUncached(BlockPool& pool)
{
    return pool.AllocateUnlocked().pointer;
}

[[gnu::noinline]] void* AllocateOutsideSizeClasses(std::size_t size, std::size_t alignment)
{
    return PoolAlloc(size, alignment, 0).block.pointer;
}
}  // namespace

void* PoolAllocate(std::size_t size, std::size_t alignment)
{
    // The common case expanded in place: a request of up to 256 bytes at alignment 16 (what nearly
    // every caller asks), or at a lower alignment that the thread's table sends to the same pool,
    // served by that pool from its cache. Alignment 16, tested first, reads the pool alone.
    if (ThreadPools* pools = t_pools; pools && size - 1 < PoolTable::kMaxClassSize) {
        BlockPool* pool = nullptr;
        if (alignment == ThreadPools::kMaxClassAlignment) [[likely]]
            pool = pools->classPools[size - 1];
        else if (alignment < ThreadPools::kMaxClassAlignment && ((pools->classAlignments[size - 1] >> alignment) & 1))
            pool = pools->classPools[size - 1];
        if (pool) [[likely]] {
            if (pool->CanAllocateCached()) [[likely]]
                return pool->AllocateCached();
            return AllocateUncached(*pool);
        }
    }
    return AllocateOutsideSizeClasses(size, alignment);
}

void* SmallAlloc(std::size_t size, std::size_t alignment)
{
    return PoolAlloc(size, alignment, kUseGlobalPools).block.pointer;
}

// ---- Free and size queries ----

namespace {
[[gnu::noinline]] void FreeOutsideOwnStorage(void* p)
{
    if (!p)
        return;
    PoolTable* global = g_globalTable.load(std::memory_order_acquire);
    if (global) {
        if (PoolTableEntry* entry = global->FindRangeOwner(p)) {
            entry->pool.Free(p);
            return;
        }
    }
    // An overflow block of any pool: the pool tells its own thread from others.
    if (BlockPool* pool = OverflowIndex::Find(p)) {
        pool->Free(p);
        return;
    }
    // Another thread's pools (live or orphaned), or this thread's page-block pools.
    if (PoolRegistry* registry = PoolRegistry::Find()) {
        if (registry->FreeIfRegistered(p))
            return;
    }
    Deallocate(p);
}

// A block of the thread's own storage whose slice the range cache does not hold; anything else.
[[gnu::noinline]] void FreeUncached(void* p)
{
    if (ThreadPools* pools = t_pools; pools && p) {
        if (PoolTableEntry* entry = pools->FindRangeOwner(p)) {
            entry->pool.FreeStorageOnOwnerThread(p);
            return;
        }
    }
    FreeOutsideOwnStorage(p);
}
}  // namespace

void Free(void* p)
{
    // The common case expanded in place: a block of the thread's own storage whose slice the range
    // cache holds (never null). The rest is out of line, so this path needs no stack frame.
    if (ThreadPools* pools = t_pools) [[likely]] {
        if (const ThreadPools::CachedRange& cached = pools->CachedRangeOf(p); ThreadPools::InRange(cached, p)) [[likely]] {
            cached.entry->pool.FreeStorageOnOwnerThread(p);
            return;
        }
    }
    FreeUncached(p);
}

std::size_t GetAllocationSize(const void* p)
{
    if (!p)
        return 0;
    if (PoolTable* table = GetThreadPoolTable()) {
        if (PoolTableEntry* entry = table->FindRangeOwner(p))
            return entry->blockSize;
    }
    if (PoolTable* global = g_globalTable.load(std::memory_order_acquire)) {
        if (PoolTableEntry* entry = global->FindRangeOwner(p))
            return entry->blockSize;
    }
    if (BlockPool* pool = OverflowIndex::Find(p))
        return pool->GetBlockSize();
    if (PoolRegistry* registry = PoolRegistry::Find()) {
        if (std::uint64_t blockSize = registry->FindBlockSize(p))
            return blockSize;
    }
    return malloc_usable_size(const_cast<void*>(p));
}

// ---- Page-block pools ----

BlockPool* GetPageBlockPool()
{
    BlockPool* list = nullptr;
    std::size_t* count = nullptr;
    std::size_t capacity = 0;
    ThreadPools* home = nullptr;
    if (kor::hal::IsMainThread()) {
        if (!g_processPages)
            g_processPages = new ProcessPagePools();
        list = g_processPages->pools;
        count = &g_processPages->count;
        capacity = ProcessPagePools::kMaxPagePools;
    } else {
        home = EnsureThreadPools();
        KOR_ASSERT(home, "page-block pool asked for after the thread's pools were released");
        list = home->pages;
        count = &home->pageCount;
        capacity = ThreadPools::kMaxPagePools;
    }
    for (std::size_t i = 0; i < *count; ++i) {
        if (list[i].GetBlockSize() == kPageBlockSize)
            return &list[i];
    }
    KOR_ASSERT(*count < capacity, "page-block pool list is full (%zu pools)", capacity);
    BlockPool& pool = list[*count];
    pool.Init(ArePoolsEnabled() ? kPageBlockCount : 0, kPageBlockSize, 0, 64);
    RegisterPool(pool, home);
    ++*count;
    return &pool;
}

}  // namespace kor::memory
