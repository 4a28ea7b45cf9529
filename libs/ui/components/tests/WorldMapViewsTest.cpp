/*
 * Drives the world map view and its overview through scripted input ticks, then checks what the
 * fake side and the fake map state recorded: messages, teleports, menu actions, loads and draws.
 * The fixture registers the component classes against the fake side and builds one view, whose
 * creation also supplies the state that the tests alter directly. A press, a hold and a release
 * are separate ticks, so the order of calls in a test is the gesture being tested. Expected
 * numbers follow from the sizes, zoom and scroll set in the fixture.
 */
#include "ui/components/WorldMapViews.h"

#include "ui/components/ComponentFactory.h"
#include "ui/components/DrawContext.h"
#include "ui/components/FrameContext.h"
#include "ui/components/testing/WorldMapFakes.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::FakeWorldMapSide;
using testing::ScriptedWorldMapState;

// Registration is global while `side` belongs to one test, so the constructor registers before it
// creates the view and the destructor undoes both.
class WorldMapViewsTest : public ::testing::Test {
protected:
    WorldMapViewsTest()
    {
        RegisterWorldMapClasses(&side);
        view = Make(WorldMapView::kContentKind);
        view->m_width = 400;
        view->m_height = 400;
        // Zoom 1: 4 pixels per 8 map units; the map's left edge at x 150, its bottom at y 250.
        map().zoom = map().targetZoom = 1.0f;
        map().mapWidth = map().mapHeight = 800;
        map().scrollX = map().targetScrollX = 100;
        map().scrollY = map().targetScrollY = 100;
        map().originX = map().originZ = 160;
    }
    ~WorldMapViewsTest() override
    {
        // The view goes first, while its classes are still registered and `side` is alive. The
        // calls after it clear the global entries, so that no later test reaches this fixture's
        // `side`.
        view.Reset();
        RegisterContentKindClass(WorldMapView::kContentKind, nullptr);
        RegisterContentKindClass(WorldMapOverview::kContentKind, nullptr);
        SetWorldMapViewHook(nullptr);
    }

    kor::shared_ptr<Component> Make(std::int32_t kind) { return CreateComponent({}, 0, kind); }
    // Dereferences the current state, so it may be called only while a view's state exists; the
    // last test destroys that state and stops using this.
    ScriptedWorldMapState& map() { return *side.State(); }

    // `clicked` marks the tick of the press and `pressed` says the button is down: (true, true)
    // presses, (false, true) holds or drags, (false, false) releases. The component is placed at
    // 0,0, so mouse coordinates are relative to its corner.
    void Tick(Component& target, bool clicked, bool pressed, float mx, float my)
    {
        side.mouse = {mx, my};
        target.UpdateInput(frame, 0, 0, clicked, pressed, true, true);
    }

    FakeWorldMapSide side;
    FrameContext frame;
    kor::shared_ptr<Component> view;
};

TEST_F(WorldMapViewsTest, AClickOnTheMapIsSentOnTheFirstTickAfterThePress)
{
    Tick(*view, true, true, 170.0f, 230.0f);
    auto& clicked = static_cast<WorldMapView&>(*view).m_clicked;
    // The press only stores level, x and z; the message waits for the release.
    EXPECT_EQ(clicked, (std::array<std::int32_t, 3>{1, 3200, 3200}));
    // Held and dragged: nothing sent until the pointer is let go.
    Tick(*view, false, true, 170.0f, 230.0f);
    Tick(*view, false, true, 120.0f, 230.0f);
    EXPECT_TRUE(side.sent.empty());
    Tick(*view, false, false, 120.0f, 230.0f);
    ASSERT_EQ(side.sent.size(), 1u);
    EXPECT_EQ(side.sent[0].opcode, 37);
    // Level 1 with 3200 and 3200 packs as 1<<28 | 3200<<14 | 3200 = 0x13200C80. The low 16 bits go
    // first, each half with its high byte first. The position is the one pressed, not the one
    // dragged to.
    EXPECT_EQ(side.sent[0].body, (std::vector<std::uint8_t>{0x0C, 0x80, 0x13, 0x20}));
    // A further idle tick must not send the same click again.
    Tick(*view, false, false, 120.0f, 230.0f);
    EXPECT_EQ(side.sent.size(), 1u);

    // Below the map: no position.
    Tick(*view, true, true, 170.0f, 300.0f);
    Tick(*view, false, false, 170.0f, 300.0f);
    EXPECT_EQ(side.sent.size(), 1u);
}

TEST_F(WorldMapViewsTest, TheTeleportModifierWithPrivilegeAsksTheConsoleInstead)
{
    side.modifiers = 1u << 2;
    side.player->privilege = 1;
    Tick(*view, true, true, 170.0f, 230.0f);
    Tick(*view, false, false, 170.0f, 230.0f);
    EXPECT_EQ(side.teleports, (std::vector<std::array<std::int32_t, 3>>{{1, 3200, 3200}}));
    EXPECT_TRUE(side.sent.empty());

    // The modifier is still set here, so the missing privilege alone turns the click back into an
    // ordinary message.
    side.player->privilege = 0;
    Tick(*view, true, true, 170.0f, 230.0f);
    Tick(*view, false, false, 170.0f, 230.0f);
    EXPECT_EQ(side.teleports.size(), 1u);
    EXPECT_EQ(side.sent.size(), 1u);
}

TEST_F(WorldMapViewsTest, OnlyPositionsThatFitTheMessagesFieldsAreEncoded)
{
    struct Case {
        std::int32_t level, x, z;
        bool encoded;
    };
    // The level has two bits and each coordinate fourteen, so 3 and 16383 are the largest values
    // that pass; one more, or a negative, yields no encoding.
    const Case cases[] = {{0, 0, 0, true},      {3, 16383, 16383, true}, {4, 0, 0, false}, {-1, 0, 0, false},
                          {0, 16384, 0, false}, {0, 0, 16384, false},    {0, -1, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(EncodeWorldMapClick(c.level, c.x, c.z).has_value(), c.encoded) << c.level << " " << c.x << " " << c.z;
    // All 30 bits set make 0x3FFFFFFF: low half FF FF, then high half 3F FF.
    EXPECT_EQ(*EncodeWorldMapClick(3, 16383, 16383), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0x3F, 0xFF}));
}

TEST_F(WorldMapViewsTest, DragsMoveTheScrollAndClampAtTheMapsEdges)
{
    Tick(*view, true, true, 300.0f, 300.0f);  // below the map: a press, no position
    Tick(*view, false, true, 292.0f, 304.0f);  // 8 px left, 4 down: +16 x, +8 y
    // At half a pixel per map unit, 8 pixels are 16 units: 100 + 16. Dragging down raises scrollY
    // because map y grows upwards.
    EXPECT_EQ(map().scrollX, 116);
    EXPECT_EQ(map().scrollY, 108);
    // The target moves with the scroll; otherwise easing would pull the map back after the drag.
    EXPECT_EQ(map().targetScrollX, 116);
    Tick(*view, false, true, 5000.0f, -5000.0f);
    EXPECT_EQ(map().scrollX, 0);
    EXPECT_EQ(map().scrollY, 0);
    Tick(*view, false, true, -5000.0f, 5000.0f);
    // The upper limit is the map's size less one: 800 - 1.
    EXPECT_EQ(map().scrollX, 799);
    EXPECT_EQ(map().scrollY, 799);
    // A drag is no menu click.
    side.menuAction = 1;
    Tick(*view, false, false, -5000.0f, 5000.0f);
    EXPECT_TRUE(side.menu.empty());
}

TEST_F(WorldMapViewsTest, APressThatStaysRunsTheMenusPendingAction)
{
    for (std::int32_t action : {1, 2}) {
        side.menu.clear();
        side.menuAction = action;
        Tick(*view, true, true, 300.0f, 300.0f);
        Tick(*view, false, true, 300.0f, 300.0f);
        // The release lies elsewhere, yet the action still receives 300,300: moving on the release
        // tick neither counts as a drag nor changes the point.
        Tick(*view, false, false, 310.0f, 320.0f);
        EXPECT_EQ(side.menu, std::vector<std::string>{(action == 1 ? "close" : "layout") + std::string(" 300,300")});
        EXPECT_EQ(side.menuAction, 0);
    }
}

TEST_F(WorldMapViewsTest, ScrollAndZoomEaseTowardsTheirTargets)
{
    map().targetScrollX = 120;
    map().targetZoom = 1.25f;
    std::vector<std::int32_t> xs;
    std::vector<float> zooms;
    for (int i = 0; i < 5; ++i) {
        Tick(*view, false, false, 0.0f, 0.0f);
        xs.push_back(map().scrollX);
        zooms.push_back(map().zoom);
    }
    // Each step equals an eighth of the remaining distance, rounded down: 20, 18, 16, 14 and 13
    // units left give 2, 2, 2, 1 and 1.
    EXPECT_EQ(xs, (std::vector<std::int32_t>{102, 104, 106, 107, 108}));
    EXPECT_FLOAT_EQ(zooms[0], 1.1f);
    EXPECT_FLOAT_EQ(zooms[1], 1.21f);
    // Zoom grows by a tenth per tick; 1.21 * 1.1 would pass 1.25, so it lands exactly on the
    // target and can be compared without tolerance.
    EXPECT_EQ(zooms[2], 1.25f);
    EXPECT_EQ(map().loads.back(), (std::array<std::int32_t, 3>{0, 3200, 3300}));

    // Everything at its target: no step, no clamp (and no division by a zero distance).
    map().scrollX = map().targetScrollX;
    const int clamps = map().clamps;
    Tick(*view, false, false, 0.0f, 0.0f);
    EXPECT_EQ(map().clamps, clamps);
    EXPECT_EQ(map().scrollX, 120);

    // Data not ready: nothing eases.
    map().ready = false;
    map().targetScrollX = 0;
    Tick(*view, false, false, 0.0f, 0.0f);
    EXPECT_EQ(map().scrollX, 120);
}

TEST_F(WorldMapViewsTest, AZoomShowingNothingNeitherTranslatesNorDrags)
{
    map().zoom = 0.0f;
    Tick(*view, true, true, 200.0f, 200.0f);
    Tick(*view, false, true, 150.0f, 100.0f);
    Tick(*view, false, false, 150.0f, 100.0f);
    EXPECT_TRUE(side.sent.empty());
    EXPECT_EQ(map().scrollX, 100);
}

TEST_F(WorldMapViewsTest, TheOverviewRecentresTheMap)
{
    auto overview = Make(WorldMapOverview::kContentKind);
    overview->m_width = 100;
    overview->m_height = 100;
    // `clicked` is false: the overview follows a held button and needs no press tick.
    Tick(*overview, false, true, 0.0f, 100.0f);  // bottom left of a square map
    EXPECT_EQ(map().scrollX, 0);
    EXPECT_EQ(map().scrollY, 0);
    EXPECT_EQ(map().targetScrollY, 0);
    Tick(*overview, false, true, 50.0f, 25.0f);
    EXPECT_EQ(map().scrollX, 400);
    // y is measured from the bottom: (100 - 25) / 100 * 800 = 600.
    EXPECT_EQ(map().scrollY, 600);
    // Twice as wide as high: y is squeezed into the middle half.
    map().mapWidth = 1600;
    Tick(*overview, false, true, 50.0f, 0.0f);
    EXPECT_EQ(map().scrollX, 800);
    // Height 0 to 100 is mapped onto 25 to 75, so y 0 counts as 25 from the top, and 75% of 800 is
    // 600.
    EXPECT_EQ(map().targetScrollY, 600);
    // Empty sizes leave the scroll alone.
    map().scrollX = 123;
    // One size is zeroed at a time and then restored, so each of the four is tested alone.
    for (auto zero : {&overview->m_width, &overview->m_height, &map().mapWidth, &map().mapHeight}) {
        const std::int32_t kept = *zero;
        *zero = 0;
        Tick(*overview, false, true, 10.0f, 10.0f);
        EXPECT_EQ(map().scrollX, 123);
        *zero = kept;
    }
}

TEST_F(WorldMapViewsTest, ViewsDrawTheMapItsLoadingTextOrTheOverview)
{
    DrawContext context;
    view->Draw(&context, 10, 20, 0.0f);
    map().loadStage = WorldMapState::kLoaded;
    view->Draw(&context, 10, 20, 0.0f);
    Make(WorldMapOverview::kContentKind)->Draw(&context, 0, 0, 0.0f);
    EXPECT_EQ(map().draws, (std::vector<std::string>{"loading", "map 10,20 400x400 byte 3", "overview"}));
    // The loading text is flushed too, so three draws give three flushes.
    EXPECT_EQ(side.flushes, 3);

    // A draw takes the map byte of the tick before it, never one older.
    map().draws.clear();
    Tick(*view, false, false, 0.0f, 0.0f);
    view->Draw(&context, 0, 0, 0.0f);
    side.player->mapByte = 5;
    // The first draw used up the tick's byte, so this one reads the player's current value, 5.
    view->Draw(&context, 0, 0, 0.0f);
    side.player.reset();
    Tick(*view, false, false, 0.0f, 0.0f);
    side.player = WorldMapPlayer{6, 0, true, 0, 0, 0};
    // The tick ran without a player and left 0, which this draw shows although a player with byte
    // 6 is back.
    view->Draw(&context, 0, 0, 0.0f);
    side.player->mapByte = 7;
    Tick(*view, true, true, 0.0f, 0.0f);  // a press reads no record
    view->Draw(&context, 0, 0, 0.0f);
    EXPECT_EQ(map().draws, (std::vector<std::string>{"map 0,0 400x400 byte 3", "map 0,0 400x400 byte 5",
                                                     "map 0,0 400x400 byte 0", "map 0,0 400x400 byte 7"}));
}

TEST_F(WorldMapViewsTest, ARebuiltViewKeepsItsStateWhenTheOldOneDies)
{
    auto rebuilt = Make(WorldMapView::kContentKind);
    WorldMapState* fresh = side.holder.state.get();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(side.made, 2);
    // The second view replaced the shared state, so the first one's death must not clear a state
    // that is no longer its own.
    view.Reset();
    EXPECT_EQ(side.holder.state.get(), fresh);
    rebuilt.Reset();
    EXPECT_EQ(side.holder.state, nullptr);
    // Without a state the views do nothing.
    auto overview = Make(WorldMapOverview::kContentKind);
    Tick(*overview, false, true, 0.0f, 0.0f);
    DrawContext context;
    overview->Draw(&context, 0, 0, 0.0f);
    EXPECT_EQ(side.flushes, 0);
}

}  // namespace
}  // namespace kor::ui
