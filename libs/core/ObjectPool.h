#pragma once

#include "core/SharedPtr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

// Typed object pools: a process-wide list of storage blocks per pooled type, with a dense slot
// permutation per block so that taking and returning a slot is constant time with no header per
// object. Slots of a shared type hold the control block followed by the object.
namespace kor {

// Declares a pooled type next to its definition:
//   KOR_OBJECT_POOL_TRAITS(kor::ui::Text, 6144, true)
// kFirstBlockCapacity is the first block's slot count; kShared says whether slots hold a
// kor::shared_ptr control block in front of the object.
template <class T> struct ObjectPoolTraits;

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

        // Gives a cleared record storage for capacity slots and the identity order. A failed
        // allocation is fatal.
        void Init(std::uint64_t capacity, std::size_t slotSize, std::size_t alignment);
        bool IsLive(std::uint64_t slot) const { return position[slot] < live; }
    };

    using DestroySlotFunction = void (*)(void* slot);

    ObjectPoolBase(std::size_t slotSize, std::size_t alignment, std::uint64_t firstBlockCapacity,
                   DestroySlotFunction destroySlot);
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

    // Caller holds the mutex. Appends a block of that capacity.
    Block& AddBlock(std::uint64_t capacity);

    // Destroys every object still live (once each, also when an object's destructor releases
    // others of the same pool), then releases all blocks. A pool's destructor runs it, so a pool of
    // its own must outlive every handle to its objects; the process-wide pools never run it.
    void Destroy();

    // Inspection; caller holds the mutex.
    std::size_t GetBlockCount() const { return m_blockCount; }
    const Block& GetBlock(std::size_t index) const { return m_blocks[index]; }
    std::size_t GetSlotSize() const { return m_slotSize; }

private:
    std::mutex m_mutex;
    Block* m_blocks = nullptr;
    std::size_t m_blockCount = 0;
    std::size_t m_blockCapacity = 0;
    std::size_t m_slotSize;
    std::size_t m_alignment;
    DestroySlotFunction m_destroySlot;
};

namespace util {
// Caller holds pool.GetMutex().
void* PoolAllocate(ObjectPoolBase& pool);
// Takes the pool's mutex itself.
void* PoolAllocateLocked(ObjectPoolBase& pool);
}  // namespace util

// Control block of a shared pooled object: the slot starts with it; FreeBlock returns the slot.
class ObjectPoolControlBlock : public InPlaceControlBlock {
public:
    ObjectPoolControlBlock(ObjectPoolBase* pool, void* slot, void* object) noexcept
        : InPlaceControlBlock(slot, object), m_pool(pool)
    {
    }
    void FreeBlock() noexcept override;

private:
    ObjectPoolBase* m_pool;
};

template <class T>
class ObjectPool final : public ObjectPoolBase {
public:
    static constexpr bool kShared = ObjectPoolTraits<T>::kShared;

    explicit ObjectPool(std::uint64_t firstBlockCapacity = ObjectPoolTraits<T>::kFirstBlockCapacity)
        : ObjectPoolBase(kSlotSize, kStorageAlign, firstBlockCapacity, &DestroySlot)
    {
    }

    // The process-wide pool of T, made on first use (any thread) with one block of the type's
    // first-block capacity. It is never torn down: at exit, handles may still be held by statics
    // destroyed later and by threads still running, which go on using their objects and release
    // them afterwards. Objects still alive then keep their slots, and the blocks stay reachable
    // from the pool's static storage, so a leak check counts nothing lost.
    static ObjectPool& GetBlockList()
    {
        alignas(ObjectPool) static std::byte storage[sizeof(ObjectPool)];
        static ObjectPool* const pool = ::new (storage) ObjectPool();
        return *pool;
    }

    // A new T in a slot of this pool, control block in front; empty only when no slot can be made.
    template <class... Args>
    shared_ptr<T> Create(Args&&... args)
    {
        static_assert(kShared, "slots of this type hold no control block");
        void* slot = util::PoolAllocateLocked(*this);
        if (!slot)
            return {};
        T* object;
        try {
            object = ::new (static_cast<std::byte*>(slot) + kObjectOffset) T(std::forward<Args>(args)...);
        } catch (...) {
            FreeLocked(slot);
            throw;
        }
        return shared_ptr<T>::AdoptBlock(::new (slot) Block(this, slot, object), object);
    }

    // Create on the process-wide pool.
    template <class... Args>
    static shared_ptr<T> MakeShared(Args&&... args)
    {
        return GetBlockList().Create(std::forward<Args>(args)...);
    }

private:
    using Block = detail::InPlaceBlockFor<T, ObjectPoolControlBlock>;

    static constexpr std::size_t kObjectOffset =
        kShared ? (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T) : 0;
    static constexpr std::size_t kSlotAlign = kShared && alignof(Block) > alignof(T) ? alignof(Block) : alignof(T);
    static constexpr std::size_t kSlotSize = (kObjectOffset + sizeof(T) + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
    static constexpr std::size_t kStorageAlign = kSlotAlign > 16 ? kSlotAlign : 16;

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
