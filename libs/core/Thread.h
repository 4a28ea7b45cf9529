#pragma once

#include "heap/ThreadId.h"

#include <cstdint>

// Per-thread name, the nanosecond sleep, and (from heap/ThreadId.h) the thread id and the
// main-thread test.
namespace kor::hal {

// Calling thread only. Replaces the thread's name (kept to 255 bytes, cut at a character
// boundary); the first 15 bytes also go to the system so debuggers and process lists show it.
void SetThreadName(const char* name);

// The calling thread's name; empty until the thread names itself. Valid until the next
// SetThreadName on this thread.
const char* GetThreadName();

// Suspends the calling thread for at least ns nanoseconds on the monotonic clock; 0 returns at once.
void SleepNanoseconds(std::uint64_t ns);

}  // namespace kor::hal
