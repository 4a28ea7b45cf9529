/*
 * Gives the program one shared monotonic clock and one sleeper, each built on first use and living
 * until exit.
 */
#include "sk2client/app/Clock.h"

#include "core/Thread.h"

#include <cerrno>
#include <ctime>

namespace kor {
namespace {

class SystemClock final : public MonotonicClock {
public:
    std::uint64_t NowNs() const override { return MonotonicNanoseconds(); }
};

class SystemSleeper final : public Sleeper {
public:
    void SleepUntil(std::uint64_t deadlineNs) override
    {
        timespec deadline{};
        deadline.tv_sec = static_cast<time_t>(deadlineNs / kNsPerSecond);
        deadline.tv_nsec = static_cast<long>(deadlineNs % kNsPerSecond);
        // The deadline is absolute, so a sleep broken by a signal resumes unchanged; 2,500,000,000
        // ns splits into 2 s and 500,000,000 ns.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }

    void SleepFor(std::uint64_t ns) override { hal::SleepNanoseconds(ns); }
};

}  // namespace

MonotonicClock& GetSystemClock()
{
    static SystemClock clock;
    return clock;
}

Sleeper& GetSystemSleeper()
{
    static SystemSleeper sleeper;
    return sleeper;
}

}  // namespace kor
