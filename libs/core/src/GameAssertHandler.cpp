#include "core/GameAssertHandler.h"

#include "core/CrashSink.h"

#include <csignal>

namespace kor::core {

GameAssertHandler::GameAssertHandler() : m_previous(GetAssertHandler()) { SetAssertHandler(this); }

GameAssertHandler::~GameAssertHandler() { SetAssertHandler(m_previous); }

void GameAssertHandler::OnAssert(const char*, const char*, int, const std::string&) {}

void GameAssertHandler::OnFatal(const char* expression, const char* file, int line, int extraFramesToSkip,
                                const std::string& message)
{
    CrashSink* sink = GetCrashSink();
    if (!sink)
        return;
    CrashReport report;
    report.message = FormatSourceLocation(file, line);
    if (expression) {
        report.message += expression;
        report.message += " - ";
    }
    report.message += message.empty() ? "Fatal error occured!" : message;
    // Capture, this handler and the fatal-check helper: the first frame kept is the failing function.
    report.frameCount = CallStack::Capture(extraFramesToSkip + 3, CrashReport::kMaxFrames, report.addresses);
    sink->Report(report);
    // The abort that ends the process after a reported failure must not be reported again.
    std::signal(SIGABRT, SIG_DFL);
}

void GameAssertHandler::Break(const char*, const char*, int, const std::string&) { std::raise(SIGTRAP); }

}  // namespace kor::core
