/*
 * Implements a stream socket with a receive ring and an optional send buffer. Read tops the ring
 * up from the system without waiting for data and copies out of it; Write sends at once or
 * collects bytes until Flush sends them. A failed transfer or a close by the peer goes through
 * Drop, which closes the handle but leaves received bytes readable. Connected sockets also share
 * one ping service through a registry whose mutex guards m_pingMs as well.
 */
#include "core/net/Socket.h"

#include "core/net/AddressInfo.h"
#include "core/net/PingService.h"
#include "core/net/src/CoreServices.h"
#include "core/net/src/SocketPing.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kor::hal {

// One set of counters for all sockets of the process. They are updated with relaxed atomics, so
// they give totals but order nothing between threads.
SocketStats& SocketStats::Get()
{
    static SocketStats stats;
    return stats;
}

Socket::Socket(std::string_view hostPort, int32_t ringSize, int32_t sendBufferSize, int32_t receiveBufferOption,
               int32_t sendBufferOption, bool buffered)
{
    Construct(nullptr, hostPort, ringSize, sendBufferSize, receiveBufferOption, sendBufferOption, buffered);
}

Socket::Socket(const AddressInfo& addresses, std::string_view hostPort, int32_t ringSize, int32_t sendBufferSize,
               int32_t receiveBufferOption, int32_t sendBufferOption, bool buffered)
{
    Construct(&addresses, hostPort, ringSize, sendBufferSize, receiveBufferOption, sendBufferOption, buffered);
}

// Shared by both constructors. A failed connect does not throw: the object ends up closed, with
// the reason in m_error.
void Socket::Construct(const AddressInfo* addresses, std::string_view hostPort, int32_t ringSize,
                       int32_t sendBufferSize, int32_t receiveBufferOption, int32_t sendBufferOption, bool buffered)
{
    m_state = kConnecting;
    // A size of zero or less means no ring, and both read methods then return 0.
    m_ringSize = ringSize > 0 ? static_cast<uint64_t>(ringSize) : 0;
    if (m_ringSize)
        m_ring.reset(new uint8_t[m_ringSize]);
    m_sendCapacity = sendBufferSize > 0 ? static_cast<size_t>(sendBufferSize) : 0;
    // Write keeps the buffer within this capacity, so appending to it does not allocate again.
    m_sendBuffer.reserve(m_sendCapacity);
    m_buffered = buffered;

    // Connecting blocks the caller until the outcome is known, on any thread.
    bool connected = addresses
                         ? m_handle.Connect(*addresses, hostPort, m_error, receiveBufferOption, sendBufferOption)
                         : m_handle.Connect(hostPort, m_error, receiveBufferOption, sendBufferOption);
    if (!connected) {
        Close();
        return;
    }
    if (!m_handle.IsOpen())
        return;
    m_state = kConnected;

    detail::SocketPingRegistry& registry = detail::SocketPingRegistry::Get();
    std::lock_guard lock(registry.mutex);
    // Records that this socket holds one reference in the registry, which the destructor gives
    // back. Close and Drop leave it in place.
    m_pingUser = true;
    PingResult result;
    // Asking queues the first echo; Flush picks the answer up later.
    registry.AcquireLocked()->GetResult(m_handle.peer, result);
}

Socket::~Socket()
{
    if (m_pingUser) {
        detail::SocketPingRegistry& registry = detail::SocketPingRegistry::Get();
        std::lock_guard lock(registry.mutex);
        registry.ReleaseLocked();
    }
}

// May return fewer bytes than asked for, including none, because Fill does not wait for data.
uint64_t Socket::Read(void* destination, uint64_t n)
{
    SocketStats& stats = SocketStats::Get();
    stats.reads.fetch_add(1, std::memory_order_relaxed);
    if (m_ringSize == 0)
        return 0;
    // A ring at least nine-tenths full that holds enough is served without polling.
    if (m_count < n || m_ringSize - m_count > m_ringSize / 10)
        Fill();

    return CopyOut(destination, n);
}

// Serves what earlier reads left in the ring and makes no system call on the socket.
uint64_t Socket::ReadBuffered(void* destination, uint64_t n)
{
    return m_ringSize == 0 ? 0 : CopyOut(destination, n);
}

// Needs a ring of at least one byte, because positions are taken modulo its size.
uint64_t Socket::CopyOut(void* destination, uint64_t n)
{
    SocketStats& stats = SocketStats::Get();
    uint64_t take = std::min(n, m_count);
    // The bytes may wrap. In a ring of 100 with the read position at 90, taking 30 copies 10 from
    // the end and 20 from the start, and the position becomes 20.
    uint64_t first = std::min(take, m_ringSize - m_readPos);
    auto* out = static_cast<uint8_t*>(destination);
    std::memcpy(out, m_ring.get() + m_readPos, first);
    std::memcpy(out + first, m_ring.get(), take - first);
    m_readPos = (m_readPos + take) % m_ringSize;
    m_count -= take;
    if (m_state == kClosed && m_count == 0)
        m_readPos = m_writePos = 0;
    stats.bytesReceived.fetch_add(take, std::memory_order_relaxed);
    return take;
}

// Moves what the system has waiting into the free part of the ring. Errors and a close by the peer
// are noticed here and end in Drop, so Read can still hand out what the ring holds.
void Socket::Fill()
{
    SocketStats& stats = SocketStats::Get();
    if (!m_handle.IsOpen()) {
        stats.lastAvailable.store(0, std::memory_order_relaxed);
        return;
    }
    int fd = m_handle.handle;
    pollfd p{fd, POLLIN, 0};
    int waiting = 0;
    if (::poll(&p, 1, 0) <= 0 || ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) {
        stats.lastAvailable.store(0, std::memory_order_relaxed);
        // No event at all means an idle connection, not a closed one.
        if (p.revents == 0)
            return;
        // Readable with nothing waiting: the peer has closed, or an error is pending.
        char c;
        // Peeking leaves a byte that arrived since the count was taken in place for the next Fill.
        ssize_t r = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 0) {
            Drop();
        } else if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            // errno is saved before Drop, whose system calls may overwrite it.
            m_error = {0, errno};
            Drop();
        }
        return;
    }
    stats.lastAvailable.store(static_cast<uint64_t>(waiting), std::memory_order_relaxed);
    // Limited to the free space, so unread bytes are not overwritten. The rest stays with the
    // system.
    uint64_t take = std::min<uint64_t>(static_cast<uint64_t>(waiting), m_ringSize - m_count);
    if (take == 0)
        return;

    // Straight into the ring, in two pieces when it wraps.
    uint64_t first = std::min(take, m_ringSize - m_writePos);
    // With a ring of 100, the write position at 95 and 10 bytes to take, the pieces are 5 bytes at
    // the end and 5 at the start.
    iovec pieces[2] = {{m_ring.get() + m_writePos, first}, {m_ring.get(), take - first}};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = take > first ? 2 : 1;
    m_error = {};
    ssize_t got;
    do {
        got = ::recvmsg(fd, &message, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        m_error = {0, errno};
        Drop();
        return;
    }
    if (got == 0) {
        Drop();
        return;
    }
    // Advances by what really arrived, which can be less than was asked for.
    m_writePos = (m_writePos + static_cast<uint64_t>(got)) % m_ringSize;
    m_count += static_cast<uint64_t>(got);
}

// Adds the bytes in the ring to those the system holds: 40 and 60 give 100. A closed handle leaves
// just the ring's share.
uint64_t Socket::GetReadableCount()
{
    if (!m_handle.IsOpen())
        return m_count;
    m_error = {};
    const int fd = m_handle.handle;
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    int waiting = 0;
    if (ready < 0) {
        m_error = {0, errno};
    } else if (ready > 0) {
        if (::ioctl(fd, FIONREAD, &waiting) != 0)
            m_error = {0, errno};
        else if (waiting <= 0)
            m_error = {0, kErrorPeerClosed};
    }
    if (m_error.ioError != 0) {
        const SocketError error = m_error;
        Close();
        m_error = error;
        return 0;
    }
    return m_count + static_cast<uint64_t>(waiting);
}

// Repeats send until all bytes are accepted, as one call may take only part of them. On failure it
// sets m_error and leaves closing to the caller; sent then tells how much went out before.
bool Socket::SendAll(const uint8_t* data, size_t n, uint64_t& sent)
{
    SocketStats& stats = SocketStats::Get();
    sent = 0;
    while (sent < n) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process.
        ssize_t r = ::send(m_handle.handle, data + sent, n - sent, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            m_error = {0, r < 0 ? errno : EPIPE};
            return false;
        }
        sent += static_cast<uint64_t>(r);
        stats.bytesSent.fetch_add(static_cast<uint64_t>(r), std::memory_order_relaxed);
    }
    return true;
}

// Unbuffered, it returns the bytes sent, which can be fewer than n if the connection fails midway.
// Buffered, it returns n or 0, and errors surface later in Flush.
uint64_t Socket::Write(const void* data, uint64_t n)
{
    if (m_state == kClosed)
        return 0;
    if (!m_buffered) {
        m_error = {};
        uint64_t sent = 0;
        if (!SendAll(static_cast<const uint8_t*>(data), n, sent))
            Drop();
        return sent;
    }
    // All or nothing: callers write whole messages until one does not fit, then flush.
    if (m_sendCapacity - m_sendBuffer.size() < n)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_sendBuffer.insert(m_sendBuffer.end(), bytes, bytes + n);
    return n;
}

// Sends the collected bytes and then updates the ping value, even when there was nothing to send.
void Socket::Flush()
{
    if (m_state == kClosed)
        return;
    if (!m_sendBuffer.empty()) {
        SocketStats& stats = SocketStats::Get();
        uint64_t start = GetMilliseconds();
        m_error = {};
        uint64_t sent = 0;
        bool ok = SendAll(m_sendBuffer.data(), m_sendBuffer.size(), sent);
        m_sendBuffer.clear();
        // Part of a message may have gone out: the stream cannot be continued after a failure.
        if (!ok)
            Drop();
        stats.flushes.fetch_add(1, std::memory_order_relaxed);
        stats.sendMillis.fetch_add(GetMilliseconds() - start, std::memory_order_relaxed);
    }
    // Tested again because a failed send has just closed the handle.
    if (m_handle.IsOpen()) {
        std::lock_guard lock(detail::SocketPingRegistry::Get().mutex);
        RefreshPingLocked(false);
    }
}

// The caller holds the registry mutex. With createService false it uses a service that already
// exists but does not acquire one. m_pingMs becomes -1 while no result is ready, and also when the
// echo failed.
void Socket::RefreshPingLocked(bool createService)
{
    detail::SocketPingRegistry& registry = detail::SocketPingRegistry::Get();
    PingService* service = registry.service.get();
    if (createService && !m_pingUser) {
        m_pingUser = true;
        service = registry.AcquireLocked();
    }
    PingResult result;
    m_pingMs = (service && service->GetResult(m_handle.peer, result)) ? result.rttMs : -1;
}

// Returns the stored value without asking the service; Flush and GetPing are what renew it.
int32_t Socket::GetPingMs() const
{
    std::lock_guard lock(detail::SocketPingRegistry::Get().mutex);
    return m_pingMs;
}

// Acquires the service if this socket has no reference yet. On a closed socket it returns the last
// stored value.
int32_t Socket::GetPing()
{
    std::lock_guard lock(detail::SocketPingRegistry::Get().mutex);
    if (m_handle.IsOpen())
        RefreshPingLocked(true);
    return m_pingMs;
}

// Ends the connection but keeps the ring and its positions, so bytes received before the end can
// still be read. Unsent bytes are discarded.
void Socket::Drop()
{
    m_handle.Close();
    m_sendBuffer.clear();
    m_state = kClosed;
}

// Unlike Drop, this also throws away received bytes that were not read yet.
void Socket::Close()
{
    m_handle.Close();
    m_readPos = m_writePos = 0;
    m_count = 0;
    m_sendBuffer.clear();
    m_state = kClosed;
}

}  // namespace kor::hal
