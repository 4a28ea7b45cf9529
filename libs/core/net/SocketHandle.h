#pragma once

#include "core/net/SocketAddress.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kor::hal {

class AddressInfo;

// Codes of the last failure; both 0 when nothing failed. A failure sets one and clears the other.
// Codes are the system's errno values, except kErrorConnectInProgress.
struct SocketError {
    int32_t createError = 0;  // socket creation failed
    int32_t ioError = 0;      // connect, send or receive failed
};

// ioError of a connect asked of a handle that is already open.
constexpr int32_t kErrorConnectInProgress = 103;

// ioError of a readiness query that found the socket readable with nothing waiting: the peer closed.
constexpr int32_t kErrorPeerClosed = 2250;

// An operating-system stream socket and what is known of its peer. One owner thread.
struct SocketHandle {
    SocketHandle() = default;
    ~SocketHandle() { Close(); }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    // Looks hostPort up and connects to the first address that accepts, with TCP_NODELAY and
    // the buffer sizes (-1: system default). No address: false, error untouched. An open handle:
    // false with {0, kErrorConnectInProgress}. A socket that cannot be created: false with
    // {errno, 0}, no further address tried. All refused: false with {0, errno of the last}.
    bool Connect(std::string_view hostPort, SocketError& error, int32_t receiveBufferOption,
                 int32_t sendBufferOption);

    // The same over addresses that are already known.
    bool Connect(const AddressInfo& addresses, std::string_view hostPort, SocketError& error,
                 int32_t receiveBufferOption, int32_t sendBufferOption);

    // Closes the socket; true when an open one was closed without error. Clears peerText and
    // peerPort; `connected` stays as it was.
    bool Close();

    bool IsOpen() const { return handle != -1 && connected != 0; }

    int handle = -1;
    int32_t socketType = -1;
    int32_t protocol = -1;
    std::string peerText;
    SocketAddress peer;
    uint16_t peerPort = 0;
    std::string hostText;  // the host:port asked for, after a successful connect
    uint8_t connected = 0;
};

}  // namespace kor::hal
