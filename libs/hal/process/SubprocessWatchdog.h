#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace kor::hal {

// The child's side of Subprocess: ends this process at once when its parent has gone. The system's
// parent-death signal ends it as the parent goes; a thread named "Subprocess Watchdog" (below normal
// priority) checks once a second as well, for a parent that went before the signal was armed.
// Construction and destruction on one thread.
class SubprocessWatchdog {
public:
    // parentId: the parent process id the child was started with. Ends the process at once when the
    // parent is already gone.
    explicit SubprocessWatchdog(std::int64_t parentId);
    // Stops the watching thread (the application is shutting down); the death signal stays armed.
    ~SubprocessWatchdog();
    SubprocessWatchdog(const SubprocessWatchdog&) = delete;
    SubprocessWatchdog& operator=(const SubprocessWatchdog&) = delete;

    // True while this process's parent is the process with that id.
    static bool IsParentAlive(std::int64_t parentId);

private:
    void Run();

    std::int64_t m_parentId;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace kor::hal
