#include "core/ObjectPool.h"

#include "heap/Assert.h"
#include "heap/Memory.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

namespace kor {
namespace {

// A product that does not fit asks for the largest size, which the allocator refuses fatally.
std::size_t SaturatingBytes(std::uint64_t count, std::size_t size)
{
    if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size)
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(count) * size;
}

void ReleaseBlock(ObjectPoolBase::Block& block)
{
    memory::Deallocate(block.ready);
    memory::Deallocate(block.position);
    memory::Deallocate(block.order);
    memory::Deallocate(block.storage);
    block = ObjectPoolBase::Block{};
}

// Caller holds the pool's mutex. Takes up to count of the free slots of the pool's blocks into out,
// in the order Allocate gives them, adding no block; how many were taken.
std::size_t TakeFree(ObjectPoolBase::Block* blocks, std::size_t blockCount, std::size_t slotSize, void** out,
                     std::size_t count)
{
    std::size_t taken = 0;
    for (std::size_t b = 0; b < blockCount && taken < count; ++b) {
        ObjectPoolBase::Block& block = blocks[b];
        while (block.live < block.capacity && taken < count)
            out[taken++] = block.storage + block.TakeNext() * slotSize;
    }
    return taken;
}

// Caller holds the pool's mutex. Slot (at address) of block becomes the block's next free slot.
[[gnu::always_inline]] inline void ReleaseLiveSlot(ObjectPoolBase::Block& block, std::uint64_t slot,
                                                   const void* address, std::size_t slotSize)
{
    // Returning a slot that is not live would swap a free slot into the live range and hand one
    // object's memory out twice.
    KOR_ASSERT(static_cast<const std::byte*>(address) == block.storage + slot * slotSize && block.IsLive(slot),
               "object pool: %p is not a live slot", address);
    block.Release(slot);
}

// The calling thread's caches, returned to their pools and released by the thread's end.
thread_local ObjectPoolBase::ThreadSlotCache* t_threadCaches = nullptr;
thread_local bool t_threadEnding = false;

// What a thread's cache pointers lead to once the thread has ended its caches: never opened, never
// written.
constinit ObjectPoolBase::ThreadSlotCache g_closedCache{.state = ObjectPoolBase::ThreadSlotCache::kClosed};

struct ThreadCacheCloser {
    bool armed = false;
    ~ThreadCacheCloser();
};
thread_local ThreadCacheCloser t_cacheCloser;

}  // namespace

// Runs among the thread's exit handlers; slots returned later (by statics destroyed at exit) go
// straight back to their blocks.
ThreadCacheCloser::~ThreadCacheCloser()
{
    t_threadEnding = true;
    for (ObjectPoolBase::ThreadSlotCache* cache = t_threadCaches; cache;) {
        ObjectPoolBase::ThreadSlotCache* next = cache->next;
        if (cache->state == ObjectPoolBase::ThreadSlotCache::kOpen)
            cache->pool->CloseThreadCache(*cache);
        *cache->owner = &g_closedCache;
        cache->~ThreadSlotCache();
        std::free(cache);
        cache = next;
    }
    t_threadCaches = nullptr;
}

void ObjectPoolBase::Block::Init(std::uint64_t slotCount, std::size_t slotSize, std::size_t alignment, bool walkable)
{
    *this = Block{};
    if (slotCount == 0)
        return;
    storage = static_cast<std::byte*>(memory::AllocateAligned(SaturatingBytes(slotCount, slotSize), alignment));
    order = static_cast<std::uint64_t*>(memory::AllocateAligned(SaturatingBytes(slotCount, sizeof(std::uint64_t)), 16));
    position =
        static_cast<std::uint64_t*>(memory::AllocateAligned(SaturatingBytes(slotCount, sizeof(std::uint64_t)), 16));
    capacity = slotCount;
    if (walkable) {
        ready = static_cast<std::atomic<std::uint8_t>*>(
            memory::AllocateAligned(SaturatingBytes(slotCount, sizeof(std::atomic<std::uint8_t>)), 16));
        for (std::uint64_t i = 0; i < slotCount; ++i)
            ::new (&ready[i]) std::atomic<std::uint8_t>(0);
    }
    for (std::uint64_t i = 0; i < slotCount; ++i) {
        order[i] = i;
        position[i] = i;
    }
    live = 0;
}

ObjectPoolBase::ObjectPoolBase(std::size_t slotSize, std::size_t alignment, std::uint64_t firstBlockCapacity,
                               DestroySlotFunction destroySlot, bool walkable)
    : m_slotSize(slotSize),
      m_slotDivisor(memory::ReciprocalOf(slotSize)),
      m_alignment(alignment),
      m_destroySlot(destroySlot),
      m_walkable(walkable)
{
    AddBlock(firstBlockCapacity);
}

ObjectPoolBase::~ObjectPoolBase() { Destroy(); }

ObjectPoolBase::Block& ObjectPoolBase::AddBlock(std::uint64_t capacity)
{
    if (m_blockCount == m_blockCapacity) {
        std::size_t newCapacity = m_blockCapacity ? m_blockCapacity * 2 : 1;
        auto* blocks = static_cast<Block*>(memory::AllocateAligned(newCapacity * sizeof(Block), alignof(Block)));
        for (std::size_t i = 0; i < m_blockCount; ++i)
            ::new (&blocks[i]) Block(m_blocks[i]);
        memory::Deallocate(m_blocks);
        m_blocks = blocks;
        m_blockCapacity = newCapacity;
    }
    Block* block = ::new (&m_blocks[m_blockCount]) Block();
    ++m_blockCount;
    block->Init(capacity, m_slotSize, m_alignment, m_walkable);
    return *block;
}

void* ObjectPoolBase::Allocate()
{
    Block* block = nullptr;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < m_blockCount; ++i) {
        if (m_blocks[i].live < m_blocks[i].capacity) {
            block = &m_blocks[i];
            break;
        }
        total += m_blocks[i].capacity;
    }
    if (!block) {
        block = &AddBlock(total);
        if (block->live >= block->capacity)
            return nullptr;
    }
    return block->storage + block->TakeNext() * m_slotSize;
}

void ObjectPoolBase::Free(void* address)
{
    if (Block* block = FindBlock(address))
        ReleaseLiveSlot(*block, SlotOf(static_cast<std::size_t>(static_cast<std::byte*>(address) - block->storage)),
                        address, m_slotSize);
}

void ObjectPoolBase::FreeLocked(void* slot)
{
    std::lock_guard lock(m_mutex);
    Free(slot);
}

void* ObjectPoolBase::AllocateLocked()
{
    // A process-wide pool comes here when the calling thread's cache is empty: under the same
    // lock, up to half a cache of the next free slots of the blocks go into the cache (in the
    // order Allocate gives them; no block is added for them), so that a run of creations locks
    // once per half cache. A cache that cannot open (the thread is ending) stays empty.
    ThreadSlotCache* cache = nullptr;
    if (m_threadCache) {
        ThreadSlotCache& own = m_threadCache();
        if (own.count == 0 && (own.state == ThreadSlotCache::kOpen ||
                               (own.state == ThreadSlotCache::kUnopened && OpenThreadCache(own))))
            cache = &own;
    }
    std::lock_guard lock(m_mutex);
    void* first = Allocate();
    if (!first || !cache)
        return first;
    void* taken[ThreadSlotCache::kCapacity / 2];
    std::size_t count = TakeFree(m_blocks, m_blockCount, m_slotSize, taken, std::size(taken));
    // The cache hands out its last entry first.
    while (count != 0)
        cache->slots[cache->count++] = taken[--count];
    return first;
}

std::size_t ObjectPoolBase::TakeSlots(void** out, std::size_t count)
{
    std::size_t taken = 0;
    if (m_threadCache) {
        ThreadSlotCache& cache = m_threadCache();
        while (taken < count && cache.count != 0)
            out[taken++] = cache.slots[--cache.count];
    }
    if (taken == count)
        return taken;
    std::lock_guard lock(m_mutex);
    for (;;) {
        taken += TakeFree(m_blocks, m_blockCount, m_slotSize, out + taken, count - taken);
        if (taken == count)
            return taken;
        void* slot = Allocate();  // every block is full: adds one
        if (!slot)
            return taken;
        out[taken++] = slot;
    }
}

ObjectPoolBase::ThreadSlotCache* ObjectPoolBase::MakeThreadCache(ThreadSlotCache** owner)
{
    if (t_threadEnding)
        return &g_closedCache;
    // The C heap: the memory layer's own allocations may come from pools.
    void* memory = std::calloc(1, sizeof(ThreadSlotCache));
    if (!memory)
        return &g_closedCache;
    t_cacheCloser.armed = true;  // the first cache of a thread registers its exit handler
    auto* cache = ::new (memory) ThreadSlotCache();
    cache->owner = owner;
    cache->next = t_threadCaches;
    t_threadCaches = cache;
    return cache;
}

bool ObjectPoolBase::OpenThreadCache(ThreadSlotCache& cache)
{
    if (cache.state == ThreadSlotCache::kClosed)
        return false;
    if (t_threadEnding) {
        cache.state = ThreadSlotCache::kClosed;
        return false;
    }
    cache.pool = this;
    cache.state = ThreadSlotCache::kOpen;
    return true;
}

void ObjectPoolBase::ReturnSlotPastCache(ThreadSlotCache& cache, void* slot)
{
    if (cache.state == ThreadSlotCache::kOpen ||
        (cache.state == ThreadSlotCache::kUnopened && OpenThreadCache(cache))) {
        if (cache.count == ThreadSlotCache::kCapacity)
            ReturnCachedSlots(cache, ThreadSlotCache::kCapacity / 2);
        cache.slots[cache.count++] = slot;
        return;
    }
    FreeLocked(slot);
}

void ObjectPoolBase::CloseThreadCache(ThreadSlotCache& cache)
{
    ReturnCachedSlots(cache, cache.count);
    cache.state = ThreadSlotCache::kClosed;
}

void ObjectPoolBase::ReturnCachedSlots(ThreadSlotCache& cache, std::uint32_t count)
{
    // Free for each slot, last cached first; a thread's returns in a row mostly lie in one block,
    // so the previous slot's block is tried before the search.
    std::lock_guard lock(m_mutex);
    Block* block = nullptr;
    const std::byte* begin = nullptr;
    const std::byte* end = nullptr;
    for (; count != 0; --count) {
        void* address = cache.slots[--cache.count];
        const auto* p = static_cast<const std::byte*>(address);
        if (p < begin || p >= end) {
            block = FindBlock(address);
            if (!block)
                continue;
            begin = block->storage;
            end = begin + block->capacity * m_slotSize;
        }
        ReleaseLiveSlot(*block, SlotOf(static_cast<std::size_t>(p - begin)), address, m_slotSize);
    }
}

void ObjectPoolBase::ReturnCallingThreadSlots()
{
    if (!m_threadCache)
        return;
    ThreadSlotCache& cache = m_threadCache();
    while (cache.count != 0)
        Free(cache.slots[--cache.count]);
}

void ObjectPoolBase::Destroy()
{
    // Destructors run without the mutex and may release other objects of this pool (which then
    // return their slots through Free), so every slot is tested for liveness right before it is
    // destroyed instead of walking a range that may change underneath.
    for (std::size_t b = 0;; ++b) {
        std::uint64_t capacity;
        {
            std::lock_guard lock(m_mutex);
            if (b >= m_blockCount)
                break;
            capacity = m_blocks[b].capacity;
        }
        for (std::uint64_t s = 0; s < capacity; ++s) {
            void* slot = nullptr;
            {
                std::lock_guard lock(m_mutex);
                const Block& block = m_blocks[b];
                if (block.IsLive(s))
                    slot = block.storage + s * m_slotSize;
            }
            if (slot)
                m_destroySlot(slot);
        }
    }
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_blockCount; ++i)
        ReleaseBlock(m_blocks[i]);
    memory::Deallocate(m_blocks);
    m_blocks = nullptr;
    m_blockCount = 0;
    m_blockCapacity = 0;
}

void ObjectPoolBase::MarkSlotReady(void* slot, bool ready) noexcept
{
    if (!m_walkable)
        return;
    // The slot is live, so its block stays where it is; the block list itself changes only under
    // the mutex.
    std::lock_guard lock(m_mutex);
    if (Block* block = FindBlock(slot))
        block->ready[SlotOf(static_cast<std::size_t>(static_cast<std::byte*>(slot) - block->storage))].store(
            ready ? 1 : 0, std::memory_order_release);
}

void ObjectPoolControlBlock::FreeBlock() noexcept
{
    ObjectPoolBase* pool = m_pool;
    void* slot = this;
    pool->MarkSlotReady(slot, false);
    this->~ObjectPoolControlBlock();
    pool->ReturnSlot(slot);
}

namespace util {

void* PoolAllocate(ObjectPoolBase& pool) { return pool.Allocate(); }

void* PoolAllocateLocked(ObjectPoolBase& pool) { return pool.AllocateLocked(); }

}  // namespace util
}  // namespace kor
