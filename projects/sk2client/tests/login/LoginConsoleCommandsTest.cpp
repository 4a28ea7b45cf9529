// The login's developer-console commands on a login manager and directory: what each sets, on which
// screens, and the lines they refuse.
#include "LoginRunFixture.h"

#include "sk2client/services/LoginConsoleCommands.h"

#include "console/DevConsole.h"

#include <gtest/gtest.h>

namespace kor::logintest {
namespace {

// Registers the login commands on a console of its own and lets each test type lines into it. The
// target holds callbacks rather than values, so a test changes run.main and the next line it runs
// is judged by the new state, with no second registration.
class LoginConsoleCommandsTest : public ::testing::Test {
protected:
    LoginConsoleCommandsTest()
    {
        LoginConsoleTarget target;
        target.mainState = [this] { return run.main; };
        target.manager = [this] { return run.login.get(); };
        target.directory = [this] { return run.directory.get(); };
        target.environment = 3;
        RegisterLoginCommands(console, std::move(target));
    }

    // Runs the line; the text of the last line it printed.
    std::string Run(const char* line)
    {
        // The console keeps the lines of earlier commands, so the count is taken first: without
        // the comparison, a command that printed nothing would hand back the text of the one
        // before it.
        const std::size_t before = console.GetLineCount();
        console.Execute(line, false, "stdin", 0, false);
        const std::vector<ConsoleLine> lines = console.CopyLines();
        return console.GetLineCount() > before && !lines.empty() ? lines.back().text : std::string();
    }

    // Declared before console, so it is built first and destroyed last; the callbacks given to the
    // commands read it.
    LoginRun run;
    DevConsole console;
};

TEST_F(LoginConsoleCommandsTest, TitleScreenSwitchesSetTheManagersFlags)
{
    // State 20 is not the login screen and 10 is. The refusal must also leave both flags unset,
    // not just print its message.
    run.main = 20;
    EXPECT_EQ(Run("enabledesktopsso"), "enabledesktopsso: only on the login screen");
    EXPECT_EQ(Run("disableautoworldselect"), "disableautoworldselect: only on the login screen");
    EXPECT_FALSE(run.login->IsDesktopSignOn());
    EXPECT_FALSE(run.login->IsAutoWorldSelectOff());

    run.main = 10;
    EXPECT_EQ(Run("enabledesktopsso"), "Enabled OTL on Desktop");
    EXPECT_EQ(Run("disableautoworldselect"), "Auto world select disabled");
    EXPECT_TRUE(run.login->IsDesktopSignOn());
    EXPECT_TRUE(run.login->IsAutoWorldSelectOff());
}

TEST_F(LoginConsoleCommandsTest, SetLobbyAndSetWorldPointTheDirectoryAtANode)
{
    EXPECT_EQ(Run("setlobby 2 lobby.example.net"), "Client configured to connect to Lobby node 2 on lobby.example.net");
    // The number typed is the bare node, and the message repeats it as typed, while the endpoint
    // stores it with kLobbyNodeBase added. Both ports are built from the stored number, not from
    // the 2.
    const game::ServiceEndpoint& lobby = run.directory->GetLobbyEndpoint();
    EXPECT_EQ(lobby.host, "lobby.example.net");
    EXPECT_EQ(lobby.number, 2 + game::kLobbyNodeBase);
    EXPECT_EQ(lobby.firstPort, 40000 + 2 + game::kLobbyNodeBase);
    EXPECT_EQ(lobby.secondPort, 50000 + 2 + game::kLobbyNodeBase);

    // The world may also be chosen in the lobby; the lobby only on the login screen.
    run.main = 20;
    // World numbers take no base, so 7 stays 7 and gives ports 40007 and 50007.
    EXPECT_EQ(Run("setworld 7 10.0.0.7"), "Client configured to connect to World node 7 on 10.0.0.7");
    const game::ServiceEndpoint& world = run.directory->GetWorldEndpoint();
    EXPECT_EQ(world.number, 7);
    EXPECT_EQ(world.host, "10.0.0.7");
    EXPECT_EQ(world.firstPort, 40007);
    EXPECT_EQ(world.secondPort, 50007);
    EXPECT_EQ(Run("setlobby 3 other.example.net"), "setlobby: only on the login screen");
    EXPECT_EQ(run.directory->GetLobbyEndpoint().host, "lobby.example.net");
}

TEST_F(LoginConsoleCommandsTest, LinesThatNameNoUsableEndpointChangeNothing)
{
    // A copy, so that the comparisons after the loop still hold the values from before the
    // commands ran.
    const game::ServiceEndpoint before = run.directory->GetWorldEndpoint();
    // The second port, 50000 plus the number, sets the limit: world 15536 would need 65536, one
    // above the highest port. Lobby 14437 reaches the same 15536 once the base of 1099 is added.
    // Adding that base to 2147483647 would overflow a signed 32-bit integer, so this line must be
    // refused as well.
    const struct {
        const char* line;
        const char* printed;
    } cases[] = {
        {"setworld 15536 127.0.0.1", "setworld: 15536 gives no valid port"},
        {"setworld -1 127.0.0.1", "setworld: -1 gives no valid port"},
        {"setworld 5 evil.example.net:80", "setworld: not a plain host name or address"},
        {"setworld 5 user@host", "setworld: not a plain host name or address"},
        {"setlobby 14437 127.0.0.1", "setlobby: 14437 gives no valid port"},
        {"setlobby 2147483647 127.0.0.1", "setlobby: 2147483647 gives no valid port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.printed);
    }
    EXPECT_EQ(run.directory->GetWorldEndpoint().host, before.host);
    EXPECT_EQ(run.directory->GetWorldEndpoint().firstPort, before.firstPort);
    EXPECT_EQ(run.directory->GetLobbyEndpoint().host, "127.0.0.1");
    // A missing argument prints the usage and changes nothing either.
    Run("setworld 5");
    EXPECT_EQ(run.directory->GetWorldEndpoint().number, before.number);
}

}  // namespace
}  // namespace kor::logintest
