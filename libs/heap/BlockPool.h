#pragma once

#include "heap/BlockRef.h"
#include "heap/Reciprocal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <unordered_set>

namespace kor::memory {

// One array of equal blocks with a bitmap of the blocks handed out, a cache of freed blocks (handed
// out again first, before the bitmap is searched) and a set of overflow blocks taken from the heap
// while the storage is full. Blocks carry no header.
//
// A shared pool (kShared) serialises every operation on its own mutex and serves any thread. Any
// other pool belongs to the thread that initialised it: only that thread allocates from it, and
// blocks freed by other threads go onto a lock-free list the owner collects on its next
// allocation. When the owner ends with blocks still out, the pool outlives it as an orphan whose
// frees are applied under the mutex (see the pool registry).
class alignas(64) BlockPool {
public:
    static constexpr std::uint32_t kShared = 4;

    BlockPool() = default;
    ~BlockPool() { Destroy(); }
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Once, on an empty pool, by the thread that will own it. Storage of blockCount x blockSize
    // bytes aligned to alignment (0 = none); blockSize is at least 4 (a freed block holds a 32-bit
    // index). Storage failure is fatal. Returns the pool.
    BlockPool& Init(std::uint64_t blockCount, std::uint64_t blockSize, std::uint32_t flags, std::uint64_t alignment);

    // Owner thread, or any thread for a shared pool. Never a None handle: a full pool hands out
    // overflow blocks, and a heap failure there is fatal.
    BlockRef Allocate()
    {
        if (m_flags & kShared) {
            std::lock_guard lock(m_mutex);
            return AllocateUnlocked();
        }
        return AllocateUnlocked();
    }
    // Allocate without the shared pool's lock: the owner thread, or a caller that guards the pool.
    BlockRef AllocateUnlocked();

    // Any thread. p is a block of this pool (storage or overflow).
    void Free(void* p);

    // The steps of a free, for callers that guard the pool themselves.
    void ReleaseBlock(const BlockRef& block);
    void CacheFreedBlock(const BlockRef& block);
    void FreeOverflow(void* p);

    // Releases the storage, the bookkeeping and every overflow block; blocks still out become
    // invalid. The pool is empty afterwards and may be initialised again.
    void Destroy();

    // Owner thread, or any thread for a shared pool (whose lock is held except around each call of
    // destroy). Calls destroy on every block still in use, once each, and gives it back: storage
    // blocks first, then overflow blocks. A block waiting in the freed-block cache (its bitmap bit
    // stays set) or freed by another thread is not in use and is skipped; destroy may free or
    // allocate blocks of the same pool. The pool stays initialised and empty.
    using DestroyBlockFunction = void (*)(void* block, void* context);
    void DestroyAll(DestroyBlockFunction destroy, void* context);
    template <class Destroy>
    void DestroyAll(Destroy&& destroy)
    {
        DestroyAll([](void* block, void* context) { (*static_cast<std::remove_reference_t<Destroy>*>(context))(block); },
                   &destroy);
    }

    // Owner thread. Takes back the blocks other threads freed since the last collection.
    void CollectRemoteFrees();

    // Owner thread, while it lives: the free of a block known to be this pool's, without the
    // ownership test of Free.
    void FreeOnOwnerThread(void* p)
    {
        if (HoldsInStorage(p)) [[likely]] {
            ReleaseStorageBlock(IndexOf(p));
            return;
        }
        FreeOwnOverflow(p);
    }

    // Owner thread, while it lives: the free of a block known to lie in this pool's storage.
    void FreeStorageOnOwnerThread(void* p) { ReleaseStorageBlock(IndexOf(p)); }

    // Owner thread of an owned pool: whether a block can come from the freed-block cache (none when
    // remote frees wait; AllocateUnlocked then does the rest). The pool-aware entries' fast path.
    bool CanAllocateCached() const
    {
        return m_freedCount != 0 && m_remoteFreed.load(std::memory_order_relaxed) == kNoBlock;
    }
    // After CanAllocateCached answered true: the cache's first block, its last moving into its place.
    void* AllocateCached()
    {
        std::uint32_t index = m_freed[0];
        m_freed[0] = m_freed[--m_freedCount];
        ++m_used;
        return BlockAt(index);
    }

    bool HoldsInStorage(const void* p) const
    {
        return static_cast<std::uint64_t>(static_cast<const std::byte*>(p) - m_storage) < m_storageBytes;
    }
    // Any thread (takes the lock guarding the overflow set).
    bool HoldsOverflow(const void* p);
    // Any thread; a hint without a lock: 0 means no overflow block is out.
    std::uint64_t GetOverflowCount() const { return m_overflowCount.load(std::memory_order_relaxed); }

    std::uint64_t GetUsed() const { return m_used; }
    std::uint64_t GetBlockCount() const { return m_blockCount; }
    std::uint64_t GetBlockSize() const { return m_blockSize; }
    std::uint64_t GetAlignment() const { return m_alignment; }
    std::uint32_t GetFlags() const { return m_flags; }
    bool IsShared() const { return (m_flags & kShared) != 0; }
    bool IsInitialised() const { return m_blockSize != 0; }
    std::byte* GetStorage() const { return m_storage; }
    std::uint64_t GetStorageBytes() const { return m_storageBytes; }
    std::uint64_t GetOwnerThread() const { return m_ownerThread; }

private:
    friend class PoolRegistry;

    static constexpr std::uint32_t kNoBlock = 0xFFFFFFFFu;

    std::uint64_t IndexOf(const void* p) const
    {
        auto offset = static_cast<std::uint64_t>(static_cast<const std::byte*>(p) - m_storage);
        if (m_divisionMagic)
            return DivideByReciprocal(offset, m_divisionMagic);
        return offset / m_blockSize;
    }
    std::byte* BlockAt(std::uint64_t index) const { return m_storage + index * m_blockSize; }
    BlockRef TakeBlock(std::uint64_t index);
    BlockRef AllocateOverflow();
    // Storage block back into the cache and the bitmap (owner or under the orphan's lock).
    void ReleaseStorageBlock(std::uint64_t index)
    {
        // The plain case of a block freed twice: it would be handed out twice.
        if (m_freedCount != 0 && m_freed[m_freedCount - 1] == index) [[unlikely]]
            ReportDoubleFree(index);
        if (m_freedCount < m_freedCapacity) [[likely]]
            m_freed[m_freedCount++] = static_cast<std::uint32_t>(index);
        else
            m_bitmap[index >> 5] &= ~(1u << (index & 31));
        --m_used;
    }
    [[noreturn]] void ReportDoubleFree(std::uint64_t index) const;
    // DestroyAll's steps. The cached blocks go back to the bitmap (their bits cleared).
    void DrainFreedCache();
    void DestroyStorageBlocks(DestroyBlockFunction destroy, void* context, std::unique_lock<std::mutex>& lock);
    void DestroyOverflowBlocks(DestroyBlockFunction destroy, void* context, std::unique_lock<std::mutex>& lock);
    void FreeOwnOverflow(void* p);
    bool EraseOverflow(void* p);
    // A free from another thread, with the pool registry held shared. True when it emptied an orphan.
    bool FreeFromOtherThread(void* p);
    void PushRemoteFree(std::uint64_t index);

    std::uint64_t m_used = 0;
    std::uint64_t m_blockCount = 0;
    std::uint64_t m_blockSize = 0;
    std::uint64_t m_cursor = 0;
    std::byte* m_storage = nullptr;
    std::uint64_t m_storageBytes = 0;
    std::uint64_t m_bitmapWords = 0;
    // Bit set: the block was handed out before, and is in use or in the freed-block cache. The
    // search only looks for blocks never handed out, so the cache paths need not touch the bitmap
    // (a block the full cache cannot take gets its bit cleared instead).
    std::uint32_t* m_bitmap = nullptr;
    void* m_rawStorage = nullptr;
    // Freed-block cache: storage indexes, room for every block.
    std::uint32_t* m_freed = nullptr;
    std::uint64_t m_freedCount = 0;
    std::uint64_t m_freedCapacity = 0;
    // ceil(2^64 / blockSize) when the storage is below 4 GiB, for a division-free block index.
    std::uint64_t m_divisionMagic = 0;
    std::uint32_t m_flags = 0;
    std::uint64_t m_alignment = 0;
    std::uint64_t m_ownerThread = 0;

    // The shared pool's lock; for an owned pool, the lock of its frees after the owner ended.
    std::mutex m_mutex;
    // Guards the overflow set of an owned pool (its frees may come from any thread); a shared
    // pool's set is under m_mutex.
    std::mutex m_overflowLock;
    std::unordered_set<void*> m_overflow;
    std::atomic<std::uint64_t> m_overflowCount{0};
    // Written with the pool registry held exclusively.
    std::atomic<bool> m_orphaned{false};

    // Head of the blocks freed by other threads (a storage index, kNoBlock when empty); each block
    // holds the index of the next. On a cache line of its own (the class is aligned to 64) so that
    // remote frees do not bounce the owner's fields.
    alignas(64) std::atomic<std::uint32_t> m_remoteFreed{kNoBlock};
};

}  // namespace kor::memory
