/*
 * Repeats the main pipe exchanges with the fake launcher running as a separate program, so that
 * the client's pipe is tested across a process border. The child is steered by command lines on
 * its standard input and reports on its standard output, where a test waits for lines such as
 * "listening" before it starts the client. Host work is still run by the test through RunUntil.
 */
#include "sk2client/tests/launcher/LauncherTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>

extern char** environ;

namespace kor::testing {
namespace {

// The fake launcher program as a child process, spoken to through its standard input and output.
class LauncherProcess {
public:
    LauncherProcess(std::uint64_t identifier, const char* launcherVersion)
    {
        // in carries commands to the child and out carries its lines back. O_CLOEXEC keeps the
        // original descriptors out of the child; the copies that dup2 makes as 0 and 1 do not
        // inherit the flag and stay open there.
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char id[32];
        std::snprintf(id, sizeof id, "%" PRIX64, identifier);
        std::string program = KOR_FAKE_LAUNCHER;
        std::string version = launcherVersion;
        char* argv[] = {program.data(), id, version.data(), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        // The child's two ends are closed here next. If the parent kept out[1], WaitLine would not
        // see the end of the output when the child exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_input = in[1];
        m_output = out[0];
    }

    ~LauncherProcess()
    {
        if (m_input >= 0)
            ::close(m_input);
        // The test for a real process id matters: kill with -1 would signal every process the user
        // may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_output >= 0)
            ::close(m_output);
    }

    bool IsRunning() const { return m_pid > 0; }

    void Command(const std::string& line)
    {
        const std::string text = line + "\n";
        (void)!::write(m_input, text.data(), text.size());
    }

    // The next line starting with prefix (earlier lines are skipped); empty on time-out.
    std::string WaitLine(const std::string& prefix, int timeoutMs = 10000)
    {
        // One deadline for the whole call, so a stream of other lines cannot stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::size_t newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                // Removed before it is compared, so a skipped line is gone for later calls too:
                // wait for lines in the order they are printed.
                m_buffer.erase(0, newline + 1);
                if (line.rfind(prefix, 0) == 0)
                    return line;
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd wait{m_output, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char chunk[512];
            const ssize_t got = ::read(m_output, chunk, sizeof chunk);
            if (got <= 0)
                return {};
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
};

TEST(FakeLauncherProcessTest, ClientPipeTalksToTheLauncherProgram)
{
    const std::uint64_t id = NextPipeId();
    LauncherProcess launcher(id, "4");
    ASSERT_TRUE(launcher.IsRunning());
    ASSERT_FALSE(launcher.WaitLine("listening").empty());
    ASSERT_TRUE(WaitForLauncherPipes(id));

    ServiceEventLog log;
    RecordingHost host(log);
    {
        ClientPipe pipe(host, id);
        pipe.Start();
        ASSERT_TRUE(host.RunUntil([&] { return pipe.GetState() == launcher::LauncherSession::kReady; }));
        EXPECT_EQ(launcher.WaitLine("frame 0 "), "frame 0 4 0003");
        pipe.SendProgress(3.0f);
        // The fields are opcode, message version and body in hex; 3.0f has the bits 0x40400000.
        EXPECT_EQ(launcher.WaitLine("frame 13 "), "frame 13 1 40400000");
        launcher.Command("send 11 1");
        EXPECT_TRUE(host.RunUntil([&] { return log.Count("host", "StopClient") == 1; }));
        launcher.Command("quit");
        EXPECT_TRUE(host.RunUntil([&] { return pipe.GetState() == launcher::LauncherSession::kClosed; }));
    }
    // The inner block has destroyed the pipe by now, while the launcher program is still there to
    // report it.
    EXPECT_FALSE(launcher.WaitLine("closed").empty());
}

TEST(FakeLauncherProcessTest, OldLauncherProgramIsRefused)
{
    const std::uint64_t id = NextPipeId();
    LauncherProcess launcher(id, "3");
    ASSERT_TRUE(launcher.IsRunning());
    ASSERT_FALSE(launcher.WaitLine("listening").empty());
    ASSERT_TRUE(WaitForLauncherPipes(id));
    ServiceEventLog log;
    RecordingHost host(log);
    ClientPipe pipe(host, id);
    pipe.Start();
    ASSERT_TRUE(host.RunUntil([&] { return pipe.GetState() == launcher::LauncherSession::kFailed; }));
    EXPECT_TRUE(host.RunUntil([&] { return log.Count("host", "StopClient") >= 1; }));
}

}  // namespace
}  // namespace kor::testing
