#include "core/net/Socket.h"

#include "Loopback.h"
#include "core/net/AddressInfo.h"
#include "core/net/PingService.h"

#include <netinet/in.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kor::hal::AddressInfo;
using kor::hal::ResolvedAddress;
using kor::hal::Socket;
using kor::hal::SocketAddress;
using kor::hal::SocketStats;
using kor::test::LoopbackListener;
using kor::test::WaitUntil;

constexpr int32_t kFakeRttMs = 7;

// Sockets share one ping service; here it answers every echo at once with kFakeRttMs.
class SocketTest : public testing::Test {
protected:
    // Runs before the test body, so the fake is in place when the first Socket needs the shared
    // service.
    void SetUp() override
    {
        kor::hal::SetSocketPingFactory([] {
            return kor::net::MakePinger(5000, [](const SocketAddress&, int32_t) { return kFakeRttMs; });
        });
    }
    // Runs after the test body has returned, when its local sockets are already destroyed.
    void TearDown() override
    {
        // Workers stop once the last socket has gone; wait so that none outlives the test.
        EXPECT_EQ(kor::hal::GetSocketPingService(), nullptr);
        kor::hal::SetSocketPingFactory(nullptr);
    }
};

// Builds a resolved entry by hand, without name resolution, so that a test decides exactly which
// addresses are tried and in what order.
ResolvedAddress Loopback(int port)
{
    ResolvedAddress a;
    a.socketType = SOCK_STREAM;
    a.protocol = IPPROTO_TCP;
    a.host = "127.0.0.1";
    a.address = *SocketAddress::FromText("127.0.0.1");
    a.port = port;
    return a;
}

// The expected byte follows from the stream offset alone, so a receiver can check any amount of
// data without keeping a copy. A byte that is one 4 MiB lap too old is off by 4194304 mod 251 = 94
// and shows as a mismatch.
uint8_t PatternByte(uint64_t i)
{
    // Period 251 (prime), so every pass through the ring lands at a new phase.
    return static_cast<uint8_t>(i % 251);
}

TEST_F(SocketTest, ConnectsAndExchangesBytes)
{
    LoopbackListener listener;
    // The last argument selects buffered sending. With false, Write hands the bytes to the kernel
    // itself, so the peer receives them below without a Flush.
    Socket socket(listener.HostPort(), 4096, 1024, -1, -1, false);
    ASSERT_EQ(socket.GetState(), Socket::kConnected);
    EXPECT_EQ(socket.GetError().createError, 0);
    EXPECT_EQ(socket.GetError().ioError, 0);
    const auto& handle = socket.GetHandle();
    EXPECT_TRUE(handle.IsOpen());
    EXPECT_EQ(handle.peerText, "127.0.0.1");
    EXPECT_EQ(handle.peerPort, listener.Port());
    EXPECT_EQ(handle.hostText, listener.HostPort());
    EXPECT_EQ(handle.socketType, SOCK_STREAM);

    int server = listener.Accept();
    ASSERT_GE(server, 0);
    EXPECT_EQ(socket.Write("ping!", 5), 5u);
    char got[5];
    ASSERT_TRUE(kor::test::RecvAll(server, got, 5));
    EXPECT_EQ(std::string(got, 5), "ping!");

    // Taken before the server sends, so that the difference covers exactly the five bytes of this
    // exchange.
    uint64_t receivedBefore = SocketStats::Get().bytesReceived.load();
    ASSERT_TRUE(kor::test::SendAll(server, "hello", 5));
    std::string text;
    // Read returns 0 while nothing has arrived, and TCP may deliver the text in pieces, so the
    // pieces are collected until all five bytes are there.
    EXPECT_TRUE(WaitUntil([&] {
        char buffer[8];
        text.append(buffer, socket.Read(buffer, sizeof(buffer)));
        return text.size() >= 5;
    }));
    EXPECT_EQ(text, "hello");
    EXPECT_EQ(SocketStats::Get().bytesReceived.load() - receivedBefore, 5u);

    // The shared ping service answers for the peer; Flush and GetPing pick it up.
    EXPECT_TRUE(WaitUntil([&] {
        socket.Flush();
        return socket.GetPingMs() == kFakeRttMs;
    }));
    EXPECT_EQ(socket.GetPing(), kFakeRttMs);
    ::close(server);
}

// Large enough to pass through the 4 MiB ring many times; smaller under the sanitizers.
#ifdef KOR_MEMORY_PASSTHROUGH
constexpr uint64_t kTransferBytes = 64ull << 20;
#else
// 1 GiB makes 256 laps of the 4 MiB ring; the reduced 64 MiB still makes 16.
constexpr uint64_t kTransferBytes = 1ull << 30;
#endif

// The peer sends on its own thread while this one reads. A single thread doing both in turn could
// not finish, because the transfer is far larger than the ring and the kernel buffers together.
TEST_F(SocketTest, LargeTransferThroughTheRingIsByteExact)
{
    LoopbackListener listener;
    Socket socket(listener.HostPort(), 0x400000, 10240, 0x100000, 8192, true);
    ASSERT_EQ(socket.GetState(), Socket::kConnected);
    int server = listener.Accept();
    ASSERT_GE(server, 0);

    std::thread sender([server] {
        // A multiple of the pattern's period, so each full chunk ends on a whole period and the
        // same chunk can be sent again with the stream still matching PatternByte at every offset.
        std::vector<uint8_t> chunk(251 * 1024);
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = PatternByte(i);
        uint64_t sent = 0;
        while (sent < kTransferBytes) {
            // The total is no multiple of the chunk: for 1 GiB, 4177 full chunks of 257024 bytes
            // leave a last one of 152576.
            size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), kTransferBytes - sent));
            if (!kor::test::SendAll(server, chunk.data(), n))
                break;
            sent += n;
        }
        ::close(server);
    });

    // Odd read sizes so that reads straddle the ring's end at many offsets.
    const uint64_t sizes[] = {1, 4093, 65536 + 7, 1 << 20, 3000001};
    // As large as the biggest entry in sizes; raise both together.
    std::vector<uint8_t> buffer(3000001);
    uint64_t received = 0;
    uint64_t mismatches = 0;
    size_t turn = 0;
    // Reads that find nothing return at once, so the loop below polls; the deadline bounds it if
    // bytes stop coming.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (received < kTransferBytes && std::chrono::steady_clock::now() < deadline) {
        uint64_t got = socket.Read(buffer.data(), sizes[turn++ % std::size(sizes)]);
        // The byte at buffer[i] has stream offset received + i only while received still holds the
        // old total, so it is advanced after this loop.
        for (uint64_t i = 0; i < got; ++i)
            mismatches += buffer[i] != PatternByte(received + i);
        received += got;
        // Neither condition is enough alone: 0 may just mean that nothing has arrived yet, and a
        // closed socket may still hold unread bytes in its ring.
        if (got == 0 && socket.GetState() == Socket::kClosed)
            break;
    }
    sender.join();
    EXPECT_EQ(received, kTransferBytes);
    EXPECT_EQ(mismatches, 0u);

    // The peer has closed: that is seen, and nothing more comes.
    EXPECT_TRUE(WaitUntil([&] {
        // The close is noticed by reading, so each attempt reads before it looks at the state.
        char c;
        EXPECT_EQ(socket.Read(&c, 1), 0u);
        return socket.GetState() == Socket::kClosed;
    }));
    EXPECT_EQ(socket.GetError().ioError, 0);
}

TEST_F(SocketTest, FlushSendsALargeBufferCompletely)
{
    LoopbackListener listener;
    constexpr int32_t kBytes = 1 << 20;
    Socket socket(listener.HostPort(), 4096, kBytes, -1, 8192, true);
    ASSERT_EQ(socket.GetState(), Socket::kConnected);
    int server = listener.Accept();
    ASSERT_GE(server, 0);

    // The payload fills the send buffer exactly, so the single Write below is accepted whole.
    std::vector<uint8_t> payload(kBytes);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = PatternByte(i * 3);
    std::vector<uint8_t> got(kBytes);
    bool receivedAll = false;
    // Has to run while Flush sends: 1 MiB can exceed what the kernel buffers take, and the rest
    // moves only as the peer reads.
    std::thread receiver([&] { receivedAll = kor::test::RecvAll(server, got.data(), got.size(), 60000); });

    uint64_t flushesBefore = SocketStats::Get().flushes.load();
    ASSERT_EQ(socket.Write(payload.data(), payload.size()), payload.size());
    socket.Flush();
    // The receiver writes receivedAll and got without a lock, so both may be read only after the
    // join.
    receiver.join();
    EXPECT_TRUE(receivedAll);
    EXPECT_TRUE(got == payload);
    EXPECT_EQ(socket.GetSendBufferCount(), 0u);
    // One Flush counts once, however many sends it needs to empty the buffer.
    EXPECT_EQ(SocketStats::Get().flushes.load() - flushesBefore, 1u);
    EXPECT_EQ(socket.GetState(), Socket::kConnected);
    ::close(server);
}

TEST_F(SocketTest, BufferedWritesAreAllOrNothing)
{
    LoopbackListener listener;
    // The send buffer holds 10 bytes: 4 and then 6 fill it, and from there a write is refused
    // whole until Flush makes room.
    Socket socket(listener.HostPort(), 4096, 10, -1, -1, true);
    ASSERT_EQ(socket.GetState(), Socket::kConnected);
    int server = listener.Accept();

    EXPECT_EQ(socket.Write("abcd", 4), 4u);
    EXPECT_EQ(socket.Write("efghij", 6), 6u);  // exactly the free capacity
    EXPECT_EQ(socket.Write("k", 1), 0u);       // one byte more: nothing
    EXPECT_EQ(socket.GetSendBufferCount(), 10u);
    EXPECT_EQ(socket.Write("0123456789A", 11), 0u);  // never grows past its size

    char got[10];
    EXPECT_FALSE(listener.HasPending());
    socket.Flush();
    ASSERT_TRUE(kor::test::RecvAll(server, got, 10));
    EXPECT_EQ(std::string(got, 10), "abcdefghij");
    // The flush has freed the full capacity again, so a write of all 10 bytes fits.
    EXPECT_EQ(socket.Write("0123456789", 10), 10u);
    ::close(server);
}

TEST_F(SocketTest, PeerCloseIsSeenAndReceivedBytesStillDrain)
{
    LoopbackListener listener;
    Socket socket(listener.HostPort(), 4096, 64, -1, -1, true);
    ASSERT_EQ(socket.GetState(), Socket::kConnected);
    int server = listener.Accept();
    std::string sent(100, '\0');
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(kor::test::SendAll(server, sent.data(), sent.size()));
    ::close(server);

    // Wait until the bytes and the close have both arrived.
    int fd = socket.GetHandle().handle;
    // POLLRDHUP reports that the peer has shut its sending side. TCP keeps order, so by then the
    // 100 bytes sent before it are waiting too. Polling takes nothing from the stream, which
    // leaves the first Read below a known starting point.
    ASSERT_TRUE(WaitUntil([fd] {
        pollfd p{fd, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLRDHUP);
    }));

    std::string got;
    char c;
    ASSERT_EQ(socket.Read(&c, 1), 1u);  // takes all 100 bytes into the ring
    got += c;
    // That Read found data, so it could not yet tell that the peer had gone.
    EXPECT_EQ(socket.GetState(), Socket::kConnected);
    ASSERT_EQ(socket.Read(&c, 1), 1u);  // readable with nothing waiting: closed
    got += c;
    EXPECT_EQ(socket.GetState(), Socket::kClosed);
    EXPECT_EQ(socket.GetError().ioError, 0);
    // 100 bytes went into the ring and two were taken out. Closing by the peer leaves the other 98
    // readable.
    EXPECT_EQ(socket.GetReceivedCount(), 98u);

    // The limit of 200 is above the 98 bytes left, so a Read that kept returning bytes would fail
    // the comparison instead of looping forever.
    for (int i = 0; i < 200 && socket.Read(&c, 1) == 1; ++i)
        got += c;
    EXPECT_EQ(got, sent);
    EXPECT_EQ(socket.Read(&c, 1), 0u);
    EXPECT_EQ(socket.Write("x", 1), 0u);
    socket.Flush();  // closed: nothing happens
    EXPECT_EQ(socket.GetError().ioError, 0);
}

// Sending on a broken connection raises SIGPIPE by default, which would end the whole test
// process. Reaching the checks after the loop is itself part of the result.
TEST_F(SocketTest, SendToAResetPeerClosesWithoutSignal)
{
    for (bool buffered : {false, true}) {
        SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
        LoopbackListener listener;
        Socket socket(listener.HostPort(), 4096, 1 << 20, -1, -1, buffered);
        ASSERT_EQ(socket.GetState(), Socket::kConnected);
        int server = listener.Accept();
        // Lingering switched on with a time of zero makes close send RST instead of the usual
        // orderly FIN.
        linger hard{1, 0};  // close with a reset
        ::setsockopt(server, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
        ::close(server);

        std::vector<uint8_t> data(1 << 20, 0x5A);
        // The first send may succeed before the reset is noticed, so writes repeat until the state
        // changes, at most 50 times.
        for (int i = 0; i < 50 && socket.GetState() == Socket::kConnected; ++i) {
            uint64_t n = socket.Write(data.data(), data.size());
            if (buffered) {
                // A buffered Write only stores the bytes, so it succeeds even with the peer gone.
                // One write fills the 1 MiB buffer, so the next needs the Flush in between. The
                // unbuffered count is not checked, since a failing send may take less.
                EXPECT_EQ(n, data.size());
                socket.Flush();
            }
        }
        EXPECT_EQ(socket.GetState(), Socket::kClosed);
        // Which error appears depends on when the send meets the reset: ECONNRESET when it is
        // reported directly, EPIPE when the connection is already known to be broken.
        EXPECT_TRUE(socket.GetError().ioError == ECONNRESET || socket.GetError().ioError == EPIPE)
            << socket.GetError().ioError;
        EXPECT_EQ(socket.GetError().createError, 0);
        EXPECT_EQ(socket.GetSendBufferCount(), 0u);
    }
}

TEST_F(SocketTest, FirstAddressRefusesAndTheSecondAccepts)
{
    LoopbackListener listener;
    AddressInfo addresses;
    addresses.Add(Loopback(kor::test::ClosedLoopbackPort()));
    addresses.Add(Loopback(listener.Port()));
    // With addresses supplied, the host text is only a label: it is kept in hostText and not used
    // to find the peer.
    Socket socket(addresses, "game.example:1", 4096, 64, -1, -1, true);
    EXPECT_EQ(socket.GetState(), Socket::kConnected);
    EXPECT_EQ(socket.GetError().createError, 0);
    // The refusal by the first address must not linger in the error once the second has accepted.
    EXPECT_EQ(socket.GetError().ioError, 0);
    EXPECT_EQ(socket.GetHandle().peerPort, listener.Port());
    EXPECT_EQ(socket.GetHandle().hostText, "game.example:1");
    // Nothing was accepted here, so the connection is still queued and shows that it reached this
    // listener.
    EXPECT_TRUE(listener.HasPending());
}

// The two error fields tell the stages apart: createError is for a socket that could not be made,
// ioError for a connect that failed. Both stay zero when there was no address to try, so a closed
// socket does not imply a nonzero error.
TEST_F(SocketTest, FailedConnectsReportTheirErrorPairs)
{
    {
        SCOPED_TRACE("every address refuses");
        AddressInfo addresses;
        addresses.Add(Loopback(kor::test::ClosedLoopbackPort()));
        Socket socket(addresses, "x:1", 4096, 64, -1, -1, true);
        EXPECT_EQ(socket.GetState(), Socket::kClosed);
        EXPECT_EQ(socket.GetError().createError, 0);
        EXPECT_EQ(socket.GetError().ioError, ECONNREFUSED);
        // The label is stored only for a connection that succeeded.
        EXPECT_EQ(socket.GetHandle().hostText, "");
        char c;
        EXPECT_EQ(socket.Read(&c, 1), 0u);
        EXPECT_EQ(socket.Write("x", 1), 0u);
    }
    {
        SCOPED_TRACE("no address");
        AddressInfo none;
        Socket socket(none, "x:1", 4096, 64, -1, -1, true);
        EXPECT_EQ(socket.GetState(), Socket::kClosed);
        EXPECT_EQ(socket.GetError().createError, 0);
        EXPECT_EQ(socket.GetError().ioError, 0);
        // Text without a host yields no addresses and so ends like the empty list above.
        Socket unresolved(":80", 4096, 64, -1, -1, true);
        EXPECT_EQ(unresolved.GetState(), Socket::kClosed);
        EXPECT_EQ(unresolved.GetError().ioError, 0);
    }
    {
        SCOPED_TRACE("socket cannot be made: later addresses are not tried");
        LoopbackListener listener;
        AddressInfo addresses;
        ResolvedAddress bad = Loopback(listener.Port());
        bad.socketType = 0x7777;  // no such socket type
        addresses.Add(bad);
        addresses.Add(Loopback(listener.Port()));
        Socket socket(addresses, "x:1", 4096, 64, -1, -1, true);
        EXPECT_EQ(socket.GetState(), Socket::kClosed);
        EXPECT_NE(socket.GetError().createError, 0);
        EXPECT_EQ(socket.GetError().ioError, 0);
        // The second address would have connected, so an empty queue proves that it was not tried.
        EXPECT_FALSE(listener.HasPending());
    }
    {
        SCOPED_TRACE("connect asked of an open handle");
        LoopbackListener listener;
        kor::hal::SocketHandle handle;
        kor::hal::SocketError error;
        ASSERT_TRUE(handle.Connect(listener.HostPort(), error, -1, -1));
        int fd = handle.handle;
        // A second Connect is refused before it touches the open descriptor, which keeps its
        // number and stays usable.
        EXPECT_FALSE(handle.Connect(listener.HostPort(), error, -1, -1));
        EXPECT_EQ(error.createError, 0);
        EXPECT_EQ(error.ioError, kor::hal::kErrorConnectInProgress);
        EXPECT_EQ(handle.handle, fd);
        EXPECT_TRUE(handle.IsOpen());
        EXPECT_TRUE(handle.Close());
        // Close returns true only when there was a handle to close.
        EXPECT_FALSE(handle.Close());
        EXPECT_EQ(handle.peerPort, 0);
        // The close resets peerPort but leaves this field at 1, so it does not tell whether the
        // handle is open.
        EXPECT_EQ(handle.connected, 1);
    }
}

TEST_F(SocketTest, RingOfSizeZeroReadsNothingWithoutPolling)
{
    LoopbackListener listener;
    Socket socket(listener.HostPort(), 0, 64, -1, -1, true);
    ASSERT_EQ(socket.GetState(), Socket::kConnected);
    int server = listener.Accept();
    ASSERT_TRUE(kor::test::SendAll(server, "abc", 3));
    // A marker value: a Read that asked the kernel how much is waiting would replace it with the
    // real count.
    SocketStats::Get().lastAvailable.store(12345);
    char buffer[8];
    EXPECT_EQ(socket.Read(buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(SocketStats::Get().lastAvailable.load(), 12345u);
    ::close(server);
}

// Unlike a close by the peer, which leaves received bytes readable, closing from this side
// discards both buffers.
TEST_F(SocketTest, OwnerCloseForgetsEverything)
{
    LoopbackListener listener;
    Socket socket(listener.HostPort(), 4096, 64, -1, -1, true);
    int server = listener.Accept();
    ASSERT_TRUE(kor::test::SendAll(server, "abcdef", 6));
    char c;
    ASSERT_TRUE(WaitUntil([&] { return socket.Read(&c, 1) == 1; }));
    ASSERT_TRUE(WaitUntil([&] {
        // A read of length 0 hands nothing out but still moves arrived bytes into the ring. Of the
        // six sent, one was taken, so five remain.
        socket.Read(&c, 0);
        return socket.GetReceivedCount() == 5;
    }));
    EXPECT_EQ(socket.Write("xy", 2), 2u);
    socket.Close();
    EXPECT_EQ(socket.GetState(), Socket::kClosed);
    EXPECT_EQ(socket.GetReceivedCount(), 0u);
    EXPECT_EQ(socket.GetSendBufferCount(), 0u);
    EXPECT_EQ(socket.Read(&c, 1), 0u);
    ::close(server);
}

TEST_F(SocketTest, DestroyingOneSocketKeepsTheSharedPingService)
{
    LoopbackListener listener;
    auto first = std::make_unique<Socket>(listener.HostPort(), 4096, 64, -1, -1, true);
    auto second = std::make_unique<Socket>(listener.HostPort(), 4096, 64, -1, -1, true);
    // This reference keeps the object alive past its shutdown, so it can still be questioned after
    // the last socket has gone. The service ends with the last Socket, not with the last pointer
    // to it.
    std::shared_ptr<kor::hal::PingService> service = kor::hal::GetSocketPingService();
    ASSERT_NE(service, nullptr);

    first.reset();
    EXPECT_EQ(kor::hal::GetSocketPingService(), service);
    kor::hal::PingResult result;
    EXPECT_TRUE(WaitUntil([&] { return service->GetResult(second->GetHandle().peer, result); }));
    EXPECT_EQ(result.rttMs, kFakeRttMs);
    EXPECT_EQ(second->GetPing(), kFakeRttMs);

    second.reset();
    EXPECT_EQ(kor::hal::GetSocketPingService(), nullptr);
    // The same address had an answer a moment ago; after the shutdown even that is no longer
    // given.
    EXPECT_FALSE(service->GetResult(result.address, result));  // shut down
    // The workers leave on their own time after the shutdown, so their count is waited for.
    EXPECT_TRUE(WaitUntil([&] { return service->GetRunningThreads() == 0; }));
}

TEST_F(SocketTest, AddressInfoResolvesNumericHosts)
{
    AddressInfo info;
    ASSERT_TRUE(info.Resolve("127.0.0.1:8080"));
    ASSERT_FALSE(info.Addresses().empty());
    // Refers into the list held by info, so it must not be used after the next Resolve, which
    // empties that list.
    const ResolvedAddress& a = info.Addresses()[0];
    EXPECT_EQ(a.address.ToString(), "127.0.0.1");
    EXPECT_EQ(a.port, 8080);
    EXPECT_EQ(a.socketType, SOCK_STREAM);
    EXPECT_EQ(a.host, "127.0.0.1");
    // A failed Resolve also drops the addresses found earlier, instead of leaving stale ones
    // behind.
    EXPECT_FALSE(info.Resolve(":8080"));
    EXPECT_TRUE(info.IsEmpty());
}

}  // namespace
