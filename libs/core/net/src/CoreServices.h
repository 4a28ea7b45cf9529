#pragma once

// The core services the file system and the sockets lean on, in one place: the error record,
// thread names, the millisecond clock, the worker clock in milliseconds and the UTF-16 to UTF-8
// conversion.

#include "core/ErrorCode.h"
#include "core/Thread.h"
#include "core/Time.h"
#include "core/text/Utf16.h"
#include "core/workers/WorkerClock.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kor {

// UTF-16 to UTF-8 into a new string.
inline std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    Utf16ToUtf8(text.data(), text.size(), out);
    return out;
}

namespace net {

inline constexpr std::uint64_t kNsPerMs = 1'000'000;

// The resolver's and the pinger's view of their worker clock: whole milliseconds, and waits of a
// number of milliseconds from now (which may end early, on a wake-up or spuriously).
inline std::uint64_t NowMs(core::WorkerClock& clock) { return clock.NowNanoseconds() / kNsPerMs; }

inline void WaitForMs(core::WorkerClock& clock, std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                      std::uint64_t ms)
{
    clock.WaitUntil(lock, wake, clock.NowNanoseconds() + ms * kNsPerMs);
}

// The given clock, or for null the system's: a handle that owns nothing, since the system clock
// is never destroyed.
inline std::shared_ptr<core::WorkerClock> ClockOrSystem(std::shared_ptr<core::WorkerClock> clock)
{
    if (clock)
        return clock;
    return std::shared_ptr<core::WorkerClock>(std::shared_ptr<void>(), &core::WorkerClock::System());
}

}  // namespace net

}  // namespace kor
