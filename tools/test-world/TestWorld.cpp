#include "test-world/TestWorld.h"
#include "test-world/ChatWorld.h"
#include "test-world/CutsceneWorld.h"
#include "test-world/MaterialWorld.h"
#include "test-world/ParticleWorld.h"

#include "content/testing/FakeContentServer.h"
#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "test-world/AnimationWorld.h"
#include "test-world/FontWorld.h"
#include "test-world/InterfaceArchives.h"
#include "test-world/InterfaceWorld.h"
#include "test-world/ItemWorld.h"
#include "test-world/LoginScripts.h"
#include "test-world/MenuWorld.h"
#include "test-world/ModelWorld.h"
#include "test-world/RegionWorld.h"
#include "test-world/SoundWorld.h"
#include "test-world/SpriteWorld.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kor::testworld {
namespace {

constexpr const char* kHost = "127.0.0.1";
// The client's token for this world; a made-up value that no real service accepts.
constexpr const char* kClientToken = "test-world-token";
// The content endpoints' plain web address is the endpoint number plus this (environment not 0).
constexpr std::int32_t kContentWebPortOffset = 12000;
// Archive ids 0 to this one are served.
constexpr std::uint8_t kLastArchiveId = 66;
// Environment entry 1: not entry 0, whose endpoints' web addresses use port 80.
constexpr const char* kEnvironmentIndex = "1";

// A loopback port that refuses connections for as long as the socket is open: bound, never
// listening. -1 when none could be bound.
int BindClosedPort(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::string Text(std::uint16_t port) { return std::to_string(port); }

// The synthetic default world (archives 0 to 2) with a small archive for every other archive id the
// client may register (3 to 66): two groups each, one of one file and one of three; then the small
// definition world takes the archives it holds (config types in 2, scripts in 12 with the login
// interface's scripts and the menu's trigger script under its name key, the defaults files in 28,
// ...), so that the client's definitions load with real counts; archive 3 then holds the login and lobby interfaces the defaults name, 58 and 59 the
// interface texts' font, 8 the widgets' frame sprite and the click cross, 28 also the menu records,
// 23 and 5 the test region's zone files and squares (with its map set among the definitions), 1, 48
// and 56 a frame base, a frame set and a skeletal clip that sequences 4 and 5 of archive 20 play, 10
// the chat code table, 47 the model records of the items and the NPCs. The scripts name the web services at webBase.
// The archives that depend neither on the seed nor on the web address: made once per process (the
// sounds are encoded, the fonts and squares built), since every world of a test program serves them.
struct FixedArchives {
    std::vector<content::testing::SyntheticArchive> beforeChat;
    std::vector<content::testing::SyntheticArchive> afterChat;
};

const FixedArchives& GetFixedArchives()
{
    static const FixedArchives archives = [] {
        FixedArchives made;
        made.beforeChat = MakeAnimationArchives();
        for (auto* make : {&MakeZoneArchive, &MakeWorldMapElementArchive, &MakeWorldMapDataArchive,
                           &MakeSquareArchive, &MakeCutsceneArchive, &MakeParticleArchive, &MakeParticleTypeArchive,
                           &MakeMaterialArchive, &MakeTextureDefinitionArchive,
                           &MakeInterfaceArchive, &MakeStylesheetArchive, &MakeAnimationArchive,
                           &MakeFontDefinitionArchive, &MakeFontFileArchive, &MakeSpriteArchive,
                           &MakeModelArchive})
            made.beforeChat.push_back(make());
        for (content::testing::SyntheticArchive& textures : MakeMaterialTextureArchives())
            made.beforeChat.push_back(std::move(textures));
        made.afterChat = MakeSoundArchives();
        return made;
    }();
    return archives;
}

content::testing::ContentWorld MakeWorldContent(std::uint32_t seed, const std::string& webBase)
{
    content::testing::ContentWorld world = content::testing::MakeDefaultWorld(seed);
    for (std::uint8_t id = 3; id <= kLastArchiveId; ++id) {
        content::testing::ArchiveBuilder archive(id);
        archive.Revision(1);
        for (std::uint32_t group = 0; group < 2; ++group) {
            content::testing::GroupSpec spec;
            spec.id = group;
            spec.version = 1;
            for (std::uint32_t file = 0; file < 1 + 2 * group; ++file)
                spec.files.push_back(content::testing::PatternBytes(64 + 16 * file, seed * 100000 + id * 100 + file));
            archive.AddGroup(std::move(spec));
        }
        world.Add(archive.Build());
    }
    config::testing::DefinitionWorldOptions definitions;
    definitions.scriptFiles = MakeLoginScripts(webBase);
    definitions.scriptNameKeys = MakeTriggerNameKeys();
    definitions.configFiles[33] = MakeCursorDefinitions();
    definitions.configFiles[46] = MakeHitMarkDefinitions();
    definitions.configFiles[72] = MakeHealthBarDefinitions();
    definitions.configFiles[36] = MakeMapElementDefinitions();
    definitions.defaultsGroups[kMenuRecordsGroup] = MakeMenuRecordsFile();
    AddItemDefinitions(definitions);
    AddNpcModels(definitions);
    AddSpotAnimEffects(definitions);
    AddSceneryModels(definitions);
    AddSkyBoxes(definitions);
    AddProjectileGraphic(definitions, kWorldProjectileGraphic);
    AddStillProjectileGraphic(definitions, kWorldStillProjectileGraphic);
    AddRegionDefinitions(definitions);
    AddRegionSceneryModels(definitions);
    AddAnimationSequences(definitions);
    AddMovementSets(definitions);
    AddLoginDatabase(definitions);
    AddAnimationGraphs(definitions);
    for (content::testing::SyntheticArchive& archive : config::testing::MakeDefinitionWorld(definitions))
        world.Add(std::move(archive));
    const FixedArchives& fixed = GetFixedArchives();
    for (const content::testing::SyntheticArchive& archive : fixed.beforeChat)
        world.Add(archive);
    world.Add(MakeChatCodeArchive(seed));
    for (const content::testing::SyntheticArchive& archive : fixed.afterChat)
        world.Add(archive);
    world.Finish();
    return world;
}

}  // namespace

std::vector<LaunchParameter> MakeLaunchParameters(const WorldPorts& ports)
{
    const std::string pageBase = "http://" + std::string(kHost) + ":" + Text(ports.page);
    const std::string webBase = "http://" + std::string(kHost) + ":" + Text(ports.web);
    const std::string contentNumber = std::to_string(static_cast<std::int32_t>(ports.http) - kContentWebPortOffset);
    return {
        {1, "0"},
        {2, contentNumber},                 // content endpoint: number
        {3, kHost},                         //   host
        {4, "0"},
        {5, "0"},                           // product entry 0
        {6, "0"},                           // language entry 0
        {7, "0"},
        {8, "false"},
        {9, "test-world"},                  // last text of the settings-store descriptor
        {10, kHost},                        // host part of website links
        {11, "0"},
        {12, "false"},
        {13, "false"},
        {14, "false"},
        {15, ""},
        {16, ""},
        {17, "false"},
        {18, "0"},
        {19, ""},
        {20, "false"},
        {21, ""},
        {22, ""},
        {23, "false"},
        {24, "false"},
        {25, kEnvironmentIndex},            // environment entry
        {26, "false"},
        {27, "1"},                          // main server: number (required, non-zero)
        {28, "0"},
        {29, kClientToken},                 // client token
        {30, ""},
        {31, "0"},
        {32, ""},
        {33, ""},                           // no name suffix
        {34, "0"},
        {35, kHost},                        // main server: host (required)
        {36, ""},
        {37, kHost},                        // first kind-2 endpoint: host
        {38, "2"},                          // both kind-2 endpoints: number
        {39, "false"},
        {40, pageBase},                     // website base: error pages
        {41, Text(ports.game[2])},          // first kind-2 endpoint: ports
        {42, Text(ports.game[3])},
        {43, Text(ports.game[2])},          // second kind-2 endpoint: ports
        {44, Text(ports.game[3])},
        {45, Text(ports.game[0])},          // main server: ports
        {46, Text(ports.game[1])},
        {47, Text(ports.stream)},           // content endpoint: ports
        {48, Text(ports.secondStream)},
        {49, kHost},                        // second kind-2 endpoint: host
        {50, "0"},
        {51, "0"},
        {52, "0"},
        {53, webBase + "/sso/"},            // web service bases: sign-on, game session, social
        {54, webBase + "/session/"},        // sign-in, account pages
        {55, webBase + "/social/"},
        {56, webBase + "/account/"},
        {57, "1000"},                       // loading screen shown for at least 1 s
        {58, ""},
        {59, ""},
    };
}

std::vector<std::string> MakeLauncherArguments(const WorldPorts& ports)
{
    std::vector<std::string> words;
    for (const LaunchParameter& parameter : MakeLaunchParameters(ports)) {
        words.push_back(std::to_string(parameter.number));
        words.push_back(parameter.value);
    }
    return words;
}

std::string MakeConfigPage(const WorldPorts& ports, std::int32_t serverVersion)
{
    std::string page;
    page += "# The local test world's configuration page\n";
    page += "server_version=" + std::to_string(serverVersion) + "\n";
    page += "server_branch=local\n";
    page += "stream=test-world\n";
    page += "login_music=" + std::to_string(kLoginMusicTrack) + "\n";
    page += "msg=lang0=English\n";
    page += "msg=loading_app_resources=Loading application resources\n";
    page += "msg=welcome=Local test world\\nSign in as tester.\n";
    for (const LaunchParameter& parameter : MakeLaunchParameters(ports))
        page += "param=" + std::to_string(parameter.number) + "=" + parameter.value + "\n";
    return page;
}

std::string MakeLaunchUrl(const WorldPorts& ports)
{
    return "http://" + std::string(kHost) + ":" + Text(ports.page) + "/k=5/l=0/jav_config.ws";
}

TestWorld::TestWorld() : TestWorld(Options{}) {}

TestWorld::TestWorld(const Options& options)
{
    for (std::size_t i = 0; i < m_gameSockets.size(); ++i) {
        m_gameSockets[i] = BindClosedPort(m_ports.game[i]);
        if (m_gameSockets[i] < 0) {
            m_error = "no loopback port could be bound for a game server";
            return;
        }
    }
    // The game ports serve game-world logins.
    m_loginServer = std::make_unique<LoginServer>();
    for (int& fd : m_gameSockets) {
        m_loginServer->Listen(fd, true);
        fd = -1;
    }
    m_webPeer = std::make_unique<WebPeer>(*m_loginServer);
    if (!m_webPeer->IsListening()) {
        m_error = "the web services could not bind a port on 127.0.0.1";
        return;
    }
    m_ports.web = m_webPeer->GetPort();
    if (options.contentClosed) {
        std::uint16_t* contentPorts[] = {&m_ports.stream, &m_ports.secondStream, &m_ports.http};
        for (std::size_t i = 0; i < m_closedContentSockets.size(); ++i) {
            m_closedContentSockets[i] = BindClosedPort(*contentPorts[i]);
            if (m_closedContentSockets[i] < 0) {
                m_error = "no loopback port could be bound for the closed content host";
                return;
            }
        }
    } else {
        m_contentServer = std::make_unique<content::testing::FakeContentServer>();
        if (!m_contentServer->IsListening()) {
            m_error = "the content server could not bind its ports on 127.0.0.1";
            return;
        }
        m_contentServer->Serve(
            MakeWorldContent(options.contentSeed, "http://" + std::string(kHost) + ":" + Text(m_ports.web)));
        // The lobby shares the content service's stream ports, as the game's servers do: a
        // connection that opens with the login's opening message goes to the login server.
        m_contentServer->SetForeignStreamTaker([login = m_loginServer.get()](int fd, std::vector<std::uint8_t> received) {
            login->TakeConnection(fd, std::move(received), false);
        });
        m_ports.stream = m_contentServer->GetStreamPort();
        m_ports.secondStream = m_contentServer->GetSecondStreamPort();
        m_ports.http = m_contentServer->GetHttpPort();
    }
    if (m_ports.http <= kContentWebPortOffset) {
        // The endpoint number would not be positive; ephemeral ports are far above this.
        m_error = "the content HTTP port " + Text(m_ports.http) + " is too low for the endpoint number";
        return;
    }
    // The page names the page port, which is only known once bound: bind first, then set the text.
    m_pageServer = std::make_unique<ConfigPageServer>(std::string(), options.pagePort);
    if (!m_pageServer->IsListening()) {
        m_error = "the configuration service could not bind port " + Text(options.pagePort) + " on 127.0.0.1";
        return;
    }
    m_ports.page = m_pageServer->GetPort();
    m_pageServer->SetPageText(MakeConfigPage(m_ports));
    m_running = true;
}

TestWorld::~TestWorld()
{
    m_pageServer.reset();
    m_contentServer.reset();
    m_webPeer.reset();
    m_loginServer.reset();
    for (int fd : m_gameSockets) {
        if (fd >= 0)
            ::close(fd);
    }
    for (int fd : m_closedContentSockets) {
        if (fd >= 0)
            ::close(fd);
    }
}

void TestWorld::SetServerVersion(std::int32_t version)
{
    if (m_pageServer)
        m_pageServer->SetPageText(MakeConfigPage(m_ports, version));
}

std::string TestWorld::DescribePorts() const
{
    std::string game;
    for (std::uint16_t port : m_ports.game)
        game += (game.empty() ? "" : ",") + Text(port);
    return "test-world page=" + Text(m_ports.page) + " stream=" + Text(m_ports.stream) + " second=" +
           Text(m_ports.secondStream) + " http=" + Text(m_ports.http) + " game=" + game + " web=" + Text(m_ports.web) +
           " launch-url=" +
           MakeLaunchUrl(m_ports) + " region=" + DescribeRegion();
}

}  // namespace kor::testworld
