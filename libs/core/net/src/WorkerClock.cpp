/*
 * Supplies the real-time worker clock, one shared instance created on first use.
 */
#include "core/net/WorkerClock.h"

#include "core/net/src/CoreServices.h"

#include <chrono>

namespace kor::hal {
namespace {

class SystemWorkerClock final : public WorkerClock {
public:
    uint64_t NowMs() override { return GetMilliseconds(); }
    void WaitFor(std::condition_variable& wakeup, std::unique_lock<std::mutex>& lock, uint64_t ms) override
    {
        // The lock must be held on entry; it is released while waiting and held again on return.
        // Wakeups can be spurious, so callers recheck their condition.
        wakeup.wait_for(lock, std::chrono::milliseconds(ms));
    }
};

}  // namespace

std::shared_ptr<WorkerClock> WorkerClock::System()
{
    static const std::shared_ptr<WorkerClock> clock = std::make_shared<SystemWorkerClock>();
    return clock;
}

}  // namespace kor::hal
