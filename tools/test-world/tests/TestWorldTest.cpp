/*
 * Starts the local test world and talks to it over loopback sockets as a client would. Small
 * blocking helpers connect, send and read with deadlines, and one shared check compares a parsed
 * argument table with the world's ports, whether the table came from the launcher words or from
 * the config page. The fixture gives each of its tests a fresh world, which the exact request
 * counts rely on. The last two tests use a world with closed content and the standalone program,
 * which is spawned, read through a pipe and stopped by a signal.
 */
#include "test-world/TestWorld.h"

#include "content/testing/FakeContentServer.h"
#include "sk2client/launcher/LaunchArguments.h"
#include "sk2client/services/ClientConfig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

// POSIX leaves this declaration to the program; it passes the test's own environment on to the
// spawned process.
extern char** environ;

namespace kor::testworld {
namespace {

// Limits each wait for a reply, for held requests or for the spawned program, so that a fault
// fails the test instead of hanging it.
constexpr int kDeadlineMs = 10000;

// Opens a blocking connection to loopback. On success the caller owns the descriptor; on failure
// the result is -1 and errno tells the reason, which the closed-content test reads.
int Connect(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes or the deadline passes; timedOut tells which.
std::string ReadAll(int fd, int timeoutMs, bool* timedOut = nullptr)
{
    std::string text;
    // One deadline covers the whole reply, so a peer that sends a byte now and then cannot extend
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        // The remaining time is tested first because a negative timeout would make poll wait
        // forever. A poll error is reported as a timeout too.
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            // The flag is only ever set to true, so the caller must start it as false.
            if (timedOut)
                *timedOut = true;
            return text;
        }
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is the peer's orderly close and a negative result an error such as a reset; both
        // end the text without marking a timeout.
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Returns the open socket without reading from it, so that a test can keep several requests
// pending. The caller closes it.
int SendGet(std::uint16_t port, const std::string& target, const char* method = "GET")
{
    const int fd = Connect(port);
    if (fd < 0)
        return -1;
    // The request asks for the connection to be closed after the reply, because ReadAll takes that
    // close as the end of the response.
    const std::string request =
        std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
}

// Returns the raw response with its status line and headers. A failed connection gives a text of
// its own, so it cannot be mistaken for a server that closes without answering, which gives an
// empty string.
std::string Get(std::uint16_t port, const std::string& target, const char* method = "GET")
{
    const int fd = SendGet(port, target, method);
    if (fd < 0)
        return "connect failed";
    std::string response = ReadAll(fd, kDeadlineMs);
    ::close(fd);
    return response;
}

// Skips the four characters that end the headers. A response without them yields an empty string,
// the same as an empty body, so callers check the status line where the difference matters.
std::string Body(const std::string& response)
{
    const std::size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// Puts a stand-alone program name first, in the place argv[0] has on a real command line.
ArgList WithProgram(std::vector<std::string> words)
{
    words.insert(words.begin(), "dummy_exe");
    return ArgList(std::move(words));
}

// What the world's table must give a client, whether it arrives as launcher arguments or as the
// page's entries.
void ExpectWorldArguments(const LaunchArguments& arguments, const WorldPorts& ports)
{
    EXPECT_TRUE(arguments.IsValid());
    EXPECT_FALSE(arguments.IsSecureHost());
    EXPECT_EQ(arguments.GetLauncherId(), 0u);
    EXPECT_EQ(arguments.GetEnvironmentIndex(), 1);
    EXPECT_EQ(arguments.GetProduct(), &LaunchArguments::kProducts[0]);
    EXPECT_EQ(arguments.GetLanguage(), &LaunchArguments::kLanguages[0]);
    EXPECT_EQ(arguments.GetText(29), "test-world-token");
    for (std::int32_t host : {3, 10, 35, 37, 49})
        EXPECT_EQ(arguments.GetText(host), "127.0.0.1") << host;
    EXPECT_EQ(arguments.GetNumber(27), 1);
    EXPECT_EQ(arguments.GetNumber(45), ports.game[0]);
    EXPECT_EQ(arguments.GetNumber(46), ports.game[1]);
    // The content endpoint: its ports are the stream ports and its plain web address
    // (number + 12000) is the content HTTP face.
    EXPECT_EQ(arguments.GetNumber(47), ports.stream);
    EXPECT_EQ(arguments.GetNumber(48), ports.secondStream);
    // The table holds the web port less 12000, so a port of 20000 would appear as 8000.
    EXPECT_EQ(arguments.GetNumber(2) + 12000, ports.http);
    // Entries 41 and 42 carry the same two ports as 43 and 44.
    for (std::int32_t first : {41, 43}) {
        EXPECT_EQ(arguments.GetNumber(first), ports.game[2]) << first;
        EXPECT_EQ(arguments.GetNumber(first + 1), ports.game[3]) << first;
    }
    EXPECT_EQ(arguments.GetText(40), "http://127.0.0.1:" + std::to_string(ports.page));
}

class TestWorldTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on a world that
    // did not start.
    void SetUp() override { ASSERT_TRUE(m_world.IsRunning()) << m_world.GetError(); }
    TestWorld m_world;
};

TEST_F(TestWorldTest, LauncherArgumentsAndPageCarryTheSameTable)
{
    const WorldPorts& ports = m_world.GetPorts();
    const auto parameters = m_world.GetLaunchParameters();
    ASSERT_EQ(parameters.size(), 59u);
    // The entries are numbered from 1 without gaps and come in order.
    for (std::size_t i = 0; i < parameters.size(); ++i)
        EXPECT_EQ(parameters[i].number, static_cast<std::int32_t>(i + 1));

    LaunchArguments fromLauncher;
    EXPECT_TRUE(fromLauncher.Parse(WithProgram(m_world.GetLauncherArguments())));
    ExpectWorldArguments(fromLauncher, ports);

    // The page read as the client reads it, its entries turned into words as the client turns
    // them.
    const std::string page = m_world.GetPageText();
    ClientConfig config;
    config.Parse(page.data(), page.size());
    EXPECT_EQ(config.GetServerVersion(), 945);
    EXPECT_EQ(config.GetValue("server_branch"), "local");
    EXPECT_EQ(config.GetValue("stream"), "test-world");
    EXPECT_GE(config.GetMessages().size(), 3u);
    EXPECT_EQ(config.GetMessages().at("welcome"), "Local test world\nSign in as tester.");
    ASSERT_EQ(config.GetParams().size(), parameters.size());
    std::vector<std::string> words;
    // Flattens the entries into name, value, name, value, the form in which the launcher's words
    // are parsed as well.
    for (const auto& [name, value] : config.GetParams()) {
        words.push_back(name);
        words.push_back(value);
    }
    LaunchArguments fromPage;
    EXPECT_TRUE(fromPage.Parse(WithProgram(words)));
    ExpectWorldArguments(fromPage, ports);

    // The same config object is parsed again, so the newer version has to replace the one it
    // already holds.
    const std::string newer = m_world.GetPageText(946);
    config.Parse(newer.data(), newer.size());
    EXPECT_EQ(config.GetServerVersion(), 946);
}

TEST_F(TestWorldTest, PageIsServedOnBothPathsWithOrWithoutAQuery)
{
    const std::uint16_t port = m_world.GetPorts().page;
    for (const char* target : {"/k=5/l=0/jav_config.ws", "/l=3/jav_config.ws?binaryType=2",
                               "/k=5/l=6/jav_config.ws?a=1&binaryType=2"}) {
        SCOPED_TRACE(target);
        const std::string response = Get(port, target);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
        EXPECT_EQ(Body(response), m_world.GetPageText());
    }
    // Near misses of the two paths: a missing part, an empty number, a letter after the digits,
    // another k, an extra last character and a ten-digit number.
    for (const char* target : {"/", "/k=5/jav_config.ws", "/l=/jav_config.ws", "/l=1x/jav_config.ws",
                               "/k=6/l=0/jav_config.ws", "/l=0/jav_config.wsx", "/l=1234567890/jav_config.ws"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(Get(port, target).rfind("HTTP/1.1 404 ", 0), 0u);
    }
    EXPECT_EQ(Get(port, "/l=0/jav_config.ws", "POST").rfind("HTTP/1.1 405 ", 0), 0u);
    // Refused requests count as well: 3 served, 7 not found and 1 with the wrong method. The
    // recorded target keeps its query.
    EXPECT_EQ(m_world.GetPageServer().GetRequestCount(), 11u);
    EXPECT_EQ(m_world.GetPageServer().GetTargets().at(1), "/l=3/jav_config.ws?binaryType=2");
}

TEST_F(TestWorldTest, PageServerRefusesFailsAndAnswersANewerVersion)
{
    ConfigPageServer& server = m_world.GetPageServer();
    const std::uint16_t port = m_world.GetPorts().page;
    server.SetMode(ConfigPageServer::Mode::Close);
    // An empty string means that the connection was accepted and then closed without a byte.
    EXPECT_EQ(Get(port, "/l=0/jav_config.ws"), "");
    server.SetMode(ConfigPageServer::Mode::Fail);
    const std::string failed = Get(port, "/l=0/jav_config.ws");
    EXPECT_EQ(failed.rfind("HTTP/1.1 500 ", 0), 0u);
    EXPECT_EQ(Body(failed), "");
    server.SetMode(ConfigPageServer::Mode::Serve);
    m_world.SetServerVersion(946);
    // The line breaks on both sides match the whole line, so a value such as 9460 would not pass.
    EXPECT_NE(Body(Get(port, "/l=0/jav_config.ws")).find("\nserver_version=946\n"), std::string::npos);
    EXPECT_EQ(server.GetRequestCount(), 3u);
}

TEST_F(TestWorldTest, StalledRequestsWaitUntilReleased)
{
    ConfigPageServer& server = m_world.GetPageServer();
    // The mode is set before anything is sent, so that both requests are held.
    server.SetMode(ConfigPageServer::Mode::Stall);
    const int first = SendGet(m_world.GetPorts().page, "/l=0/jav_config.ws");
    const int second = SendGet(m_world.GetPorts().page, "/k=5/l=0/jav_config.ws");
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // A completed send does not mean the server has read the request, so the checks below have to
    // wait for both to arrive.
    ASSERT_TRUE(server.WaitForRequests(2, kDeadlineMs));
    EXPECT_EQ(server.GetStalledCount(), 2u);
    // Nothing is waiting to be read while the requests are held.
    pollfd readable[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    // With a timeout of 0 poll returns at once, and 0 means that neither socket has data or has
    // been closed.
    EXPECT_EQ(::poll(readable, 2, 0), 0);

    // Serving is switched back on before the release, and both held requests then receive the full
    // page.
    server.SetMode(ConfigPageServer::Mode::Serve);
    server.ReleaseStalled();
    for (int fd : {first, second}) {
        bool timedOut = false;
        const std::string response = ReadAll(fd, kDeadlineMs, &timedOut);
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(Body(response), m_world.GetPageText());
        ::close(fd);
    }
    EXPECT_EQ(server.GetStalledCount(), 0u);
    // Only two requests came in, so waiting for a third without a timeout to spend reports false.
    EXPECT_FALSE(server.WaitForRequests(3, 0));
}

// The opening of a login: the byte 14, answered by status 0 and an 8-byte server value.
void ExpectLoginOpening(std::uint16_t port)
{
    const int fd = Connect(port);
    // A fatal check leaves only this helper, so the caller still goes on to its next port.
    ASSERT_GE(fd, 0) << port;
    const std::uint8_t opening = 14;
    ASSERT_EQ(::send(fd, &opening, 1, MSG_NOSIGNAL), 1);
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The nine bytes may arrive in pieces, so reading goes on until they are complete, the peer
    // closes or the deadline passes. The short polls let the deadline be looked at again every 100
    // ms.
    while (reply.size() < 9 && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{fd, POLLIN, 0};
        char chunk[16];
        if (::poll(&readable, 1, 100) > 0) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            reply.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    ASSERT_EQ(reply.size(), 9u) << port;
    EXPECT_EQ(reply[0], 0) << port;
}

TEST_F(TestWorldTest, GameAndLobbyPortsAnswerALoginAndTheContentServerAnswers)
{
    for (std::uint16_t port : m_world.GetPorts().game)
        ExpectLoginOpening(port);
    // The lobby shares the content stream ports.
    ExpectLoginOpening(m_world.GetPorts().stream);
    ExpectLoginOpening(m_world.GetPorts().secondStream);
    // The HTTP face serves the synthetic world's master index.
    const std::string response = Get(m_world.GetPorts().http, "/ms?m=0&a=255&k=945&g=255&c=0&v=0");
    EXPECT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response.substr(0, 80);
    EXPECT_FALSE(Body(response).empty());
}

// With its content closed, the world's table still names content ports, and every one of them
// refuses connections (the page still serves), so a client cannot reach its content host.
TEST(TestWorldContentClosedTest, TheNamedContentPortsRefuse)
{
    // The fixture's world is built with default options, so this test makes its own.
    TestWorld::Options options;
    options.contentClosed = true;
    TestWorld world(options);
    ASSERT_TRUE(world.IsRunning()) << world.GetError();
    const WorldPorts& ports = world.GetPorts();
    LaunchArguments arguments;
    ASSERT_TRUE(arguments.Parse(WithProgram(world.GetLauncherArguments())));
    ExpectWorldArguments(arguments, ports);
    for (std::uint16_t port : {ports.stream, ports.secondStream, ports.http}) {
        // Cleared so that a value left by an earlier call cannot pass for a refusal.
        errno = 0;
        // Checked separately, because the test wants a real port number that refuses, not an entry
        // left at zero.
        EXPECT_NE(port, 0) << "no port named";
        EXPECT_EQ(Connect(port), -1) << port;
        EXPECT_EQ(errno, ECONNREFUSED) << port;
    }
    EXPECT_NE(Body(Get(ports.page, "/k=5/l=0/jav_config.ws")).find("\nparam=47=" + std::to_string(ports.stream) + "\n"),
              std::string::npos);
}

TEST(TestWorldProgramTest, PrintsItsPortsServesAndStopsOnSigterm)
{
    // The process id keeps test runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("kor-test-world-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string argsFile = (folder / "args").string();
    int out[2];
    // With close-on-exec the program does not inherit the original pipe ends, only the copy made
    // on its standard output. Once the test closes its own writing end, the end of the stream
    // shows that the program has let go of its output.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(KOR_TEST_WORLD_PROGRAM), const_cast<char*>("--launcher-args"),
                    const_cast<char*>(argsFile.c_str()), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself, with 0 for success.
    ASSERT_EQ(posix_spawn(&pid, KOR_TEST_WORLD_PROGRAM, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // The ports line, read with a deadline.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{out[0], POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        // The stream ended or failed before a full line came; the checks below then work on
        // whatever was read.
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // Without a line break find gives npos, and substr then keeps the whole text.
    const std::string line = text.substr(0, text.find('\n'));
    std::map<std::string, std::string> fields;
    // Starts at the first space and so skips the leading word. In "test-world page=8080 x=1" the
    // spaces are at 10 and 20, so the first field is the 20 - 10 - 1 = 9 characters from 11,
    // "page=8080".
    std::size_t at = line.find(' ');
    while (at != std::string::npos) {
        const std::size_t next = line.find(' ', at + 1);
        const std::string field = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        const std::size_t equals = field.find('=');
        if (equals != std::string::npos)
            fields[field.substr(0, equals)] = field.substr(equals + 1);
        at = next;
    }
    EXPECT_EQ(line.rfind("test-world ", 0), 0u) << text;
    // A missing field reads as an empty string and becomes port 0, so the later checks fail
    // without a crash.
    const std::uint16_t page = static_cast<std::uint16_t>(std::atoi(fields["page"].c_str()));
    EXPECT_EQ(fields["launch-url"], "http://127.0.0.1:" + fields["page"] + "/k=5/l=0/jav_config.ws");

    // The words file holds the same table as launcher arguments.
    std::ifstream argsIn(argsFile, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string raw((std::istreambuf_iterator<char>(argsIn)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    // Every word, the last included, ends with a zero byte: "a", 0, "b", 0 gives two words. A tail
    // without one fails the test, and empty words are kept.
    for (std::size_t start = 0; start < raw.size();) {
        const std::size_t end = raw.find('\0', start);
        ASSERT_NE(end, std::string::npos);
        words.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    LaunchArguments arguments;
    EXPECT_TRUE(arguments.Parse(WithProgram(words)));
    EXPECT_EQ(arguments.GetText(40), "http://127.0.0.1:" + fields["page"]);

    const std::string response = Get(page, "/k=5/l=0/jav_config.ws?binaryType=2");
    EXPECT_NE(Body(response).find("\nserver_version=945\n"), std::string::npos) << response;

    // The program's end closes its output: wait for that with a deadline, then collect it.
    ::kill(pid, SIGTERM);
    bool timedOut = false;
    ReadAll(out[0], kDeadlineMs, &timedOut);
    EXPECT_FALSE(timedOut) << "test-world did not stop on SIGTERM";
    // Without this, waitpid below would block on a program that ignored the first signal.
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tells a normal exit from death by a signal, so the program has to handle SIGTERM itself and
    // return 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(out[0]);
    // This overload reports errors through the code instead of throwing, so a failed clean-up does
    // not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace kor::testworld
