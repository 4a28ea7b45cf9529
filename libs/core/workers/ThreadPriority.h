#pragma once

#include <cstdint>

// Best-effort thread priorities: a request the system refuses (no right to raise priorities, for
// example) leaves the thread as it was and is not an error.
namespace kor::core {

// The priority value of workers and pool jobs that asks for below-normal priority.
inline constexpr std::int32_t kPriorityBelowNormal = 4;

// Calling thread. Lowers it below the normal priority. Once lowered, an unprivileged thread cannot
// come back up.
void LowerCurrentThreadPriority();

// Calling thread. Asks for time-critical (round-robin real-time) scheduling; false when refused.
bool RaiseCurrentThreadToTimeCritical();

}  // namespace kor::core
