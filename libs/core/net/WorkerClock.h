#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kor::hal {

// Time as the resolver and ping workers see it. Tests pass their own so that time passes without
// waiting. Any thread.
class WorkerClock {
public:
    virtual ~WorkerClock() = default;

    // Milliseconds of a monotonic clock.
    virtual uint64_t NowMs() = 0;

    // Waits on wakeup (lock held by the caller) until notified or ms have passed; may also
    // return early.
    virtual void WaitFor(std::condition_variable& wakeup, std::unique_lock<std::mutex>& lock, uint64_t ms) = 0;

    // The process's clock with real waits. Never null.
    static std::shared_ptr<WorkerClock> System();
};

}  // namespace kor::hal
