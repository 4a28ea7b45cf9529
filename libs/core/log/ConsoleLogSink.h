#pragma once

#include "core/log/Logger.h"

#include <cstdio>

namespace kor::core {

// Writes lines to standard output (or the given stream), coloured by level with terminal escape
// sequences: levels 1 and 2 red, 3 and 4 yellow, 8 uncoloured, any other green.
class ConsoleLogSink final : public LogSink {
public:
    explicit ConsoleLogSink(std::FILE* out = stdout) : m_out(out) {}

    void Write(const std::string& text, int level) override;
    // Prints the text with the colour of the class and a newline, then flushes.
    void Print(const std::string& text, int colourClass);

    // The colour class of a level: 4 and 3 red, 2 yellow, 1 uncoloured, 0 green.
    static int GetColourClass(int level);

private:
    std::FILE* m_out;
};

}  // namespace kor::core
