/*
 * Converts between the program's socket addresses and the system's IPv4 and IPv6 structures. Ports
 * are swapped between host and network byte order, while address bytes are copied unchanged
 * because both sides hold them in network order.
 */
#pragma once

#include "core/net/SocketAddress.h"

#include <sys/socket.h>

#include <netinet/in.h>

#include <cstring>

namespace kor::hal::detail {

// Fills address and port from a system address; false for other families.
inline bool FromSystemAddress(const sockaddr* system, SocketAddress& address, int32_t& port)
{
    // The reset comes first, so another family leaves address at its default and port untouched.
    address = SocketAddress();
    if (system->sa_family == AF_INET) {
        sockaddr_in v4;
        // Copying into a local structure avoids reading the caller's memory through a pointer of
        // another type, with its aliasing and alignment demands.
        std::memcpy(&v4, system, sizeof(v4));
        address.kind = SocketAddress::kIPv4;
        std::memcpy(address.bytes, &v4.sin_addr, 4);
        port = ntohs(v4.sin_port);
        return true;
    }
    if (system->sa_family == AF_INET6) {
        sockaddr_in6 v6;
        std::memcpy(&v6, system, sizeof(v6));
        address.kind = SocketAddress::kIPv6;
        std::memcpy(address.bytes, &v6.sin6_addr, 16);
        port = ntohs(v6.sin6_port);
        return true;
    }
    return false;
}

// The system form of address and port; returns its length (0 for an unknown kind).
inline socklen_t ToSystemAddress(const SocketAddress& address, int32_t port, sockaddr_storage& out)
{
    // Zeroing the whole storage leaves no stale bytes behind the shorter IPv4 form, and callers
    // pass on the returned length, not the storage size.
    std::memset(&out, 0, sizeof(out));
    if (address.kind == SocketAddress::kIPv4) {
        sockaddr_in v4{};
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&v4.sin_addr, address.bytes, 4);
        std::memcpy(&out, &v4, sizeof(v4));
        return sizeof(v4);
    }
    if (address.kind == SocketAddress::kIPv6) {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<uint16_t>(port));
        std::memcpy(&v6.sin6_addr, address.bytes, 16);
        std::memcpy(&out, &v6, sizeof(v6));
        return sizeof(v6);
    }
    return 0;
}

}  // namespace kor::hal::detail
