#include "content/kx5/Kx5ArchiveIndex.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/WorldMapState.h"
#include "game/forgeline5/maps/testing/WorldMapFakes.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/tests/WorldTestSupport.h"
#include "test-world/RegionWorld.h"

#include <algorithm>

namespace kor::game {
namespace {

using WorldMapAreasRegionTest = testing::WorldFixture;

// The holder's area list loads the test world's one area over the region, which the lookup by
// coordinate finds inside the region only, with its three element positions.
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
    ASSERT_EQ(area->GetElementPositions().size(), 3u);
    for (const WorldMapElementPosition& element : area->GetElementPositions())
        EXPECT_NE(areas.FindAt(element.x, element.y), nullptr);
}

// The test world's area loads through every stage with its map data, base image and overview:
// every chunk open but the north-east square's east half, elements without definitions passed over.
TEST_F(WorldMapAreasRegionTest, TheTestRegionLoadsOnTheWorldMap)
{
    const auto archives = config::RegisterArchives(std::nullopt, nullptr);
    config::testing::FakeKx5Client client;
    client.AddArchive(testworld::MakeZoneArchive());
    client.AddArchive(testworld::MakeWorldMapElementArchive());
    client.AddArchive(testworld::MakeWorldMapDataArchive());
    WorldContext context = Context();
    context.content = &client;
    WorldInstanceHolder holder(context);
    ASSERT_TRUE(holder.GetMapAreas().Load().IsReady());
    WorldMapDefaults defaults;
    defaults.defaultAreaId = 0;
    defaults.fontIds = {};
    testing::FakeWorldMapResources resources;
    resources.fonts[0] = MakeShared<graphics::Font>();
    WorldMapState state(holder.GetMapAreas(), [&defaults] { return &defaults; }, &client, &resources);
    state.SelectArea(0, 0, 0, false);
    const std::int32_t first = testworld::kRegionMin * 64;
    const WorldMapCoord player{0, first + 70, first + 80};
    int calls = 0;
    while (calls < 40 && !state.LoadMapData(player, false))
        ++calls;
    ASSERT_LT(calls, 40);
    EXPECT_EQ((std::array{state.originX, state.viewWidth, state.centreX, state.centreY}), (std::array{first, 192, 70, 80}));
    EXPECT_EQ(std::count(state.chunkOpen.begin(), state.chunkOpen.end(), 0), 4 * 8);
    EXPECT_EQ(state.squareHidden, std::vector<std::uint8_t>(9, 0));
    EXPECT_EQ((std::array{state.baseImage.width, state.overviewImage.width}), (std::array{192, 48}));
    std::size_t overlays = 0;
    for (const auto& list : state.overlays)
        overlays += list.size();
    EXPECT_EQ(overlays, 8u);
    EXPECT_TRUE(state.elementIcons.empty());  // the definition world has no map elements 1 and 2
}

}  // namespace
}  // namespace kor::game
