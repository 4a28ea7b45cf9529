#pragma once

#include "core/SharedControlBlock.h"
#include "heap/Memory.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

// The program's reference-counted handle: {control block, object}, two words. Copies and
// releases of handles to one object may run on different threads; one handle object must not be
// written on one thread while another reads it.
namespace kor {

template <class T> class shared_ptr;
template <class T> class weak_ptr;
template <class T> class EnableSharedFromThis;

namespace detail {
struct AdoptTag {};
}

template <class T>
class shared_ptr {
public:
    using element_type = T;

    constexpr shared_ptr() noexcept = default;
    constexpr shared_ptr(std::nullptr_t) noexcept {}

    // Adopts an object made with new (its own block, deleted with its static type Y); null gives
    // an empty handle.
    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    explicit shared_ptr(Y* object)
    {
        if (object)
            AdoptFresh(new detail::OwningBlockFor<Y>(object), object);
    }

    shared_ptr(const shared_ptr& other) noexcept : m_control(other.m_control), m_object(other.m_object)
    {
        if (m_control)
            m_control->AddStrong();
    }

    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    shared_ptr(const shared_ptr<Y>& other) noexcept : m_control(other.m_control), m_object(other.m_object)
    {
        if (m_control)
            m_control->AddStrong();
    }

    // Shares other's block but points at object (a member or another view of the same allocation).
    template <class Y>
    shared_ptr(const shared_ptr<Y>& other, T* object) noexcept : m_control(other.m_control), m_object(object)
    {
        if (m_control)
            m_control->AddStrong();
    }

    shared_ptr(shared_ptr&& other) noexcept : m_control(other.m_control), m_object(other.m_object)
    {
        other.m_control = nullptr;
        other.m_object = nullptr;
    }

    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    shared_ptr(shared_ptr<Y>&& other) noexcept : m_control(other.m_control), m_object(other.m_object)
    {
        other.m_control = nullptr;
        other.m_object = nullptr;
    }

    ~shared_ptr()
    {
        if (m_control)
            m_control->Release();
    }

    shared_ptr& operator=(const shared_ptr& other) noexcept
    {
        Assign(other.m_control, other.m_object);
        return *this;
    }

    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    shared_ptr& operator=(const shared_ptr<Y>& other) noexcept
    {
        Assign(other.m_control, other.m_object);
        return *this;
    }

    shared_ptr& operator=(shared_ptr&& other) noexcept
    {
        if (this != &other)
            MoveFrom(other.m_control, other.m_object);
        return *this;
    }

    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    shared_ptr& operator=(shared_ptr<Y>&& other) noexcept
    {
        MoveFrom(other.m_control, other.m_object);
        return *this;
    }

    shared_ptr& operator=(std::nullptr_t) noexcept
    {
        Reset();
        return *this;
    }

    void Reset() noexcept
    {
        if (SharedControlBlock* old = Disown())
            old->Release();
    }

    void Swap(shared_ptr& other) noexcept
    {
        std::swap(m_control, other.m_control);
        std::swap(m_object, other.m_object);
    }

    T* Get() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

    // Empties the handle without releasing its strong reference, which passes to the caller (given
    // back later with the block's Release or ReleaseCount); the block, or null for an empty handle.
    SharedControlBlock* Disown() noexcept
    {
        SharedControlBlock* control = m_control;
        m_control = nullptr;
        m_object = nullptr;
        return control;
    }

    // Number of strong handles, 0 for an empty handle; only a hint while other threads hold handles.
    std::int32_t UseCount() const noexcept { return m_control ? m_control->GetStrongCount() : 0; }
    SharedControlBlock* GetControlBlock() const noexcept { return m_control; }

    // Wraps a fresh block (strong 1, weak 1) made by a pool or factory of its own; the handle
    // takes over the block's strong reference and sets the object's self reference.
    static shared_ptr AdoptBlock(SharedControlBlock* control, T* object) noexcept
    {
        shared_ptr result;
        result.AdoptFresh(control, object);
        return result;
    }

private:
    template <class> friend class shared_ptr;
    template <class> friend class weak_ptr;

    shared_ptr(SharedControlBlock* control, T* object, detail::AdoptTag) noexcept
        : m_control(control), m_object(object)
    {
    }

    template <class Y>
    void AdoptFresh(SharedControlBlock* control, Y* object) noexcept
    {
        m_control = control;
        m_object = object;
        if constexpr (requires { typename Y::SharedSelfType; }) {
            using Self = typename Y::SharedSelfType;
            if constexpr (std::is_convertible_v<Y*, const EnableSharedFromThis<Self>*>)
                static_cast<const EnableSharedFromThis<Self>*>(object)->m_self.AssignFresh(control, object);
        }
    }

    // The new block gains its reference before the old one is released, so self-assignment and
    // assignment from a handle owned by the old object are safe.
    void Assign(SharedControlBlock* control, T* object) noexcept
    {
        if (control)
            control->AddStrong();
        SharedControlBlock* old = m_control;
        m_control = control;
        m_object = object;
        if (old)
            old->Release();
    }

    template <class Y>
    void MoveFrom(SharedControlBlock*& control, Y*& object) noexcept
    {
        SharedControlBlock* old = m_control;
        m_control = control;
        m_object = object;
        control = nullptr;
        object = nullptr;
        if (old)
            old->Release();
    }

    SharedControlBlock* m_control = nullptr;
    T* m_object = nullptr;
};

template <class T, class U>
bool operator==(const shared_ptr<T>& a, const shared_ptr<U>& b) noexcept
{
    return a.Get() == b.Get();
}

template <class T>
bool operator==(const shared_ptr<T>& a, std::nullptr_t) noexcept
{
    return !a;
}

// Observes an object without keeping it alive; Lock gives a strong handle while one exists.
template <class T>
class weak_ptr {
public:
    constexpr weak_ptr() noexcept = default;

    weak_ptr(const weak_ptr& other) noexcept : m_control(other.m_control), m_object(other.m_object)
    {
        if (m_control)
            m_control->AddWeak();
    }

    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    weak_ptr(const weak_ptr<Y>& other) noexcept : m_control(other.m_control), m_object(other.m_object)
    {
        if (m_control)
            m_control->AddWeak();
    }

    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    weak_ptr(const shared_ptr<Y>& other) noexcept : m_control(other.m_control), m_object(other.m_object)
    {
        if (m_control)
            m_control->AddWeak();
    }

    weak_ptr(weak_ptr&& other) noexcept : m_control(other.m_control), m_object(other.m_object)
    {
        other.m_control = nullptr;
        other.m_object = nullptr;
    }

    ~weak_ptr()
    {
        if (m_control)
            m_control->ReleaseWeak();
    }

    weak_ptr& operator=(const weak_ptr& other) noexcept
    {
        Assign(other.m_control, other.m_object);
        return *this;
    }

    template <class Y, class = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
    weak_ptr& operator=(const shared_ptr<Y>& other) noexcept
    {
        Assign(other.m_control, other.m_object);
        return *this;
    }

    weak_ptr& operator=(weak_ptr&& other) noexcept
    {
        if (this != &other) {
            SharedControlBlock* old = m_control;
            m_control = other.m_control;
            m_object = other.m_object;
            other.m_control = nullptr;
            other.m_object = nullptr;
            if (old)
                old->ReleaseWeak();
        }
        return *this;
    }

    void Reset() noexcept
    {
        if (SharedControlBlock* old = Disown())
            old->ReleaseWeak();
    }

    // A strong handle, or an empty one when the object is gone (also when its last strong handle
    // is being released on another thread right now).
    shared_ptr<T> Lock() const noexcept
    {
        if (m_control && m_control->TryAddStrong())
            return shared_ptr<T>(m_control, m_object, detail::AdoptTag{});
        return {};
    }

    bool Expired() const noexcept { return !m_control || m_control->GetStrongCount() == 0; }
    // As shared_ptr::Disown, for the weak reference (given back with ReleaseWeak or ReleaseWeakCount).
    SharedControlBlock* Disown() noexcept
    {
        SharedControlBlock* control = m_control;
        m_control = nullptr;
        m_object = nullptr;
        return control;
    }
    SharedControlBlock* GetControlBlock() const noexcept { return m_control; }

private:
    template <class> friend class weak_ptr;
    template <class> friend class shared_ptr;

    void Assign(SharedControlBlock* control, T* object) noexcept
    {
        if (control)
            control->AddWeak();
        Replace(control, object);
    }

    // Self reference of a fresh object: the new block gains a weak reference, the previous one
    // (if any) loses it.
    void AssignFresh(SharedControlBlock* control, T* object) noexcept
    {
        control->AddWeakToFresh();
        Replace(control, object);
    }

    // Takes the block whose reference the caller already added, then releases the old one's.
    void Replace(SharedControlBlock* control, T* object) noexcept
    {
        SharedControlBlock* old = m_control;
        m_control = control;
        m_object = object;
        if (old)
            old->ReleaseWeak();
    }

    SharedControlBlock* m_control = nullptr;
    T* m_object = nullptr;
};

// Base of a type that hands out strong handles of itself. Its weak self reference is set each
// time a new strong handle is made for a fresh object (MakeShared, pools, adoption), so
// SharedFromThis works while any strong handle exists and gives an empty handle afterwards.
template <class T>
class EnableSharedFromThis {
public:
    using SharedSelfType = T;

    shared_ptr<T> SharedFromThis() const noexcept { return m_self.Lock(); }
    weak_ptr<T> WeakFromThis() const noexcept { return m_self; }

protected:
    EnableSharedFromThis() noexcept = default;
    // A copy is a different object: it does not take over the original's self reference.
    EnableSharedFromThis(const EnableSharedFromThis&) noexcept {}
    EnableSharedFromThis& operator=(const EnableSharedFromThis&) noexcept { return *this; }
    ~EnableSharedFromThis() = default;

private:
    template <class> friend class shared_ptr;
    mutable weak_ptr<T> m_self;
};

// Block and object in one allocation from the allocator stack; the object right after the block.
template <class T, class... Args>
shared_ptr<T> MakeShared(Args&&... args)
{
    using Block = detail::InlineBlockFor<T>;
    constexpr std::size_t kAlign = alignof(T) > alignof(Block) ? alignof(T) : alignof(Block);
    constexpr std::size_t kOffset = (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);
    void* memory = memory::AllocateAligned(kOffset + sizeof(T), kAlign);
    if (!memory)
        return {};
    T* object;
    try {
        object = ::new (static_cast<std::byte*>(memory) + kOffset) T(std::forward<Args>(args)...);
    } catch (...) {
        memory::Deallocate(memory);
        throw;
    }
    return shared_ptr<T>::AdoptBlock(::new (memory) Block(object, 1), object);
}

// As MakeShared, but the allocation comes from the calling thread's block pools when it has them
// (16-byte alignment). Such an object's last reference must be released on the same thread.
template <class T, class... Args>
shared_ptr<T> MakeSharedPooled(Args&&... args)
{
    using Block = detail::InPlaceBlockFor<T, PooledInlineControlBlock>;
    constexpr std::size_t kAlign = alignof(T) > 16 ? alignof(T) : 16;
    constexpr std::size_t kOffset = (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);
    void* memory = memory::PoolAllocate(kOffset + sizeof(T), kAlign);
    if (!memory)
        return {};
    T* object;
    try {
        object = ::new (static_cast<std::byte*>(memory) + kOffset) T(std::forward<Args>(args)...);
    } catch (...) {
        memory::Free(memory);
        throw;
    }
    return shared_ptr<T>::AdoptBlock(::new (memory) Block(object), object);
}

}  // namespace kor
