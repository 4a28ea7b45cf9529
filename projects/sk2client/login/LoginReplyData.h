#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kor::crypto {
class Isaac;
}
namespace kor::net {
class Buffer;
}

// The reply data of a successful lobby or game-world login: one length byte, then these layouts.
// All integers big-endian; a "flag" is a byte that means true when it equals 1.
namespace kor::game {

// The account values of the last successful login, for the scripts and the game that give them
// their meaning; replaced at each successful login.
struct AccountSession {
    std::int32_t accountValue1 = 0;
    std::int32_t accountValue2 = 0;
    bool accountFlag1 = false;
    std::int32_t accountValue3 = 0;  // signed 24-bit on the wire
    bool accountFlag2 = false;
    bool accountFlag3 = false;
    bool accountFlag4 = false;
    std::uint16_t lobbyValue1 = 0;
    std::uint16_t lobbyValue2 = 0;
    std::uint8_t lobbyValue3 = 0;
    bool memberFlag = false;
    bool secondMemberFlag = false;
    std::int64_t serverTimeValue = 0;
    std::uint16_t lobbyValue4 = 0;
    std::uint16_t lobbyValue5 = 0;
    std::uint32_t lobbyValue6 = 0;
    std::uint32_t lobbyValue7 = 0;
    std::int32_t localPlayerIndex = -1;
    std::uint16_t lobbyValue8 = 0;
    std::uint32_t lobbyValue9 = 0;
    std::string displayName;
    std::uint32_t lobbyValue10 = 0;
    std::uint8_t lobbyValue11 = 0;
    std::uint8_t lobbyValue12 = 0;
    std::int64_t clockOffset = 0;  // server time minus the local millisecond clock
    bool placedInWorld = false;
    // Made from a game-world login's reply: the lobby reply's own values are absent.
    bool worldLogin = false;
    // Written only by server messages after the login.
    std::int32_t packedLocation = 0;
    std::int32_t playerOptionMode = 0;
    std::int32_t npcOptionMode = 0;
};

// Beside the session after a game-world login.
struct WorldFlags {
    bool worldFlag = false;
    std::uint32_t value = 0;
    bool membersContent = false;
};

struct LoginReply {
    AccountSession session;
    std::optional<std::uint32_t> rememberedToken;
    std::int64_t userId = -1;
    std::int64_t userHash = -1;
    // Lobby: the world the server suggests (-1 none).
    std::int32_t suggestedWorld = -1;
    std::string suggestedHost;
    std::uint16_t suggestedFirstPort = 0;
    std::uint16_t suggestedSecondPort = 0;
    // World.
    WorldFlags worldFlags;
    std::string worldText;
};

// The remembered-token part that opens both layouts: a byte, and after the value 1 four bytes
// unmasked with the incoming key stream (none: taken as they are). Nothing for any other byte.
std::optional<std::uint32_t> ReadRememberedToken(net::Buffer& data, crypto::Isaac* keys);

// The whole layout from the buffer's cursor; nothing when the data ends before it does (the login
// then fails rather than keeping half a session). nowMs is the local millisecond clock.
//
// Lobby: token part; u8 account 1; u8 account 2; flag 1; s24 account 3; u8 lobby 12; flag 3;
// flag 4; u64 server time; u8 B, u32 C (clock offset = time - B * 2^32 - C - now); u8 flags (bit 0
// member, bit 1 second member); u32 lobby 6; u32 lobby 7; u16 lobby 1; u16 lobby 2; u16 lobby 8;
// u32 lobby 9; u8 lobby 3; u16 lobby 4; u16 lobby 5; flag 2; versioned string display name;
// u8 lobby 11; u32 lobby 10; u16 suggested world (0xFFFF none); versioned string host; u16 first
// port; u16 second port; u64 user id; u64 user hash.
std::optional<LoginReply> ReadLobbyReply(net::Buffer& data, crypto::Isaac* keys, std::int64_t nowMs);

// World: token part; u8 account 1; u8 account 2; flag 1; flag 3; flag 4; flag world; u16 local
// player index; flag member; s24 account 3; flag members content; string world text; u16 high and
// u32 low of a 48-bit server time in ms; u64 user id; u64 user hash.
std::optional<LoginReply> ReadWorldReply(net::Buffer& data, crypto::Isaac* keys, std::int64_t nowMs);

// Texts the server sends during a login.

// The browser-login text (state 50): the bytes XTEA-deciphered in place with the key words, then a
// version byte that must be 0 and a Windows-1252 string. The address when the text is a whole
// string that starts with "http://" or "https://"; nothing otherwise.
std::optional<std::string> ReadBrowserAddress(net::Buffer& bytes, const std::array<std::uint32_t, 4>& keyWords);

// A result message or web page text: the plain bytes up to the first zero, Windows-1252 to UTF-8.
std::string DecodeLoginText(std::span<const std::uint8_t> plain);

// The token exchange of result 63 (already unmasked): five zero-terminated strings, then 8 bytes.
struct TokenExchange {
    std::string grantType;
    std::string token;
    std::string redirect;
    std::string signature;
    std::string displayName;
};
std::optional<TokenExchange> ReadTokenExchange(net::Buffer& plain);

}  // namespace kor::game
