/*
 * Checks how the interface manager turns held option keys, chosen options and widget events into
 * script hooks and outgoing messages. Scripted value sources, selections and focus targets take
 * the place of real widgets: a test sets an event by hand, dispatches it or runs a tick, then
 * reads what was recorded. Hook 38 runs at once, inside the call that chose or replayed the
 * option, while hooks such as 50 and 52 wait in the manager's queues until a drain. Messages
 * gather in a recording sink, which longer tests clear between steps to keep their counts exact.
 */
#include "ui/ComponentMessages.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Input.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/components/SelectionSource.h"
#include "ui/components/ValueControl.h"
#include "ui/components/testing/WidgetTesting.h"
#include "ui/testing/InputScript.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>


namespace kor::ui {
namespace {

using testing::LayerRecord;
using testing::Placed;
using testing::ToyRecord;

constexpr std::int32_t kOptions = 64;
// Bit in m_events that lets a widget's changes go out as messages. Low bits of the same mask allow
// single options instead, such as 1u << 4 for option 4.
constexpr std::uint32_t kReports = 1u << 24;

// A value-change source whose reports the test sets.
class ScriptedSource final : public ValueControl {
public:
    explicit ScriptedSource(Kind kind) : m_kind(kind) {}
    Kind GetKind() const override { return m_kind; }
    bool HasChange() const override { return m_changed; }
    // Without a previous value both getters return m_current, so a slider set to 5 reads 5 from
    // either.
    std::int32_t GetValue() const override { return m_hasPrevious ? m_previous : m_current; }
    std::int32_t GetNewValue() const override { return m_current; }
    bool KeepsPreviousValue() const override { return m_hasPrevious; }
    void AcknowledgeChange() override
    {
        m_changed = false;
        ++m_acknowledged;
    }

    Kind m_kind;
    bool m_changed = false;
    bool m_hasPrevious = false;
    std::int32_t m_previous = 0;
    std::int32_t m_current = 0;
    int m_acknowledged = 0;
};

// A selecting control whose events the test sets.
class ScriptedSelection final : public SelectionSource {
public:
    void Add(std::int32_t key, std::int32_t kind) { m_selectionEvents.push_back({key, kind}); }
    std::size_t Pending() const { return m_selectionEvents.size(); }
};

// A widget of any type code with the event state of every widget kind.
class EventWidget final : public testing::ToyComponent,
                          public RadialProgressEvents,
                          public CardViewEvents {
public:
    // The fixed ids give each of these widgets the packed id 9 << 16 | 4 = 589828, which the
    // expected messages repeat. With no source, the widget falls back to the component's own value
    // control.
    explicit EventWidget(std::uint8_t typeCode, ValueControl* source = nullptr) : ToyComponent(typeCode, 0), m_source(source)
    {
        m_interfaceId = 9;
        m_componentIndex = 4;
        m_events = kReports;
    }
    ValueControl* GetValueControl() override { return m_source ? m_source : Component::GetValueControl(); }
    bool AreResourcesReady() const override { return m_ready; }
    ValueControl* m_source;
    bool m_ready = true;
};

// A focus target that declines Enter.
class FieldFocus final : public TextInputTarget {
public:
    bool CapturesKeyboard() const override { return true; }
    bool HandleKey(std::int32_t key, std::int32_t, std::int32_t) override { return key != 13; }
    void OnFocusLost() override {}
    bool OnFocusGained() override { return true; }
};

template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, N>& body)
{
    return {body.begin(), body.end()};
}

class OptionsTest : public testing::ManagerFixture {
protected:
    // Root(0) is the layer and Root(1) the component that owns the option keys. The root must be
    // open before hooks and keys can be put on Root(1), and the recorded runs are cleared last so
    // that nothing run during set-up is counted. The main state matters too: on the login screen a
    // chosen option sends no message.
    OptionsTest()
    {
        AddInterface(kOptions, {Placed(LayerRecord(), 0, 1280, 0, 720, 0, 0, 0, 0),
                                Placed(ToyRecord(5, 0), 0, 100, 0, 100, 0, 10, 0, 10)});
        OpenRoot(kOptions);
        m_client.m_mainState = kStateGameWorld;
        m_manager->SetInputState(&m_keys);
        m_manager->SetMessageSink(&m_messages);
        GiveHook(*Root(1), 38);
        GiveHook(*Root(1), 15);
        Root(1)->m_opKeys = std::make_unique<OpKeyBindings>();
        m_hooks.m_runs.clear();
    }
    OpKeyBindings& Keys() { return *Root(1)->m_opKeys; }
    // The option numbers hook 38 ran with in one tick.
    std::vector<std::int32_t> TickOptions()
    {
        std::vector<std::int32_t> options;
        // Key slots count from 0 but options from 1, so m_keys[0] shows up here as 1 and m_keys[3]
        // as 4.
        for (const auto& run : m_input.Tick())
            if (run.hook == 38)
                options.push_back(run.eventInts[4]);
        return options;
    }
    std::vector<std::uint16_t> Opcodes() const
    {
        std::vector<std::uint16_t> opcodes;
        for (const auto& message : m_messages.m_sent)
            opcodes.push_back(message.opcode);
        return opcodes;
    }
    // Runs the queued hooks; (hook, event int 1, event int 2) of each.
    std::vector<std::array<std::int32_t, 3>> Drained()
    {
        // Dropping the earlier runs first leaves only what the queues held; a hook 38 that already
        // ran inside a dispatch does not show in the result.
        m_hooks.m_runs.clear();
        m_manager->DrainHookRequests();
        std::vector<std::array<std::int32_t, 3>> out;
        for (const auto& run : m_hooks.m_runs)
            out.push_back({run.hook, run.eventInts[1], run.eventInts[2]});
        return out;
    }
    kor::shared_ptr<EventWidget> Widget(std::uint8_t typeCode, ValueControl* source = nullptr)
    {
        auto widget = kor::MakeShared<EventWidget>(typeCode, source);
        for (std::uint8_t hook : {38, 50, 51, 52, 53})
            GiveHook(*widget, hook);
        return widget;
    }

    testing::FakeInputState m_keys;
    testing::RecordingMessageSink m_messages;
    testing::InputScript m_input{*m_manager, m_client, m_hooks};
};

TEST_F(OptionsTest, OptionKeysRepeatOnTheirIntervalAfterTheFirstDelay)
{
    Keys().m_keys[0] = {30};
    Keys().m_modifiers[0] = {0};
    // m_rate is the repeat interval and m_rate2 an extra wait before the first repeat. Pressed at
    // tick 0, option 1 fires at 0, at 0 + 20 + 5 = 25, then every 5 ticks at 30 and 35; the next,
    // 40, lies past the last tick, 39.
    Keys().m_rate[0] = 5;
    Keys().m_rate2[0] = 20;
    Keys().m_keys[1] = {31};
    Keys().m_modifiers[1] = {0};  // interval 0: once a press
    m_keys.m_held = {30, 31};
    std::vector<int> fired0;
    std::vector<int> fired1;
    for (int tick = 0; tick < 40; ++tick) {
        for (std::int32_t option : TickOptions())
            (option == 1 ? fired0 : fired1).push_back(tick);
    }
    EXPECT_EQ(fired0, (std::vector<int>{0, 25, 30, 35}));
    EXPECT_EQ(fired1, (std::vector<int>{0}));
    m_keys.m_held = {};
    // A tick with nothing held ends the press. Without it, key 31 would still count as held and
    // option 2 would not fire again.
    m_input.Tick();
    m_keys.m_held = {31};
    EXPECT_EQ(TickOptions(), (std::vector<std::int32_t>{2}));
}

TEST_F(OptionsTest, ModifiersTargetingAndTheDeclinedKey)
{
    Keys().m_keys[2] = {40};
    Keys().m_modifiers[2] = {4};  // shift
    Keys().m_keys[10] = {41};
    Keys().m_modifiers[10] = {0};
    Keys().m_keys[3] = {13};
    Keys().m_modifiers[3] = {0};
    m_keys.m_held = {40};
    EXPECT_TRUE(TickOptions().empty());
    m_keys.m_modifiers = 1;
    EXPECT_EQ(TickOptions(), (std::vector<std::int32_t>{3}));
    // Shift stays down from here on, so slots 10 and 3, whose modifiers are 0, also show that an
    // extra modifier does not block them. Slot 10 starts targeting, which is ended before the
    // focus steps.
    m_keys.m_held = {41};
    m_input.Tick();
    EXPECT_TRUE(m_manager->m_targeting);
    m_manager->EndTargeting();

    // Enter ended the focused field's input: held, it fires no option key.
    FieldFocus focus;
    focus.m_targetOwner = Root(1);
    m_manager->SetKeyboardFocus(focus);
    m_keys.m_held = {13};
    // The field declines key 13, yet the key stays barred from the options while it is held, even
    // once the focus is cleared. A tick with the key up lifts the bar, and the new press fires
    // slot 3 as option 4.
    m_input.Key(13, 1);
    EXPECT_TRUE(TickOptions().empty());
    m_manager->ClearKeyboardFocus();
    EXPECT_TRUE(TickOptions().empty());
    m_keys.m_held = {};
    m_input.Tick();
    m_keys.m_held = {13};
    EXPECT_EQ(TickOptions(), (std::vector<std::int32_t>{4}));
}

// Hook 38 runs at once; a script that drops the component's option keys ends the scan.
TEST_F(OptionsTest, AnOptionScriptDroppingTheKeysIsSafe)
{
    Keys().m_keys[0] = {30};
    Keys().m_modifiers[0] = {0};
    // Sharing key 30 makes both slots due in the same scan, so a scan that went on after the reset
    // would reach option 2.
    Keys().m_keys[1] = {30};
    Keys().m_modifiers[1] = {0};
    m_keys.m_held = {30};
    m_hooks.m_onRun = [&](const HookRequest& request) {
        if (request.hook == 38)
            Root(1)->m_opKeys.reset();
    };
    EXPECT_EQ(TickOptions(), (std::vector<std::int32_t>{1}));
    EXPECT_FALSE(Root(1)->m_opKeys);
    m_hooks.m_onRun = {};
}

// The mask and the main state hold back the message, not the script. Bits 4 and 7 allow options 4
// and 7, which give opcodes 106 and 5; option 5 sends nothing, nor does option 4 on the login
// screen, so the count stays at 2. Hook 38 runs for all four calls.
TEST_F(OptionsTest, OptionMessagesByNumberAndText)
{
    const kor::shared_ptr<Component> c = Root(1);
    c->m_events = 1u << 4 | 1u << 7;
    m_manager->ChooseOption(c, c->GetPackedId(), -1, 4, {}, false);
    m_manager->ChooseOption(c, c->GetPackedId(), -1, 5, {}, false);  // not allowed by the mask
    c->m_auxText = "Trade";
    m_manager->ChooseOption(c, c->GetPackedId(), -1, 7, {}, false);
    EXPECT_EQ(Opcodes(), (std::vector<std::uint16_t>{106, 5}));
    m_client.m_mainState = kStateLoginScreen;
    m_manager->ChooseOption(c, c->GetPackedId(), -1, 4, {}, false);
    EXPECT_EQ(m_messages.m_sent.size(), 2u);
    EXPECT_EQ(m_hooks.Hooks(), (std::vector<std::uint8_t>{38, 38, 38, 38}));
}

// Choices on an unready button are stored, at most ten of them. Options 1 to 11 push out option 1,
// and the repeated 11 adds nothing, which leaves 2 to 11. The click on the ready button replays
// those ten at once, starting with 2, and queues its own hook 50.
TEST_F(OptionsTest, ChoicesOnAnUnreadyButtonWaitForItsClick)
{
    ScriptedSource click(ValueControl::Kind::Toggle);
    const auto button = Widget(8, &click);
    button->m_ready = false;
    const kor::shared_ptr<Component> c(button);
    for (std::int32_t option = 1; option <= 11; ++option)
        m_manager->ChooseOption(c, 7, -1, option, "x", true);
    m_manager->ChooseOption(c, 7, -1, 11, "x", true);  // kept once
    ASSERT_EQ(m_manager->m_deferredOptions.size(), 10u);
    EXPECT_EQ(m_manager->m_deferredOptions.front().option, 2);  // the 11th pushed the first out
    EXPECT_TRUE(m_hooks.m_runs.empty());
    button->m_ready = true;
    click.m_changed = true;
    click.m_current = 1;
    m_manager->DispatchWidgetEvents(c);
    ASSERT_EQ(m_hooks.m_runs.size(), 10u);
    EXPECT_EQ(m_hooks.m_runs.front().hook, 38);
    EXPECT_EQ(m_hooks.m_runs.front().eventInts[4], 2);
    EXPECT_EQ(Drained(), (std::vector<std::array<std::int32_t, 3>>{{50, 1, 0}}));
    m_manager->SweepInputLists();
    EXPECT_TRUE(m_manager->m_deferredOptions.empty());
}

TEST_F(OptionsTest, WidgetEventsBecomeHooksAndValueMessages)
{
    using Runs = std::vector<std::array<std::int32_t, 3>>;
    // A radial overlay with equal bounds reports the whole.
    const auto radial = Widget(6);
    // Event int 1 is the value in thousandths, 3.5 * 1000 = 3500, and event int 2 is 10000 for the
    // whole. The message carries the 10000, not the value.
    radial->m_value = 3.5f;
    radial->m_minimum = radial->m_maximum = 2.0f;
    radial->m_valueChanged = true;
    m_manager->DispatchWidgetEvents(kor::shared_ptr<Component>(radial));
    EXPECT_EQ(Drained(), (Runs{{52, 3500, 10000}}));
    EXPECT_EQ(m_messages.m_sent.back().body, Bytes(EncodeValueMessage(9 << 16 | 4, -1, 10000, 1)));
    m_messages.m_sent.clear();

    // A value source with a previous value, then one without (a slider).
    ScriptedSource paged(ValueControl::Kind::Range);
    // A source with a previous value raises two hooks, old then new, told apart by event int 2: 3
    // comes with 0 and 5 with 1. Both are sent as messages.
    paged.m_changed = paged.m_hasPrevious = true;
    paged.m_previous = 3;
    paged.m_current = 5;
    // The widget is a temporary, and its handle is gone by the time Drained() runs, so the queued
    // requests must not depend on the caller keeping it.
    m_manager->DispatchWidgetEvents(kor::shared_ptr<Component>(Widget(22, &paged)));
    EXPECT_EQ(Drained(), (Runs{{52, 3, 0}, {52, 5, 1}}));
    ScriptedSource slider(ValueControl::Kind::Range);
    slider.m_changed = true;
    slider.m_current = 5;
    m_manager->DispatchWidgetEvents(kor::shared_ptr<Component>(Widget(12, &slider)));
    EXPECT_EQ(Drained(), (Runs{{52, 5, 1}}));
    ASSERT_EQ(m_messages.m_sent.size(), 3u);
    EXPECT_EQ(m_messages.m_sent[0].body, Bytes(EncodeValueMessage(9 << 16 | 4, -1, 3, 0)));
    EXPECT_EQ(m_messages.m_sent[1].body, Bytes(EncodeValueMessage(9 << 16 | 4, -1, 5, 1)));
    m_messages.m_sent.clear();

    // Selections: every kind raises hook 52, kinds 0 and 1 only are sent.
    ScriptedSelection list;
    for (std::int32_t kind = 0; kind < 4; ++kind)
        list.Add(11 + kind, kind);
    m_manager->DispatchWidgetEvents(kor::shared_ptr<Component>(Widget(10, &list)));
    EXPECT_EQ(Drained(), (Runs{{52, 11, 0}, {52, 12, 1}, {52, 13, 2}, {52, 14, 3}}));
    EXPECT_EQ(m_messages.m_sent.size(), 2u);
    EXPECT_EQ(list.Pending(), 0u);
}

// The walk reports the events of the widget kinds that have no value control, whether the widget
// has hooks or only the report bit.
TEST_F(OptionsTest, TheWalkReportsTheEventsOfWidgetsWithoutAValueControl)
{
    using Runs = std::vector<std::array<std::int32_t, 3>>;
    const auto radial = Widget(6);
    radial->m_valueChanged = true;
    const auto card = Widget(18);
    card->m_clicked = true;
    // Made without Widget(), so it has no hooks, only the report bit from its constructor. It adds
    // nothing to the drained runs, but the walk must still take its event, as the cleared
    // m_pendingEvent shows.
    const auto bareCard = kor::MakeShared<EventWidget>(std::uint8_t{18});
    bareCard->m_pendingEvent = true;
    Interface& root = *m_manager->GetRootInterface();
    for (const kor::shared_ptr<EventWidget>& widget : {radial, card, bareCard}) {
        widget->m_flags = Component::kFlagActive;
        widget->m_width = widget->m_height = 10;
        root.m_roots.push_back({0, kor::shared_ptr<Component>(widget)});
    }
    m_manager->ProcessInput(true);
    EXPECT_EQ(Drained(), (Runs{{52, 0, 10000}, {50, 1, 0}}));
    EXPECT_FALSE(radial->m_valueChanged);
    EXPECT_FALSE(bareCard->m_pendingEvent);
}

// An input field edited every tick sends its text 100 ticks after the last edit, or at once when a
// press lands outside it while it holds the focus; a numeric field sends its value, suffix applied.
TEST_F(OptionsTest, InputFieldsSendAfterAPauseOrOnAPressOutside)
{
    const kor::shared_ptr<const graphics::FontMetrics> font = testing::MakeWidgetFont(8, 12);
    m_manager->SetWidgetServices([font](std::int32_t) { return font; }, nullptr);
    const kor::shared_ptr<Input> field = MakeInput(m_manager.get());
    field->m_interfaceId = 9;
    field->m_componentIndex = 4;
    field->m_events = kReports;
    field->m_flags = Component::kFlagActive;
    field->m_width = 200;
    field->m_height = 20;
    GiveHook(*field, 51);
    const kor::shared_ptr<Component> c(field);
    // Each pass is a new edit that restarts the wait, so ten edits end in one message with the
    // last text, "secret 9".
    for (int tick = 0; tick < 10; ++tick) {
        field->SetText("secret " + std::to_string(tick));
        m_manager->DispatchWidgetEvents(c);
        m_input.Tick();
    }
    int waited = 0;
    while (m_messages.m_sent.empty() && waited < 200) {
        m_input.Tick();
        ++waited;
    }
    EXPECT_EQ(waited, 99);  // the 100th sweep after the last edit (one ran in the edit's tick)
    ASSERT_EQ(Opcodes(), (std::vector<std::uint16_t>{113}));
    EXPECT_EQ(m_messages.m_sent[0].body, EncodeInputTextMessage(9 << 16 | 4, -1, "secret 9"));
    EXPECT_TRUE(m_manager->m_pendingSubmits.empty());
    m_messages.m_sent.clear();

    m_manager->SetKeyboardFocus(*field);
    ASSERT_EQ(m_manager->GetKeyboardFocus(), field.Get());
    m_input.Tick();  // the tick the focus was taken in keeps it
    // Marks an edit by hand; the text itself stays "secret 9". The press then sends it in the same
    // tick, without the pause.
    field->m_result = Input::kResultEdited;
    m_manager->DispatchWidgetEvents(c);
    m_input.Move(20, 20).Press().Tick();
    EXPECT_EQ(Opcodes(), (std::vector<std::uint16_t>{113}));
    EXPECT_EQ(m_manager->GetKeyboardFocus(), nullptr);
    m_input.Release().Tick();
    m_messages.m_sent.clear();

    // "5k" reads 5K: the value 5000 is sent, not the digits before the suffix.
    field->Setup(0, 3, 0);
    field->SetText("5k");
    ASSERT_EQ(field->GetText(), "5K");
    // Enter needs no pause either: one tick is enough. The numeric field sends opcode 66 with a
    // number, where the text field sent 113 with a string.
    field->m_result = Input::kResultEnter;
    m_manager->DispatchWidgetEvents(c);
    m_input.Tick();
    ASSERT_EQ(Opcodes(), (std::vector<std::uint16_t>{66}));
    EXPECT_EQ(m_messages.m_sent[0].body, Bytes(EncodeValueMessage(9 << 16 | 4, -1, 5000, 1)));
}

// A choice replayed inside the walk runs hook 38 at once; its script may free the very list the walk
// took the widget from, and the widget's other hooks are still queued from a handle that lives.
TEST_F(OptionsTest, AChoiceReplayedInsideTheWalkMayFreeTheWalkedList)
{
    ScriptedSource click(ValueControl::Kind::Toggle);
    const auto button = Widget(8, &click);
    GiveHook(*button, 37);
    button->m_flags = Component::kFlagActive;
    button->m_width = 100;
    button->m_height = 100;
    button->m_ready = false;
    m_manager->ChooseOption(kor::shared_ptr<Component>(button), 7, -1, 3, "x", true);
    ASSERT_EQ(m_manager->m_deferredOptions.size(), 1u);
    button->m_ready = true;
    click.m_changed = true;
    Interface& root = *m_manager->GetRootInterface();
    root.m_roots.push_back({0, kor::shared_ptr<Component>(button)});
    // Swapping with an empty vector frees the list's storage, which clear() would not do, so a
    // walk that still read its old entry would touch freed memory. The local button handle keeps
    // the widget itself alive.
    m_hooks.m_onRun = [&](const HookRequest& request) {
        if (request.hook == 38)
            std::vector<ChildEntry>().swap(root.m_roots);
    };
    m_manager->ProcessInput(true);
    m_hooks.m_onRun = {};
    // Only the replayed choice has run. ProcessInput queues the button's other request without
    // draining it, so that request must still hold the button.
    EXPECT_EQ(m_hooks.Hooks(), (std::vector<std::uint8_t>{38}));
    EXPECT_EQ(m_manager->m_hookRequestsFirst.size(), 1u);
    EXPECT_EQ(m_manager->m_hookRequestsFirst[0].m_component.Get(), button.Get());
}

}  // namespace
}  // namespace kor::ui
