// The script, console and link messages through the program's side: what a server line may run,
// and which links reach the opener.
#include "sk2client/services/ClientStateSide.h"
#include "sk2client/services/ScriptConsoleSide.h"
#include "sk2client/testing/ShellFakes.h"

#include "console/DevConsole.h"
#include "console/testing/StringEchoSink.h"
#include "console/window/ConsoleWindow.h"
#include "console/window/testing/RecordingConsoleCanvas.h"
#include "content/testing/TempCacheRoots.h"
#include "sk2client/console/ClientConsole.h"
#include "sk2client/testing/FakeConsoleHost.h"
#include "sk2client/testing/FakeStorePlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor {
namespace {

// Each test drives a ScriptConsoleSide over a fake host whose console part points at the fixture's
// own DevConsole. The command handlers and the opener only append to ran and opened, so a test
// judges routing by the contents and order of those two vectors.
class ScriptConsoleSideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.AddPart<testing::RecordingConsole>(ClientPart::Console).console = &console;
        console.RegisterCommand("local").handler = [this](ConsoleArgs&) { ran.push_back("local"); };
        // "local" keeps its default flags, so the flag set below is what tells the two commands
        // apart when a server line names them.
        ConsoleCommand& remote = console.RegisterCommand("remote");
        remote.handler = [this](ConsoleArgs&) { ran.push_back("remote"); };
        remote.flags = ConsoleCommand::kRunsFromServerLine;
    }

    testing::ServiceEventLog log;
    // Members are built in declaration order: log must precede host, and host and state must
    // precede side, which is constructed from both.
    testing::FakeShellHost host{log};
    DevConsole console;
    ClientStateSide state{host};
    std::vector<std::string> opened;
    ScriptConsoleSide side{host, state, [this](const std::string& url) {
                               opened.push_back(url);
                               return true;
                           }};
    std::vector<std::string> ran;
};

// The refused command comes first, so the single "remote" entry also shows that a refusal does not
// stop the next server line.
TEST_F(ScriptConsoleSideTest, ServerLinesRunOnlyCommandsMarkedForThem)
{
    side.RunServerLine("local");
    side.RunServerLine("remote");
    EXPECT_EQ(ran, std::vector<std::string>{"remote"});
}

// The scheme is matched without regard to case, and the address is passed on with its spelling
// unchanged. Other schemes and text without a scheme are dropped.
TEST_F(ScriptConsoleSideTest, OnlyWebAddressesReachTheOpener)
{
    side.OpenUrl("https://example.test/a");
    side.OpenUrl("HTTP://example.test/b");
    side.OpenUrl("file:///etc/passwd");
    side.OpenUrl("-browser-flag");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.test/a", "HTTP://example.test/b"}));
}

// Under an active store platform whose overlay shows pages, links open there (web addresses only);
// an inactive platform or one without the overlay leaves them to the opener.
TEST_F(ScriptConsoleSideTest, TheStoreOverlayTakesLinksWhenItShowsPages)
{
    hal::FakeStorePlatform store;
    host.storePlatform = &store;
    store.overlayEnabled = true;
    // The overlay is already enabled here, but the platform has not been started, so this link
    // goes to the opener.
    side.OpenUrl("https://example.test/inactive");
    store.startable = true;
    ASSERT_TRUE(store.Init());
    side.OpenUrl("https://example.test/overlay");
    // A refused scheme is dropped altogether: it appears neither in the overlay's pages nor in the
    // opener's list.
    side.OpenUrl("javascript:alert(1)");
    store.overlayEnabled = false;
    side.OpenUrl("https://example.test/browser");
    EXPECT_EQ(store.overlayPages, std::vector<std::string>{"https://example.test/overlay"});
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.test/inactive", "https://example.test/browser"}));
}

// The count line shows the total passed in, not the number of names: 7 matches with two names adds
// three lines, the count at index before, then "getx" and "gety".
TEST_F(ScriptConsoleSideTest, ServerMatchesPrintAsLinesWithoutTheConsoleWindow)
{
    const std::size_t before = console.GetLineCount();
    side.PrintMatches("get", false, 7, {"getx", "gety"});
    const std::vector<ConsoleLine> lines = console.CopyLines();
    ASSERT_EQ(lines.size(), before + 3);
    EXPECT_EQ(lines[before].text, "7 matches for 'get'");
    EXPECT_EQ(lines[before + 2].text, "gety");
}

TEST(ScriptConsoleSideWindowTest, ServerMatchesOpenTheWindowsPopUpWithTheCountLine)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    kor::testing::TempCacheRoots roots;
    testing::FakeConsoleHost consoleHost;
    ClientConsole client(consoleHost, ConsoleSetup{{}, std::make_shared<kor::testing::StringEchoSink>(), {}},
                         "client");
    host.AddPart<testing::RecordingConsole>(ClientPart::Console).console = &client;
    ui::RecordingConsoleCanvas canvas;
    // The window has to be attached before GetWindow() is dereferenced on the next line.
    client.AttachWindow(canvas, nullptr, {});
    client.GetWindow()->SetLine("zzq", false);
    ClientStateSide state{host};
    ScriptConsoleSide side{host, state, [](const std::string&) { return true; }};

    const std::size_t before = client.GetLineCount();
    // The window's line is "zzq", while the reply's text has a trailing space. Each entry is cut
    // at its colon, so "zzqa: first" is listed as "zzqa", and the description gives both the total
    // of 12 and the 2 received.
    side.PrintMatches("zzq ", true, 12, {"zzqa: first", "zzqb: second"});
    ui::ConsoleWindow& window = *client.GetWindow();
    EXPECT_TRUE(window.HasMatches());
    EXPECT_EQ(window.GetMatches(), (std::vector<std::string>{"zzqa", "zzqb"}));
    EXPECT_EQ(window.GetMatchDescription(), "<col=ffff80>12</col> matches, <col=ff8080>2 sent");
    // An unchanged line count shows that the pop-up replaces the printed lines.
    EXPECT_EQ(client.GetLineCount(), before);
}

}  // namespace
}  // namespace kor
