/*
 * Holds a contiguous run of elements in either an inline array or a vector, never split between
 * them; one flag says which, and indexing and iteration go through data(), which reads it.
 * push_back makes the switch to the heap, and only clear, or a swap with an inline list, brings
 * the list back.
 */
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

namespace kor::ui {

// A list of handles that keeps its first N in the object and moves to the heap only past them.
// One thread at a time.
template <class T, std::size_t N>
class HandleList {
public:
    HandleList() = default;
    HandleList(const HandleList& other) { Assign(other); }
    HandleList& operator=(const HandleList& other)
    {
        // Assign clears this list first, so assigning a list to itself would otherwise lose its
        // elements.
        if (this != &other)
            Assign(other);
        return *this;
    }
    HandleList(HandleList&& other) noexcept { Swap(other); }
    HandleList& operator=(HandleList&& other) noexcept
    {
        if (this != &other) {
            // Emptied before the swap so that the source ends up empty instead of holding this
            // list's old elements.
            clear();
            Swap(other);
        }
        return *this;
    }
    // Exchanges the contents (the heap blocks change hands, inline elements are swapped).
    void Swap(HandleList& other) noexcept
    {
        std::swap(m_inline, other.m_inline);
        m_heap.swap(other.m_heap);
        std::swap(m_size, other.m_size);
        std::swap(m_onHeap, other.m_onHeap);
    }
    // Keeps the first count elements.
    void Truncate(std::size_t count)
    {
        while (m_size > count)
            erase(m_size - 1);
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* data() { return m_onHeap ? m_heap.data() : m_inline.data(); }
    const T* data() const { return m_onHeap ? m_heap.data() : m_inline.data(); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + m_size; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_size; }
    T& back() { return data()[m_size - 1]; }
    const T& back() const { return data()[m_size - 1]; }
    bool IsInline() const { return !m_onHeap; }

    void push_back(T value)
    {
        // With N = 48 the 49th element moves the first 48 over, into a block reserved for 96.
        // Pointers and iterators taken earlier no longer refer to the list's elements.
        if (!m_onHeap && m_size == N) {
            m_heap.reserve(N * 2);
            for (std::size_t i = 0; i < N; ++i)
                m_heap.push_back(std::move(m_inline[i]));
            m_onHeap = true;
        }
        if (m_onHeap)
            m_heap.push_back(std::move(value));
        else
            m_inline[m_size] = std::move(value);
        ++m_size;
    }
    // Inserts before position (0 .. size).
    void insert(std::size_t position, T value)
    {
        // Appended first, so any move to the heap is done before data() is read, then swapped down
        // to its place; the order of the others is kept.
        push_back(std::move(value));
        T* items = data();
        for (std::size_t i = m_size - 1; i > position; --i)
            std::swap(items[i], items[i - 1]);
    }
    // Position must be below size. The list stays on the heap even when it shrinks back to N or
    // fewer.
    void erase(std::size_t position)
    {
        T* items = data();
        for (std::size_t i = position; i + 1 < m_size; ++i)
            items[i] = std::move(items[i + 1]);
        --m_size;
        if (m_onHeap)
            m_heap.pop_back();
        else
            m_inline[m_size] = T();
    }
    void clear()
    {
        // On the heap the inline slots are skipped, as their elements were moved out when the list
        // outgrew them.
        for (std::size_t i = 0; i < (m_onHeap ? 0 : m_size); ++i)
            m_inline[i] = T();
        m_heap.clear();
        m_onHeap = false;
        m_size = 0;
    }

private:
    void Assign(const HandleList& other)
    {
        clear();
        for (const T& item : other)
            push_back(item);
    }

    std::array<T, N> m_inline{};
    std::vector<T> m_heap;
    std::size_t m_size = 0;
    bool m_onHeap = false;
};

}  // namespace kor::ui
