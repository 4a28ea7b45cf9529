#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kor::config {

// One status byte per group, file or id being fetched: bits 7-6 the state, bits 5-0 the countdown
// of a waiting entry. The owner reads and writes the bytes directly. Main thread.
class FetchStatusBytes {
public:
    enum State : std::uint8_t { kNothing = 0, kToRequest = 1, kWaiting = 2, kSettled = 3 };

    static constexpr std::uint32_t kDefaultTicksPerSecond = 50;

    // count bytes, all 0; retry interval max(2, ticksPerSecond / 10) (5 at 50 ticks a second).
    explicit FetchStatusBytes(std::size_t count, std::uint32_t ticksPerSecond = kDefaultTicksPerSecond);

    std::size_t GetCount() const { return m_count; }
    std::uint32_t GetRetryInterval() const { return m_retryInterval; }

    std::uint8_t& operator[](std::size_t index) { return m_bytes[index]; }
    std::uint8_t operator[](std::size_t index) const { return m_bytes[index]; }

    static State StateOf(std::uint8_t byte) { return static_cast<State>(byte >> 6); }
    static std::uint8_t CountdownOf(std::uint8_t byte) { return byte & 0x3F; }
    static std::uint8_t Make(State state, std::uint32_t countdown = 0)
    {
        return static_cast<std::uint8_t>((state << 6) | (countdown & 0x3F));
    }

private:
    std::size_t m_count;
    std::uint32_t m_retryInterval;
    std::unique_ptr<std::uint8_t[]> m_bytes;
};

}  // namespace kor::config
