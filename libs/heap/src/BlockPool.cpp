/*
 * Hands out fixed-size blocks from one storage area and falls back to single heap blocks once all
 * of them are in use. An allocation first collects blocks other threads freed, then tries the
 * cache of freed indexes, then scans the bitmap, then goes to the heap. A shared pool is guarded
 * by m_mutex; any other pool belongs to one thread, and other threads return storage blocks
 * through a lock-free list. A cached block keeps its bitmap bit, so a set bit alone does not prove
 * a block is in use until the cache is drained.
 */
#include "heap/BlockPool.h"

#include "heap/Assert.h"
#include "heap/Memory.h"
#include "heap/src/CurrentThread.h"
#include "heap/src/HeapFallback.h"
#include "heap/src/OverflowIndex.h"
#include "heap/src/PoolRegistry.h"

#include <cstring>

namespace kor::memory {
namespace {
using ull = unsigned long long;
}  // namespace

BlockPool& BlockPool::Init(std::uint64_t blockCount, std::uint64_t blockSize, std::uint32_t flags,
                           std::uint64_t alignment)
{
    KOR_ASSERT(!IsInitialised(), "pool of %llu-byte blocks initialised twice", static_cast<ull>(m_blockSize));
    // The remote-free list keeps a 32-bit index in the first four bytes of a freed block, so a
    // smaller block could not hold the link.
    KOR_ASSERT(blockSize >= 4, "block size %llu is below 4 bytes", static_cast<ull>(blockSize));
    // Staying below kNoBlock also keeps that value free as the end mark of the remote-free list.
    KOR_ASSERT(blockCount < kNoBlock, "%llu blocks exceed the pool's 32-bit indexes", static_cast<ull>(blockCount));
    KOR_ASSERT((alignment & (alignment - 1)) == 0, "pool alignment %llu is not a power of two",
               static_cast<ull>(alignment));
    std::uint64_t bytes = 0;
    std::uint64_t rawBytes = 0;
    KOR_ASSERT(!__builtin_mul_overflow(blockCount, blockSize, &bytes) &&
                   !__builtin_add_overflow(bytes, alignment, &rawBytes),
               "pool of %llu x %llu bytes overflows", static_cast<ull>(blockCount), static_cast<ull>(blockSize));

    m_used = 0;
    m_blockCount = blockCount;
    m_blockSize = blockSize;
    m_cursor = 0;
    m_flags = flags;
    m_alignment = alignment;
    m_ownerThread = IsShared() ? 0 : detail::CurrentThreadId();

    m_rawStorage = AllocateAligned(rawBytes, 16);
    if (alignment != 0) {
        auto raw = reinterpret_cast<std::uintptr_t>(m_rawStorage);
        // Moves up by 1 to alignment bytes, even from an aligned address, which is why rawBytes
        // has alignment bytes to spare. With alignment 64, both 0x1000 and 0x1010 give 0x1040.
        m_storage = reinterpret_cast<std::byte*>((raw / alignment + 1) * alignment);
    } else {
        m_storage = static_cast<std::byte*>(m_rawStorage);
    }
    m_storageBytes = bytes;
    // The reciprocal is exact only for offsets that fit 32 bits, so larger storage gets 0, which
    // means a plain division.
    m_divisionMagic = bytes <= 0xFFFFFFFFu ? ReciprocalOf(blockSize) : 0;

    // Rounded up to whole words: 70 blocks need (70 + 31) / 32 = 3.
    m_bitmapWords = (blockCount + 31) / 32;
    m_bitmap = static_cast<std::uint32_t*>(AllocateAligned(m_bitmapWords * sizeof(std::uint32_t), 16));
    std::memset(m_bitmap, 0, m_bitmapWords * sizeof(std::uint32_t));

    // One entry per block, so the whole pool can sit in the cache at once.
    m_freed = static_cast<std::uint32_t*>(AllocateAligned(blockCount * sizeof(std::uint32_t), 16));
    m_freedCount = 0;
    m_freedCapacity = blockCount;
    return *this;
}

BlockRef BlockPool::TakeBlock(std::uint64_t index)
{
    // Index 70 is bit 6 of word 2.
    m_bitmap[index >> 5] |= 1u << (index & 31);
    ++m_used;
    return {BlockKind::Storage, BlockAt(index), index};
}

BlockRef BlockPool::AllocateUnlocked()
{
    // A relaxed look is enough here: a push it misses is collected by a later call, and the
    // exchange in CollectRemoteFrees does the synchronising.
    if (m_remoteFreed.load(std::memory_order_relaxed) != kNoBlock) [[unlikely]]
        CollectRemoteFrees();

    if (m_freedCount != 0) {
        std::uint32_t index = m_freed[0];
        // The last entry fills the gap, so taking one costs the same at any cache size. The
        // block's bit is still set from its earlier use, so only the count changes.
        m_freed[0] = m_freed[--m_freedCount];
        ++m_used;
        return {BlockKind::Storage, BlockAt(index), index};
    }
    if (m_used >= m_blockCount)
        return AllocateOverflow();

    // Full words from the cursor on, then the partial last word; a second pass from word 0 covers
    // the words before the cursor (blocks a full cache handed back to the bitmap).
    const std::uint64_t fullWords = m_blockCount / 32;
    // With 70 blocks there are 2 full words and 6 tail bits.
    const std::uint32_t tailBits = static_cast<std::uint32_t>(m_blockCount % 32);
    for (int pass = 0; pass < 2; ++pass) {
        for (; m_cursor < fullWords; ++m_cursor) {
            std::uint32_t word = m_bitmap[m_cursor];
            if (word != ~0u) {
                // The lowest clear bit is the first free block: a word ending in 0111 gives bit 3.
                // A full word must be ruled out first, as __builtin_ctz is undefined for 0. The
                // cursor stays on this word until it is full.
                std::uint64_t index = m_cursor * 32 + static_cast<std::uint64_t>(__builtin_ctz(~word));
                return TakeBlock(index);
            }
        }
        if (tailBits != 0) {
            // Bits past the last block are made to look taken, so the scan cannot return an index
            // outside the pool. For 6 tail bits, bits 6 to 31 are set.
            std::uint32_t word = m_bitmap[fullWords] | ~((1u << tailBits) - 1);
            if (word != ~0u)
                return TakeBlock(fullWords * 32 + static_cast<std::uint64_t>(__builtin_ctz(~word)));
        }
        m_cursor = 0;
    }
    KOR_FATAL("pool of %llu-byte blocks counts %llu of %llu in use but its bitmap is full (a block freed twice?)",
              static_cast<ull>(m_blockSize), static_cast<ull>(m_used), static_cast<ull>(m_blockCount));
}

// Takes one block from the heap and records it both in the pool's own set and in the process-wide
// index. Its order number continues after the storage indexes: with 100 storage blocks and 2
// overflow blocks out, the next one gets 102.
BlockRef BlockPool::AllocateOverflow()
{
    void* p = detail::HeapAllocate(m_blockSize, m_alignment);
    if (!p) [[unlikely]]
        KOR_FATAL("Failed to allocate %llu bytes with alignment %llu", static_cast<ull>(m_blockSize),
                  static_cast<ull>(m_alignment));
    std::uint64_t order = 0;
    if (IsShared()) {
        m_overflow.insert(p);
        order = m_blockCount + m_overflowCount.fetch_add(1, std::memory_order_relaxed);
    } else {
        // Other threads erase their overflow blocks from this set directly, so even a pool with an
        // owner thread needs a lock here.
        std::lock_guard lock(m_overflowLock);
        m_overflow.insert(p);
        order = m_blockCount + m_overflowCount.fetch_add(1, std::memory_order_relaxed);
    }
    OverflowIndex::Insert(p, this);
    return {BlockKind::Overflow, p, order};
}

// Chooses the route by who may touch the pool's state. A shared pool works under m_mutex, the
// owner thread goes on without it, and any other thread, or any free to an orphaned pool, goes
// through the registry.
void BlockPool::Free(void* p)
{
    if (IsShared()) {
        std::lock_guard lock(m_mutex);
        if (HoldsInStorage(p)) {
            ReleaseStorageBlock(IndexOf(p));
            return;
        }
        KOR_ASSERT(EraseOverflow(p), "%p is not a block of the pool of %llu-byte blocks", p,
                   static_cast<ull>(m_blockSize));
        FreeOverflow(p);
        return;
    }
    if (m_ownerThread == detail::CurrentThreadId() && !m_orphaned.load(std::memory_order_relaxed)) {
        FreeOnOwnerThread(p);
        return;
    }
    PoolRegistry::FreeFromOtherThread(*this, p);
}

void BlockPool::FreeOwnOverflow(void* p)
{
    KOR_ASSERT(EraseOverflow(p), "%p is not a block of the pool of %llu-byte blocks", p, static_cast<ull>(m_blockSize));
    FreeOverflow(p);
}

// Returns true only if the pool is orphaned and this free left neither a storage nor an overflow
// block in use. While the pool has an owner, a storage block is only queued for that thread,
// whereas an overflow block goes back to the heap at once.
bool BlockPool::FreeFromOtherThread(void* p)
{
    if (m_orphaned.load(std::memory_order_relaxed)) {
        // An orphaned pool takes the owner's path from whichever thread frees, so the mutex has to
        // keep those threads apart.
        std::lock_guard lock(m_mutex);
        FreeOnOwnerThread(p);
        return m_used == 0 && m_overflowCount.load(std::memory_order_relaxed) == 0;
    }
    if (HoldsInStorage(p)) {
        PushRemoteFree(IndexOf(p));
        return false;
    }
    KOR_ASSERT(EraseOverflow(p), "%p is not a block of the pool of %llu-byte blocks", p, static_cast<ull>(m_blockSize));
    FreeOverflow(p);
    return false;
}

void BlockPool::PushRemoteFree(std::uint64_t index)
{
    auto block = static_cast<std::uint32_t>(index);
    std::uint32_t head = m_remoteFreed.load(std::memory_order_relaxed);
    do {
        // The old head becomes the link inside the block. With head 7, freeing block 3 stores 7 in
        // block 3 and makes 3 the head. A failed exchange reloads head, so the link is written
        // again on each try; the release order makes it visible to the collecting thread.
        std::memcpy(BlockAt(index), &head, sizeof head);
    } while (!m_remoteFreed.compare_exchange_weak(head, block, std::memory_order_release, std::memory_order_relaxed));
}

void BlockPool::CollectRemoteFrees()
{
    // The whole list in one exchange: pushes only ever replace the head, so there is no ABA.
    std::uint32_t index = m_remoteFreed.exchange(kNoBlock, std::memory_order_acquire);
    // A block freed twice makes a cycle: the list can never be longer than the pool.
    for (std::uint64_t taken = 0; index != kNoBlock; ++taken) {
        KOR_ASSERT(index < m_blockCount && taken < m_blockCount,
                   "remote-free list of the pool of %llu-byte blocks is broken at index %u (a block freed twice?)",
                   static_cast<ull>(m_blockSize), index);
        std::uint32_t next = 0;
        // Read the link before releasing the block, whose bytes belong to the list only until
        // then.
        std::memcpy(&next, BlockAt(index), sizeof next);
        ReleaseStorageBlock(index);
        index = next;
    }
}

void BlockPool::ReleaseBlock(const BlockRef& block)
{
    if (block.kind == BlockKind::Overflow) {
        EraseOverflow(block.pointer);
        FreeOverflow(block.pointer);
        return;
    }
    ReleaseStorageBlock(block.index);
}

void BlockPool::ReportDoubleFree(std::uint64_t index) const
{
    KOR_FATAL("block %llu of the pool of %llu-byte blocks freed twice", static_cast<ull>(index),
              static_cast<ull>(m_blockSize));
}

// The bit stays set while the block is cached, so the bitmap scan cannot hand out the same block a
// second time. If the cache is full, the bit is cleared instead and the scan finds the block.
void BlockPool::CacheFreedBlock(const BlockRef& block)
{
    if (m_freedCount < m_freedCapacity)
        m_freed[m_freedCount++] = static_cast<std::uint32_t>(block.index);
    else
        m_bitmap[block.index >> 5] &= ~(1u << (block.index & 31));
}

// The flag must match the choice made in HeapAllocate, which uses the unaligned entry for
// alignment 0.
void BlockPool::FreeOverflow(void* p) { detail::HeapFree(p, m_alignment != 0); }

// Returns false if p is not in the set. In a shared pool the caller must already hold m_mutex;
// otherwise m_overflowLock is taken here. The memory itself is left for the caller to free.
bool BlockPool::EraseOverflow(void* p)
{
    {
        std::unique_lock lock(m_overflowLock, std::defer_lock);
        if (!IsShared())
            lock.lock();
        if (m_overflow.erase(p) == 0)
            return false;
        m_overflowCount.fetch_sub(1, std::memory_order_relaxed);
    }
    // Has to happen before the memory is freed: the heap could give the same address to another
    // pool, whose new entry would then be erased.
    OverflowIndex::Erase(p);
    return true;
}

// Takes m_mutex for a shared pool, so the caller must not hold it.
bool BlockPool::HoldsOverflow(const void* p)
{
    if (GetOverflowCount() == 0)
        return false;
    std::lock_guard lock(IsShared() ? m_mutex : m_overflowLock);
    return m_overflow.count(const_cast<void*>(p)) != 0;
}

// Releases the memory and resets the fields without calling anything on blocks still in use;
// DestroyAll does that and has to run earlier.
void BlockPool::Destroy()
{
    if (!IsInitialised())
        return;
    {
        std::lock_guard lock(m_overflowLock);
        for (void* p : m_overflow) {
            OverflowIndex::Erase(p);
            FreeOverflow(p);
        }
        m_overflow.clear();
        m_overflowCount.store(0, std::memory_order_relaxed);
    }
    // The raw pointer is the one the allocator returned; m_storage may lie above it.
    Deallocate(m_rawStorage);
    Deallocate(m_bitmap);
    Deallocate(m_freed);
    m_used = m_blockCount = m_blockSize = m_cursor = 0;
    m_storage = nullptr;
    m_storageBytes = m_bitmapWords = 0;
    m_bitmap = nullptr;
    m_rawStorage = nullptr;
    m_freed = nullptr;
    m_freedCount = m_freedCapacity = 0;
    m_divisionMagic = 0;
    m_flags = 0;
    m_alignment = 0;
    m_ownerThread = 0;
    m_orphaned.store(false, std::memory_order_relaxed);
    m_remoteFreed.store(kNoBlock, std::memory_order_relaxed);
}

void BlockPool::DrainFreedCache()
{
    for (std::uint64_t i = 0; i < m_freedCount; ++i) {
        const std::uint32_t index = m_freed[i];
        const std::uint32_t bit = 1u << (index & 31);
        // A cached block always keeps its bit: a clear one was cached twice.
        if ((m_bitmap[index >> 5] & bit) == 0)
            ReportDoubleFree(index);
        m_bitmap[index >> 5] &= ~bit;
    }
    m_freedCount = 0;
    // Cleared bits may lie before the cursor, so the next scan starts from the first word.
    m_cursor = 0;
}

// Calls destroy on each block in use, storage first and then overflow. The pool stays initialised.
void BlockPool::DestroyAll(DestroyBlockFunction destroy, void* context)
{
    if (!IsInitialised())
        return;
    // The lock is passed on so that both sweeps can drop it around each callback.
    std::unique_lock lock(m_mutex, std::defer_lock);
    if (IsShared())
        lock.lock();
    DestroyStorageBlocks(destroy, context, lock);
    DestroyOverflowBlocks(destroy, context, lock);
}

void BlockPool::DestroyStorageBlocks(DestroyBlockFunction destroy, void* context, std::unique_lock<std::mutex>& lock)
{
    // With the freed blocks (cached, or freed by other threads) back in the bitmap, a set bit is
    // exactly a block in use. Blocks the destructors free go the same way after each call; blocks
    // they take are found by the next sweep.
    const auto settle = [this] {
        if (!IsShared())
            CollectRemoteFrees();
        DrainFreedCache();
    };
    settle();
    while (m_used != 0) {
        for (std::uint64_t word = 0; word < m_bitmapWords; ++word) {
            // The word is read again each time, as a callback may have freed or taken blocks in
            // it.
            while (const std::uint32_t bits = m_bitmap[word]) {
                const auto bit = static_cast<std::uint32_t>(__builtin_ctz(bits));
                // The callback may free into or allocate from this same pool, which would deadlock
                // on a held mutex.
                if (lock.owns_lock())
                    lock.unlock();
                destroy(BlockAt(word * 32 + bit), context);
                if (IsShared())
                    lock.lock();
                // Cleared only after the callback, so the block cannot be handed out while it is
                // being destroyed.
                m_bitmap[word] &= ~(1u << bit);
                --m_used;
                settle();
            }
        }
    }
}

void BlockPool::DestroyOverflowBlocks(DestroyBlockFunction destroy, void* context, std::unique_lock<std::mutex>& lock)
{
    // Takes one block per round and starts again from begin(), since a callback may change the set
    // and invalidate an iterator. The block leaves the set and the index before its callback, and
    // its memory is freed afterwards.
    for (;;) {
        void* block = nullptr;
        {
            std::unique_lock overflowLock(m_overflowLock, std::defer_lock);
            if (!IsShared())
                overflowLock.lock();
            if (m_overflow.empty())
                return;
            block = *m_overflow.begin();
            m_overflow.erase(m_overflow.begin());
            m_overflowCount.fetch_sub(1, std::memory_order_relaxed);
        }
        OverflowIndex::Erase(block);
        if (lock.owns_lock())
            lock.unlock();
        destroy(block, context);
        FreeOverflow(block);
        if (IsShared())
            lock.lock();
    }
}

}  // namespace kor::memory
