// The social parts as the program makes them: the lists filled by the server connection's handlers,
// the chat filter reading the ignore list, the friend notices filed by the history's tick, the
// friend marks of the players in view, the channel and clan slots emptied at the end of a login,
// the player group kept by its part.
#include "sk2client/services/SocialSide.h"

#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/PlayerUpdate.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"
#include "game/forgeline5/entities/testing/RecordingPlayers.h"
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

#include <array>
#include <memory>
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

// Part PlayerSlots over recording players.
class SocialTestPlayerSlots final : public PlayerListPart {
public:
    game::PlayerList& GetPlayerList() override { return list; }
    game::testing::RecordingPlayerHost host;
    game::PlayerList list{host};
};

// The local player (1, "Me") and players 2 to 4 in view, with the names they go by.
class SocialFriendMarkTest : public SocialSideTest {
protected:
    static constexpr std::array<const char*, 4> kNames{"Me", "ada lark", "Old Bren", "Cole"};

    void SetUp() override
    {
        SocialSideTest::SetUp();
        auto& login = host.AddPart<testing::RecordingLoginManager>(ClientPart::LoginManager);
        login.session.emplace();
        login.session->localPlayerIndex = 1;
        auto made = std::make_unique<SocialTestPlayerSlots>();
        SocialTestPlayerSlots& slots = *made;
        host.AdoptPart(ClientPart::PlayerSlots, std::move(made));

        slots.host.localIndex = 1;
        std::vector<game::testing::UpdateEncoder::Square> others(game::PlayerList::kMaxPlayers);
        game::testing::UpdateEncoder start;
        start.LocalStart(0, 100, 100, 1, others);
        Decode(slots.list, start.Take(), true);
        game::testing::PlayerRecords entering;
        for (std::int32_t index = 2; index <= 4; ++index)
            entering[index] = [index](game::testing::UpdateEncoder& e) {
                e.EnterHead(false);
                e.EnterTail(static_cast<std::uint32_t>(index), 5, false);
            };
        Decode(slots.list, game::testing::EncodePlayerUpdate(slots.list, entering), false);
        for (std::int32_t index = 1; index <= 4; ++index) {
            ASSERT_NE(slots.list.Find(index), nullptr) << index;
            slots.list.Find(index)->name = kNames[static_cast<std::size_t>(index - 1)];
        }
        list = &slots.list;
    }

    static void Decode(game::PlayerList& players, const Bytes& bytes, bool start)
    {
        net::Buffer message(bytes.size());
        message.Assign(bytes);
        if (start)
            ASSERT_TRUE(players.InitLocalPlayer(message));
        else
            ASSERT_EQ(game::PlayerUpdate::Decode(players, message, static_cast<std::int32_t>(bytes.size())),
                      game::PlayerUpdate::Result::Applied);
    }
    // Message 3 record of an offline friend: rename byte, name, previous name, world 0, rank,
    // flags, last text.
    static void AddFriendRecord(Bytes& payload, bool renameOnly, const std::string& name, const std::string& previous)
    {
        payload.push_back(renameOnly ? 1 : 0);
        payload.insert(payload.end(), name.begin(), name.end());
        payload.push_back(0);
        payload.insert(payload.end(), previous.begin(), previous.end());
        payload.insert(payload.end(), {0, 0, 0, 0, 0, 0});
    }
    std::array<std::uint8_t, 4> FriendMarks() const
    {
        std::array<std::uint8_t, 4> marks{};
        for (std::int32_t index = 1; index <= 4; ++index)
            marks[static_cast<std::size_t>(index - 1)] = list->Find(index)->friendMark;
        return marks;
    }

    game::PlayerList* list = nullptr;
};

TEST_F(SocialFriendMarkTest, FriendListMessagesRefreshTheMarksOfThePlayersInView)
{
    using MarkRow = std::array<std::uint8_t, 4>;
    // A friend by current name (compared as player names are) and one by previous name; the local
    // player is always marked.
    Bytes friends;
    AddFriendRecord(friends, false, "Ada Lark", "");
    AddFriendRecord(friends, false, "Bren", "Old Bren");
    ASSERT_EQ(Run(3, friends), net::HandlerResult::Done);
    EXPECT_EQ(FriendMarks(), (MarkRow{1, 1, 1, 0}));

    // Renamed again, the friend's previous name is no longer "Old Bren".
    Bytes rename;
    AddFriendRecord(rename, true, "Bren Two", "Bren");
    ASSERT_EQ(Run(3, rename), net::HandlerResult::Done);
    EXPECT_EQ(FriendMarks(), (MarkRow{1, 1, 0, 0}));

    // A friend taken off the list loses the mark with the next ignore list message.
    std::erase_if(List().friends, [](const game::FriendRecord& entry) { return entry.name == "Ada Lark"; });
    ASSERT_EQ(Run(10, {0, 'H', 0, 0, 0}), net::HandlerResult::Done);
    EXPECT_EQ(FriendMarks(), (MarkRow{1, 0, 0, 0}));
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
