// Message 30 from a loopback game peer, through the program's server connection part and its
// dispatch, into the client's player list (here with recording players after a local start).
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/tests/services/GamePeerConnection.h"

#include "core/testing/WaitFor.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"
#include "game/forgeline5/entities/testing/RecordingPlayers.h"
#include "game/forgeline5/net/Buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor {
namespace {

using game::testing::UpdateEncoder;

// Part PlayerSlots with recording players in place of the program's.
class RecordingPlayerListPart final : public PlayerListPart {
public:
    game::PlayerList& GetPlayerList() override { return list; }
    game::testing::RecordingPlayerHost host;
    game::PlayerList list{host};
};

TEST(PlayerUpdateConnectionTest, PeerMessagesBringPlayersIntoViewAndMoveThem)
{
    peer::GamePeer peer;
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    ServerConnectionPart& connection = testing::AdoptServerConnection(host);
    auto recording = std::make_unique<RecordingPlayerListPart>();
    RecordingPlayerListPart& players = *recording;
    host.AdoptPart(ClientPart::PlayerSlots, std::move(recording));

    players.host.localIndex = 1;
    UpdateEncoder start;
    start.LocalStart(0, 100, 100, 1, {});
    const std::vector<std::uint8_t> startBytes = start.Take();
    net::Buffer startMessage(startBytes.size());
    startMessage.Assign(startBytes);
    ASSERT_TRUE(players.list.InitLocalPlayer(startMessage));

    ASSERT_TRUE(testing::JoinGamePeer(host, connection, peer));

    // Player 2 enters with update blocks (open chat, its mask in two bytes); then the local player, in pass 1
    // as it was not skipped, steps east.
    std::vector<std::uint8_t> first =
        game::testing::EncodePlayerUpdate(players.list, {{1, [](UpdateEncoder& e) { e.LocalStill(false); }},
                                                         {2, [](UpdateEncoder& e) {
                                                              e.EnterHead(false);
                                                              e.EnterTail(3, 4, true);
                                                          }}});
    first.insert(first.end(), {0, 0, 0x40, 0x01, 'h', '<', 0});
    UpdateEncoder steps;
    steps.Updated();
    steps.LocalStep(false, 4, false);
    steps.EndBits();
    // Pass 2 holds player 2, pass 3 the 2,045 players skipped before.
    steps.SkipRun(0);
    steps.EndBits();
    steps.SkipRun(3, 2044);
    steps.EndBits();
    steps.EndBits();
    const std::vector<std::uint8_t> second = steps.Take();
    peer.SendFrames({{30, first}, {30, second}});

    ASSERT_TRUE(core::testing::WaitFor([&] {
        connection.Tick(true);
        auto* local = game::testing::Recorder(players.list.Find(1));
        return local && !local->steps.empty();
    }));
    ASSERT_NE(players.list.Find(2), nullptr);
    EXPECT_EQ(game::testing::Recorder(players.list.Find(2))->position.x, 3 * 512 + 256);
    EXPECT_EQ(game::testing::Recorder(players.list.Find(2))->position.z, 4 * 512 + 256);
    EXPECT_EQ(game::testing::Recorder(players.list.Find(2))->overheadText, "h<lt>");
    EXPECT_EQ(game::testing::Recorder(players.list.Find(1))->steps[0].at.x, 100 * 512 + 256 + 512);
    EXPECT_EQ(players.list.GetActive().size(), 2u);
    host.listeners.clear();
    host.ClearParts();
}

}  // namespace
}  // namespace kor
