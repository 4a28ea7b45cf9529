// The social parts as the program makes them: the lists filled by the server connection's handlers,
// the chat filter reading the ignore list, the friend notices filed by the history's tick, the
// channel and clan slots emptied at the end of a login, the player group kept by its part.
#include "sk2client/services/SocialSide.h"

#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "sk2client/client/Client.h"
#include "sk2client/services/ChatMessagesSide.h"
#include "sk2client/services/ChatSide.h"
#include "sk2client/services/PlayerGroupPart.h"
#include "sk2client/testing/ClientServiceFakes.h"
#include "sk2client/testing/ShellFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor {
namespace {

using Bytes = std::vector<std::uint8_t>;

class SocialSideTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.AdoptPart(ClientPart::ChatHistory, std::make_unique<ChatHistoryPart>(PartOwner{client, host}));
        host.AdoptPart(ClientPart::SocialLists, std::make_unique<SocialListsPart>());
        host.AdoptPart(ClientPart::PlayerRelationLists, std::make_unique<PlayerRelationListsPart>(host));
        host.AdoptPart(ClientPart::PlayerGroupState, std::make_unique<PlayerGroupPart>());
        AttachChatMessageHandlers(server, host);
        AttachSocialMessageHandlers(server, host);
    }
    void TearDown() override { host.ClearParts(); }

    net::HandlerResult Run(std::int32_t opcode, const Bytes& payload)
    {
        buffer.Assign(payload);
        return server.RunHandler(opcode, buffer, nullptr);
    }
    // Message 14: type 0, value 0, the sender's name, the text.
    net::HandlerResult GameMessageFrom(const std::string& name)
    {
        Bytes payload{0x00, 0, 0, 0, 0, 0x01};
        payload.insert(payload.end(), name.begin(), name.end());
        payload.push_back(0);
        payload.insert(payload.end(), {'h', 'i', 0});
        return Run(14, payload);
    }
    game::ChatHistory& History() { return host.Part<ChatHistoryPart>(ClientPart::ChatHistory).GetHistory(); }
    game::SocialList& List() { return host.Part<SocialListsPart>(ClientPart::SocialLists).GetList(); }
    PlayerRelationListsPart& Relations() { return host.Part<PlayerRelationListsPart>(ClientPart::PlayerRelationLists); }

    testing::ServiceEventLog log;
    testing::FakeShellHost host{log};
    testing::FakeClientServices fakes;
    Client client{fakes.Services()};
    net::testing::NullConnectionHost connectionHost;
    net::ServerConnection server{connectionHost};
    net::Buffer buffer{256};
};

TEST_F(SocialSideTest, TheIgnoreListFiltersChatAndNoticesComeWithTheHistoryTick)
{
    EXPECT_EQ(Run(10, {0, 'H', 'e', 'c', 'k', 'l', 'e', 'r', 0, 0, 0}), net::HandlerResult::Done);
    EXPECT_TRUE(List().Contains("heckler"));
    EXPECT_EQ(GameMessageFrom("Heckler"), net::HandlerResult::Done);
    EXPECT_EQ(History().CountOf(0), 0);
    EXPECT_EQ(GameMessageFrom("Ada"), net::HandlerResult::Done);
    EXPECT_EQ(History().CountOf(0), 1);

    // A log-out noted long ago is filed by the next tick, in English (launch parameter 6 unset).
    List().notices.push_back({0, "Ada", 0});
    host.Part<ChatHistoryPart>(ClientPart::ChatHistory).StepTick(1);
    EXPECT_TRUE(List().notices.empty());
    ASSERT_EQ(History().CountOf(5), 1);
    EXPECT_EQ(History().At(5, 0)->text, "Ada has logged out.");

    // Leaving the login screen empties the lists.
    host.Part<SocialListsPart>(ClientPart::SocialLists).OnMainStateChange(10, 20);
    EXPECT_FALSE(List().Contains("heckler"));
}

TEST_F(SocialSideTest, ChannelAndClansEmptyAtTheEndOfALogin)
{
    EXPECT_EQ(Run(120, {'R', 0, 0, 'R', 0, 0, 1}), net::HandlerResult::Done);
    EXPECT_EQ(Relations().GetChannel().firstName, "R");
    EXPECT_EQ(Run(83, {1, 6, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              net::HandlerResult::Done);
    ASSERT_TRUE(Relations().GetClans().settings[1]);
    EXPECT_EQ(Relations().GetClans().settings[1]->name, "C");
    Relations().OnLoginEnded();
    EXPECT_TRUE(Relations().GetChannel().firstName.empty());
    EXPECT_FALSE(Relations().GetClans().settings[1]);
    // Without a server connection part nothing is sent.
    EXPECT_FALSE(Relations().GetChannel().Join("Room"));
}

TEST_F(SocialSideTest, ThePlayerGroupLivesInItsPart)
{
    auto& part = host.Part<PlayerGroupPart>(ClientPart::PlayerGroupState);
    EXPECT_EQ(Run(128, {2}), net::HandlerResult::Done);
    ASSERT_NE(part.GetGroup(), nullptr);
    EXPECT_EQ(part.GetGroupVariables(), &part.GetGroup()->variables);
    EXPECT_EQ(Run(128, {}), net::HandlerResult::Done);
    EXPECT_EQ(part.GetGroup(), nullptr);
    EXPECT_EQ(Run(158, {0, 0, 1}), net::HandlerResult::Malformed);
}

}  // namespace
}  // namespace kor
