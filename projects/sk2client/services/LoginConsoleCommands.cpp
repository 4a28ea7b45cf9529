#include "sk2client/services/LoginConsoleCommands.h"

#include "sk2client/login/LoginManager.h"
#include "sk2client/login/LoginProtocol.h"
#include "sk2client/login/ServerDirectory.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include "console/ConsoleArgReader.h"
#include "console/DevConsole.h"
#include "core/text/UrlText.h"

#include <string>

namespace kor {
namespace {

using game::loginproto::kMainLobby;
using game::loginproto::kMainLogin;

constexpr std::int32_t kFirstPortBase = 40000;
constexpr std::int32_t kSecondPortBase = 50000;
// The highest node number whose second port is still a port.
constexpr std::int32_t kHighestNode = 65535 - kSecondPortBase;

// Runs body with the manager when the client is on one of the allowed main states; otherwise says
// why nothing happened.
template <class Body>
void OnScreens(DevConsole& console, const LoginConsoleTarget& target, const char* name, bool lobbyToo, Body body)
{
    const std::int32_t state = target.mainState ? target.mainState() : -1;
    if (state != kMainLogin && !(lobbyToo && state == kMainLobby)) {
        console.PrintF(DevConsole::kLevelWarning, "%s: only on the login screen%s", name, lobbyToo ? " or in the lobby" : "");
        return;
    }
    body();
}

// The node number and host of a setlobby or setworld line; false (usage printed) when either is
// unusable.
bool ReadNode(DevConsole& console, const char* name, ConsoleArgs& args, std::int32_t base, std::int32_t& number,
              std::string& host)
{
    ConsoleArgReader reader(console, name, args);
    number = reader.Int(0);
    host = reader.String(1);
    if (!reader.Check())
        return false;
    if (number < 0 || number > kHighestNode - base) {
        console.PrintF(DevConsole::kLevelWarning, "%s: %d gives no valid port", name, number);
        return false;
    }
    if (!IsPlainHostName(host)) {
        console.PrintF(DevConsole::kLevelWarning, "%s: not a plain host name or address", name);
        return false;
    }
    return true;
}

}  // namespace

void RegisterLoginCommands(DevConsole& console, LoginConsoleTarget target)
{
    auto manager = [target] { return target.manager ? target.manager() : nullptr; };
    auto directory = [target] { return target.directory ? target.directory() : nullptr; };

    console.RegisterCommand("enabledesktopsso").handler = [&console, target, manager](ConsoleArgs&) {
        OnScreens(console, target, "enabledesktopsso", false, [&] {
            if (game::LoginManager* login = manager()) {
                login->EnableDesktopSignOn();
                console.Print(DevConsole::kLevelInfo, "Enabled OTL on Desktop");
            }
        });
    };
    console.RegisterCommand("disableautoworldselect").handler = [&console, target, manager](ConsoleArgs&) {
        OnScreens(console, target, "disableautoworldselect", false, [&] {
            if (game::LoginManager* login = manager()) {
                login->SetAutoWorldSelectOff(true);
                console.Print(DevConsole::kLevelInfo, "Auto world select disabled");
            }
        });
    };

    ConsoleCommand& setLobby = console.RegisterCommand("setlobby");
    setLobby.params = {{"int"}, {"string"}};
    setLobby.paramNames = {"lobby", "host"};
    setLobby.example = "setlobby 1 127.0.0.1";
    setLobby.handler = [&console, target, directory](ConsoleArgs& args) {
        OnScreens(console, target, "setlobby", false, [&] {
            std::int32_t lobby = 0;
            std::string host;
            if (!ReadNode(console, "setlobby", args, game::kLobbyNodeBase, lobby, host))
                return;
            if (game::ServerDirectory* servers = directory()) {
                servers->SetLobbyEndpoint(host, lobby, target.environment);
                console.PrintF(DevConsole::kLevelInfo, "Client configured to connect to Lobby node %d on %s", lobby,
                               host.c_str());
            }
        });
    };

    ConsoleCommand& setWorld = console.RegisterCommand("setworld");
    setWorld.params = {{"int"}, {"string"}};
    setWorld.paramNames = {"world", "host"};
    setWorld.example = "setworld 1 127.0.0.1";
    setWorld.handler = [&console, target, directory](ConsoleArgs& args) {
        OnScreens(console, target, "setworld", true, [&] {
            std::int32_t world = 0;
            std::string host;
            if (!ReadNode(console, "setworld", args, 0, world, host))
                return;
            if (game::ServerDirectory* servers = directory()) {
                servers->SetWorldEndpoint(world, host, static_cast<std::uint16_t>(kFirstPortBase + world),
                                          static_cast<std::uint16_t>(kSecondPortBase + world));
                console.PrintF(DevConsole::kLevelInfo, "Client configured to connect to World node %d on %s", world,
                               host.c_str());
            }
        });
    };
}

void RegisterLoginCommands(DevConsole& console, ShellHost& host, std::int32_t environment)
{
    LoginConsoleTarget target;
    target.mainState = [&host] { return host.GetMainState(); };
    target.manager = [&host]() -> game::LoginManager* {
        auto* part = host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
        return part ? part->GetManager() : nullptr;
    };
    target.directory = [&host]() -> game::ServerDirectory* {
        auto* part = host.PartAs<EndpointSetPart>(ClientPart::EndpointSet);
        return part ? part->GetDirectory() : nullptr;
    };
    target.environment = environment;
    RegisterLoginCommands(console, std::move(target));
}

}  // namespace kor
