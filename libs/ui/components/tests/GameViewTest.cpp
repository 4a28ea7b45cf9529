/*
 * Drives a game view against a fake game side that logs what the view asks of it, so the tests
 * compare whole call sequences. Input passes on the world rectangle, fills the menu entries and,
 * on the last tick, makes the view the current one; drawing then renders the world, composites it
 * and adds bars or the overlay. State stays in the view and the side between calls, so the order
 * of inputs and draws within a test matters.
 */
#include "ui/components/GameView.h"

#include "ui/components/ComponentFactory.h"
#include "ui/components/FrameContext.h"
#include "ui/components/testing/GameViewFakes.h"
#include "ui/components/testing/RecordingInterfaceCanvas.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::FakeGameViewSide;

// Holds one view of 1000 by 600, which both helpers place at 10, 20. The side is declared before
// the view and is therefore destroyed after it.
class GameViewTest : public ::testing::Test {
protected:
    GameViewTest()
    {
        // The class must be registered before the next line, which creates the view by its content
        // kind.
        RegisterGameViewClass(&side);
        view = CreateComponent({}, 0, GameView::kContentKind);
        view->m_width = 1000;
        view->m_height = 600;
        context.canvas = &canvas;
    }
    ~GameViewTest() override
    {
        // Registrations outlive the fixture while the side does not, so both content kinds are
        // emptied before the side goes away.
        RegisterContentKindClass(GameView::kContentKind, nullptr);
        RegisterContentKindClass(GameView::kAlternativeContentKind, nullptr);
    }

    void Input(bool lastTick, bool hovered = true)
    {
        // The flag stays on the view between calls, so an input without hovering has to clear it
        // and not just leave it unset.
        if (hovered)
            view->m_flags |= Component::kFlagInteraction;
        else
            view->m_flags &= ~Component::kFlagInteraction;
        view->UpdateInput(frame, 10, 20, false, false, hovered, lastTick);
    }
    void Draw() { view->Draw(&context, 10, 20, 0.0f); }

    FakeGameViewSide side;
    kor::shared_ptr<Component> view;
    testing::RecordingInterfaceCanvas canvas;
    DrawContext context;
    FrameContext frame;
};

TEST_F(GameViewTest, DrawingRendersTheWorldIntoTheViewRectangleWithBars)
{
    side.cameraMax = {800, 600};
    Input(false);
    EXPECT_EQ(side.worldRect, (GameViewSide::Rect{10, 20, 1000, 600}));
    // The scene is rendered at the side's scale, here 2: the box at 10, 20 of 1000x600 becomes 20,
    // 40 and 2000x1200. The composite stays in unscaled units.
    Draw();
    // The picture goes into the component's box before the bars cover its sides.
    EXPECT_EQ(side.log,
              (std::vector<std::string>{"targets", "scene 20,40 2000x1200", "composite 10,20 1000x600", "drawn"}));
    // A view 1000 wide with a camera limit of 800 leaves 200, so each side gets a bar of 100. x1
    // and y1 hold width and height here; the second bar starts at 10 + 1000 - 100 = 910.
    ASSERT_EQ(canvas.calls.size(), 2u);
    EXPECT_EQ(canvas.calls[0].x0, 10.0f);
    EXPECT_EQ(canvas.calls[0].x1, 100.0f);
    EXPECT_EQ(canvas.calls[0].y1, 600.0f);
    EXPECT_EQ(canvas.calls[1].x0, 910.0f);
    EXPECT_EQ(canvas.calls[0].colour, 0x000000FFu);

    // Same size: the targets stay; 0 x 0: a 1 x 1 rectangle.
    side.log.clear();
    Draw();
    // The new size makes the targets appear in the log again. Only the scene is raised to 1x1; the
    // composite keeps 0x0.
    view->m_width = view->m_height = 0;
    side.scale = 1.0f;
    Draw();
    EXPECT_EQ(side.log, (std::vector<std::string>{"scene 20,40 2000x1200", "composite 10,20 1000x600", "drawn",
                                                  "targets", "scene 10,20 1x1", "composite 10,20 0x0", "drawn"}));
}

TEST_F(GameViewTest, OnlyTheSwitchOrTheBenchmarkKeepTheWorldOut)
{
    side.drawingOn = false;
    Draw();
    EXPECT_EQ(side.log, std::vector<std::string>{"clear world drawn"});
    side.drawingOn = true;
    side.log.clear();
    // Auto-configuring leaves out scene, composite and overlay, although the overlay is switched
    // on. The targets are still prepared and the bars still drawn.
    side.autoConfiguring = true;
    side.overlay = true;
    side.cameraMax = {1000, 500};
    Input(false);
    Draw();
    EXPECT_EQ(side.log, (std::vector<std::string>{"targets", "drawn"}));
    ASSERT_EQ(canvas.calls.size(), 2u);
    // A height of 600 with a limit of 500 leaves bars of 50 above and below; the lower one starts
    // at 20 + 600 - 50 = 570.
    EXPECT_EQ(canvas.calls[0].y1, 50.0f);
    EXPECT_EQ(canvas.calls[1].y0, 570.0f);
}

TEST_F(GameViewTest, TheOverlayTakesTheFontsLineHeightAndNpcsUpToTheFirstWithoutEntity)
{
    side.overlay = true;
    side.fontLineHeight.reset();
    // The third entry ends the walk, so the fourth is not reached even though it has an entity.
    side.npcs = {true, true, false, true};
    Draw();
    EXPECT_EQ(side.lineHeight, -1);  // the font is not loaded yet
    side.fontLineHeight = 15;
    side.log.clear();
    Draw();
    EXPECT_EQ(side.lineHeight, 15);
    // The overlay draws over the composited picture.
    EXPECT_EQ(side.log, (std::vector<std::string>{"scene 20,40 2000x1200", "composite 10,20 1000x600", "overlay",
                                                  "players", "npc 0", "npc 1", "overlay done", "drawn"}));
    // A line height that is already set is kept: 9 survives the draw while the font still reports
    // 15.
    side.lineHeight = 9;
    Draw();
    EXPECT_EQ(side.lineHeight, 9);
}

TEST_F(GameViewTest, TheLastTickMakesItTheCurrentGameView)
{
    Input(false);
    EXPECT_EQ(side.current, nullptr);
    Input(true);
    EXPECT_EQ(side.current.Get(), view.Get());
    auto rebuilt = CreateComponent({}, 0, GameView::kAlternativeContentKind);
    EXPECT_EQ(rebuilt->GetContentType(), GameView::kContentKind);
    rebuilt->UpdateInput(frame, 0, 0, false, false, false, true);
    EXPECT_EQ(side.current.Get(), rebuilt.Get());
    // The weak pointer shows whether the side let go of the old view: once the fixture's reference
    // is dropped, a leftover one in the side would keep it alive.
    kor::weak_ptr<Component> old = view;
    view.Reset();
    EXPECT_EQ(old.Lock(), nullptr);  // released by the manager's slot
}

TEST_F(GameViewTest, MenuEntriesFollowThePointerAndTheKeptListsRefill)
{
    // Pointer positions are in scaled units: 220 / 2 - 10 = 100 and 240 / 2 - 20 = 100 give the
    // "entries 100,100" below. Moving x to 240 gives 110.
    side.mouse = {220.0f, 240.0f};
    // Two kept lists, with two entries and one, which is why a refill logs three inserts.
    side.kept = {2, 1};
    Input(false, false);  // not hovered
    Input(false);         // ring empty: the mouse, not moved: the kept lists again
    Input(true);          // the last tick builds the entries
    side.sample = std::array<float, 2>{220.0f, 240.0f};
    Input(false);  // the same point: refill
    side.sample = std::array<float, 2>{240.0f, 240.0f};
    Input(false);  // moved
    EXPECT_EQ(side.entries, (std::vector<std::string>{"insert 0:0 0,0", "insert 0:1 0,0", "insert 1:0 0,1",
                                                      "entries 100,100 1000x600", "insert 0:0 0,0", "insert 0:1 0,0",
                                                      "insert 1:0 0,1", "entries 110,100 1000x600"}));
    side.entries.clear();
    side.menuOpen = side.menuShown = true;
    side.entities.resize(3);
    Input(false);
    EXPECT_TRUE(side.entries.empty());  // an open menu is not refilled
    // The input that skips the menu still updates each entity exactly once.
    for (const auto& entity : side.entities) {
        EXPECT_EQ(entity.calls, 1);
        EXPECT_EQ(entity.lastTick, 345);
        EXPECT_EQ(entity.lastValue, 0);
        EXPECT_EQ(entity.lastWeight, -1.0f);
    }
    side.menuOpen = false;  // shown in the second display mode only
    Input(false);
    EXPECT_EQ(side.entries, (std::vector<std::string>{"insert 0:0 0,0", "insert 0:1 0,0", "insert 1:0 0,1"}));
}

}  // namespace
}  // namespace kor::ui
