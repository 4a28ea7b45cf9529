/*
 * Keeps the endpoints the client connects to and the server's world list, with the order it is
 * shown in and a ping for each world. List chunks collect in one buffer until the last arrives;
 * the decoded table then gives the display list, which pinging walks and sorting reorders. The
 * request flag and two timestamps, shared by the request and receive methods, decide when the list
 * may be asked for again. Pings are kept by world id apart from the table, so a new list does not
 * lose them.
 */
#include "sk2client/login/ServerDirectory.h"

#include "core/log/Logger.h"
#include "core/net/HostResolver.h"
#include "core/net/PingService.h"
#include "game/forgeline5/net/Buffer.h"

#include <algorithm>
#include <cstdio>

namespace kor::game {
namespace {

constexpr std::int32_t kPingNone = -1;
constexpr std::int32_t kPingCeiling = 1000;
// Stands in for an unknown population in an ascending sort, so that such a world comes after any
// with a population of 2000 or less.
constexpr std::int32_t kUnknownPopulationRank = 2001;

// The last two labels of a host name ("a.b.example.net" -> "example.net"); the whole text when it
// has fewer.
std::string_view DomainOf(std::string_view host)
{
    const std::size_t last = host.rfind('.');
    // A dot at index 0 must stop here, because last - 1 would wrap around to npos and make the
    // next search cover the whole text.
    if (last == std::string_view::npos || last == 0)
        return host;
    const std::size_t second = host.rfind('.', last - 1);
    return second == std::string_view::npos ? host : host.substr(second + 1);
}

bool IsLoopbackHost(std::string_view host)
{
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

bool IsNumericAddress(std::string_view host)
{
    return std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == ':'; });
}

std::string_view DisplayName(const WorldList::World& world)
{
    return world.customLocation != 0 ? std::string_view(world.customLocationName) : std::string_view(world.locationName);
}

// Takes 64 bits so that callers can subtract two 32-bit values without overflow; the difference of
// the extremes, 4294967295, still fits.
std::int32_t Sign(std::int64_t value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

std::int32_t CompareText(std::string_view a, std::string_view b) { return Sign(a.compare(b)); }

std::int32_t FlagBit(const WorldList::World& world, std::uint32_t bit) { return static_cast<std::int32_t>((world.flags >> bit) & 1u); }

}  // namespace

std::string ServiceEndpoint::FormatUrl(bool useHttps, std::int32_t environment) const
{
    std::uint16_t port = secondPort;
    if (!useHttps) {
        // The sum is cut to 16 bits. Outside environment 0, a kind 1 endpoint with number 1100
        // gives 13100, and world 5 gives 7005.
        if (environment == 0)
            port = 80;
        else
            port = static_cast<std::uint16_t>((kind == 1 ? 12000 : 7000) + number);
    }
    char text[32];
    std::snprintf(text, sizeof text, ":%u", static_cast<unsigned>(port));
    return std::string(useHttps ? "https://" : "http://") + host + text;
}

// Each of the first three endpoints is copied twice: into a live member that may change, and into
// m_defaults, which the setters leave alone. The order in m_defaults matters, since the getters
// read the world at index 0 and the lobby at index 1.
ServerDirectory::ServerDirectory(ServiceEndpoint world, ServiceEndpoint lobby, ServiceEndpoint third,
                                 ServiceEndpoint thirdAlternative)
    : m_world(world), m_lobby(lobby), m_third(third), m_defaults{world, lobby, third, thirdAlternative}
{
}

ServerDirectory::~ServerDirectory()
{
    // The pinger is null before the first enabled UpdatePings, after StopPinging and in a
    // moved-from directory, so there may be nothing to shut down.
    if (m_pinger)
        m_pinger->Shutdown();
}

void ServerDirectory::SetWorldEndpoint(std::int32_t number, std::string_view host, std::uint16_t firstPort,
                                       std::uint16_t secondPort)
{
    m_world.number = number;
    m_world.host = std::string(host);
    m_world.firstPort = firstPort;
    m_world.secondPort = secondPort;
}

void ServerDirectory::SetLobbyEndpoint(std::string_view host, std::int32_t lobbyId, std::int32_t environment)
{
    // Outside environment 0 both ports follow from the node: lobby 1 becomes node 1100, with ports
    // 41100 and 51100.
    const std::int32_t node = lobbyId + kLobbyNodeBase;
    m_lobby.host = std::string(host);
    m_lobby.number = node;
    m_lobby.kind = 1;
    if (environment == 0) {
        m_lobby.firstPort = 43594;
        m_lobby.secondPort = 443;
    } else {
        m_lobby.firstPort = static_cast<std::uint16_t>(40000 + node);
        m_lobby.secondPort = static_cast<std::uint16_t>(50000 + node);
    }
}

bool ServerDirectory::IsAllowedHost(std::string_view host) const
{
    if (host.empty())
        return false;
    if (IsLoopbackHost(host))
        return true;
    // Checks against the configured defaults, not the live endpoints, so a host set through
    // SetWorldEndpoint does not widen what is accepted later.
    for (const ServiceEndpoint& configured : m_defaults) {
        if (configured.host.empty())
            continue;
        if (configured.host == host)
            return true;
        // A domain is only shared between names: an address shares nothing with its neighbours.
        if (IsNumericAddress(configured.host) || IsNumericAddress(host))
            continue;
        const std::string_view domain = DomainOf(configured.host);
        // The domain needs a dot, so a configured single-label name matches only itself. With
        // "a.example.net" configured, "b.c.example.net" passes because both reduce to
        // "example.net".
        if (domain.find('.') != std::string_view::npos && DomainOf(host) == domain)
            return true;
    }
    return false;
}

std::vector<std::uint8_t> ServerDirectory::BuildWorldListRequest() const
{
    const std::uint32_t value = m_table.IsLoaded() ? m_table.GetChecksum() : 0;
    // Most significant byte first: 0x01020304 is sent as 1, 2, 3, 4.
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

void ServerDirectory::MarkListRequested(std::uint64_t nowMs)
{
    m_listRequested = true;
    m_requestTime = nowMs;
}

bool ServerDirectory::MayRequestList(std::uint64_t nowMs) const
{
    // An outstanding request blocks another until more than 10000 ms have passed; at exactly 10000
    // the answer is still no. This keeps a lost reply from blocking refreshes for good.
    if (m_listRequested)
        return nowMs - m_requestTime > kRequestTimeoutMs;
    return !m_hasList || nowMs - m_listTime > kMinimumListAgeMs;
}

bool ServerDirectory::OnWorldListChunk(net::Buffer& payload, std::int32_t size, std::uint64_t nowMs)
{
    // size counts the flag byte, so 1 is the smallest valid chunk, with no list data. This check
    // also guarantees that the insert below stays within the payload.
    if (size < 1 || payload.Remaining() < static_cast<std::size_t>(size)) {
        core::Logger::Get().Write("world list chunk of " + std::to_string(size) + " bytes: no last-chunk flag", kLogWarning);
        return false;
    }
    const std::uint8_t last = payload.ReadUInt8();
    if (!m_receive) {
        m_receive = std::make_unique<std::vector<std::uint8_t>>();
        m_receive->reserve(kListBytes);
        m_receiveOverflowed = false;
    }
    const std::size_t data = static_cast<std::size_t>(size) - 1;
    const std::size_t room = kListBytes - m_receive->size();
    // With 19990 bytes collected and 30 arriving, 10 are kept and the list is marked as
    // overflowed. The skip still passes all 30, leaving the cursor at the end of the message.
    const std::size_t kept = std::min(data, room);
    m_receive->insert(m_receive->end(), payload.Data() + payload.Position(), payload.Data() + payload.Position() + kept);
    payload.Skip(data);
    if (kept < data)
        m_receiveOverflowed = true;
    if (last != 1)
        return true;

    // Moving the buffer out leaves m_receive null on every path below, so the next chunk starts a
    // new list. The request counts as answered even if the list is then refused.
    std::unique_ptr<std::vector<std::uint8_t>> list = std::move(m_receive);
    m_listRequested = false;
    // A cut list would decode as a shorter one that looks whole: keep the table the client has.
    if (m_receiveOverflowed) {
        core::Logger::Get().Write("world list longer than " + std::to_string(kListBytes) +
                                      " bytes: not decoded, the previous list stays",
                                  kLogWarning);
        return false;
    }
    io::ByteReader reader(list->data(), list->size());
    if (!m_table.Apply(reader)) {
        core::Logger::Get().Write("world list of " + std::to_string(list->size()) +
                                      " bytes refused by its decoder: the previous list stays",
                                  kLogWarning);
        return false;
    }
    // Set only after a successful decode, so a refused list does not make the old one look fresh
    // to MayRequestList.
    m_listTime = nowMs;
    m_hasList = true;
    RebuildDisplayList();
    core::Logger::Get().Write("world list: " + std::to_string(m_display.size()) + " worlds", kLogInfo);
    return true;
}

void ServerDirectory::RebuildDisplayList()
{
    m_display.clear();
    if (!m_table.IsLoaded())
        return;
    // World ids may have gaps, so every id in the range is looked up. Rebuilding drops any earlier
    // sort order.
    for (std::int32_t id = m_table.GetMinWorldId(); id <= m_table.GetMaxWorldId(); ++id) {
        if (m_table.Find(id))
            m_display.push_back(id);
    }
}

std::int32_t ServerDirectory::GetPing(std::int32_t worldId) const
{
    for (const auto& [id, ms] : m_pings) {
        if (id == worldId)
            return ms;
    }
    return kPingNone;
}

void ServerDirectory::SetPing(std::int32_t worldId, std::int32_t ms)
{
    // 1500 is stored as 1000 and -7 as -1, so GetPing stays between -1 and 1000.
    ms = ms < 0 ? kPingNone : std::min(ms, kPingCeiling);
    for (auto& entry : m_pings) {
        if (entry.first == worldId) {
            entry.second = ms;
            return;
        }
    }
    m_pings.emplace_back(worldId, ms);
}

void ServerDirectory::StopPinging()
{
    m_pingingEnabled = false;
    // Also forgets an outstanding list request, so MayRequestList goes back to judging by the age
    // of the list.
    m_listRequested = false;
    if (m_pinger)
        m_pinger->Shutdown();
    m_pinger.reset();
    m_resolver.reset();
}

void ServerDirectory::UpdatePings(std::uint64_t nowMs)
{
    if (!m_pingingEnabled) {
        if (m_pinger)
            m_pinger->Shutdown();
        m_pinger.reset();
        m_resolver.reset();
        return;
    }
    if (!m_resolver)
        m_resolver = m_pingSources.makeResolver ? m_pingSources.makeResolver() : hal::HostResolver::Create();
    if (!m_pinger)
        m_pinger = m_pingSources.makePinger ? m_pingSources.makePinger() : std::make_shared<hal::PingService>(kPingTimeoutMs);
    if (!m_resolver || !m_pinger)
        return;
    for (std::int32_t id : m_display) {
        const WorldList::World* world = m_table.Find(id);
        if (!world || world->text2.empty())
            continue;
        const hal::HostResolver::Answer answer = m_resolver->Find(world->text2);
        // Skipping here, and below while the lookup is unfinished, leaves the last stored ping in
        // place. Once the host is resolved, a world without any echo result is set to -1.
        if (answer.state == hal::HostResolver::LookupState::Failed)
            continue;
        if (answer.state != hal::HostResolver::LookupState::Resolved) {
            m_resolver->Resolve(world->text2);
            continue;
        }
        std::int32_t ping = kPingNone;
        for (const hal::SocketAddress& address : answer.addresses) {
            hal::PingResult result;
            if (m_pinger->GetResult(address, result)) {
                ping = result.rttMs < 0 ? kPingNone : std::min(result.rttMs, kPingCeiling);
                break;
            }
        }
        SetPing(id, ping);
    }
    if (nowMs > m_nextPingRound) {
        // The next round is scheduled before checking for unfinished echoes, so a round that is
        // still running is looked at again only after another 2 s.
        m_nextPingRound = nowMs + kPingRoundMs;
        if (m_pinger->AllDone())
            m_pinger->ResetAll();
    }
}

void ServerDirectory::SortDisplayList(std::int32_t column, bool reversed)
{
    std::stable_sort(m_display.begin(), m_display.end(), [&](std::int32_t a, std::int32_t b) {
        const WorldList::World* worldA = m_table.Find(a);
        const WorldList::World* worldB = m_table.Find(b);
        if (!worldA || !worldB)
            return a < b;
        const std::int32_t order = CompareWorlds(*worldA, GetPing(a), *worldB, GetPing(b), column, reversed);
        // Descending order flips the test instead of reversing the list, so equal worlds keep
        // their previous order in both directions.
        return reversed ? order > 0 : order < 0;
    });
}

std::int32_t ServerDirectory::CompareWorlds(const WorldList::World& a, std::int32_t pingA, const WorldList::World& b,
                                            std::int32_t pingB, std::int32_t column, bool reversed)
{
    switch (column) {
    case 1: {
        // Unknown population sorts last either way: it ranks 2001 ascending, and stays -1
        // descending, where larger values come first.
        auto rank = [reversed](std::int32_t population) {
            return !reversed && population == -1 ? kUnknownPopulationRank : population;
        };
        return Sign(static_cast<std::int64_t>(rank(a.population)) - rank(b.population));
    }
    case 2: return CompareText(DisplayName(a), DisplayName(b));
    case 3: {
        const bool dashA = a.text1 == "-";
        const bool dashB = b.text1 == "-";
        if (dashA && dashB)
            return 0;
        if (dashA || dashB)
            return (dashA ? 1 : -1) * (reversed ? -1 : 1);
        return CompareText(a.text1, b.text1);
    }
    case 4: return FlagBit(a, 3) - FlagBit(b, 3);
    case 5: return FlagBit(a, 1) - FlagBit(b, 1);
    case 6: return FlagBit(a, 2) - FlagBit(b, 2);
    case 7: return FlagBit(a, 0) - FlagBit(b, 0);
    case 8: {
        // No ping and the 1000 ms ceiling rank as equals and come last: both count as 1000
        // ascending and as -1 descending.
        auto rank = [reversed](std::int32_t ping) {
            if (!reversed)
                return ping == kPingNone ? kPingCeiling : ping;
            return ping == kPingCeiling ? kPingNone : ping;
        };
        return Sign(static_cast<std::int64_t>(rank(pingA)) - rank(pingB));
    }
    default: return Sign(static_cast<std::int64_t>(a.worldId) - b.worldId);
    }
}

}  // namespace kor::game
