/*
 * Relays TCP connections between loopback clients and one server port, damaging the server's bytes
 * according to a fault copied into each connection when it is accepted. SetFault stores the
 * settings under the mutex and writes to a pipe; the thread in Run then lets Listen adjust the
 * listening socket, moves waiting bytes with Forward and takes a new client with Accept. The pair
 * list and, once the thread runs, the listening socket belong to that thread and have no lock, so
 * the destructor joins it before touching either.
 */
#include "content/testing/FaultProxy.h"

#include "content/testing/LoopbackSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace kor::content::testing {
namespace {

// The wake pipe normally ends a wait early; this limit makes the loop look at m_stop and m_changed
// again even without a wake-up.
constexpr int kProxyPollMs = 20;
constexpr std::size_t kProxyChunk = 16384;

// Small writes go out at once: the peers' bytes are forwarded as they come, without the delays of
// coalescing.
void NoDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

int ProxyConnect(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const sockaddr_in address = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    NoDelay(fd);
    return fd;
}

// One send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a closed peer
// into an error return, where a SIGPIPE could end the whole test process.
bool SendAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

struct FaultProxy::Pair {
    int client = -1;
    int server = -1;  // -1 while silent
    Fault fault = Fault::None;
    std::uint64_t count = 0;
    std::uint8_t bit = 0;
    std::uint64_t period = 0;
    std::uint64_t fromServer = 0;  // bytes the server sent so far
    // The seed is fixed, so each connection draws the same sequence and a failing run can be
    // repeated.
    std::mt19937 random{0x5EED};

    // Owning both sockets here means that dropping a pair from the list is all it takes to
    // disconnect both sides.
    ~Pair()
    {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

FaultProxy::FaultProxy(const std::string& target)
{
    const std::size_t colon = target.rfind(':');
    if (colon == std::string::npos)
        return;
    // Just the port is kept from the target; the host part is not looked at.
    m_targetPort = static_cast<std::uint16_t>(std::stoul(target.substr(colon + 1)));
    int wake[2];
    // Non-blocking matters at both ends: Run drains the pipe until a read fails, and a full pipe
    // must not block the caller of SetFault.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    m_listener = ListenOnLoopback(0, m_port);
    if (m_listener < 0) {
        m_port = 0;
        return;
    }
    m_thread = std::thread([this] { Run(); });
}

FaultProxy::~FaultProxy()
{
    // The flag is set before the wake-up so that the woken loop sees it. After an early return in
    // the constructor there is no thread to join, and descriptors still at -1 are skipped.
    m_stop = true;
    if (m_wakeWrite >= 0) {
        const std::uint8_t byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    m_pairs.clear();
    for (const int fd : {m_listener, m_wakeRead, m_wakeWrite}) {
        if (fd >= 0)
            ::close(fd);
    }
}

std::string FaultProxy::GetAddress() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

void FaultProxy::SetFault(Fault fault, std::uint64_t count, std::uint8_t bit, std::uint64_t period)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fault = fault;
        m_count = count;
        m_bit = bit;
        m_period = period;
        m_changed = true;
    }
    // A change made just after Run has checked m_changed still ends its poll at once, because the
    // byte stays in the pipe.
    const std::uint8_t byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeWrite, &byte, 1);
    // Refusing takes effect before the caller goes on: the next attempt must find no listener.
    while (fault == Fault::Refuse && !m_stop) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_changed)
                break;
        }
        std::this_thread::yield();
    }
}

void FaultProxy::Listen()
{
    Fault fault;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        fault = m_fault;
        m_changed = false;
    }
    // Damage in passing ends on the open connections too: a clean answer may follow a damaged one.
    for (auto& pair : m_pairs) {
        if (pair->fault == Fault::FlipBit && fault != Fault::FlipBit)
            pair->fault = Fault::None;
    }
    if (fault == Fault::Refuse && m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    } else if (fault != Fault::Refuse && m_listener < 0) {
        // Binding the old port again keeps the address handed out by GetAddress valid; m_port
        // itself is not rewritten, so it can be read without the lock.
        std::uint16_t bound = 0;
        m_listener = ListenOnLoopback(m_port, bound);
    }
}

void FaultProxy::Accept()
{
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    ++m_accepted;
    NoDelay(client);
    auto pair = std::make_unique<Pair>();
    pair->client = client;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pair->fault = m_fault;
        pair->count = m_count;
        pair->bit = m_bit;
        pair->period = m_period;
    }
    // A silent pair keeps server at -1: poll ignores negative descriptors, and Forward reads and
    // drops what the client sends.
    if (pair->fault != Fault::Silence) {
        pair->server = ProxyConnect(m_targetPort);
        if (pair->server < 0)
            return;  // the pair closes the client's side
    }
    m_pairs.push_back(std::move(pair));
}

// Moves what one side has to the other, faults applied. False when the pair is done.
bool FaultProxy::Forward(Pair& pair, bool fromServer)
{
    std::uint8_t chunk[kProxyChunk];
    const ssize_t n = ::recv(fromServer ? pair.server : pair.client, chunk, sizeof(chunk), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    auto size = static_cast<std::size_t>(n);
    m_moved += size;
    if (!fromServer)
        return pair.server < 0 || SendAll(pair.server, chunk, size);
    // Position in the server's stream of this chunk's first byte. Faults are placed by it, so they
    // do not depend on how recv happens to split the data.
    const std::uint64_t first = pair.fromServer;
    pair.fromServer += size;
    switch (pair.fault) {
    case Fault::Stall:
        // With count 100, a 20-byte chunk starting at 90 is cut to 10 bytes; the next one starts
        // at 110 and is read and discarded while the connection stays open.
        if (first >= pair.count)
            return true;
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, pair.count - first));
        break;
    case Fault::RandomBytes:
        for (std::size_t i = 0; i < size; ++i) {
            if (first + i >= pair.count)
                chunk[i] = static_cast<std::uint8_t>(pair.random());
        }
        break;
    case Fault::FlipBit:
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint64_t at = first + i;
            // With count 5 and period 10, the bytes at 5, 15, 25 and so on are changed; period 0
            // changes the byte at 5 alone. The period test comes first to avoid a modulo by zero.
            if (at == pair.count || (pair.period && at > pair.count && (at - pair.count) % pair.period == 0))
                chunk[i] ^= static_cast<std::uint8_t>(1u << (pair.bit & 7));
        }
        break;
    default:
        break;
    }
    return SendAll(pair.client, chunk, size);
}

void FaultProxy::Run()
{
    while (!m_stop) {
        bool changed = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            changed = m_changed;
        }
        if (changed)
            Listen();
        // Fixed layout: entry 0 is the wake pipe, 1 the listener, and pair i has its client at 2 +
        // 2i and its server at 3 + 2i. A closed listener is -1 and is ignored by poll.
        std::vector<pollfd> fds;
        fds.push_back({m_wakeRead, POLLIN, 0});
        fds.push_back({m_listener, POLLIN, 0});
        for (const auto& pair : m_pairs) {
            fds.push_back({pair->client, POLLIN, 0});
            fds.push_back({pair->server, POLLIN, 0});
        }
        const std::size_t polled = m_pairs.size();
        if (::poll(fds.data(), fds.size(), kProxyPollMs) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            std::uint8_t drain[64];
            while (::read(m_wakeRead, drain, sizeof(drain)) > 0) {
            }
        }
        // Pairs that ended are left out and destroyed with the old list. Accept comes afterwards,
        // because a pair added earlier would have no entries in fds.
        std::vector<std::unique_ptr<Pair>> kept;
        for (std::size_t i = 0; i < polled; ++i) {
            bool alive = true;
            if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))
                alive = Forward(*m_pairs[i], false);
            if (alive && (fds[3 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)))
                alive = Forward(*m_pairs[i], true);
            if (alive)
                kept.push_back(std::move(m_pairs[i]));
        }
        m_pairs = std::move(kept);
        if (m_listener >= 0 && (fds[1].revents & POLLIN))
            Accept();
    }
}

}  // namespace kor::content::testing
