#pragma once

#include "heap/Assert.h"
#include "heap/Memory.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace kor {

template <class Signature, std::size_t Capacity = 160>
class InlineFunction;

// Move-only callable that keeps up to Capacity bytes of captured state inside itself, so that
// queueing a small task does not allocate. Larger (or over-aligned, or throwing-move) callables
// go to one block from the allocator. Not thread-safe; one owner at a time.
template <class R, class... Args, std::size_t Capacity>
class InlineFunction<R(Args...), Capacity> {
public:
    // True when a callable of type F is kept inline (no allocation).
    template <class F>
    static constexpr bool kStoresInline = sizeof(F) <= Capacity && alignof(F) <= alignof(std::max_align_t) &&
                                          std::is_nothrow_move_constructible_v<F>;

    InlineFunction() noexcept = default;

    template <class F, class D = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same_v<D, InlineFunction> && std::is_invocable_r_v<R, D&, Args...>>>
    InlineFunction(F&& callable)
    {
        if constexpr (kStoresInline<D>) {
            ::new (static_cast<void*>(m_storage)) D(std::forward<F>(callable));
            m_ops = &kInlineOps<D>;
        } else {
            void* block = memory::AllocateAligned(sizeof(D), alignof(D) < 16 ? 16 : alignof(D));
            D* object = ::new (block) D(std::forward<F>(callable));
            ::new (static_cast<void*>(m_storage)) D*(object);
            m_ops = &kHeapOps<D>;
        }
    }

    InlineFunction(InlineFunction&& other) noexcept { TakeFrom(other); }

    InlineFunction& operator=(InlineFunction&& other) noexcept
    {
        if (this != &other) {
            Reset();
            TakeFrom(other);
        }
        return *this;
    }

    InlineFunction(const InlineFunction&) = delete;
    InlineFunction& operator=(const InlineFunction&) = delete;

    ~InlineFunction() { Reset(); }

    // Destroys the held callable (if any); the function becomes empty.
    void Reset() noexcept
    {
        if (m_ops) {
            m_ops->destroy(m_storage);
            m_ops = nullptr;
        }
    }

    explicit operator bool() const noexcept { return m_ops != nullptr; }

    // Calls the held callable. Calling an empty function is a programmer error (fatal).
    R operator()(Args... args)
    {
        KOR_ASSERT(m_ops, "call of an empty task");
        return m_ops->invoke(m_storage, std::forward<Args>(args)...);
    }

private:
    struct Ops {
        R (*invoke)(void* storage, Args&&... args);
        void (*move)(void* to, void* from) noexcept;  // constructs at to, leaves from destroyed
        void (*destroy)(void* storage) noexcept;
    };

    template <class D>
    static constexpr Ops kInlineOps = {
        [](void* storage, Args&&... args) -> R {
            return static_cast<R>((*std::launder(static_cast<D*>(storage)))(std::forward<Args>(args)...));
        },
        [](void* to, void* from) noexcept {
            D* source = std::launder(static_cast<D*>(from));
            ::new (to) D(std::move(*source));
            source->~D();
        },
        [](void* storage) noexcept { std::launder(static_cast<D*>(storage))->~D(); },
    };

    template <class D>
    static constexpr Ops kHeapOps = {
        [](void* storage, Args&&... args) -> R {
            return static_cast<R>((**std::launder(static_cast<D**>(storage)))(std::forward<Args>(args)...));
        },
        [](void* to, void* from) noexcept { ::new (to) D*(*std::launder(static_cast<D**>(from))); },
        [](void* storage) noexcept {
            D* object = *std::launder(static_cast<D**>(storage));
            object->~D();
            memory::Deallocate(object);
        },
    };

    void TakeFrom(InlineFunction& other) noexcept
    {
        if (other.m_ops) {
            other.m_ops->move(m_storage, other.m_storage);
            m_ops = other.m_ops;
            other.m_ops = nullptr;
        }
    }

    alignas(std::max_align_t) unsigned char m_storage[Capacity];
    const Ops* m_ops = nullptr;
};

}  // namespace kor
