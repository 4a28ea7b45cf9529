/*
 * Supplies a process-wide millisecond clock that is not moved by changes to the system time; its
 * starting point is unspecified, so only differences between readings mean anything.
 */
#include "hal/input/MillisecondClock.h"

#include <chrono>

namespace kor::hal {
namespace {

class SteadyMillisecondClock final : public MillisecondClock {
public:
    std::uint64_t NowMilliseconds() const override
    {
        auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    }
};

}  // namespace

const MillisecondClock& GetSystemMillisecondClock()
{
    static const SteadyMillisecondClock clock;
    return clock;
}

}  // namespace kor::hal
