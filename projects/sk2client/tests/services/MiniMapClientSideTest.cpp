#include "sk2client/services/ClientServices.h"
#include "sk2client/services/MiniMapClientSide.h"
#include "sk2client/testing/ShellFakes.h"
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

}  // namespace
}  // namespace kor
