/*
 * Splits a host:port text at its first colon, asks the system for matching stream addresses and
 * stores those it can convert, in the order received.
 */
#include "core/net/AddressInfo.h"

#include "core/net/src/SystemAddress.h"

#include <netdb.h>

#include <string>

namespace kor::hal {

bool AddressInfo::Resolve(std::string_view hostPort)
{
    // Clearing first means a failed lookup leaves the list empty rather than holding old
    // addresses.
    m_addresses.clear();
    size_t colon = hostPort.find(':');
    std::string host(hostPort.substr(0, colon));
    std::string service = colon == std::string_view::npos ? std::string() : std::string(hostPort.substr(colon + 1));

    addrinfo hints{};
    hints.ai_flags = AI_ADDRCONFIG;
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the same address from coming back once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &list) != 0)
        return false;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        ResolvedAddress resolved;
        // Results that cannot be converted are skipped, so a successful lookup can still end in
        // false.
        if (!a->ai_addr || !detail::FromSystemAddress(a->ai_addr, resolved.address, resolved.port))
            continue;
        resolved.socketType = a->ai_socktype;
        resolved.protocol = a->ai_protocol;
        resolved.host = host;
        m_addresses.push_back(std::move(resolved));
    }
    ::freeaddrinfo(list);
    return !m_addresses.empty();
}

}  // namespace kor::hal
