#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

namespace kor {

// Counts and lifetime of one shared object. strong counts the strong handles; weak counts the
// weak handles plus one held jointly by all strong handles while strong is above 0. A fresh block
// starts at strong 1, weak 1. DestroyObject runs once, when strong falls to 0; FreeBlock runs once,
// when weak falls to 0 (always after DestroyObject). Every count change that another handle could
// race is a full-barrier atomic operation, so handles of one block may be copied and released on
// any threads at once.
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

    void AddStrong() noexcept { m_counts.fetch_add(kOneStrong); }
    void AddWeak() noexcept { m_counts.fetch_add(kOneWeak); }
    // AddWeak on a fresh block that no other thread can reach yet (a new object's self reference).
    void AddWeakToFresh() noexcept
    {
        m_counts.store(m_counts.load(std::memory_order_relaxed) + kOneWeak, std::memory_order_relaxed);
    }

    // Drops one strong reference; the last one destroys the object and then drops the strong
    // handles' joint weak reference.
    void Release() noexcept { ReleaseCount(1); }
    void ReleaseWeak() noexcept { ReleaseWeakCount(1); }

    // Release and ReleaseWeak for count references of the caller's at once (count >= 1), in one
    // count change: a holder that gathered several references of a block (see the handles' Disown)
    // gives them back together. The object and the block go exactly when count single releases
    // would have let them go.
    void ReleaseCount(std::uint32_t count) noexcept
    {
        if (ReleaseCountKeepingWeak(count))
            ReleaseSharedWeak(1);  // KeepingWeak found other weak references
    }

    // ReleaseCount for a holder that gives weak references of this block back later anyway: when
    // the object dies while other weak references remain, the strong handles' joint weak reference
    // passes to the caller (true), to go with the caller's others in one count change, instead of
    // one of its own now. The object goes exactly when it would have; the block goes now when the
    // joint reference was its last.
    bool ReleaseCountKeepingWeak(std::uint32_t count) noexcept
    {
        // Strong count and weak 1, read in one step: the caller's references are the block's only
        // ones, so no other thread can copy, lock or release a handle of it any more. The count
        // changes are then plain stores (strong 0 while the object is destroyed, as below), which
        // spares a handle that was never shared its two atomic read-modify-writes.
        const std::uint64_t strong = kOneStrong * count;
        if (m_counts.load(std::memory_order_acquire) == (strong | kOneWeak)) {
            m_counts.store(kOneWeak, std::memory_order_relaxed);
            DestroyObject();
            m_counts.store(0, std::memory_order_relaxed);
            FreeBlock();
            return false;
        }
        if (static_cast<std::uint32_t>(StrongOf(m_counts.fetch_sub(strong))) != count)
            return false;
        DestroyObject();
        // The joint reference alone left: the block goes without a read-modify-write (see
        // ReleaseWeakCount).
        if (m_counts.load(std::memory_order_acquire) == kOneWeak) {
            m_counts.store(0, std::memory_order_relaxed);
            FreeBlock();
            return false;
        }
        return true;
    }

    void ReleaseWeakCount(std::uint32_t count) noexcept
    {
        // Strong 0 and weak count: the caller's references are the block's last ones, and no other
        // thread can reach the block any more, so it goes without a read-modify-write (as above).
        const std::uint64_t weak = kOneWeak * count;
        if (m_counts.load(std::memory_order_acquire) == weak) {
            m_counts.store(0, std::memory_order_relaxed);
            FreeBlock();
            return;
        }
        ReleaseSharedWeak(count);
    }

    // Adds a strong reference unless strong is already 0: the test and the increment are one
    // atomic step, so a dying object is never revived.
    bool TryAddStrong() noexcept
    {
        std::uint64_t counts = m_counts.load();
        while (StrongOf(counts) != 0) {
            if (m_counts.compare_exchange_weak(counts, counts + kOneStrong))
                return true;
        }
        return false;
    }

    std::int32_t GetStrongCount() const noexcept { return StrongOf(m_counts.load(std::memory_order_relaxed)); }
    std::int32_t GetWeakCount() const noexcept { return WeakOf(m_counts.load(std::memory_order_relaxed)); }

protected:
    virtual ~SharedControlBlock() = default;

private:
    // ReleaseWeakCount past its check for the block's last references.
    void ReleaseSharedWeak(std::uint32_t count) noexcept
    {
        if (static_cast<std::uint32_t>(WeakOf(m_counts.fetch_sub(kOneWeak * count))) == count)
            FreeBlock();
    }

    // Both counts in one atomic word, strong in the first four bytes and weak in the next four (the
    // layout of two 32-bit counts): Release reads them together in one load.
    static constexpr unsigned kStrongShift = std::endian::native == std::endian::little ? 0 : 32;
    static constexpr unsigned kWeakShift = 32 - kStrongShift;
    static constexpr std::uint64_t kOneStrong = std::uint64_t{1} << kStrongShift;
    static constexpr std::uint64_t kOneWeak = std::uint64_t{1} << kWeakShift;
    static std::int32_t StrongOf(std::uint64_t counts) noexcept
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(counts >> kStrongShift));
    }
    static std::int32_t WeakOf(std::uint64_t counts) noexcept
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(counts >> kWeakShift));
    }

    std::atomic<std::uint64_t> m_counts{kOneStrong | kOneWeak};
};

// Blocks whose object lies right behind the block in one allocation or slot (the pooled-inline
// and typed-object-pool kinds). The allocation or slot starts with the block, so the block's own
// address is the memory to give back; the subclass decides where it goes.
class InPlaceControlBlock : public SharedControlBlock {
public:
    explicit InPlaceControlBlock(void* object) noexcept : m_object(object) {}

    void* GetObject() const noexcept { return m_object; }

protected:
    // DestroyObject of one T: destroys it without freeing its memory, once; false when it was
    // already gone.
    template <class T>
    bool DestroyInPlace() noexcept
    {
        T* object = static_cast<T*>(m_object);
        if (!object)
            return false;
        m_object = nullptr;
        object->~T();
        return true;
    }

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
    void DestroyObject() noexcept override { this->template DestroyInPlace<T>(); }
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
