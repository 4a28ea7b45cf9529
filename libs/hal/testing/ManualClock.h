#pragma once

#include "hal/input/MillisecondClock.h"

#include <atomic>

namespace kor::hal {

// A clock that moves only when the test says so.
class ManualClock final : public MillisecondClock {
public:
    explicit ManualClock(std::uint64_t start = 1000) : m_now(start) {}
    std::uint64_t NowMilliseconds() const override { return m_now.load(); }
    void Set(std::uint64_t now) { m_now.store(now); }
    void Advance(std::uint64_t milliseconds) { m_now.fetch_add(milliseconds); }

private:
    std::atomic<std::uint64_t> m_now;
};

}  // namespace kor::hal
