/*
 * Runs an X server as a child process for one test and ends it on demand. Start spawns it with the
 * write end of a pipe, waits for the display number to come back through that pipe and makes the
 * display name from it. The process id in m_pid is the only state kept between calls: Start stores
 * it and Kill swaps it out before it signals and reaps, so that the destructor's call after an
 * earlier Kill finds nothing to do.
 */
#include "PrivateXServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

namespace kor::hal {

bool PrivateXServer::IsAvailable()
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t end = rest.find(':');
        const std::string folder = rest.substr(0, end);
        // With a PATH of "/a:/b" the first round tests /a/Xvfb and leaves "/b"; the second finds
        // no colon and ends the loop after its test.
        if (!folder.empty() && ::access((folder + "/Xvfb").c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        rest.erase(0, end + 1);
    }
    return false;
}

std::string PrivateXServer::Start()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The write end gets no close-on-exec flag, as the child must inherit it under this number.
    // The parent closes its own copy after the spawn, so that a server that dies early ends the
    // read below at once.
    const std::string fd = std::to_string(fds[1]);
    // -noreset: a client opening the display just as another leaves finds it.
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
                          "-noreset", "-screen", "0", "320x240x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return {};
    }
    // Stored before the wait, so that Kill still ends a server that does not report in time.
    m_pid = pid;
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
    // "7\n" gives ":7"; the number may have come in several reads.
    return ":" + number.substr(0, number.find('\n'));
}

void PrivateXServer::Kill()
{
    const pid_t pid = m_pid.exchange(-1);
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace kor::hal
