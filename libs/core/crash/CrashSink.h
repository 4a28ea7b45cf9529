#pragma once

#include <exception>

namespace kor::core {

class CrashReport;

// Receives the reports of a dying process; the client installs one. Report runs on the thread
// that failed, inside the crash handler when the failure was a fault or an abort: the report is
// complete by then, and the sink should avoid locks that the failing thread may hold.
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
