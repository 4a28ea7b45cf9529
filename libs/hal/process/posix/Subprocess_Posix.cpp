/*
 * Starts a child on two pipes with posix_spawn and collects it with waitpid. The constructor makes
 * the pipes, builds the argument list and hands its own descriptor numbers to Spawn, which
 * renumbers them for the child. m_processId stays -1 until the spawn succeeded, and m_collected is
 * set once WaitForExit has taken the exit status. From then on the system may give the id to
 * another process, so WaitForExit, Terminate and the destructor check both members before they use
 * it.
 */
#include "hal/process/Subprocess.h"

#include "heap/Assert.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kor::hal {
namespace {

// Where the child finds its pipe ends: A read, A write, B read, B write.
constexpr int kChildDescriptors[4] = {3, 4, 5, 6};

// Empty when the link cannot be read; errno then holds the reason for the constructor's message.
std::string OwnExecutable()
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    // readlink writes no terminator; the returned length is the only end of the path.
    path.resize(static_cast<std::size_t>(length));
    return path;
}

void CloseEnd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    // With -1 in place a second close does nothing, instead of closing a descriptor that has since
    // been given the same number.
    fd = -1;
}

void CloseChannel(PipeChannelEnds& channel)
{
    if (!channel.owned)
        return;
    CloseEnd(channel.readFd);
    CloseEnd(channel.writeFd);
}

// An exit with 3 gives 3; a child ended by SIGKILL (9) gives 137.
int ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Starts the child; its pid, or the error number.
int Spawn(const std::string& executable, const std::vector<std::string>& words, const int (&sources)[4], pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    if (int err = posix_spawn_file_actions_init(&actions))
        return err;
    // Two rounds of dup2 so that no source is overwritten before it is copied: first above every
    // source and every target, then down to 3..6. Everything from 7 up is closed, whatever it is.
    const int spare = std::max({sources[0], sources[1], sources[2], sources[3], kChildDescriptors[3]}) + 1;
    int err = 0;
    // With sources 0, 3, 4 and 5, spare is 7: the ends go to 7..10 and from there to 3..6. Copying
    // 0 straight onto 3 would destroy the second source. The copies made by dup2 also lose the
    // close-on-exec flag, so they survive into the child's program.
    for (int i = 0; i < 4 && !err; ++i)
        err = posix_spawn_file_actions_adddup2(&actions, sources[i], spare + i);
    for (int i = 0; i < 4 && !err; ++i)
        err = posix_spawn_file_actions_adddup2(&actions, spare + i, kChildDescriptors[i]);
    // This must come last: it also removes the spare copies, which would otherwise stay open in
    // the child.
    if (!err)
        err = posix_spawn_file_actions_addclosefrom_np(&actions, kChildDescriptors[3] + 1);

    posix_spawnattr_t attributes;
    if (!err)
        err = posix_spawnattr_init(&attributes);
    if (!err) {
        // The child starts with no blocked signals, whatever the spawning thread blocks.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        // The pointers refer to the strings in words, which must stay unchanged until posix_spawn
        // returns.
        std::vector<char*> argv;
        for (const std::string& word : words)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        // The error number is the return value; errno is not used here.
        err = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
    return err;
}

}  // namespace

Subprocess::Subprocess(std::string_view option, std::string_view executablePath)
{
    int pipeA[2] = {-1, -1};
    int pipeB[2] = {-1, -1};
    int err = 0;
    if (::pipe2(pipeA, O_CLOEXEC) != 0 || ::pipe2(pipeB, O_CLOEXEC) != 0)
        err = errno;
    m_channelA = {pipeA[0], pipeA[1], true};
    m_channelB = {pipeB[0], pipeB[1], true};

    const std::string executable = executablePath.empty() ? OwnExecutable() : std::string(executablePath);
    // err must be nonzero to reach the fatal error below, so ENOENT stands in when errno holds
    // nothing.
    if (!err && executable.empty())
        err = errno ? errno : ENOENT;
    if (!err) {
        // Three words and the four descriptor numbers make the seven entries ParseChildArguments
        // insists on. The numbers are the child's 3..6, not the ones the pipes have here.
        std::vector<std::string> words = {executable, std::string(option), std::to_string(::getpid())};
        for (int fd : kChildDescriptors)
            words.push_back(std::to_string(fd));
        const int sources[4] = {pipeA[0], pipeA[1], pipeB[0], pipeB[1]};
        pid_t pid = -1;
        err = Spawn(executable, words, sources, pid);
        if (!err)
            m_processId = pid;
    }
    if (err) {
        core::FatalError("m_nativeProcess != INVALID_HANDLE_VALUE", __FILE__, __LINE__,
                         "the child process \"%s\" %.*s cannot start: %s", executable.c_str(),
                         static_cast<int>(option.size()), option.data(), std::strerror(err));
    }
}

Subprocess::~Subprocess()
{
    CloseChannel(m_channelA);
    CloseChannel(m_channelB);
    // WNOHANG returns at once, so a child that is still running is neither waited for nor ended.
    if (!m_collected && m_processId > 0) {
        int status = 0;
        ::waitpid(static_cast<pid_t>(m_processId), &status, WNOHANG);
    }
}

void Subprocess::Terminate()
{
    // An ended child keeps its id until waitpid collects it, so until then the id cannot have
    // passed to another process.
    if (!m_collected && m_processId > 0)
        ::kill(static_cast<pid_t>(m_processId), SIGKILL);
}

std::optional<int> Subprocess::WaitForExit(std::int32_t timeoutMs)
{
    if (m_collected || m_processId <= 0)
        return std::nullopt;
    const pid_t pid = static_cast<pid_t>(m_processId);
    // A process descriptor becomes readable when the process ends, which lets poll wait with a
    // timeout; waitpid itself has none.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        // poll takes a negative timeout as endless, hence the raise to 0.
        int ready = 0;
        do {
            ready = ::poll(&entry, 1, std::max(timeoutMs, 0));
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
    } else {
        // Systems without process descriptors: look again every few milliseconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        int status = 0;
        pid_t done = 0;
        // The child is looked at before the deadline is, so a timeout of 0 still checks once. An
        // error from waitpid ends the loop too.
        for (;;) {
            done = ::waitpid(pid, &status, WNOHANG);
            if (done != 0 || std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (done != pid)
            return std::nullopt;
        m_collected = true;
        return ExitCodeOf(status);
    }
    // The result of poll is not consulted: after a timeout waitpid returns 0 for a running child,
    // which differs from pid and gives nothing.
    int status = 0;
    pid_t done = 0;
    do {
        done = ::waitpid(pid, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != pid)
        return std::nullopt;
    m_collected = true;
    return ExitCodeOf(status);
}

}  // namespace kor::hal
