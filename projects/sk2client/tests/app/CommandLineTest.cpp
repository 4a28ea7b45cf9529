/*
 * Checks command-line handling in two stages: splitting a raw line into words, then reading name
 * and value pairs from those words into the application's settings. The fixture joins the stages,
 * with the program path as word 0, so option names fall on words 1, 3, 5 and so on. Waiting for a
 * debugger runs on the fake clock, and the recorded sleeps show how long it would have taken.
 */
#include "sk2client/app/CommandLine.h"
#include "sk2client/tests/app/AppFakes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace kor::apptest;
using Words = std::vector<std::string>;

TEST(SplitCommandLineTest, Table)
{
    struct Case {
        const char* line;
        Words words;
    };
    // Only spaces separate words; a tab stays inside one. A quoted stretch is a word of its own,
    // even when empty, and text touching it is lost: ab"cd ef"gh yields just cd ef. A quote that
    // is never closed drops its word.
    const Case cases[] = {
        {"-server 10.0.0.5 -port 43594", {"-server", "10.0.0.5", "-port", "43594"}},
        {"   leading  and   repeated   ", {"leading", "and", "repeated"}},
        {"\"a b\" c", {"a b", "c"}},
        {"ab\"cd ef\"gh ij", {"cd ef", "ij"}},
        {"\"\"", {""}},
        {"x \"\" y", {"x", "", "y"}},
        {"tab\there", {"tab\there"}},
        {"one \"unterminated word", {"one"}},
        {"\"a\"\"b\"", {"a", "b"}},
        {"", {}},
        {"    ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(kor::SplitCommandLine(nullptr, c.line), c.words);
    }
    // A program path that is not null becomes the first word, and a null line adds nothing after
    // it.
    EXPECT_EQ(kor::SplitCommandLine("/opt/sk2/client", "a b"), (Words{"/opt/sk2/client", "a", "b"}));
    EXPECT_EQ(kor::SplitCommandLine("/opt/sk2/client", nullptr), Words{"/opt/sk2/client"});
}

class ParseCommandLineTest : public ::testing::Test {
protected:
    // Relies on the declaration order below: clock, sleeper and probe must exist before the
    // application that refers to them.
    ParseCommandLineTest() : sleeper(clock), app(clock, sleeper, &probe) {}

    void Parse(const char* line)
    {
        kor::LaunchSettings settings;
        settings.arguments = kor::ArgList(kor::SplitCommandLine("/opt/sk2/client", line));
        app.ParseCommandLine(settings);
    }

    FakeClock clock;
    FakeSleeper sleeper;
    FakeDebuggerProbe probe;
    TestApp app;
};

TEST_F(ParseCommandLineTest, EngineOptions)
{
    Parse("-server 10.0.0.5 -port 43594 -httpport 8080 -clienttoken tok -toolserver 10.1.1.1 -toolport 7000 "
          "-automate_ip 192.168.0.9 -automate_port 4444");
    EXPECT_EQ(app.GetServer(), "10.0.0.5");
    EXPECT_EQ(app.GetPort(), "43594");
    EXPECT_EQ(app.GetHttpPort(), "8080");
    EXPECT_EQ(app.GetClientToken(), "tok");
    EXPECT_EQ(app.GetToolServer(), "10.1.1.1");
    EXPECT_EQ(app.GetToolPort(), "7000");
    EXPECT_EQ(app.GetAutomateIp(), "192.168.0.9");
    EXPECT_EQ(app.GetAutomatePort(), "4444");
    EXPECT_EQ(app.noArgumentCalls, 0);
    // Without the -debugger option the probe is not asked even once.
    EXPECT_EQ(probe.attachChecks, 0);
}

TEST_F(ParseCommandLineTest, NamesOnlyAtOddPositionsAndEmptyValuesIgnored)
{
    struct Case {
        const char* line;
        const char* server;
        const char* toolPort;
        const char* clientToken;
    };
    const Case cases[] = {
        {"x -server 10.0.0.5", "", "", "qlx"},            // the name stands at a value position
        {"-toolport", "", "", "qlx"},                     // no value after the last word
        {"-clienttoken \"\"", "", "", "qlx"},             // an empty value keeps the default
        {"-server a -server b -toolport 9", "a", "9", "qlx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new application for each case, so a value set by one line cannot show up in the next.
        FakeClock caseClock;
        FakeSleeper caseSleeper(caseClock);
        TestApp caseApp(caseClock, caseSleeper, &probe);
        kor::LaunchSettings settings;
        settings.arguments = kor::ArgList(kor::SplitCommandLine("/opt/sk2/client", c.line));
        caseApp.ParseCommandLine(settings);
        EXPECT_EQ(caseApp.GetServer(), c.server);
        EXPECT_EQ(caseApp.GetToolPort(), c.toolPort);
        EXPECT_EQ(caseApp.GetClientToken(), c.clientToken);
        EXPECT_EQ(caseApp.GetToolServer(), "127.0.0.1");
    }
}

TEST_F(ParseCommandLineTest, OnlyTheProgramPathMeansNoArguments)
{
    Parse(nullptr);
    EXPECT_EQ(app.noArgumentCalls, 1);
    // One word beyond the path is enough to count as arguments, even though -port has no value
    // here, so the count stays at 1.
    Parse("-port");
    EXPECT_EQ(app.noArgumentCalls, 1);
}

TEST_F(ParseCommandLineTest, DebuggerWaitsTenTimesASecondUntilAttached)
{
    probe.attachAfterChecks = 3;
    Parse("-debugger 1");
    // Three failed checks are each followed by a 100 ms sleep; the fourth succeeds and ends the
    // wait without another.
    EXPECT_EQ(probe.attachChecks, 4);
    EXPECT_EQ(sleeper.forRequests, (std::vector<std::uint64_t>(3, 100 * kMs)));

    // Return ends the wait without a debugger.
    probe.attachChecks = 0;
    // Puts attaching out of reach, so that only Return can end the wait: five refusals give five
    // sleeps, and the sixth check ends it.
    probe.attachAfterChecks = 1'000'000;
    probe.returnChecks = 0;
    probe.returnAfterChecks = 5;
    sleeper.forRequests.clear();
    Parse("-debugger yes");
    EXPECT_EQ(probe.returnChecks, 6);
    EXPECT_EQ(sleeper.forRequests.size(), 5u);

    // An empty value does not wait.
    probe.attachChecks = 0;
    Parse("-debugger \"\"");
    EXPECT_EQ(probe.attachChecks, 0);
}

}  // namespace
