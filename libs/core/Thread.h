#pragma once

#include <cstdint>

// Per-thread name and id, the main-thread test and the nanosecond sleep.
namespace kor::hal {

// Calling thread only. Replaces the thread's name (kept to 255 bytes, cut at a character
// boundary); the first 15 bytes also go to the system so debuggers and process lists show it.
void SetThreadName(const char* name);

// The calling thread's name; empty until the thread names itself. Valid until the next
// SetThreadName on this thread.
const char* GetThreadName();

// The system id of the calling thread, read once per thread and cached.
std::uint64_t GetCurrentThreadId();

// Records the calling thread as the main thread. Done by a static initialiser before the entry
// function runs (which runs on the main thread) and again by the application base.
void RecordMainThreadId();

bool IsMainThread();

// Suspends the calling thread for at least ns nanoseconds on the monotonic clock; 0 returns at once.
void SleepNanoseconds(std::uint64_t ns);

}  // namespace kor::hal
