#pragma once

#include "sk2client/services/WorldList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::hal {
class HostResolver;
class PingService;
}
namespace kor::net {
class Buffer;
}

namespace kor::game {

// A lobby's node number is its id plus this.
inline constexpr std::int32_t kLobbyNodeBase = 1099;

// One server the client talks to: a game world (kind 0), the lobby (1) or the third service (2).
// Connection retries flip the second-port flag so that the next attempt uses the other port.
struct ServiceEndpoint {
    std::int32_t number = -1;
    std::int32_t kind = 0;
    std::string host;
    std::uint16_t firstPort = 0;
    std::uint16_t secondPort = 0;
    bool useSecondPort = true;

    // The game-protocol port of the next connection.
    std::uint16_t GetPort() const { return useSecondPort ? secondPort : firstPort; }
    // "scheme://host:port": the second port with https; without it port 80 in environment 0, else
    // 12000 + number for a lobby and 7000 + number for any other kind (16-bit arithmetic).
    std::string FormatUrl(bool useHttps, std::int32_t environment) const;
    bool IsSameServer(const ServiceEndpoint& other) const
    {
        return number == other.number && host == other.host && firstPort == other.firstPort &&
               secondPort == other.secondPort;
    }
};

// The client's server directory: the current world, lobby and third-service endpoints with their
// configured defaults, the world the lobby suggests, the endpoint a world hop remembers, and the
// world list the server sends in chunks (message 202) with its display order. Main thread.
class ServerDirectory {
public:
    static constexpr std::size_t kListBytes = 20000;
    static constexpr std::uint64_t kMinimumListAgeMs = 1000;
    static constexpr std::uint64_t kRequestTimeoutMs = 10000;

    ServerDirectory(ServiceEndpoint world, ServiceEndpoint lobby, ServiceEndpoint third, ServiceEndpoint thirdAlternative);
    // Tells the pinger's threads to stop.
    ~ServerDirectory();
    ServerDirectory(ServerDirectory&&) = default;
    ServerDirectory& operator=(ServerDirectory&&) = default;

    ServiceEndpoint& GetWorldEndpoint() { return m_world; }
    ServiceEndpoint& GetLobbyEndpoint() { return m_lobby; }
    const ServiceEndpoint& GetDefaultWorldEndpoint() const { return m_defaults[0]; }
    const ServiceEndpoint& GetDefaultLobbyEndpoint() const { return m_defaults[1]; }

    // Updates the current world endpoint in place (kind and port flag kept).
    void SetWorldEndpoint(std::int32_t number, std::string_view host, std::uint16_t firstPort, std::uint16_t secondPort);
    // The lobby of an id: node number id + 1099; ports 43594/443 in environment 0, else 40000 and
    // 50000 + node number (mod 65536).
    void SetLobbyEndpoint(std::string_view host, std::int32_t lobbyId, std::int32_t environment);

    // A host a server may name for the client to connect to: loopback, a configured endpoint's host,
    // or a name in the same domain (its last two labels) as a configured endpoint's host.
    bool IsAllowedHost(std::string_view host) const;

    // The world the last lobby reply suggested; none before one, or when its host was refused.
    const std::optional<ServiceEndpoint>& GetSuggestedWorld() const { return m_suggested; }
    void SetSuggestedWorld(std::optional<ServiceEndpoint> endpoint) { m_suggested = std::move(endpoint); }

    // A world hop's remembered endpoint and flag (server message 167 writes them).
    const std::optional<ServiceEndpoint>& GetRememberedEndpoint() const { return m_remembered; }
    void SetRememberedEndpoint(std::optional<ServiceEndpoint> endpoint) { m_remembered = std::move(endpoint); }
    bool HasHopFlag() const { return m_hopFlag; }
    void SetHopFlag(bool flag) { m_hopFlag = flag; }

    // World list. The body of client message 125: the table's list value (0 before any list).
    std::vector<std::uint8_t> BuildWorldListRequest() const;
    // Marks a request as out at nowMs.
    void MarkListRequested(std::uint64_t nowMs);
    // Whether the refresh command may ask again now: no request out and the list older than the
    // minimum age, or a request out for longer than the time-out.
    bool MayRequestList(std::uint64_t nowMs) const;
    bool IsListRequested() const { return m_listRequested; }
    // Server message 202: byte 0 is the last-chunk flag, the rest list data. The last chunk decodes
    // the collected data; a list longer than the buffer is not decoded at all (the table stays).
    // False when the decoder refused the list (the table stays too).
    bool OnWorldListChunk(net::Buffer& payload, std::int32_t size, std::uint64_t nowMs);

    const WorldList& GetWorldTable() const { return m_table; }
    // World ids from the lowest to the highest that have a record, in id order until sorted.
    const std::vector<std::int32_t>& GetDisplayList() const { return m_display; }
    // Replaces the display order (the world commands sort it themselves).
    void SetDisplayList(std::vector<std::int32_t> order) { m_display = std::move(order); }
    // Sorts the display list by a column (CompareWorlds); stable.
    void SortDisplayList(std::int32_t column, bool reversed);
    // A world's ping in ms (at most 1000); -1 when none.
    std::int32_t GetPing(std::int32_t worldId) const;
    void SetPing(std::int32_t worldId, std::int32_t ms);

    // World pings. The world-select commands turn pinging on; UpdatePings runs each client tick on
    // the login screen and in the lobby (nowMs: the client's millisecond clock). While on, each
    // listed world's host is resolved and its first address that has an echo result gives the
    // ping (at most 1000, -1 for a failed echo or none); a failed lookup keeps the ping. A new
    // round starts at most every 2 s, once every echo of the last one has finished. Off, or by
    // StopPinging, the resolver and the pinger are let go.
    static constexpr std::uint64_t kPingRoundMs = 2000;
    static constexpr std::int32_t kPingTimeoutMs = 1000;
    void SetPingingEnabled(bool enabled) { m_pingingEnabled = enabled; }
    bool IsPingingEnabled() const { return m_pingingEnabled; }
    void UpdatePings(std::uint64_t nowMs);
    void StopPinging();
    // Where resolvers and pingers come from (tests); the system's by default.
    struct PingSources {
        std::function<std::shared_ptr<hal::HostResolver>()> makeResolver;
        std::function<std::shared_ptr<hal::PingService>()> makePinger;
    };
    void SetPingSources(PingSources sources) { m_pingSources = std::move(sources); }

    // The display order of two worlds: negative, zero or positive. Columns 1 population, 2 name,
    // 3 activity text, 4 to 7 flag bits 3, 1, 2, 0, 8 ping; anything else the world number.
    static std::int32_t CompareWorlds(const WorldList::World& a, std::int32_t pingA, const WorldList::World& b,
                                      std::int32_t pingB, std::int32_t column, bool reversed);

private:
    void RebuildDisplayList();

    ServiceEndpoint m_world;
    ServiceEndpoint m_lobby;
    ServiceEndpoint m_third;
    ServiceEndpoint m_defaults[4];
    std::optional<ServiceEndpoint> m_suggested;
    std::optional<ServiceEndpoint> m_remembered;
    bool m_hopFlag = false;

    WorldList m_table;
    std::vector<std::int32_t> m_display;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_pings;  // (world id, ms)
    bool m_listRequested = false;
    std::uint64_t m_listTime = 0;
    bool m_hasList = false;
    std::uint64_t m_requestTime = 0;
    std::unique_ptr<std::vector<std::uint8_t>> m_receive;  // only while a list arrives
    bool m_receiveOverflowed = false;

    bool m_pingingEnabled = false;
    std::uint64_t m_nextPingRound = 0;
    PingSources m_pingSources;
    std::shared_ptr<hal::HostResolver> m_resolver;
    std::shared_ptr<hal::PingService> m_pinger;
};

}  // namespace kor::game
