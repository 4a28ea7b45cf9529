#pragma once

#include "console/ConsoleEcho.h"

#include <string>

namespace kor::testing {

// Collects the echo in a string; counts the flushes.
class StringEchoSink final : public ConsoleEchoSink {
public:
    void Write(std::string_view piece) override { text.append(piece); }
    void Flush() override { ++flushes; }

    std::string text;
    int flushes = 0;
};

}  // namespace kor::testing
