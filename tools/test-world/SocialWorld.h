#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kor::testworld {

// What the lobby says of the player's social lists after the sign-in, in order: the friends list
// loading (31), two friends (3: kOnlineFriend on world kFriendWorld, kOfflineFriend offline), the
// ignore list (10: kIgnoredName), a chat channel with its members (120), the clan settings and the
// clan channel of slot 0 (83, 28), then one numbered update of each (84 renames the clan, 86 adds
// kOfflineFriend to the channel).
inline constexpr const char* kOnlineFriend = "Friend";
inline constexpr const char* kOfflineFriend = "Wanderer";
inline constexpr const char* kIgnoredName = "Heckler";
inline constexpr const char* kChannelName = "Test Hall";
inline constexpr const char* kClanName = "Test Clan";
inline constexpr const char* kRenamedClanName = "Test Clan Two";
inline constexpr std::uint16_t kFriendWorld = 1;
using SocialMessage = std::pair<std::int32_t, std::vector<std::uint8_t>>;
std::vector<SocialMessage> MakeSocialSignInMessages();

// Sent kFriendLogoutDelayMs after the sign-in: message 3 with kOnlineFriend gone offline.
inline constexpr std::int64_t kFriendLogoutDelayMs = 2000;
SocialMessage MakeFriendLogoutMessage();

}  // namespace kor::testworld
