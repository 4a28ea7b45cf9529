#include "content/testing/FakeContentServer.h"

#include "content/kx5/Kx5Messages.h"
#include "core/testing/WaitFor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using kor::content::testing::Bytes;
using kor::content::testing::FakeContentServer;
using kor::core::testing::WaitFor;

// One plain TCP connection to the server, closed when it goes.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawConnection() { Close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool IsConnected() const { return m_connected; }

    // Sends what the server takes; a refused connection stops taking it, which is no failure here.
    void Send(const Bytes& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }

    // True once the server has closed its end (its answers, if any, are read and dropped); false
    // when it is still open after a generous limit.
    bool WaitUntilClosedByServer()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd readable{m_fd, POLLIN, 0};
            if (::poll(&readable, 1, 1000) <= 0)
                continue;
            char buffer[65536];
            if (::recv(m_fd, buffer, sizeof(buffer), 0) <= 0)
                return true;
        }
        return false;
    }

    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

Bytes Handshake()
{
    return kor::Kx5::BuildHandshake(945, 1, "token", 0);
}

// The handshake, the two login frames and count request frames for (archive, group).
Bytes LoggedIn(std::size_t count = 0, std::uint8_t archive = 0, std::uint32_t group = 0)
{
    Bytes bytes = Handshake();
    const std::uint8_t login[20] = {6, 0, 0, 5, 0, 0, 3, 0xB1, 0, 0, 3};
    bytes.insert(bytes.end(), login, login + sizeof(login));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t frame[10] = {1, archive, static_cast<std::uint8_t>(group >> 24),
                                        static_cast<std::uint8_t>(group >> 16), static_cast<std::uint8_t>(group >> 8),
                                        static_cast<std::uint8_t>(group)};
        bytes.insert(bytes.end(), frame, frame + sizeof(frame));
    }
    return bytes;
}

Bytes Noise(std::size_t size)
{
    std::mt19937 random(7);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    bytes[0] = 0x41;  // never the handshake's opcode
    return bytes;
}

Bytes Appended(Bytes bytes, std::initializer_list<std::uint8_t> more)
{
    bytes.insert(bytes.end(), more);
    return bytes;
}

// Input a peer may send that the server must refuse: it closes the connection, keeps nothing of it
// once it is gone, and logs nothing of what was not the client's.
TEST(FakeContentServerTest, JunkAndOversizedInputIsRefusedAndReleased)
{
    FakeContentServer server;
    ASSERT_TRUE(server.IsListening());
    server.SetResponse(0, 7, Bytes(64, 0x5A));
    server.WithholdAll(true);
    const std::size_t baseline = server.GetHeldBytes();
    EXPECT_EQ(baseline, 0u);

    const struct Case {
        const char* name;
        bool http;
        Bytes input;
        std::size_t framesLogged;
    } cases[] = {
        {"noise on the stream port", false, Noise(1 << 20), 0},
        {"a handshake too short for the client's fields", false, {15, 3, 1, 2, 3}, 0},
        {"another opcode with a full length", false, Bytes{14, 255, 1, 2, 3}, 0},
        {"login frames that are not the client's", false, Appended(Handshake(), {6, 0, 0, 4, 0, 0, 0, 0, 0, 0,
                                                                                3, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         0},
        {"a request frame with reserved bits", false, Appended(LoggedIn(), {0x02, 0, 0, 0, 0, 7, 0, 0, 0, 0}), 0},
        {"answers held past the queue's limit", false, LoggedIn(FakeContentServer::kMaxQueuedAnswers + 1, 0, 7),
         FakeContentServer::kMaxQueuedAnswers + 1},
        {"an HTTP request head without an end", true, Bytes(1 << 20, 'A'), 0},
    };
    std::uint64_t frames = 0;
    std::int32_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto handshakes = server.GetHandshakes().size();
        RawConnection connection(c.http ? server.GetHttpPort() : server.GetStreamPort());
        ASSERT_TRUE(connection.IsConnected());
        connection.Send(c.input);
        EXPECT_TRUE(connection.WaitUntilClosedByServer());
        EXPECT_EQ(server.GetRefusedConnectionCount(), ++refused);
        frames += c.framesLogged;
        EXPECT_EQ(server.GetRequestFrameCount(), frames);
        if (c.input[0] != 15) {
            EXPECT_EQ(server.GetHandshakes().size(), handshakes);
        }
        connection.Close();
        EXPECT_TRUE(WaitFor([&] { return server.GetHeldBytes() == baseline; })) << server.GetHeldBytes();
    }
}

// A client that goes on asking without end: the connection stays bounded while it is open, the
// frame log stops at its limit while the count goes on, and everything is released at the end.
TEST(FakeContentServerTest, EndlessRequestsStayBounded)
{
    FakeContentServer server;
    ASSERT_TRUE(server.IsListening());
    const std::size_t count = FakeContentServer::kMaxLoggedFrames + 100;
    RawConnection connection(server.GetStreamPort());
    ASSERT_TRUE(connection.IsConnected());
    connection.Send(LoggedIn(count, 3, 12345));  // a group nobody serves: nothing is queued
    ASSERT_TRUE(WaitFor([&] { return server.GetRequestFrameCount() == count; }));
    EXPECT_LE(server.GetHeldBytes(), 4 * FakeContentServer::kMaxHeldInput);
    EXPECT_EQ(server.GetRequestFrames().size(), FakeContentServer::kMaxLoggedFrames);
    EXPECT_EQ(server.GetRefusedConnectionCount(), 0);
    connection.Close();
    EXPECT_TRUE(WaitFor([&] { return server.GetHeldBytes() == 0; })) << server.GetHeldBytes();
}

}  // namespace
