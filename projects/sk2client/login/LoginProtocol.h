#pragma once

#include <cstdint>
#include <string>

// What the login manager's entry points and its state handlers share: the client build, the
// watchdog's limits, the main states and the login-stage messages it uses.
namespace kor::game::loginproto {

inline constexpr std::int32_t kClientBuild = 945;
inline constexpr std::int32_t kClientSubBuild = 1;
inline constexpr std::int32_t kMaxRetries = 3;
inline constexpr std::int32_t kShortLimitSeconds = 10;
inline constexpr std::int32_t kLongLimitSeconds = 30;
inline constexpr std::int32_t kBrowserLimitSeconds = 300;

inline constexpr std::int32_t kMainLogin = 10;
inline constexpr std::int32_t kMainLobby = 20;
inline constexpr std::int32_t kMainGame = 30;
inline constexpr std::int32_t kMainGameLost = 35;
inline constexpr std::int32_t kMainReconnecting = 36;
inline constexpr std::int32_t kMainHop = 37;
inline constexpr std::int32_t kMainReturning = 40;

inline constexpr std::int32_t kOpeningMessage = 14;
inline constexpr std::int32_t kWorldLoginMessage = 16;
inline constexpr std::int32_t kLobbyLoginMessage = 19;
inline constexpr std::int32_t kContinueMessage = 26;
inline constexpr std::int32_t kBrowserStartMessage = 29;
inline constexpr std::int32_t kBrowserLoginMessage = 30;

inline bool IsWebAddress(const std::string& text) { return text.starts_with("http://") || text.starts_with("https://"); }

}  // namespace kor::game::loginproto
