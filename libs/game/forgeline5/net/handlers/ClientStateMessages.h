#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kor::net {

class ServerConnection;

// The account session's values the messages write (flags as 0 or 1).
enum class SessionValue : std::uint8_t {
    LobbyValue6,
    LobbyValue7,
    LobbyValue9,
    AccountValue3,
    AccountFlag1,
    PackedLocation,
    PlayerOptionMode,
    NpcOptionMode,
};

// A server walk destination in fine units: the first position (-1, -1 for none), the second
// pair's marker, a value, the second position and a byte value.
struct DestinationUpdate {
    std::int32_t firstX = -1;
    std::int32_t firstZ = -1;
    std::int32_t marker = 0;
    std::int32_t value = 0;
    std::int32_t secondX = 0;
    std::int32_t secondZ = 0;
    std::int32_t byteValue = 0;
    bool operator==(const DestinationUpdate&) const = default;
};

// Where the small client-state messages put what they read: the handlers decode, bound and filter
// the fields; the sink applies them to the client's stores. Main thread.
class ClientStateSink {
public:
    virtual ~ClientStateSink() = default;

    // The account session's values these messages write; none while there is no session (the
    // message then changes nothing).
    virtual std::optional<std::int32_t> GetSessionValue(SessionValue which) = 0;
    virtual void SetSessionValue(SessionValue which, std::int32_t value) = 0;
    // The client's main state (the countdown's tick rate depends on it).
    virtual std::int32_t GetMainState() = 0;
    // The stats' and countdown's watchers read the shared change marker 2.
    virtual void MarkStatsChanged() = 0;
    virtual void SetCountdown(std::int32_t ticks) = 0;
    // A client-script trigger without arguments.
    virtual void RunTrigger(std::int32_t trigger) = 0;
    // A reply to an account request sent over the lobby: the answering message, the filtered
    // status and the reply text (empty where the message empties it).
    virtual void SetAccountReply(std::int32_t opcode, std::int32_t status, std::string_view text) = 0;
    // A checked uid of 24 bytes.
    virtual void SetUid(std::span<const std::uint8_t> uid) = 0;
    // The right-click menu: a player option of slot 1 to 8 (text "" for none, cursor -1 for none),
    // the walk option (no text: the language's own) and the server's menu flag.
    virtual void SetPlayerOption(std::int32_t slot, std::string_view text, std::int32_t cursor, bool lowPriority) = 0;
    virtual void SetWalkOption(std::optional<std::string_view> text, std::int32_t cursor) = 0;
    virtual void SetMenuFlag(bool flag) = 0;
    // The client minimap's state (0 to 2) and the interface manager's minimap flag.
    virtual void SetMiniMapState(std::int32_t state, bool enabled) = 0;
    // The scene's option value that the player and NPC ticks read.
    virtual void SetSceneOptionValue(std::int32_t value) = 0;
    // The current region's base tile (x, z); none without a scene.
    virtual std::optional<std::array<std::int32_t, 2>> GetSceneBase() = 0;
    // A server walk destination for the pending updates (kind 14).
    virtual void QueueDestination(const DestinationUpdate& update) = 0;
    // One more server update to acknowledge.
    virtual void Acknowledge() = 0;
};

// The player stats record's own two values, as the last messages set them.
struct ClientStateValues {
    std::int32_t statsShort = 0;
    std::int32_t statsByte = 0;
};

// The main state whose countdown runs at 25 ticks per 10 units (the others at 30 per unit).
inline constexpr std::int32_t kLobbyMainState = 20;
inline constexpr std::int32_t kUidSize = 24;

// The player-state messages (stats, account-session values, uid, player options).
void RegisterPlayerStateHandlers(ServerConnection& server, ClientStateSink& sink, ClientStateValues& values);
// The countdown, the walk option, the two compared lobby values with their triggers and the
// server's walk destination.
void RegisterGameFlowHandlers(ServerConnection& server, ClientStateSink& sink);
// The right-click menu's server flag, the minimap state and the scene option value.
void RegisterClientControlHandlers(ServerConnection& server, ClientStateSink& sink);
// The replies to the account requests.
void RegisterAccountHandlers(ServerConnection& server, ClientStateSink& sink);

}  // namespace kor::net
