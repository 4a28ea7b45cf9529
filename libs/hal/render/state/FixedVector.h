/*
 * Stores a short list inside its owner and switches to a heap block when the list outgrows that
 * space. A non-null m_heap is the sole sign of heap storage, and data() picks the active buffer
 * from it, so element access goes through data(). Copying and push_back both enlarge the storage
 * through Grow, and a block once taken is kept until a larger one replaces it or the vector is
 * destroyed.
 */
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace kor::render {

// A vector of plain values that keeps its first N elements inside the owner and moves to a
// 16-byte aligned heap block (doubling) only when it outgrows them, so copying a state object with
// few elements never touches the heap.
template <class T, std::size_t N>
class FixedVector {
    // Element destructors are never run either, so a type that owns something cannot be stored.
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");

public:
    FixedVector() = default;
    FixedVector(const FixedVector& other) { Assign(other); }
    FixedVector& operator=(const FixedVector& other)
    {
        if (this != &other) {
            // Dropping the old elements first spares Grow from copying them into the new block.
            m_size = 0;
            Assign(other);
        }
        return *this;
    }
    ~FixedVector() { FreeHeap(); }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    bool IsInline() const { return m_heap == nullptr; }
    T* data() { return m_heap ? m_heap : reinterpret_cast<T*>(m_inline); }
    const T* data() const { return m_heap ? m_heap : reinterpret_cast<const T*>(m_inline); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + m_size; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_size; }

    // Growth moves the elements, so pointers, references and iterators taken earlier become
    // invalid. With N = 1 the capacity goes 1, 2, 4.
    void push_back(const T& value)
    {
        if (m_size == m_capacity)
            Grow(m_capacity == 0 ? 1 : m_capacity * 2);
        data()[m_size++] = value;
    }
    // Keeps the storage.
    void clear() { m_size = 0; }

private:
    void Assign(const FixedVector& other)
    {
        if (other.m_size > m_capacity)
            Grow(other.m_size);
        if (other.m_size != 0)
            std::memcpy(static_cast<void*>(data()), other.data(), other.m_size * sizeof(T));
        m_size = other.m_size;
    }
    void Grow(std::size_t capacity)
    {
        // Rounded up to a multiple of the alignment, as aligned_alloc asks: three 12-byte elements
        // need 36 bytes and get 48.
        const std::size_t bytes = (capacity * sizeof(T) + 15) / 16 * 16;
        T* block = static_cast<T*>(std::aligned_alloc(16, bytes));
        // Nothing has changed yet, so the vector keeps its contents when this throws.
        if (!block)
            throw std::bad_alloc();
        if (m_size != 0)
            std::memcpy(static_cast<void*>(block), data(), m_size * sizeof(T));
        // Must come after the copy, which may read the old block, and before the two assignments,
        // because FreeHeap resets both members.
        FreeHeap();
        m_heap = block;
        m_capacity = capacity;
    }
    void FreeHeap()
    {
        std::free(m_heap);
        m_heap = nullptr;
        m_capacity = N;
    }

    // Left uninitialised; only the first m_size elements of the active buffer hold values.
    alignas(alignof(T) > 16 ? alignof(T) : 16) unsigned char m_inline[N * sizeof(T)];
    T* m_heap = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = N;
};

}  // namespace kor::render
