/*
 * Holds the shared status objects that script code returns by reference, and records details of
 * the latest failure.
 */
#include "game/forgeline5/script/ScriptError.h"

#include "core/crash/CallStack.h"

namespace kor::game {

const ScriptError kScriptContinue{ScriptError::kContinue, {}, {}};
const ScriptError kScriptSuspend{ScriptError::kSuspend, {}, {}};
const ScriptError kScriptBudgetExceeded{ScriptError::kBudgetExceeded, {}, {}};
const ScriptError kScriptNoHandler{ScriptError::kNoHandler, {}, {}};
const ScriptError kScriptStopQuietly{ScriptError::kStopQuietly, {}, {}};
const ScriptError kScriptError{ScriptError::kError, {}, {}};

namespace {
const char* g_lastErrorFormat = "";
}  // namespace

const ScriptError& FailScript(const char* format)
{
    auto capture = std::make_unique<core::CallStackBlock>();
    // Skips Capture itself, this function and MakeScriptError.
    capture->frameCount = core::CallStack::Capture(3, core::kMaxCallStackFrames, capture->addresses);
    // There is one kScriptError for all failures, so each call replaces the previous call stack.
    kScriptError.callStack = std::move(capture);
    // Keeps the pointer, not a copy: the text must outlive later reads, as a literal does.
    g_lastErrorFormat = format ? format : "";
    return kScriptError;
}

const char* GetLastScriptErrorFormat() { return g_lastErrorFormat; }

}  // namespace kor::game
