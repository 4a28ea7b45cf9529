// The script, console and link messages through the program's side: what a server line may run,
// and which links reach the opener.
#include "sk2client/services/ClientStateSide.h"
#include "sk2client/services/ScriptConsoleSide.h"
#include "sk2client/testing/ShellFakes.h"

#include "console/DevConsole.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor {
namespace {

class ScriptConsoleSideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.AddPart<testing::RecordingConsole>(ClientPart::Console).console = &console;
        console.RegisterCommand("local").handler = [this](ConsoleArgs&) { ran.push_back("local"); };
        ConsoleCommand& remote = console.RegisterCommand("remote");
        remote.handler = [this](ConsoleArgs&) { ran.push_back("remote"); };
        remote.flags = ConsoleCommand::kRunsFromServerLine;
    }

    testing::ServiceEventLog log;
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

TEST_F(ScriptConsoleSideTest, ServerLinesRunOnlyCommandsMarkedForThem)
{
    side.RunServerLine("local");
    side.RunServerLine("remote");
    EXPECT_EQ(ran, std::vector<std::string>{"remote"});
}

TEST_F(ScriptConsoleSideTest, OnlyWebAddressesReachTheOpener)
{
    side.OpenUrl("https://example.test/a");
    side.OpenUrl("HTTP://example.test/b");
    side.OpenUrl("file:///etc/passwd");
    side.OpenUrl("-browser-flag");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.test/a", "HTTP://example.test/b"}));
}

}  // namespace
}  // namespace kor
