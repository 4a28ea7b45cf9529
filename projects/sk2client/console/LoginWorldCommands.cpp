/*
 * Registers the commands that choose a lobby or world, start logins with typed credentials or a
 * held token, read an environment variable and delete the content caches. Which commands exist is
 * decided once, at registration, from the host's environment; whether one may act at the moment is
 * decided in its handler from the main state. Handlers clear $last first, then check arguments and
 * state, and only then call the host, so a refused command changes nothing there.
 */
#include "sk2client/console/ClientConsole.h"
#include "sk2client/console/DiagnosticCommands.h"

#include "console/ConsoleArgReader.h"
#include "core/text/UrlText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

// The login and world commands: pointing the client at another lobby or world, direct logins with
// typed credentials or the held sign-on token, two login switches, the process environment and the
// content caches.
namespace kor {
namespace {

constexpr std::int32_t kLoginScreen = 10;
constexpr std::int32_t kLobby = 20;
// The world id is added to both bases: id 72 gives ports 40072 and 50072. After the cast to 16
// bits an id of 30000 gives 4464 and 14464, from sums of 70000 and 80000.
constexpr std::int32_t kWorldFirstPortBase = 40000;
constexpr std::int32_t kWorldSecondPortBase = 50000;

// Environment names whose values the console never shows: they hold sign-on secrets.
constexpr std::array<std::string_view, 4> kSecretNameParts = {"TOKEN", "SECRET", "PASSWORD", "SESSION"};

// Matches any of the parts anywhere in the name and in any letter case, so "my_Token_id" counts as
// secret, and so does "TOKENIZER". The lambda takes unsigned char because toupper is undefined for
// negative values other than EOF.
bool IsSecretName(std::string_view name)
{
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::any_of(kSecretNameParts.begin(), kSecretNameParts.end(),
                       [&](std::string_view part) { return upper.find(part) != std::string::npos; });
}

// Returns the registered command so that the caller can attach the handler in the same expression.
// The parameter names and the example come in as bare pointers, for which the callers pass string
// literals.
ConsoleCommand& AddCommand(ClientConsole& console, const char* name, std::vector<ConsoleParam> params,
                           std::vector<const char*> paramNames = {}, const char* example = nullptr)
{
    ConsoleCommand& command = console.RegisterCommand(name);
    command.params = std::move(params);
    command.paramNames = std::move(paramNames);
    command.example = example;
    return command;
}

// The id and server of setlobby and setworld; false (usage or refusal printed) when unusable.
bool ReadNode(ClientConsole& console, const char* name, ConsoleArgs& args, std::int32_t& id, std::string& server)
{
    // Both outputs are written before the checks, so they may hold unusable values when the result
    // is false; callers must return without using them.
    ConsoleArgReader reader(console, name, args);
    id = reader.Int(0);
    server = reader.String(1);
    if (!reader.Check())
        return false;
    // The server names the host the client connects to: a host name or address, nothing more.
    if (!IsPlainHostName(server)) {
        console.PrintF(DevConsole::kLevelError, "%s: '%s' is not a plain host name or address", name, server.c_str());
        return false;
    }
    return true;
}

enum class LoginTarget : std::uint8_t { Game, Lobby };

// directlogin, dl, directloginlobby, dll: user name, password, optional login PIN; everything after
// the user name is masked in echoed lines and keeps the line out of the stored history.
void AddCredentialLogin(ClientConsole& console, ClientConsoleHost& host, const char* name, LoginTarget target)
{
    ConsoleCommand& command = AddCommand(console, name, {{"string", false}, {"string", false}, {"string", true}},
                                         {"username", "password", "login PIN"});
    // The user name is the one argument left outside the masking.
    command.clearArgCount = 1;
    console.LowerHiddenMinLength(name);
    // The handler keeps the name as a bare pointer, so it must outlive the command; the callers
    // pass string literals.
    command.handler = [&console, &host, name, target](ConsoleArgs& args) {
        console.ClearLast();
        ConsoleArgReader reader(console, name, args);
        const std::string user = reader.String(0);
        const std::string password = reader.String(1);
        // A login PIN that was not given is handed on as an empty string.
        const std::string pin = reader.Has(2) ? reader.String(2) : std::string();
        if (!reader.Check())
            return;
        // Credentials are stored only after all arguments have passed the check, and before the
        // login starts. The message below shows the user name alone.
        host.StoreDirectLoginCredentials(user, password);
        console.PrintF(DevConsole::kLevelInfo, "Attempting direct login as: %s", user.c_str());
        if (target == LoginTarget::Game)
            host.LoginToGameWithCredentials(user, password, pin);
        else
            host.LoginToLobbyWithCredentials(user, password, pin);
    };
}

// directlogin-game-sso and directlogin-lobby-sso: a login with the held sign-on token, from the
// login screen only.
void AddTokenLogin(ClientConsole& console, ClientConsoleHost& host, const char* name, LoginTarget target)
{
    // Tests the main state first and the token second; each refusal prints a warning and returns
    // before any login call. The target only selects the message and the host call.
    AddCommand(console, name, {{"", false}}).handler = [&console, &host, target](ConsoleArgs&) {
        console.ClearLast();
        if (host.GetMainState() != kLoginScreen) {
            console.Print(DevConsole::kLevelWarning, "Warning - Command only available on login screen");
            return;
        }
        if (!host.HasSignOnToken()) {
            console.Print(DevConsole::kLevelWarning, "Warning - We do not have OAuth2 credentials, command ignored");
            return;
        }
        if (target == LoginTarget::Game) {
            console.Print(DevConsole::kLevelInfo, "Attempting to login to world using OAuth2 credentials");
            host.LoginToGameWithToken();
        } else {
            console.Print(DevConsole::kLevelInfo, "Attempting to login to lobby");
            host.LoginToLobbyWithToken();
        }
    };
}

// Adds the commands that the live environment does not get; the caller makes that decision. The QA
// environment receives two more for the lobby.
void AddDevelopmentCommands(ClientConsole& console, ClientConsoleHost& host)
{
    AddCommand(console, "setlobby", {{"int", false}, {"string", false}}, {"id", "server"}, "setlobby 25 localhost")
        .handler = [&console, &host](ConsoleArgs& args) {
        console.ClearLast();
        std::int32_t id = 0;
        std::string server;
        if (!ReadNode(console, "setlobby", args, id, server))
            return;
        // The arguments are checked before the state, so a malformed line gets its usage or host
        // name message on any screen.
        if (host.GetMainState() != kLoginScreen) {
            console.Print(DevConsole::kLevelError, "This command can only be executed in the login screen.");
            return;
        }
        // The choice is written to the direct login store as text besides being applied to the
        // current endpoint. The setworld command below only applies its endpoint.
        host.StoreDirectLogin("lobbyID", std::to_string(id));
        host.StoreDirectLogin("host", server);
        host.SetLobbyEndpoint(server, id);
        console.PrintF(DevConsole::kLevelInfo, "Client configured to connect to Lobby node %d on %s", id,
                       server.c_str());
    };
    AddCommand(console, "setworld", {{"int", false}, {"string", false}}, {"id", "server"}, "setworld 72 localhost")
        .handler = [&console, &host](ConsoleArgs& args) {
        console.ClearLast();
        std::int32_t id = 0;
        std::string server;
        if (!ReadNode(console, "setworld", args, id, server))
            return;
        // Unlike setlobby, this is allowed from the lobby too, so the state is read once and
        // compared with both values.
        const std::int32_t state = host.GetMainState();
        if (state != kLoginScreen && state != kLobby) {
            console.Print(DevConsole::kLevelError, "This command can only be executed in the login screen or the lobby.");
            return;
        }
        // Both ports wrap at 16 bits, as the world list gives them.
        host.SetWorldEndpoint(id, server, static_cast<std::uint16_t>(id + kWorldFirstPortBase),
                              static_cast<std::uint16_t>(id + kWorldSecondPortBase));
        console.PrintF(DevConsole::kLevelInfo, "Client configured to connect to World node %d on %s", id,
                       server.c_str());
    };
    AddCommand(console, "review", {{"", false}}).handler = [&console](ConsoleArgs&) { console.ClearLast(); };
    AddCommand(console, "openshop", {{"", false}}).handler = [&console](ConsoleArgs& args) {
        console.ClearLast();
        if (args.empty())
            console.Print(DevConsole::kLevelWarning, "Usage: openshop <id> (eg: openshop 1)");
        // The shop id is read and has no further use in this client.
    };
    AddCommand(console, "disableautoworldselect", {{"", false}}).handler = [&console, &host](ConsoleArgs&) {
        console.ClearLast();
        // The state is tested first, so outside the login screen the host is not called at all.
        // The message appears only if the host reports success; otherwise the command stays
        // silent.
        if (host.GetMainState() == kLoginScreen && host.SetAutoWorldSelectOff())
            console.Print(DevConsole::kLevelInfo, "Auto world select disabled");
    };
    AddCommand(console, "enabledesktopsso", {{"", false}}).handler = [&console, &host](ConsoleArgs&) {
        console.ClearLast();
        // The same order holds here: no host call away from the login screen, and no message
        // unless the call succeeds.
        if (host.GetMainState() == kLoginScreen && host.EnableDesktopSignOn())
            console.Print(DevConsole::kLevelInfo, "Enabled OTL on Desktop");
    };
    AddTokenLogin(console, host, "directlogin-game-sso", LoginTarget::Game);
    AddCredentialLogin(console, host, "directlogin", LoginTarget::Game);
    AddCredentialLogin(console, host, "dl", LoginTarget::Game);
    // Tested once at registration, so elsewhere these two names are not registered at all.
    if (host.GetEnvironment() == ClientConsoleHost::kEnvironmentQa) {
        AddCredentialLogin(console, host, "directloginlobby", LoginTarget::Lobby);
        AddCredentialLogin(console, host, "dll", LoginTarget::Lobby);
    }
    // The process environment is read outside the live environment only.
    AddCommand(console, "env-getvar", {{"string", false}}, {"key"}, "env-getvar PATH").handler =
        [&console, &host](ConsoleArgs& args) {
            console.ClearLast();
            ConsoleArgReader reader(console, "env-getvar", args);
            const std::string name = reader.String(0);
            if (!reader.Check())
                return;
            const std::optional<std::string> value = host.GetEnvironmentVariable(name);
            // This test comes before the one for a missing variable, so a secret name gets "set"
            // or "not set" and never reaches the error or the line that prints the value.
            if (IsSecretName(name)) {
                console.PrintF(DevConsole::kLevelInfo, "'%s' is %s", name.c_str(), value ? "set" : "not set");
                return;
            }
            if (!value) {
                console.Print(DevConsole::kLevelError, "Unable to get process environment variable");
                return;
            }
            console.PrintF(DevConsole::kLevelInfo, "'%s' is mapped to '%s'", name.c_str(), value->c_str());
        };
}

}  // namespace

// Copies the text, because getenv returns a pointer into the environment that a later change may
// invalidate. A variable that exists but is empty gives an empty string, which is distinct from no
// result.
std::optional<std::string> ClientConsoleHost::GetEnvironmentVariable(const std::string& name) const
{
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// In the live environment only the token login to the lobby and the cache deletion are registered.
// Everywhere else the development commands and redl come first.
void RegisterLoginCommands(ClientConsole& console, ClientConsoleHost& host)
{
    if (host.GetEnvironment() != ClientConsoleHost::kEnvironmentLive) {
        AddDevelopmentCommands(console, host);
        RegisterRedl(console, host);
    }
    AddTokenLogin(console, host, "directlogin-lobby-sso", LoginTarget::Lobby);
    AddCommand(console, "deletekx5caches", {{"", false}}).handler = [&console, &host](ConsoleArgs&) {
        console.ClearLast();
        host.DeleteContentCaches();
        console.Print(DevConsole::kLevelInfo, "Kx5DiskCache has been deleted");
    };
}

}  // namespace kor
