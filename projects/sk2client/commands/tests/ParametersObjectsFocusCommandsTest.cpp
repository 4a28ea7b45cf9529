#include "sk2client/commands/tests/WidgetCommandWorld.h"
#include "ui/components/TextInputTarget.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

// A text-input target that takes the focus for its owner.
class FocusTarget final : public ui::TextInputTarget {
public:
    void OnFocusLost() override {}
    bool OnFocusGained() override { return true; }
};

class ParametersObjectsFocusCommandsTest : public WidgetCommandWorld {
protected:
    ParametersObjectsFocusCommandsTest()
    {
        m_params[7] = {false, 100, ""};
        m_params[8] = {true, 0, "none"};
        m_items[1000] = {1000, -5, 300, 7, 11, -12, 0};
    }
    // The parameter map of c as (key, integer or text).
    static std::vector<std::pair<std::int32_t, std::string>> Params(const ui::Component& c)
    {
        std::vector<std::pair<std::int32_t, std::string>> out;
        for (const ui::ComponentParams::Entry& entry : c.m_params->Entries())
            out.emplace_back(entry.key, entry.kind == ui::ComponentParams::Kind::Text ? entry.text
                                                                                       : std::to_string(entry.intValue));
        return out;
    }
};

// The setters keep only values that differ from the definition's default; both active opcodes of
// the integer setter do the same; the getter reads by the definition's type; an id without a
// definition reads as an integer parameter defaulting to 0 (and "" for texts).
TEST_F(ParametersObjectsFocusCommandsTest, ParametersDifferingFromTheirDefaults)
{
    const shared_ptr<ui::Component> c = ToyOfType(3);
    const auto fresh = [](ui::Component& component) { component.m_params.reset(); };
    const auto noMap = [](ui::Component& component) { EXPECT_EQ(component.m_params, nullptr); };
    for (const ComponentRow& row : std::vector<ComponentRow>{
             {802, 38, {{7, 100}}, 0, {}, nullptr, fresh, noMap},
             {802, 448, {{7, 100}}, 0, {}, nullptr, fresh, noMap},
             {802, 448, {{7, 5}}, 0, {}, nullptr, fresh,
              [](ui::Component& x) { EXPECT_EQ(Params(x), (decltype(Params(x)){{7, "5"}})); }},
             {802, 38, {{99, 0}}, 0, {}, nullptr, fresh, noMap},
             {141, 1118, {{8}, {"none"}}, 0, {}, nullptr, fresh, noMap},
             {141, 1118, {{99}, {""}}, 0, {}, nullptr, fresh, noMap},
             {141, 1118, {{8}, {"gold"}}, 0, {}, nullptr, fresh,
              [](ui::Component& x) { EXPECT_EQ(Params(x), (decltype(Params(x)){{8, "gold"}})); }},
         })
        RunComponentRow(row, c);

    SetActive(1, c);
    c->m_params.reset();
    RunRow({163, 1, {{7}}, 0, {{100}}});
    RunRow({163, 1, {{8}}, 0, {{}, {"none"}}});
    RunRow({163, 1, {{99}}, 0, {{0}}});
    RunRow({448, 1, {{7, 3}}});
    RunRow({1118, 1, {{8}, {"gold"}}});
    RunRow({163, 1, {{7}}, 0, {{3}}});
    RunRow({163, 1, {{8}}, 0, {{}, {"gold"}}});
    // A text held under an integer parameter's id is not read as its integer.
    RunRow({1118, 1, {{7}, {"odd"}}});
    RunRow({163, 1, {{7}}, 0, {{100}}});
    // Set then default: the entry goes, the default reads again.
    RunRow({38, 1, {{7, 100}}});
    RunRow({1118, 1, {{8}, {"none"}}});
    EXPECT_TRUE(c->m_params->Entries().empty());
    RunRow({163, 1, {{8}}, 0, {{}, {"none"}}});
    SetActive(1, {});
    RunRow({163, 1, {{7}}, 5, {}, "%s: no component"});
    EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{7}) << "an empty slot fails before popping";
}

// The shown object on a model: the view copied from the item, the zoom scaled to the width value
// (1000 at width 64 gives 500) or to the reference width first; object -1 resets the model (the count
// still popped); the long count kept whole; local changes of kinds 9, 8 and 10 in that order, none for
// a dynamic child.
TEST_F(ParametersObjectsFocusCommandsTest, ObjectsOnModels)
{
    const auto sized = [](ui::Component& c) {
        auto& model = static_cast<ui::Model&>(c);
        model.m_widthValue = 64;
        model.m_referenceWidth = 0;
        model.m_usePlayerAppearance = false;
    };
    const std::size_t changes = m_localChanges.m_changes.size();
    RunComponentRow({2179, 2158, {{1000, 3}}, 0, {}, nullptr, sized,
                     [](ui::Component& c) {
                         auto& model = static_cast<ui::Model&>(c);
                         EXPECT_EQ(model.m_itemId, 1000);
                         EXPECT_EQ(model.m_itemAmount, 3);
                         EXPECT_EQ(model.m_zoom, 500);
                         EXPECT_EQ(model.m_angleX, -5);
                         EXPECT_EQ(model.m_angleY, 300);
                         EXPECT_EQ(model.m_angleZ, 7);
                         EXPECT_EQ(model.m_itemOffsetX, 11);
                         EXPECT_EQ(model.m_itemOffsetY, -12);
                         EXPECT_FALSE(model.m_usePlayerAppearance);
                     }},
                    m_model);
    ASSERT_EQ(m_localChanges.m_changes.size(), changes + 9);
    EXPECT_EQ(m_localChanges.m_changes[changes].kind, 9);
    EXPECT_EQ(m_localChanges.m_changes[changes + 1].kind, 8);
    EXPECT_EQ(m_localChanges.m_changes[changes + 2].kind, 10);
    EXPECT_EQ(m_localChanges.m_changes[changes].componentId, IdOf(*m_model));

    RunComponentRow({205, 1124, {{1000}, {}, {5'000'000'000}}, 0, {}, nullptr,
                     [](ui::Component& c) { static_cast<ui::Model&>(c).m_referenceWidth = 128; },
                     [](ui::Component& c) {
                         auto& model = static_cast<ui::Model&>(c);
                         EXPECT_EQ(model.m_itemAmount, 5'000'000'000);
                         EXPECT_EQ(model.m_zoom, 250);
                         EXPECT_TRUE(model.m_usePlayerAppearance);
                     }},
                    m_model);
    // An item without a definition: the empty view.
    RunComponentRow({500, 485, {{4242, 1}}, 0, {}, nullptr, sized,
                     [](ui::Component& c) {
                         auto& model = static_cast<ui::Model&>(c);
                         EXPECT_EQ(model.m_itemId, 4242);
                         EXPECT_EQ(model.m_zoom, 0);
                         EXPECT_EQ(model.m_angleY, 0);
                     }},
                    m_model);
    RunComponentRow({2179, 2158, {{-1, 9}}, 0, {}, nullptr,
                     [](ui::Component& c) {
                         auto& model = static_cast<ui::Model&>(c);
                         model.m_modelType = 2;
                         model.m_modelId = 77;
                         model.m_itemId = 1000;
                     },
                     [](ui::Component& c) {
                         auto& model = static_cast<ui::Model&>(c);
                         EXPECT_EQ(model.m_modelType, 1);
                         EXPECT_EQ(model.m_modelId, -1);
                         EXPECT_EQ(model.m_itemId, -1);
                     }},
                    m_model);
    RunComponentRow({1336, 1862, {{1000}}, 5, {}, "%s: unable to set objSprite to highRes, component type must be Sprite/Graphic"},
                    m_model);

    // A dynamic child notes no local change.
    const shared_ptr<ui::Component> child = MakeShared<ui::testing::ToyComponent>(std::uint8_t{3}, 0);
    child->AttachToParent(ComponentAt(kMounted, 1), 4);
    SetActive(0, child);
    const std::size_t before = m_localChanges.m_changes.size();
    RunRow({2158, 0, {{1000, 1}}});
    EXPECT_EQ(m_localChanges.m_changes.size(), before);
    SetActive(0, {});
}

// The shown object on a graphic: the count-text mode of each command, the player and high-resolution
// flags, the count text marked for rebuilding; highres takes count 1 and mode 0.
TEST_F(ParametersObjectsFocusCommandsTest, ObjectsOnGraphics)
{
    struct Case {
        std::uint16_t byId, active;
        StackImage in;
        std::int64_t count;
        std::uint8_t mode;
        bool player, highRes;
    };
    const std::vector<Case> cases = {
        {2179, 2158, {{50, 2}}, 2, 2, false, false},
        {393, 617, {{50}, {}, {7}}, 7, 2, false, false},
        {500, 485, {{50, 2}}, 2, 0, false, false},
        {2129, 1433, {{50, 2}}, 2, 1, false, false},
        {929, 1919, {{50}, {}, {7}}, 7, 1, false, false},
        {287, 1025, {{50, 2}}, 2, 2, true, false},
        {205, 1124, {{50}, {}, {7}}, 7, 2, true, false},
        {1619, 1581, {{50, 2}}, 2, 0, true, false},
        {1857, 856, {{50, 2}}, 2, 1, true, false},
        {559, 736, {{50}, {}, {7}}, 7, 1, true, false},
        {1336, 1862, {{50}}, 1, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byId);
        RunComponentRow({c.byId, c.active, c.in, 0, {}, nullptr,
                         [](ui::Component& x) {
                             auto& graphic = static_cast<ui::Graphic&>(x);
                             graphic.m_item.icon.flags = ui::ItemIconHolder::kPlayerAppearance |
                                                         ui::ItemIconHolder::kHighResolution;
                             graphic.m_item.amountMode = 9;
                             graphic.m_item.amountDirty = false;
                         },
                         [&](ui::Component& x) {
                             auto& graphic = static_cast<ui::Graphic&>(x);
                             EXPECT_EQ(graphic.m_item.itemId, 50);
                             EXPECT_EQ(graphic.m_item.amount, c.count);
                             EXPECT_EQ(graphic.m_item.amountMode, c.mode);
                             EXPECT_TRUE(graphic.m_item.amountDirty);
                             EXPECT_EQ((graphic.m_item.icon.flags & ui::ItemIconHolder::kPlayerAppearance) != 0, c.player);
                             EXPECT_EQ((graphic.m_item.icon.flags & ui::ItemIconHolder::kHighResolution) != 0, c.highRes);
                         }},
                        m_graphic);
    }
}

// The root interface id, clearing the focus, and finding it: the focused field's component becomes
// the active one; without focus 0 and the slots unchanged.
TEST_F(ParametersObjectsFocusCommandsTest, RootAndFocus)
{
    RunRow({1908, 0, {}, 0, {{kMounted}}});
    const shared_ptr<ui::Component> decoy = ToyOfType(9);
    SetActive(0, decoy);
    RunRow({432, 0, {}, 0, {{0}}});
    EXPECT_EQ(State().m_activeComponents[0].component, decoy);

    const shared_ptr<ui::Component> field = ToyOfType(11);
    FocusTarget focus;
    focus.m_targetOwner = field;
    m_manager->SetKeyboardFocus(focus);
    ASSERT_EQ(m_manager->GetKeyboardFocus(), &focus);
    RunRow({432, 1, {}, 0, {{1}}});
    EXPECT_EQ(State().m_activeComponents[1].component, field);
    EXPECT_EQ(State().m_activeComponents[1].owner, InterfaceOf(kMounted));
    EXPECT_EQ(State().m_activeComponents[0].component, decoy);
    RunRow({507, 0, {}});
    EXPECT_EQ(m_manager->GetKeyboardFocus(), nullptr);
    RunRow({432, 0, {}, 0, {{0}}});
    EXPECT_EQ(State().m_activeComponents[0].component, decoy);
    // A target whose component is gone finds nothing.
    FocusTarget orphan;
    {
        auto gone = MakeShared<ui::testing::ToyComponent>(std::uint8_t{11}, 0);
        orphan.m_targetOwner = gone;
        m_manager->SetKeyboardFocus(orphan);
    }
    RunRow({432, 0, {}, 0, {{0}}});
    EXPECT_EQ(State().m_activeComponents[0].component, decoy);
    m_manager->ClearKeyboardFocus();
    SetActive(0, {});
    SetActive(1, {});
}

}  // namespace
}  // namespace kor::opcode::testing
