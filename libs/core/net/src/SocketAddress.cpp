/*
 * Converts addresses to and from text and defines the order and equality that sorted tables of
 * addresses rely on. The kind decides how many of the stored bytes count: four for IPv4, sixteen
 * otherwise in comparisons. Equality is derived from the order, so the two cannot disagree.
 */
#include "core/net/SocketAddress.h"

#include <arpa/inet.h>

#include <cstring>

namespace kor::hal {

// Returns an empty string when the kind is neither IPv4 nor IPv6.
std::string SocketAddress::ToString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    int family = kind == kIPv4 ? AF_INET : kind == kIPv6 ? AF_INET6 : -1;
    if (family < 0 || !::inet_ntop(family, bytes, text, sizeof(text)))
        return std::string();
    return std::string(text);
}

std::optional<SocketAddress> SocketAddress::FromText(std::string_view text)
{
    // Leaves room for the terminating zero that inet_pton needs and a string_view need not have.
    if (text.size() >= INET6_ADDRSTRLEN)
        return std::nullopt;
    char buffer[INET6_ADDRSTRLEN] = {};
    std::memcpy(buffer, text.data(), text.size());
    SocketAddress address;
    if (::inet_pton(AF_INET, buffer, address.bytes) == 1) {
        address.kind = kIPv4;
        return address;
    }
    if (::inet_pton(AF_INET6, buffer, address.bytes) == 1) {
        address.kind = kIPv6;
        return address;
    }
    return std::nullopt;
}

bool operator==(const SocketAddress& a, const SocketAddress& b)
{
    // For IPv4 this ignores the bytes after the fourth, whatever they hold.
    return !AddressLess(a, b) && !AddressLess(b, a);
}

bool AddressLess(const SocketAddress& a, const SocketAddress& b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    if (a.kind == SocketAddress::kIPv4) {
        auto word = [](const uint8_t* p) {
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        };
        return word(a.bytes) < word(b.bytes);
    }
    // The first differing pair of bytes decides, again with the low byte first: 2001:: starts with
    // 0x0120 and sorts before 1002:: with 0x0210.
    for (int i = 0; i < 16; i += 2) {
        uint16_t wa = uint16_t(a.bytes[i] | a.bytes[i + 1] << 8);
        uint16_t wb = uint16_t(b.bytes[i] | b.bytes[i + 1] << 8);
        if (wa != wb)
            return wa < wb;
    }
    return false;
}

}  // namespace kor::hal
