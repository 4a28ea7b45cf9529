/*
 * Registers four developer console commands that steer a login by hand: two set switches on the
 * login manager and two point the server directory at a chosen lobby or world. Each handler first
 * checks the client's main state, then reads its arguments, and only then looks up the object it
 * changes. The lookups are callbacks in LoginConsoleTarget; the overload taking a ShellHost fills
 * them in and passes them to the other. Handlers run long after registration and refer to the
 * console and the host, so both must outlive the commands.
 */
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

// A world's two ports are these bases plus its number: world 1 gets 40001 and 50001. The second
// base is the larger, so it alone sets the highest number, 65535 - 50000 = 15535, whose first port
// is 55535.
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
    // The login screen is always allowed, the lobby only with lobbyToo. On refusal the body is not
    // run, so the arguments are not even read.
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
    // Both arguments are read before the one Check, so number and host may already be overwritten
    // when false is returned; the caller must not use them then.
    ConsoleArgReader reader(console, name, args);
    number = reader.Int(0);
    host = reader.String(1);
    if (!reader.Check())
        return false;
    // The base narrows the range but is not added to the number handed back. With base 0, 15535
    // passes and 15536 is refused, as its second port would be 65536. Subtracting the base from
    // the limit avoids an overflow that adding it to a huge typed number could cause.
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

// setlobby and setworld: a node number and a host for the directory.
struct NodeCommand {
    const char* name;
    const char* parameter;  // the number's name in the usage
    const char* printed;    // the node's kind in the line printed
    bool lobbyToo;          // allowed in the lobby as well as on the login screen
    std::int32_t base;      // added to the number to make the node number
    const char* example;
};

// Apply receives the directory, the number as typed and the checked host, and is called only when
// all checks have passed.
template <class Apply>
void RegisterNodeCommand(DevConsole& console, const LoginConsoleTarget& target, const NodeCommand& node, Apply apply)
{
    ConsoleCommand& command = console.RegisterCommand(node.name);
    // The order must match ReadNode, which takes the number at index 0 and the host at index 1.
    command.params = {{"int"}, {"string"}};
    command.paramNames = {node.parameter, "host"};
    command.example = node.example;
    // target, node and apply are copied because the arguments of this function are gone when the
    // handler runs. The copied node still points at its texts, so these must be string literals or
    // live as long.
    command.handler = [&console, target, node, apply](ConsoleArgs& args) {
        OnScreens(console, target, node.name, node.lobbyToo, [&] {
            std::int32_t number = 0;
            std::string host;
            if (!ReadNode(console, node.name, args, node.base, number, host))
                return;
            // Without a directory nothing is changed, and the line confirming the change is not
            // printed either.
            if (game::ServerDirectory* servers = target.directory ? target.directory() : nullptr) {
                apply(*servers, number, host);
                console.PrintF(DevConsole::kLevelInfo, "Client configured to connect to %s node %d on %s", node.printed,
                               number, host.c_str());
            }
        });
    };
}

}  // namespace

void RegisterLoginCommands(DevConsole& console, LoginConsoleTarget target)
{
    auto manager = [target] { return target.manager ? target.manager() : nullptr; };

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
                // The setter takes the off state, so true is what disables the selection.
                login->SetAutoWorldSelectOff(true);
                console.Print(DevConsole::kLevelInfo, "Auto world select disabled");
            }
        });
    };

    RegisterNodeCommand(console, target,
                        {"setlobby", "lobby", "Lobby", false, game::kLobbyNodeBase, "setlobby 1 127.0.0.1"},
                        [target](game::ServerDirectory& servers, std::int32_t lobby, const std::string& host) {
                            // No ports are worked out here, unlike for a world: the directory gets
                            // the lobby number and the environment.
                            servers.SetLobbyEndpoint(host, lobby, target.environment);
                        });
    RegisterNodeCommand(console, target, {"setworld", "world", "World", true, 0, "setworld 1 127.0.0.1"},
                        [](game::ServerDirectory& servers, std::int32_t world, const std::string& host) {
                            // The casts lose nothing: with base 0 ReadNode lets through 0 to
                            // 15535, so the ports end at 55535 and 65535.
                            servers.SetWorldEndpoint(world, host, static_cast<std::uint16_t>(kFirstPortBase + world),
                                                     static_cast<std::uint16_t>(kSecondPortBase + world));
                        });
}

void RegisterLoginCommands(DevConsole& console, ShellHost& host, std::int32_t environment)
{
    LoginConsoleTarget target;
    // The state, the manager and the directory are asked of the host at each use, so parts made
    // after registration are found. The environment, by contrast, is fixed when the commands are
    // registered.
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
