#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/InterfaceManager.h"
#include "ui/components/LayerBase.h"
#include "ui/components/models/ModelGroup.h"

#include <gtest/gtest.h>

#include <tuple>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

constexpr const char* kNotScrollable =
    "%s: attempting to call this function on a non-scrollable component collection";
constexpr const char* kCouldNotFind = "%s: could not find component %d:%d";

class DragPanPinchScrollCommandsTest : public CommandFixture {
protected:
    shared_ptr<ui::Component> m_target = ToyOfType(9);
    shared_ptr<ui::Component> m_layer = ComponentAt(kMounted, 1);
};

// The byte settings store the low 8 bits; the bit sets are replaced, added to and taken from.
TEST_F(DragPanPinchScrollCommandsTest, GestureSettings)
{
    using ui::Component;
    struct Case {
        std::uint16_t byId, active;
        std::int32_t value;
        std::uint8_t Component::*field;
        std::uint8_t before, after;
    };
    const Case cases[] = {
        {2021, 1250, 300, &Component::m_dragDeadZone, 0, 44},
        {2192, 1923, 7, &Component::m_dragDeadTime, 0, 7},
        {1861, 2091, 12, &Component::m_scrollDragThresholdY, 0, 12},
        {1577, 1843, 13, &Component::m_scrollDragThresholdX, 0, 13},
        {1546, 1916, 150, &Component::m_scrollDragFriction, 0, 150},
        {2007, 1142, 3, &Component::m_scrollDragStopExponent, 0, 3},
        {1775, 1900, 20, &Component::m_pinchStep, 0, 20},
        // Drag draw modes 0 to 3; 4 and above (and below 0) leave the mode.
        {2109, 102, 3, &Component::m_dragRenderMode, 1, 3},
        {2109, 102, 4, &Component::m_dragRenderMode, 1, 1},
        {2109, 102, -1, &Component::m_dragRenderMode, 1, 1},
        {1032, 1395, 4, &Component::m_scrollDragAxes, 9, 4},
        {1310, 994, 3, &Component::m_scrollDragAxes, 4, 7},
        {894, 1711, 5, &Component::m_scrollDragAxes, 7, 2},
        {1872, 2084, 2, &Component::m_gestureFlags, 1, 2},
        {890, 1765, 1, &Component::m_gestureFlags, 2, 3},
        {1835, 428, 2, &Component::m_gestureFlags, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("opcode " + std::to_string(c.byId) + " value " + std::to_string(c.value));
        RunComponentRow({c.byId, c.active, {{c.value}}, 0, {}, nullptr,
                         [&c](ui::Component& target) { target.*c.field = c.before; },
                         [&c](ui::Component& target) { EXPECT_EQ(target.*c.field, c.after); }},
                        m_target);
    }
}

TEST_F(DragPanPinchScrollCommandsTest, DragLayer)
{
    auto child = MakeShared<MarginToy>(9, 0);
    child->AttachToParent(m_layer, 5);
    ASSERT_TRUE(static_cast<ui::LayerBase&>(*m_layer).AddDynamicChild({0, child}, false));
    const std::int32_t layerId = IdOf(*m_layer);
    const auto holds = [](const shared_ptr<ui::Component>& expected) {
        return [expected](ui::Component& c) { EXPECT_EQ(c.m_dragLayer.Lock(), expected); };
    };
    const auto preset = [this](ui::Component& c) { c.m_dragLayer = m_layer; };
    const char* invalidLayer = "%s: received a valid dynamic id (%d) with an invalid draglayer (did you mean to "
                               "clear the dragstate? if so, use null as the dynamic ID)";
    // Pushed: the drag layer's component id, then the dynamic id.
    const std::vector<ComponentRow> rows = {
        {812, 2008, {{-1, -1}}, 0, {}, nullptr, preset, holds({})},
        {812, 2008, {{layerId, -1}}, 0, {}, nullptr, nullptr, holds(m_layer)},
        {812, 2008, {{layerId, 5}}, 0, {}, nullptr, nullptr, holds(child)},
        {812, 2008, {{-1, 5}}, ScriptError::kError, {}, invalidLayer, preset, holds(m_layer)},
        {812, 2008, {{layerId, 64255}}, ScriptError::kError, {}, "%s: invalid dynamic id %d", preset, holds(m_layer)},
        {812, 2008, {{layerId, -2}}, ScriptError::kError, {}, "%s: invalid dynamic id %d", preset, holds(m_layer)},
        {812, 2008, {{layerId, 6}}, ScriptError::kError, {}, kCouldNotFind, preset, holds(m_layer)},
        // A dynamic id under a component that holds none.
        {812, 2008, {{IdOf(*m_target), 5}}, ScriptError::kError, {}, kCouldNotFind, preset, holds(m_layer)},
        // An index past the interface's table, and an interface that is not there.
        {812, 2008, {{ui::PackComponentId(kMounted, 999), -1}}, ScriptError::kError, {}, kCouldNotFind, preset,
         holds(m_layer)},
        {812, 2008, {{ui::PackComponentId(999, 0), -1}}, ScriptError::kError, {}, kCouldNotFind, preset,
         holds(m_layer)},
    };
    for (const ComponentRow& row : rows) {
        SCOPED_TRACE(Describe(row.in));
        RunComponentRow(row, m_target);
    }
}

// The start goes to the manager: a component with a drag layer may be dragged without the event
// mask's drag bits; nothing while the mini menu is open.
TEST_F(DragPanPinchScrollCommandsTest, StartDragAsksTheManager)
{
    m_target->m_dragLayer = m_layer;
    SetActive(0, m_target);
    Load({{30, 40}});
    ASSERT_EQ(Run(1527).code, ScriptError::kContinue);
    EXPECT_EQ(m_manager->m_dragComponent.Lock(), m_target);
    EXPECT_EQ(m_manager->m_dragLayer.Lock(), m_layer);
    EXPECT_TRUE(Stacks() == StackImage{});

    m_manager->m_dragComponent = {};
    m_target->m_dragLayer = {};
    Load({{30, 40, IdOf(*m_target)}});
    ASSERT_EQ(Run(972).code, ScriptError::kContinue);
    EXPECT_FALSE(m_manager->m_dragComponent.Lock()) << "no drag bits and no drag layer";
    SetActive(0, {});
}

// Pan directions 1 (right only) and a start distance of 10 set by script: the manager's pan starts
// only once the pointer has moved right by more than 10 pixels, and then raises hook 45.
TEST_F(DragPanPinchScrollCommandsTest, PanSettingsReachTheManagersPan)
{
    GiveHook(*m_target, 45);
    GiveHook(*m_target, 44);
    std::vector<std::tuple<std::uint8_t, std::int32_t, std::int32_t>> moves;
    m_hooks.m_onRun = [&](const ui::HookRequest& request) {
        moves.emplace_back(request.hook, request.m_eventValues[0], request.m_eventValues[1]);
    };
    const std::int32_t id = IdOf(*m_target);
    Load({{1, id}});
    ASSERT_EQ(Run(1032).code, ScriptError::kContinue);
    Load({{10, id}});
    ASSERT_EQ(Run(1577).code, ScriptError::kContinue);
    Load({{100, id}});
    ASSERT_EQ(Run(1546).code, ScriptError::kContinue);

    auto& frame = const_cast<ui::FrameContext&>(m_manager->GetFrameContext());
    const auto pointer = [&](float x, float y) {
        frame.pointerX = x;
        frame.pointerY = y;
        frame.anyHeld = true;
    };
    pointer(50.0f, 50.0f);
    m_manager->StartScrollDrag(m_target, 50, 50);
    pointer(55.0f, 58.0f);  // right 5, down 8 (down is not allowed)
    m_manager->UpdateScrollDrag(1000);
    pointer(60.0f, 58.0f);  // right 10 in all: not past the distance yet
    m_manager->UpdateScrollDrag(1000);
    EXPECT_TRUE(moves.empty());
    pointer(62.0f, 58.0f);
    m_manager->UpdateScrollDrag(1000);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(std::get<0>(moves.front()), 45);
    for (const auto& move : moves)
        EXPECT_NE(std::get<0>(move), 44) << "vertical movement is not allowed";
}

TEST_F(DragPanPinchScrollCommandsTest, ScrollSizeAndPosition)
{
    auto& container = static_cast<ui::LayerBase&>(*m_layer);
    const auto view = [&](ui::Component&) {
        container.m_width = 100;
        container.m_height = 100;
        container.SetScrollSize(300, 500);
        container.SetScrollPosition(0, 0);
    };
    const auto at = [&](std::int32_t x, std::int32_t y) {
        return [&container, x, y](ui::Component&) {
            EXPECT_EQ(container.GetScrollX(), x);
            EXPECT_EQ(container.GetScrollY(), y);
        };
    };
    const std::vector<ComponentRow> rows = {
        // Pushed: width, height.
        {1182, 465, {{400, 250}}, 0, {}, nullptr, view,
         [&](ui::Component&) {
             EXPECT_EQ(container.GetScrollWidth(), 400);
             EXPECT_EQ(container.GetScrollHeight(), 250);
         }},
        {1061, 15, {}, 0, {{300}}, nullptr, view, nullptr},
        {1314, 1752, {}, 0, {{500}}, nullptr, view, nullptr},
        // Pushed: x, y; kept within the content less the view.
        {224, 2127, {{150, 450}}, 0, {}, nullptr, view, at(150, 400)},
        {224, 2127, {{900, -20}}, 0, {}, nullptr, view, at(200, 0)},
        {1398, 829, {}, 0, {{120}}, nullptr, [&](ui::Component& c) { view(c); container.SetScrollPosition(120, 30); },
         nullptr},
        {1779, 150, {}, 0, {{30}}, nullptr, [&](ui::Component& c) { view(c); container.SetScrollPosition(120, 30); },
         nullptr},
    };
    for (const ComponentRow& row : rows) {
        SCOPED_TRACE("opcode " + std::to_string(row.byId));
        RunComponentRow(row, m_layer);
    }

    // A view larger than the content scrolls nowhere.
    view(*m_layer);
    container.m_height = 800;
    SetActive(0, m_layer);
    Load({{0, 300}});
    ASSERT_EQ(Run(2127).code, ScriptError::kContinue);
    EXPECT_EQ(container.GetScrollY(), 0);

    // A change of a static component of an ordinary interface is noted with kind 12.
    view(*m_layer);
    m_localChanges.m_changes.clear();
    Load({{0, 40}});
    ASSERT_EQ(Run(2127).code, ScriptError::kContinue);
    ASSERT_EQ(m_localChanges.m_changes.size(), 1u);
    EXPECT_EQ(m_localChanges.m_changes[0].kind, 12);
    EXPECT_EQ(m_localChanges.m_changes[0].componentId, IdOf(*m_layer));
    SetActive(0, {});
}

// Not a container: setters do nothing, getters push 0. A container that does not scroll (a model
// group): every scroll command fails.
TEST_F(DragPanPinchScrollCommandsTest, ScrollOnOtherComponents)
{
    const shared_ptr<ui::Component> text = ToyOfType(2);
    const shared_ptr<ui::Component> fixed = Install(MakeShared<ui::ModelGroup>(nullptr));
    struct Case {
        std::uint16_t byId, active;
        std::vector<std::int32_t> ints;
    };
    const Case cases[] = {{1182, 465, {10, 10}}, {1061, 15, {}}, {1314, 1752, {}},
                          {224, 2127, {5, 5}},   {1398, 829, {}}, {1779, 150, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("opcode " + std::to_string(c.byId));
        const StackImage out = c.ints.empty() ? StackImage{{0}} : StackImage{};
        RunComponentRow({c.byId, c.active, {c.ints}, 0, out, nullptr, nullptr, nullptr}, text);
        RunComponentRow({c.byId, c.active, {c.ints}, ScriptError::kError, {}, kNotScrollable, nullptr, nullptr},
                        fixed);
    }
}

}  // namespace
}  // namespace kor::opcode::testing
