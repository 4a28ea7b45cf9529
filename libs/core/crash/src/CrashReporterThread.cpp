#include "core/crash/src/CrashReporterThread.h"

#include "core/crash/CrashHandler.h"
#include "core/crash/CrashReport.h"
#include "core/crash/CrashSink.h"
#include "core/crash/src/CrashState.h"
#include "core/Thread.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace kor::core::crash {
namespace {

// Written by StartReporterThread before the thread is published through g_reporterPid; read by
// signal handlers only once that pid matches the process.
int g_wakeRead = -1;
int g_wakeWrite = -1;
int g_doneRead = -1;
int g_doneWrite = -1;
std::atomic<pid_t> g_reporterPid{0};
std::atomic<uint64_t> g_reporterThreadId{0};
std::atomic<CrashReport*> g_pending{nullptr};

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

uint64_t NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void* ReporterMain(void*)
{
    kor::hal::SetThreadName("CrashReporter");
    // Signals meant for the process go to the threads that do the work; faults still reach us.
    sigset_t blocked;
    sigfillset(&blocked);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
        sigdelset(&blocked, fault);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    ReserveCrashStack();
    g_reporterThreadId.store(CurrentThreadId(), std::memory_order_release);

    for (;;) {
        char byte = 0;
        const ssize_t got = ::read(g_wakeRead, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return nullptr;
        CrashReport* report = g_pending.exchange(nullptr, std::memory_order_acq_rel);
        if (!report)
            continue;
        {
            // A fault inside the sink ends the process at once, without a second report.
            ReportingScope reporting;
            if (CrashSink* sink = GetCrashSink())
                sink->Report(*report);
        }
        while (::write(g_doneWrite, &byte, 1) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

bool StartReporterThread()
{
    const pid_t self = ::getpid();
    if (g_reporterPid.load(std::memory_order_acquire) == self)
        return true;
    g_reporterPid.store(0, std::memory_order_release);
    g_reporterThreadId.store(0, std::memory_order_release);
    // A forked child holds its parent's descriptors: drop them, the parent's thread keeps its own.
    CloseIfOpen(g_wakeRead);
    CloseIfOpen(g_wakeWrite);
    CloseIfOpen(g_doneRead);
    CloseIfOpen(g_doneWrite);
    int wake[2];
    int done[2];
    if (::pipe2(wake, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(done, O_CLOEXEC) != 0) {
        ::close(wake[0]);
        ::close(wake[1]);
        return false;
    }
    g_wakeRead = wake[0];
    g_wakeWrite = wake[1];
    g_doneRead = done[0];
    g_doneWrite = done[1];

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int result = pthread_create(&thread, &attributes, ReporterMain, nullptr);
    pthread_attr_destroy(&attributes);
    if (result != 0)
        return false;
    g_reporterPid.store(self, std::memory_order_release);
    return true;
}

bool DeliverOnReporterThread(CrashReport& report)
{
    if (g_reporterPid.load(std::memory_order_acquire) != ::getpid())
        return false;
    const uint64_t reporter = g_reporterThreadId.load(std::memory_order_acquire);
    // Before the thread has recorded itself, it is still starting and will read the pipe soon.
    if (reporter == CurrentThreadId())
        return false;
    // Drops a wake-up left behind by an earlier delivery that timed out.
    pollfd stale{g_doneRead, POLLIN, 0};
    while (::poll(&stale, 1, 0) == 1) {
        char byte;
        if (::read(g_doneRead, &byte, 1) <= 0)
            break;
    }
    g_pending.store(&report, std::memory_order_release);
    const char byte = 1;
    while (::write(g_wakeWrite, &byte, 1) < 0) {
        if (errno != EINTR)
            return false;
    }
    const uint64_t deadline = NowMs() + kReporterTimeoutMs;
    for (;;) {
        const uint64_t now = NowMs();
        if (now >= deadline)
            break;
        pollfd done{g_doneRead, POLLIN, 0};
        const int ready = ::poll(&done, 1, static_cast<int>(deadline - now));
        if (ready > 0)
            break;
        if (ready < 0 && errno != EINTR)
            break;
    }
    // A sink that ran out of time must not find the report later: it dies with this frame.
    g_pending.store(nullptr, std::memory_order_release);
    return true;
}

}  // namespace kor::core::crash
