#pragma once

#include "core/SharedPtr.h"
#include "heap/Reciprocal.h"

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Typed object pools: a process-wide list of storage blocks per pooled type, with a dense slot
// permutation per block so that taking and returning a slot is constant time with no header per
// object. Slots of a shared type hold the control block followed by the object. In front of a
// process-wide pool's mutex each thread keeps the slots it returned and takes them again first, so
// that a thread that makes and releases objects in turn never locks.
namespace kor {

// Declares a pooled type next to its definition:
//   KOR_OBJECT_POOL_TRAITS(kor::ui::Text, 6144, true)
// kFirstBlockCapacity is the first block's slot count; kShared says whether slots hold a
// kor::shared_ptr control block in front of the object.
template <class T> struct ObjectPoolTraits;

// A shared pooled type whose live objects are visited (ObjectPool::ForEachLive) declares
//   KOR_WALKABLE_OBJECT_POOL_TRAITS(Type, firstBlockCapacity)
// Its pool takes and returns every slot under the mutex (no per-thread slot caches) and marks the
// slots whose control block is set up.
#define KOR_WALKABLE_OBJECT_POOL_TRAITS(Type, firstBlockCapacity)                \
    template <>                                                                  \
    struct kor::ObjectPoolTraits<Type> {                                         \
        static constexpr std::uint64_t kFirstBlockCapacity = (firstBlockCapacity); \
        static constexpr bool kShared = true;                                    \
        static constexpr bool kWalkable = true;                                  \
    }

#define KOR_OBJECT_POOL_TRAITS(Type, firstBlockCapacity, shared)                 \
    template <>                                                                  \
    struct kor::ObjectPoolTraits<Type> {                                         \
        static constexpr std::uint64_t kFirstBlockCapacity = (firstBlockCapacity); \
        static constexpr bool kShared = (shared);                                \
    }

// The type-independent part of a pool; the slot size and the in-place destruction of a slot
// come from ObjectPool<T>.
class ObjectPoolBase {
public:
    struct Block {
        std::byte* storage = nullptr;       // capacity slots
        std::uint64_t* order = nullptr;     // [0, live) live slots, [live, capacity) free ones in hand-out order
        std::uint64_t* position = nullptr;  // position[s]: where slot s stands in order
        std::uint64_t live = 0;
        std::uint64_t capacity = 0;
        // Walkable pools: ready[s] is set while slot s holds a set-up control block.
        std::atomic<std::uint8_t>* ready = nullptr;

        // Gives a cleared record storage for capacity slots and the identity order (and the ready
        // marks, all clear, when walkable). A failed allocation is fatal.
        void Init(std::uint64_t capacity, std::size_t slotSize, std::size_t alignment, bool walkable);
        bool IsLive(std::uint64_t slot) const { return position[slot] < live; }
        // The next free slot in hand-out order becomes live; its index. The block has room.
        std::uint64_t TakeNext() noexcept
        {
            const std::uint64_t slot = order[live];
            position[slot] = live;
            ++live;
            return slot;
        }
        // Live slot becomes the next free one: it trades places in the order with the last live slot.
        void Release(std::uint64_t slot) noexcept
        {
            const std::uint64_t pos = position[slot];
            const std::uint64_t last = order[live - 1];
            position[last] = pos;
            order[pos] = last;
            order[live - 1] = slot;
            position[slot] = live - 1;
            --live;
        }
    };

    using DestroySlotFunction = void (*)(void* slot);

    // The slots one thread returned to one process-wide pool, taken again last in, first out. The
    // slots stay live in their blocks while they wait here. A thread's caches go back to their pools
    // when the thread ends; slots returned after that (by statics destroyed at exit) go straight back.
    // A cache is made on the heap on its thread's first use: thread-local storage holds only a
    // pointer to it per pooled type, since that storage sits on every thread's stack, and threads of
    // other libraries start with small stacks (64 KiB for the audio output's).
    struct ThreadSlotCache {
        static constexpr std::uint32_t kCapacity = 64;
        enum State : std::uint8_t { kUnopened, kOpen, kClosed };

        void* slots[kCapacity] = {};
        std::uint32_t count = 0;
        State state = kUnopened;
        ObjectPoolBase* pool = nullptr;
        ThreadSlotCache* next = nullptr;      // the thread's other caches
        ThreadSlotCache** owner = nullptr;    // the thread-local pointer to this cache
    };
    // The calling thread's cache for the thread-local pointer owner, which is null: a new one, or,
    // once the thread is ending, a closed stand-in shared by all (returns then go straight back).
    static ThreadSlotCache* MakeThreadCache(ThreadSlotCache** owner);
    using ThreadCacheFunction = ThreadSlotCache& (*)();

    ObjectPoolBase(std::size_t slotSize, std::size_t alignment, std::uint64_t firstBlockCapacity,
                   DestroySlotFunction destroySlot, bool walkable = false);
    ObjectPoolBase(const ObjectPoolBase&) = delete;
    ObjectPoolBase& operator=(const ObjectPoolBase&) = delete;
    ~ObjectPoolBase();

    // The type's mutex: held around every Allocate and Free, never while objects are built or destroyed.
    std::mutex& GetMutex() { return m_mutex; }

    // Caller holds the mutex. Takes a slot from the first block with room, adding a block as big
    // as all others together when every block is full. Null only when no block can hold a slot.
    void* Allocate();
    // Caller holds the mutex; the slot's object is already destroyed. An address in no block is
    // ignored; an address that is not a live slot of its block (returned twice) is a fatal error.
    void Free(void* slot);
    void FreeLocked(void* slot);
    // Allocate under the mutex.
    void* AllocateLocked();

    // Caller holds the mutex. The block whose storage holds address, or null.
    Block* FindBlock(const void* address) noexcept
    {
        const auto* p = static_cast<const std::byte*>(address);
        for (std::size_t i = 0; i < m_blockCount; ++i) {
            Block& block = m_blocks[i];
            if (block.storage && p >= block.storage && p < block.storage + block.capacity * m_slotSize)
                return &block;
        }
        return nullptr;
    }
    // Allocate and Free for callers that know the slot size at compile time (single-thread pools
    // taken and given back in bulk every frame).
    template <std::size_t SlotSize>
    void* AllocateSized()
    {
        for (std::size_t i = 0; i < m_blockCount; ++i) {
            Block& block = m_blocks[i];
            if (block.live < block.capacity)
                return TakeFrom<SlotSize>(block);
        }
        return Allocate();
    }
    // The slot at address of block, whose object is destroyed, becomes the block's next free slot.
    template <std::size_t SlotSize>
    void FreeInBlock(Block& block, void* address) noexcept
    {
        const auto offset = static_cast<std::size_t>(static_cast<std::byte*>(address) - block.storage);
        const std::uint64_t slot = offset / SlotSize;
        if (offset % SlotSize != 0 || !block.IsLive(slot)) {
            Free(address);  // reports the fault
            return;
        }
        block.Release(slot);
    }

    // Caller holds the mutex. Appends a block of that capacity.
    Block& AddBlock(std::uint64_t capacity);

    // Destroys every object still live (once each, also when an object's destructor releases
    // others of the same pool), then releases all blocks. A pool's destructor runs it, so a pool of
    // its own must outlive every handle to its objects; the process-wide pools never run it.
    void Destroy();

    // Takes a slot for a new object: the calling thread's last returned one when this is a
    // process-wide pool, else one from the blocks under the mutex. Null only when no block can hold one.
    void* TakeSlot()
    {
        if (m_threadCache) {
            ThreadSlotCache& cache = m_threadCache();
            if (cache.count != 0)
                return cache.slots[--cache.count];
        }
        return AllocateLocked();
    }
    // Takes up to count slots for new objects into out: the calling thread's cached ones first, the
    // rest from the blocks under one hold of the mutex. How many were taken (fewer only when no
    // block can hold more). Slots left unused go back through ReturnSlot.
    std::size_t TakeSlots(void** out, std::size_t count);
    bool UsesThreadCaches() const { return m_threadCache != nullptr; }
    // Gives back a slot whose object is destroyed: into the calling thread's cache of a process-wide
    // pool while the thread runs (half of a full cache goes back to the blocks first), else to the
    // blocks under the mutex.
    void ReturnSlot(void* slot)
    {
        if (m_threadCache) {
            CacheSlot(m_threadCache(), slot);
            return;
        }
        FreeLocked(slot);
    }
    // At the calling thread's end: returns the cache's slots to the blocks; later returns bypass it.
    void CloseThreadCache(ThreadSlotCache& cache);

    // Inspection; caller holds the mutex. The calling thread's cached slots go back to the blocks
    // first, so that the counts are exact for what this thread holds; slots cached by other threads
    // still running count as live.
    std::size_t GetBlockCount()
    {
        ReturnCallingThreadSlots();
        return m_blockCount;
    }
    const Block& GetBlock(std::size_t index)
    {
        ReturnCallingThreadSlots();
        return m_blocks[index];
    }
    std::size_t GetSlotSize() const { return m_slotSize; }

    // Walkable pools: marks the slot's control block as set up (after it is built) or gone (before
    // the slot goes back). Other pools ignore it.
    void MarkSlotReady(void* slot, bool ready) noexcept;
    bool IsWalkable() const { return m_walkable; }

protected:
    // A return to a process-wide pool through the calling thread's cache: the usual case, an open
    // cache with room, is taken here, the rest by ReturnSlotPastCache.
    [[gnu::always_inline]] void CacheSlot(ThreadSlotCache& cache, void* slot) noexcept
    {
        if (cache.state == ThreadSlotCache::kOpen && cache.count != ThreadSlotCache::kCapacity) [[likely]] {
            cache.slots[cache.count++] = slot;
            return;
        }
        ReturnSlotPastCache(cache, slot);
    }
    // The rest of a return to a process-wide pool: opens the thread's cache on its first use, makes
    // room in a full one (half of it goes back to the blocks), or frees under the mutex once the
    // thread is ending.
    void ReturnSlotPastCache(ThreadSlotCache& cache, void* slot);

    // Makes this a process-wide pool whose returned slots wait in the calling thread's cache that
    // cacheOfThread gives. Set once, before the pool is shared.
    void UseThreadCaches(ThreadCacheFunction cacheOfThread) { m_threadCache = cacheOfThread; }

private:
    template <std::size_t SlotSize>
    static void* TakeFrom(Block& block) noexcept
    {
        return block.storage + block.TakeNext() * SlotSize;
    }
    // Registers the cache for return at the thread's end; false once the thread is ending.
    bool OpenThreadCache(ThreadSlotCache& cache);
    // Caller does not hold the mutex. Frees the count most recently cached slots.
    void ReturnCachedSlots(ThreadSlotCache& cache, std::uint32_t count);
    // Caller holds the mutex.
    void ReturnCallingThreadSlots();

    // The slot index of a byte offset into a block's storage, without a division for the offsets
    // that fit 32 bits: returns take it for every slot.
    std::uint64_t SlotOf(std::size_t offset) const noexcept
    {
        if (m_slotDivisor != 0 && offset <= 0xffffffffu)
            return memory::DivideByReciprocal(offset, m_slotDivisor);
        return offset / m_slotSize;
    }

    std::mutex m_mutex;
    ThreadCacheFunction m_threadCache = nullptr;
    Block* m_blocks = nullptr;
    std::size_t m_blockCount = 0;
    std::size_t m_blockCapacity = 0;
    std::size_t m_slotSize;
    std::uint64_t m_slotDivisor;  // memory::ReciprocalOf(m_slotSize), for SlotOf
    std::size_t m_alignment;
    DestroySlotFunction m_destroySlot;
    bool m_walkable = false;
};

namespace util {
// Caller holds pool.GetMutex().
void* PoolAllocate(ObjectPoolBase& pool);
// Takes the pool's mutex itself.
void* PoolAllocateLocked(ObjectPoolBase& pool);
}  // namespace util

// Control block of a shared pooled object: the slot starts with it; FreeBlock returns the slot (a
// walkable pool's: other pools' blocks return theirs on their own, see ObjectPool<T>::PoolBlock).
class ObjectPoolControlBlock : public InPlaceControlBlock {
public:
    ObjectPoolControlBlock(ObjectPoolBase* pool, void* object) noexcept : InPlaceControlBlock(object), m_pool(pool) {}
    void FreeBlock() noexcept override;

protected:
    ObjectPoolBase* GetPool() const noexcept { return m_pool; }

private:
    ObjectPoolBase* m_pool;
};

namespace detail {
// The control block of a walkable pool's slot. The pool holds a weak reference of its own while the
// object lives, so that a block is never at strong 1 and weak 1, where a release takes the counts
// with plain stores that a visit's lock (ForEachLive) could race; the reference goes with the object.
template <class T>
class WalkablePoolBlockFor final : public ObjectPoolControlBlock {
public:
    using ObjectPoolControlBlock::ObjectPoolControlBlock;
    void DestroyObject() noexcept override
    {
        if (DestroyInPlace<T>())
            ReleaseWeak();
    }
};

template <class Traits>
constexpr bool WalkableTraits()
{
    if constexpr (requires { Traits::kWalkable; })
        return Traits::kWalkable;
    else
        return false;
}
}  // namespace detail

template <class T>
class ObjectPool final : public ObjectPoolBase {
public:
    static constexpr bool kShared = ObjectPoolTraits<T>::kShared;
    static constexpr bool kWalkable = detail::WalkableTraits<ObjectPoolTraits<T>>();
    static_assert(!kWalkable || kShared, "a walkable pool holds shared objects");

    explicit ObjectPool(std::uint64_t firstBlockCapacity = ObjectPoolTraits<T>::kFirstBlockCapacity)
        : ObjectPoolBase(kSlotSize, kStorageAlign, firstBlockCapacity, &DestroySlot, kWalkable)
    {
    }

    // Walkable pools, any thread, no lock of this pool held. Calls visit(shared_ptr<T>&) on every
    // object whose strong count is not 0, holding a strong handle while it runs. Slots being set up
    // or given back, and objects kept only by weak handles, are skipped; objects made or released
    // meanwhile may or may not be seen. visit runs without the pool's mutex, so it may make and
    // release objects of this pool.
    template <class Visit>
    void ForEachLive(Visit&& visit)
    {
        static_assert(kWalkable, "only walkable pools can be visited");
        std::vector<shared_ptr<T>> held;
        {
            std::lock_guard lock(GetMutex());
            for (std::size_t b = 0; b < GetBlockCount(); ++b) {
                const ObjectPoolBase::Block& block = GetBlock(b);
                for (std::uint64_t pos = 0; pos < block.live; ++pos) {
                    const std::uint64_t s = block.order[pos];
                    // The mark is set after the block is built and cleared before it goes: with it
                    // set, the block is whole, and the slot cannot be taken again while we hold the mutex.
                    if (block.ready[s].load(std::memory_order_acquire) == 0)
                        continue;
                    auto* control = reinterpret_cast<Block*>(block.storage + s * kSlotSize);
                    if (control->TryAddStrong())
                        held.push_back(shared_ptr<T>::AdoptBlock(
                            control, std::launder(reinterpret_cast<T*>(block.storage + s * kSlotSize + kObjectOffset))));
                }
            }
        }
        // Handles dropped here may release objects, which takes the mutex again.
        for (shared_ptr<T>& object : held)
            visit(object);
    }

    // The process-wide pool of T, made on first use (any thread) with one block of the type's
    // first-block capacity. It is never torn down: at exit, handles may still be held by statics
    // destroyed later and by threads still running, which go on using their objects and release
    // them afterwards. Objects still alive then keep their slots, and the blocks stay reachable
    // from the pool's static storage, so a leak check counts nothing lost.
    static ObjectPool& GetBlockList()
    {
        alignas(ObjectPool) static std::byte storage[sizeof(ObjectPool)];
        static ObjectPool* const pool = [] {
            auto* made = ::new (storage) ObjectPool();
            if constexpr (!kWalkable)
                made->UseThreadCaches(&ThreadCache);
            return made;
        }();
        return *pool;
    }

    // A new T in a slot of this pool, control block in front; empty only when no slot can be made.
    template <class... Args>
    shared_ptr<T> Create(Args&&... args)
    {
        static_assert(kShared, "slots of this type hold no control block");
        // TakeSlot with the cache reached directly.
        void* slot;
        if constexpr (kWalkable)
            slot = AllocateLocked();
        else if (ThreadSlotCache& cache = ThreadCache(); UsesThreadCaches() && cache.count != 0) {
            slot = cache.slots[--cache.count];
            if constexpr (kLineSlots) {
                if (cache.count != 0)
                    PrefetchSlot(cache.slots[cache.count - 1]);
            }
        } else {
            slot = AllocateLocked();
        }
        if (!slot)
            return {};
        return CreateInSlot(slot, std::forward<Args>(args)...);
    }

    // A new T, control block in front, in a slot this pool handed out (TakeSlots) that holds nothing.
    template <class... Args>
    shared_ptr<T> CreateInSlot(void* slot, Args&&... args)
    {
        static_assert(kShared, "slots of this type hold no control block");
        T* object;
        try {
            object = ::new (static_cast<std::byte*>(slot) + kObjectOffset) T(std::forward<Args>(args)...);
        } catch (...) {
            ReturnSlot(slot);
            throw;
        }
        auto* control = ::new (slot) Block(this, object);
        if constexpr (kWalkable) {
            control->AddWeakToFresh();  // the pool's own (see WalkablePoolBlockFor)
            MarkSlotReady(slot, true);
        }
        return shared_ptr<T>::AdoptBlock(control, object);
    }

    // The bytes of one slot (control block, if any, and object).
    static constexpr std::size_t SlotBytes() { return kSlotSize; }

    // Create on the process-wide pool.
    template <class... Args>
    static shared_ptr<T> MakeShared(Args&&... args)
    {
        return GetBlockList().Create(std::forward<Args>(args)...);
    }

private:
    // The block of a slot of a pool that is not walkable: its return reaches this type's thread
    // cache directly instead of through the pool's cache function.
    class PoolBlock final : public ObjectPoolControlBlock {
    public:
        using ObjectPoolControlBlock::ObjectPoolControlBlock;
        void DestroyObject() noexcept override { DestroyInPlace<T>(); }
        void FreeBlock() noexcept override
        {
            auto* pool = static_cast<ObjectPool*>(GetPool());
            void* slot = this;
            this->~PoolBlock();
            pool->ReturnOwnSlot(slot);
        }
    };
    using Block = std::conditional_t<kWalkable, detail::WalkablePoolBlockFor<T>, PoolBlock>;

    // ReturnSlot with this type's cache reached directly.
    void ReturnOwnSlot(void* slot) noexcept
    {
        if (UsesThreadCaches()) {
            CacheSlot(ThreadCache(), slot);
            return;
        }
        FreeLocked(slot);
    }

    static constexpr std::size_t kObjectOffset =
        kShared ? (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T) : 0;
    static constexpr std::size_t kSlotAlign = kShared && alignof(Block) > alignof(T) ? alignof(Block) : alignof(T);
    static constexpr std::size_t kPackedSlotSize =
        (kObjectOffset + sizeof(T) + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
    // Slots of four cache lines or more start on a line and fill whole lines, so that each spans the
    // fewest lines (a 576-byte slot 16 bytes past a line start spans 10 lines, on one 9): making and
    // taking down such an object touches every line of its slot.
    static constexpr std::size_t kCacheLine = 64;
    static constexpr bool kLineSlots = kPackedSlotSize >= 4 * kCacheLine && kSlotAlign <= kCacheLine;
    static constexpr std::size_t kSlotSize =
        kLineSlots ? (kPackedSlotSize + kCacheLine - 1) / kCacheLine * kCacheLine : kPackedSlotSize;
    static constexpr std::size_t kStorageAlign = kLineSlots ? kCacheLine : kSlotAlign > 16 ? kSlotAlign : 16;

    // The calling thread's cache of the process-wide pool of T (the pointer is constant-initialised:
    // no guard).
    static ThreadSlotCache& ThreadCache()
    {
        static thread_local ThreadSlotCache* cache = nullptr;
        if (!cache) [[unlikely]]
            cache = MakeThreadCache(&cache);
        return *cache;
    }

    // A constructor writes every line of a large slot, which has mostly left the cache since it
    // was returned: the slot the next make takes is fetched while the caller works on this one, so
    // that its misses overlap that work instead of stalling the next constructor.
    static void PrefetchSlot(const void* slot)
    {
        for (std::size_t at = 0; at < kSlotSize; at += kCacheLine)
            __builtin_prefetch(static_cast<const std::byte*>(slot) + at, 1, 3);
    }

    static void DestroySlot(void* slot)
    {
        // A shared slot's object may already be gone while weak handles keep the slot; its block
        // then has no object and DestroyObject does nothing.
        if constexpr (kShared)
            static_cast<Block*>(slot)->DestroyObject();
        else
            static_cast<T*>(slot)->~T();
    }
};

}  // namespace kor
