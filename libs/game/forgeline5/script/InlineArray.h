/*
 * Keeps a sequence in one contiguous block, so plain pointers serve as iterators. Element access
 * goes through Data(), which picks the inline or the heap block by whether m_heap is set. Insert
 * calls Reserve when the block is full; that moves the values, so pointers and iterators taken
 * earlier no longer hold.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace kor::game {

// A vector of trivially copyable values with room for Capacity of them inside the object; past
// that the values move to heap storage that doubles. Keeps no heap storage until then. Main thread.
template <typename T, std::size_t Capacity>
class InlineArray {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved by memmove");

public:
    InlineArray() = default;
    InlineArray(const InlineArray&) = delete;
    InlineArray& operator=(const InlineArray&) = delete;

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* begin() { return Data(); }
    T* end() { return Data() + m_size; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + m_size; }
    T& operator[](std::size_t i) { return Data()[i]; }
    const T& operator[](std::size_t i) const { return Data()[i]; }
    bool HasGrown() const { return m_heap != nullptr; }

    void Reserve(std::size_t count)
    {
        if (count <= Room())
            return;
        // Doubling starts from the current room: from 512, a count of 1100 gives 1024, then 2048.
        std::size_t room = Room();
        while (room < count)
            room *= 2;
        std::unique_ptr<T[]> grown(new T[room]);
        std::memcpy(grown.get(), Data(), m_size * sizeof(T));
        // Must follow the copy, because Data() answers the new block once m_heap is set.
        m_heap = std::move(grown);
        m_heapRoom = room;
    }
    void push_back(const T& value) { Insert(m_size, value); }
    // Position at may run from 0 to size(); at size() nothing shifts and the value is appended.
    void Insert(std::size_t at, const T& value)
    {
        if (m_size == Room())
            Reserve(m_size + 1);
        T* data = Data();
        std::memmove(data + at + 1, data + at, (m_size - at) * sizeof(T));
        data[at] = value;
        ++m_size;
    }
    // Position at must be below size(), as the unsigned count would wrap; erasing index 1 of 5
    // shifts three values.
    void Erase(std::size_t at)
    {
        T* data = Data();
        std::memmove(data + at, data + at + 1, (m_size - at - 1) * sizeof(T));
        --m_size;
    }
    // Keeps the first count values (the room stays).
    void Truncate(std::size_t count) { m_size = count < m_size ? count : m_size; }
    // A heap block stays in use, so HasGrown() remains true.
    void clear() { m_size = 0; }

private:
    std::size_t Room() const { return m_heap ? m_heapRoom : Capacity; }
    T* Data() { return m_heap ? m_heap.get() : m_inline.data(); }
    const T* Data() const { return m_heap ? m_heap.get() : m_inline.data(); }

    std::array<T, Capacity> m_inline;
    std::unique_ptr<T[]> m_heap;
    std::size_t m_heapRoom = 0;
    std::size_t m_size = 0;
};

}  // namespace kor::game
