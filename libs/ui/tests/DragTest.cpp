#include "ui/InterfaceManager.h"
#include "ui/components/LayerBase.h"
#include "ui/testing/InputScript.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

namespace kor::ui {
namespace {

using testing::PlacedBox;

constexpr std::int32_t kDragged = 62;
constexpr std::uint32_t kDepthOne = 1u << 18;
constexpr std::uint32_t kAcceptsDrops = 1u << 21;

class DragTest : public testing::ManagerFixture {
protected:
    DragTest()
    {
        // 0 root layer; 1 layer L at (100, 100), 400 x 400, holding 2 D (draggable to depth 1, so
        // bounded by L); 3 E outside L, accepting drops.
        AddInterface(kDragged, {PlacedBox(0, 0, 0, 1280, 720, 0xffff), PlacedBox(0, 100, 100, 400, 400),
                                PlacedBox(5, 10, 10, 50, 50, 1), PlacedBox(5, 600, 100, 100, 100)});
        OpenRoot(kDragged);
        m_manager->SetMessageSink(&m_messages);
        m_manager->SetMiniMenu(&m_menu);
        Dragged().m_events = kDepthOne;
        Root(3)->m_events = kAcceptsDrops;
        GiveHook(Dragged(), 7);
        GiveHook(Dragged(), 8);
        m_hooks.m_runs.clear();
    }
    Component& Dragged() { return *Root(2); }
    // (hook, event int 1, event int 2) of runs.
    static std::vector<std::array<std::int32_t, 3>> Moves(const std::vector<testing::RecordingHookRunner::Run>& runs)
    {
        std::vector<std::array<std::int32_t, 3>> out;
        for (const auto& run : runs)
            out.push_back({run.hook, run.eventInts[1], run.eventInts[2]});
        return out;
    }

    testing::RecordingMessageSink m_messages;
    testing::RecordingMiniMenu m_menu;
    testing::InputScript m_input{*m_manager, m_client, m_hooks};
};

// D at (110, 110) pressed at (120, 120): moves count from the press, positions are reported in L.
TEST_F(DragTest, DeadZoneAndDeadTime)
{
    using Runs = std::vector<std::array<std::int32_t, 3>>;
    Dragged().m_dragDeadZone = 5;
    EXPECT_EQ(Moves(m_input.Move(120, 120).Press().Tick()), Runs{});
    EXPECT_EQ(Moves(m_input.Move(125, 120).Tick()), Runs{});  // 5 pixels: inside the dead zone
    EXPECT_EQ(Moves(m_input.Move(126, 120).Tick()), (Runs{{7, 16, 10}}));
    EXPECT_EQ(Moves(m_input.Move(124, 130).Tick()), (Runs{{7, 14, 20}}));
    m_input.Release().Tick();

    Dragged().m_dragDeadZone = 0;
    Dragged().m_dragDeadTime = 3;
    m_hooks.m_runs.clear();
    m_input.Move(120, 120).Press().Tick();
    m_input.Move(140, 120).Tick();
    m_input.Tick();
    EXPECT_TRUE(m_hooks.m_runs.empty());  // three counted ticks
    EXPECT_EQ(Moves(m_input.Tick()), (Runs{{7, 30, 10}}));
    m_input.Release().Tick();

    // Bounded by the window, the bounds are known on the press tick; D moved since the last drag.
    Dragged().m_events = 1u << 23;
    Dragged().m_dragDeadZone = 5;
    Dragged().m_dragDeadTime = 0;
    Dragged().m_layoutX = 200;
    EXPECT_EQ(Moves(m_input.Move(310, 120).Press().Tick()), Runs{});
    EXPECT_EQ(Moves(m_input.Move(316, 120).Tick()), (Runs{{7, 306, 110}}));
}

TEST_F(DragTest, ARightPressKeepsTheDragFromMoving)
{
    m_input.Move(120, 120).Press().Tick();
    m_input.Press(2).Tick();
    EXPECT_TRUE(m_manager->m_rightPressed);
    EXPECT_TRUE(m_input.Move(160, 140).Tick().empty());
    EXPECT_FALSE(m_manager->m_dragging);
}

TEST_F(DragTest, AClickWithoutMovementRunsThePendingChoiceAtThePressPoint)
{
    m_input.Move(121, 122).Press().Tick();
    EXPECT_TRUE(m_input.Release().Tick().empty());  // no hook 7 or 8
    EXPECT_EQ(m_menu.m_choices, (std::vector<std::pair<float, float>>{{121.0f, 122.0f}}));
    EXPECT_TRUE(m_manager->m_dragComponent.Expired());
    EXPECT_TRUE(m_messages.m_sent.empty());
}

TEST_F(DragTest, AScrolledLayerReportsContentCoordinates)
{
    auto& layer = static_cast<LayerBase&>(*Root(1));
    layer.SetScrollSize(400, 1000);
    layer.SetScrollPosition(0, 30);
    ASSERT_EQ(layer.GetScrollY(), 30);
    // D is drawn at (110, 80) now, its top 20 rows clipped away by L.
    m_input.Move(120, 110).Press().Tick();
    const auto runs = m_input.Move(140, 140).Tick();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].eventInts[1], 30);
    EXPECT_EQ(runs[0].eventInts[2], 40);  // drawn 10 below L's top, 30 down its content
}

// A drop outside the drag layer: hook 8 without a second component, the drop message still sent.
TEST_F(DragTest, ADropOutsideTheLayerStillSendsTheMessage)
{
    m_input.Move(120, 120).Press().Tick();
    m_input.Move(650, 150).Tick();
    EXPECT_EQ(m_manager->m_dropTarget.Lock().Get(), Root(3).Get());
    const auto runs = m_input.Release().Tick();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].hook, 8);
    EXPECT_EQ(runs[0].secondComponent, nullptr);
    EXPECT_TRUE(runs[0].mouseEvent);
    ASSERT_EQ(m_messages.m_sent.size(), 1u);
    EXPECT_EQ(m_messages.m_sent[0].opcode, 121);
    EXPECT_TRUE(m_manager->m_dragComponent.Expired());
}

TEST_F(DragTest, TheDraggedComponentStaysInItsBounds)
{
    // Bounds of width 200 at x 0 hold a 300-wide component at the right edge minus 300.
    Dragged().m_width = 300;
    Dragged().m_height = 20;
    m_manager->m_dragComponent = Root(2);
    m_manager->m_dragBounds[0] = 0;
    m_manager->m_dragBounds[1] = 0;
    m_manager->m_dragBounds[2] = 200;
    m_manager->m_dragBounds[3] = 200;
    const struct {
        float pointerX, pointerY;
        std::array<float, 2> drawn;
    } cases[] = {{50, 50, {-100, 50}}, {-40, -40, {-100, 0}}, {50, 500, {-100, 180}}};
    for (const auto& c : cases) {
        m_client.m_pointer.x = c.pointerX;
        m_client.m_pointer.y = c.pointerY;
        m_manager->Update(true);
        m_manager->m_dragComponent = Root(2);  // the Update without a held button dropped it
        EXPECT_EQ(m_manager->GetDragPosition(), c.drawn);
    }
}

}  // namespace
}  // namespace kor::ui
