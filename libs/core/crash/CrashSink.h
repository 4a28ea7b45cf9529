#pragma once

#include <exception>

namespace kor::core {

class CrashReport;

// Receives the reports of a dying process; the client installs one. For a fault or an abort,
// Report runs on the crash-reporter thread while the failing thread waits in its signal handler
// (see CrashHandler.h), so it may allocate and post; it should still avoid locks that the failing
// thread may hold, since the wait ends after a time-out. Fatal checks call it on the failing thread.
class CrashSink {
public:
    virtual ~CrashSink() = default;
    // An error object whose what() gives the text; no call stack goes with it.
    virtual void ReportError(const std::exception& error) = 0;
    virtual void Report(CrashReport& report) = 0;
};

// The process-wide sink; null until one is installed. Any thread may read it. Clear it (null)
// before the sink is destroyed.
CrashSink* GetCrashSink();
void SetCrashSink(CrashSink* sink);

}  // namespace kor::core
