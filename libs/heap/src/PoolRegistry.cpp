/*
 * Finds the pool behind an address for threads that do not own it, and keeps pools alive after
 * their thread ended while blocks are still out. A free passes a lock-free range check, then a
 * binary search under the shared lock. If it empties an orphan, the shared lock is dropped and the
 * orphan is looked up again under the exclusive lock before it is destroyed. At process exit the
 * orphans go first, and the registry itself goes only once no pool is left in it.
 */
#include "heap/src/PoolRegistry.h"

#include "heap/BlockPool.h"
#include "heap/src/ThreadPools.h"

#include <algorithm>
#include <mutex>

namespace kor::memory {
namespace {
std::atomic<PoolRegistry*> g_registry{nullptr};
std::mutex g_registryCreation;
// Guarded by g_registryCreation. Once set, Get returns null instead of building a second registry
// during exit.
bool g_registryRemoved = false;
}  // namespace

PoolRegistry* PoolRegistry::Get()
{
    PoolRegistry* registry = g_registry.load(std::memory_order_acquire);
    if (registry) [[likely]]
        return registry;
    std::lock_guard lock(g_registryCreation);
    // The pointer is read again because another thread may have created the registry while this
    // one waited; the mutex already gives the ordering, so relaxed is enough.
    registry = g_registry.load(std::memory_order_relaxed);
    if (!registry && !g_registryRemoved) {
        registry = new PoolRegistry();
        g_registry.store(registry, std::memory_order_release);
    }
    return registry;
}

PoolRegistry* PoolRegistry::Find() { return g_registry.load(std::memory_order_acquire); }

void PoolRegistry::Register(BlockPool& pool, ThreadPools* home)
{
    std::unique_lock lock(m_mutex);
    auto begin = reinterpret_cast<std::uintptr_t>(pool.GetStorage());
    Entry entry{begin, begin + pool.GetStorageBytes(), &pool, home};
    // A pool without storage gets no range, since no address can fall inside it, but it still
    // joins m_pools and the count.
    if (entry.end > entry.begin) {
        auto at = std::lower_bound(m_ranges.begin(), m_ranges.end(), entry.begin,
                                   [](const Entry& e, std::uintptr_t value) { return e.begin < value; });
        m_ranges.insert(at, entry);
        // The bounds only ever widen; Unregister leaves them alone, which costs some needless
        // lookups but never hides a block. With ranges 0x1000-0x2000 and 0x5000-0x6000, address
        // 0x3000 passes the bounds and is turned down by FindLocked.
        if (entry.begin < m_low.load(std::memory_order_relaxed))
            m_low.store(entry.begin, std::memory_order_relaxed);
        if (entry.end > m_high.load(std::memory_order_relaxed))
            m_high.store(entry.end, std::memory_order_relaxed);
    }
    m_pools.push_back(entry);
    m_poolCount.fetch_add(1, std::memory_order_relaxed);
}

void PoolRegistry::Unregister(BlockPool& pool)
{
    std::unique_lock lock(m_mutex);
    UnregisterLocked(pool);
}

void PoolRegistry::UnregisterLocked(BlockPool& pool)
{
    auto isPool = [&pool](const Entry& e) { return e.pool == &pool; };
    m_ranges.erase(std::remove_if(m_ranges.begin(), m_ranges.end(), isPool), m_ranges.end());
    auto at = std::find_if(m_pools.begin(), m_pools.end(), isPool);
    // The count drops only when the pool was really listed, so unregistering an unknown pool
    // changes nothing.
    if (at != m_pools.end()) {
        m_pools.erase(at);
        m_poolCount.fetch_sub(1, std::memory_order_relaxed);
    }
}

BlockPool* PoolRegistry::FindLocked(const void* p)
{
    auto address = reinterpret_cast<std::uintptr_t>(p);
    // Finds the first range that begins above the address; the one before it is the only
    // candidate, as ranges are sorted and do not overlap. The end is exclusive: for 0x1000-0x2000,
    // 0x1fff matches and 0x2000 does not.
    auto after = std::upper_bound(m_ranges.begin(), m_ranges.end(), address,
                                  [](std::uintptr_t value, const Entry& e) { return value < e.begin; });
    if (after != m_ranges.begin()) {
        const Entry& entry = *(after - 1);
        if (address < entry.end)
            return entry.pool;
    }
    return nullptr;
}

bool PoolRegistry::FreeIfRegistered(void* p)
{
    if (m_poolCount.load(std::memory_order_relaxed) == 0)
        return false;
    auto address = reinterpret_cast<std::uintptr_t>(p);
    if (address < m_low.load(std::memory_order_relaxed) || address >= m_high.load(std::memory_order_relaxed))
        return false;

    // Remembered past the block below, because a shared_mutex cannot be upgraded: asking for the
    // exclusive lock while holding the shared one would deadlock.
    BlockPool* emptiedOrphan = nullptr;
    {
        std::shared_lock lock(m_mutex);
        BlockPool* pool = FindLocked(p);
        if (!pool)
            return false;
        // Also right for the caller's own page-block pools: the owner takes the block back from
        // its remote list.
        if (pool->FreeFromOtherThread(p))
            emptiedOrphan = pool;
    }
    if (emptiedOrphan)
        ReleaseEmptyOrphan(emptiedOrphan);
    return true;
}

std::uint64_t PoolRegistry::FindBlockSize(const void* p)
{
    if (m_poolCount.load(std::memory_order_relaxed) == 0)
        return 0;
    std::shared_lock lock(m_mutex);
    BlockPool* pool = FindLocked(p);
    return pool ? pool->GetBlockSize() : 0;
}

void PoolRegistry::FreeFromOtherThread(BlockPool& pool, void* p)
{
    // Find rather than Get, so that a free never creates a registry.
    PoolRegistry* registry = Find();
    if (!registry) {
        pool.FreeFromOtherThread(p);
        return;
    }
    bool emptiedOrphan = false;
    {
        std::shared_lock lock(registry->m_mutex);
        emptiedOrphan = pool.FreeFromOtherThread(p);
    }
    if (emptiedOrphan)
        registry->ReleaseEmptyOrphan(&pool);
}

void PoolRegistry::ReleaseEmptyOrphan(BlockPool* pool)
{
    std::unique_lock lock(m_mutex);
    // The pool may already be gone, so its address is only compared until an entry for it is
    // found.
    auto at = std::find_if(m_pools.begin(), m_pools.end(), [pool](const Entry& e) { return e.pool == pool; });
    // Another free may have destroyed it between the shared and the exclusive lock.
    if (at == m_pools.end())
        return;
    // Checked again because the state may have changed between the locks, or the address may now
    // belong to a newer pool that is still in use.
    if (!pool->m_orphaned.load(std::memory_order_relaxed) || pool->GetUsed() != 0 || pool->GetOverflowCount() != 0)
        return;
    // Copied, because UnregisterLocked erases the element that the iterator points to.
    Entry entry = *at;
    DestroyOrphanLocked(entry);
}

void PoolRegistry::DestroyOrphanLocked(const Entry& entry)
{
    UnregisterLocked(*entry.pool);
    entry.pool->Destroy();
    // The pool lives inside its home record, so the record may go only after its last orphan: with
    // two orphans the first call leaves 1 and the second deletes it. Neither pool nor record may
    // be touched afterwards.
    if (entry.home && --entry.home->orphans == 0)
        delete entry.home;
}

void PoolRegistry::RetireThread(ThreadPools& pools)
{
    std::unique_lock lock(m_mutex);
    // No remote free is in flight while the lock is held exclusively, and none reaches an orphan's
    // remote list afterwards: frees into orphans are applied under the pool's own lock.
    std::size_t orphans = 0;
    auto retire = [&](BlockPool& pool) {
        if (!pool.IsInitialised())
            return;
        // Has to come before the emptiness test, or blocks already freed by other threads would
        // keep the pool as an orphan.
        pool.CollectRemoteFrees();
        if (pool.GetUsed() == 0 && pool.GetOverflowCount() == 0) {
            UnregisterLocked(pool);
            pool.Destroy();
        } else {
            pool.m_orphaned.store(true, std::memory_order_relaxed);
            ++orphans;
        }
    };
    for (std::size_t i = pools.pageCount; i-- > 0;)
        retire(pools.pages[i]);
    for (std::size_t i = pools.table.GetCount(); i-- > 0;)
        retire(pools.table.GetEntry(i).pool);
    // Stored before the lock is released, since from then on a free on another thread can empty an
    // orphan and count this down.
    pools.orphans = orphans;
    if (orphans == 0)
        delete &pools;
}

std::size_t PoolRegistry::CountOrphans()
{
    std::shared_lock lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_pools.begin(), m_pools.end(), [](const Entry& e) {
        return e.pool->m_orphaned.load(std::memory_order_relaxed);
    }));
}

std::size_t PoolRegistry::CountPools() { return m_poolCount.load(std::memory_order_relaxed); }

void PoolRegistry::Touch()
{
    // The exclusive lock is granted only when all shared holders have left, so frees already in
    // progress under it are finished on return.
    std::unique_lock lock(m_mutex);
}

void PoolRegistry::DestroyOrphans()
{
    std::unique_lock lock(m_mutex);
    // Collected first, because DestroyOrphanLocked erases from m_pools and would invalidate the
    // loop over it.
    std::vector<Entry> orphans;
    for (const Entry& entry : m_pools) {
        if (entry.pool->m_orphaned.load(std::memory_order_relaxed))
            orphans.push_back(entry);
    }
    for (const Entry& entry : orphans)
        DestroyOrphanLocked(entry);
}

void PoolRegistry::TeardownIfEmpty()
{
    // Held throughout so that Get cannot create a registry between clearing the pointer and
    // setting the flag.
    std::lock_guard creation(g_registryCreation);
    PoolRegistry* registry = g_registry.load(std::memory_order_acquire);
    if (!registry || registry->m_poolCount.load(std::memory_order_relaxed) != 0)
        return;
    g_registry.store(nullptr, std::memory_order_release);
    g_registryRemoved = true;
    delete registry;
}

}  // namespace kor::memory
