/*
 * Type-erases a callable into a fixed inline buffer. Construction places the callable in the
 * buffer and points m_ops at a table of functions for its type, and calls, moves and destruction
 * then go through that table. A null m_ops marks the empty state, in which the buffer holds no
 * live object.
 */
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace kor::game {

// A callable with no arguments kept inside its owner: up to kCapacity bytes of captured state,
// never allocated, so pooled players stay one fixed-size slot each.
class FrameEndCallback {
public:
    static constexpr std::size_t kCapacity = 64;

    FrameEndCallback() = default;

    // The constraint keeps this template from taking a non-const FrameEndCallback lvalue, which
    // would otherwise match better than the deleted copy constructor.
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FrameEndCallback>>>
    FrameEndCallback(F&& function)  // NOLINT(google-explicit-constructor): assigned from lambdas
    {
        using Stored = std::decay_t<F>;
        static_assert(sizeof(Stored) <= kCapacity, "captured state too large for an end callback");
        static_assert(alignof(Stored) <= alignof(std::max_align_t), "over-aligned end callback");
        // Both move operations are noexcept, so a throw from the stored move would terminate the
        // program.
        static_assert(std::is_nothrow_move_constructible_v<Stored>, "end callbacks must move without throwing");
        ::new (static_cast<void*>(m_storage)) Stored(std::forward<F>(function));
        m_ops = &kOps<Stored>;
    }

    FrameEndCallback(FrameEndCallback&& other) noexcept { TakeFrom(other); }
    FrameEndCallback& operator=(FrameEndCallback&& other) noexcept
    {
        // Without this test, self-assignment would destroy the callable before moving it.
        if (this != &other) {
            Reset();
            TakeFrom(other);
        }
        return *this;
    }
    FrameEndCallback(const FrameEndCallback&) = delete;
    FrameEndCallback& operator=(const FrameEndCallback&) = delete;
    ~FrameEndCallback() { Reset(); }

    explicit operator bool() const { return m_ops != nullptr; }
    // Requires a stored callable, since m_ops is dereferenced unchecked; the callable stays stored
    // afterwards.
    void operator()() { m_ops->invoke(m_storage); }

    void Reset()
    {
        if (m_ops) {
            m_ops->destroy(m_storage);
            m_ops = nullptr;
        }
    }

private:
    struct Ops {
        void (*invoke)(void*);
        void (*destroy)(void*);
        void (*move)(void* to, void* from);
    };

    template <class F>
    static constexpr Ops kOps{
        [](void* self) { (*static_cast<F*>(self))(); },
        [](void* self) { static_cast<F*>(self)->~F(); },
        [](void* to, void* from) { ::new (to) F(std::move(*static_cast<F*>(from))); },
    };

    void TakeFrom(FrameEndCallback& other)
    {
        if (other.m_ops) {
            other.m_ops->move(m_storage, other.m_storage);
            m_ops = other.m_ops;
            // Destroys the moved-from callable and leaves other empty.
            other.Reset();
        }
    }

    alignas(std::max_align_t) std::byte m_storage[kCapacity];
    const Ops* m_ops = nullptr;
};

}  // namespace kor::game
