#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace kor::test {

// A listening TCP socket on 127.0.0.1 with an ephemeral port. Connections complete in the
// backlog, so a client may connect before Accept is called.
class LoopbackListener {
public:
    LoopbackListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(m_fd, 16), 0);
        socklen_t length = sizeof(address);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Port() const { return m_port; }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

    // The next connection, or -1 when none arrives within timeoutMs.
    int Accept(int timeoutMs = 5000)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

    // True when a connection waits to be accepted.
    bool HasPending()
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
inline int ClosedLoopbackPort()
{
    LoopbackListener listener;
    return listener.Port();
}

// send until everything went or the connection failed.
inline bool SendAll(int fd, const void* data, size_t n)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t r = ::send(fd, bytes, n, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        bytes += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// recv exactly n bytes; false on close, error or deadline.
inline bool RecvAll(int fd, void* destination, size_t n, int timeoutMs = 10000)
{
    auto* bytes = static_cast<uint8_t*>(destination);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (n > 0) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return false;
        ssize_t r = ::recv(fd, bytes, n, 0);
        if (r <= 0)
            return false;
        bytes += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Polls cond until it holds or the deadline passes; the result of the last poll.
template <typename Cond>
bool WaitUntil(Cond cond, int timeoutMs = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return cond();
        std::this_thread::yield();
    }
    return true;
}

}  // namespace kor::test
