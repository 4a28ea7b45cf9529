#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace kor {

// A vector that keeps its first N elements in place and moves to the heap only past them, for the
// small lists a console command builds on every call (arguments, argument errors).
template <class T, std::size_t N>
class SmallVector {
public:
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](std::size_t i) { return m_heap.empty() ? m_inline[i] : m_heap[i]; }
    const T& operator[](std::size_t i) const { return m_heap.empty() ? m_inline[i] : m_heap[i]; }
    const T* begin() const { return m_heap.empty() ? m_inline.data() : m_heap.data(); }
    const T* end() const { return begin() + m_size; }
    const T* data() const { return begin(); }

    void push_back(T value)
    {
        if (m_heap.empty() && m_size < N) {
            m_inline[m_size++] = std::move(value);
            return;
        }
        if (m_heap.empty())
            m_heap.assign(m_inline.begin(), m_inline.end());
        m_heap.push_back(std::move(value));
        ++m_size;
    }

    // Drops the first count elements (all of them when there are fewer).
    void erase_front(std::size_t count)
    {
        if (count >= m_size) {
            clear();
            return;
        }
        if (m_heap.empty()) {
            for (std::size_t i = count; i < m_size; ++i)
                m_inline[i - count] = std::move(m_inline[i]);
        } else {
            m_heap.erase(m_heap.begin(), m_heap.begin() + static_cast<std::ptrdiff_t>(count));
        }
        m_size -= count;
    }

    void clear()
    {
        m_heap.clear();
        m_size = 0;
    }

private:
    std::array<T, N> m_inline{};
    std::vector<T> m_heap;  // holds every element once there are more than N
    std::size_t m_size = 0;
};

}  // namespace kor
