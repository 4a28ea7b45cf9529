/*
 * Tests FdChannel, a one-way pipe carrying messages framed by a four-byte length, both inside one
 * process and across fork and exec. The exec test runs this same test binary again: an environment
 * variable carries the descriptor numbers, and its presence makes the new process register and run
 * ServeAsChild instead of the ordinary tests. The other tests check descriptor ownership, the end
 * marker, malformed frames and command-line parsing. A channel picks its direction by first use,
 * since Send closes its read end and Receive closes its write end. A getter returning 0 therefore
 * means that end is closed or was never given.
 */
#include "core/pipe/FdChannel.h"

#include "core/io/ByteWriter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace kor::test {
namespace {

using hal::FdChannel;

constexpr const char* kChildVariable = "KOR_FDCHANNEL_CHILD";

io::ByteWriter WriterOf(const std::vector<std::uint8_t>& bytes)
{
    io::ByteWriter writer = io::ByteWriter::Growable(bytes.size());
    writer.WriteBytes(bytes.data(), bytes.size());
    return writer;
}

std::vector<std::uint8_t> BytesOf(const io::ByteReader& reader)
{
    return std::vector<std::uint8_t>(reader.Data(), reader.Data() + reader.Size());
}

// The shift by 10 keeps 1 KiB blocks from being identical, so lost or swapped blocks show up. Byte
// 0 is 0, while byte 1024 is 13312 + 1, which is 1 after the cast.
std::vector<std::uint8_t> PayloadOfSize(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 10));
    return bytes;
}

// F_GETFD only reads the descriptor's flags, so the probe changes nothing and fails when the
// number is not open.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

// The far side of the hand-off test, in a child started by exec: the channels come from the
// command-line words, as a program builder gets them. Answers each request with its bytes reversed
// until the end marker; fails when a descriptor it was not handed is open.
class ServeAsChild : public ::testing::Test {
    void TestBody() override
    {
        // Each word holds up to 15 characters plus the terminator, matching the %15s widths. The
        // first four are the handed descriptors, the fifth is the one that must be closed here.
        char words[5][16];
        if (std::sscanf(std::getenv(kChildVariable), "%15s %15s %15s %15s %15s", words[0], words[1], words[2],
                        words[3], words[4]) != 5)
            ::_exit(2);
        FdChannel request = FdChannel::FromArguments(words[0], words[1]);
        FdChannel reply = FdChannel::FromArguments(words[2], words[3]);
        if (request.GetReadDescriptor() == 0 || reply.GetWriteDescriptor() == 0 || IsOpen(std::atoi(words[4])))
            ::_exit(3);
        for (;;) {
            io::ByteReader message = request.Receive();
            // An empty message ends the loop. The first Receive must have closed this process's
            // inherited write end; while it stayed open, the pipe could not reach end of file.
            // Exit code 4 reports that it was kept.
            if (message.Size() == 0)
                ::_exit(request.GetWriteDescriptor() == 0 ? 0 : 4);
            std::vector<std::uint8_t> bytes = BytesOf(message);
            std::reverse(bytes.begin(), bytes.end());
            if (!reply.Send(WriterOf(bytes)))
                ::_exit(5);
        }
    }
};

// Runs during static initialization, before the tests start, so the child's test exists when the
// filter is applied. Without the variable nothing is registered and a normal run never sees it.
[[maybe_unused]] const bool g_childRegistered = [] {
    if (std::getenv(kChildVariable))
        ::testing::RegisterTest("FdChannelChild", "Serve", nullptr, nullptr, __FILE__, __LINE__,
                                []() -> ::testing::Test* { return new ServeAsChild; });
    return true;
}();

// The parent makes two close-on-exec pipes, lets exactly the four descriptors of the child survive
// exec (in the child, between fork and exec) and talks to it; an unrelated channel stays private.
TEST(FdChannelTest, ChildStartedByExecTalksOverHandedDescriptors)
{
    FdChannel request = FdChannel::Create();
    FdChannel reply = FdChannel::Create();
    FdChannel unrelated = FdChannel::Create();
    ASSERT_TRUE(request.IsOpen() && reply.IsOpen() && unrelated.IsOpen());
    const int handed[4] = {request.GetReadDescriptor(), request.GetWriteDescriptor(), reply.GetReadDescriptor(),
                           reply.GetWriteDescriptor()};
    // Gives, for example, "KOR_FDCHANNEL_CHILD=5 6 7 8 9", where 9 is the unrelated channel's read
    // end. All strings and arrays are built before the fork, so the child does not allocate memory
    // between fork and exec here.
    const std::string variable = std::string(kChildVariable) + "=" + std::to_string(handed[0]) + " " +
                                 std::to_string(handed[1]) + " " + std::to_string(handed[2]) + " " +
                                 std::to_string(handed[3]) + " " + std::to_string(unrelated.GetReadDescriptor());
    // Holds borrowed pointers only, so variable must live until execve. The closing null is
    // required by execve to find the end of the list.
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e)
        environment.push_back(*e);
    environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=FdChannelChild.Serve";
    char* arguments[] = {self, filter, nullptr};

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Clearing close-on-exec after the fork affects only the child's descriptor table; the
        // parent's copies stay private. Exit codes 126 and 127 tell a failed hand-over from a
        // failed exec.
        for (int fd : handed)
            if (!FdChannel::AllowInheritInChild(fd))
                ::_exit(126);
        ::execve(self, arguments, environment.data());
        ::_exit(127);
    }

    // The last two sizes, 65543 and 3145733 bytes, exceed the usual 65536-byte Linux pipe buffer,
    // so they cannot pass in a single fill. The child reads a whole request before it answers, so
    // the two sides do not block each other by writing at once.
    for (std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{65543}, std::size_t{(3u << 20) + 5}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> bytes = PayloadOfSize(size);
        ASSERT_TRUE(request.Send(WriterOf(bytes)));
        io::ByteReader answer = reply.Receive();
        std::reverse(bytes.begin(), bytes.end());
        EXPECT_EQ(BytesOf(answer), bytes);
        // The reader starts at the payload, with the length prefix already left out.
        EXPECT_EQ(answer.Position(), 0u);
    }
    request.Close();  // the end marker tells the child to stop
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(reply.Receive().Size(), 0u);  // the child's end is gone
}

TEST(FdChannelTest, SenderOnlyWritesReceiverOnlyReadsAndCloseLeavesTheEndMarker)
{
    FdChannel sender = FdChannel::Create();
    // Kept as a plain number because the getter returns 0 once Send has closed this end.
    const int readFd = sender.GetReadDescriptor();
    ASSERT_GT(readFd, 2);
    ASSERT_GT(sender.GetWriteDescriptor(), 2);
    EXPECT_TRUE(::fcntl(readFd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(::fcntl(sender.GetWriteDescriptor(), F_GETFD) & FD_CLOEXEC);
    // This copy has to be made before Send, which closes readFd. It keeps the pipe readable;
    // without any read end the write would fail.
    const int readerFd = ::dup(readFd);

    ASSERT_TRUE(sender.Send(WriterOf({1, 2, 3})));
    EXPECT_EQ(sender.GetReadDescriptor(), 0);
    EXPECT_FALSE(IsOpen(readFd));

    // Zero stands for no write end, and false leaves ownership of readerFd with the test, which
    // closes it itself.
    FdChannel receiver(readerFd, 0, false);
    EXPECT_EQ(BytesOf(receiver.Receive()), (std::vector<std::uint8_t>{1, 2, 3}));
    sender.Close();
    EXPECT_EQ(sender.GetWriteDescriptor(), 0);
    EXPECT_EQ(receiver.Receive().Size(), 0u);  // end marker
    EXPECT_EQ(receiver.Receive().Size(), 0u);  // then end of file
    receiver.Close();
    EXPECT_TRUE(IsOpen(readerFd)) << "a channel that does not own its descriptors leaves them open";
    ::close(readerFd);

    // The first Receive closes the write descriptor.
    FdChannel both = FdChannel::Create();
    const int writeFd = both.GetWriteDescriptor();
    // The length comes first, low byte first: 2, 0, 0, 0 means two payload bytes. Six bytes fit in
    // the pipe buffer, so the write finishes with no reader running.
    const std::uint8_t frame[] = {2, 0, 0, 0, 'o', 'k'};
    ASSERT_EQ(::write(writeFd, frame, sizeof(frame)), static_cast<ssize_t>(sizeof(frame)));
    EXPECT_EQ(BytesOf(both.Receive()), (std::vector<std::uint8_t>{'o', 'k'}));
    EXPECT_EQ(both.GetWriteDescriptor(), 0);
    EXPECT_FALSE(IsOpen(writeFd));
}

// A peer that has gone makes Send fail; the broken-pipe signal does not end the process and is not
// left pending.
TEST(FdChannelTest, SendToAGonePeerFailsQuietly)
{
    FdChannel channel = FdChannel::Create();
    EXPECT_FALSE(channel.Send(WriterOf(PayloadOfSize(100))));  // Send closed the only read end
    // A blocked SIGPIPE would stay pending after the failed write and could strike later, so the
    // pending set is checked as well as survival.
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));

    // A four-byte value does not fit a writer fixed at one byte, which puts the writer in its
    // failed state.
    io::ByteWriter failed = io::ByteWriter::Fixed(1);
    failed.WriteUInt32(5);
    ASSERT_TRUE(failed.HasFailed());
    FdChannel fresh = FdChannel::Create();
    EXPECT_FALSE(fresh.Send(failed)) << "an incomplete message is not sent";
}

TEST(FdChannelTest, MalformedInputGivesAnEmptyReader)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> expected;
    };
    // Each row is the raw content of a pipe. Two bytes are too few for a length; four FF bytes are
    // -1 as a signed number; a length of 5 with two bytes present is cut short. The 9 after the
    // zero length must not be delivered.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"short length", {1, 0}, {}},
        {"end marker", {0, 0, 0, 0, 9}, {}},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, {}},
        {"payload cut short", {5, 0, 0, 0, 'a', 'b'}, {}},
        {"whole message", {3, 0, 0, 0, 'x', 'y', 'z'}, {'x', 'y', 'z'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // The bytes fit in the pipe buffer, so writing before reading cannot block. The write end
        // is then closed, so a truncated frame meets end of file instead of waiting for more.
        if (!c.bytes.empty()) {
            ASSERT_EQ(::write(fds[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        }
        ::close(fds[1]);
        FdChannel reader(fds[0], 0, false);
        EXPECT_EQ(BytesOf(reader.Receive()), c.expected);
        ::close(fds[0]);
    }
}

TEST(FdChannelTest, DescriptorWordsFromTheCommandLine)
{
    struct Case {
        const char* word;
        int expected;
    };
    // Accepted words are plain digits from 3 up to the largest int, 2147483647; one more gives 0.
    // Standard descriptors, signs, spaces, trailing letters, an empty word and null give 0 too.
    const Case cases[] = {{"5", 5},     {"2147483647", 2147483647}, {"2147483648", 0}, {"0", 0}, {"2", 0},
                          {"-3", 0},    {"+7", 0},                  {"12x", 0},        {"", 0},  {" 8", 0},
                          {nullptr, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word ? c.word : "(none)");
        // The numbers need not be open: the channel does not own them, so it will not close them.
        // The second word stays valid to show that a bad first word does not spoil it.
        FdChannel channel = FdChannel::FromArguments(c.word, "9");
        EXPECT_EQ(channel.GetReadDescriptor(), c.expected);
        EXPECT_EQ(channel.GetWriteDescriptor(), 9);
        EXPECT_FALSE(channel.IsOwning());
    }
}

// With the standard descriptors closed, a new pipe would land on them; the channel moves it above.
TEST(FdChannelTest, NewPipeNeverTakesTheStandardDescriptors)
{
    // Copies made before closing are the only way back to the original input and output.
    const int savedIn = ::dup(0);
    const int savedOut = ::dup(1);
    ::close(0);
    ::close(1);
    FdChannel channel = FdChannel::Create();
    const int readFd = channel.GetReadDescriptor();
    const int writeFd = channel.GetWriteDescriptor();
    // Must be read before the dup2 calls refill 0 and 1. The expectations also wait until then, so
    // a failure message has an output to go to.
    const bool zeroFree = !IsOpen(0) && !IsOpen(1);
    ::dup2(savedIn, 0);
    ::dup2(savedOut, 1);
    ::close(savedIn);
    ::close(savedOut);
    EXPECT_GT(readFd, 2);
    EXPECT_GT(writeFd, 2);
    EXPECT_TRUE(zeroFree);
}

}  // namespace
}  // namespace kor::test
