#pragma once

#include "heap/Assert.h"
#include "heap/Memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace kor::util {

// Overflow storage from the calling thread's size-class pools, else the allocator stack (alignment
// 16); returned with kor::memory::Free, which finds the owner from any thread.
struct ThreadPoolOverflow {
    static void* Allocate(std::size_t bytes) { return memory::PoolAllocate(bytes, 16); }
    static void Free(void* p) { memory::Free(p); }
};

// A vector that keeps its first N elements inside itself and moves to storage of its overflow
// allocator (an object with Allocate(bytes) and Free(pointer)) only when it outgrows them. The inside
// room is never freed; heap storage goes back when the vector is cleared with Release, shrinks to
// nothing, or dies. One thread at a time.
template <class T, std::size_t N, class Overflow = ThreadPoolOverflow>
class FixedVector {
public:
    using value_type = T;

    FixedVector() = default;
    explicit FixedVector(Overflow overflow) : m_overflow(std::move(overflow)) {}
    FixedVector(const FixedVector& other) : m_overflow(other.m_overflow) { assign(other.begin(), other.end()); }
    FixedVector(FixedVector&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : m_overflow(other.m_overflow)
    {
        if (!other.IsInline()) {
            m_data = std::exchange(other.m_data, other.InlineData());
            m_capacity = std::exchange(other.m_capacity, N);
            m_size = std::exchange(other.m_size, 0);
            return;
        }
        for (std::size_t i = 0; i < other.m_size; ++i)
            new (m_data + i) T(std::move(other.m_data[i]));
        m_size = other.m_size;
        other.clear();
    }
    FixedVector& operator=(const FixedVector& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    ~FixedVector() { Release(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    // Whether the elements still live in the inside room (no storage of the overflow allocator).
    bool IsInline() const { return m_data == InlineData(); }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& back() { return m_data[m_size - 1]; }
    T& operator[](std::size_t i)
    {
        KOR_ASSERT(i < m_size, "element %zu out of range (%zu)", i, m_size);
        return m_data[i];
    }
    const T& operator[](std::size_t i) const
    {
        KOR_ASSERT(i < m_size, "element %zu out of range (%zu)", i, m_size);
        return m_data[i];
    }
    Overflow& GetOverflow() { return m_overflow; }

    void reserve(std::size_t count)
    {
        if (count > m_capacity)
            Grow(count);
    }

    void push_back(const T& value)
    {
        if (m_size == m_capacity) {
            T copy(value);  // value may be one of ours
            Grow(m_capacity * 2);
            new (m_data + m_size++) T(std::move(copy));
            return;
        }
        new (m_data + m_size++) T(value);
    }
    void push_back(T&& value)
    {
        if (m_size == m_capacity)
            Grow(m_capacity * 2);
        new (m_data + m_size++) T(std::move(value));
    }

    // New elements are value-initialised.
    void resize(std::size_t count)
    {
        ResizeWith(count, [](T* p) { new (p) T(); });
    }
    void resize(std::size_t count, const T& fill)
    {
        ResizeWith(count, [&fill](T* p) { new (p) T(fill); });
    }
    // New elements of a plain type are left unset.
    void ResizeUninitialised(std::size_t count)
    {
        static_assert(std::is_trivially_default_constructible_v<T>, "only plain elements may stay unset");
        ResizeWith(count, [](T* p) { new (p) T; });
    }

    // Replaces the contents with [first, last): reuses the storage when it is large enough, else
    // takes storage of exactly the needed size.
    template <class It>
    void assign(It first, It last)
    {
        const auto count = static_cast<std::size_t>(std::distance(first, last));
        clear();
        if (count > m_capacity) {
            Release();
            if (count > N) {
                m_data = static_cast<T*>(m_overflow.Allocate(count * sizeof(T)));
                m_capacity = count;
            }
        }
        for (; first != last; ++first)
            new (m_data + m_size++) T(*first);
    }

    // Destroys the elements; the storage stays.
    void clear()
    {
        for (std::size_t i = 0; i < m_size; ++i)
            m_data[i].~T();
        m_size = 0;
    }
    // Destroys the elements and returns heap storage; the vector is back on its inside room.
    void Release()
    {
        clear();
        if (!IsInline())
            m_overflow.Free(m_data);
        m_data = InlineData();
        m_capacity = N;
    }

private:
    T* InlineData() { return reinterpret_cast<T*>(m_inline); }
    const T* InlineData() const { return reinterpret_cast<const T*>(m_inline); }

    void Grow(std::size_t capacity)
    {
        capacity = std::max<std::size_t>(capacity, 1);
        KOR_ASSERT(capacity <= SIZE_MAX / sizeof(T), "vector of %zu elements is too large", capacity);
        T* fresh = static_cast<T*>(m_overflow.Allocate(capacity * sizeof(T)));
        for (std::size_t i = 0; i < m_size; ++i) {
            new (fresh + i) T(std::move(m_data[i]));
            m_data[i].~T();
        }
        if (!IsInline())
            m_overflow.Free(m_data);
        m_data = fresh;
        m_capacity = capacity;
    }

    template <class Make>
    void ResizeWith(std::size_t count, Make make)
    {
        if (count < m_size) {
            for (std::size_t i = count; i < m_size; ++i)
                m_data[i].~T();
            m_size = count;
            return;
        }
        if (count > m_capacity)
            Grow(std::max(count, m_capacity * 2));
        for (; m_size < count; ++m_size)
            make(m_data + m_size);
    }

    alignas(T) unsigned char m_inline[N * sizeof(T)];
    T* m_data = InlineData();
    std::size_t m_size = 0;
    std::size_t m_capacity = N;
    [[no_unique_address]] Overflow m_overflow{};
};

}  // namespace kor::util
