/*
 * Moves sign-in tokens from the process environment into the web sign-on state, leaving as few
 * copies behind as it can. TakeLauncherTokens reads and removes the variables into a process-wide
 * holder, ClaimLauncherTokens moves them out to one owner, and ApplyLauncherTokens picks which
 * pair to store. The move operations and the destructor wipe what they leave, so ownership passes
 * along without a second filled holder.
 */
#include "sk2client/web/LauncherTokens.h"

#include "sk2client/web/WebAuthState.h"

#include "hal/platform/CredentialStore.h"

#include <algorithm>
#include <cstdlib>

namespace kor::auth {
namespace {

bool g_taken = false;
LauncherTokens g_tokens;

std::optional<std::string> TakeVariable(const char* name)
{
    char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    std::string text = value;
    // The environment's own copy goes too: nothing later reads it from memory.
    std::fill(value, value + text.size(), '\0');
    ::unsetenv(name);
    return text;
}

}  // namespace

LauncherTokens::LauncherTokens(LauncherTokens&& other) noexcept
    : displayName(std::move(other.displayName)),
      access(std::move(other.access)),
      refresh(std::move(other.refresh)),
      sessionId(std::move(other.sessionId)),
      characterId(std::move(other.characterId))
{
    // A moved-from optional still counts as set, so without this the source would go on reporting
    // a display name.
    other.Wipe();
}

LauncherTokens& LauncherTokens::operator=(LauncherTokens&& other) noexcept
{
    // Without this test, assigning an object to itself would wipe the tokens it is meant to keep.
    if (this != &other) {
        Wipe();
        displayName = std::move(other.displayName);
        access = std::move(other.access);
        refresh = std::move(other.refresh);
        sessionId = std::move(other.sessionId);
        characterId = std::move(other.characterId);
        other.Wipe();
    }
    return *this;
}

LauncherTokens::~LauncherTokens() { Wipe(); }

void LauncherTokens::Wipe()
{
    for (std::string* text : {&access, &refresh, &sessionId, &characterId})
        hal::WipeText(*text);
    displayName.reset();
}

LauncherTokens ReadLauncherEnvironment()
{
    LauncherTokens tokens;
    tokens.displayName = TakeVariable(kDisplayNameVariable);
    std::pair<const char*, std::string*> secrets[] = {{kAccessTokenVariable, &tokens.access},
                                                      {kRefreshTokenVariable, &tokens.refresh},
                                                      {kSessionIdVariable, &tokens.sessionId},
                                                      {kCharacterIdVariable, &tokens.characterId}};
    for (auto& [name, into] : secrets) {
        if (std::optional<std::string> value = TakeVariable(name)) {
            *into = std::move(*value);
            hal::WipeText(*value);
        }
    }
    return tokens;
}

void TakeLauncherTokens()
{
    // The first read removes the variables, so a second one would replace the held tokens with
    // empty ones.
    if (g_taken)
        return;
    g_taken = true;
    g_tokens = ReadLauncherEnvironment();
}

// The move constructor wipes g_tokens, so a later caller gets an empty set.
LauncherTokens ClaimLauncherTokens() { return std::move(g_tokens); }

bool ApplyLauncherTokens(LauncherTokens& tokens, WebAuthState& state)
{
    bool taken = true;
    // Lengths 40 and 0 take the access token, 12 and 36 the session id, 20 and 20 neither.
    if (tokens.access.size() > tokens.sessionId.size())
        state.SetTokens(tokens.access, tokens.refresh);
    else if (tokens.sessionId.size() > tokens.access.size())
        state.SetSessionAndCharacter(tokens.sessionId, tokens.characterId);
    else
        taken = false;
    // This clears the display name as well, so a caller that needs it must read it first.
    tokens.Wipe();
    return taken;
}

}  // namespace kor::auth
