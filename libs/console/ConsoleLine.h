#pragma once

#include <cstdint>
#include <string>

namespace kor {

// One slot of the console's output ring.
struct ConsoleLine {
    std::int32_t level = 0;
    std::string text;  // UTF-8, may carry markup
};

// Follows the console's output. Called on the main thread from inside Print and Clear; a listener
// must not add or remove listeners from these calls.
class ConsoleListener {
public:
    virtual ~ConsoleListener() = default;
    // droppedOldest: printing this line pushed the oldest line out of the full ring.
    virtual void OnLine(const ConsoleLine& line, bool droppedOldest) = 0;
    virtual void OnClear() = 0;
};

}  // namespace kor
