#pragma once

#include <netinet/in.h>

#include <cstdint>

namespace kor::content::testing {

// 127.0.0.1:port.
sockaddr_in LoopbackAddress(std::uint16_t port);

// A non-blocking listening socket on 127.0.0.1:port (0 picks an ephemeral port, written to bound);
// -1 when it cannot be made.
int ListenOnLoopback(std::uint16_t port, std::uint16_t& bound);

}  // namespace kor::content::testing
