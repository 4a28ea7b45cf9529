#pragma once

#include "heap/Memory.h"

#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>

namespace kor {

// A vector of plain elements that keeps its first N inside the object and moves to a heap block
// (16-byte aligned, from the allocator stack) only when it outgrows them; growth doubles the
// capacity. Copies are deep. One thread at a time.
template <class T, std::size_t N>
class InlineVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "InlineVector holds plain elements only");
    static_assert(N > 0, "at least one inline slot");

public:
    InlineVector() = default;
    InlineVector(const InlineVector& other) { Assign(other.Span()); }
    InlineVector& operator=(const InlineVector& other)
    {
        if (this != &other)
            Assign(other.Span());
        return *this;
    }
    ~InlineVector() { ReleaseHeap(); }

    void PushBack(const T& value)
    {
        if (m_size == m_capacity)
            Grow(m_capacity == 0 ? 1 : m_capacity * 2);
        Data()[m_size++] = value;
    }

    // Replaces the contents with a copy of elements (which must not lie inside this vector).
    void Assign(std::span<const T> elements)
    {
        m_size = 0;
        if (elements.size() > m_capacity)
            Grow(elements.size());
        if (!elements.empty())
            std::memcpy(Data(), elements.data(), elements.size_bytes());
        m_size = elements.size();
    }

    void Clear() { m_size = 0; }

    std::size_t Size() const { return m_size; }
    std::size_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_size == 0; }
    bool IsInline() const { return m_heap == nullptr; }
    T* Data() { return m_heap ? m_heap : reinterpret_cast<T*>(m_inline); }
    const T* Data() const { return m_heap ? m_heap : reinterpret_cast<const T*>(m_inline); }
    std::span<const T> Span() const { return {Data(), m_size}; }
    const T& operator[](std::size_t i) const { return Data()[i]; }
    T& operator[](std::size_t i) { return Data()[i]; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + m_size; }

private:
    void Grow(std::size_t capacity)
    {
        T* fresh = static_cast<T*>(memory::AllocateAligned(capacity * sizeof(T), 16));
        if (m_size != 0)
            std::memcpy(fresh, Data(), m_size * sizeof(T));
        ReleaseHeap();
        m_heap = fresh;
        m_capacity = capacity;
    }

    void ReleaseHeap()
    {
        if (m_heap != nullptr)
            memory::Deallocate(m_heap);
        m_heap = nullptr;
    }

    T* m_heap = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = N;
    alignas(T) unsigned char m_inline[N * sizeof(T)];
};

}  // namespace kor
