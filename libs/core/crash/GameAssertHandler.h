#pragma once

#include "heap/Assert.h"

#include <string>

namespace kor::core {

class Logger;

// The application's assertion handler: a fatal check becomes a crash report for the crash sink.
// Construction makes it the current handler (keeping the one it replaces); destruction puts that
// one back. Main thread.
class GameAssertHandler final : public AssertHandler {
public:
    // The logger is not kept: reports go to the crash sink, and assertions write nothing.
    explicit GameAssertHandler(Logger* logger);
    ~GameAssertHandler();
    GameAssertHandler(const GameAssertHandler&) = delete;
    GameAssertHandler& operator=(const GameAssertHandler&) = delete;

    // Writes nothing; execution goes on.
    void OnAssert(const char* expression, const char* file, int line, const std::string& message) override;
    // Without a crash sink returns at once. Else reports "<location><expression> - <message>" with
    // the stack of the failing check (extraFramesToSkip more frames left out) and resets the fault
    // and abort handlers to their default actions, so that the end of the process that follows
    // is not reported again. Any thread.
    void OnFatal(const char* expression, const char* file, int line, int extraFramesToSkip,
                 const std::string& message) override;
    // A breakpoint instruction; without a debugger it ends the process.
    void Break(const char* expression, const char* file, int line, const std::string& message) override;

private:
    AssertHandler* m_previous;
};

}  // namespace kor::core
