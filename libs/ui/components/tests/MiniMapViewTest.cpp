/*
 * Exercises the minimap component through the component factory, with a fake side standing in for
 * the client, camera, player and menu. Draw creates the minimap on its first call, draws it around
 * a focus point and composites the middle of its target onto the canvas. UpdateInput turns the
 * wheel into zoom and the pointer into a walk or target entry, and it needs a minimap from an
 * earlier Draw. The current minimap is shared through side.client.minimap, which views set and
 * clear.
 */
#include "ui/components/MiniMapView.h"

#include "ui/components/ComponentFactory.h"
#include "ui/components/FrameContext.h"
#include "ui/components/testing/MiniMapFakes.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor::ui {
namespace {

using testing::FakeMiniMapSide;

class MiniMapViewTest : public ::testing::Test {
protected:
    MiniMapViewTest()
    {
        RegisterMiniMapClass(&side);
        view = CreateComponent({}, 0, MiniMapView::kContentKind);
        view->m_width = 200;
        view->m_height = 150;
        context.canvas = &canvas;
    }
    // The registration made with a pointer to side outlives the fixture object, so it is removed
    // before side is destroyed.
    ~MiniMapViewTest() override { RegisterContentKindClass(MiniMapView::kContentKind, nullptr); }

    void Draw() { view->Draw(&context, 10, 20, 0.0f); }
    void Input(float mx, float my, std::int32_t wheel = 0)
    {
        // The pointer position comes from the side, while the wheel steps come from the frame.
        side.mouse = {mx, my};
        frame.wheelSteps = wheel;
        view->UpdateInput(frame, 10, 20, false, false, true, true);
    }

    // The view must be destroyed before side, since dropping a view can clear side.client.minimap.
    // Declaring side first ensures that.
    FakeMiniMapSide side;
    kor::shared_ptr<Component> view;
    testing::RecordingInterfaceCanvas canvas;
    DrawContext context;
    FrameContext frame;
};

TEST_F(MiniMapViewTest, TheTargetsCentreFillsTheComponent)
{
    Draw();
    ASSERT_NE(side.last, nullptr);
    EXPECT_EQ(side.client.minimap, side.last);
    ASSERT_EQ(canvas.sprites.calls.size(), 1u);
    const auto& quad = canvas.sprites.calls[0];
    EXPECT_EQ(quad.x, 10.0f);
    EXPECT_EQ(quad.y, 20.0f);
    EXPECT_EQ(quad.width, 200.0f);
    EXPECT_EQ(quad.height, 150.0f);
    // The target is 256 square and the component 200 by 150, so (256 - 200) / 2 = 28 texels are
    // cut left and right and (256 - 150) / 2 = 53 at top and bottom. The v axis runs upwards,
    // hence the larger v at the top edge.
    EXPECT_EQ(quad.u0, 28.0f / 256);
    EXPECT_EQ(quad.v0, 1.0f - 53.0f / 256);
    EXPECT_EQ(quad.u1, 1.0f - 28.0f / 256);
    EXPECT_EQ(quad.v1, 53.0f / 256);
    EXPECT_EQ(quad.colour, 0xFFFFFFFFu);
    EXPECT_EQ(side.begins, 1);
    EXPECT_EQ(side.ends, 1);

    // A target without a side composites nothing.
    side.last->side = 0;
    Draw();
    EXPECT_EQ(canvas.sprites.calls.size(), 1u);

    // State 2: black, nothing drawn into the minimap.
    side.client.state = 2;
    Draw();
    ASSERT_EQ(canvas.calls.size(), 1u);
    EXPECT_EQ(canvas.calls[0].colour, 0x000000FFu);
    EXPECT_EQ(canvas.calls[0].x1, 200.0f);
    // The second draw still rendered into the minimap although it composited nothing; the draw in
    // state 2 did not, so the count stays at two.
    EXPECT_EQ(side.last->drawn.size(), 2u);
}

TEST_F(MiniMapViewTest, TheFocusMovesOntoAPlayerFarFromTheCamera)
{
    side.camera->yaw = 0.5;
    Draw();
    ASSERT_EQ(side.last->drawn.size(), 1u);
    EXPECT_EQ(side.last->drawn[0].x, 3200 * 512);
    EXPECT_EQ(side.last->drawn[0].y, -960);  // the ground under the camera's focus
    // The map is turned against the camera, by the negated yaw.
    EXPECT_EQ(side.last->angles[0], -0.5f);
    // One unit more than 64 tiles of 512 units away from the camera's focus. From there the
    // player's own position and height are used.
    side.player->x = 3200 * 512 + 32769;
    side.player->y = 77;
    Draw();
    EXPECT_EQ(side.last->drawn[1].x, 3200 * 512 + 32769);
    EXPECT_EQ(side.last->drawn[1].y, 77);
    side.camera->valid = false;
    Draw();
    // Without a valid camera nothing is drawn into the minimap.
    EXPECT_EQ(side.last->drawn.size(), 2u);
}

TEST_F(MiniMapViewTest, ResizingNormalisesTheZoomToAPowerOfTwo)
{
    side.client.zoom = 3.0f;
    Draw();
    Draw();  // same size: nothing changes
    EXPECT_TRUE(side.last->calls.empty());
    view->m_width = 100;
    Draw();
    EXPECT_EQ(side.client.zoom, 4.0f);
    // The zoom is rewritten only when normalising changes it. The next resize finds 4, already a
    // power of two, and therefore just releases and resizes.
    EXPECT_EQ(side.last->calls,
              (std::vector<std::string>{"release", "resize 100x150", "reset 50,50", "zoom 4.000000"}));
    EXPECT_TRUE(side.last->zoomChanged);
    side.last->calls.clear();
    view->m_width = 120;
    Draw();
    EXPECT_EQ(side.last->calls, (std::vector<std::string>{"release", "resize 120x150"}));
    EXPECT_TRUE(side.last->redraw);
    // Values between powers of two round up: 0.001 lies between 1/1024 and 1/512 and becomes
    // 1/512. Zero stays zero.
    for (auto [in, out] : {std::pair{0.0f, 0.0f}, {1.0f, 1.0f}, {1.5f, 2.0f}, {0.001f, 1.0f / 512}, {7.0f, 8.0f}})
        EXPECT_EQ(NormaliseMiniMapZoom(in), out) << in;
}

TEST_F(MiniMapViewTest, TheWheelZoomsWithinItsRange)
{
    Draw();
    side.client.zoom = 3.0f;
    Input(50, 50, 10);
    EXPECT_EQ(side.client.zoom, 1.0f);
    side.client.zoom = 3.0f;
    Input(50, 50, -25);
    // A wheel step changes the zoom by 0.2 in the opposite direction. 25 steps back would give 3 +
    // 5 = 8, which is held at 7.
    EXPECT_EQ(side.client.zoom, 7.0f);
    side.client.zoom = 3.0f;
    Input(50, 50, 1);
    EXPECT_FLOAT_EQ(side.client.zoom, 2.8f);
    EXPECT_TRUE(side.entries.empty());
    // The component starts at x = 10, so a pointer at 5 leaves the zoom alone.
    Input(5, 50, -5);  // outside
    EXPECT_FLOAT_EQ(side.client.zoom, 2.8f);
}

TEST_F(MiniMapViewTest, ThePointerTurnsThroughTheYawIntoATile)
{
    Draw();
    struct Case {
        double yaw;
        float scale;
        std::int32_t size;
        float mx, my;
    };
    // With yaw 0 and scale 1, the pointer at 150,95 is 40 pixels right of the centre at 110,95.
    // That is 40 / 8 = 5 tiles, so the walk goes five tiles along x and none along z.
    const Case cases[] = {
        {0.0, 1.0f, 1, 110, 95},     {0.0, 1.0f, 1, 150, 95},    {1.5707963, 1.0f, 1, 150, 95},
        {3.14159265, 2.0f, 1, 30, 160}, {0.7, 0.5f, 3, 200, 40},   {-2.0, 4.0f, 2, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mx);
        side.entries.clear();
        side.camera->yaw = c.yaw;
        side.last->scale = c.scale;
        side.player->size = c.size;
        Input(c.mx, c.my);
        // Independently: the pointer from the centre, turned by the yaw, in tiles of 8 pixels at the scale.
        const double dx = std::trunc(c.mx) - 10 - 100;
        const double dy = std::trunc(c.my) - 20 - 75;
        const double s = std::sin(static_cast<float>(c.yaw));
        const double co = std::cos(static_cast<float>(c.yaw));
        // Moves from the centre of a larger player to its corner tile: size 3 gives (1536 - 512) /
        // 2 = 512, one whole tile, and size 1 gives 0.
        const double k = (c.size * 512 - 512) / 2;
        const int tx = static_cast<int>((side.player->x - k) / 512.0 + (dy * s + dx * co) / 8.0 / c.scale);
        const int tz = static_cast<int>((side.player->z - k) / 512.0 - (dy * co - dx * s) / 8.0 / c.scale);
        EXPECT_EQ(side.entries, std::vector<std::string>{"walk " + std::to_string(tx) + "," + std::to_string(tz)});
    }
}

TEST_F(MiniMapViewTest, TargetingStatesAndTheMenuDecideTheEntries)
{
    Input(110, 95);  // no minimap yet
    EXPECT_TRUE(side.entries.empty());
    Draw();
    side.targeting = true;
    Input(110, 95);
    side.targetAlive = false;
    Input(110, 95);
    // The first call adds one target entry. With the target no longer alive, the second adds its
    // entry and then leaves targeting.
    EXPECT_EQ(side.entries, (std::vector<std::string>{"target -> 3200,3200", "target -> 3200,3200", "leave"}));
    side.entries.clear();
    side.targeting = false;
    // The unary plus converts each lambda to a plain function pointer. Without it the three would
    // have different types and could not share one braced list.
    for (auto setUp : {+[](FakeMiniMapSide& s) { s.client.state = 1; }, +[](FakeMiniMapSide& s) { s.menuOpen = true; },
                       +[](FakeMiniMapSide& s) { s.last->scale = 0.0f; }}) {
        FakeMiniMapSide& s = side;
        s.client.state = 0;
        s.menuOpen = false;
        s.last->scale = 1.0f;
        setUp(s);
        Input(110, 95, 0);
        Input(110, 95, 3);
    }
    EXPECT_TRUE(side.entries.empty());
    EXPECT_EQ(side.client.zoom, 1.0f);
}

TEST_F(MiniMapViewTest, AnOldViewLeavesTheNewViewsMinimapNamed)
{
    Draw();
    auto rebuilt = CreateComponent({}, 0, MiniMapView::kContentKind);
    rebuilt->m_width = rebuilt->m_height = 64;
    // The new view draws while the old one still exists, so the shared pointer already names the
    // new minimap when the old view goes. A view may clear the pointer only if it names its own
    // minimap.
    rebuilt->Draw(&context, 0, 0, 0.0f);
    MiniMapDrawing* fresh = side.client.minimap;
    EXPECT_EQ(fresh, side.last);
    view.Reset();
    EXPECT_EQ(side.client.minimap, fresh);
    rebuilt.Reset();
    EXPECT_EQ(side.client.minimap, nullptr);
}

}  // namespace
}  // namespace kor::ui
