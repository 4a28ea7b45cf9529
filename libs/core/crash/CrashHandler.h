#pragma once

#include <cstdint>

// The process's last line: fault and abort signals become crash reports for the crash sink.
//
// Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) are mapped to the exception codes of the program's
// own table and go through UnhandledExceptionFilter; SIGABRT goes through OnFatalSignal. The
// handlers run on an alternate signal stack and build the report without the heap: addresses
// from the frame-pointer chain of the interrupted context, symbols read from the module files
// into fixed buffers (report texts longer than their inline room grow into a reserve set aside
// at load time). Their only lock is the crash lock, kept until the process ends: a second crash
// on another thread waits, and a fault inside the reporting ends the process at once. Only when
// the frame chain breaks at its first step (inside system libraries built without frame
// pointers, as in abort) do they fall back to the compiler's unwinder, which takes the loader's
// recursive lock. The finished report then goes to the crash-reporter thread, started by
// InstallCrashHandlers, which calls the sink while the handler waits (with a time-out) on a pipe;
// the sink runs in the handler only when that thread is missing or is the one that failed. Each fatal
// path reports once: before ending the process it resets all five signals to their default
// action.
namespace kor::core {

class CrashReport;
class TextBuffer;

constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
constexpr uint32_t kExceptionStackOverflow = 0xC00000FD;

constexpr int kExceptionContinueSearch = 0;
constexpr int kExceptionExecuteHandler = 1;

// What the fault handler knows of a fault, shaped like the system's exception record.
struct ExceptionPointers {
    uint32_t code = 0;  // from the exception table
    int signal = 0;
    // [0] access kind of an access violation (0 read, 1 write, 8 execute, 2 unknown),
    // [1] the faulting address, [14] 1 once a filter has reported the fault.
    uint64_t information[15] = {};
    const void* context = nullptr;  // the interrupted ucontext_t
};

using ExceptionFilter = int (*)(ExceptionPointers* exception, void* argument);
using ReportCallback = bool (*)(CrashReport& report, void* argument1, uintptr_t argument2);

// Installs the fault and abort handlers and the main thread's alternate stack. Main thread, at
// start-up, once; later calls do nothing.
void InstallCrashHandlers();
// Puts back what was installed before InstallCrashHandlers (teardown).
void RemoveCrashHandlers();
// Gives the calling thread an alternate signal stack big enough for the crash handler (a
// stack overflow can then still be reported); kept until the thread ends. Any thread.
void ReserveCrashStack();

// The top-level fault report: unless already reported, builds the exception report and hands
// it to the sink (dropped without one). Takes the crash lock. Always returns
// kExceptionContinueSearch: the process ends afterwards.
int UnhandledExceptionFilter(ExceptionPointers* exception);

// For filters of code that reports its own faults: under the crash lock builds the exception
// report for code and calls callback(report, argument1, argument2). When that returns false
// the fault is marked reported (the top-level filter stays silent) and the result is
// kExceptionContinueSearch; when true, kExceptionExecuteHandler.
int ReportExceptionInFilter(uint32_t code, ExceptionPointers* exception, ReportCallback callback, void* argument1,
                            uintptr_t argument2);

// Runs body(bodyArgument) with filter consulted first when a fault signal arises on this
// thread. kExceptionContinueSearch passes the fault on (to outer filters, then to
// UnhandledExceptionFilter); kExceptionExecuteHandler abandons body (its frames are not
// unwound) and makes this return false. Returns true when body returned normally.
bool RunWithExceptionFilter(void (*body)(void*), void* bodyArgument, ExceptionFilter filter, void* filterArgument);

// The abort report: "A fatal signal occured: %s (0x%08X)" with the call stack of the caller,
// handed to the sink; then the default action of signal ends the process. Never returns.
[[noreturn]] void OnFatalSignal(int signal);

// Message ("<thread name>: " or "Thread-<id>: ", the exception's name and, for an access
// violation, the access kind and address) and call stack of a fault, into out.
void BuildExceptionReport(CrashReport& out, const ExceptionPointers& exception, uint32_t code);

// The message part of BuildExceptionReport for the given thread name (may be empty) and id.
void FormatExceptionMessage(TextBuffer& out, const char* threadName, uint64_t threadId, uint32_t code,
                            uint64_t accessKind, uint64_t address);

// "access violation" and the other names of the exception table; "unknown" for other codes.
const char* GetExceptionName(uint32_t code);
// "SIGSEGV" and the other names of the signal table; "Unknown" for other signals.
const char* GetSignalName(int signal);

}  // namespace kor::core
