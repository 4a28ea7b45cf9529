#pragma once

#include "core/net/SocketAddress.h"

#include <string_view>
#include <vector>

namespace kor::hal {

// The stream-socket addresses of a host:port text, in the order the lookup gave them.
class AddressInfo {
public:
    // Blocking lookup of "host:port" (host a name or a numeric address; without ':' no service)
    // for stream sockets of the families that have a configured local address. Replaces what was
    // held; false when nothing was found.
    bool Resolve(std::string_view hostPort);

    // Appends an address as a lookup would (for callers that already know where to go).
    void Add(const ResolvedAddress& address) { m_addresses.push_back(address); }

    const std::vector<ResolvedAddress>& Addresses() const { return m_addresses; }
    bool IsEmpty() const { return m_addresses.empty(); }

private:
    std::vector<ResolvedAddress> m_addresses;
};

}  // namespace kor::hal
