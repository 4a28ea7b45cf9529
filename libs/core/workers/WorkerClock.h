#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kor::core {

// The time source and the timed wait of a worker's run loop. Workers use the system clock; tests
// install a clock they move by hand, so no test waits on real time.
class WorkerClock {
public:
    static constexpr std::uint64_t kNoDeadline = UINT64_MAX;

    virtual ~WorkerClock() = default;

    // Any thread. Monotonic nanoseconds.
    virtual std::uint64_t NowNanoseconds() = 0;

    // The caller holds lock, the mutex under which the waited-for condition changes. Returns when
    // wake is notified, when the clock has reached deadlineNs (never for kNoDeadline), or spuriously;
    // the caller tests its condition again.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           std::uint64_t deadlineNs) = 0;

    // The monotonic clock of the operating system; the clock of every worker unless replaced.
    static WorkerClock& System();
};

}  // namespace kor::core
