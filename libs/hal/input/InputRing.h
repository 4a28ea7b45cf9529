#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

namespace kor::hal {

// A ring of N fixed-size records with one producer (the window thread) and one consumer (the main
// thread). Holds at most N - 1 unread records: a push that catches up with the read index drops the
// oldest unread one. Records are copied in and out under a mutex held only for the copy, so a reader
// never sees a record half written and the producer never waits for more than one copy.
template <class T, std::uint32_t N>
class InputRing {
    static_assert(N >= 2, "a ring needs room for one unread record");

public:
    explicit InputRing(const T& fill = T{}) { m_records.fill(fill); }

    void Push(const T& record)
    {
        std::lock_guard lock(m_mutex);
        m_records[m_write] = record;
        m_write = Next(m_write);
        if (m_write == m_read)
            m_read = Next(m_read);
    }

    // The oldest unread record; nothing when none is unread.
    std::optional<T> Peek() const
    {
        std::lock_guard lock(m_mutex);
        if (m_read == m_write)
            return std::nullopt;
        return m_records[m_read];
    }

    // The oldest unread record, which is then read.
    std::optional<T> Take()
    {
        std::lock_guard lock(m_mutex);
        if (m_read == m_write)
            return std::nullopt;
        const T record = m_records[m_read];
        m_read = Next(m_read);
        return record;
    }

    // Marks the oldest unread record read; false when none is unread.
    bool Advance()
    {
        std::lock_guard lock(m_mutex);
        if (m_read == m_write)
            return false;
        m_read = Next(m_read);
        return true;
    }

    // The record before the write index, read or not (the fill value before the first push).
    T Newest() const
    {
        std::lock_guard lock(m_mutex);
        return m_records[m_write == 0 ? N - 1 : m_write - 1];
    }

    // Marks everything read.
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_read = m_write;
    }

    std::uint32_t UnreadCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_write >= m_read ? m_write - m_read : N - m_read + m_write;
    }

private:
    static std::uint32_t Next(std::uint32_t index) { return index + 1 == N ? 0 : index + 1; }

    mutable std::mutex m_mutex;
    std::array<T, N> m_records;
    std::uint32_t m_read = 0;
    std::uint32_t m_write = 0;
};

}  // namespace kor::hal
