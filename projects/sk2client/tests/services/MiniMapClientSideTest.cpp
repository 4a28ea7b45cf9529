#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/MiniMapClientSide.h"
#include "sk2client/services/MiniMenuSide.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/testing/ShellFakes.h"
#include "sk2client/tests/services/ScriptServicesFixture.h"
#include "ui/minimenu/MiniMenuHost.h"
#include "ui/components/testing/MiniMapFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor {
namespace {

TEST(MiniMapClientSideTest, TheProgramsMapServicesMakeTheClientsMiniMapPart)
{
    const SubsystemHandle part = DefaultClientServices().maps->Create(ClientPart::MiniMapMarks);
    auto* minimap = dynamic_cast<ClientMiniMapPart*>(part.get());
    ASSERT_NE(minimap, nullptr);
    // Without a side the marks find nothing to draw and no destination.
    std::vector<game::MiniMapPlayerInfo> players;
    minimap->GetPlayers(players);
    EXPECT_TRUE(players.empty());
    EXPECT_FALSE(minimap->GetMarks().HasDestination());
    EXPECT_EQ(minimap->GetClientMiniMap().zoom, 1.0f);
}

TEST(MiniMapClientSideTest, TheSideSharesThePartsStateAndFeedsItsMarksWhileItLives)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    host.AdoptPart(ClientPart::MiniMapMarks, MakeClientMiniMapPart());
    auto& part = host.Part<ClientMiniMapPart>(ClientPart::MiniMapMarks);
    {
        const std::unique_ptr<ui::MiniMapSide> side = MakeProgramMiniMapSide(host, nullptr);
        EXPECT_EQ(&side->GetClientMiniMap(), &part.GetClientMiniMap());
        // No scene manager, world or renderer: no camera, player, world or minimap.
        EXPECT_FALSE(side->GetCamera());
        EXPECT_FALSE(side->GetPlayer());
        EXPECT_FALSE(side->HasWorld());
        EXPECT_EQ(side->CreateMiniMap(200, 200), nullptr);
        EXPECT_FALSE(part.GetLocalPosition());
        part.GetMarks().SetDestination(1000, 2000);
        EXPECT_TRUE(part.GetMarks().HasDestination());
    }
    // The side gone, the part answers on its own.
    std::vector<game::MiniMapPlayerInfo> players;
    part.GetPlayers(players);
    EXPECT_TRUE(players.empty());
    EXPECT_TRUE(part.GetMapDots().empty());
}

TEST(MiniMapClientSideTest, RegionResetsReachTheDrawnMiniMapAndOtherwiseReportNoOwner)
{
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    EXPECT_FALSE(ResetClientMiniMap(host));
    host.AdoptPart(ClientPart::MiniMapMarks, MakeClientMiniMapPart());
    auto& part = host.Part<ClientMiniMapPart>(ClientPart::MiniMapMarks);
    EXPECT_FALSE(ResetClientMiniMap(host));
    ui::testing::ScriptedMiniMap drawn;
    part.GetClientMiniMap().minimap = &drawn;
    EXPECT_TRUE(ResetClientMiniMap(host));
    EXPECT_EQ(drawn.calls, (std::vector<std::string>{"reset 0,0", "zoom 1.000000"}));
    // Only the program's own minimap takes location changes.
    EXPECT_FALSE(InvalidateClientMiniMapSquare(host, {3200, 3200, 0, 5}));
}

// The menu's walk destination reaches the marks, whose update (kind 14) the side marks as a local
// change of the pending updates.
TEST(MiniMapClientSideTest, TheMenusWalkDestinationReachesTheMarksAndPostsItsUpdate)
{
    struct QueuePart final : PendingUpdateQueuePart {
        void Apply() override {}
        game::PendingUpdateQueue* GetQueue() override { return &queue; }
        game::PendingUpdateQueue queue{[] { return std::uint64_t{7000}; }};
    };
    testing::ServiceEventLog log;
    testing::FakeShellHost host(log);
    EXPECT_FALSE(SetClientMiniMapDestination(host, 1000, 2000));
    host.AdoptPart(ClientPart::MiniMapMarks, MakeClientMiniMapPart());
    auto updates = std::make_unique<QueuePart>();
    game::PendingUpdateQueue& queue = updates->queue;
    host.AdoptPart(ClientPart::PendingUpdateQueue, std::move(updates));
    auto& part = host.Part<ClientMiniMapPart>(ClientPart::MiniMapMarks);
    const std::unique_ptr<ui::MiniMapSide> side = MakeProgramMiniMapSide(host, nullptr);
    SubsystemHandle menu = MakeMiniMenuPart(host);
    dynamic_cast<ui::MiniMenuHost&>(*menu).SetMinimapDestination(1000, 2000);
    EXPECT_EQ(part.GetMarks().GetDestination(), (std::array<std::int32_t, 2>{1000, 2000}));
    const game::PendingUpdate* record = queue.FindExisting({14, 0, 0});
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->fromServer);
    EXPECT_EQ(record->holdUntil, 7500u);
}

class MiniMapDestinationUpdateTest : public testing::ScriptServicesFixture {};

// An applied destination update sets the marks' destination without posting another update.
TEST_F(MiniMapDestinationUpdateTest, AnAppliedUpdateSetsTheMarksDestinationWithoutPostingAgain)
{
    host.AdoptPart(ClientPart::MiniMapMarks, MakeClientMiniMapPart());
    host.AdoptPart(ClientPart::PendingUpdateQueue,
                   services->CreateOwned(ClientPart::PendingUpdateQueue, PartOwner{client, host}));
    auto& part = host.Part<ClientMiniMapPart>(ClientPart::MiniMapMarks);
    auto& updates = host.Part<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
    const std::unique_ptr<ui::MiniMapSide> side = MakeProgramMiniMapSide(host, nullptr);
    game::PendingUpdateQueue& queue = *updates.GetQueue();
    queue.SetDestination(true, 3000, 4000, 0, 0, 0, 0, 0);
    updates.Apply();
    EXPECT_EQ(part.GetMarks().GetDestination(), (std::array<std::int32_t, 2>{3000, 4000}));
    EXPECT_EQ(queue.FindExisting({14, 0, 0}), nullptr);
    // None: the flag goes.
    queue.SetDestination(true, -1, -1, 0, 0, 0, 0, 0);
    updates.Apply();
    EXPECT_FALSE(part.GetMarks().HasDestination());
    EXPECT_EQ(queue.FindExisting({14, 0, 0}), nullptr);
}

}  // namespace
}  // namespace kor
