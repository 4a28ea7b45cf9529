/*
 * Connects a socket by trying resolved addresses in order and keeps the first descriptor that
 * connects, along with its peer details. The error pair separates two stages: the first value
 * holds a failure to make the socket, the second a failure to connect. A handle that is already
 * open is refused, so Close has to come before another Connect.
 */
#include "core/net/SocketHandle.h"

#include "core/net/AddressInfo.h"
#include "core/net/src/SystemAddress.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace kor::hal {
namespace {

// connect, finishing one that a signal interrupted; 0 or errno.
int ConnectSocket(int fd, const sockaddr_storage& address, socklen_t length)
{
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
        return 0;
    // Calling connect again after EINTR would report an attempt already under way rather than its
    // result, so only other errors return here.
    if (errno != EINTR)
        return errno;
    // The connection goes on in the background; wait for its outcome.
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return errno;
        // Writability only says that the attempt has ended; SO_ERROR says how, with 0 for success
        // or the errno of the failure.
        int err = 0;
        socklen_t len = sizeof(err);
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            return errno;
        return err;
    }
}

}  // namespace

bool SocketHandle::Connect(std::string_view hostPort, SocketError& error, int32_t receiveBufferOption,
                           int32_t sendBufferOption)
{
    AddressInfo addresses;
    addresses.Resolve(hostPort);
    return Connect(addresses, hostPort, error, receiveBufferOption, sendBufferOption);
}

bool SocketHandle::Connect(const AddressInfo& addresses, std::string_view hostPort, SocketError& error,
                           int32_t receiveBufferOption, int32_t sendBufferOption)
{
    if (addresses.IsEmpty())
        return false;
    if (IsOpen()) {
        error = {0, kErrorConnectInProgress};
        return false;
    }
    bool ok = false;
    for (const ResolvedAddress& a : addresses.Addresses()) {
        // Reset for each address, so a refusal by an earlier one does not linger in error when a
        // later one connects.
        error = {0, 0};
        connected = 0;
        sockaddr_storage system;
        socklen_t length = detail::ToSystemAddress(a.address, a.port, system);
        // A length of 0 means the address kind has no system form; no system call ran, so errno is
        // meaningless and EAFNOSUPPORT stands in for it.
        int fd = length ? ::socket(system.ss_family, a.socketType | SOCK_CLOEXEC, a.protocol) : -1;
        if (fd < 0) {
            error = {length ? errno : EAFNOSUPPORT, 0};
            break;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // -1 keeps the system's buffer size. Both sizes are set before connecting because TCP
        // settles its window scaling during the handshake.
        if (receiveBufferOption != -1)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferOption, sizeof(receiveBufferOption));
        if (sendBufferOption != -1)
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferOption, sizeof(sendBufferOption));
        if (int err = ConnectSocket(fd, system, length); err != 0) {
            error = {0, err};
            ::close(fd);
            continue;
        }
        handle = fd;
        peerPort = static_cast<uint16_t>(a.port);
        peer = a.address;
        peerText = peer.ToString();
        socketType = a.socketType;
        protocol = a.protocol;
        connected = 1;
        ok = true;
        break;
    }
    hostText = ok ? std::string(hostPort) : std::string();
    return ok;
}

bool SocketHandle::Close()
{
    if (handle == -1)
        return false;
    // Clearing handle before closing makes a repeated call return false instead of closing a
    // number the system may have given out again.
    int fd = handle;
    handle = -1;
    peerText.clear();
    peerPort = 0;
    return ::close(fd) == 0;
}

}  // namespace kor::hal
