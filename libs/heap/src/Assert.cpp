/*
 * Keeps the process-wide assert handler and ends the program on a fatal error. FatalError formats
 * its message, marks the thread as reporting, hands the text to the current handler and then
 * aborts, even if the handler returns. The default handler writes to stderr.
 */
#include "heap/Assert.h"

#include "heap/src/FatalReport.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kor::core {
namespace {
DefaultAssertHandler g_defaultHandler;
std::atomic<AssertHandler*> g_currentHandler{&g_defaultHandler};

void WriteAssert(const char* expression, const char* file, int line, const std::string& message)
{
    if (!message.empty())
        std::fprintf(stderr, "%s\n", message.c_str());
    // Without an expression only the place is printed.
    if (expression)
        std::fprintf(stderr, "%s(%d): %s\n", file, line, expression);
    else
        std::fprintf(stderr, "%s(%d)\n", file, line);
}
}  // namespace

void DefaultAssertHandler::OnAssert(const char* expression, const char* file, int line, const std::string& message)
{
    WriteAssert(expression, file, line, message);
}

void DefaultAssertHandler::OnFatal(const char* expression, const char* file, int line, int,
                                   const std::string& message)
{
    std::fputs("** FATAL ERROR **", stderr);
    WriteAssert(expression, file, line, message);
}

void DefaultAssertHandler::Break(const char* expression, const char* file, int line, const std::string& message)
{
    WriteAssert(expression, file, line, message);
}

AssertHandler* GetAssertHandler() { return g_currentHandler.load(std::memory_order_acquire); }

void SetAssertHandler(AssertHandler* handler)
{
    // Null puts the default handler back, so GetAssertHandler never returns null. The release
    // store pairs with its acquire load.
    g_currentHandler.store(handler ? handler : &g_defaultHandler, std::memory_order_release);
}

void FatalError(const char* expression, const char* file, int line, const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // Must come before OnFatal: building its string argument may already allocate.
    detail::BeginFatalErrorReport();
    GetAssertHandler()->OnFatal(expression, file, line, 0, buffer);
    std::fflush(stderr);
    std::abort();
}

}  // namespace kor::core
