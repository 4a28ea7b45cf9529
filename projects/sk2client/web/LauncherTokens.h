#pragma once

#include <optional>
#include <string>

// Tokens a launcher hands the client in its environment. They are taken once, at process entry
// before any thread or child process starts, and removed from the environment so that nothing the
// client starts later inherits them; the login manager takes them over when it is made.
namespace kor::auth {

class WebAuthState;

struct LauncherTokens {
    // None when the variable is absent; empty when it is set but empty.
    std::optional<std::string> displayName;
    std::string access;
    std::string refresh;
    std::string sessionId;
    std::string characterId;

    LauncherTokens() = default;
    LauncherTokens(LauncherTokens&& other) noexcept;
    LauncherTokens& operator=(LauncherTokens&& other) noexcept;
    LauncherTokens(const LauncherTokens&) = delete;
    LauncherTokens& operator=(const LauncherTokens&) = delete;
    // Wipes the texts.
    ~LauncherTokens();
    void Wipe();
};

inline constexpr const char* kDisplayNameVariable = "KV_DISPLAY_NAME";
inline constexpr const char* kAccessTokenVariable = "KV_ACCESS_TOKEN";
inline constexpr const char* kRefreshTokenVariable = "KV_REFRESH_TOKEN";
inline constexpr const char* kSessionIdVariable = "KV_SESSION_ID";
inline constexpr const char* kCharacterIdVariable = "KV_CHARACTER_ID";

// Reads the five variables and removes them from the environment. Main thread, with no other thread
// running (the environment is not guarded).
LauncherTokens ReadLauncherEnvironment();

// The process's taken tokens: TakeLauncherTokens reads them at entry (once; later calls do nothing),
// ClaimLauncherTokens hands them over to the first caller and leaves nothing behind. Main thread.
void TakeLauncherTokens();
LauncherTokens ClaimLauncherTokens();

// Stores the tokens in the web sign-on state by the launcher's rule: the longer of the access
// token and the session id wins (the access token with its refresh token, the session id with its
// character id); equal lengths, normally both absent, take neither. True when one was taken. The
// tokens are wiped either way.
bool ApplyLauncherTokens(LauncherTokens& tokens, WebAuthState& state);

}  // namespace kor::auth
