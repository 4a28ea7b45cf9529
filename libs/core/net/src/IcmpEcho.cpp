/*
 * Sends one ICMP echo request and waits for the matching reply, for IPv4 and IPv6 alike.
 * SendIcmpEcho opens a socket of its own for each call and builds the eight-byte request by hand.
 * It then polls until a reply fits or the deadline passes; packets that do not fit are skipped
 * without extending the deadline. The sequence counter is the one piece of state that calls share.
 */
#include "core/net/PingService.h"

#include "core/net/src/SystemAddress.h"

#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace kor::hal {
namespace {

constexpr uint8_t kEchoRequest4 = 8;
constexpr uint8_t kEchoReply4 = 0;
constexpr uint8_t kEchoRequest6 = 128;
constexpr uint8_t kEchoReply6 = 129;
constexpr size_t kHeaderBytes = 8;  // type, code, checksum (16), identifier (16), sequence (16)

// The Internet checksum: ones' complement of the ones' complement sum of 16-bit words.
uint16_t InternetChecksum(const uint8_t* data, size_t n)
{
    // For an echo request with identifier 0x1234 and sequence 1 the words 0x0800, 0, 0x1234 and 1
    // add up to 0x1A35, and the result is 0xE5CA.
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (n & 1)
        sum += uint32_t(data[n - 1]) << 8;
    // One fold can carry again: 0x1FFFF becomes 0x10000 and then 1, hence a loop.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Closes the descriptor on every return path of SendIcmpEcho. Copying is disabled because two
// owners would close the same number twice.
class FdOwner {
public:
    explicit FdOwner(int fd) : m_fd(fd) {}
    ~FdOwner()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdOwner(const FdOwner&) = delete;
    FdOwner& operator=(const FdOwner&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

// Blocks the caller for about timeoutMs at most while waiting. Returns the round trip in whole
// milliseconds, or -1 for a failure or a timeout.
int32_t SendIcmpEcho(const SocketAddress& address, int32_t timeoutMs)
{
    // Concurrent calls in one process share an identifier, so on raw sockets the sequence is what
    // tells their replies apart. It wraps from 65535 to 0.
    static std::atomic<uint16_t> nextSequence{1};
    const bool v6 = address.kind == SocketAddress::kIPv6;
    const int family = v6 ? AF_INET6 : AF_INET;
    const int protocol = v6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);

    // A raw socket needs the right to send raw packets; the datagram echo socket is what
    // unprivileged programs may use where the system allows it.
    bool raw = true;
    int fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        raw = false;
        fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    }
    if (fd < 0)
        return -1;
    FdOwner owner(fd);

    // Only the low 16 bits fit the header: process 70000 sends 4464, as bytes 0x11 and 0x70.
    const uint16_t identifier = static_cast<uint16_t>(::getpid());
    const uint16_t sequence = nextSequence.fetch_add(1);
    uint8_t request[kHeaderBytes] = {v6 ? kEchoRequest6 : kEchoRequest4, 0, 0, 0,
                                     uint8_t(identifier >> 8), uint8_t(identifier), uint8_t(sequence >> 8),
                                     uint8_t(sequence)};
    // ICMPv6 checksums cover a pseudo header that the system fills in itself.
    if (!v6) {
        // The checksum field must still be zero here, since the sum runs over the whole header.
        uint16_t sum = InternetChecksum(request, sizeof(request));
        request[2] = uint8_t(sum >> 8);
        request[3] = uint8_t(sum);
    }
    sockaddr_storage target;
    socklen_t targetLength = detail::ToSystemAddress(address, 0, target);
    if (!targetLength)
        return -1;

    auto start = std::chrono::steady_clock::now();
    // With a zero or negative timeout the request is still sent, but the first check in the loop
    // returns -1.
    auto deadline = start + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    if (::sendto(fd, request, sizeof(request), 0, reinterpret_cast<const sockaddr*>(&target), targetLength) !=
        static_cast<ssize_t>(sizeof(request)))
        return -1;

    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return -1;
        // Rounded up, because poll returning 0 ends the call: with 0.4 ms left, a wait of 0 would
        // give up before the deadline.
        int waitMs = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, waitMs);
        // A signal is not a failure; the next round works out the remaining time afresh.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;

        // Holds the longest IPv4 header, 60 bytes, plus the echo header. Any further payload is
        // cut off and not needed.
        uint8_t reply[128];
        sockaddr_storage from{};
        socklen_t fromLength = sizeof(from);
        ssize_t got = ::recvfrom(fd, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return -1;
        }
        // A raw IPv4 socket hands over the IP header first; its length is in the first byte.
        size_t offset = 0;
        if (raw && !v6) {
            if (got < 1)
                continue;
            // The low four bits count 32-bit words, so a first byte of 0x45 gives 5 * 4 = 20
            // bytes.
            offset = size_t(reply[0] & 0x0F) * 4;
        }
        // Guards the reads of icmp[0] to icmp[7] below.
        if (static_cast<size_t>(got) < offset + kHeaderBytes)
            continue;
        const uint8_t* icmp = reply + offset;
        SocketAddress sender;
        int32_t ignoredPort = 0;
        // A raw socket also receives ICMP traffic meant for other programs, so a packet from
        // another host is skipped instead of ending the wait.
        if (!detail::FromSystemAddress(reinterpret_cast<const sockaddr*>(&from), sender, ignoredPort) ||
            !(sender == address))
            continue;
        // This also drops the request itself, which a raw socket can receive when the target is
        // the local machine.
        if (icmp[0] != (v6 ? kEchoReply6 : kEchoReply4) || icmp[1] != 0)
            continue;
        // Datagram echo sockets choose the identifier themselves and only pass on their replies.
        uint16_t replyIdentifier = uint16_t(icmp[4] << 8 | icmp[5]);
        uint16_t replySequence = uint16_t(icmp[6] << 8 | icmp[7]);
        if (replySequence != sequence || (raw && replyIdentifier != identifier))
            continue;
        // Fractions are cut off, so a reply after 0.4 ms gives 0. Zero is therefore a success and
        // only negative values mean failure.
        auto elapsed = std::chrono::steady_clock::now() - start;
        return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    }
}

}  // namespace kor::hal
