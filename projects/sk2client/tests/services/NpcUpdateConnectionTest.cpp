// Message 104 from a loopback game peer, through the program's server connection part and its
// dispatch, into the client's NPC list (here with recording NPCs and a local player).
#include "sk2client/services/NpcListSide.h"
#include "sk2client/testing/RecordingNpcListPart.h"
#include "sk2client/tests/services/GamePeerConnection.h"

#include "core/testing/WaitFor.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/testing/NpcUpdateEncoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor {
namespace {

using testing::RecordingNpcListPart;

TEST(NpcUpdateConnectionTest, PeerMessagesMoveAndAddTheClientsNpcs)
{
    peer::GamePeer peer;
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    ServerConnectionPart& connection = testing::AdoptServerConnection(host);
    auto recording = std::make_unique<RecordingNpcListPart>();
    RecordingNpcListPart& npcs = *recording;
    host.AdoptPart(ClientPart::NpcMap, std::move(recording));
    ASSERT_TRUE(testing::JoinGamePeer(host, connection, peer));

    // Two NPCs appear; then the first steps east, the second leaves and a third appears with
    // an overhead text.
    game::testing::UpdateEncoder first;
    first.Bits(8, 0);
    first.NewNpc(11, 0, 0, false, 500, 1, 2, false);
    first.NewNpc(12, 0, 0, false, 501, -1, 0, false);
    first.Bits(16, 65535);
    first.EndBits();
    game::testing::UpdateEncoder second;
    second.Bits(8, 2);
    second.Step(2, false);
    second.Leave();
    second.NewNpc(13, 4, 0, false, 502, 0, 0, true);
    second.Bits(16, 65535);
    second.EndBits();
    second.BeginNpc(0x10);
    second.Block(4);
    second.String("hi");
    peer.SendFrames({{104, first.Take()}, {104, second.Take()}});

    ASSERT_TRUE(core::testing::WaitFor([&] {
        connection.Tick(true);
        return npcs.list.Find(13).Get() != nullptr;
    }));
    const std::span<const std::int32_t> local = npcs.list.GetLocalIndexes();
    EXPECT_EQ(std::vector<std::int32_t>(local.begin(), local.end()), (std::vector<std::int32_t>{11, 13}));
    EXPECT_FALSE(npcs.list.Find(12));
    auto& moved = static_cast<game::testing::RecordingNpc&>(*npcs.list.Find(11));
    ASSERT_EQ(moved.steps.size(), 1u);
    EXPECT_FLOAT_EQ(moved.steps[0].first.x, moved.position.x + 512);
    EXPECT_EQ(static_cast<game::testing::RecordingNpc&>(*npcs.list.Find(13)).overheadText, "hi");
    EXPECT_EQ(npcs.host.cameraRefreshes, 1);
    host.listeners.clear();
    host.ClearParts();
}

}  // namespace
}  // namespace kor
