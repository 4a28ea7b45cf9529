#pragma once

#include "core/net/SocketAddress.h"
#include "core/workers/WorkerClock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kor::hal {

// error of ResolveHost for a port outside 1..65535 (or not a number).
constexpr int32_t kErrorInvalidPort = 101;

// One blocking lookup of "host" or "host:port" (at most 511 characters) for every socket type;
// appends each IPv4 and IPv6 result to list. True when list is not empty afterwards. A bad port
// sets *error to kErrorInvalidPort.
bool ResolveHost(std::string_view hostPort, std::vector<ResolvedAddress>& list, int32_t* error);

struct HostEntry {
    std::string host;
    uint8_t taken = 0;     // a worker has started on it
    uint8_t resolved = 0;  // a lookup finished
    uint8_t failed = 0;    // the lookup gave no address
    uint64_t resolvedAtMs = 0;
    std::vector<SocketAddress> addresses;  // lookup order, duplicates kept
};

// Turns host texts into address lists on its own "Host Resolver %d" threads (at most 8, kept for
// the rest of the process), so that no caller waits for a lookup. Callers ask with Resolve and
// read answers with Find on later ticks. Make it with Create.
class HostResolver : public std::enable_shared_from_this<HostResolver> {
public:
    using ResolveFunction =
        std::function<bool(const std::string& hostPort, std::vector<ResolvedAddress>& list, int32_t* error)>;

    static constexpr int kMaxThreads = 8;
    // A failed lookup is forgotten after this long, so the host is looked up again when asked.
    static constexpr uint64_t kFailedLifetimeMs = 30000;

    enum class LookupState { Missing, Pending, Resolved, Failed };
    struct Answer {
        LookupState state = LookupState::Missing;
        std::vector<SocketAddress> addresses;
    };

    // Null resolve: ResolveHost. Null clock: core::WorkerClock::System().
    static std::shared_ptr<HostResolver> Create(ResolveFunction resolve = {}, std::shared_ptr<core::WorkerClock> clock = {});
    HostResolver(ResolveFunction resolve, std::shared_ptr<core::WorkerClock> clock);
    HostResolver(const HostResolver&) = delete;
    HostResolver& operator=(const HostResolver&) = delete;

    // Queues a lookup of the host unless one is queued or done (an expired failure is redone).
    void Resolve(std::string_view host);

    // The current answer for the host; Missing for an unknown host or an expired failure.
    Answer Find(std::string_view host);

    int32_t GetRunningThreads() const { return m_running.load(); }

private:
    struct Slot {
        bool busy = false;
        int32_t index = -1;
        std::shared_ptr<HostResolver> self;
    };

    [[noreturn]] void ThreadMain(int slotIndex);
    std::vector<HostEntry>::iterator FindLocked(std::string_view host);
    bool IsExpiredLocked(const HostEntry& entry, uint64_t now) const;
    void Wake();

    ResolveFunction m_resolve;
    std::shared_ptr<core::WorkerClock> m_clock;
    Slot m_slots[kMaxThreads];
    std::atomic<int32_t> m_running{0};
    std::atomic<int32_t> m_waiting{0};

    std::mutex m_tableLock;
    std::vector<HostEntry> m_entries;  // sorted by host text
    std::mutex m_wakeLock;
    std::condition_variable m_wakeup;
    uint64_t m_wakeGeneration = 0;  // guarded by m_wakeLock
};

}  // namespace kor::hal
