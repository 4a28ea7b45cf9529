#pragma once

// While a fatal error is reported on a thread, its allocations bypass the allocator stack (whose
// allocator may be what failed) and go straight to the C heap.
namespace kor::core::detail {

inline thread_local bool t_reportingFatalError = false;

inline bool IsReportingFatalError() { return t_reportingFatalError; }
inline void BeginFatalErrorReport() { t_reportingFatalError = true; }

}  // namespace kor::core::detail
