#pragma once

namespace kor::core {
class CrashReport;
}

// The thread that hands crash reports of fault and abort signals to the crash sink. A signal
// handler may only use async-signal-safe calls, while a sink allocates, posts over the network
// and talks to other processes; so the handler finishes the report in fixed storage, wakes this
// thread through a pipe and waits on a second pipe, with a time-out, until the sink is done.
namespace kor::core::crash {

// Main thread, from InstallCrashHandlers. Starts the thread for this process (again in a forked
// child, which has no copy of its parent's thread). False when it cannot be started; reports are
// then made inside the handler.
bool StartReporterThread();

// Signal handler, crash lock held. Hands report to the reporter thread and waits until the sink
// has returned or kReporterTimeoutMs passed. False, with nothing done, when there is no reporter
// thread in this process or the caller is that thread (the caller reports itself then).
bool DeliverOnReporterThread(CrashReport& report);

// Waiting longer than this for the sink would keep a dead process on screen.
constexpr int kReporterTimeoutMs = 15000;

}  // namespace kor::core::crash
