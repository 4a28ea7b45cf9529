/*
 * Runs the lobby's generated sign-in messages through the client's message handlers and checks the
 * friend, channel and clan data they leave behind. The connection dispatches each payload to
 * handlers attached to a sink, and the sink lends them the lists that the test later reads. Time
 * comes from the sink as well, so the delayed log-out notice is tested without waiting.
 */
#include "test-world/SocialWorld.h"

#include "game-peer/GamePeer.h"
#include "game/forgeline5/net/Buffer.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/net/social/ChatHistory.h"
#include "game/forgeline5/net/testing/NullConnectionHost.h"
#include "game/forgeline5/social/ChatChannel.h"
#include "game/forgeline5/social/ClanLists.h"
#include "game/forgeline5/social/SocialList.h"
#include "game/forgeline5/social/SocialMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kor::testworld {
namespace {

// The lobby's social lists, read as the client reads them.
class LobbySocialSink final : public game::SocialMessageSink {
public:
    game::SocialList* GetSocialList() override { return &list; }
    game::ChatChannel* GetChatChannel() override { return &channel; }
    game::ClanLists* GetClanLists() override { return &clans; }
    game::RecordSlotTable* GetStatusRecords() override { return &records; }
    // The handlers run without a change tracker here.
    game::ChangeTracker* GetTracker() override { return nullptr; }
    std::int64_t NowSeconds() override { return now; }
    std::int32_t GetCurrentWorld() override { return 0; }
    std::string GetLocalName() override { return "Tester"; }
    void RefreshFriendFlags() override {}

    game::SocialList list;
    game::ChatChannel channel;
    game::ClanLists clans;
    game::RecordSlotTable records;
    // The clock the handlers see, in seconds; the test moves it by hand.
    std::int64_t now = 100;
};

TEST(SocialWorldTest, TheLobbyFillsTheListsAndTheFriendLogsOutLater)
{
    auto sink = std::make_shared<LobbySocialSink>();
    net::testing::NullConnectionHost connectionHost;
    net::ServerConnection server(connectionHost);
    game::AttachSocialHandlers(server, sink);
    net::Buffer buffer(4096);
    auto run = [&](const SocialMessage& message) {
        // A kind of 0 or more is the exact payload size and -1 requires fewer than 256 bytes,
        // while -2 passes without a size check.
        const std::int32_t kind = peer::ServerSizeKind(message.first);
        // Each payload fits its message's length field.
        EXPECT_TRUE(kind == -2 || (kind == -1 && message.second.size() < 256) ||
                    (kind >= 0 && message.second.size() == static_cast<std::size_t>(kind)))
            << message.first;
        buffer.Assign(message.second);
        EXPECT_EQ(server.RunHandler(message.first, buffer, nullptr), net::HandlerResult::Done) << message.first;
        // Bytes left over would mean that the writer of the message and its handler disagree about
        // the layout.
        EXPECT_EQ(buffer.Remaining(), 0u) << message.first;
    };
    for (const SocialMessage& message : MakeSocialSignInMessages())
        run(message);

    game::SocialList& list = sink->list;
    EXPECT_EQ(list.state, game::SocialList::kLoaded);
    // Stops here on a wrong count, since the entries are indexed next.
    ASSERT_EQ(list.friends.size(), 2u);
    EXPECT_EQ(list.friends[0].name, kOnlineFriend);
    EXPECT_EQ(list.friends[0].world, kFriendWorld);
    EXPECT_EQ(list.friends[1].world, 0);
    EXPECT_TRUE(list.Contains(kIgnoredName));
    EXPECT_EQ(sink->channel.firstName, kChannelName);
    EXPECT_EQ(sink->channel.members.size(), 2u);
    // The settings and the channel are optional pointers, so each is asserted before it is
    // dereferenced.
    ASSERT_TRUE(sink->clans.settings[0]);
    EXPECT_EQ(sink->clans.settings[0]->name, kRenamedClanName);
    EXPECT_EQ(sink->clans.settings[0]->GetVariables().Find(1)->GetInt32(), 5);
    ASSERT_TRUE(sink->clans.channels[0]);
    ASSERT_EQ(sink->clans.channels[0]->members.size(), 2u);
    EXPECT_EQ(sink->clans.channels[0]->members[1].name, kOfflineFriend);

    // The log-out becomes a chat line five seconds after it was noted.
    sink->now = 102;
    run(MakeFriendLogoutMessage());
    game::ChatHistory history{{}, {}};
    // The log-out is noted at 102. A tick at 107, exactly five seconds on, adds nothing and the
    // one at 108 adds the line, so the delay must be exceeded and not just reached.
    list.TickNotices(107, 0, &history);
    EXPECT_EQ(history.CountOf(5), 0);
    list.TickNotices(108, 0, &history);
    ASSERT_EQ(history.CountOf(5), 1);
    EXPECT_EQ(history.At(5, 0)->text, std::string(kOnlineFriend) + " has logged out.");
}

}  // namespace
}  // namespace kor::testworld
