#include "core/workers/WorkerClock.h"

#include <chrono>
#include <cstddef>
#include <new>

namespace kor::core {
namespace {

class SystemWorkerClock final : public WorkerClock {
public:
    std::uint64_t NowNanoseconds() override
    {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
    }

    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::uint64_t deadlineNs) override
    {
        if (deadlineNs == kNoDeadline) {
            wake.wait(lock);
            return;
        }
        // Deadlines far ahead are cut to ten days so the time point cannot overflow; the caller
        // simply waits again.
        constexpr std::uint64_t kLongestWaitNs = 864000000000000ull;
        const std::uint64_t now = NowNanoseconds();
        const std::uint64_t wait = deadlineNs > now ? deadlineNs - now : 0;
        wake.wait_for(lock, std::chrono::nanoseconds(wait < kLongestWaitNs ? wait : kLongestWaitNs));
    }

private:
    using Clock = std::chrono::steady_clock;
};

}  // namespace

WorkerClock& WorkerClock::System()
{
    // Never destroyed: a worker still running while the process exits may read it after every
    // other static is gone.
    alignas(SystemWorkerClock) static std::byte storage[sizeof(SystemWorkerClock)];
    static SystemWorkerClock* const clock = ::new (storage) SystemWorkerClock();
    return *clock;
}

}  // namespace kor::core
