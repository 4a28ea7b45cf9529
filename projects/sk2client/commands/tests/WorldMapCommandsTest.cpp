#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/WorldMapState.h"
#include "game/forgeline5/maps/testing/WorldMapAreaBytes.h"
#include "game/forgeline5/maps/testing/WorldMapFakes.h"
#include "graphics/ui/text/Font.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/tests/FamilyCountSweep.h"
#include "sk2client/tests/services/WorldMapTestArea.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kor::opcode::testing {
// Named apart: the tests share unity batches.
namespace world_map_commands {
namespace {

using game::ScriptError;
using game::WorldMapState;

constexpr std::int32_t kLoadedArea = kor::testing::kWorldMapTestAreaId;  // 3: source 1000.. x 2000.., display 0..127
constexpr std::int32_t kRectArea = 5;
constexpr std::int32_t kUnlistedArea = 6;

std::int32_t Packed(std::int32_t level, std::int32_t x, std::int32_t z)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(level) << 28 | static_cast<std::uint32_t>(x) << 14 |
                                     static_cast<std::uint32_t>(z));
}

// Two area lists: the client's test area (which loads to the end, with element 7 at (1010, 2020)),
// and areas 5 (listed; two rectangles: level 1 and up over 3000..3010 x 4000..4010 shown at
// 100..110 x 200..210, any level over 3020..3030 x 4000..4010 at 120..130 x 200..210) and 6
// (unlisted, 3000..3010 x 4000..4010). The map state runs over the first list unless
// UseRectAreas is called.
class WorldMapCommandsTest : public CommandFixture {
protected:
    WorldMapCommandsTest()
    {
        m_archives = config::RegisterArchives(std::nullopt, nullptr);
        kor::testing::AddWorldMapTestArea(m_loadedClient, std::vector<std::uint8_t>(128 * 128 * 4, 0x40));
        m_loadedAreas.SetContent(&m_loadedClient);
        EXPECT_TRUE(m_loadedAreas.Load().IsReady());

        content::testing::ArchiveBuilder builder(game::kWorldMapAreaArchive);
        content::testing::GroupSpec details;
        details.id = 0;
        content::testing::GroupSpec layouts;
        layouts.id = 1;
        game::testing::AreaDetailsSpec rectArea;
        rectArea.displayName = "Rect land";
        rectArea.defaultPosition = static_cast<std::uint32_t>(Packed(1, 3005, 4005));
        rectArea.defaultZoom = 75;
        rectArea.rects = {{1, 3000, 4000, 3010, 4010, 100, 200, 110, 210}, {0, 3020, 4000, 3030, 4010, 120, 200, 130, 210}};
        game::testing::AreaDetailsSpec unlisted;
        unlisted.visible = 0;
        unlisted.rects = {{0, 3000, 4000, 3010, 4010, 0, 0, 10, 10}};
        for (const auto& spec : {rectArea, unlisted}) {
            details.files.push_back(game::testing::MakeAreaDetails(spec));
            layouts.files.push_back(game::testing::MakeAreaLayout());
        }
        details.fileIds = {kRectArea, kUnlistedArea};
        builder.AddGroup(std::move(details));
        builder.AddGroup(std::move(layouts));
        m_rectClient.AddArchive(builder.Build());
        m_rectAreas.SetContent(&m_rectClient);
        EXPECT_TRUE(m_rectAreas.Load().IsReady());

        m_defaults.defaultAreaId = kLoadedArea;
        for (auto& sizes : m_defaults.fontIds)
            sizes = {10, 10, 10, 10, 10};
        m_resources.fonts[10] = MakeShared<graphics::Font>();
        m_resources.AddElement(7);
        m_resources.elements[7]->flagD = true;
        MakeMap(m_loadedAreas, &m_loadedClient);
        m_sides.worldMap = [this] { return m_hasMap ? m_map.get() : nullptr; };
        m_sides.worldMapAreas = [this] { return m_areasShown; };
    }

    void MakeMap(game::WorldMapAreaList& areas, Kx5Client* content)
    {
        m_areasShown = &areas;
        m_map = std::make_unique<WorldMapState>(areas, [this] { return &m_defaults; }, content, &m_resources);
    }
    void UseRectAreas() { MakeMap(m_rectAreas, &m_rectClient); }

    // Opens the loaded test area and runs its loading to the end.
    void LoadTestArea()
    {
        m_map->SelectArea(kLoadedArea, -1, -1, false);
        for (int i = 0; i < 40 && !m_map->LoadMapData(game::WorldMapCoord{0, 0, 0}, false); ++i) {
        }
        ASSERT_EQ(m_map->GetLoadStage(), WorldMapState::kLoadedStage);
    }

    std::vector<std::int32_t> RunInts(std::uint16_t opcode, std::vector<std::int32_t> in)
    {
        Load({std::move(in)});
        EXPECT_EQ(Run(opcode).code, ScriptError::kContinue) << opcode;
        return Stacks().ints;
    }

    std::unique_ptr<config::RegisteredArchives> m_archives;
    config::testing::FakeKx5Client m_loadedClient;
    config::testing::FakeKx5Client m_rectClient;
    game::WorldMapAreaList m_loadedAreas;
    game::WorldMapAreaList m_rectAreas;
    const game::WorldMapAreaList* m_areasShown = nullptr;
    game::WorldMapDefaults m_defaults;
    game::testing::FakeWorldMapResources m_resources;
    std::unique_ptr<WorldMapState> m_map;
    bool m_hasMap = true;
};

using Ints = std::vector<std::int32_t>;

// Every row of the two families changes each stack by its counts, with a map open and without.
// The three-dimensional commands end with their error instead.
TEST_F(WorldMapCommandsTest, StackCountsOfEveryWorldMapRow)
{
    const auto refused = [](const ManifestRow& row) {
        const bool unsupported =
            row.name.find("3dview") != std::string::npos || row.name == "worldmap_setcategorypriority";
        if (unsupported) {
            EXPECT_STREQ(game::GetLastScriptErrorFormat(), "%s: unsupported in this client");
        }
        return unsupported;
    };
    const std::set<std::string> families = {"game/WorldMapViewAreaCommands", "game/WorldMapElementFlagBlinkCommands"};
    EXPECT_EQ(SweepFamilyCounts(*this, families, refused), 51u - 6u);
    m_hasMap = false;
    EXPECT_EQ(SweepFamilyCounts(*this, families, refused), 51u - 6u);
}

TEST_F(WorldMapCommandsTest, ZoomPercentReadsBackInSinglePrecision)
{
    const std::vector<std::pair<std::int32_t, float>> sets = {{0, 2.0f}, {1000, 16.0f}, {100, 8.0f}};
    for (const auto& [percent, zoom] : sets) {
        RunInts(1482, {percent});
        EXPECT_EQ(m_map->targetZoom, zoom) << percent;
    }
    EXPECT_EQ(RunInts(684, {}), Ints{100});
    const std::set<std::int32_t> lower = {26, 53, 54, 105, 106, 107, 109, 126, 136, 158, 180};
    for (std::int32_t p = 25; p <= 200; ++p) {
        RunInts(1482, {p});
        EXPECT_EQ(RunInts(684, {}), Ints{lower.count(p) ? p - 1 : p}) << p;
    }
}

TEST_F(WorldMapCommandsTest, SameZoomKeepsAPanADifferentOneStopsIt)
{
    m_map->zoom = m_map->targetZoom = game::WorldMapZoomFromPercent(100);
    m_map->centreX = 10;
    m_map->centreY = 11;
    m_map->targetCentreX = 50;
    m_map->targetCentreY = 51;
    RunInts(1482, {100});
    EXPECT_EQ(std::pair(m_map->targetCentreX, m_map->targetCentreY), std::pair(50, 51));
    RunInts(1482, {120});
    EXPECT_EQ(std::pair(m_map->targetCentreX, m_map->targetCentreY), std::pair(10, 11));
}

TEST_F(WorldMapCommandsTest, OpeningAreas)
{
    RunInts(1065, {kLoadedArea, Packed(0, 1050, 2060)});
    EXPECT_EQ(RunInts(438, {}), Ints{kLoadedArea});
    EXPECT_TRUE(m_map->useRequestedPosition);
    EXPECT_EQ(std::pair(m_map->requestedX, m_map->requestedY), std::pair(1050, 2060));
    LoadTestArea();
    m_map->centreX = 40;
    // The current area again: the view stays loaded and where it was; the focus clears.
    RunInts(2233, {kLoadedArea});
    EXPECT_EQ(m_map->GetLoadStage(), WorldMapState::kLoadedStage);
    EXPECT_EQ(m_map->centreX, 40);
    EXPECT_FALSE(m_map->useRequestedPosition);
    EXPECT_EQ(std::pair(m_map->requestedX, m_map->requestedY), std::pair(-1, -1));
    EXPECT_EQ(RunInts(718, {}), Ints{1});
    // An unknown id keeps the selection but stores the focus; -1 opens at 0, 0.
    RunInts(1492, {99, -1});
    EXPECT_EQ(RunInts(438, {}), Ints{kLoadedArea});
    EXPECT_EQ(std::pair(m_map->requestedX, m_map->requestedY), std::pair(0, 0));
    // Before the area list has loaded nothing happens.
    m_areasShown = nullptr;
    RunInts(1065, {kLoadedArea, Packed(0, 7, 8)});
    EXPECT_EQ(m_map->requestedX, 0);
    // The view reset starts loading again.
    RunInts(2068, {});
    EXPECT_EQ(RunInts(718, {}), Ints{0});
}

TEST_F(WorldMapCommandsTest, PanningAndJumping)
{
    LoadTestArea();
    const std::int32_t ox = m_map->originX;
    const std::int32_t oy = m_map->originY;
    m_map->centreX = m_map->centreY = 5;
    // World 1010, 2020 lies at display 10, 20.
    RunInts(1547, {Packed(0, 1010, 2020)});
    EXPECT_EQ(std::pair(m_map->targetCentreX, m_map->targetCentreY), std::pair(10 - ox, 20 - oy));
    EXPECT_EQ(m_map->centreX, 5);
    RunInts(745, {Packed(0, 1010, 2020)});
    EXPECT_EQ(RunInts(257, {}), (Ints{10, 20}));
    EXPECT_EQ(RunInts(2137, {}), (Ints{1010, 2020}));
    // Outside every rectangle nothing moves.
    RunInts(1547, {Packed(0, 5000, 5000)});
    EXPECT_EQ(std::pair(m_map->targetCentreX, m_map->targetCentreY), std::pair(10 - ox, 20 - oy));
    // Beyond the map size the jump stops at the size; the target follows.
    RunInts(395, {Packed(0, 16000, 16000)});
    EXPECT_EQ(std::pair(m_map->centreX, m_map->centreY), std::pair(m_map->viewWidth, m_map->viewHeight));
    EXPECT_EQ(std::pair(m_map->targetCentreX, m_map->targetCentreY), std::pair(m_map->viewWidth, m_map->viewHeight));
    RunInts(1784, {-1});
    EXPECT_EQ(std::pair(m_map->targetCentreX, m_map->targetCentreY), std::pair(-ox, -oy));
    m_map->visibleWidth = 33;
    m_map->visibleHeight = 44;
    EXPECT_EQ(RunInts(925, {}), (Ints{33, 44}));
}

TEST_F(WorldMapCommandsTest, RectangleLookupsOfTheCurrentArea)
{
    UseRectAreas();
    RunInts(2233, {kRectArea});
    struct Case {
        std::int32_t c;
        Ints map;
    };
    const std::vector<Case> toMap = {
        {Packed(1, 3000, 4000), {100, 200}},
        {Packed(1, 3010, 4010), {110, 210}},  // the far edge belongs to the rectangle
        {Packed(0, 3005, 4005), {-1, -1}},    // below the first rectangle's level
        {Packed(0, 3030, 4010), {130, 210}},
        {Packed(2, 3011, 4000), {-1, -1}},
        {-1, {-1, -1}},
    };
    for (const Case& c : toMap)
        EXPECT_EQ(RunInts(1367, {c.c}), c.map) << c.c;
    EXPECT_EQ(RunInts(1813, {Packed(0, 110, 210)}), (Ints{3010, 4010}));
    EXPECT_EQ(RunInts(1813, {Packed(3, 125, 205)}), (Ints{3025, 4005}));
    EXPECT_EQ(RunInts(1813, {Packed(0, 111, 205)}), (Ints{-1, -1}));
    // No rectangle under the view's centre (origin and centre are 0 before loading).
    EXPECT_EQ(RunInts(2137, {}), (Ints{-1, -1}));
    // Without a map no lookup matches.
    m_hasMap = false;
    EXPECT_EQ(RunInts(1367, {Packed(1, 3000, 4000)}), (Ints{-1, -1}));
    EXPECT_EQ(RunInts(438, {}), Ints{-1});
}

TEST_F(WorldMapCommandsTest, AreaDefinitions)
{
    UseRectAreas();
    const std::vector<CommandRow> rows = {
        {342, 0, {{kRectArea}}, ScriptError::kContinue, {{}, {"Rect land"}}},
        {342, 0, {{77}}, ScriptError::kContinue, {{}, {""}}},
        {1973, 0, {{kRectArea}}, ScriptError::kContinue, {{Packed(1, 3005, 4005)}}},
        {1973, 0, {{77}}, ScriptError::kContinue, {{0}}},
        {3, 0, {{kRectArea}}, ScriptError::kContinue, {{30, 10}}},
        {3, 0, {{77}}, ScriptError::kContinue, {{0, 0}}},
        {172, 0, {{kRectArea}}, ScriptError::kContinue, {{100, 210, 130, 200}}},
        {172, 0, {{77}}, ScriptError::kContinue, {{0, 0, 0, 0}}},
        {1488, 0, {{kRectArea}}, ScriptError::kContinue, {{75}}},
        {1488, 0, {{77}}, ScriptError::kContinue, {{-1}}},
        // Area at a coordinate: listed areas only, the level not compared.
        {42, 0, {{Packed(3, 3005, 4005)}}, ScriptError::kContinue, {{kRectArea}}},
        {42, 0, {{-1}}, ScriptError::kContinue, {{-1}}},
        // Containment: pops the area, then the coordinate; listed areas only, any level.
        {330, 0, {{Packed(0, 3005, 4005), kRectArea}}, ScriptError::kContinue, {{1}}},
        {330, 0, {{Packed(3, 3010, 4010), kRectArea}}, ScriptError::kContinue, {{1}}},
        {330, 0, {{Packed(0, 3015, 4005), kRectArea}}, ScriptError::kContinue, {{0}}},
        {330, 0, {{Packed(0, 3005, 4005), kUnlistedArea}}, ScriptError::kContinue, {{0}}},
        {330, 0, {{Packed(0, 3005, 4005), 77}}, ScriptError::kContinue, {{0}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    // Before the list has loaded no area is defined.
    m_areasShown = nullptr;
    RunRow({342, 0, {{kRectArea}}, ScriptError::kContinue, {{}, {""}}});
    RunRow({1488, 0, {{kRectArea}}, ScriptError::kContinue, {{-1}}});
}

TEST_F(WorldMapCommandsTest, TextSizeAndTypeFlags)
{
    const std::vector<CommandRow> rows = {
        {490, 0, {{3}}, ScriptError::kError, {}, "%s: Tried to reference an unsupported text size (%d), expected 0, 1 or 2"},
        {197, 0, {{-1, 1}}, ScriptError::kError, {}, "%s: Tried to reference an unsupported text size (%d), expected 0, 1 or 2"},
        {197, 0, {{1, 1}}, ScriptError::kContinue, {}},
        {490, 0, {{1}}, ScriptError::kContinue, {{1}}},
        {490, 0, {{0}}, ScriptError::kContinue, {{0}}},
        {197, 0, {{1, 2}}, ScriptError::kContinue, {}},  // on counts only as 1
        {490, 0, {{1}}, ScriptError::kContinue, {{0}}},
        {756, 0, {{3, 1}}, ScriptError::kError, {}, "%s: Tried to enable/disable unsupported type (%d)"},
        {2194, 0, {{3}}, ScriptError::kError, {}, "%s: Tried to reference an unsupported type (%d)"},
        {756, 0, {{2, 1}}, ScriptError::kContinue, {}},
        {2194, 0, {{2}}, ScriptError::kContinue, {{1}}},
        {383, 0, {{1234}}, ScriptError::kContinue, {{0}}},
        {87, 0, {{1234, 1}}, ScriptError::kContinue, {}},
        {383, 0, {{1234}}, ScriptError::kContinue, {{1}}},
        {383, 0, {{-5}}, ScriptError::kContinue, {{0}}},
        {1468, 0, {{12, 1}}, ScriptError::kContinue, {}},
        {1167, 0, {{12}}, ScriptError::kContinue, {{1}}},
        {1167, 0, {{13}}, ScriptError::kContinue, {{0}}},
        {1450, 0, {{1}}, ScriptError::kContinue, {}},
        {790, 0, {}, ScriptError::kContinue, {{1}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
    // A flag change makes the next element refresh run at once.
    EXPECT_EQ(m_map->GetLastRefreshMs(), 0u);
}

TEST_F(WorldMapCommandsTest, ElementWalkAndNearest)
{
    // Element positions are map positions: element 7 stands at world 1010, 2020, shown at 10, 20.
    // Before loading nothing is near, even an element that will be there.
    EXPECT_EQ(RunInts(1911, {7, Packed(0, 10, 20)}), Ints{-1});
    LoadTestArea();
    const std::int32_t at = Packed(0, 10, 20);
    EXPECT_EQ(RunInts(1918, {}), (Ints{7, at}));
    EXPECT_EQ(RunInts(1575, {}), (Ints{-1, -1}));
    EXPECT_EQ(RunInts(1575, {}), (Ints{-1, -1}));
    EXPECT_EQ(RunInts(1911, {7, Packed(0, 0, 0)}), Ints{at});
    EXPECT_EQ(RunInts(1911, {8, Packed(0, 0, 0)}), Ints{-1});
    // Two more of element 7: one at 30, 20, one on level 1 at 10, 20. From 20, 20 the first two
    // are equally near and the earlier one wins.
    game::WorldMapIcon right = m_map->elementIcons.front();
    right.x += 20;
    m_map->elementIcons.push_back(right);
    game::WorldMapIcon upper = m_map->elementIcons.front();
    upper.level = 1;
    m_map->elementIcons.push_back(upper);
    EXPECT_EQ(RunInts(1911, {7, Packed(0, 20, 20)}), Ints{at});
    EXPECT_EQ(RunInts(1911, {7, Packed(0, 25, 20)}), Ints{Packed(0, 30, 20)});
    // Without a definition condition that holds, the walk finds nothing.
    m_resources.elements[7]->flagD = false;
    EXPECT_EQ(RunInts(1918, {}), (Ints{-1, -1}));
    EXPECT_EQ(RunInts(1575, {}), (Ints{-1, -1}));
}

TEST_F(WorldMapCommandsTest, BlinkRecords)
{
    using FlashList = WorldMapState::FlashList;
    RunInts(1881, {1});
    RunInts(689, {4});
    RunInts(47, {7});
    ASSERT_EQ(m_map->GetFlashing(FlashList::Elements).size(), 1u);
    EXPECT_EQ(m_map->GetFlashing(FlashList::Elements)[0].flashesLeft, 1);
    // Count 1, no repeat: one period, then gone.
    for (int tick = 0; tick < 3; ++tick)
        m_map->StepFlashTimers(FlashList::Elements);
    EXPECT_EQ(m_map->GetFlashing(FlashList::Elements).size(), 1u);
    m_map->StepFlashTimers(FlashList::Elements);
    EXPECT_TRUE(m_map->GetFlashing(FlashList::Elements).empty());
    // Repeating keeps a spent record going.
    RunInts(283, {1});
    RunInts(840, {3});
    for (int tick = 0; tick < 12; ++tick)
        m_map->StepFlashTimers(FlashList::Categories);
    EXPECT_EQ(m_map->GetFlashing(FlashList::Categories).size(), 1u);
    // Clearing stops every blink; later ones take the settings as they are now.
    RunInts(47, {9});
    RunInts(1249, {});
    EXPECT_TRUE(m_map->GetFlashing(FlashList::Elements).empty());
    EXPECT_TRUE(m_map->GetFlashing(FlashList::Categories).empty());
    RunInts(1483, {});
    RunInts(1830, {});
    RunInts(47, {9});
    EXPECT_EQ(m_map->GetFlashing(FlashList::Elements)[0].flashesLeft, 3);
    EXPECT_EQ(m_map->GetFlashing(FlashList::Elements)[0].timer, 50);
}

}  // namespace
}  // namespace world_map_commands
}  // namespace kor::opcode::testing
