#include "content/kx5/Kx5ArchiveIndex.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"
#include "test-world/RegionWorld.h"

namespace kor::game {
namespace {

using WorldMapAreasRegionTest = testing::WorldFixture;

// The holder's area list loads the test world's one area over the region, which the lookup by
// coordinate finds inside the region only, with its two element positions.
TEST_F(WorldMapAreasRegionTest, TheHolderLoadsTheTestRegionsArea)
{
    const auto archives = config::RegisterArchives(std::nullopt, nullptr);
    config::testing::FakeKx5Client client;
    client.AddArchive(testworld::MakeZoneArchive());
    client.AddArchive(testworld::MakeWorldMapElementArchive());
    WorldContext context = Context();
    context.content = &client;
    WorldInstanceHolder holder(context);
    WorldMapAreaList& areas = holder.GetMapAreas();
    ASSERT_TRUE(areas.Load().IsReady());
    ASSERT_EQ(areas.GetCount(), 1u);
    const std::int32_t first = testworld::kRegionMin * 64;
    const std::int32_t last = testworld::kRegionMax * 64 + 63;
    WorldMapArea* area = areas.FindById(0);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(areas.FindAt(first, last), area);
    EXPECT_EQ(areas.FindAt(first - 1, first), nullptr);
    EXPECT_EQ(area->GetDefaultPosition(), (WorldMapCoord{0, first + 96, first + 96}));
    EXPECT_EQ(area->GetDisplayBounds(), (math::IntRect{first, first, last - first, last - first}));
    // The builder keys names unsigned; for this ASCII name both keys agree.
    EXPECT_EQ(static_cast<std::uint32_t>(WorldMapNameKey(testworld::kRegionAreaName)),
              Kx5ArchiveIndex::NameKey(testworld::kRegionAreaName));
    ASSERT_TRUE(area->LoadElementPositions());
    ASSERT_EQ(area->GetElementPositions().size(), 2u);
    for (const WorldMapElementPosition& element : area->GetElementPositions())
        EXPECT_NE(areas.FindAt(element.x, element.y), nullptr);
}

}  // namespace
}  // namespace kor::game
