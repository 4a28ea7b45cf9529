#pragma once

#include "heap/Assert.h"
#include "heap/Memory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace kor::util {

// A map kept as one contiguous array of (key, value) entries in strictly ascending key order,
// searched by binary search: the small tables of model geometry and a model's anchors. Storage
// comes from the allocator stack (alignment 16); a copy gets room for exactly its entries. One
// thread at a time.
template <class Key, class Value, class Less = std::less<Key>>
class SortedMap {
public:
    using value_type = std::pair<Key, Value>;
    using iterator = value_type*;
    using const_iterator = const value_type*;

    SortedMap() = default;
    SortedMap(const SortedMap& other)
    {
        if (other.m_size == 0)
            return;
        m_data = AllocateEntries(other.m_size);
        m_capacity = other.m_size;
        for (const value_type& entry : other)
            new (m_data + m_size++) value_type(entry);
    }
    SortedMap(SortedMap&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    SortedMap& operator=(SortedMap other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    ~SortedMap()
    {
        clear();
        memory::Deallocate(m_data);
    }

    iterator begin() { return m_data; }
    iterator end() { return m_data + m_size; }
    const_iterator begin() const { return m_data; }
    const_iterator end() const { return m_data + m_size; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    value_type& operator[](std::size_t i)
    {
        KOR_ASSERT(i < m_size, "entry %zu out of range (%zu)", i, m_size);
        return m_data[i];
    }
    const value_type& operator[](std::size_t i) const
    {
        KOR_ASSERT(i < m_size, "entry %zu out of range (%zu)", i, m_size);
        return m_data[i];
    }

    // The first entry whose key is not less than key (end when there is none).
    iterator LowerBound(const Key& key)
    {
        std::size_t low = 0;
        std::size_t high = m_size;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (Less{}(m_data[middle].first, key))
                low = middle + 1;
            else
                high = middle;
        }
        return m_data + low;
    }
    const_iterator LowerBound(const Key& key) const { return const_cast<SortedMap*>(this)->LowerBound(key); }

    // The entry of key, or end.
    iterator Find(const Key& key)
    {
        iterator it = LowerBound(key);
        return it != end() && !Less{}(key, it->first) ? it : end();
    }
    const_iterator Find(const Key& key) const { return const_cast<SortedMap*>(this)->Find(key); }

    // Moves the entry in at its place; a present key keeps its entry (the offered one is dropped)
    // and answers false.
    std::pair<iterator, bool> Insert(value_type&& entry)
    {
        iterator it = LowerBound(entry.first);
        if (it != end() && !Less{}(entry.first, it->first))
            return {it, false};
        return {InsertMovedAt(static_cast<std::size_t>(it - m_data), std::move(entry)), true};
    }
    std::pair<iterator, bool> Emplace(Key key, Value value) { return Insert(value_type(std::move(key), std::move(value))); }

    // Inserts at hint without a search when that keeps the order; otherwise as Insert.
    iterator InsertAtHint(const_iterator hint, value_type&& entry)
    {
        const std::size_t at = static_cast<std::size_t>(hint - m_data);
        if (at <= m_size && (at == 0 || Less{}(m_data[at - 1].first, entry.first)) &&
            (at == m_size || Less{}(entry.first, m_data[at].first)))
            return InsertMovedAt(at, std::move(entry));
        return Insert(std::move(entry)).first;
    }

    // Inserts a copy of entry at position, which the caller found with LowerBound and which keeps
    // the order. The entry may be one of this map's own.
    iterator InsertCopyAt(const_iterator position, const value_type& entry)
    {
        const std::size_t at = static_cast<std::size_t>(position - m_data);
        KOR_ASSERT(at <= m_size, "insert position %zu out of range (%zu)", at, m_size);
        if (m_size == m_capacity) {
            // The copy is made in the new array before the old one goes, so entry stays readable.
            const std::size_t capacity = m_capacity ? m_capacity * 2 : 1;
            value_type* fresh = AllocateEntries(capacity);
            new (fresh + at) value_type(entry);
            MoveRange(m_data, at, fresh);
            MoveRange(m_data + at, m_size - at, fresh + at + 1);
            ReplaceStorage(fresh, capacity);
            ++m_size;
            return m_data + at;
        }
        value_type copy(entry);
        return InsertMovedAt(at, std::move(copy));
    }

    // Room for count entries; the entries stay as they are.
    void Reserve(std::size_t count)
    {
        if (count <= m_capacity)
            return;
        value_type* fresh = AllocateEntries(count);
        MoveRange(m_data, m_size, fresh);
        ReplaceStorage(fresh, count);
    }

    iterator Erase(const_iterator position)
    {
        const std::size_t at = static_cast<std::size_t>(position - m_data);
        KOR_ASSERT(at < m_size, "erase position %zu out of range (%zu)", at, m_size);
        for (std::size_t i = at; i + 1 < m_size; ++i)
            m_data[i] = std::move(m_data[i + 1]);
        m_data[--m_size].~value_type();
        return m_data + at;
    }

    // Destroys every entry; the storage stays.
    void clear()
    {
        for (std::size_t i = 0; i < m_size; ++i)
            m_data[i].~value_type();
        m_size = 0;
    }

private:
    static value_type* AllocateEntries(std::size_t count)
    {
        KOR_ASSERT(count <= SIZE_MAX / sizeof(value_type), "table of %zu entries is too large", count);
        return static_cast<value_type*>(memory::AllocateAligned(count * sizeof(value_type), 16));
    }
    // Moves count entries to uninitialised storage and destroys the sources.
    static void MoveRange(value_type* from, std::size_t count, value_type* to)
    {
        for (std::size_t i = 0; i < count; ++i) {
            new (to + i) value_type(std::move(from[i]));
            from[i].~value_type();
        }
    }
    void ReplaceStorage(value_type* fresh, std::size_t capacity)
    {
        memory::Deallocate(m_data);
        m_data = fresh;
        m_capacity = capacity;
    }
    iterator InsertMovedAt(std::size_t at, value_type&& entry)
    {
        if (m_size == m_capacity)
            Reserve(m_capacity ? m_capacity * 2 : 4);
        if (at == m_size) {
            new (m_data + m_size) value_type(std::move(entry));
        } else {
            new (m_data + m_size) value_type(std::move(m_data[m_size - 1]));
            for (std::size_t i = m_size - 1; i > at; --i)
                m_data[i] = std::move(m_data[i - 1]);
            m_data[at] = std::move(entry);
        }
        ++m_size;
        return m_data + at;
    }

    value_type* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

}  // namespace kor::util
