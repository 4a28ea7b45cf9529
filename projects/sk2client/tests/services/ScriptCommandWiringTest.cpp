// The script commands' client messages as the program routes them (the active connection), and the
// client values they read from the program's parts.
#include "sk2client/services/ScriptCommandWiring.h"

#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "sk2client/client/Client.h"
#include "sk2client/services/ClientValuesSide.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/ShellFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kor {
namespace {

using testing::FakeShellHost;
using testing::RecordingServerConnection;

// In the lobby states (20, 23) the lobby connection when it is up, else the game connection, else
// the fallback one; in any other state the lobby connection is passed over; none up: nothing sent.
TEST(ScriptCommandWiringTest, ClientMessagesGoOnTheActiveConnection)
{
    struct Case {
        std::int32_t mainState;
        std::set<ConnectionKind> up;
        std::optional<ConnectionKind> used;
    };
    const std::vector<Case> cases = {
        {20, {ConnectionKind::Lobby, ConnectionKind::Game, ConnectionKind::Fallback}, ConnectionKind::Lobby},
        {23, {ConnectionKind::Lobby, ConnectionKind::Game}, ConnectionKind::Lobby},
        {20, {ConnectionKind::Game, ConnectionKind::Fallback}, ConnectionKind::Game},
        {23, {ConnectionKind::Fallback}, ConnectionKind::Fallback},
        {30, {ConnectionKind::Lobby, ConnectionKind::Game}, ConnectionKind::Game},
        {30, {ConnectionKind::Lobby, ConnectionKind::Fallback}, ConnectionKind::Fallback},
        {10, {ConnectionKind::Lobby}, std::nullopt},
        {20, {}, std::nullopt},
    };
    const std::array<std::uint8_t, 2> body{0x00, 0x01};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainState);
        testing::ServiceEventLog log;
        FakeShellHost host{log};
        host.mainState = c.mainState;
        auto& connection = host.AddPart<RecordingServerConnection>(ClientPart::ServerConnection);
        for (const ConnectionKind kind : c.up)
            connection.connected[kind] = true;
        EXPECT_EQ(SendOnActiveConnection(host, 93, body), c.used.has_value());
        for (const ConnectionKind kind : {ConnectionKind::Lobby, ConnectionKind::Game, ConnectionKind::Fallback}) {
            const std::size_t expected = c.used == kind ? 1u : 0u;
            EXPECT_EQ(connection.Bodies(kind, 93).size(), expected) << static_cast<int>(kind);
        }
        host.ClearParts();
    }
    // No connection part at all.
    testing::ServiceEventLog log;
    FakeShellHost host{log};
    host.mainState = 20;
    EXPECT_FALSE(SendOnActiveConnection(host, 93, body));
}

// Without the parts every value is its default; with the scene manager the commands' thresholds
// reach it: the flag stays while the percentage is below the new high threshold.
TEST(ScriptCommandWiringTest, ClientValuesReachTheSceneManager)
{
    testing::ServiceEventLog log;
    FakeShellHost host{log};
    ProgramClientValues values(host);
    values.SetLoadingThresholds(0, 100);
    values.SetLoadingFocusKey(1, 2, 3);
    values.SetShaderPreloadEnabled(true);
    EXPECT_EQ(values.GetLoadingPercent(), 0);
    EXPECT_FALSE(values.IsLoading());
    EXPECT_EQ(values.GetShaderPreloadPercent(), 0);
    EXPECT_FALSE(values.HasDomain6Store());

    host.AdoptPart(ClientPart::WorldHolder, MakeWorldHolderPart(host));
    host.AdoptPart(ClientPart::SceneManager, MakeSceneManagerPart(host, std::nullopt));
    ClientSceneManager& scene = host.Part<SceneManagerSide>(ClientPart::SceneManager).GetManager();
    scene.SetLoadedPercent(0);
    scene.SetLoadedPercent(50);
    ASSERT_TRUE(values.IsLoading());
    values.SetLoadingThresholds(0, 100);
    EXPECT_TRUE(values.IsLoading());
    values.SetLoadingThresholds(0, 40);
    EXPECT_FALSE(values.IsLoading());
    EXPECT_EQ(values.GetLoadingPercent(), std::min(scene.GetLowestPercent(), 50));
    host.ClearParts();
    ThreadPool::DestroyDefault();
}

// The website link's parts: the launch values' environment and affiliate, the host's language.
TEST(ScriptCommandWiringTest, WebsiteLinkSettingsComeFromTheLaunchValues)
{
    testing::ServiceEventLog log;
    FakeShellHost host{log};
    host.languageIndex = 2;
    testing::FakeClientServices fakes;
    Client client{fakes.Services()};
    const opcode::WebsiteLinkSettings settings = MakeWebsiteLinkSettings(client, host);
    EXPECT_EQ(settings.language, 2);
    EXPECT_EQ(settings.environment, 0);
    EXPECT_EQ(opcode::BuildWebsiteLink(settings, "www").rfind("https://www.", 0), 0u);
}

}  // namespace
}  // namespace kor
