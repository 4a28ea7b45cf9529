#include "hal/process/Subprocess.h"

#include "hal/process/SubprocessWatchdog.h"
#include "ChildEntry.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace kor::hal {
namespace {

using proctest::ReadFrame;
using proctest::WriteFrame;

constexpr const char* kEchoOption = "--kor-subprocess-echo";
constexpr const char* kMiddleOption = "--kor-subprocess-middle";
constexpr const char* kWatchedOption = "--kor-subprocess-watched";

std::string OpenDescriptors()
{
    std::vector<int> fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(dir);
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const int fd = std::atoi(entry->d_name);
            if (fd != own)
                fds.push_back(fd);
        }
        ::closedir(dir);
    }
    std::sort(fds.begin(), fds.end());
    std::string text;
    for (int fd : fds)
        text += (text.empty() ? "" : " ") + std::to_string(fd);
    return text;
}

// Replies with its argument list and descriptors, then echoes every request reversed until the
// parent closes its end.
int EchoChild(const std::vector<std::string>& words)
{
    const std::string descriptors = OpenDescriptors();
    std::string error;
    const std::optional<Subprocess::ChildArguments> arguments = Subprocess::ParseChildArguments(words, &error);
    if (!arguments)
        return 3;
    // Each side closes the ends it does not use.
    ::close(arguments->channelA.readFd);
    ::close(arguments->channelB.writeFd);
    std::string seen;
    for (std::size_t i = 1; i < words.size(); ++i)
        seen += (i > 1 ? " " : "") + words[i];
    if (!WriteFrame(arguments->channelA.writeFd, seen) || !WriteFrame(arguments->channelA.writeFd, descriptors))
        return 4;
    while (std::optional<std::string> request = ReadFrame(arguments->channelB.readFd)) {
        std::reverse(request->begin(), request->end());
        if (!WriteFrame(arguments->channelA.writeFd, *request))
            return 5;
    }
    return 0;
}

// Starts a watched child and, once it watches, tells the parent its process id; then waits for ever.
int MiddleChild(const std::vector<std::string>& words)
{
    const std::optional<Subprocess::ChildArguments> arguments = Subprocess::ParseChildArguments(words);
    if (!arguments)
        return 3;
    Subprocess watched(kWatchedOption);
    if (ReadFrame(watched.ChannelA().readFd) != "watching")
        return 4;
    WriteFrame(arguments->channelA.writeFd, std::to_string(watched.GetProcessId()));
    for (;;)
        ::pause();
}

// Watches its parent, says so, and waits for ever.
int WatchedChild(const std::vector<std::string>& words)
{
    const std::optional<Subprocess::ChildArguments> arguments = Subprocess::ParseChildArguments(words);
    if (!arguments)
        return 3;
    SubprocessWatchdog watchdog(arguments->parentId);
    WriteFrame(arguments->channelA.writeFd, "watching");
    for (;;)
        ::pause();
}

const bool kEchoEntry = proctest::RunChildIf(kEchoOption, EchoChild);
const bool kMiddleEntry = proctest::RunChildIf(kMiddleOption, MiddleChild);
const bool kWatchedEntry = proctest::RunChildIf(kWatchedOption, WatchedChild);

TEST(SubprocessTest, TheChildSeesItsArgumentsAndOnlyItsOwnPipes)
{
    // A second child at the same time must not hold the first one's pipes.
    Subprocess other(kEchoOption);
    Subprocess child(kEchoOption);
    ::close(child.ChannelA().writeFd);
    child.ChannelA().writeFd = -1;
    ::close(child.ChannelB().readFd);
    child.ChannelB().readFd = -1;

    const std::optional<std::string> seen = ReadFrame(child.ChannelA().readFd);
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, std::string(kEchoOption) + " " + std::to_string(::getpid()) + " 3 4 5 6");
    const std::optional<std::string> descriptors = ReadFrame(child.ChannelA().readFd);
    ASSERT_TRUE(descriptors);
    EXPECT_EQ(*descriptors, "0 1 2 3 4 5 6");

    for (const std::string& message : std::vector<std::string>{"request", "x", std::string(70000, 'q') + "!"}) {
        ASSERT_TRUE(WriteFrame(child.ChannelB().writeFd, message));
        std::string expected(message.rbegin(), message.rend());
        EXPECT_EQ(ReadFrame(child.ChannelA().readFd), expected);
    }
    // Closing the request pipe ends the child.
    ::close(child.ChannelB().writeFd);
    child.ChannelB().writeFd = -1;
    EXPECT_EQ(child.WaitForExit(10000), 0);
    EXPECT_FALSE(child.WaitForExit(0));  // collected once
    EXPECT_EQ(ReadFrame(child.ChannelA().readFd), std::nullopt);

    // The other child ends as soon as its own request pipe closes: nobody else holds a copy.
    ::close(other.ChannelB().writeFd);
    other.ChannelB().writeFd = -1;
    EXPECT_EQ(other.WaitForExit(10000), 0);
}

// The watched child must end as its parent goes, through the death signal (SIGKILL), not a second
// later through the watchdog's check (SIGABRT). The test adopts the orphan to see which ended it;
// the waits' limits are safety nets only, so a loaded machine cannot fail the test.
TEST(SubprocessTest, TheChildEndsAsItsParentIsKilled)
{
    constexpr std::int32_t kSafetyNetMs = 120000;
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct StopAdopting {
        ~StopAdopting() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } stopAdopting;

    Subprocess middle(kMiddleOption);
    const std::optional<std::string> watchedId = ReadFrame(middle.ChannelA().readFd);
    ASSERT_TRUE(watchedId);
    const pid_t watched = static_cast<pid_t>(std::stol(*watchedId));
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, watched, 0));
    ASSERT_GE(pidfd, 0) << "the watched child is already gone";

    ASSERT_EQ(::kill(static_cast<pid_t>(middle.GetProcessId()), SIGKILL), 0);
    EXPECT_EQ(middle.WaitForExit(kSafetyNetMs), 128 + SIGKILL);
    pollfd entry{pidfd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, kSafetyNetMs);
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    ASSERT_EQ(ready, 1) << "the watched child outlived its parent";
    int status = 0;
    ASSERT_EQ(::waitpid(watched, &status, 0), watched);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

TEST(SubprocessTest, ChildArgumentsAreCheckedWordByWord)
{
    const std::vector<std::string> good = {"/bin/game", "--compileshader", "4242", "3", "4", "5", "6"};
    const std::optional<Subprocess::ChildArguments> parsed = Subprocess::ParseChildArguments(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->option, "--compileshader");
    EXPECT_EQ(parsed->parentId, 4242);
    EXPECT_EQ(parsed->channelA.readFd, 3);
    EXPECT_EQ(parsed->channelA.writeFd, 4);
    EXPECT_EQ(parsed->channelB.readFd, 5);
    EXPECT_EQ(parsed->channelB.writeFd, 6);

    struct Case {
        std::size_t index;
        const char* word;
        const char* error;
    };
    const Case cases[] = {
        {2, "0", "argument 2: \"0\" is not a process id"},
        {2, "42x", "argument 2: \"42x\" is not a process id"},
        {3, "-1", "argument 3: \"-1\" is not a descriptor"},
        {4, "", "argument 4: \"\" is not a descriptor"},
        {6, "99999999999", "argument 6: \"99999999999\" is not a descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        std::vector<std::string> words = good;
        words[c.index] = c.word;
        std::string error;
        EXPECT_FALSE(Subprocess::ParseChildArguments(words, &error));
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    EXPECT_FALSE(Subprocess::ParseChildArguments(std::vector<std::string>(good.begin(), good.end() - 1), &error));
    EXPECT_EQ(error, "a child process takes 7 arguments, not 6");
}

}  // namespace
}  // namespace kor::hal
