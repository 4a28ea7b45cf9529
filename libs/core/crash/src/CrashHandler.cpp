#include "core/crash/CrashHandler.h"

#include "core/crash/CallStack.h"
#include "core/crash/CrashReport.h"
#include "core/crash/CrashSink.h"
#include "core/crash/src/CrashReporterThread.h"
#include "core/crash/src/CrashState.h"
#include "core/Thread.h"
#include "core/crash/src/SignalMapping.h"
#include "core/crash/src/SymbolResolver.h"
#include "heap/SystemAllocator.h"

#include <errno.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

// Sections: exception and signal tables; signal mapping; reports; alternate stacks; the signal
// handlers with installation; filters run around guarded code.
namespace kor::core {
namespace {

struct ExceptionName {
    uint32_t code;
    const char* text;
};

constexpr ExceptionName kExceptionNames[] = {
    {0x80000002, "datatype Misalignment"},
    {0x80000003, "breakpoint"},
    {0x80000004, "single step"},
    {0xC0000005, "access violation"},
    {0xC0000006, "in-page error"},
    {0xC000001D, "illegal instruction"},
    {0xC0000025, "non-continuable exception"},
    {0xC0000026, "invalid disposition"},
    {0xC000008C, "array bounds exceeded"},
    {0xC000008D, "float denormal operand"},
    {0xC000008E, "float divide by zero"},
    {0xC000008F, "inexact float result"},
    {0xC0000090, "invalid float operation"},
    {0xC0000091, "float overflow"},
    {0xC0000092, "float stack check"},
    {0xC0000093, "float underflow"},
    {0xC0000094, "integer divide by zero"},
    {0xC0000095, "integer overflow"},
    {0xC0000096, "private instruction"},
    {0xC00000FD, "stack overflow"},
};

struct SignalName {
    int signal;
    const char* text;
};

constexpr SignalName kSignalNames[] = {
    {SIGINT, "SIGINT"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGSEGV, "SIGSEGV"}, {SIGTERM, "SIGTERM"}, {SIGABRT, "SIGABRT"},
};

struct SignalCodeMapping {
    int signal;
    int signalCode;  // 0: any
    uint32_t exceptionCode;
};

// First match wins; the entries with signalCode 0 are each signal's fallback.
constexpr SignalCodeMapping kSignalCodes[] = {
    {SIGSEGV, 0, 0xC0000005},
    {SIGBUS, BUS_ADRALN, 0x80000002},
    {SIGBUS, 0, 0xC0000006},
    {SIGFPE, FPE_INTDIV, 0xC0000094},
    {SIGFPE, FPE_INTOVF, 0xC0000095},
    {SIGFPE, FPE_FLTDIV, 0xC000008E},
    {SIGFPE, FPE_FLTOVF, 0xC0000091},
    {SIGFPE, FPE_FLTUND, 0xC0000093},
    {SIGFPE, FPE_FLTRES, 0xC000008F},
    {SIGFPE, FPE_FLTINV, 0xC0000090},
    {SIGFPE, FPE_FLTSUB, 0xC000008C},
    {SIGFPE, 0, 0xC0000094},
    {SIGILL, ILL_PRVOPC, 0xC0000096},
    {SIGILL, ILL_PRVREG, 0xC0000096},
    {SIGILL, 0, 0xC000001D},
    {SIGTRAP, TRAP_TRACE, 0x80000004},
    {SIGTRAP, 0, 0x80000003},
};

constexpr int kHandledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Room for the handler, the report and the symbol look-up, also in sanitizer builds.
constexpr std::size_t kCrashStackSize = 256 * 1024;
constexpr uint64_t kStackOverflowReach = 64 * 1024;

std::atomic<bool> g_installed{false};
struct sigaction g_previous[NSIG];

thread_local bool t_inHandler = false;

struct FilterGuard {
    sigjmp_buf jump;
    ExceptionFilter filter = nullptr;
    void* argument = nullptr;
    FilterGuard* outer = nullptr;
};
thread_local FilterGuard* t_filterGuard = nullptr;

// The alternate stack of a thread, released when the thread ends.
struct CrashStack {
    ~CrashStack()
    {
        if (!memory)
            return;
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(memory) + guard) {
            if (current.ss_flags & SS_ONSTACK)
                return;  // still in use: leave it mapped
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(memory, guard + kCrashStackSize);
    }
    void* memory = nullptr;
    std::size_t guard = 0;
};
thread_local CrashStack t_crashStack;

// Every fatal path ends here: default actions for all five signals, so that neither this
// handler nor one installed before it reports again, then the signal once more. It is blocked
// while its handler runs, so it lands when the handler returns (after a fault, before the
// faulting instruction runs again).
void EndWithSignal(int signal)
{
    for (int handled : kHandledSignals) {
        struct sigaction action{};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(handled, &action, nullptr);
    }
    raise(signal);
}

// The report is finished here, text and symbols included (under the crash lock, in the crash
// reserve); the sink then runs on the reporter thread, where it may use the heap, locks and the
// network. Without that thread (it could not be started, or it is the one that failed) the sink
// runs here.
void HandToSink(CrashReport& report)
{
    CrashSink* sink = GetCrashSink();
    if (!sink)
        return;
    report.What();
    if (!crash::DeliverOnReporterThread(report))
        sink->Report(report);
}

__attribute__((noinline)) void ReportFatalSignal(int signal, const void* context)
{
    crash::AcquireCrashLock();  // kept: the process ends below
    {
        crash::ReportingScope reporting;
        CrashReport report;
        if (context)
            report.CaptureStack(context);
        else {
            CallStackBlock block;
            block.frameCount = CallStack::Capture(3, kMaxCallStackFrames, block.addresses);
            report.SetCallStack(block);
        }
        report.SetMessage("A fatal signal occured: %s (0x%08X)", GetSignalName(signal), static_cast<unsigned>(signal));
        HandToSink(report);
    }
    EndWithSignal(signal);
}

void HandleFaultSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    if (t_inHandler || crash::IsReporting()) {
        // A fault while reporting: the first report stands.
        EndWithSignal(signal);
        errno = savedErrno;
        return;
    }
    t_inHandler = true;
    ExceptionPointers exception = crash::MakeExceptionPointers(signal, info, context);
    for (FilterGuard* guard = t_filterGuard; guard; guard = guard->outer) {
        if (guard->filter(&exception, guard->argument) == kExceptionExecuteHandler) {
            t_filterGuard = guard->outer;
            t_inHandler = false;
            errno = savedErrno;
            siglongjmp(guard->jump, 1);
        }
    }
    crash::AcquireCrashLock();  // kept: the process ends below
    UnhandledExceptionFilter(&exception);
    EndWithSignal(signal);
    errno = savedErrno;
}

void HandleAbortSignal(int signal, siginfo_t*, void* context)
{
    const int savedErrno = errno;
    if (t_inHandler || crash::IsReporting()) {
        EndWithSignal(signal);
        errno = savedErrno;
        return;
    }
    t_inHandler = true;
    ReportFatalSignal(signal, context);
    errno = savedErrno;
}

}  // namespace

const char* GetExceptionName(uint32_t code)
{
    for (const ExceptionName& entry : kExceptionNames) {
        if (entry.code == code)
            return entry.text;
    }
    return "unknown";
}

const char* GetSignalName(int signal)
{
    for (const SignalName& entry : kSignalNames) {
        if (entry.signal == signal)
            return entry.text;
    }
    return "Unknown";
}

namespace crash {

uint32_t GetExceptionCodeForSignal(int signal, int signalCode)
{
    for (const SignalCodeMapping& entry : kSignalCodes) {
        if (entry.signal == signal && (entry.signalCode == 0 || entry.signalCode == signalCode))
            return entry.exceptionCode;
    }
    return 0;
}

ExceptionPointers MakeExceptionPointers(int signal, const siginfo_t* info, const void* context)
{
    ExceptionPointers exception;
    exception.signal = signal;
    exception.context = context;
    const int signalCode = info ? info->si_code : SI_USER;
    exception.code = GetExceptionCodeForSignal(signal, signalCode);
    if (signal != SIGSEGV)
        return exception;
    // si_code above 0 means the processor raised it; SI_KERNEL (a protection fault) has no address.
    const bool fromFault = signalCode > 0 && signalCode != SI_KERNEL;
    const auto address = fromFault ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
    uint64_t kind = 2;
    if (fromFault && context) {
        const auto* interrupted = static_cast<const ucontext_t*>(context);
        const auto error = static_cast<uint64_t>(interrupted->uc_mcontext.gregs[REG_ERR]);
        kind = (error & 0x10) ? 8 : (error & 0x2) ? 1 : 0;
        const auto stackPointer = static_cast<uint64_t>(interrupted->uc_mcontext.gregs[REG_RSP]);
        if (address + kStackOverflowReach >= stackPointer && address < stackPointer + kStackOverflowReach)
            exception.code = kExceptionStackOverflow;
    }
    exception.information[0] = kind;
    exception.information[1] = address;
    return exception;
}

}  // namespace crash

void FormatExceptionMessage(TextBuffer& out, const char* threadName, uint64_t threadId, uint32_t code,
                            uint64_t accessKind, uint64_t address)
{
    if (threadName && threadName[0])
        out.AppendFormat("%s: ", threadName);
    else
        out.AppendFormat("Thread-%i: ", static_cast<int>(threadId));
    out.Append(GetExceptionName(code));
    if (code != kExceptionAccessViolation)
        return;
    const char* kind = accessKind == 0   ? " reading"
                       : accessKind == 1 ? " writing"
                       : accessKind == 8 ? " because of data execution prevention"
                                         : " at";
    out.AppendFormat("%s (%016llX)", kind, static_cast<unsigned long long>(address));
}

void BuildExceptionReport(CrashReport& out, const ExceptionPointers& exception, uint32_t code)
{
    InlineText<511> text;
    FormatExceptionMessage(text, kor::hal::GetThreadName(), crash::CurrentThreadId(), code, exception.information[0],
                           exception.information[1]);
    out.CaptureStack(exception.context);
    out.SetMessage("%s", text.c_str());
}

int UnhandledExceptionFilter(ExceptionPointers* exception)
{
    crash::AcquireCrashLock();
    if (exception && exception->information[14] != 1) {
        crash::ReportingScope reporting;
        CrashReport report;
        BuildExceptionReport(report, *exception, exception->code);
        HandToSink(report);
    }
    crash::ReleaseCrashLock();
    return kExceptionContinueSearch;
}

int ReportExceptionInFilter(uint32_t code, ExceptionPointers* exception, ReportCallback callback, void* argument1,
                            uintptr_t argument2)
{
    if (!exception)
        return kExceptionContinueSearch;
    crash::AcquireCrashLock();
    int result = kExceptionContinueSearch;
    {
        crash::ReportingScope reporting;
        CrashReport report;
        BuildExceptionReport(report, *exception, code);
        if (callback && callback(report, argument1, argument2))
            result = kExceptionExecuteHandler;
        else
            exception->information[14] = 1;
    }
    crash::ReleaseCrashLock();
    return result;
}

bool RunWithExceptionFilter(void (*body)(void*), void* bodyArgument, ExceptionFilter filter, void* filterArgument)
{
    FilterGuard guard;
    guard.filter = filter;
    guard.argument = filterArgument;
    guard.outer = t_filterGuard;
    if (sigsetjmp(guard.jump, 1) != 0)
        return false;  // the handler took the guard off before jumping here
    t_filterGuard = &guard;
    try {
        body(bodyArgument);
    } catch (...) {
        t_filterGuard = guard.outer;
        throw;
    }
    t_filterGuard = guard.outer;
    return true;
}

void OnFatalSignal(int signal)
{
    ReportFatalSignal(signal, nullptr);
    // The default action ended the process; a signal that does not end it still must not return.
    _exit(128 + signal);
}

void ReserveCrashStack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0)
        return;
    if ((current.ss_flags & SS_ONSTACK) || (!(current.ss_flags & SS_DISABLE) && current.ss_size >= kCrashStackSize))
        return;
    if (t_crashStack.memory)
        return;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, page + kCrashStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    mprotect(memory, page, PROT_NONE);  // an overflow of the handler itself faults instead of spilling over
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kCrashStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, page + kCrashStackSize);
        return;
    }
    // A smaller stack installed before (a sanitizer's) is left mapped: its owner may still free it.
    t_crashStack.memory = memory;
    t_crashStack.guard = page;
}

void InstallCrashHandlers()
{
    if (g_installed.exchange(true)) {
        // A forked child keeps the handlers but not its parent's reporter thread.
        crash::StartReporterThread();
        return;
    }
    // The allocator records allocation stacks through the same capture.
    memory::SystemAllocator::SetStackCaptureHook([](void** frames, int count, int framesToSkip) {
        static_assert(sizeof(void*) == sizeof(uint64_t));
        CaptureCallStack(reinterpret_cast<uint64_t*>(frames), count, framesToSkip + 1);
    });
    ReserveCrashStack();
    crash::ProgramModuleBase();  // look the program up now, outside any crash
    crash::StartReporterThread();
    for (int signal : kHandledSignals) {
        struct sigaction action{};
        action.sa_sigaction = signal == SIGABRT ? HandleAbortSignal : HandleFaultSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &g_previous[signal]);
    }
}

void RemoveCrashHandlers()
{
    if (!g_installed.exchange(false))
        return;
    for (int signal : kHandledSignals)
        sigaction(signal, &g_previous[signal], nullptr);
}

}  // namespace kor::core
