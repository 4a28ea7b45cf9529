#include "core/workers/ThreadPriority.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kor::core {
namespace {

// Nice value of a below-normal thread: a few steps under the default 0.
constexpr int kBelowNormalNice = 5;

}  // namespace

void LowerCurrentThreadPriority()
{
    // On Linux a nice value set for a thread id applies to that thread alone.
    const id_t thread = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && current >= kBelowNormalNice)
        return;
    setpriority(PRIO_PROCESS, thread, kBelowNormalNice);
}

bool RaiseCurrentThreadToTimeCritical()
{
    // The lowest real-time priority is already above every normal thread; round-robin keeps two
    // such threads from starving each other.
    sched_param parameters{};
    parameters.sched_priority = sched_get_priority_min(SCHED_RR);
    return pthread_setschedparam(pthread_self(), SCHED_RR, &parameters) == 0;
}

}  // namespace kor::core
