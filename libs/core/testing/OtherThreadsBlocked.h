#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace kor::core::testing {

// The scheduling state of a thread of this process from /proc: 'R' running or runnable, 'S'
// sleeping, 'D' in an uninterruptible wait, ...; '?' when it cannot be read (the thread has ended).
inline char ThreadSchedulingState(long tid)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return '?';
    char text[512];
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return '?';
    const std::string stat(text, static_cast<std::size_t>(size));
    // "tid (name) S ...": the name may hold spaces and parentheses, the state follows the last ')'.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// True when no thread of this process but the caller is runnable or in an uninterruptible wait:
// every other thread sleeps on a socket, a condition or a timer. A loopback peer on a thread of its
// own has then read all the bytes that reached it and written its answer, and a transfer thread
// has handed on what it received: sending wakes the receiving thread before the send returns.
inline bool AreOtherThreadsBlocked()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return true;
    const long self = static_cast<long>(::gettid());
    bool blocked = true;
    while (const dirent* entry = ::readdir(tasks)) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || tid == self)
            continue;
        const char state = ThreadSchedulingState(tid);
        if (state == 'R' || state == 'D') {
            blocked = false;
            break;
        }
    }
    ::closedir(tasks);
    return blocked;
}

// Waits until every other thread of this process is blocked (see above), so that a test ticking a
// time-out by hand after this gives the peers on real threads all the time they need to answer
// however loaded the machine is. A thread that never blocks ends the wait at the limit; false then.
inline bool WaitForOtherThreadsBlocked(std::chrono::milliseconds limit = std::chrono::milliseconds(500))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!AreOtherThreadsBlocked()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Sleep rather than yield: a loaded machine runs the peer on this core sooner.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

}  // namespace kor::core::testing
