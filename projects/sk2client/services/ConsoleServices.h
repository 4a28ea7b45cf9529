#pragma once

#include "sk2client/services/PartFactory.h"

#include <cstdint>
#include <string>

namespace kor {

// What the client uses of the developer console and debug UI. Parts: DebugOverlay, Console. Main
// thread.
class ConsoleServices : public PartFactory {
public:
    // The debug UI (part DebugUI); developer tools are on when developer is set.
    virtual SubsystemHandle CreateDebugUI(bool developer) = 0;
    // Appends a line to the console's output at a level (2 information, 4 warning).
    virtual void Print(std::int32_t level, const std::string& line) = 0;
};

}  // namespace kor
