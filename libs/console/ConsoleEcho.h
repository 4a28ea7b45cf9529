#pragma once

#include "console/ConsoleLine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kor {

// Where the echo of console lines goes. Write receives one whole echoed line (colour codes and the
// line feed included) in pieces; Flush follows every written line. Main thread.
class ConsoleEchoSink {
public:
    virtual ~ConsoleEchoSink() = default;
    virtual void Write(std::string_view piece) = 0;
    virtual void Flush() = 0;
};

// The process's standard output.
std::shared_ptr<ConsoleEchoSink> MakeStdoutEchoSink();

// Repeats every printed line on the sink as "[Console] text" without its markup, coloured by level:
// 2, 3 green; 4 yellow; 5, 6 red; 7 not echoed; any other level uncoloured. Main thread.
class ConsoleStdoutEcho final : public ConsoleListener {
public:
    explicit ConsoleStdoutEcho(std::shared_ptr<ConsoleEchoSink> sink);
    void OnLine(const ConsoleLine& line, bool droppedOldest) override;
    void OnClear() override {}

private:
    std::shared_ptr<ConsoleEchoSink> m_sink;
    std::string m_plain;  // reused: a line of ordinary length allocates nothing
    std::string m_line;   // the echoed line; its size is the room it has, not the line's length
};

}  // namespace kor
