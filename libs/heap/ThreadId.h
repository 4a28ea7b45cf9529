#pragma once

#include <cstdint>

// Thread identity as the allocator needs it: the cached system id of the calling thread and the
// main-thread test. The rest of the per-thread state (names, slots, sleeping) builds on this.
namespace kor::hal {

// Any thread. The system id of the calling thread, read once per thread and cached; never 0.
std::uint64_t GetCurrentThreadId();

// Records the calling thread as the main thread. A static initialiser does this before the entry
// function runs (on the thread that runs the static initialisers); the application base does it again.
void RecordMainThreadId();

// Any thread. True on the thread last recorded by RecordMainThreadId.
bool IsMainThread();

}  // namespace kor::hal
