#pragma once

#include "core/net/SocketHandle.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace kor::hal {

class AddressInfo;
class PingService;

// Process-wide transfer counters, read by the debug display and the content store's rate display.
struct SocketStats {
    std::atomic<uint64_t> bytesSent{0};      // bytes any send accepted
    std::atomic<uint64_t> bytesReceived{0};  // bytes Read handed out
    std::atomic<uint64_t> lastAvailable{0};  // bytes the last poll found waiting, 0 when none
    std::atomic<uint64_t> flushes{0};        // Flush calls that sent
    std::atomic<uint64_t> reads{0};          // Read calls
    std::atomic<uint64_t> sendMillis{0};     // milliseconds spent sending in Flush

    static SocketStats& Get();
};

// A TCP client connection. Connects in its constructor; receives by polling into a ring of fixed
// size that the owner drains with Read (never blocks); sends at once or through a fixed send
// buffer that the owner flushes. Used by one thread at a time (its owner's).
class Socket {
public:
    enum State : int32_t { kClosed = 0, kConnecting = 1, kConnected = 2 };

    // hostPort is "host:port". Sizes in bytes; the two options set the system's receive and send
    // buffer sizes (-1: default). Afterwards GetState() is kConnected, or kClosed with
    // GetError() telling why (both codes 0 when the host did not resolve).
    Socket(std::string_view hostPort, int32_t ringSize, int32_t sendBufferSize, int32_t receiveBufferOption,
           int32_t sendBufferOption, bool buffered);
    // The same over addresses that are already known; hostPort is only recorded.
    Socket(const AddressInfo& addresses, std::string_view hostPort, int32_t ringSize, int32_t sendBufferSize,
           int32_t receiveBufferOption, int32_t sendBufferOption, bool buffered);
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Copies up to n received bytes out of the ring; returns how many. Bytes that arrived before
    // the connection closed are still handed out.
    uint64_t Read(void* destination, uint64_t n);

    // Copies up to n bytes already in the ring, without asking the system for more; returns how
    // many. For readers that drain the ring in small pieces after Read filled it.
    uint64_t ReadBuffered(void* destination, uint64_t n);

    // Readiness: the bytes Read can hand out now without waiting, those in the ring plus those the
    // system holds for the socket; polls with a zero time-out. A failing query, or a socket that
    // polls readable while holding nothing (the peer closed: ioError kErrorPeerClosed), closes the
    // connection, empties the ring and gives 0. A socket that is not open gives its ring's count.
    uint64_t GetReadableCount();

    // Unbuffered: sends all n bytes, closing the connection when that fails, and returns the
    // count sent. Buffered: appends all n bytes and returns n, or nothing and 0 when they do not
    // fit. 0 when closed.
    uint64_t Write(const void* data, uint64_t n);

    // Sends everything the send buffer holds (a failure closes the connection and drops the
    // bytes), then refreshes the peer's round-trip time.
    void Flush();

    // Closes the connection and forgets all buffered data, sent and received.
    void Close();

    State GetState() const { return m_state; }
    const SocketError& GetError() const { return m_error; }
    const SocketHandle& GetHandle() const { return m_handle; }
    uint64_t GetReceivedCount() const { return m_count; }      // bytes waiting in the ring
    size_t GetSendBufferCount() const { return m_sendBuffer.size(); }

    // Last known round-trip time of the peer in ms, -1 while none is known.
    int32_t GetPingMs() const;

    // Asks the process-wide ping service (made when missing) for the peer's round-trip time,
    // stores it and returns it; -1 when the socket is closed or nothing is known yet.
    int32_t GetPing();

private:
    void Construct(const AddressInfo* addresses, std::string_view hostPort, int32_t ringSize,
                   int32_t sendBufferSize, int32_t receiveBufferOption, int32_t sendBufferOption, bool buffered);
    void Fill();
    uint64_t CopyOut(void* destination, uint64_t n);
    // Closes the handle after a failure; received bytes stay readable.
    void Drop();
    bool SendAll(const uint8_t* data, size_t n, uint64_t& sent);
    void RefreshPingLocked(bool createService);

    State m_state = kClosed;
    SocketHandle m_handle;
    std::unique_ptr<uint8_t[]> m_ring;
    uint64_t m_ringSize = 0;
    uint64_t m_readPos = 0;
    uint64_t m_writePos = 0;
    uint64_t m_count = 0;
    int32_t m_pingMs = -1;  // guarded by the ping service mutex
    bool m_pingUser = false;
    std::vector<uint8_t> m_sendBuffer;
    size_t m_sendCapacity = 0;
    bool m_buffered = false;
    SocketError m_error;
};

// The process-wide ping service that sockets share; null while no connected socket exists.
std::shared_ptr<PingService> GetSocketPingService();

// Tests: makes the process-wide ping service with this factory from now on; null restores the
// default (a 5000 ms ping service).
void SetSocketPingFactory(std::function<std::shared_ptr<PingService>()> factory);

}  // namespace kor::hal
