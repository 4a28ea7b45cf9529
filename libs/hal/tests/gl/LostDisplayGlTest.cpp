#include "hal/window/Window.h"

#include "core/testing/WaitFor.h"
#include "hal/platform/GlContext.h"
#include "hal/platform/PlatformWindow.h"
#include "hal/testing/FakeMainThreadQueue.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

extern char** environ;

// The X server going away under a running window: the process must not end on the window thread
// (Xlib's own reaction), but notice, end the window and tear down in order.
namespace kor::hal {
namespace {

bool IsInPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find(':');
        const std::string folder = rest.substr(0, end);
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        rest.erase(0, end + 1);
    }
    return false;
}

// An Xvfb of the test's own on a display number it picks itself, so that no other server is touched.
class PrivateXServer {
public:
    ~PrivateXServer() { Kill(); }

    // Starts the server and returns its display name (":N"); empty when it did not report one within
    // the time limit.
    std::string Start()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            m_pid = -1;
            ::close(fds[0]);
            return {};
        }
        // The server writes its display number and a newline once it accepts clients.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{fds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[16];
            const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos)
            return {};
        return ":" + number.substr(0, number.find('\n'));
    }

    // Ends the server at once, as a crash would.
    void Kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// Runs in a process of its own (the video subsystem must start on the private display); the exit
// code says which step failed.
int RunLostDisplay()
{
    PrivateXServer server;
    const std::string display = server.Start();
    if (display.empty())
        return 20;
    ::setenv("DISPLAY", display.c_str(), 1);
    FakeMainThreadQueue mainThread;
    {
        WindowSettings settings;
        settings.width = 160;
        settings.height = 120;
        Window window(settings, mainThread);
        if (!window.HasNativeWindow())
            return 21;
        std::string error;
        std::unique_ptr<GlContext> context = window.CreateGlContext({}, &error);
        if (!context || !context->SwapBuffers())
            return 22;

        server.Kill();
        if (!core::testing::WaitFor([&window] { return window.IsConnectionLost() && !window.IsThreadRunning(); },
                                   std::chrono::seconds(20)))
            return 23;
        if (window.HasNativeWindow() || context->MakeCurrent() || context->SwapBuffers())
            return 24;
        // Nothing keeps a lost window: no close request reached the main thread.
        if (mainThread.RunAll() != 0)
            return 25;
        context->ReleaseCurrent();
        context.reset();
    }
    EndPlatformThread();
    return 0;
}

TEST(LostDisplayGlTest, AKilledXServerEndsTheWindowAndTheProcessGoesOnToAnOrderlyExit)
{
    if (!IsInPath("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the watch Xlib ends the process from the window thread with exit code 1 while the main
    // thread still runs; the sanitizers fail the process on any fault of the teardown.
    EXPECT_EXIT(std::exit(RunLostDisplay()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kor::hal
