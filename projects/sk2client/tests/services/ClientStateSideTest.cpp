// The client-state and account-reply messages through the program's server connection part into
// the login part's account session, the lobby session's request results and the client's uid.
#include "sk2client/login/LobbySession.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/services/InterfaceManagerSide.h"
#include "sk2client/services/MiniMapClientSide.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ServerConnectionSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"

#include "core/hash/Crc32.h"
#include "game-peer/PeerFields.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "ui/InterfaceManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor {
namespace {

using peer::PeerFields;

class ClientStateSideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.lobbySession = &lobby;
        part = MakeServerConnectionPart(host);
        server = dynamic_cast<ServerConnectionPart&>(*part).GetServer();
        ASSERT_NE(server, nullptr);
    }

    net::HandlerResult Run(std::int32_t opcode, const std::vector<std::uint8_t>& body)
    {
        net::Buffer payload(256);
        payload.Assign(body);
        return server->RunHandler(opcode, payload, nullptr);
    }

    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    testing::NoLobbyLinks links;
    game::LobbySession lobby{links};
    SubsystemHandle part;
    net::ServerConnection* server = nullptr;
};

TEST_F(ClientStateSideTest, SessionValuesGoIntoTheLoginPartsSession)
{
    auto& login = host.AddPart<testing::RecordingLoginManager>(ClientPart::LoginManager);
    // Before a login there is no session: nothing to write, nothing made.
    EXPECT_EQ(Run(199, {0xFF, 0xFF, 0xFE, 0x01}), net::HandlerResult::Done);
    EXPECT_FALSE(login.session);

    login.session.emplace();
    EXPECT_EQ(Run(199, {0xFF, 0xFF, 0xFE, 0x01}), net::HandlerResult::Done);
    EXPECT_EQ(Run(146, PeerFields().Add128(2).Take()), net::HandlerResult::Done);
    EXPECT_EQ(Run(208, PeerFields().Field(0x01020304, "q2 q3 q0 q1").Take()), net::HandlerResult::Done);
    EXPECT_EQ(login.session->accountValue3, -2);
    EXPECT_TRUE(login.session->accountFlag1);
    EXPECT_EQ(login.session->playerOptionMode, 2);
    EXPECT_EQ(login.session->lobbyValue6, 0x01020304u);
}

TEST_F(ClientStateSideTest, AccountRepliesSetTheLobbySessionsRequestResults)
{
    EXPECT_EQ(Run(194, {9}), net::HandlerResult::Done);
    EXPECT_EQ(lobby.GetRequestResult(game::LobbySession::RequestOfAnswer(194)), 3);
    EXPECT_EQ(Run(184, {21}), net::HandlerResult::Done);
    EXPECT_EQ(lobby.GetRequestResult(game::LobbySession::RequestOfAnswer(184)), 21);
    EXPECT_EQ(Run(135, PeerFields().String("name taken").Take()), net::HandlerResult::Done);
    EXPECT_EQ(lobby.GetRequestResult(4), 2);
    EXPECT_EQ(lobby.GetResultText(), "name taken");
    EXPECT_EQ(Run(205, {4}), net::HandlerResult::Done);
    EXPECT_EQ(lobby.GetRequestResult(4), 4);
    EXPECT_EQ(lobby.GetResultText(), "");
}

TEST_F(ClientStateSideTest, OnlyACheckedUidReachesTheClient)
{
    game::PlayerUid uid{};
    for (std::size_t i = 0; i < uid.size(); ++i)
        uid[i] = static_cast<std::uint8_t>(i * 7);
    const std::uint32_t check = hash::Crc32(uid);
    EXPECT_EQ(Run(90, PeerFields().Raw({uid.begin(), uid.end()}).Field(check + 1, "q0 q1 q2 q3").Take()),
              net::HandlerResult::Done);
    EXPECT_FALSE(host.playerUid);
    EXPECT_EQ(Run(90, PeerFields().Raw({uid.begin(), uid.end()}).Field(check, "q0 q1 q2 q3").Take()),
              net::HandlerResult::Done);
    ASSERT_TRUE(host.playerUid);
    EXPECT_EQ(*host.playerUid, uid);
}

TEST_F(ClientStateSideTest, TheMiniMapStateReachesTheClientsMiniMap)
{
    // Without the part the message changes nothing.
    EXPECT_EQ(Run(55, {4}), net::HandlerResult::Done);
    host.AdoptPart(ClientPart::MiniMapMarks, MakeClientMiniMapPart());
    auto& minimap = host.Part<ClientMiniMapPart>(ClientPart::MiniMapMarks);
    EXPECT_EQ(Run(55, {4}), net::HandlerResult::Done);
    EXPECT_EQ(minimap.GetClientMiniMap().state, 1);
    EXPECT_EQ(Run(55, {2}), net::HandlerResult::Done);
    EXPECT_EQ(minimap.GetClientMiniMap().state, 2);
    // The interface manager's switch: on below 3.
    host.AdoptPart(ClientPart::InterfaceManager, MakeInterfaceManagerPart(host));
    ui::InterfaceManager& interfaces = *host.Part<InterfaceManagerPart>(ClientPart::InterfaceManager).GetManager();
    EXPECT_EQ(Run(55, {4}), net::HandlerResult::Done);
    EXPECT_FALSE(interfaces.m_minimapEnabled);
    EXPECT_EQ(Run(55, {2}), net::HandlerResult::Done);
    EXPECT_TRUE(interfaces.m_minimapEnabled);
}

// The scene's option value (acknowledged) and the server's walk destination, placed from the scene
// manager's region base, into the pending updates; without a scene the destination is dropped.
TEST_F(ClientStateSideTest, TheOptionValueAndServerDestinationsReachTheSceneAndThePendingUpdates)
{
    struct QueuePart final : PendingUpdateQueuePart {
        void Apply() override {}
        game::PendingUpdateQueue* GetQueue() override { return &queue; }
        game::PendingUpdateQueue queue{[] { return std::uint64_t{7000}; }};
    };
    auto updates = std::make_unique<QueuePart>();
    game::PendingUpdateQueue& queue = updates->queue;
    host.AdoptPart(ClientPart::PendingUpdateQueue, std::move(updates));
    const std::vector<std::uint8_t> destination =
        PeerFields().Add128(40).Field(7, "q0 q1 q2 q3").Negated(10).Negated(30).Byte(2).Negated(5).Sub128(20).Take();
    EXPECT_EQ(Run(63, destination), net::HandlerResult::Done);
    EXPECT_EQ(queue.FindExisting({14, 0, 0}), nullptr) << "no scene, no base";
    EXPECT_EQ(Run(176, {9}), net::HandlerResult::Done);
    EXPECT_EQ(queue.GetAcknowledgementCounter(), 1u);

    host.AdoptPart(ClientPart::SceneManager, MakeSceneManagerPart(host, std::nullopt));
    ClientSceneManager& scene = host.Part<SceneManagerSide>(ClientPart::SceneManager).GetManager();
    scene.OnRegionChanged(0, 3136, 3200);
    EXPECT_EQ(Run(176, {9}), net::HandlerResult::Done);
    EXPECT_EQ(scene.GetOptionValue(), 9);
    EXPECT_EQ(queue.GetAcknowledgementCounter(), 2u);
    EXPECT_EQ(Run(63, destination), net::HandlerResult::Done);
    const game::PendingUpdate* record = queue.FindExisting({14, 0, 0});
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->fromServer);
    ASSERT_EQ(record->value1.GetType(), Variant::Type::Coordinate);
    EXPECT_EQ(record->value1.GetCoordinate().x, (3136 + 10) * 512.0f);
    EXPECT_EQ(record->value1.GetCoordinate().z, (3200 + 20) * 512.0f);
    EXPECT_EQ(record->value2.GetInt64(), std::int64_t{7} << 32 | 5);
    ASSERT_EQ(record->value3.GetType(), Variant::Type::Coordinate);
    EXPECT_EQ(record->value3.GetCoordinate().level, 2);
    EXPECT_EQ(record->value3.GetCoordinate().x, (3136 + 30) * 512.0f);
    EXPECT_EQ(record->value3.GetCoordinate().z, (3200 + 40) * 512.0f);
    host.ClearParts();
}

}  // namespace
}  // namespace kor
