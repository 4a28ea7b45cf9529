/*
 * Exercises the client side of a framed socket protocol over a loopback TCP connection. RawPeer
 * plays the server with hand-written bytes, and the fixture's callbacks collect what the stream
 * delivers or fails. SendLoginState gives the stream its socket, AddRequest only queues, and
 * ReadResponses both sends queued requests and takes in arrived blocks, so it has to run before
 * the peer can see a request. Time is passed in as a number, which lets the silence limit be
 * tested without waiting.
 */
#include "content/kx5/Kx5Stream.h"

#include "content/testing/SyntheticContent.h"
#include "core/hash/Crc32.h"
#include "core/net/PingService.h"
#include "core/net/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

using kor::Kx5BufferRef;
using kor::Kx5Expectation;
using kor::Kx5Failure;
using kor::Kx5Stream;
using kor::content::testing::Bytes;
using kor::content::testing::EncodeContainer;
using kor::content::testing::PatternBytes;
using kor::hal::Socket;

// The server side of one connection, written and read by hand so that the test fixes every byte.
class RawPeer {
public:
    RawPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, so the system picks a free one; getsockname
        // below reads it back for Address. Tests running side by side thus do not collide.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // Once listening, the kernel completes connections by itself. A client can therefore be
        // connected before Accept is called, which SetUp relies on in its single thread.
        EXPECT_EQ(::listen(m_listener, 4), 0);
        socklen_t length = sizeof(address);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~RawPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        ::close(m_listener);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
    bool Accept()
    {
        // The wait is limited to 10 seconds so that a client that does not connect fails the test
        // instead of blocking it.
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        m_fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_fd >= 0;
    }
    // Collects n bytes across as many receives as TCP needs. On a timeout, an error or a closed
    // connection it returns the shorter part it has, so a comparison with the expected bytes
    // fails.
    Bytes Read(std::size_t n)
    {
        Bytes out(n);
        std::size_t got = 0;
        while (got < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                break;
            const ssize_t r = ::recv(m_fd, out.data() + got, n - got, 0);
            if (r <= 0)
                break;
            got += static_cast<std::size_t>(r);
        }
        out.resize(got);
        return out;
    }
    void Write(const Bytes& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE would end the test process.
            const ssize_t r = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (r <= 0)
                return;
            sent += static_cast<std::size_t>(r);
        }
    }
    // True when the client closed its end.
    bool SeesClose()
    {
        pollfd p{m_fd, POLLIN, 0};
        char c;
        // A receive of 0 bytes is the end of the stream. A leftover byte from the client would
        // return 1 and count as not closed, so frames have to be read off first.
        return ::poll(&p, 1, 10000) > 0 && ::recv(m_fd, &c, 1, 0) == 0;
    }

private:
    int m_listener = -1;
    // Stays -1 until Accept succeeds, which the destructor checks before closing it.
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// Builds one wire block: a 5-byte header of archive and big-endian group, then count container
// bytes starting at from. The range has to lie inside the container. Bit 31 of the group marks a
// prefetch answer, so group 41 with it set is sent as 0x80, 0, 0, 41.
Bytes Block(std::uint8_t archive, std::uint32_t group, const Bytes& container, std::size_t from, std::size_t count)
{
    Bytes block = {archive, static_cast<std::uint8_t>(group >> 24), static_cast<std::uint8_t>(group >> 16),
                   static_cast<std::uint8_t>(group >> 8), static_cast<std::uint8_t>(group)};
    block.insert(block.end(), container.begin() + static_cast<std::ptrdiff_t>(from),
                 container.begin() + static_cast<std::ptrdiff_t>(from + count));
    return block;
}

struct Completed {
    std::int32_t archive;
    std::int32_t group;
    std::uint8_t requestClass;
    Bytes data;
    // The number given to Add, showing whose callback ran when requests were merged.
    int handler;
    std::optional<std::uint32_t> receivedCrc;  // as the stream reported it
};

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the socket is created, and replaced pings always answer 1, so no test
        // depends on real ping traffic.
        kor::hal::SetSocketPingFactory(
            [] { return kor::net::MakePinger(5000, [](const kor::hal::SocketAddress&, std::int32_t) { return 1; }); });
        // The constructor connects to the peer's backlog, so the state is already kConnected
        // before the peer accepts.
        m_socket = kor::MakeShared<Socket>(m_peer.Address(), 0x400000, 10240, -1, -1, true);
        ASSERT_EQ(m_socket->GetState(), Socket::kConnected);
        ASSERT_TRUE(m_peer.Accept());
    }
    void TearDown() override
    {
        m_socket = nullptr;
        // The factory is set through a free function and not held by the fixture, so it has to be
        // cleared or it would carry over into later tests.
        kor::hal::SetSocketPingFactory(nullptr);
    }

    bool Add(std::int32_t archive, std::int32_t group, std::uint8_t requestClass, std::uint8_t priority, int handler,
             std::int32_t reserved = 2)
    {
        auto onData = [this, handler](std::int32_t a, std::int32_t g, Kx5BufferRef data, Kx5Expectation& expectation,
                                      std::uint8_t c) {
            // The bytes are copied out, so later checks do not depend on the stream's buffer. They
            // include the reserved bytes, two by default.
            m_completed.push_back({a, g, c, Bytes(data->Span().begin(), data->Span().end()), handler,
                                   expectation.hasReceivedCrc ? std::optional(expectation.receivedCrc) : std::nullopt});
        };
        auto onFailure = [this](std::int32_t a, std::int32_t g, std::uint8_t, Kx5Failure failure) {
            m_failed.push_back({a, g, static_cast<int>(failure)});
        };
        return m_stream.AddRequest(archive, group, reserved, requestClass, onData, onFailure, {}, priority);
    }

    // Reads until count responses completed (bounded by a real-time safety limit).
    bool ReadUntil(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_completed.size() < count) {
            // False means that the stream closed its connection or that the responses did not come
            // in time.
            if (!m_stream.ReadResponses(m_nowMs) || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    RawPeer m_peer;
    kor::shared_ptr<Socket> m_socket;
    Kx5Stream m_stream;
    // The stream's time stands still while the loops spin, so the silence limit is reached only
    // where a test adds to this value.
    std::uint64_t m_nowMs = 100000;
    std::vector<Completed> m_completed;
    // Archive, group and failure reason, in that order.
    std::vector<std::array<std::int32_t, 3>> m_failed;
};

TEST_F(StreamTest, LoginAndRequestFramesCarryEarlierPadding)
{
    // Login sends two 10-byte frames, each with 945 as 0x03 0xB1 in bytes 6 and 7. Request frames
    // fill only the first 6 bytes, so these two show up again in their padding.
    m_stream.SendLoginState(m_socket, 945, m_nowMs);
    EXPECT_EQ(m_peer.Read(20), (Bytes{6, 0, 0, 5, 0, 0, 3, 0xB1, 0, 0, 3, 0, 0, 5, 0, 0, 3, 0xB1, 0, 0}));
    // The first frame byte has the priority in its high half and the class in its low half:
    // priority 1 with class 1 is 0x11, priority 3 with class 0 is 0x30.
    ASSERT_TRUE(Add(7, 0x01020304, 1, 1, 0));
    ASSERT_TRUE(Add(7, 5, 0, 3, 1));
    ASSERT_TRUE(m_stream.ReadResponses(m_nowMs));
    // Urgent first; each frame rewrites class and priority, archive and group only.
    EXPECT_EQ(m_peer.Read(20), (Bytes{0x11, 7, 1, 2, 3, 4, 3, 0xB1, 0, 0, 0x30, 7, 0, 0, 0, 5, 3, 0xB1, 0, 0}));
}

TEST_F(StreamTest, InterleavedBlocksReassemble)
{
    m_stream.SendLoginState(m_socket, 945, m_nowMs);
    m_peer.Read(20);
    const Bytes large = EncodeContainer(PatternBytes(249995, 1), 0);  // 250,000 bytes
    ASSERT_EQ(large.size(), 250000u);
    const Bytes other = EncodeContainer(PatternBytes(150000, 2), 0);
    ASSERT_TRUE(Add(3, 40, 1, 0, 0));
    ASSERT_TRUE(Add(3, 41, 0, 0, 1));
    ASSERT_TRUE(m_stream.ReadResponses(m_nowMs));
    m_peer.Read(20);

    // 102,400 + 102,400 + the rest for the large one (5-byte header each), the blocks of a prefetch
    // answer between them. A block shorter than 102,400 bytes always ends its answer.
    const std::size_t otherFirst = 102395;
    // 102,400 less the 5-byte header leaves 102,395 container bytes a block. The large container
    // splits into 102,395 + 102,395 + 45,210, the 150,005 bytes of the other into 102,395 +
    // 47,610.
    const Bytes blocks[] = {
        Block(3, 40, large, 0, 102395),
        Block(3, 41 | 0x80000000u, other, 0, otherFirst),
        Block(3, 40, large, 102395, 102395),
        Block(3, 41 | 0x80000000u, other, otherFirst, other.size() - otherFirst),
        Block(3, 40, large, 204790, large.size() - 204790),
    };
    EXPECT_EQ(blocks[0].size(), 102400u);
    EXPECT_EQ(blocks[2].size(), 102400u);
    EXPECT_EQ(blocks[4].size(), 250000u - 204790u + 5u);
    for (const Bytes& block : blocks)
        m_peer.Write(block);

    ASSERT_TRUE(ReadUntil(2));
    // The prefetch answer is complete with the fourth block and the large one with the fifth, so
    // group 41 is delivered first although it was requested second.
    ASSERT_EQ(m_completed[0].group, 41);
    EXPECT_EQ(m_completed[0].requestClass, 0);
    EXPECT_EQ(m_completed[1].group, 40);
    Bytes expectLarge = large;
    expectLarge.insert(expectLarge.end(), {0, 0});
    Bytes expectOther = other;
    expectOther.insert(expectOther.end(), {0, 0});
    EXPECT_EQ(m_completed[1].data, expectLarge);
    EXPECT_EQ(m_completed[0].data, expectOther);
    // Each answer's checksum was kept apart while their blocks alternated, and covers the
    // container alone, not the reserved bytes after it.
    EXPECT_EQ(m_completed[1].receivedCrc, kor::hash::Crc32(large));
    EXPECT_EQ(m_completed[0].receivedCrc, kor::hash::Crc32(other));
    EXPECT_TRUE(m_stream.IsEmpty());
}

TEST_F(StreamTest, DuplicateRequestsMerge)
{
    m_stream.SendLoginState(m_socket, 945, m_nowMs);
    m_peer.Read(20);
    // Unsent class 1: a more urgent priority replaces, a less urgent one is dropped.
    ASSERT_TRUE(Add(1, 10, 1, 2, 0));
    // A lower number is more urgent: 3 loses to the queued 2, then 1 replaces it, leaving handler
    // 2. Add returns true for the dropped request as well, since a merge is not a refusal.
    ASSERT_TRUE(Add(1, 10, 1, 3, 1));
    ASSERT_TRUE(Add(1, 10, 1, 1, 2));
    // An unsent prefetch gives way to an urgent request for the same group.
    ASSERT_TRUE(Add(1, 11, 0, 0, 3));
    ASSERT_TRUE(Add(1, 11, 1, 0, 4));
    EXPECT_EQ(m_stream.GetUrgentCount(), 2u);
    EXPECT_EQ(m_stream.GetPrefetchCount(), 0u);
    ASSERT_TRUE(m_stream.ReadResponses(m_nowMs));
    EXPECT_EQ(m_peer.Read(20).size(), 20u);
    // Sent: later requests for the same groups merge into the sent ones, whatever their class.
    ASSERT_TRUE(Add(1, 10, 1, 0, 5));
    ASSERT_TRUE(Add(1, 11, 0, 0, 6));
    EXPECT_EQ(m_stream.GetUrgentCount(), 2u);
    EXPECT_EQ(m_stream.GetPrefetchCount(), 0u);

    const Bytes container = EncodeContainer(PatternBytes(10, 1), 0);
    Bytes wire = Block(1, 10, container, 0, container.size());
    const Bytes other = Block(1, 11, container, 0, container.size());
    // Both answers go out in one write, so the stream has to find the second block header from the
    // container length of the first.
    wire.insert(wire.end(), other.begin(), other.end());
    m_peer.Write(wire);
    ASSERT_TRUE(ReadUntil(2));
    EXPECT_EQ(m_completed[0].handler, 2);
    EXPECT_EQ(m_completed[1].handler, 4);
    // Replaced and dropped requests vanish silently: their failure callbacks do not run.
    EXPECT_TRUE(m_failed.empty());
}

TEST_F(StreamTest, FullListsRefuse)
{
    // No login has happened, so requests are queued without a connection. Each list holds 500: the
    // urgent one refuses the next request, while the prefetch list still takes the same group.
    for (std::int32_t g = 0; g < 500; ++g)
        ASSERT_TRUE(Add(0, g, 1, 0, 0));
    EXPECT_FALSE(Add(0, 500, 1, 0, 0));
    EXPECT_TRUE(Add(0, 500, 0, 0, 0));
    m_stream.FailAll();
    // The 500 urgent requests and the one prefetch each get a failure callback.
    EXPECT_EQ(m_failed.size(), 501u);
    EXPECT_TRUE(m_stream.IsEmpty());
}

TEST_F(StreamTest, BlocksNobodyAskedForCloseTheConnection)
{
    const Bytes container = EncodeContainer(PatternBytes(10, 1), 0);
    struct Case {
        const char* name;
        Bytes block;
    };
    const Case cases[] = {
        {"unknown key", Block(9, 9, container, 0, container.size())},
        {"wrong bit 31", Block(2, 20 | 0x80000000u, container, 0, container.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case ends by closing its connection, so each gets its own peer, socket and stream
        // instead of the fixture's.
        RawPeer peer;
        auto socket = kor::MakeShared<Socket>(peer.Address(), 0x10000, 10240, -1, -1, true);
        ASSERT_TRUE(peer.Accept());
        Kx5Stream stream;
        stream.SendLoginState(socket, 945, m_nowMs);
        ASSERT_TRUE(stream.AddRequest(2, 20, 2, 1, {}, {}, {}, 0));
        ASSERT_TRUE(stream.ReadResponses(m_nowMs));
        // 20 bytes of login and 10 for the single request, read off so that SeesClose meets only
        // the end of the stream.
        peer.Read(30);
        peer.Write(c.block);
        bool open = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (open && std::chrono::steady_clock::now() < deadline)
            open = stream.ReadResponses(m_nowMs);
        EXPECT_FALSE(open);
        EXPECT_EQ(socket->GetState(), Socket::kClosed);
        EXPECT_TRUE(peer.SeesClose());
        // The request waits for the next connection.
        EXPECT_EQ(stream.GetUrgentCount(), 1u);
    }
}

TEST_F(StreamTest, ContainerHeadersThatCannotBeReadFailTheirResponse)
{
    m_stream.SendLoginState(m_socket, 945, m_nowMs);
    m_peer.Read(20);
    ASSERT_TRUE(Add(0, 1, 1, 0, 0));
    ASSERT_TRUE(Add(0, 2, 1, 0, 1));
    ASSERT_TRUE(m_stream.ReadResponses(m_nowMs));
    m_peer.Read(20);
    // Stored length 0x10000001 (above the 256 MiB limit): nothing is allocated for it.
    m_peer.Write({0, 0, 0, 0, 1, 0, 0x10, 0, 0, 1});
    bool open = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (open && std::chrono::steady_clock::now() < deadline)
        open = m_stream.ReadResponses(m_nowMs);
    // 256 MiB is 0x10000000, so the length is one too large. The ten bytes sent end with the
    // length field, which shows that the header alone decides.
    EXPECT_FALSE(open);
    ASSERT_EQ(m_failed.size(), 1u);
    EXPECT_EQ(m_failed[0][1], 1);
    EXPECT_EQ(m_failed[0][2], static_cast<int>(Kx5Failure::Corrupt));
    // Only the request being answered fails; group 2 stays queued for another connection.
    EXPECT_EQ(m_stream.GetUrgentCount(), 1u);
}

TEST_F(StreamTest, SilenceClosesAfterThirtySeconds)
{
    m_stream.SendLoginState(m_socket, 945, m_nowMs);
    EXPECT_TRUE(m_stream.ReadResponses(m_nowMs + 30000));
    ASSERT_TRUE(Add(0, 1, 1, 0, 0));
    // Exactly 30,000 ms of silence is still allowed. This call sends the request, and as the next
    // one fails a millisecond later, sending does not restart the count; nothing has arrived since
    // login.
    EXPECT_TRUE(m_stream.ReadResponses(m_nowMs + 30000));
    EXPECT_FALSE(m_stream.ReadResponses(m_nowMs + 30001));
    EXPECT_EQ(m_stream.GetSocket(), nullptr);
    // The stream has let go of the socket, but the fixture's own reference keeps it alive for this
    // check.
    EXPECT_EQ(m_socket->GetState(), Socket::kClosed);
    EXPECT_EQ(m_stream.GetUrgentCount(), 1u);
}

TEST_F(StreamTest, CompressedContainerWithEmptyDataReadsItsUnpackedLength)
{
    m_stream.SendLoginState(m_socket, 945, m_nowMs);
    m_peer.Read(20);
    ASSERT_TRUE(Add(0, 1, 1, 0, 0));
    ASSERT_TRUE(Add(0, 2, 1, 0, 1));
    ASSERT_TRUE(m_stream.ReadResponses(m_nowMs));
    m_peer.Read(20);
    // A bzip2 container with stored length 0 is 9 bytes; the next block header follows them.
    Bytes wire = {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes container = EncodeContainer(PatternBytes(10, 1), 0);
    const Bytes next = Block(0, 2, container, 0, container.size());
    // The first 14 bytes are a 5-byte block header and the 9-byte container. Were the container
    // taken as ending after its stored length, at 5 bytes, the four zeros of the unpacked length
    // would be read as the start of the next header.
    wire.insert(wire.end(), next.begin(), next.end());
    m_peer.Write(wire);
    ASSERT_TRUE(ReadUntil(2));
    // The 9 container bytes followed by the 2 reserved ones.
    EXPECT_EQ(m_completed[0].data, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m_completed[1].group, 2);
}

}  // namespace
