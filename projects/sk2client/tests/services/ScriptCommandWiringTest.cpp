// The script commands' client messages as the program routes them (the active connection), and the
// client values they read from the program's parts.
#include "sk2client/services/ScriptCommandWiring.h"

#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "sk2client/client/Client.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/services/AchievementCachePart.h"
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
#include <tuple>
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

// The achievement lists are the cache part's; a main-state change leaves their cursor without a
// list, the lists themselves kept.
TEST(ScriptCommandWiringTest, AchievementListsComeFromTheCachePart)
{
    testing::ServiceEventLog log;
    FakeShellHost host{log};
    opcode::CommandSides sides;
    EXPECT_FALSE(BindCommandParts(sides, host));
    EXPECT_EQ(sides.achievementLists, nullptr);
    host.AdoptPart(ClientPart::AchievementCache, std::make_unique<AchievementCachePart>());
    BindCommandParts(sides, host);
    auto& part = host.Part<AchievementCachePart>(ClientPart::AchievementCache);
    ASSERT_EQ(sides.achievementLists, &part.GetLists());
    const std::vector<std::int32_t> ids{4, 5};
    part.GetLists().cursor = {&ids, 1};
    part.OnMainStateChange(30, 40);
    EXPECT_EQ(part.GetLists().cursor.list, nullptr);
    EXPECT_EQ(part.GetLists().cursor.position, -1);
    host.ClearParts();
}

// The player information is the newest login's: a lobby reply's values as the server's messages
// left them in the session; after a game-world login the lobby's own values read as in a new record.
// The login record reads the world's flags only after a world login, and the server's countdown.
TEST(ScriptCommandWiringTest, PlayerInformationAndLoginRecordFollowTheNewestLogin)
{
    testing::ServiceEventLog log;
    FakeShellHost host{log};
    ProgramClientValues values(host);
    auto& login = host.AddPart<testing::RecordingLoginManager>(ClientPart::LoginManager);
    auto& rings = host.AddPart<testing::RecordingClientVars>(ClientPart::ChangeRings);
    EXPECT_EQ(values.GetPlayerInfo(), nullptr);
    EXPECT_FALSE(values.GetLoginRecord().has_value());

    game::AccountSession lobby;
    lobby.accountValue1 = 1;
    lobby.accountValue2 = 7;
    lobby.accountFlag1 = true;
    lobby.accountValue3 = -2;
    lobby.lobbyValue12 = 0xFF;
    lobby.accountFlag2 = true;
    lobby.memberFlag = true;
    lobby.secondMemberFlag = true;
    lobby.serverTimeValue = 1700000000000;
    lobby.clockOffset = 1699999000000;
    lobby.lobbyValue1 = 1;
    lobby.lobbyValue2 = 2;
    lobby.lobbyValue8 = 3;
    lobby.lobbyValue4 = 4;
    lobby.lobbyValue5 = 5;
    lobby.lobbyValue3 = 6;
    lobby.lobbyValue11 = 11;
    lobby.lobbyValue6 = 0xFFFFFFF0u;
    lobby.lobbyValue7 = 70;
    lobby.lobbyValue10 = 100;
    lobby.lobbyValue9 = 0x0100000Au;
    lobby.displayName = "Tester";
    login.session = lobby;
    login.worldFlags = game::WorldFlags{};
    rings.countdown = 25;

    const opcode::PlayerInfoView* info = values.GetPlayerInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::make_tuple(info->valueA, info->valueB, info->valueC, info->gender), std::make_tuple(1, 7, -2, -1));
    EXPECT_TRUE(info->flagA && info->flagC && info->flagD && info->extendedLimits);
    EXPECT_FALSE(info->flagB);
    EXPECT_EQ(info->loginTimeMs, 1700000000000);
    EXPECT_EQ(info->timeBase, 1699999000000);
    EXPECT_EQ(info->shorts, (std::array<std::int32_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(std::make_tuple(info->byteA, info->byteB, info->wordA, info->wordB, info->wordC),
              std::make_tuple(6, 11, -16, 70, 100));
    EXPECT_EQ(info->address, 0x0100000Au);
    EXPECT_EQ(info->name, "Tester");
    // A server message changes the session's address: the next read sees it.
    login.session->lobbyValue9 = 0x0100007Fu;
    EXPECT_EQ(values.GetPlayerInfo()->address, 0x0100007Fu);
    ASSERT_TRUE(values.GetLoginRecord().has_value());
    EXPECT_FALSE(values.GetLoginRecord()->flag);
    EXPECT_EQ(values.GetLoginRecord()->countdownTicks, 25);

    game::AccountSession world;
    world.worldLogin = true;
    world.accountValue1 = 2;
    world.accountValue2 = 3;
    world.accountFlag3 = true;
    world.accountValue3 = 5;
    world.memberFlag = true;
    world.clockOffset = 42;
    world.lobbyValue12 = 7;  // never read from a world reply
    login.session = world;
    login.worldFlags = game::WorldFlags{true, 0, true};
    info = values.GetPlayerInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::make_tuple(info->valueA, info->valueB, info->valueC, info->timeBase), std::make_tuple(2, 3, 5, std::int64_t{42}));
    EXPECT_TRUE(info->flagB && info->extendedLimits);
    const opcode::PlayerInfoView fresh;
    EXPECT_EQ(info->shorts, fresh.shorts);
    EXPECT_EQ(std::make_tuple(info->byteA, info->byteB, info->wordA, info->wordB, info->wordC, info->gender),
              std::make_tuple(fresh.byteA, fresh.byteB, fresh.wordA, fresh.wordB, fresh.wordC, fresh.gender));
    EXPECT_EQ(info->address, fresh.address);
    EXPECT_EQ(info->loginTimeMs, 0);
    EXPECT_TRUE(info->name.empty());
    ASSERT_TRUE(values.GetLoginRecord().has_value());
    EXPECT_TRUE(values.GetLoginRecord()->flag);
    EXPECT_TRUE(values.GetLoginRecord()->membersWorld);
    host.ClearParts();
}

// The website link's parts: the launch values' environment, affiliate and path text, the host's
// language.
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
    EXPECT_TRUE(settings.pathText.empty());
    // The launcher's text 10 is the link's path.
    ASSERT_TRUE(client.GetLaunchArguments().SetText(10, "news/a b"));
    EXPECT_EQ(MakeWebsiteLinkSettings(client, host).pathText, "news/a b");
}

}  // namespace
}  // namespace kor
