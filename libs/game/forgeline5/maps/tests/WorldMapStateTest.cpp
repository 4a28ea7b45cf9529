/*
 * Checks the world map's zoom conversions and flash fade as plain functions, then drives
 * WorldMapState through area selection, scroll clamping, flash timers and display settings. The
 * stateful tests share a fixture that builds a small in-memory archive holding two areas and loads
 * it into an area list. Each of those tests creates its own state over that list, plus a callback
 * that supplies the defaults record, or no callback at all. The area list has to be loaded before
 * areas are selected, because selection looks ids up there.
 */
#include "game/forgeline5/maps/WorldMapState.h"

#include "game/forgeline5/maps/WorldMapArea.h"
#include "game/forgeline5/maps/WorldMapAreaList.h"
#include "game/forgeline5/maps/testing/WorldMapAreaBytes.h"

#include "content/testing/SyntheticContent.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

using FlashList = WorldMapState::FlashList;

TEST(WorldMapZoomTest, PercentAndFactor)
{
    // The factor is percent * 0.08 held within 2 to 16, so 26 gives 2.08 while -40 and 255 land on
    // the two limits.
    const std::pair<std::int32_t, float> cases[] = {{0, 2.0f}, {25, 2.0f}, {26, 2.08f}, {100, 8.0f}, {200, 16.0f},
                                                    {255, 16.0f}, {-40, 2.0f}};
    for (const auto& [percent, factor] : cases)
        EXPECT_NEAR(WorldMapZoomFromPercent(percent), factor, 1e-5f) << percent;
    EXPECT_EQ(WorldMapPercentFromZoom(8.0f), 100);
    EXPECT_EQ(WorldMapPercentFromZoom(2.0f), 25);
    EXPECT_EQ(WorldMapPercentFromZoom(16.0f), 200);
    // The loop stays within 25 to 200 because the clamp makes percentages outside it impossible to
    // recover. A difference of one is accepted, since the float factor may not convert back to
    // exactly the same integer.
    for (std::int32_t p = 25; p <= 200; ++p)
        EXPECT_NEAR(WorldMapPercentFromZoom(WorldMapZoomFromPercent(p)), p, 1) << p;
}

TEST(WorldMapZoomTest, FlashAlpha)
{
    // Alpha is a triangle over one period, using integer division. With period 50, timer 25 gives
    // 25 * 255 / 50 = 127, and timer 26 is measured from the other end: 24 * 255 / 50 = 122. Both
    // ends of the period are fully transparent.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{50, 0}, {26, 122}, {25, 127}, {1, 5}, {0, 0}};
    for (const auto& [timer, alpha] : cases)
        EXPECT_EQ(WorldMapFlashAlpha(timer, 50), alpha) << timer;
    // A zero period must yield 0 rather than divide by zero.
    EXPECT_EQ(WorldMapFlashAlpha(3, 0), 0);
}

class WorldMapStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_archives = config::RegisterArchives(std::nullopt, nullptr);
        content::testing::ArchiveBuilder builder(kWorldMapAreaArchive);
        content::testing::GroupSpec details;
        details.id = 0;
        content::testing::GroupSpec layouts;
        layouts.id = 1;
        for (const char* name : {"first", "second"}) {
            testing::AreaDetailsSpec spec;
            spec.internalName = name;
            spec.rects = {testing::AreaRectSpec{0, 0, 0, 63, 63, 0, 0, 63, 63}};
            details.files.push_back(testing::MakeAreaDetails(spec));
            layouts.files.push_back(testing::MakeAreaLayout());
        }
        // Ids pair with files by position, so "first" becomes area 5 and "second" area 6. The ids
        // differ from the file positions, so a lookup by index instead of id would fail the tests.
        details.fileIds = {5, 6};
        builder.AddGroup(std::move(details));
        builder.AddGroup(std::move(layouts));
        m_client.AddArchive(builder.Build());
        // The list is given the address of the fixture's client, so the archive must be added
        // before Load runs and the client must outlive the list.
        m_areas.SetContent(&m_client);
        ASSERT_TRUE(m_areas.Load().IsReady());
        m_defaults.defaultAreaId = 6;
    }

    // The callback captures the fixture and reads its members on each call, so the returned state
    // must not outlive the fixture.
    WorldMapState MakeState()
    {
        return WorldMapState(m_areas, [this]() { return m_hasDefaults ? &m_defaults : nullptr; });
    }

    std::unique_ptr<config::RegisteredArchives> m_archives;
    // Declared before the area list that points to it, so it is destroyed after that list.
    config::testing::FakeKx5Client m_client;
    WorldMapAreaList m_areas;
    WorldMapDefaults m_defaults;
    bool m_hasDefaults = true;
};

TEST_F(WorldMapStateTest, ConstructionDefaults)
{
    WorldMapState state(m_areas, nullptr);
    EXPECT_EQ(state.GetSelectedAreaId(), -1);
    EXPECT_EQ(state.GetLoadStage(), 0);
    // The starting zoom of 0.8 is below 2, the smallest factor the percentage conversion produces.
    EXPECT_FLOAT_EQ(state.zoom, 0.8f);
    EXPECT_FLOAT_EQ(state.targetZoom, 0.8f);
    EXPECT_EQ(state.GetFlashCount(), 3);
    EXPECT_EQ(state.GetFlashPeriod(), 50);
    EXPECT_FALSE(state.IsFlashForever());
    EXPECT_EQ(state.GetTileShapeMasks().size(), 128u);
    EXPECT_EQ(state.GetLoadPercent(), 0);
    // No defaults record: selecting does nothing.
    state.SelectArea(5, 1, 2, true);
    EXPECT_EQ(state.GetSelectedArea(), nullptr);
    EXPECT_FALSE(state.useRequestedPosition);
}

TEST_F(WorldMapStateTest, SelectingAreas)
{
    WorldMapState state(m_areas, [this]() { return &m_defaults; });
    state.SelectArea(5, 10, 20, true);
    ASSERT_NE(state.GetSelectedArea(), nullptr);
    EXPECT_EQ(state.GetSelectedArea()->GetInternalName(), "first");
    EXPECT_FALSE(state.IsDefaultArea());
    EXPECT_TRUE(state.useRequestedPosition);
    EXPECT_EQ(state.requestedX, 10);

    // Something loaded, with a font: the same area keeps it, another one restarts without fonts
    // going.
    state.chunkOpen.assign(4, 1);
    state.FlashElement(3);
    state.SetFont(1, 2, kor::shared_ptr<graphics::Font>());
    // Reselecting the current area still overwrites the requested position and its flag; only the
    // loaded data is left alone.
    state.SelectArea(5, 11, 21, false);
    EXPECT_EQ(state.chunkOpen.size(), 4u);
    EXPECT_EQ(state.requestedX, 11);
    EXPECT_FALSE(state.useRequestedPosition);

    // An unknown id keeps the selection and stores the position.
    state.SelectArea(99, 30, 40, true);
    EXPECT_EQ(state.GetSelectedAreaId(), 5);
    EXPECT_EQ(state.requestedY, 40);
    EXPECT_EQ(state.chunkOpen.size(), 4u);

    // Moving to a different area drops the open chunks and flashing elements and puts loading back
    // to stage 0.
    state.SelectArea(6, 0, 0, false);
    EXPECT_EQ(state.GetSelectedAreaId(), 6);
    EXPECT_TRUE(state.IsDefaultArea());
    EXPECT_TRUE(state.chunkOpen.empty());
    EXPECT_TRUE(state.GetFlashing(FlashList::Elements).empty());
    EXPECT_EQ(state.GetLoadStage(), 0);
}

TEST_F(WorldMapStateTest, ClampScroll)
{
    WorldMapState state = MakeState();
    state.viewWidth = 128;
    state.viewHeight = 64;
    state.centreX = -3;
    state.targetCentreX = 50;
    state.centreY = 64 + 5;
    state.ClampScroll();
    // When a centre is out of range, its target is snapped to the same limit: centreX goes from -3
    // to 0 and pulls its target from 50 to 0, while centreY goes from 69 to 64.
    EXPECT_EQ((std::array{state.centreX, state.targetCentreX, state.centreY, state.targetCentreY}),
              (std::array{0, 0, 64, 64}));
    // The upper limit is inclusive, so 128 is still valid in a view 128 wide, and a centre in
    // range leaves its target untouched.
    state.centreX = 128;
    state.targetCentreX = 7;
    state.ClampScroll();
    EXPECT_EQ(state.centreX, 128);
    EXPECT_EQ(state.targetCentreX, 7);
}

TEST_F(WorldMapStateTest, FlashingEntriesRunOutOrStayForever)
{
    WorldMapState state = MakeState();
    state.FlashElement(9);
    state.FlashElement(2);
    state.FlashCategory(4);
    ASSERT_EQ(state.GetFlashing(FlashList::Elements).size(), 2u);
    EXPECT_EQ(state.GetFlashing(FlashList::Elements)[0].key, 2);  // kept sorted
    // Three flashes of 50 updates last 150 steps, so both entries are still present after step 149
    // and gone after step 150.
    for (int update = 1; update <= 150; ++update) {
        state.StepFlashTimers(FlashList::Elements);
        if (update == 149) {
            EXPECT_EQ(state.GetFlashing(FlashList::Elements).size(), 2u);
        }
    }
    EXPECT_TRUE(state.GetFlashing(FlashList::Elements).empty());
    // Each list is stepped separately, so the category entry has not aged.
    EXPECT_EQ(state.GetFlashing(FlashList::Categories).size(), 1u);

    state.SetFlashForever(true);
    state.SetFlashPeriod(10);
    state.FlashElement(1);
    // Three flashes of 10 would end after 30 updates; 1000 shows that the entry no longer expires.
    for (int update = 0; update < 1000; ++update)
        state.StepFlashTimers(FlashList::Elements);
    ASSERT_EQ(state.GetFlashing(FlashList::Elements).size(), 1u);
}

TEST_F(WorldMapStateTest, SettingsForceARefreshAndZoomHoldsTheCentre)
{
    WorldMapState state = MakeState();
    state.SetTextSizeDisabled(1, true);
    state.SetTypeDisabled(2, true);
    state.SetCategoryDisabled(40, true);
    state.SetElementDisabled(700, true);
    state.SetTextSizeDisabled(3, true);  // out of range: ignored
    EXPECT_TRUE(state.IsTextSizeDisabled(1));
    EXPECT_FALSE(state.IsTextSizeDisabled(3));
    EXPECT_TRUE(state.IsTypeDisabled(2));
    EXPECT_TRUE(state.IsCategoryDisabled(40));
    EXPECT_FALSE(state.IsCategoryDisabled(41));
    EXPECT_TRUE(state.IsElementDisabled(700));
    // A negative id is reported as not disabled.
    EXPECT_FALSE(state.IsElementDisabled(-1));
    state.ClearDisabledElements();
    EXPECT_FALSE(state.IsElementDisabled(700));
    EXPECT_EQ(state.GetLastRefreshMs(), 0u);

    state.centreX = 30;
    state.centreY = 40;
    state.SetZoomPercent(100);
    EXPECT_FLOAT_EQ(state.targetZoom, 8.0f);
    EXPECT_EQ(state.GetZoomPercent(), 100);
    // Changing the zoom sets the scroll target to the current centre, so the map zooms in place.
    EXPECT_EQ((std::array{state.targetCentreX, state.targetCentreY}), (std::array{30, 40}));
}

}  // namespace
}  // namespace kor::game
