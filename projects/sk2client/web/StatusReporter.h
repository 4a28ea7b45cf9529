#pragma once

#include "sk2client/web/WebCall.h"

#include "core/Variant.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The periodic status report: while the player is in a game world, a compact JSON document of the
// reported variables, the stat levels, a time stamp, the player's name and the scripts' extra values
// goes to an address the scripts set; after the first complete document only what changed since
// the last report that was delivered. Main thread.
namespace kor::net {

struct StatusSnapshot {
    std::vector<std::pair<std::int32_t, Variant>> varc;
    std::vector<std::pair<std::int32_t, Variant>> varp;
    std::vector<std::pair<std::int32_t, std::int32_t>> varbit;
    std::vector<std::pair<std::int32_t, std::int32_t>> level;

    // The entries of next that differ from this snapshot's entry at the same position, or lie past
    // its end.
    StatusSnapshot Diff(const StatusSnapshot& next) const;
    bool IsEmpty() const { return varc.empty() && varp.empty() && varbit.empty() && level.empty(); }
};

enum class StatusEnvironment : std::uint8_t { Live, Qa, Rc, Local };

// What the reporter reads of the client.
class StatusSources {
public:
    virtual ~StatusSources() = default;
    virtual std::int32_t GetMainState() const = 0;
    // The local player record and its entity exist.
    virtual bool HasLocalPlayer() const = 0;
    virtual StatusSnapshot TakeSnapshot() = 0;
    virtual StatusEnvironment GetEnvironment() const = 0;
    // The account's display name, else the local player entity's name.
    virtual std::string GetDisplayName() const = 0;
    // The user id of the login reply.
    virtual std::int64_t GetUserId() const = 0;
    // Monotonic milliseconds and the wall clock.
    virtual std::int64_t NowMs() const = 0;
    virtual std::time_t UnixTime() const = 0;
};

// "timestamp" is the UTC time as "%FT%R%z"; extra values follow at the top level, except under the
// document's own three names.
std::string BuildStatusDocument(const StatusSnapshot& snapshot, std::time_t now, const std::string& username,
                                const std::map<std::string, Variant>& extras);

class StatusReporter {
public:
    enum State : std::int32_t { kOff = 0, kWaiting = 2, kSending = 3, kRetrying = 4 };
    struct Status {
        std::int32_t state = 0;
        std::int64_t sinceSuccessMs = -1;
        std::int32_t progress = 0;
    };
    static constexpr std::int64_t kInitialDelayMs = 1000;
    static constexpr std::int32_t kRequestTimeoutSeconds = 5;

    // allowed: whether an address may get reports (https to an allowed host, http to this machine).
    StatusReporter(auth::WebTransport& transport, StatusSources& sources,
                   std::function<bool(const std::string& url)> allowed);

    // Server message 9.
    void Enable();
    void Configure(const std::string& url, std::int32_t intervalMs, std::int32_t retryDelayMs);
    void Start(bool on);
    void Reset(std::int32_t argument);
    Status GetStatus() const;
    void SetExtraValue(const std::string& key, const Variant& value);
    // "profile" gets the environment's suffix outside the live one.
    void SetProfileValue(const std::string& key, const std::string& text);
    bool RemoveExtraValue(const std::string& key);
    void OnMainStateChanged(std::int32_t oldState, std::int32_t newState);
    // Every client tick: a report when one is due, or the answer of the one in flight.
    void Tick();

    State GetState() const { return m_state; }
    bool IsEnabled() const { return m_enabled; }
    std::int64_t GetNextReportMs() const { return m_nextReportMs; }

private:
    void SendStatusReport();
    void PollRequest();
    std::string BuildUsername() const;
    void Abort();

    auth::WebTransport& m_transport;
    StatusSources& m_sources;
    std::function<bool(const std::string&)> m_allowed;
    State m_state = kOff;
    bool m_enabled = false;
    bool m_incremental = false;
    bool m_forced = false;
    std::string m_url;
    std::string m_lastUsername;
    std::map<std::string, Variant> m_extras;
    StatusSnapshot m_lastSent;
    std::int64_t m_lastSuccessMs = 0;
    std::int64_t m_waitStartMs = 0;
    std::int64_t m_nextReportMs = 0;
    std::int64_t m_intervalMs = 20000;
    std::int64_t m_retryDelayMs = 5000;
    std::int32_t m_failures = 0;
    std::unique_ptr<auth::WebCall> m_request;
    StatusSnapshot m_inFlight;
};

}  // namespace kor::net
