#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kor::content::testing {

// A loopback TCP proxy in front of a stream server (127.0.0.1 only) that misbehaves on demand, for
// the tests of the content connections. A fault applies to every connection accepted while it is
// set; connections accepted earlier keep theirs, so a fault "clears" for the client's next
// connection, except flipped bits, which end on every connection when the fault changes. Offsets and counts are in bytes from the server towards the client, the handshake
// reply included. All of its work runs on one thread; every method may be called from any thread.
class FaultProxy {
public:
    enum class Fault {
        None,         // bytes pass unchanged both ways
        Refuse,       // nothing listens: connection attempts are refused
        Silence,      // accepts and never answers (the server is not even contacted)
        Stall,        // passes the first `count` bytes, then holds everything back
        RandomBytes,  // passes the first `count` bytes, then sends random bytes in place of the rest
        FlipBit,      // flips bit `bit` of the byte at `count`, and every `period` bytes after it
    };

    // target: "127.0.0.1:<port>" of the server behind the proxy.
    explicit FaultProxy(const std::string& target);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    bool IsListening() const { return m_port != 0; }
    // "127.0.0.1:<port>", the same for the proxy's life (also while it refuses).
    std::string GetAddress() const;

    void SetFault(Fault fault, std::uint64_t count = 0, std::uint8_t bit = 0, std::uint64_t period = 0);
    // Connections accepted so far.
    std::int32_t GetAcceptedCount() const { return m_accepted.load(); }
    // Bytes received from either side so far: a test waits for it to settle before it moves its
    // clock, so that answers on their way are not taken for silence.
    std::uint64_t GetMovedBytes() const { return m_moved.load(); }

private:
    struct Pair;

    void Run();
    void Listen();
    void Accept();
    bool Forward(Pair& pair, bool fromServer);

    std::uint16_t m_targetPort = 0;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int32_t> m_accepted{0};
    std::atomic<std::uint64_t> m_moved{0};

    mutable std::mutex m_mutex;  // the fault settings
    Fault m_fault = Fault::None;
    std::uint64_t m_count = 0;
    std::uint8_t m_bit = 0;
    std::uint64_t m_period = 0;
    bool m_changed = false;

    std::vector<std::unique_ptr<Pair>> m_pairs;  // the proxy thread's
};

}  // namespace kor::content::testing
