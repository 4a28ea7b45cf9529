#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kor::hal {

// The address of one peer. Plain value type.
struct SocketAddress {
    static constexpr int32_t kIPv4 = 0;
    static constexpr int32_t kIPv6 = 1;

    int32_t kind = kIPv4;
    uint8_t bytes[16] = {};  // network byte order; IPv4 uses the first 4, the rest stay 0

    // Numeric text (at most 21 characters for IPv4, 64 for IPv6); empty for an unknown kind.
    std::string ToString() const;

    // Parses numeric IPv4 or IPv6 text; nullopt when it is neither.
    static std::optional<SocketAddress> FromText(std::string_view text);

    friend bool operator==(const SocketAddress& a, const SocketAddress& b);
};

// Order of the ping table: IPv4 before IPv6; IPv4 by its four bytes read as a little-endian
// 32-bit word; IPv6 by its eight little-endian 16-bit words, first difference deciding.
bool AddressLess(const SocketAddress& a, const SocketAddress& b);

// One result of a name lookup.
struct ResolvedAddress {
    int32_t socketType = 0;
    int32_t protocol = 0;
    std::string host;  // the host text without the port
    SocketAddress address;
    int32_t port = 0;  // host byte order
};

}  // namespace kor::hal
