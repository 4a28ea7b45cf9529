#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/Input.h"
#include "ui/components/LayerBase.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class PanScrollInputCommandsTest : public CommandFixture {};

// The pan directions and the fling decay are stored as given; the scroll position is clamped to
// the content less the view, read back, and noted as a local change; a component that is no
// container ignores the setter and reads 0.
TEST_F(PanScrollInputCommandsTest, PanSettingsAndScrollPosition)
{
    const shared_ptr<ui::Component> check = ToyOfType(9);
    RunComponentRow({1032, 1395, {{0b1100}}, 0, {}, nullptr, nullptr,
                     [](ui::Component& c) { EXPECT_EQ(c.m_scrollDragAxes, 0b1100); }},
                    check);
    RunComponentRow({1546, 1916, {{100}}, 0, {}, nullptr, nullptr,
                     [](ui::Component& c) { EXPECT_EQ(c.m_scrollDragFriction, 100); }},
                    check);

    const shared_ptr<ui::Component> layer = ComponentAt(kMounted, 1);
    ASSERT_TRUE(layer && layer->IsContainerBase());
    auto& container = static_cast<ui::LayerBase&>(*layer);
    const auto scrolls = [&](ui::Component&) {
        container.m_height = 100;
        container.SetScrollSize(0, 500);
        container.SetScrollPosition(0, 0);
    };
    RunComponentRow({224, 2127, {{0, 450}}, 0, {}, nullptr, scrolls,
                     [&](ui::Component&) { EXPECT_EQ(container.GetScrollY(), 400); }},
                    layer);
    RunComponentRow({224, 2127, {{0, -20}}, 0, {}, nullptr, scrolls,
                     [&](ui::Component&) { EXPECT_EQ(container.GetScrollY(), 0); }},
                    layer);
    scrolls(*layer);
    SetActive(0, layer);
    const std::size_t changes = m_localChanges.m_changes.size();
    Load({{0, 120}});
    ASSERT_EQ(Run(2127).code, ScriptError::kContinue);
    EXPECT_EQ(m_localChanges.m_changes.size(), changes + 1);
    Load({});
    ASSERT_EQ(Run(150).code, ScriptError::kContinue);
    EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{120});

    SetActive(0, check);
    Load({{0, 30}});
    ASSERT_EQ(Run(2127).code, ScriptError::kContinue);
    Load({});
    ASSERT_EQ(Run(150).code, ScriptError::kContinue);
    EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{0});
    SetActive(0, {});
}

// An input field's placeholder and its colour (the two ints joined); other components are refused.
TEST_F(PanScrollInputCommandsTest, InputPlaceholder)
{
    const shared_ptr<ui::Input> input = ui::MakeInput(nullptr);
    SetActive(0, input);
    Load({{0x11223300, 0x000000ff}, {"Name"}});
    ASSERT_EQ(Run(1594).code, ScriptError::kContinue);
    EXPECT_EQ(input->m_emptyText, "Name");
    EXPECT_EQ(input->m_emptyTextColour, 0x112233ffu);

    SetActive(0, ToyOfType(10));
    Load({{0, 0}, {"Name"}});
    EXPECT_EQ(Run(1594).code, ScriptError::kError);
    SetActive(0, {});
}

}  // namespace
}  // namespace kor::opcode::testing
