#pragma once

#include <cstdint>

namespace kor::hal {

// The millisecond time that touch records and gesture timing read. Tests give a clock of their own.
class MillisecondClock {
public:
    virtual ~MillisecondClock() = default;
    // Milliseconds on a monotonic scale; any thread.
    virtual std::uint64_t NowMilliseconds() const = 0;
};

// The monotonic system clock; process-wide, never destroyed, any thread.
const MillisecondClock& GetSystemMillisecondClock();

}  // namespace kor::hal
