#include "core/http/HttpRequest.h"
#include "core/testing/WaitFor.h"
#include "sk2client/tests/client/ClientStartSupport.h"
#include "sk2client/tests/launcher/LauncherTestSupport.h"
#include "test-world/ConfigPageServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

// How a start ends: every failure has its own exit code and a last log line that says why, and
// the failures that can be known before the window opens end the start before it does. The
// client runs on the recording fakes and a manual clock; pages come from a loopback page server
// through the real page request, launchers through real pipes.
namespace kor::clienttest {
namespace {

using Failure = Client::StartFailure;
using PageMode = testworld::ConfigPageServer::Mode;

constexpr std::int32_t Code(Failure failure) { return static_cast<std::int32_t>(failure); }

// The line the start ends with, for a failure.
std::string EndLine(Failure failure, const std::string& why)
{
    return "start-up ends (exit code " + std::to_string(Code(failure)) + "): " + why;
}

std::string Page(const std::string& token = "pagetoken", const std::string& ports = "param=45=43594\n",
                 std::int32_t version = 945)
{
    return "server_version=" + std::to_string(version) + "\nparam=27=1\nparam=35=127.0.0.1\n" + ports +
           "param=29=" + token + "\nparam=25=1\nparam=5=0\nparam=6=0\n";
}

// What Init left: its result, the exit code, the last line logged during it, the windows opened.
struct Outcome {
    bool started = false;
    std::int32_t exitCode = -1;
    std::string lastLine;
    std::uint32_t windows = 0;
    std::vector<std::string> lines;
};

Outcome RunInit(ClientFixture& f, const LaunchSettings& settings)
{
    // A safety net for waits that must end by themselves: far past the page wait the start is
    // cancelled, so a wait that ignores its bound fails the checks instead of hanging.
    const std::uint64_t start = f.clock.now;
    std::function<void()> inner = f.sleeper.afterSleep;
    f.sleeper.afterSleep = [&f, start, inner] {
        if (inner)
            inner();
        if (f.clock.now - start > 4 * Client::kConfigWaitMs * apptest::kMs)
            f.client->SetRunning(false);
    };
    CapturedLog& log = CapturedLog::Start();
    Outcome outcome;
    outcome.started = f.client->Init(settings);
    outcome.lines = log.Take();
    outcome.exitCode = f.client->GetExitCode();
    outcome.lastLine = outcome.lines.empty() ? std::string() : outcome.lines.back();
    outcome.windows = f.windowsOpened;
    return outcome;
}

// A started client (window open, exit code 0), or one whose start ended with cause and whose last
// line ends with why, without a window.
void ExpectStarted(const Outcome& outcome)
{
    EXPECT_TRUE(outcome.started) << outcome.lastLine;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.windows, 1u);
}

void ExpectEnded(const Outcome& outcome, Failure cause, const std::string& why, std::uint32_t windows = 0)
{
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.exitCode, Code(cause));
    EXPECT_TRUE(outcome.lastLine.ends_with(EndLine(cause, why))) << outcome.lastLine;
    EXPECT_EQ(outcome.windows, windows);
}

std::vector<std::string> WithParameter(std::vector<std::string> words, const std::string& name,
                                       const std::string& value)
{
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
        if (words[i] == name) {
            words[i + 1] = value;
            return words;
        }
    }
    words.push_back(name);
    words.push_back(value);
    return words;
}

std::vector<std::string> WithStray(std::vector<std::string> words, const std::vector<std::string>& stray)
{
    words.insert(words.end(), stray.begin(), stray.end());
    return words;
}

// A fresh private runtime folder for the launcher pipes, with the given mode, as XDG_RUNTIME_DIR
// for the test's life.
class ScopedRuntimeFolder {
public:
    explicit ScopedRuntimeFolder(mode_t mode)
    {
        char pattern[] = "/tmp/sk2client-runtime-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        m_path = made ? made : "/tmp";
        ::chmod(m_path.c_str(), mode);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            m_previous = old;
        ::setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }
    ~ScopedRuntimeFolder()
    {
        if (m_previous)
            ::setenv("XDG_RUNTIME_DIR", m_previous->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::optional<std::string> m_previous;
};

// The pipe's threads settle (connect or fail) before the manual clock moves on, so that the
// launcher wait sees the pipe's own outcome rather than its time limit.
void SettlePipeBeforeEachSleep(ClientFixture& f)
{
    f.sleeper.afterSleep = [&f] {
        if (ClientPipe* pipe = f.client->GetPipe())
            core::testing::WaitFor([pipe] { return pipe->GetState() != launcher::LauncherSession::kClosed; });
    };
}

TEST(ClientStartFailureTest, EachFailureHasItsExitCodeAndLastLine)
{
    struct Row {
        const char* name;
        std::vector<std::string> words;
        std::function<void(ClientFixture&)> prepare;
        // Set: a fresh runtime folder of this mode holds the launcher pipes, and the words name a
        // launcher ("{pipe}" in why stands for its pipe, "{folder}" for the folder).
        std::optional<mode_t> runtimeFolder;
        std::optional<Failure> cause;  // none: exit code 0
        std::string why;               // the end of the last line
        std::uint32_t windows;
    };
    const std::string launchUrl = "sk-launchs://launch.example.net/jav_config.ws";
    const Row rows[] = {
        {"no arguments: the launch address goes to the URL handler", {}, {}, {}, std::nullopt,
         "not started by the launcher: handing the launch address to the system", 0},
        {"a refused page", {launchUrl},
         [](ClientFixture& f) {
             f.fakes.engine.pageAnswers.push_back({PageRequest::kDone, 200, Page("pagetoken", "param=45=1\n", 946)});
         },
         {}, Failure::PageRefused, "the configuration page asks for client 946; this is 945", 0},
        {"no page within 30 s", {launchUrl}, {}, {}, Failure::NoPage,
         "no usable configuration page within 30 seconds from https://launch.example.net/jav_config.ws (no answer)", 0},
        {"a launch address outside the allowed services", {"https://evil.example/jav_config.ws"}, {}, {},
         Failure::LaunchArguments,
         "the launch address names no allowed configuration service (launch.example.net or this machine)", 0},
        {"incomplete launch arguments", {"launcher", "1A"}, {}, {}, Failure::LaunchArguments,
         "launch parameter 27 (main server number) is missing or 0", 0},
        {"one word that is no launch address", {"foo"}, {}, {}, Failure::LaunchArguments,
         "word 1 \"foo\" is neither a launch address, a launcher parameter (0 to 59, launcher, steam, "
         "automate_ip, automate_port) nor an option",
         0},
        {"a stray word after the launcher's", WithStray(LauncherWords(), {"foo"}), {}, {}, Failure::LaunchArguments,
         "word " + std::to_string(LauncherWords().size() + 1) +
             " \"foo\" is neither a launch address, a launcher parameter (0 to 59, launcher, steam, "
             "automate_ip, automate_port) nor an option",
         0},
        {"a second value for a parameter", WithStray(LauncherWords(), {"2", "notaport"}), {}, {},
         Failure::LaunchArguments,
         "word " + std::to_string(LauncherWords().size() + 1) + " \"2\" is given a second time (first as word 9)", 0},
        {"an unreachable launcher", LauncherWords(), SettlePipeBeforeEachSleep, 0700, Failure::LauncherUnreachable,
         "no launcher answers on pipe {pipe}", 0},
        {"an unsafe runtime folder", LauncherWords(), {}, 0777, Failure::PipeFolderUnsafe,
         "the launcher pipe cannot be used: pipe folder {folder}: open to other users (mode 777)", 0},
        {"a store platform that does not start", WithParameter(LauncherWords(), "steam", "1"),
         [](ClientFixture& f) { f.fakes.login.storePlatformResult = false; }, {}, Failure::StorePlatform,
         "the store platform was asked for and did not start", 0},
        {"no render device", LauncherWords(), [](ClientFixture& f) { f.Render().SetCreateContextResult(false); }, {},
         Failure::RenderDevice, "the window's render device could not be made", 1},
        {"a start", LauncherWords(), {}, {}, std::nullopt,
         "loading screen shown: the client was not started by a connected launcher", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClientFixture f;
        f.Make(false, true);
        if (row.prepare)
            row.prepare(f);
        std::optional<ScopedRuntimeFolder> runtime;
        std::uint64_t pipeId = 0;
        std::string why = row.why;
        if (row.runtimeFolder) {
            runtime.emplace(*row.runtimeFolder);
            pipeId = testing::NextPipeId();
            for (auto [mark, text] : {std::pair<std::string, std::string>{"{pipe}", ClientPipe::MakeName(pipeId)},
                                      std::pair<std::string, std::string>{"{folder}", runtime->Path()}}) {
                if (const std::size_t at = why.find(mark); at != std::string::npos)
                    why.replace(at, mark.size(), text);
            }
        }
        const Outcome outcome = RunInit(f, Settings(row.words, pipeId));
        if (row.cause) {
            ExpectEnded(outcome, *row.cause, why, row.windows);
        } else {
            EXPECT_EQ(outcome.exitCode, 0);
            EXPECT_TRUE(outcome.lastLine.ends_with(why)) << outcome.lastLine;
            EXPECT_EQ(outcome.windows, row.windows);
        }
        EXPECT_EQ(f.client->GetPipe(), nullptr);
    }
}

// Numbers in launcher arguments are read strictly: a value out of its range or not a number ends
// the start before any window, with the argument's exit code, rather than starting on a wrapped
// value.
TEST(ClientStartFailureTest, MalformedLaunchNumbersEndTheStartBeforeAnyWindow)
{
    struct Row {
        const char* name;
        const char* value;
        const char* why;  // null: the start goes on
    };
    const Row rows[] = {
        {"45", "70000", "launch parameter 45 \"70000\" is not a port (0 to 65535)"},
        {"45", "abc", "launch parameter 45 \"abc\" is not a port (0 to 65535)"},
        {"48", "-1", "launch parameter 48 \"-1\" is not a port (0 to 65535)"},
        {"27", "4294967297", "launch parameter 27 \"4294967297\" is not a server number (0 to 2147483647)"},
        {"38", "99999999999999999999",
         "launch parameter 38 \"99999999999999999999\" is not a server number (0 to 2147483647)"},
        {"57", "1.5", "launch parameter 57 \"1.5\" is not a time in milliseconds (0 to 2147483647)"},
        {"5", "x", "launch parameter 5 \"x\" is not a product (0 to 5)"},
        {"launcher", "zz", "launcher identifier \"zz\" is not 1 to 16 hexadecimal digits"},
        {"45", "65535", nullptr},
        {"27", "2147483647", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + "=" + row.value);
        ClientFixture f;
        f.Make(false, true);
        const Outcome outcome = RunInit(f, Settings(WithParameter(LauncherWords(), row.name, row.value)));
        if (row.why)
            ExpectEnded(outcome, Failure::LaunchArguments, row.why);
        else
            ExpectStarted(outcome);
        // Malformed words are not a start without the launcher: no hand-off.
        EXPECT_EQ(f.fakes.log.Count("engine", "OpenUrl"), 0u);
    }
}

// The content login's length byte holds token length + 10: a longer token ends the start before
// any window, whether the launcher or the page brought it, and is never written as a wrapped frame.
TEST(ClientStartFailureTest, ClientTokensThatDoNotFitTheLoginBlockEndTheStart)
{
    net::HttpLibraryScope http;
    testworld::ConfigPageServer server(Page());
    ASSERT_TRUE(server.IsListening());
    const std::string url = "sk-launch://127.0.0.1:" + std::to_string(server.GetPort()) + "/k=5/l=0/jav_config.ws";
    for (const std::size_t length : std::vector<std::size_t>{0, 245, 246, 300, 4096}) {
        const std::string token(length, 't');
        const bool fits = length <= Client::kMaxClientTokenBytes;
        const std::string why = "the client token (launch parameter 29) is " + std::to_string(length) +
                                " bytes; the content login carries at most 245";
        {
            SCOPED_TRACE("launcher, token of " + std::to_string(length));
            ClientFixture f;
            f.Make(false, true);
            const Outcome outcome = RunInit(f, Settings(LauncherWords(token)));
            if (fits) {
                ExpectStarted(outcome);
                const std::vector<std::uint8_t> block = f.client->BuildContentLoginBlock();
                ASSERT_EQ(block.size(), length + 12);
                EXPECT_EQ(block[1], length + 10);
            } else {
                ExpectEnded(outcome, Failure::TokenTooLong, why);
            }
        }
        {
            SCOPED_TRACE("page, token of " + std::to_string(length));
            server.SetPageText(Page(token));
            ClientFixture f;
            f.Make(false, true);
            f.fakes.engine.realPageRequests = true;
            const Outcome outcome = RunInit(f, Settings({url}));
            if (fits)
                ExpectStarted(outcome);
            else
                ExpectEnded(outcome, Failure::TokenTooLong, why);
        }
    }
    // Taken without Init's check, a long token still makes no block, and the game start ends.
    server.SetPageText(Page(std::string(246, 't')));
    ClientFixture f;
    f.fakes.engine.realPageRequests = true;
    ASSERT_TRUE(f.client->FetchConfigPage(Settings({url})));
    EXPECT_TRUE(f.client->BuildContentLoginBlock().empty());
    EXPECT_FALSE(f.client->StartGame());
}

// Pages from a loopback page server through the real request, in a table: each row is served
// from the start, so that every attempt of the 30-second wait gets the same answer.
struct PageRow {
    const char* name;
    PageMode mode;
    std::string text;
    std::string why;  // empty: accepted
};

// Runs Init against the page server for each row and checks how the start ends.
void RunPageRows(const std::vector<PageRow>& rows,
                 const std::function<void(const PageRow&, const Outcome&)>& extra = {})
{
    net::HttpLibraryScope http;
    for (const PageRow& row : rows) {
        SCOPED_TRACE(row.name);
        testworld::ConfigPageServer server(row.text);
        ASSERT_TRUE(server.IsListening());
        server.SetMode(row.mode);
        const std::string address = "http://127.0.0.1:" + std::to_string(server.GetPort()) + "/k=5/l=0/jav_config.ws";
        ClientFixture f;
        f.Make(false, true);
        f.fakes.engine.realPageRequests = true;
        const Outcome outcome = RunInit(f, Settings({"sk-launch" + address.substr(4)}));
        if (row.why.empty()) {
            ExpectStarted(outcome);
            EXPECT_EQ(server.GetRequestCount(), 1u);
        } else {
            ExpectEnded(outcome, Failure::NoPage,
                        "no usable configuration page within 30 seconds from " + address + " (" + row.why + ")");
            // Failed fetches are retried once a second until the limit.
            EXPECT_GE(server.GetRequestCount(), 29u);
            EXPECT_LE(server.GetRequestCount(), 31u);
        }
        for (const std::uint64_t limit : f.fakes.engine.pageBodyLimits)
            EXPECT_EQ(limit, Client::kMaxConfigPageBytes);
        if (extra)
            extra(row, outcome);
        if (row.mode == PageMode::Endless) {
            EXPECT_LT(server.GetEndlessBytesSent(), testworld::ConfigPageServer::kEndlessBodyBytes);
        }
    }
}

std::string PaddedPage(std::size_t size)
{
    std::string page = Page();
    page += "#";
    page.append(size - page.size() - 1, 'x');
    page += "\n";
    return page;
}

// A page is at most 1 MiB: an endless answer is cut off and is a failed fetch, like a longer one.
TEST(ClientStartFailureTest, PagesBeyondOneMebibyteAreFailedFetches)
{
    const std::string tooLarge = "response body larger than 1048576 bytes";
    RunPageRows({
        {"an endless body", PageMode::Endless, Page(), tooLarge},
        {"a page of 1 MiB and one byte", PageMode::Serve, PaddedPage(Client::kMaxConfigPageBytes + 1), tooLarge},
        {"a page of exactly 1 MiB", PageMode::Serve, PaddedPage(Client::kMaxConfigPageBytes), ""},
    });
}

// Only a page that holds what the start needs is accepted, and the check comes before any window;
// a failure without an HTTP status says what the transport saw.
TEST(ClientStartFailureTest, OnlyUsablePagesAreAccepted)
{
    std::mt19937 generator(27);
    std::string noise(64 * 1024, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(generator());
    const std::string noServer = "not a usable page: launch parameter 27 (main server number) is missing or 0";
    RunPageRows(
        {
            {"64 KiB of random bytes", PageMode::Serve, noise, noServer},
            {"an empty body", PageMode::Serve, "", noServer},
            {"a web page", PageMode::Serve, "<html><body>Sign in to continue</body></html>\n", noServer},
            {"a page without server ports", PageMode::Serve, Page("pagetoken", ""),
             "not a usable page: launch parameters 45 and 46 (main server ports) are missing or 0"},
            {"a page with a port that is no number", PageMode::Serve, Page("pagetoken", "param=45=http\n"),
             "not a usable page: launch parameter 45 \"http\" is not a port (0 to 65535)"},
            {"a closed connection", PageMode::Close, Page(), "Empty reply from server"},
            {"a server error", PageMode::Fail, Page(), "HTTP status 500"},
            {"a usable page", PageMode::Serve, Page(), ""},
        },
        [](const PageRow& row, const Outcome& outcome) {
            bool accepted = false;
            for (const std::string& line : outcome.lines) {
                EXPECT_EQ(line.find("HTTP status 0"), std::string::npos) << line;
                accepted |= line.find("configuration page accepted") != std::string::npos;
            }
            EXPECT_EQ(accepted, row.why.empty());
        });
}

}  // namespace
}  // namespace kor::clienttest
