#pragma once

#include "heap/Assert.h"

namespace kor::core {

// The application's assertion handler: current from construction to destruction (main thread),
// after which the handler it replaced is current again. A fatal failure becomes a crash report for
// the crash sink; without an installed sink nothing is reported.
class GameAssertHandler final : public AssertHandler {
public:
    GameAssertHandler();
    ~GameAssertHandler();
    GameAssertHandler(const GameAssertHandler&) = delete;
    GameAssertHandler& operator=(const GameAssertHandler&) = delete;

    // No visible effect: execution continues after the assertion.
    void OnAssert(const char* expression, const char* file, int line, const std::string& message) override;
    // Reports "<path>(<line>) <expression> - <message>" with the caller's stack, then removes the
    // crash handlers so that the process ends without a second report.
    void OnFatal(const char* expression, const char* file, int line, int extraFramesToSkip,
                 const std::string& message) override;
    // Debugger breakpoint (SIGTRAP); without a debugger the process ends through the crash path.
    void Break(const char* expression, const char* file, int line, const std::string& message) override;

private:
    AssertHandler* m_previous;
};

}  // namespace kor::core
