#pragma once

#include "core/net/SocketAddress.h"
#include "core/workers/WorkerClock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kor::hal {

struct PingEntry {
    SocketAddress address;
    uint8_t taken = 0;       // a worker has started an echo
    uint8_t done = 0;        // the latest echo finished
    uint8_t echoFailed = 0;
    uint8_t hasResult = 0;   // some echo finished; its time stays readable through a new round
    int32_t rttMs = -1;      // -1 when the echo failed
};

struct PingResult {
    SocketAddress address;
    int32_t rttMs = -1;
    uint8_t echoFailed = 0;
};

// Sends one echo request and waits up to timeoutMs: the round-trip time in ms, or -1.
using EchoFunction = std::function<int32_t(const SocketAddress& address, int32_t timeoutMs)>;

// The system's ICMP (IPv4) or ICMPv6 echo: a raw socket when permitted, else a datagram echo
// socket; -1 when neither can be opened, or on no reply in time.
int32_t SendIcmpEcho(const SocketAddress& address, int32_t timeoutMs);

// Measures round-trip times to addresses on its own "Ping %d" threads (at most 16). Callers ask
// and get an answer at once; no call waits for an echo. Make it with kor::net::MakePinger.
class PingService : public std::enable_shared_from_this<PingService> {
public:
    static constexpr int kMaxThreads = 16;
    static constexpr uint64_t kIdleExitMs = 5000;  // a worker with nothing to do this long ends

    // Null echo: SendIcmpEcho. Null clock: core::WorkerClock::System().
    explicit PingService(int32_t timeoutMs, EchoFunction echo = {}, std::shared_ptr<core::WorkerClock> clock = {});
    ~PingService();
    PingService(const PingService&) = delete;
    PingService& operator=(const PingService&) = delete;

    // True with the latest finished echo of the address. Otherwise false, and the address is
    // queued unless it is pending or already known. False at once after Shutdown.
    bool GetResult(const SocketAddress& address, PingResult& out);

    // True when every known address has had an echo finish since the last ResetAll.
    bool AllDone();

    // Starts a new round for every known address; earlier results stay readable until replaced.
    void ResetAll();

    // Workers stop after their current echo; nothing is queued any more. Does not wait.
    void Shutdown();

    int32_t GetRunningThreads() const { return m_running.load(); }

private:
    struct Slot {
        bool busy = false;
        int32_t index = -1;
        std::shared_ptr<PingService> self;  // keeps the service alive for the thread's life
    };
    class AddressQueue;

    void Enqueue(const SocketAddress& address);
    void StartThreadsLocked(int n);
    void ThreadMain(int slotIndex);
    void Serve();
    bool TakeWorkLocked(SocketAddress& address);
    PingEntry& FindOrInsertLocked(const SocketAddress& address);

    const int32_t m_timeoutMs;
    EchoFunction m_echo;
    std::shared_ptr<core::WorkerClock> m_clock;
    Slot m_slots[kMaxThreads];
    std::atomic<int32_t> m_running{0};
    std::atomic<int32_t> m_waiting{0};
    std::atomic<bool> m_shutdown{false};

    std::mutex m_queueLock;
    std::condition_variable m_wakeup;
    std::mutex m_resultLock;
    std::vector<PingEntry> m_results;  // sorted by AddressLess
    std::mutex m_pendingLock;
    std::unique_ptr<AddressQueue> m_pending;
};

}  // namespace kor::hal

namespace kor::net {

// A ping service owned by shared handles, ready to start its workers.
std::shared_ptr<hal::PingService> MakePinger(int32_t timeoutMs, hal::EchoFunction echo = {},
                                             std::shared_ptr<core::WorkerClock> clock = {});

}  // namespace kor::net
