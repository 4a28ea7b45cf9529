// The client-state and account-reply messages through the program's server connection part into
// the login part's account session, the lobby session's request results and the client's uid.
#include "sk2client/login/LobbySession.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/services/MiniMapClientSide.h"
#include "sk2client/services/ServerConnectionSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"

#include "core/hash/Crc32.h"
#include "game-peer/PeerFields.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"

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
}

}  // namespace
}  // namespace kor
