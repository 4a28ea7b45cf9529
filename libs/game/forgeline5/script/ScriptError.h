#pragma once

#include "core/crash/CrashReport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kor::game {

// The outcome of a command handler: one of six program-wide records, compared by code only.
// Handlers never build their own; they return one of the records below by reference.
struct ScriptError {
    enum Code : std::int32_t {
        kContinue = 0,
        kSuspend = 1,
        kBudgetExceeded = 2,
        kNoHandler = 3,
        kStopQuietly = 4,
        kError = 5,
    };

    std::int32_t code = kContinue;
    // Empty in every record: failures are not formatted.
    std::string message;
    // Only the Error record gets one: the native call stack of the last MakeScriptError.
    mutable std::unique_ptr<core::CallStackBlock> callStack;
};

extern const ScriptError kScriptContinue;
extern const ScriptError kScriptSuspend;
extern const ScriptError kScriptBudgetExceeded;
extern const ScriptError kScriptNoHandler;
extern const ScriptError kScriptStopQuietly;
extern const ScriptError kScriptError;

// Records the native call stack (3 innermost frames skipped, at most 100 addresses) as the Error
// record's, replacing the previous capture, keeps format as the last failure text and returns the
// Error record. Main thread.
const ScriptError& FailScript(const char* format);
// The format text of the last failure (for tests and the developer tools); empty before any.
const char* GetLastScriptErrorFormat();

// How commands fail: the Error record with a fresh call-stack capture. The text and its arguments
// are accepted as written and not formatted.
template <class... Args>
const ScriptError& MakeScriptError(const char* format, const Args&...)
{
    return FailScript(format);
}

// How a command ends a script without a report.
template <class... Args>
const ScriptError& MakeScriptStop(const char*, const Args&...)
{
    return kScriptStopQuietly;
}

}  // namespace kor::game
