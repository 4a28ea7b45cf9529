// The client console against a scripted client: its command sets by main state, environment and
// rights, the rebuild at the next step, the window's title and greeting, teleports, the server's
// actions and the forwarding of unknown lines as client message 50.
#include "sk2client/console/ClientConsole.h"

#include "graphics/view/overlays/OverlayManager.h"
#include "graphics/view/overlays/OverlayPanel.h"
#include "graphics/view/overlays/testing/RecordingOverlayRenderer.h"
#include "sk2client/console/DisplayFpsCommands.h"

#include "console/testing/StringEchoSink.h"
#include "console/window/ConsoleWindow.h"
#include "console/window/testing/RecordingConsoleCanvas.h"
#include "content/testing/TempCacheRoots.h"
#include "sk2client/testing/FakeConsoleHost.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kor {
namespace {

using testing::FakeConsoleHost;

// Gives each test a console wired to a fake host that records what it is asked to do. Tests set
// the host's fields, let the console take a step with Update, then compare the printed lines and
// the host's records.
class ClientConsoleTest : public ::testing::Test {
protected:
    ClientConsoleTest() : console(host, ConsoleSetup{{}, sink, {}}, "client") {}

    // Runs the line as typed (echoed, then executed) at the next step; the lines it printed.
    std::vector<std::string> Run(const std::string& line)
    {
        const std::size_t before = console.GetLineCount();
        // The source name and the number 0 reappear in error texts, as in "stdin(0): Unknown
        // developer command: foo".
        console.QueueCommand(line, "stdin", 0, true);
        // A step carries out a due rebuild before it runs queued lines. That is why a test may
        // call Run as its first action, without an Update, and still find the commands registered.
        console.Update(0.02f);
        return LinesSince(before);
    }
    std::vector<std::string> LinesSince(std::size_t before) const
    {
        std::vector<std::string> out;
        const std::vector<ConsoleLine> lines = console.CopyLines();
        for (std::size_t i = before; i < lines.size(); ++i)
            out.push_back(lines[i].text);
        return out;
    }
    // The printed lines of a line without its echo.
    std::vector<std::string> Output(const std::string& line)
    {
        std::vector<std::string> lines = Run(line);
        // Run asks for an echo, so the first line is the typed command itself and the rest is what
        // it printed.
        if (!lines.empty())
            lines.erase(lines.begin());
        return lines;
    }
    void SetState(std::int32_t state)
    {
        // The console is told while the host still holds the old state; with the two lines
        // swapped, both arguments would be the new state. Writing host.mainState directly is
        // enough only before the first step, or for code that reads the state when it runs.
        console.OnMainStateChange(host.mainState, state);
        host.mainState = state;
    }
    bool Has(const char* name) const { return console.FindCommand(name) != nullptr; }
    std::string SentText(std::size_t index) const
    {
        const std::vector<std::uint8_t>& body = host.sent.at(index).body;
        // A message body is a size byte, two flag bytes, the text and a closing zero, so three
        // bytes are cut from the front and one from the end.
        return std::string(body.begin() + 3, body.end() - 1);
    }

    // Members are built in this order, and the console takes the host and the sink in its
    // constructor, so both must stay declared before it. They are also destroyed after it.
    kor::testing::TempCacheRoots roots;
    FakeConsoleHost host;
    std::shared_ptr<kor::testing::StringEchoSink> sink = std::make_shared<kor::testing::StringEchoSink>();
    ClientConsole console;
};

// ---- Command sets and their rebuild ---------------------------------------------------------------

TEST_F(ClientConsoleTest, CommandSetsFollowStateEnvironmentAndRights)
{
    // In the rows below these appear in states 20, 30 and 37, and there only when the environment
    // is not 0 or the rights are 2.
    const std::vector<const char*> developer = {"getclientvarpbit", "getclientvarp", "clientdrop", "debugcamera",
                                                "360camera", "toggleoverlays", "copydevicetoken"};
    // These depend on the environment alone: present in rows with environment 1 or 3, absent with
    // 0, whatever the state.
    const std::vector<const char*> development = {"setlobby", "setworld", "review", "openshop",
                                                  "disableautoworldselect", "enabledesktopsso",
                                                  "directlogin-game-sso", "directlogin", "dl", "env-getvar"};
    // Present with environment 1 but not with 3, so a test that needs dll has to set the
    // environment itself.
    const std::vector<const char*> qa = {"directloginlobby", "dll"};
    const std::vector<const char*> everywhere = {"directlogin-lobby-sso", "deletekx5caches"};
    // The forwards column follows the state only: 20, 30 and 37 send unknown lines on, even in
    // environment 0 without rights. Rights 1 and 2 in state 30 differ just in the developer set.
    const struct {
        std::int32_t state;
        std::int32_t environment;
        std::optional<std::int32_t> rights;
        bool developer, development, qa, forwards;
    } cases[] = {
        {10, 0, std::nullopt, false, false, false, false},
        {10, 1, std::nullopt, false, true, true, false},
        {10, 3, std::nullopt, false, true, false, false},
        {30, 0, std::nullopt, false, false, false, true},
        {30, 0, 1, false, false, false, true},
        {30, 0, 2, true, false, false, true},
        {20, 3, std::nullopt, true, true, false, true},
        {37, 3, -1, true, true, false, true},
        {23, 3, std::nullopt, false, true, false, false},
        {35, 3, std::nullopt, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " environment " << c.environment << " rights "
                                        << c.rights.value_or(-9));
        host.environment = c.environment;
        host.rights = c.rights;
        // The host is filled in first because the rebuild reads it. Several rows keep state 10,
        // and the change notice from 10 to 10 must still cause a rebuild for the new environment
        // to count.
        SetState(c.state);
        console.Update(0.02f);
        for (const char* name : developer)
            EXPECT_EQ(Has(name), c.developer) << name;
        for (const char* name : development)
            EXPECT_EQ(Has(name), c.development) << name;
        for (const char* name : qa)
            EXPECT_EQ(Has(name), c.qa) << name;
        for (const char* name : everywhere)
            EXPECT_TRUE(Has(name)) << name;
        EXPECT_TRUE(Has("help"));  // the built-ins come back with every rebuild
        // A connection is needed here, or a forwarded line would be dropped and look the same as
        // one not forwarded.
        host.gameUp = true;
        host.sent.clear();
        Run("nosuchcommand");
        EXPECT_EQ(host.sent.size(), c.forwards ? 1u : 0u);
        host.gameUp = false;
    }
}

TEST_F(ClientConsoleTest, StateChangesRebuildOnceAtTheNextStep)
{
    host.gameUp = true;
    console.Update(0.02f);
    // The first step builds the command set without any state change, which makes this rebuild
    // number one.
    EXPECT_EQ(console.GetRebuildCount(), 1u);
    EXPECT_FALSE(Has("getclientvarp"));

    SetState(30);
    EXPECT_FALSE(Has("getclientvarp"));  // not in the listener
    console.Update(0.02f);
    EXPECT_TRUE(Has("getclientvarp"));
    EXPECT_EQ(console.GetRebuildCount(), 2u);
    // No command is called foo, so in state 30 the line goes to the server as it was typed.
    Run("foo bar");
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(SentText(0), "foo bar");

    SetState(10);
    console.Update(0.02f);
    EXPECT_FALSE(Has("getclientvarp"));
    EXPECT_EQ(Output("foo bar"), std::vector<std::string>{"stdin(0): Unknown developer command: foo"});
    // Still the one message from state 30: in state 10 the unknown line ends in an error text and
    // is not sent.
    EXPECT_EQ(host.sent.size(), 1u);

    // Two changes between two steps: one rebuild, for the state reached.
    SetState(20);
    SetState(30);
    console.Update(0.02f);
    console.Update(0.02f);
    // The count runs 1 for the first step, 2 for state 30, 3 for state 10 and 4 for the pair of
    // changes. The second Update finds nothing due and adds none.
    EXPECT_EQ(console.GetRebuildCount(), 4u);
    EXPECT_TRUE(Has("getclientvarp"));
}

TEST_F(ClientConsoleTest, RegistrarsOfOtherCommandSetsRunInTheirSlots)
{
    std::vector<std::string> order;
    // Each registrar notes whether deletekx5caches is registered yet, which shows its place in the
    // rebuild. FrameRateDisplay runs before that command exists and FrameRateAndOverrides after
    // it, although they are set here in the opposite order.
    console.SetRegistrar(ClientConsole::RegistrarSlot::FrameRateAndOverrides,
                         [&](ClientConsole& c) { order.push_back(c.FindCommand("deletekx5caches") ? "late" : "?"); });
    console.SetRegistrar(ClientConsole::RegistrarSlot::FrameRateDisplay,
                         [&](ClientConsole& c) { order.push_back(c.FindCommand("deletekx5caches") ? "?" : "early"); });
    console.Update(0.02f);
    EXPECT_EQ(order, (std::vector<std::string>{"early", "late"}));
    // Without an overlay manager the frame-rate display commands are left out.
    host.overlayManager = false;
    order.clear();
    // The missing overlay manager is noticed in a rebuild, so a state change has to ask for one.
    SetState(20);
    console.Update(0.02f);
    EXPECT_EQ(order, std::vector<std::string>{"late"});
}

// ---- Window, title and greeting -------------------------------------------------------------------

TEST_F(ClientConsoleTest, TitleNamesThePlatformTheStreamWhenThereIsOneAndOpenGl)
{
    // The trailing space belongs to the title. An empty stream drops the whole Stream part
    // together with its separator.
    EXPECT_EQ(ClientConsole::MakeTitle("QLX-Windows-64", ""), "QLX-Windows-64 | OpenGL ");
    EXPECT_EQ(ClientConsole::MakeTitle("QLX-Linux-64", "beta"), "QLX-Linux-64 | Stream: beta | OpenGL ");
    EXPECT_EQ(console.GetTitle(), "QLX-Linux-64 | OpenGL ");
}

TEST_F(ClientConsoleTest, FirstOpeningPrintsInformationAndWelcomeOnce)
{
    ui::RecordingConsoleCanvas canvas;
    console.AttachWindow(canvas, nullptr, {});
    host.serverBranch = "main";
    host.serverVersion = 947;
    host.cpuType = "Test CPU";
    // 0x05 is binary 101, so bits 0 and 2 are set. They print as ID 0 and ID 2, and ID 1 is left
    // out.
    host.capOverrides = 0x05;
    const std::size_t before = console.GetLineCount();
    console.Toggle();
    EXPECT_TRUE(console.GetWindow()->IsOpen());
    const std::vector<std::string> expected = {
        "Client Version: 945-1",
        "Server Branch: main (947)",
        "CPU Type: Test CPU",
        "GPU Device: Test GPU",
        "Active render capability overrides:",
        "\tID 0 - Disable Deferred Rendering",
        "\tID 2 - Disable Multithreaded Shader Compilation",
        std::string(ClientConsole::GetWelcomeText(0)),
    };
    EXPECT_EQ(LinesSince(before), expected);
    console.Toggle();
    // The second Toggle closes the window and this one opens it again, now without repeating the
    // information or the welcome.
    console.Toggle();
    EXPECT_EQ(console.GetLineCount(), before + expected.size());
    EXPECT_TRUE(console.GetWindow()->IsOpen());
}

TEST_F(ClientConsoleTest, WelcomeFollowsTheInterfaceLanguage)
{
    // Some languages have no welcome text and give an empty string; the opening below uses one of
    // them.
    EXPECT_EQ(ClientConsole::GetWelcomeText(4), "");
    EXPECT_EQ(ClientConsole::GetWelcomeText(5), "");
    EXPECT_EQ(ClientConsole::GetWelcomeText(6),
              "Esta es la consola de desarrolador. Para cerrarla, pulsa las teclas ALT-`, ALT-\xC2\xB2 or "
              "ALT-\xC2\xA7 en tu teclado.");
    // The literal is split because a hex escape takes in all hex digits that follow it. Without
    // the break after \x9F, the e of "en" would become part of the escape, and the c of "cken"
    // after \xBC likewise.
    EXPECT_EQ(ClientConsole::GetWelcomeText(1),
              "Das ist die Entwicklerkonsole. Zum Schlie\xC3\x9F"
              "en, die Tasten ALT+`, ALT+\xC2\xB2 oder ALT+\xC2\xA7 dr\xC3\xBC"
              "cken.");
    host.language = 5;
    const std::size_t before = console.GetLineCount();
    console.Toggle();
    const std::vector<ConsoleLine> lines = console.CopyLines();
    ASSERT_GT(lines.size(), before);
    // An empty welcome is still printed as a line of its own at notice level, not skipped.
    EXPECT_EQ(lines.back().text, "");
    EXPECT_EQ(lines.back().level, DevConsole::kLevelNotice);
}

TEST_F(ClientConsoleTest, LiveAccountsWithoutRightsCannotOpenInLaunchModesSevenAndEight)
{
    host.environment = 0;
    host.launchMode = 7;
    console.Toggle();
    // No window is attached yet, so the wish to open is read from the console itself. A refused
    // Toggle leaves no request and prints nothing, not even the information lines.
    EXPECT_FALSE(console.IsOpenRequested());
    EXPECT_EQ(console.GetLineCount(), 0u);
    // Rights 1 are enough to open the console here, while the developer commands in environment 0
    // need 2.
    host.rights = 1;
    console.Toggle();
    EXPECT_TRUE(console.IsOpenRequested());
    // The window made afterwards opens as asked.
    ui::RecordingConsoleCanvas canvas;
    console.AttachWindow(canvas, nullptr, {});
    EXPECT_TRUE(console.GetWindow()->IsOpen());
}

TEST_F(ClientConsoleTest, StateChangeClosesTheCompletionPopUp)
{
    ui::RecordingConsoleCanvas canvas;
    console.AttachWindow(canvas, nullptr, {});
    console.Toggle();
    console.GetWindow()->ShowMatches({"dl", "dll"}, false, false);
    // Without this check the final one could pass because the pop-up had never been shown.
    ASSERT_TRUE(console.GetWindow()->HasMatches());
    // No Update follows: the pop-up closes within the change notice itself, whereas the command
    // set waits for the next step.
    SetState(20);
    EXPECT_FALSE(console.GetWindow()->HasMatches());
}

// ---- Teleport -------------------------------------------------------------------------------------

TEST_F(ClientConsoleTest, TeleportLinesGoToTheServerRelayed)
{
    host.mainState = 30;
    host.gameUp = true;
    console.Update(0.02f);
    console.RunTeleport(1, 3200, 3201);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].opcode, 50);
    EXPECT_EQ(host.sent[0].connection, ConsoleConnection::Game);
    // The line holds the level, then the map square and the tile within it for each axis, with 64
    // tiles to a square. 3200 is 50 * 64 + 0 and 3201 is 50 * 64 + 1, giving 50,50,0,1.
    EXPECT_EQ(SentText(0), "tele 1,50,50,0,1");
    EXPECT_EQ(host.sent[0].body[1], 1);  // relayed
    EXPECT_EQ(host.sent[0].body[2], 0);

    // Without the forwarding handler the line is an unknown command.
    SetState(10);
    console.Update(0.02f);
    const std::size_t before = console.GetLineCount();
    // The line is run directly and not queued, so the error has no source name or line number in
    // front.
    console.RunTeleport(0, 0, 0);
    EXPECT_EQ(LinesSince(before), std::vector<std::string>{"Unknown developer command: tele"});
}

TEST_F(ClientConsoleTest, CtrlShiftWheelTeleportsALevelFromTheMainThread)
{
    ui::RecordingConsoleCanvas canvas;
    console.AttachWindow(canvas, nullptr, {});
    host.mainState = 30;
    host.gameUp = true;
    console.Update(0.02f);
    // Positions count 512 units to a tile, so this is a little past tile 3200 on one axis and
    // exactly tile 3201 on the other.
    host.player = ConsolePlayerEntity{0, 3200.0f * 512.0f + 100.0f, 3201.0f * 512.0f, 2};

    // Without both keys the window scrolls (closed: not taken).
    host.heldKeys = {ClientConsole::kKeyCtrl};
    // The wheel goes through the window here, which proves that the console's own handler is
    // consulted and declines when one key is missing.
    EXPECT_FALSE(console.GetWindow()->OnWheel(10.0f, 10.0f, 0.0f, -1.0f));
    EXPECT_TRUE(host.posted.empty());

    host.heldKeys = {ClientConsole::kKeyCtrl, ClientConsole::kKeyShift};
    EXPECT_FALSE(console.HandleWheel(0.0f, 0.0f, 0.5f));  // truncates to 0
    // Both keys held and a whole step: the wheel is reported as taken, but the work is only posted
    // to the host.
    EXPECT_TRUE(console.GetWindow()->OnWheel(10.0f, 10.0f, 0.0f, -1.0f));
    EXPECT_TRUE(host.sent.empty());  // nothing sent from the input thread
    host.RunPosted();
    ASSERT_EQ(host.sent.size(), 1u);
    // One step down from level 0 gives -1, sent without clamping. The tiles are one lower than the
    // position on both axes: 3199 is 49 * 64 + 63 and 3200 is 50 * 64 + 0.
    EXPECT_EQ(SentText(0), "tele -1,49,50,63,0");

    // No local player entity: nothing.
    host.player.reset();
    // The wheel is still taken, so the window does not scroll instead, but running the posted work
    // sends nothing.
    EXPECT_TRUE(console.HandleWheel(0.0f, 0.0f, 1.0f));
    host.RunPosted();
    EXPECT_EQ(host.sent.size(), 1u);
}

// ---- Server actions -------------------------------------------------------------------------------

TEST_F(ClientConsoleTest, ServerActionsDriveTheClient)
{
    host.player = ConsolePlayerEntity{2, 1000.5f, 2049.0f, 1};
    host.groundHeight = -480;
    host.fps = 59.9f;
    // Runs one action and returns just the lines it printed.
    auto action = [&](std::int32_t code) {
        const std::size_t before = console.GetLineCount();
        console.RunServerAction(code);
        return LinesSince(before);
    };
    // Codes 1 and 10 are a pair: the first turns the overlays off, the second on again.
    EXPECT_TRUE(action(1).empty());
    EXPECT_FALSE(host.overlaysEnabled);
    action(10);
    EXPECT_TRUE(host.overlaysEnabled);
    action(5);
    EXPECT_EQ(host.screenTextClears, 1);
    // The position is printed in whole tiles: 1000.5 / 512 is 1.95 and gives 1, 2049 / 512 is just
    // over 4 and gives 4.
    EXPECT_EQ(action(15), std::vector<std::string>{"1 4"});
    EXPECT_EQ(action(26), std::vector<std::string>{"-480"});
    ASSERT_EQ(host.groundQueries.size(), 1u);
    EXPECT_EQ(host.groundQueries[0], (std::array<std::int32_t, 3>{2, 1000, 2049}));  // fine units
    // 59.9 is cut down, not rounded to 60.
    EXPECT_EQ(action(28), std::vector<std::string>{"59"});
    action(3);
    action(24);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"content request", "content close"}));
    action(7);
    EXPECT_TRUE(console.IsOpenRequested());
    // Codes without an action must be ignored quietly. The two checks after the loop show that
    // they neither called the host nor cleared the screen text again.
    for (std::int32_t code : {0, 2, 4, 29, 166, 65535})
        EXPECT_TRUE(action(code).empty()) << code;
    EXPECT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.screenTextClears, 1);

    // Without a player entity 15 and 26 print nothing.
    host.player.reset();
    EXPECT_TRUE(action(15).empty());
    EXPECT_TRUE(action(26).empty());
}

TEST_F(ClientConsoleTest, LiveServerCannotTouchTheContentConnectionOrTheConsoleOfPlayers)
{
    host.environment = 0;
    // Missing rights and rights 1 are treated alike: in environment 0 the server's codes 3, 24 and
    // 7 do nothing for such a player.
    for (const std::optional<std::int32_t> rights : {std::optional<std::int32_t>(), std::optional<std::int32_t>(1)}) {
        host.rights = rights;
        console.RunServerAction(3);
        console.RunServerAction(24);
        console.RunServerAction(7);
        EXPECT_TRUE(host.calls.empty());
        EXPECT_FALSE(console.IsOpenRequested());
    }
    // With rights 2 the same three codes work, so the block above comes from the rights and not
    // from the codes.
    host.rights = 2;
    console.RunServerAction(3);
    console.RunServerAction(24);
    console.RunServerAction(7);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"content request", "content close"}));
    EXPECT_TRUE(console.IsOpenRequested());
}

// ---- Forwarded lines (message 50) -----------------------------------------------------------------

TEST(ConsoleLineMessageTest, SizeByteCountsTrimmedCharacters)
{
    const std::optional<std::vector<std::uint8_t>> six = EncodeConsoleLineMessage("  abcdef \t", false, true);
    ASSERT_TRUE(six);
    // The size byte leaves itself out: two flag bytes, six characters and the closing zero make 9.
    // The blanks and the tab around the text are trimmed before counting.
    EXPECT_EQ(*six, (std::vector<std::uint8_t>{9, 0, 1, 'a', 'b', 'c', 'd', 'e', 'f', 0}));
    // One two-byte character is one Windows-1252 byte.
    EXPECT_EQ(*EncodeConsoleLineMessage("\xC3\xA9", true, false), (std::vector<std::uint8_t>{4, 1, 0, 0xE9, 0}));
    // A four-byte sequence counts as two characters.
    EXPECT_EQ(EncodeConsoleLineMessage("\xF0\x9F\x98\x80", false, false)->at(0), 5);

    // 252 characters plus two flags and the zero are 255, the most a size byte can hold. The
    // blanks added around the text do not count, and one more x would need 256, so no message is
    // made.
    const std::string longest(252, 'x');
    const std::optional<std::vector<std::uint8_t>> sent = EncodeConsoleLineMessage(" " + longest + " ", false, false);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->at(0), 255);
    // The size byte itself comes on top of the 255 it counts.
    EXPECT_EQ(sent->size(), 256u);
    EXPECT_FALSE(EncodeConsoleLineMessage(longest + "x", false, false));
}

TEST_F(ClientConsoleTest, ForwardingPicksTheConnectionAndDropsWhatCannotGo)
{
    host.mainState = 20;
    console.Update(0.02f);
    // A line that cannot be sent is dropped, not kept for later: "a" does not turn up once a
    // connection exists.
    console.ForwardToServer("a", false, false);  // nothing connected
    host.gameUp = true;
    console.ForwardToServer("b", false, false);  // lobby state, lobby down: the game connection
    host.lobbyUp = true;
    console.ForwardToServer("c", false, false);
    host.loginState = 3;
    // Both connections are up here, so it is the login state that stops this line.
    console.ForwardToServer("d", false, false);  // during a login
    host.loginState = 0;
    console.ForwardToServer(std::string(253, 'e'), false, false);
    // Set directly and without a step, because the connection is chosen from the host's state when
    // the line is sent and needs no rebuild.
    host.mainState = 30;
    console.ForwardToServer("f", false, false);
    ASSERT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(SentText(0), "b");
    EXPECT_EQ(host.sent[0].connection, ConsoleConnection::Game);
    EXPECT_EQ(SentText(1), "c");
    EXPECT_EQ(host.sent[1].connection, ConsoleConnection::Lobby);
    EXPECT_EQ(SentText(2), "f");
    EXPECT_EQ(host.sent[2].connection, ConsoleConnection::Game);
}

TEST_F(ClientConsoleTest, ServerLinesRunNoCommandOfTheConsoleAndAreNeverSentBack)
{
    host.mainState = 30;
    host.gameUp = true;
    // State 30 with these rights has the developer commands registered, so the silence below comes
    // from the origin of the lines and not from missing commands.
    host.rights = 2;
    host.environmentVariables["HOME"] = "/home/x";
    console.Update(0.02f);
    for (const char* line : {"clientdrop", "env-getvar HOME", "deletekx5caches", "dl a b", "setworld 1 localhost",
                             "tele 0,1,1,1,1"}) {
        SCOPED_TRACE(line);
        // The last argument marks the line as the server's. A line such as tele, which is no
        // console command, would otherwise be forwarded and return to its sender.
        console.Execute(line, false, "server", -1, false, LineOrigin::Server);
    }
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(host.closed.empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(host.credentials.empty());
}

// ---- Client developer commands --------------------------------------------------------------------

TEST_F(ClientConsoleTest, VariableCommandsReadTheClientsVariables)
{
    host.mainState = 30;
    console.Update(0.02f);
    host.varBits[12] = 3;
    // Each entry holds the text to print and, where there is one, the number that becomes the
    // console's last value.
    host.varps[7] = {"41", 41};
    host.varps[8] = {"\"text\"", std::nullopt};

    EXPECT_TRUE(Output("getclientvarpbit").empty());
    // The number is read from the leading digits, so 12abc means 12. Text without leading digits
    // gives -1, which is then reported as unknown.
    EXPECT_EQ(Output("getclientvarpbit 12abc"), std::vector<std::string>{"varpbit[12] = 3"});
    EXPECT_EQ(Output("getclientvarpbit x"), std::vector<std::string>{"Unknown varpbit -1"});
    EXPECT_EQ(Output("getclientvarpbit 13"), std::vector<std::string>{"Unknown varpbit 13"});

    EXPECT_EQ(Output("getclientvarp 7"), std::vector<std::string>{"varp[7] = 41"});
    ASSERT_TRUE(console.GetLast());
    EXPECT_EQ(*console.GetLast(), ConsoleValue(std::int32_t{41}));
    Output("getclientvarp 8");
    // A variable without a number clears the last value, so the 41 from before cannot be mistaken
    // for this result.
    EXPECT_FALSE(console.GetLast());
    // Sets a last value again, so that the clearing by the failed call below can be seen. The same
    // is done once more before the unknown varp.
    Output("getclientvarp 7");
    const std::vector<std::string> usage = Output("getclientvarp");
    ASSERT_FALSE(usage.empty());
    // rfind with position 0 tests for a prefix only; the rest of the usage text is left open.
    EXPECT_EQ(usage[0].rfind("Could not execute 'getclientvarp':", 0), 0u) << usage[0];
    EXPECT_FALSE(console.GetLast());
    Output("getclientvarp 7");
    EXPECT_EQ(Output("getclientvarp 9"), std::vector<std::string>{"Unknown varp 9"});
    EXPECT_FALSE(console.GetLast());
}

TEST_F(ClientConsoleTest, ClientDropClosesTheActiveConnection)
{
    host.mainState = 20;
    console.Update(0.02f);
    Run("clientdrop");  // neither is up
    host.gameUp = true;
    Run("clientdrop");  // lobby state with the lobby down: the game connection
    host.lobbyUp = true;
    host.gameUp = true;
    // With both connections up, state 20 closes the lobby one, whereas state 30 below picks the
    // game one.
    Run("clientdrop");
    SetState(30);
    console.Update(0.02f);
    Run("clientdrop");
    // Four runs leave three entries, since the first had nothing to close.
    EXPECT_EQ(host.closed, (std::vector<ConsoleConnection>{ConsoleConnection::Game, ConsoleConnection::Lobby,
                                                           ConsoleConnection::Game}));
}

TEST_F(ClientConsoleTest, SwitchCommandsReachTheClient)
{
    host.mainState = 30;
    console.Update(0.02f);
    Run("debugcamera");
    Run("360camera");
    Run("toggleoverlays");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"free camera", "360 capture", "world hud"}));
    // This command reports by text and not through host.calls, which is why it is checked apart
    // from the three switches.
    EXPECT_EQ(Output("copydevicetoken"), std::vector<std::string>{"Copied device token to clipboard"});
}

// ---- Login and world commands ---------------------------------------------------------------------

TEST_F(ClientConsoleTest, EndpointCommandsWorkOnTheirScreensOnly)
{
    host.mainState = 20;
    console.Update(0.02f);
    EXPECT_EQ(Output("setworld 72 localhost"),
              std::vector<std::string>{"Client configured to connect to World node 72 on localhost"});
    // The ports are 40000 and 50000 plus the node number, kept in 16 bits. Node 72 gives 40072 and
    // 50072; node 30000 gives 70000 - 65536 = 4464 and 80000 - 65536 = 14464.
    EXPECT_EQ(Output("setworld 30000 10.0.0.7"),
              std::vector<std::string>{"Client configured to connect to World node 30000 on 10.0.0.7"});
    EXPECT_EQ(Output("setlobby 25 localhost"),
              std::vector<std::string>{"This command can only be executed in the login screen."});
    SetState(30);
    console.Update(0.02f);
    EXPECT_EQ(Output("setworld 1 localhost"),
              std::vector<std::string>{"This command can only be executed in the login screen or the lobby."});
    EXPECT_EQ(host.calls, (std::vector<std::string>{"world 72 localhost 40072 50072", "world 30000 10.0.0.7 4464 14464"}));
    // setworld applies to the running client and stores nothing, while setlobby below also writes
    // the host and the node number.
    EXPECT_TRUE(host.stored.empty());

    SetState(10);
    console.Update(0.02f);
    host.calls.clear();
    EXPECT_EQ(Output("setlobby 25 lobby.example.net"),
              std::vector<std::string>{"Client configured to connect to Lobby node 25 on lobby.example.net"});
    EXPECT_EQ(host.calls, std::vector<std::string>{"lobby 25 lobby.example.net"});
    EXPECT_EQ(host.stored, (std::map<std::string, std::string>{{"host", "lobby.example.net"}, {"lobbyID", "25"}}));

    // The server names a host and nothing more; a missing argument prints the usage.
    host.calls.clear();
    EXPECT_EQ(Output("setworld 5 evil.example.net:80"),
              std::vector<std::string>{"setworld: 'evil.example.net:80' is not a plain host name or address"});
    EXPECT_EQ(Output("setworld 5").at(0).rfind("Could not execute 'setworld':", 0), 0u);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(ClientConsoleTest, LoginScreenSwitchesAndTokenLogins)
{
    EXPECT_EQ(Output("disableautoworldselect"), std::vector<std::string>{"Auto world select disabled"});
    EXPECT_EQ(Output("enabledesktopsso"), std::vector<std::string>{"Enabled OTL on Desktop"});
    EXPECT_EQ(Output("directlogin-game-sso"),
              std::vector<std::string>{"Warning - We do not have OAuth2 credentials, command ignored"});
    // The same command now logs in, so the warning before it came from the missing token alone.
    host.token = true;
    EXPECT_EQ(Output("directlogin-game-sso"),
              std::vector<std::string>{"Attempting to login to world using OAuth2 credentials"});
    EXPECT_EQ(Output("directlogin-lobby-sso"), std::vector<std::string>{"Attempting to login to lobby"});
    EXPECT_EQ(host.calls, (std::vector<std::string>{"auto world select off", "desktop sign-on",
                                                    "game login with token", "lobby login with token"}));

    SetState(20);
    console.Update(0.02f);
    host.calls.clear();
    // Away from the login screen the two switches are ignored without a word, while the lobby
    // login answers with a warning. None of the three reaches the host.
    EXPECT_TRUE(Output("disableautoworldselect").empty());
    EXPECT_TRUE(Output("enabledesktopsso").empty());
    EXPECT_EQ(Output("directlogin-lobby-sso"),
              std::vector<std::string>{"Warning - Command only available on login screen"});
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(ClientConsoleTest, DirectLoginKeepsThePasswordOutOfEchoHistoryAndSettings)
{
    // dll is registered for environment 1, and the step below builds the set for it before any
    // line is run.
    host.environment = 1;
    console.Update(0.02f);
    // Each hidden word is replaced by stars of the same length: six for s3cret, then two and four
    // for pw and 1234. The account name stays readable.
    EXPECT_EQ(Run("dl alice s3cret"),
              (std::vector<std::string>{"dl alice ******", "Attempting direct login as: alice"}));
    EXPECT_EQ(Run("dll bob pw 1234"),
              (std::vector<std::string>{"dll bob ** ****", "Attempting direct login as: bob"}));
    // The masking is for display only; the login receives the real words, with the optional third
    // one in brackets.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"game login alice s3cret []", "lobby login bob pw [1234]"}));
    EXPECT_EQ(host.credentials, (std::map<std::string, std::string>{{"alice", "s3cret"}, {"bob", "pw"}}));
    // Settings keep just the last account name, bob, with no password beside it. The passwords are
    // in the credential store above, one for each account.
    EXPECT_EQ(host.stored, (std::map<std::string, std::string>{{"username", "bob"}}));
    // Standard output sees the masked echo only.
    EXPECT_EQ(sink->text.find("s3cret"), std::string::npos);

    host.calls.clear();
    host.credentials.clear();
    const std::vector<std::string> usage = Output("directlogin carol");
    EXPECT_EQ(usage.at(0).rfind("Could not execute 'directlogin':", 0), 0u);
    EXPECT_TRUE(host.calls.empty());
    // A call with too few words stops before anything is kept, so no credential entry is made for
    // carol.
    EXPECT_TRUE(host.credentials.empty());
}

TEST_F(ClientConsoleTest, OtherLoginCommands)
{
    EXPECT_EQ(Output("openshop"), std::vector<std::string>{"Usage: openshop <id> (eg: openshop 1)"});
    // The usage hint is a warning, which its text alone would not show.
    EXPECT_EQ(console.CopyLines().back().level, DevConsole::kLevelWarning);
    EXPECT_TRUE(Output("openshop 1").empty());
    EXPECT_TRUE(Output("review").empty());
    EXPECT_EQ(Output("deletekx5caches"), std::vector<std::string>{"Kx5DiskCache has been deleted"});
    // Of the four commands run in this test, only deletekx5caches reaches the host.
    EXPECT_EQ(host.calls, std::vector<std::string>{"delete caches"});
}

TEST_F(ClientConsoleTest, EnvironmentReadsNeverShowSecrets)
{
    // The names decide what is hidden: one with TOKEN, one with SESSION and a lower-case password,
    // so letter case does not matter for that word.
    host.environmentVariables = {{"PATH", "/usr/bin"}, {"EMPTY", ""}, {"KV_ACCESS_TOKEN", "tok-123"},
                                 {"my_password", "hunter2"}, {"KV_SESSION_ID", "sess-9"}};
    EXPECT_EQ(Output("env-getvar PATH"), std::vector<std::string>{"'PATH' is mapped to '/usr/bin'"});
    // An empty variable is still a set one and differs from the missing NOPE.
    EXPECT_EQ(Output("env-getvar EMPTY"), std::vector<std::string>{"'EMPTY' is mapped to ''"});
    EXPECT_EQ(Output("env-getvar NOPE"), std::vector<std::string>{"Unable to get process environment variable"});
    EXPECT_EQ(Output("env-getvar KV_ACCESS_TOKEN"), std::vector<std::string>{"'KV_ACCESS_TOKEN' is set"});
    EXPECT_EQ(Output("env-getvar my_password"), std::vector<std::string>{"'my_password' is set"});
    EXPECT_EQ(Output("env-getvar KV_SESSION_ID"), std::vector<std::string>{"'KV_SESSION_ID' is set"});
    // A missing variable with a secret name gets its own answer, which says whether it is set and
    // nothing more.
    EXPECT_EQ(Output("env-getvar KV_REFRESH_TOKEN"), std::vector<std::string>{"'KV_REFRESH_TOKEN' is not set"});
    // Goes over all console lines, echoes included, and not just the answers compared above.
    for (const ConsoleLine& line : console.CopyLines()) {
        for (const char* secret : {"tok-123", "hunter2", "sess-9"})
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
    }

    // Not in the live environment at all.
    host.environment = 0;
    // The changed environment takes effect with a rebuild, so one is asked for here.
    SetState(10);
    console.Update(0.02f);
    EXPECT_FALSE(Has("env-getvar"));
}

TEST_F(ClientConsoleTest, DisplayFpsCommandsSelectPanelsGraphsAndHoverThenToggle)
{
    using graphics::OverlayManager;
    graphics::RecordingOverlayRenderer renderer;
    OverlayManager overlays(renderer, 10);
    // The last id, 30, belongs to none of the display sets, so it must stay hidden in all the
    // steps below.
    const std::int32_t ids[] = {OverlayManager::kMainFps, OverlayManager::kRenderFps, OverlayManager::kMemory,
                                OverlayManager::kDiskCache, OverlayManager::kNetwork, 30};
    struct IdPanel final : graphics::OverlayPanel {
        using OverlayPanel::OverlayPanel;
        void Draw(std::uint64_t, std::int32_t, std::int32_t) override {}
    };
    for (const std::int32_t id : ids)
        overlays.AddPanel(kor::MakeShared<IdPanel>(overlays, id, false));
    // The registrar refers to the local overlay manager and runs again on each rebuild, so the
    // console must take no step after this test body has ended.
    console.SetRegistrar(ClientConsole::RegistrarSlot::FrameRateDisplay,
                         [&overlays](ClientConsole& c) { RegisterDisplayFpsCommands(c, overlays); });
    console.Update(0.02f);
    // Reads the selection from the panels' own flags. This is separate from m_shown, which says
    // whether the overlays are displayed at all.
    auto visible = [&overlays] {
        std::vector<std::int32_t> out;
        for (const auto& panel : overlays.GetPanels()) {
            if (panel->m_visible)
                out.push_back(panel->GetId());
        }
        return out;
    };
    const std::vector<std::int32_t> full = {2, 1, 9, 11, 20};
    // A command selects its panels, graphs and hover setting and then flips m_shown. After
    // displayfpsfull the display is on, so displayfpssmall first hides it while already selecting
    // 2 and 1, and running it again shows just those.
    const struct {
        const char* line;
        bool shown;
        std::vector<std::int32_t> panels;
        bool graphs, hover;
    } steps[] = {
        {"displayfps", true, full, true, false},
        {"displayfps", false, full, true, false},
        {"displayfpsfull", true, full, true, true},
        {"displayfpssmall", false, {2, 1}, false, false},  // hides, keeping the small set for next time
        {"displayfpssmall", true, {2, 1}, false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        Run(step.line);
        EXPECT_EQ(overlays.m_shown, step.shown);
        EXPECT_EQ(visible(), step.panels);
        EXPECT_EQ(overlays.m_showGraphs, step.graphs);
        EXPECT_EQ(overlays.m_hoverExpansion, step.hover);
        // These commands leave no last value behind for a later line to pick up.
        EXPECT_FALSE(console.GetLast().has_value());
    }

    // Without an overlay manager the commands are not registered.
    host.overlayManager = false;
    // Passing the current state again is enough to have the set rebuilt.
    SetState(host.mainState);
    console.Update(0.02f);
    EXPECT_FALSE(Has("displayfps"));
}

}  // namespace
}  // namespace kor
