#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace kor {

// One queued task of a thread pool: the callable lives inside the record (up to kStorageSize bytes,
// 16-byte aligned; a larger or over-aligned callable is kept on the heap and the record holds its
// address). An empty record has no callable. Moving a record leaves the source empty.
class PoolTask {
public:
    static constexpr std::size_t kStorageSize = 384;
    static constexpr std::size_t kStorageAlign = 16;

    PoolTask() = default;

    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, PoolTask>>>
    PoolTask(F&& callable, bool stealable) : m_stealable(stealable)
    {
        using Callable = std::decay_t<F>;
        if constexpr (FitsInside<Callable>()) {
            ::new (static_cast<void*>(m_storage)) Callable(std::forward<F>(callable));
            m_invoke = [](void* storage) { (*static_cast<Callable*>(storage))(); };
            m_move = [](void* from, void* to) {
                ::new (to) Callable(std::move(*static_cast<Callable*>(from)));
                static_cast<Callable*>(from)->~Callable();
            };
            m_destroy = [](void* storage) { static_cast<Callable*>(storage)->~Callable(); };
        } else {
            ::new (static_cast<void*>(m_storage)) Callable*(new Callable(std::forward<F>(callable)));
            m_invoke = [](void* storage) { (**static_cast<Callable**>(storage))(); };
            m_move = [](void* from, void* to) { ::new (to) Callable*(*static_cast<Callable**>(from)); };
            m_destroy = [](void* storage) { delete *static_cast<Callable**>(storage); };
        }
    }

    PoolTask(PoolTask&& other) noexcept { TakeFrom(other); }

    PoolTask& operator=(PoolTask&& other) noexcept
    {
        if (this != &other) {
            Reset();
            TakeFrom(other);
        }
        return *this;
    }

    PoolTask(const PoolTask&) = delete;
    PoolTask& operator=(const PoolTask&) = delete;

    ~PoolTask() { Reset(); }

    bool IsEmpty() const { return m_invoke == nullptr; }
    // Only a stealable task may run on a thread other than the owner of the queue that holds it.
    bool IsStealable() const { return m_stealable; }

    // Runs the callable; the record keeps it until Reset.
    void Run() { m_invoke(m_storage); }

    // Destroys the callable; the record is empty afterwards.
    void Reset() noexcept
    {
        if (m_invoke) {
            m_destroy(m_storage);
            m_invoke = nullptr;
        }
    }

private:
    using InvokeFunction = void (*)(void* storage);
    using MoveFunction = void (*)(void* from, void* to);
    using DestroyFunction = void (*)(void* storage);

    template <class Callable>
    static constexpr bool FitsInside()
    {
        return sizeof(Callable) <= kStorageSize && alignof(Callable) <= kStorageAlign &&
               std::is_nothrow_move_constructible_v<Callable>;
    }

    void TakeFrom(PoolTask& other) noexcept
    {
        if (!other.m_invoke)
            return;
        other.m_move(other.m_storage, m_storage);
        m_invoke = other.m_invoke;
        m_move = other.m_move;
        m_destroy = other.m_destroy;
        m_stealable = other.m_stealable;
        other.m_invoke = nullptr;
    }

    InvokeFunction m_invoke = nullptr;
    alignas(kStorageAlign) std::byte m_storage[kStorageSize];
    MoveFunction m_move = nullptr;
    DestroyFunction m_destroy = nullptr;
    bool m_stealable = false;
};

}  // namespace kor
