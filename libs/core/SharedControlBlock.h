#pragma once

#include <atomic>
#include <cstdint>

namespace kor {

// Counts and lifetime of one shared object. strong counts the strong handles; weak counts the
// weak handles plus one held jointly by all strong handles while strong is above 0. A fresh block
// starts at strong 1, weak 1. DestroyObject runs once, when strong falls to 0; FreeBlock runs once,
// when weak falls to 0 (always after DestroyObject). Every count change is a full-barrier atomic
// operation, so handles of one block may be copied and released on any threads at once.
//
// A kind of block (where the object lives and where the memory goes back) is a subclass; a kind
// made elsewhere (for example a pool of packets) only has to implement the two operations.
class SharedControlBlock {
public:
    SharedControlBlock() = default;
    SharedControlBlock(const SharedControlBlock&) = delete;
    SharedControlBlock& operator=(const SharedControlBlock&) = delete;

    // Destroys the managed object(s) and forgets them. Called once, by the last strong release;
    // a second call must do nothing (pool teardown may reach an object that is already gone).
    virtual void DestroyObject() noexcept = 0;
    // Gives the block's memory back; the block is gone afterwards. Called once, by the last weak release.
    virtual void FreeBlock() noexcept = 0;

    void AddStrong() noexcept { m_strong.fetch_add(1); }
    void AddWeak() noexcept { m_weak.fetch_add(1); }

    // Drops one strong reference; the last one destroys the object and then drops the strong
    // handles' joint weak reference.
    void Release() noexcept
    {
        if (m_strong.fetch_sub(1) == 1) {
            DestroyObject();
            ReleaseWeak();
        }
    }

    void ReleaseWeak() noexcept
    {
        if (m_weak.fetch_sub(1) == 1)
            FreeBlock();
    }

    // Adds a strong reference unless strong is already 0: the test and the increment are one
    // atomic step, so a dying object is never revived.
    bool TryAddStrong() noexcept
    {
        std::int32_t strong = m_strong.load();
        while (strong != 0) {
            if (m_strong.compare_exchange_weak(strong, strong + 1))
                return true;
        }
        return false;
    }

    std::int32_t GetStrongCount() const noexcept { return m_strong.load(std::memory_order_relaxed); }
    std::int32_t GetWeakCount() const noexcept { return m_weak.load(std::memory_order_relaxed); }

protected:
    virtual ~SharedControlBlock() = default;

private:
    std::atomic<std::int32_t> m_strong{1};
    std::atomic<std::int32_t> m_weak{1};
};

// Blocks whose object lies right behind the block in one allocation or slot (the pooled-inline,
// typed-object-pool and packet-pool kinds). The subclass decides where the memory goes back.
class InPlaceControlBlock : public SharedControlBlock {
public:
    InPlaceControlBlock(void* slot, void* object) noexcept : m_slot(slot), m_object(object) {}

    void* GetSlot() const noexcept { return m_slot; }
    void* GetObject() const noexcept { return m_object; }

protected:
    void* m_slot;    // the allocation or pool slot that holds block and object
    void* m_object;  // null once DestroyObject has run
};

// Block and object from kor::memory::PoolAllocate (the calling thread's block pools when it has
// them): the last release must then happen on that thread.
class PooledInlineControlBlock : public InPlaceControlBlock {
public:
    using InPlaceControlBlock::InPlaceControlBlock;
    void FreeBlock() noexcept override;
};

// count objects right behind the block, all in one allocation from the allocator stack
// (kor::MakeShared).
class InlineControlBlock : public SharedControlBlock {
public:
    InlineControlBlock(void* firstObject, std::uint64_t count) noexcept : m_count(count), m_object(firstObject) {}
    void FreeBlock() noexcept override;

protected:
    std::uint64_t m_count;
    void* m_object;  // null once DestroyObject has run
};

namespace detail {

// DestroyObject for the in-place kinds: one T, destroyed without freeing its memory.
template <class T, class Kind>
class InPlaceBlockFor final : public Kind {
public:
    using Kind::Kind;
    void DestroyObject() noexcept override
    {
        T* object = static_cast<T*>(this->m_object);
        if (!object)
            return;
        this->m_object = nullptr;
        object->~T();
    }
};

template <class T>
class InlineBlockFor final : public InlineControlBlock {
public:
    using InlineControlBlock::InlineControlBlock;
    void DestroyObject() noexcept override
    {
        T* first = static_cast<T*>(m_object);
        if (!first)
            return;
        m_object = nullptr;
        for (std::uint64_t i = 0; i < m_count; ++i)
            first[i].~T();
    }
};

// Adoption of an object made with new: the object is deleted on its own, then the block.
template <class T>
class OwningBlockFor final : public SharedControlBlock {
public:
    explicit OwningBlockFor(T* object) noexcept : m_object(object) {}
    void DestroyObject() noexcept override
    {
        T* object = m_object;
        m_object = nullptr;
        delete object;
    }
    void FreeBlock() noexcept override { delete this; }

private:
    T* m_object;
};

}  // namespace detail
}  // namespace kor
