#pragma once

#include "test-world/ConfigPageServer.h"
#include "test-world/LoginServer.h"
#include "test-world/WebPeer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kor::content::testing {
class FakeContentServer;
}

// The local test world: the loopback content server with a small synthetic content world and the
// configuration service, both on 127.0.0.1, and the one table of launcher parameters that the page,
// the launcher arguments of scripts/run and the tests are all made from.
namespace kor::testworld {

// The client build the page is made for.
constexpr std::int32_t kServerVersion = 945;

// Every port the table names.
struct WorldPorts {
    std::uint16_t page = 0;          // configuration service
    std::uint16_t stream = 0;        // content stream, first and second port
    std::uint16_t secondStream = 0;
    std::uint16_t http = 0;          // content HTTP face
    std::uint16_t web = 0;           // the web services (sign-on, game session, social, account)
    // The game servers' ports (main server, then the second server, two each): the login server
    // listens on them for game-world logins.
    std::array<std::uint16_t, 4> game{};
};

// One launcher parameter: its number and its value word.
struct LaunchParameter {
    std::int32_t number;
    std::string value;
};

// Parameters 1 to 59 in order, one each: every host is 127.0.0.1; the main server (27, 35, 45,
// 46) and both kind-2 endpoints (38, 37/41/42 and 49/43/44) point at the game ports; the content
// endpoint (2, 3, 47, 48) points at the content server's stream ports, with its number 2 chosen so
// that its plain web address (number + 12000) is the content HTTP port; the
// environment (25), product (5) and language (6) entries; the client token (29); the website base
// (40) and the sign-on addresses (53 to 56) on the configuration service.
std::vector<LaunchParameter> MakeLaunchParameters(const WorldPorts& ports);

// The parameters as launcher argument words after the program path: number, value, number, value,
// ... (no "launcher" identifier, so the client runs without a launcher and shows its own loading
// screen).
std::vector<std::string> MakeLauncherArguments(const WorldPorts& ports);

// The configuration page: "server_version", "server_branch", "stream", a few "msg=" entries and
// one "param=<n>=<value>" line per launcher parameter.
std::string MakeConfigPage(const WorldPorts& ports, std::int32_t serverVersion = kServerVersion);

// The launch address that names the world's page: "http://127.0.0.1:<page>/k=5/l=0/jav_config.ws".
std::string MakeLaunchUrl(const WorldPorts& ports);

class TestWorld {
public:
    struct Options {
        std::uint32_t contentSeed = 1;
        std::uint16_t pagePort = 0;  // 0: an ephemeral port
        // No content server: the table's content ports (stream, second, HTTP) refuse connections,
        // so a client's start-up meets an unreachable content host (and no lobby answers).
        bool contentClosed = false;
    };

    // Starts both servers; IsRunning is false (with the reason in GetError) when a port could not
    // be bound.
    TestWorld();
    explicit TestWorld(const Options& options);
    // Stops both servers.
    ~TestWorld();
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    bool IsRunning() const { return m_running; }
    const std::string& GetError() const { return m_error; }
    const WorldPorts& GetPorts() const { return m_ports; }

    ConfigPageServer& GetPageServer() { return *m_pageServer; }
    // Game-world logins on the game ports, lobby logins on the content stream ports.
    LoginServer& GetLoginServer() { return *m_loginServer; }
    // The web services, whose one-time tokens the login server takes.
    WebPeer& GetWebPeer() { return *m_webPeer; }
    // Only a world with its content open has one.
    content::testing::FakeContentServer& GetContentServer() { return *m_contentServer; }

    // The page's "server_version" from now on (945 by default; 946 makes the client refuse it).
    void SetServerVersion(std::int32_t version);

    std::vector<LaunchParameter> GetLaunchParameters() const { return MakeLaunchParameters(m_ports); }
    std::vector<std::string> GetLauncherArguments() const { return MakeLauncherArguments(m_ports); }
    std::string GetPageText(std::int32_t serverVersion = kServerVersion) const { return MakeConfigPage(m_ports, serverVersion); }
    std::string GetLaunchUrl() const { return MakeLaunchUrl(m_ports); }

    // One machine-readable line of the ports: "test-world page=<p> stream=<p> second=<p> http=<p>
    // game=<p>,<p>,<p>,<p> web=<p> launch-url=<url> region=<map set>:<bounds>:<path>" (RegionWorld.h).
    std::string DescribePorts() const;

private:
    bool m_running = false;
    std::string m_error;
    WorldPorts m_ports;
    std::array<int, 4> m_gameSockets{-1, -1, -1, -1};
    std::array<int, 3> m_closedContentSockets{-1, -1, -1};
    std::unique_ptr<LoginServer> m_loginServer;
    std::unique_ptr<WebPeer> m_webPeer;
    std::unique_ptr<content::testing::FakeContentServer> m_contentServer;
    std::unique_ptr<ConfigPageServer> m_pageServer;
};

}  // namespace kor::testworld
