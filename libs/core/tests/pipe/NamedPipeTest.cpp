#include "core/pipe/NamedPipe.h"

#include "core/tests/pipe/PipeTestSupport.h"

#include <sys/fsuid.h>
#include <sys/wait.h>

#include <signal.h>

#include <set>

namespace kor::test {
namespace {

using Events = PipeEvents;

// Runs body in a forked child (ended by SIGALRM if it hangs) and returns its pid; the child exits
// with body's result.
template <class Body>
pid_t Fork(Body body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(20);
        ::_exit(body());
    }
    return pid;
}

int WaitChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// A one-byte signal between processes.
struct Signal {
    int fds[2] = {-1, -1};
    Signal() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Signal()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void Raise() { [[maybe_unused]] ssize_t n = ::write(fds[1], "!", 1); }
    bool Wait(int timeoutMs = 10000)
    {
        pollfd p{fds[0], POLLIN, 0};
        char c;
        return ::poll(&p, 1, timeoutMs) == 1 && ::read(fds[0], &c, 1) == 1;
    }
};

template <class Pred>
bool WaitFor(Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

constexpr int kSkip = 77;

class NamedPipeTest : public PipeFolderFixture {};

// The far side is another process speaking the frame format with plain sockets: it sends an empty
// frame (never delivered), a frame of the largest size, answers one message and exits.
TEST_F(NamedPipeTest, PeerProcessExchangesFramesAndItsExitClosesTheChannel)
{
    const std::string serverWrites = PathOf("_o");
    const std::string serverReads = PathOf("_i");
    const std::vector<std::uint8_t> largest = Pattern(65535, 3);
    const std::vector<std::uint8_t> ping = {'p', 'i', 'n', 'g'};
    const std::vector<std::uint8_t> pong = {'p', 'o', 'n', 'g'};
    Signal ready;
    const pid_t child = Fork([&] {
        const int out = raw::Listen(serverWrites);
        const int in = raw::Listen(serverReads);
        if (out < 0 || in < 0)
            return 10;
        ready.Raise();
        const int outPeer = ::accept(out, nullptr, nullptr);
        const int inPeer = ::accept(in, nullptr, nullptr);
        if (!raw::WriteFrame(outPeer, {}) || !raw::WriteFrame(outPeer, largest))
            return 11;
        std::vector<std::uint8_t> got;
        if (!raw::ReadFrame(inPeer, got) || got != ping)
            return 12;
        if (!raw::WriteFrame(outPeer, pong))
            return 13;
        return 0;
    });
    ASSERT_GT(child, 0);
    ASSERT_TRUE(ready.Wait());

    auto events = std::make_shared<Events>();
    RecordingPipe client(m_name, false, events);
    client.Start();
    ASSERT_TRUE(events->WaitCount(Events::Message, 1));
    EXPECT_EQ(events->Messages()[0], largest);
    EXPECT_TRUE(client.Send(MessageOf(ping)));
    ASSERT_TRUE(events->WaitCount(Events::Closed, 1));
    EXPECT_EQ(WaitChild(child), 0);

    const auto messages = events->Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], pong);
    EXPECT_EQ(events->Count(Events::Connected), 1);
    EXPECT_EQ(events->Count(Events::Closed), 1);
    EXPECT_EQ(events->Count(Events::ConnectFailed), 0);
    EXPECT_FALSE(client.Send(MessageOf(ping)));
}

// Both roles of the channel in one process: messages both ways, sizes at the edges, concurrent
// senders and the owner's Close.
TEST_F(NamedPipeTest, ServerAndConnectingChannelsTalk)
{
    auto serverEvents = std::make_shared<Events>();
    auto clientEvents = std::make_shared<Events>();
    RecordingPipe server(m_name, true, serverEvents);
    RecordingPipe client(m_name, false, clientEvents);
    EXPECT_FALSE(client.Send(MessageOf({1})));  // nothing open yet
    server.Start();
    ASSERT_TRUE(WaitForPath(PathOf("_i")) && WaitForPath(PathOf("_o")));
    EXPECT_FALSE(server.Send(MessageOf({1})));  // waiting for its peer
    client.Start();
    ASSERT_TRUE(serverEvents->WaitCount(Events::Connected, 1));
    ASSERT_TRUE(clientEvents->WaitCount(Events::Connected, 1));
    // One instance: once the peer is in, the names are gone.
    struct stat info {};
    EXPECT_NE(::stat(PathOf("_i").c_str(), &info), 0);

    EXPECT_FALSE(client.Send(MessageOf(std::vector<std::uint8_t>(65536, 1))));  // too long: nothing sent
    EXPECT_TRUE(client.Send(MessageOf({})));                                      // empty: not delivered
    EXPECT_TRUE(client.Send(MessageOf(Pattern(65535, 9))));
    EXPECT_TRUE(server.Send(MessageOf({'o', 'k'})));
    ASSERT_TRUE(serverEvents->WaitCount(Events::Message, 1));
    ASSERT_TRUE(clientEvents->WaitCount(Events::Message, 1));
    EXPECT_EQ(serverEvents->Messages()[0], Pattern(65535, 9));
    EXPECT_EQ(clientEvents->Messages()[0], (std::vector<std::uint8_t>{'o', 'k'}));

    // Frames from concurrent senders arrive whole: each names its sender, count and length.
    constexpr int kSenders = 4;
    constexpr int kPerSender = 100;
    std::vector<std::thread> senders;
    std::atomic<int> failures{0};
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i) {
                std::vector<std::uint8_t> bytes = Pattern(1 + (i * 997 + s * 131) % 20000, static_cast<std::uint8_t>(s));
                bytes[0] = static_cast<std::uint8_t>(s);
                if (!client.Send(MessageOf(bytes)))
                    failures.fetch_add(1);
            }
        });
    }
    for (std::thread& t : senders)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(serverEvents->WaitCount(Events::Message, 1 + kSenders * kPerSender));
    int next[kSenders] = {};
    const auto messages = serverEvents->Messages();
    for (std::size_t m = 1; m < messages.size(); ++m) {
        const int s = messages[m][0];
        ASSERT_LT(s, kSenders);
        std::vector<std::uint8_t> expected =
            Pattern(1 + (next[s] * 997 + s * 131) % 20000, static_cast<std::uint8_t>(s));
        expected[0] = static_cast<std::uint8_t>(s);
        ASSERT_EQ(messages[m], expected) << "message " << m;
        ++next[s];
    }

    client.Close();
    client.Close();
    EXPECT_EQ(clientEvents->Count(Events::Closed), 1);
    EXPECT_FALSE(client.Send(MessageOf({1})));
    ASSERT_TRUE(serverEvents->WaitCount(Events::Closed, 1));
    EXPECT_TRUE(WaitFor([&] { return !client.GetReadEnd().IsRunning() && !server.GetReadEnd().IsRunning(); }));
    EXPECT_EQ(serverEvents->Count(Events::Closed), 1);
    EXPECT_EQ(serverEvents->Count(Events::Connected), 1);
    EXPECT_EQ(clientEvents->Count(Events::Connected), 1);
}

// A peer may connect the moment a server's name appears, as launchers watching the folder do.
TEST_F(NamedPipeTest, AServerNameAcceptsAPeerAsSoonAsItAppears)
{
    for (int round = 0; round < 1000; ++round) {
        const std::string name = m_name + "r" + std::to_string(round);
        const std::string path = m_folder + "/" + name + "_o";
        auto events = std::make_shared<Events>();
        RecordingPipe server(name, true, events);
        server.Start();
        ASSERT_TRUE(WaitForPath(path));
        const int fd = raw::Connect(path);
        ASSERT_GE(fd, 0) << "round " << round << ": " << std::strerror(errno);
        ::close(fd);
    }
}

TEST_F(NamedPipeTest, NoServerReportsOnlyConnectFailed)
{
    auto events = std::make_shared<Events>();
    RecordingPipe client(m_name, false, events);
    client.Start();
    ASSERT_TRUE(WaitFor([&] { return !client.GetReadEnd().IsRunning() && !client.GetWriteEnd().IsRunning(); }));
    EXPECT_EQ(events->Count(Events::ConnectFailed), 2);
    EXPECT_EQ(events->Count(Events::Connected), 0);
    EXPECT_EQ(events->Count(Events::Closed), 0);
    EXPECT_TRUE(client.GetReadEnd().IsStopped());
    EXPECT_FALSE(client.Send(MessageOf({1})));
}

// Destroying a channel reports nothing to it, and its threads are done when the destructor returns,
// whether it waited for a peer, was connected, or was destroyed from inside its own report.
TEST_F(NamedPipeTest, DestructionReportsNothingAndStopsTheThreads)
{
    {
        auto events = std::make_shared<Events>();
        auto waiting = std::make_unique<RecordingPipe>(m_name + "w", true, events);
        waiting->Start();
        ASSERT_TRUE(WaitForPath(m_folder + "/" + m_name + "w_i"));
        waiting.reset();
        EXPECT_TRUE(events->events.empty());
        struct stat info {};
        EXPECT_NE(::stat((m_folder + "/" + m_name + "w_i").c_str(), &info), 0) << "a server removes its name";
    }

    auto serverEvents = std::make_shared<Events>();
    auto clientEvents = std::make_shared<Events>();
    auto server = std::make_unique<RecordingPipe>(m_name, true, serverEvents);
    auto client = std::make_unique<RecordingPipe>(m_name, false, clientEvents);
    server->Start();
    ASSERT_TRUE(WaitForPath(PathOf("_i")) && WaitForPath(PathOf("_o")));
    client->Start();
    ASSERT_TRUE(serverEvents->WaitCount(Events::Connected, 1));
    ASSERT_TRUE(clientEvents->WaitCount(Events::Connected, 1));

    client.reset();
    EXPECT_EQ(clientEvents->Count(Events::Closed), 0);
    ASSERT_TRUE(serverEvents->WaitCount(Events::Closed, 1));  // the peer went away

    // A second pair; the server destroys itself from inside its message report.
    const std::string second = m_name + "b";
    auto events = std::make_shared<Events>();
    std::atomic<bool> destroyed{false};
    server = std::make_unique<RecordingPipe>(second, true, events);
    server->onMessage = [&](RecordingPipe&, const std::vector<std::uint8_t>&) {
        // The closure lives in the object being destroyed: copy what is needed first.
        std::atomic<bool>* flag = &destroyed;
        server.reset();
        flag->store(true);
    };
    server->Start();
    ASSERT_TRUE(WaitForPath(m_folder + "/" + second + "_i") && WaitForPath(m_folder + "/" + second + "_o"));
    auto peerEvents = std::make_shared<Events>();
    RecordingPipe peer(second, false, peerEvents);
    peer.Start();
    ASSERT_TRUE(peerEvents->WaitCount(Events::Connected, 1));
    EXPECT_TRUE(peer.Send(MessageOf({7})));
    ASSERT_TRUE(WaitFor([&] { return destroyed.load(); }));
    ASSERT_TRUE(peerEvents->WaitCount(Events::Closed, 1));
    EXPECT_EQ(events->Count(Events::Closed), 0);
}

TEST_F(NamedPipeTest, PipeFolderMustBePrivateToThisUser)
{
    std::string path, error;
    EXPECT_TRUE(hal::MakePipePath(m_name, "_i", path, error)) << error;
    EXPECT_EQ(path, m_folder + "/" + m_name + "_i");

    for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                   std::string(200, 'n')}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(hal::MakePipePath(bad, "_i", path, error));
        EXPECT_FALSE(error.empty());
    }

    const std::string open = m_folder + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    const std::string link = m_folder + "/link";
    const std::string good = m_folder + "/good";
    ASSERT_EQ(::mkdir(good.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    for (const std::string& folder : {open, link, std::string("relative/folder"), m_folder + "/missing"}) {
        SCOPED_TRACE(folder);
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        EXPECT_FALSE(hal::ResolvePipeFolder().ok);
        EXPECT_FALSE(hal::MakePipePath(m_name, "_i", path, error));
        auto events = std::make_shared<Events>();
        {
            RecordingPipe server(m_name, true, events);
            server.Start();
            ASSERT_TRUE(WaitFor([&] { return !server.GetReadEnd().IsRunning() && !server.GetWriteEnd().IsRunning(); }));
        }
        EXPECT_EQ(events->Count(Events::ConnectFailed), 2);
    }
    ::setenv("XDG_RUNTIME_DIR", good.c_str(), 1);
    EXPECT_TRUE(hal::ResolvePipeFolder().ok);

    // Without a runtime folder the channel makes its own under /tmp, private to the user.
    ::unsetenv("XDG_RUNTIME_DIR");
    const hal::PipeFolder fallback = hal::ResolvePipeFolder();
    ASSERT_TRUE(fallback.ok) << fallback.error;
    EXPECT_EQ(fallback.path, "/tmp/kor-pipes-" + std::to_string(::geteuid()));
    struct stat info {};
    ASSERT_EQ(::lstat(fallback.path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Another user's process is refused on both sides. Arranged only when running as root: a child
// takes another user id for the credentials the channel checks, while keeping access to the
// private folder.
TEST_F(NamedPipeTest, PeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    constexpr uid_t kOther = 65534;

    // A server of another user: bound while still root, listening as the other user.
    {
        const std::string serverWrites = PathOf("_o");
        const std::string serverReads = PathOf("_i");
        Signal ready;
        Signal done;
        const pid_t child = Fork([&] {
            sockaddr_un a{}, b{};
            a.sun_family = b.sun_family = AF_UNIX;
            std::strncpy(a.sun_path, serverWrites.c_str(), sizeof(a.sun_path) - 1);
            std::strncpy(b.sun_path, serverReads.c_str(), sizeof(b.sun_path) - 1);
            const int out = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const int in = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(out, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
                ::bind(in, reinterpret_cast<sockaddr*>(&b), sizeof(b)) != 0)
                return 10;
            if (::setgid(kOther) != 0 || ::setuid(kOther) != 0)
                return kSkip;
            if (::listen(out, 4) != 0 || ::listen(in, 4) != 0)
                return 11;
            ready.Raise();
            done.Wait(15000);
            return 0;
        });
        ASSERT_GT(child, 0);
        if (!ready.Wait()) {
            const int code = WaitChild(child);
            if (code == kSkip)
                GTEST_SKIP() << "this system does not let a process take user " << kOther;
            FAIL() << "helper failed with " << code;
        }
        auto events = std::make_shared<Events>();
        {
            RecordingPipe client(m_name, false, events);
            client.Start();
            ASSERT_TRUE(WaitFor([&] { return !client.GetReadEnd().IsRunning() && !client.GetWriteEnd().IsRunning(); }));
        }
        done.Raise();
        EXPECT_EQ(WaitChild(child), 0);
        EXPECT_EQ(events->Count(Events::ConnectFailed), 2);
        EXPECT_EQ(events->Count(Events::Connected), 0);
        ::unlink(serverWrites.c_str());
        ::unlink(serverReads.c_str());
    }

    // A client of another user knocking at our server: turned away, and the server keeps waiting
    // for its real peer.
    {
        auto serverEvents = std::make_shared<Events>();
        RecordingPipe server(m_name, true, serverEvents);
        server.Start();
        ASSERT_TRUE(WaitForPath(PathOf("_i")) && WaitForPath(PathOf("_o")));
        const std::string in = PathOf("_i");
        const std::string out = PathOf("_o");
        const pid_t child = Fork([&] {
            // Effective user for the credentials; file-system user stays root to reach the folder.
            if (::seteuid(kOther) != 0)
                return kSkip;
            ::setfsuid(0);
            if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != 0)
                return kSkip;
            const int a = raw::Connect(in);
            const int b = raw::Connect(out);
            if (a < 0 || b < 0)
                return 20;
            char c;
            pollfd p{a, POLLIN, 0};
            pollfd q{b, POLLIN, 0};
            // Refused: the server closes both connections without a word.
            if (::poll(&p, 1, 10000) != 1 || ::read(a, &c, 1) != 0 || ::poll(&q, 1, 10000) != 1 ||
                ::read(b, &c, 1) != 0)
                return 21;
            return 0;
        });
        ASSERT_GT(child, 0);
        const int code = WaitChild(child);
        if (code == kSkip)
            GTEST_SKIP() << "this system does not let a process take user " << kOther;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(serverEvents->Count(Events::Connected), 0);

        auto clientEvents = std::make_shared<Events>();
        RecordingPipe client(m_name, false, clientEvents);
        client.Start();
        EXPECT_TRUE(serverEvents->WaitCount(Events::Connected, 1));
        EXPECT_TRUE(clientEvents->WaitCount(Events::Connected, 1));
    }
}

}  // namespace
}  // namespace kor::test
