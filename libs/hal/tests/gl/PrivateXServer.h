#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>

namespace kor::hal {

// An Xvfb of the test's own on a display number it picks itself, so that no other server is
// touched. For tests of what the program does when its X server goes away.
class PrivateXServer {
public:
    ~PrivateXServer() { Kill(); }

    // Xvfb is installed (on the PATH).
    static bool IsAvailable();

    // Starts the server and returns its display name (":N"); empty when it did not report one within
    // the time limit.
    std::string Start();
    // Ends the server at once, as a crash would, and reaps it. Any thread; later calls do nothing.
    void Kill();

private:
    std::atomic<pid_t> m_pid{-1};
};

}  // namespace kor::hal
