#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <vector>

namespace kor::memory {

class BlockPool;
struct ThreadPools;

// Every owned pool of every thread, so that a block freed on another thread than its owner's can
// find its pool (storage blocks by address range; overflow blocks through the OverflowIndex). Lookups hold the registry shared; registering, retiring a thread and destroying
// orphans hold it exclusively, so a pool found under the shared lock stays alive until it is released.
class PoolRegistry {
public:
    // The registry, created on first use; null after TeardownIfEmpty removed it.
    static PoolRegistry* Get();
    // Null when it was never created or was removed.
    static PoolRegistry* Find();

    // Any thread. home is the owner's record (null for pools that never become orphans).
    void Register(BlockPool& pool, ThreadPools* home);
    void Unregister(BlockPool& pool);

    // The owner thread, as it ends: collects each pool's remote frees, destroys the pools that are
    // empty and keeps the others as orphans; deletes the record when nothing is kept.
    void RetireThread(ThreadPools& pools);

    // Any thread. Frees p when it is a storage block of a registered pool; false otherwise.
    bool FreeIfRegistered(void* p);
    // Any thread. Block size of the registered pool whose storage holds p, or 0.
    std::uint64_t FindBlockSize(const void* p);
    // BlockPool::Free of a block of an owned pool from another thread than its owner.
    static void FreeFromOtherThread(BlockPool& pool, void* p);

    std::size_t CountOrphans();
    std::size_t CountPools();
    // Takes and releases the registry's lock (a thread leaving its pool work).
    void Touch();

    // Process exit: destroys every orphan and frees records left without pools.
    void DestroyOrphans();
    // Process exit: removes the registry when no pool is registered any more (threads still
    // running at exit keep theirs, and with them the registry).
    static void TeardownIfEmpty();

private:
    struct Entry {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        BlockPool* pool = nullptr;
        ThreadPools* home = nullptr;
    };

    // With the lock held (shared or exclusive): the pool whose storage holds p.
    BlockPool* FindLocked(const void* p);
    // With the lock held exclusively.
    void UnregisterLocked(BlockPool& pool);
    void DestroyOrphanLocked(const Entry& entry);
    void ReleaseEmptyOrphan(BlockPool* pool);

    std::shared_mutex m_mutex;
    std::vector<Entry> m_ranges;  // pools with storage, sorted by begin
    std::vector<Entry> m_pools;   // every registered pool
    std::atomic<std::size_t> m_poolCount{0};
    // Span of every range ever registered: addresses outside it skip the lock.
    std::atomic<std::uintptr_t> m_low{~std::uintptr_t{0}};
    std::atomic<std::uintptr_t> m_high{0};
};

}  // namespace kor::memory
