#pragma once

#include "core/Time.h"  // MonotonicNanoseconds: the system clock without the virtual call

#include <cstdint>

// Time sources of the application base. The frame loop reads and sleeps only through these, so
// tests drive it with a manual clock and never wait.
namespace kor {

// Nanoseconds per second and per millisecond, the clocks' units.
inline constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
inline constexpr std::uint64_t kNsPerMs = 1'000'000;

// A monotonic nanosecond clock. Any thread.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual std::uint64_t NowNs() const = 0;
};

// Suspends the calling thread. Deadlines are on the time base of the clock it is paired with.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Returns at or after deadlineNs; at once when the deadline has passed.
    virtual void SleepUntil(std::uint64_t deadlineNs) = 0;
    // Returns after at least ns nanoseconds; 0 returns at once.
    virtual void SleepFor(std::uint64_t ns) = 0;
};

// The system's monotonic clock (CLOCK_MONOTONIC) and a sleeper on the same time base that waits
// with absolute deadlines, so an interrupted or late wake-up never adds up. Process-wide objects.
MonotonicClock& GetSystemClock();
Sleeper& GetSystemSleeper();

}  // namespace kor
