#pragma once

#include <cstdint>
#include <functional>

namespace kor {

class DevConsole;
class ShellHost;
namespace game {
class LoginManager;
class ServerDirectory;
}

// What the login's console commands act on, looked up each time a command runs (the client may
// replace its parts while the console lives). A resolver may answer null.
struct LoginConsoleTarget {
    std::function<std::int32_t()> mainState;
    std::function<game::LoginManager*()> manager;
    std::function<game::ServerDirectory*()> directory;
    // Launch parameter 25: the lobby ports of environment 0 are fixed.
    std::int32_t environment = 0;
};

// The developer's login commands:
//   enabledesktopsso          title screen only: token logins are allowed
//   disableautoworldselect    title screen only: a lobby login no longer takes the suggested world
//   setlobby <id> <host>      title screen only: the lobby endpoint of that lobby id on the host
//   setworld <number> <host>  title screen or lobby: the world endpoint on ports 40000 and 50000 +
//                             number
// A host must be a plain host name or address; numbers that give no valid port are refused. Main
// thread.
void RegisterLoginCommands(DevConsole& console, LoginConsoleTarget target);
// The same over the client's parts: the login manager part's manager and the endpoint set's
// directory. host must outlive the console's commands.
void RegisterLoginCommands(DevConsole& console, ShellHost& host, std::int32_t environment);

}  // namespace kor
