#include "hal/process/SubprocessWatchdog.h"

#include "core/Thread.h"
#include "core/workers/ThreadPriority.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace kor::hal {
namespace {

constexpr auto kCheckInterval = std::chrono::milliseconds(1000);

}  // namespace

bool SubprocessWatchdog::IsParentAlive(std::int64_t parentId)
{
    // A child whose parent went is handed to another process: its parent id changes.
    return static_cast<std::int64_t>(::getppid()) == parentId;
}

SubprocessWatchdog::SubprocessWatchdog(std::int64_t parentId) : m_parentId(parentId)
{
    // Armed first, then checked: a parent that goes in between is seen by the check.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!IsParentAlive(m_parentId))
        std::abort();
    m_thread = std::thread([this] { Run(); });
}

SubprocessWatchdog::~SubprocessWatchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SubprocessWatchdog::Run()
{
    SetThreadName("Subprocess Watchdog");
    core::LowerCurrentThreadPriority();
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (!IsParentAlive(m_parentId))
            std::abort();
        m_wake.wait_for(lock, kCheckInterval, [this] { return m_stop; });
    }
}

}  // namespace kor::hal
