#pragma once

#include <cstddef>
#include <cstdint>

// Process-wide state of the crash paths: the crash lock and the reserve that report texts grow
// into while a crash is being reported. Everything here is async-signal-safe: no heap, no
// mutex, only atomics and system calls.
namespace kor::core::crash {

// The calling thread's system id.
uint64_t CurrentThreadId();

// The crash lock serialises the report paths (fault and abort handlers, the filter report, the
// fatal check). Its owner may take it again. A second thread waits until the owner lets go,
// which on the fatal paths is never: the process ends first.
void AcquireCrashLock();
void ReleaseCrashLock();
bool OwnsCrashLock();

// Marks the calling thread as building or delivering a report. A fault raised while it is set
// ends the process at once, without a second report.
class ReportingScope {
public:
    ReportingScope();
    ~ReportingScope();
    ReportingScope(const ReportingScope&) = delete;
    ReportingScope& operator=(const ReportingScope&) = delete;
};
bool IsReporting();

// Storage from the crash reserve, for the owner of the crash lock only; null when the caller
// does not own the lock or the reserve is used up. Never released.
char* ReserveAllocate(std::size_t size);
// Grows the most recent reserve block in place when possible; false otherwise.
bool ReserveExtend(char* block, std::size_t oldSize, std::size_t newSize);
bool IsInReserve(const void* p);

}  // namespace kor::core::crash
