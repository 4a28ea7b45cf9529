#pragma once

#include "sk2client/login/StoredUid.h"
#include "sk2client/services/LoginServices.h"

#include <cstdint>
#include <vector>

namespace kor {

struct ClientInfoMessage;
class ConsoleServices;
class EngineServices;
class ShellHost;
namespace hal {
class CredentialStore;
}

// The program's login services: the server directory as the EndpointSet part and the login
// manager as the LoginManager part (ticked by the client controller), the chat lines as the
// ChatHistory part, with the entry points the client calls (direct login, shutdown). What it does not make itself (the social and account
// parts) it takes from fallback. It holds the store platform, the null one of this system. Main
// thread. Made once.
LoginServices& LoginClientServices(LoginServices& fallback);

// What the login manager part takes of the client: the shell host (main state, parts, settings,
// window, preferences, lobby session), the launch arguments (their environment setting is the
// login's environment; none: zeros),
// the console, the engine (the browser), the credential store and the client's uid as the "player"
// settings group holds it (none: unassigned); each may be null but the host.
struct LoginPartContext {
    ShellHost& host;
    // A game-world login's reply replaces its text 22.
    LaunchArguments* arguments = nullptr;
    ConsoleServices* console = nullptr;
    EngineServices* engine = nullptr;
    hal::CredentialStore* credentials = nullptr;
    const game::PlayerUid* storedUid = nullptr;
    // The store platform (its sign-in, overlay and ticket); may be null.
    hal::StorePlatform* store = nullptr;
    // The machine's record the login block and the lobby session carry; null: an empty record.
    const ClientInfoMessage* clientInfo = nullptr;
};

// The LoginManager part: reads the login key when made, ticks the manager in step 23, hears the
// main state, uses the host's "login" settings store (or opens its own when the host has none), and finds the server directory, the server
// connection, the lobby session and the client variables through the host each time it needs them.
// While it exists, the services' lobby login side (GetLobbyLoginSide) answers from it.
SubsystemHandle MakeLoginManagerPart(const LoginPartContext& context);
// The EndpointSet part: the directory of the four endpoints (world, lobby, two third-service).
SubsystemHandle MakeEndpointSetPart(const std::vector<EndpointDescription>& endpoints);

// Launch parameters naming the web services' bases (each ends with "/"): sign-on, game session,
// social sign-in and account pages.
inline constexpr std::int32_t kSignOnBaseParameter = 53;
inline constexpr std::int32_t kGameSessionBaseParameter = 54;
inline constexpr std::int32_t kSocialBaseParameter = 55;
inline constexpr std::int32_t kAppealBaseParameter = 56;
// The launch text a game-world login's reply replaces.
inline constexpr std::int32_t kWorldLaunchTextParameter = 22;

// The environment variable holding the login key's modulus (hexadecimal; the exponent is 65537),
// read when the login manager is made. Without it every login ends with 22.
inline constexpr const char* kLoginKeyModulusVariable = "SK2_LOGIN_KEY_MODULUS";

}  // namespace kor
