/*
 * Turns a fatal error into one crash report. The constructor makes this object the current assert
 * handler and the destructor puts the previous one back, so nested handlers must be destroyed in
 * reverse order. OnFatal takes the crash lock, writes the location and message into text, captures
 * the call stack, passes both to the sink as a report, and then gives up the process's own signal
 * handlers.
 */
#include "core/crash/GameAssertHandler.h"

#include "core/crash/CallStack.h"
#include "core/crash/CrashReport.h"
#include "core/crash/CrashSink.h"
#include "core/crash/src/CallStackText.h"
#include "core/crash/src/CrashState.h"

#include <signal.h>

namespace kor::core {

GameAssertHandler::GameAssertHandler(Logger*) : m_previous(GetAssertHandler())
{
    SetAssertHandler(this);
}

GameAssertHandler::~GameAssertHandler() { SetAssertHandler(m_previous); }

void GameAssertHandler::OnAssert(const char*, const char*, int, const std::string&) {}

__attribute__((noinline)) void GameAssertHandler::OnFatal(const char* expression, const char* file, int line,
                                                          int extraFramesToSkip, const std::string& message)
{
    CrashSink* sink = GetCrashSink();
    // Without a sink the crash lock is not taken and the signal handlers stay as they were.
    if (!sink)
        return;
    // Kept until the process ends: a fault in the sink, or a crash on another thread, does not
    // make a second report.
    crash::AcquireCrashLock();
    {
        crash::ReportingScope reporting;
        InlineText<1023> text;
        crash::AppendSourceLocation(text, file, line);
        if (expression)
            text.AppendFormat("%s - ", expression);
        text.Append(message.empty() ? "Fatal error occured!" : message.c_str());

        CallStackBlock block;
        // The fixed skip count relies on OnFatal having a stack frame of its own, hence the
        // noinline above.
        block.frameCount = CallStack::Capture(extraFramesToSkip + 3, kMaxCallStackFrames, block.addresses);
        CrashReport report(block, "%s", text.c_str());
        sink->Report(report);
    }
    // With the default actions back, a later fault or abort ends the process directly and does not
    // enter a handler again.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction action{};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

void GameAssertHandler::Break(const char*, const char*, int, const std::string&) { asm volatile("int3"); }

}  // namespace kor::core
