#pragma once

#include <cstdint>
#include <mutex>

// The process clocks and the lazily created process-wide mutex.
namespace kor {

// Any thread. The monotonic clock in whole milliseconds since an arbitrary origin; it never goes
// back and does not follow changes of the wall-clock time.
std::uint64_t GetMilliseconds();

// Any thread. The same monotonic clock in nanoseconds.
std::uint64_t MonotonicNanoseconds();

// Any thread. A process-wide mutex made on first use (thread-safe) and destroyed at exit. It guards
// the creation and destruction of the default thread pool. It is recursive, so a caller that already
// holds it may call operations that take it again (ThreadPool::CreateDefault under its caller's lock).
std::recursive_mutex& GetLazyMutex();

}  // namespace kor
