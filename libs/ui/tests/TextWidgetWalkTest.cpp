// The text widgets under the interface manager: the walk hands them the pointer, the focused one
// gets the keys, its drop-down takes the presses over it, and their results become hooks 51 and 52.
#include "ui/InterfaceManager.h"
#include "ui/components/Combo.h"
#include "ui/components/Input.h"
#include "ui/components/LayerBase.h"
#include "ui/components/List.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/components/testing/WidgetTesting.h"
#include "ui/testing/InputScript.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kor::ui {
namespace {

using testing::kGraphicByte;
using testing::PlacedBox;
using testing::RecordingHookRunner;

constexpr std::int32_t kWidgets = 66;

// A root layer 1280 x 720 holding graphics at (0, 150, 300 x 100) and (500, 500, 100 x 100); the test
// adds its widgets to the layer's dynamic children. Fonts: 8 px a character, 12 px lines, for every id.
class TextWidgetWalkTest : public testing::ManagerFixture {
protected:
    TextWidgetWalkTest()
    {
        AddInterface(kWidgets, {PlacedBox(0, 0, 0, 1280, 720, 0xffff), PlacedBox(kGraphicByte, 0, 150, 300, 100),
                                PlacedBox(kGraphicByte, 500, 500, 100, 100)});
        OpenRoot(kWidgets);
        for (std::size_t i : {1, 2})
            Root(i)->m_flags &= static_cast<std::uint8_t>(~Component::kFlagPassThrough);
        m_manager->SetWidgetServices([this](std::int32_t) { return m_font; }, &m_clipboard);
        m_hooks.m_runs.clear();
    }

    // Places widget at (x, y), width x height, as dynamic child subIndex of the root layer.
    void Add(const kor::shared_ptr<Component>& widget, std::uint16_t subIndex, std::int32_t x, std::int32_t y,
             std::int32_t width, std::int32_t height)
    {
        widget->AttachToParent(Root(0), subIndex);
        ASSERT_TRUE(static_cast<LayerBase&>(*Root(0)).AddDynamicChild({0, widget}, true));
        widget->m_layoutX = x;
        widget->m_layoutY = y;
        widget->m_width = width;
        widget->m_height = height;
        widget->SetActive(true);
    }
    kor::shared_ptr<Input> AddField(std::uint16_t subIndex, std::int32_t y)
    {
        kor::shared_ptr<Input> field = MakeInput(m_manager.get());
        field->m_textStyle.maxLines = 1;
        field->m_maxLength = 255;
        Add(field, subIndex, 100, y, 200, 24);
        GiveHook(*field, 51);
        return field;
    }
    // (event int 1, event text) of the hook-51 runs.
    static std::vector<std::pair<std::int32_t, std::string>> Reported(const std::vector<RecordingHookRunner::Run>& runs)
    {
        std::vector<std::pair<std::int32_t, std::string>> out;
        for (const auto& run : runs)
            if (run.hook == 51)
                out.emplace_back(run.eventInts[1], run.eventText);
        return out;
    }

    kor::shared_ptr<const graphics::FontMetrics> m_font = testing::MakeWidgetFont(8, 12);
    hal::MemoryClipboard m_clipboard;
    testing::InputScript m_input{*m_manager, m_client, m_hooks};
};

using FieldResults = std::vector<std::pair<std::int32_t, std::string>>;

// A press focuses the field; one character a tick is typed and reported with the text; Escape ends
// the input (result 3) and leaves no focus; Tab hands the focus to the next field, whose tab
// character is swallowed.
TEST_F(TextWidgetWalkTest, TypedCharactersReachTheFocusedFieldAndItsResultsBecomeHook51)
{
    const kor::shared_ptr<Input> field = AddField(1, 100);
    const kor::shared_ptr<Input> next = AddField(2, 300);
    EXPECT_TRUE(Reported(m_input.Move(110, 105).Press().Tick()).empty());
    ASSERT_EQ(m_manager->GetKeyboardFocus(), field.Get());
    m_input.Release().Tick();

    FieldResults typed;
    std::uint64_t stamp = 1;
    for (const char c : std::string("abc")) {
        const FieldResults tick = Reported(m_input.Character(c, stamp++).Tick());
        typed.insert(typed.end(), tick.begin(), tick.end());
    }
    const FieldResults escaped = Reported(m_input.Key(27, stamp++).Tick());
    typed.insert(typed.end(), escaped.begin(), escaped.end());
    EXPECT_EQ(typed, (FieldResults{{0, "a"}, {0, "ab"}, {0, "abc"}, {3, "abc"}}));
    EXPECT_EQ(m_manager->GetKeyboardFocus(), nullptr);
    EXPECT_EQ(m_manager->m_declinedKey.keyCode, 27);

    // Tab and its character, then 'x': the delivery goes on with the field that took the focus.
    m_input.Move(110, 105).Press().Tick();
    m_input.Release().Tick();
    const FieldResults tabbed = Reported(m_input.Key(9, stamp).Character('\t', stamp + 1).Character('x', stamp + 2).Tick());
    EXPECT_EQ(m_manager->GetKeyboardFocus(), next.Get());
    EXPECT_EQ(next->GetText(), "x");
    EXPECT_EQ(field->GetText(), "abc");
    EXPECT_EQ(tabbed, (FieldResults{{4, "abc"}, {0, "x"}}));
}

// A press on the open drop-down goes to the list, not to the graphic beneath it; the chosen row's
// selection becomes hook 52 in the next walk.
TEST_F(TextWidgetWalkTest, AnOpenDropDownTakesThePressOverItAndReportsTheSelection)
{
    GiveHook(*Root(1), 0);
    const kor::shared_ptr<List> list = MakeList(m_manager.get());
    list->m_dropDownRows = 5;
    for (int i = 0; i < 8; ++i)
        list->AddEntry("e" + std::to_string(i), 10 + i);
    Add(list, 1, 0, 100, 100, 20);
    GiveHook(*list, 52);
    m_input.Move(5, 105).Press().Tick();
    ASSERT_EQ(m_manager->GetKeyboardFocus(), list.Get());
    ASSERT_TRUE(list->IsOpen());
    m_input.Release().Tick();
    // What the frame's drawing does: the drop-down below the header, fully open.
    list->PlacePopup(0, 100, 0, 720);
    list->m_openProgress = 1;

    EXPECT_TRUE(m_input.Move(50, static_cast<float>(list->m_popupY + 35)).Press().Tick().empty());
    EXPECT_EQ(list->GetSelection(), (std::vector<std::uint16_t>{3}));
    EXPECT_FALSE(list->IsOpen());
    EXPECT_EQ(m_manager->GetKeyboardFocus(), nullptr);
    std::vector<std::pair<std::int32_t, std::int32_t>> selections;
    for (const auto& run : m_input.Release().Tick()) {
        EXPECT_EQ(run.hook, 52);
        selections.emplace_back(run.eventInts[1], run.eventInts[2]);
    }
    EXPECT_EQ(selections, (std::vector<std::pair<std::int32_t, std::int32_t>>{{10, SelectionEvent::kDeselected},
                                                                             {13, SelectionEvent::kSelected}}));

    // Closed, a press there reaches the graphic.
    const auto below = m_input.Move(50, 160).Press().Tick();
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].hook, 0);
}

// The combo box captures the keys while its drop-down is open: typing narrows and raises no key
// hooks, Enter selects the highlighted row (hook 52 in the same tick) and is passed on (declined).
TEST_F(TextWidgetWalkTest, AComboTakesTheKeysWhileOpenAndSelectsOnEnter)
{
    const kor::shared_ptr<Combo> combo = MakeCombo(m_manager.get());
    for (const char* city : {"Berlin", "Bern", "Bonn", "Oslo"})
        combo->AddEntry(city, static_cast<std::int32_t>(combo->m_entries.size()) + 20);
    Add(combo, 1, 400, 100, 200, 20);
    GiveHook(*combo, 52);
    GiveHook(*Root(0), 10);
    m_input.Move(410, 105).Press().Tick();
    ASSERT_EQ(m_manager->GetKeyboardFocus(), combo.Get());
    m_input.Release().Tick();
    std::uint64_t stamp = 1;
    for (const char c : std::string("ber"))
        EXPECT_TRUE(m_input.Character(c, stamp++).Tick().empty());  // no key hooks while it captures
    EXPECT_EQ(combo->m_filtered.size(), 2u);  // Berlin, Bern; the first is highlighted
    std::vector<std::pair<std::uint8_t, std::int32_t>> entered;
    for (const auto& run : m_input.Key(13, stamp++).Tick())
        entered.emplace_back(run.hook, run.eventInts[1]);
    EXPECT_EQ(entered, (std::vector<std::pair<std::uint8_t, std::int32_t>>{{52, 20}}));
    EXPECT_EQ(combo->GetSelectedEntry().text, "Berlin");
    EXPECT_EQ(m_manager->GetKeyboardFocus(), nullptr);
    EXPECT_EQ(m_manager->m_declinedKey.keyCode, 13);
}

// A component that holds the keyboard focus without taking the keys (as an open drop-down does);
// it logs the walk's questions and its end.
class FocusedProbe final : public testing::ToyComponent, public TextInputTarget {
public:
    explicit FocusedProbe(std::vector<std::string>& log) : ToyComponent(10, 0), m_log(log) {}
    ~FocusedProbe() override { m_log.push_back("gone"); }
    void OnFocusLost() override {}
    bool OnFocusGained() override { return true; }
    bool PassesWheel() const override
    {
        m_log.push_back("asked");
        return false;
    }

private:
    std::vector<std::string>& m_log;
};

// An option script run at once inside the walk removes the focused component; the walk goes on
// asking its target about later components, so the component lives until the walk ends.
TEST_F(TextWidgetWalkTest, AScriptRemovingTheFocusedComponentInsideTheWalkIsSafe)
{
    std::vector<std::string> log;
    {
        const auto probe = kor::MakeShared<FocusedProbe>(log);
        probe->m_targetOwner = kor::shared_ptr<Component>(probe);
        Add(kor::shared_ptr<Component>(probe), 1, 0, 100, 100, 20);
        m_manager->SetKeyboardFocus(*probe);
    }
    ASSERT_NE(m_manager->GetKeyboardFocus(), nullptr);

    testing::FakeInputState keys;
    m_manager->SetInputState(&keys);
    Root(1)->m_opKeys = std::make_unique<OpKeyBindings>();
    Root(1)->m_opKeys->m_keys[0] = {30};
    Root(1)->m_opKeys->m_modifiers[0] = {0};
    GiveHook(*Root(1), 38);
    GiveHook(*Root(2), 4);
    m_hooks.m_onRun = [&](const HookRequest& request) {
        log.push_back("hook " + std::to_string(request.hook));
        if (request.hook == 38)
            static_cast<LayerBase&>(*Root(0)).ClearDynamicChildren();
    };
    keys.m_held = {30};
    m_input.Move(550, 550).Tick();
    // Asked for the root layer, then (after the script) for the second graphic.
    EXPECT_EQ(log, (std::vector<std::string>{"asked", "hook 38", "asked", "gone", "hook 4"}));
    EXPECT_EQ(m_manager->GetKeyboardFocus(), nullptr);
    m_hooks.m_onRun = {};
    m_manager->SetInputState(nullptr);
}

}  // namespace
}  // namespace kor::ui
