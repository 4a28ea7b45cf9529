#include "ui/InterfaceManager.h"
#include "ui/components/LayerBase.h"
#include "ui/components/MiniMapView.h"
#include "ui/components/OpKeyBindings.h"
#include "ui/components/WorldMapViews.h"
#include "ui/components/testing/MiniMapFakes.h"
#include "ui/components/testing/WorldMapFakes.h"
#include "ui/testing/InputScript.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

namespace kor::ui {
namespace {

using testing::kGraphicByte;
using testing::PlacedBox;
using testing::RecordingHookRunner;

constexpr std::int32_t kWalked = 60;
constexpr std::int32_t kMountedHere = 61;
constexpr std::uint8_t kLineByte = 9;     // plain, type code 0
constexpr std::uint8_t kButtonByte = 10;  // widget, type code 8

// A focus target over a rectangle that declines one key and logs what it was given.
class FakeFocusTarget final : public TextInputTarget {
public:
    bool CapturesKeyboard() const override { return true; }
    bool HandleKey(std::int32_t key, std::int32_t character, std::int32_t) override
    {
        m_keys.emplace_back(key, character);
        return key != m_declines;
    }
    bool ContainsPoint(std::int32_t x, std::int32_t y) const override
    {
        return x >= m_area[0] && y >= m_area[1] && x < m_area[2] && y < m_area[3];
    }
    void OnFocusLost() override { ++m_lost; }
    bool OnFocusGained() override { return true; }
    bool PassesWheel() const override { return false; }

    std::int32_t m_declines = 13;
    std::int32_t m_area[4] = {0, 0, 0, 0};
    std::vector<std::pair<std::int32_t, std::int32_t>> m_keys;
    int m_lost = 0;
};

// A widget that passes the wheel on while its content fits.
class OneLineWidget final : public testing::ToyComponent {
public:
    OneLineWidget() : ToyComponent(8, 0) {}
    bool FitsContent() const override { return m_fits; }
    bool m_fits = true;
};

// Mounted under a subject that may go away.
class SubjectMount final : public SubInterfaceMount {
public:
    using SubInterfaceMount::SubInterfaceMount;
    bool UpdateSubject() override
    {
        ++m_asked;
        return m_valid;
    }
    bool m_valid = true;
    std::int32_t m_asked = 0;
};

class InputWalkTest : public testing::ManagerFixture {
protected:
    InputWalkTest()
    {
        // 0 root layer; 1 A and 2 B overlapping graphics; 3 layer L (50 x 50) holding 4 C, clipped by
        // L; 5 a 0 x 0 line; 6 button W partly covered by 7 graphic X.
        AddInterface(kWalked, {PlacedBox(0, 0, 0, 1280, 720, 0xffff), PlacedBox(kGraphicByte, 10, 10, 100, 100),
                               PlacedBox(kGraphicByte, 50, 50, 100, 100), PlacedBox(0, 300, 300, 50, 50),
                               PlacedBox(kGraphicByte, 40, 40, 100, 100, 3), PlacedBox(kLineByte, 500, 20, 0, 0),
                               PlacedBox(kButtonByte, 600, 0, 100, 100), PlacedBox(kGraphicByte, 650, 0, 100, 100)});
        AddInterface(kMountedHere, {PlacedBox(0, 0, 0, 40, 40, 0xffff), PlacedBox(kGraphicByte, 0, 0, 10, 10)});
        OpenRoot(kWalked);
        for (std::size_t i = 0; i < 8; ++i)
            Root(i)->m_flags &= static_cast<std::uint8_t>(~Component::kFlagPassThrough);
        m_manager->SetInputState(&m_inputState);
        m_hooks.m_runs.clear();
    }
    // (hook, component index) of runs.
    static std::vector<std::pair<int, int>> Who(const std::vector<RecordingHookRunner::Run>& runs)
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& run : runs)
            out.emplace_back(run.hook, static_cast<int>(run.key & 0xffff));
        return out;
    }
    void Hooks(std::size_t index, std::initializer_list<std::uint8_t> hooks)
    {
        for (std::uint8_t hook : hooks)
            GiveHook(*Root(index), hook);
    }

    testing::FakeInputState m_inputState;
    testing::InputScript m_input{*m_manager, m_client, m_hooks};
};

// An opaque upper component takes the mouse hooks from the one below; a transparent one shares them.
TEST_F(InputWalkTest, UpperComponentTakesTheMouseHooksUnlessTransparent)
{
    Hooks(1, {4, 5});
    Hooks(2, {4, 5});
    struct Case {
        bool transparent;
        std::vector<std::pair<int, int>> runs;
    };
    for (const Case& c : {Case{false, {{4, 2}, {5, 2}}}, Case{true, {{4, 1}, {5, 1}, {4, 2}, {5, 2}}}}) {
        SCOPED_TRACE(c.transparent);
        m_input.Move(1000, 600).Tick();
        if (c.transparent)
            Root(2)->m_flags |= Component::kFlagPassThrough;
        EXPECT_EQ(Who(m_input.Move(60, 60).Tick()), c.runs);
        EXPECT_EQ((Root(1)->m_flags & 0x08) != 0, c.transparent);  // the covered one lost its hover bit
    }
}

TEST_F(InputWalkTest, PressHoldReleaseEnterAndLeave)
{
    Hooks(2, {0, 1, 2, 3, 4, 5, 6});
    using Hooks = std::vector<std::uint8_t>;
    EXPECT_EQ(m_input.Move(60, 60).TickHooks(), (Hooks{4, 5}));
    const auto press = m_input.Move(62, 61).Press().Tick();
    EXPECT_EQ(Who(press), (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {3, 2}, {5, 2}}));
    EXPECT_EQ(press[0].eventInts[1], 12);  // relative to B at (50, 50)
    EXPECT_EQ(press[0].eventInts[2], 11);
    EXPECT_TRUE(press[0].mouseEvent);
    EXPECT_EQ(m_input.TickHooks(), (Hooks{1, 3, 5}));
    EXPECT_EQ(m_input.Release().TickHooks(), (Hooks{2, 5}));  // the second queue drains before the main one
    EXPECT_EQ(m_input.TickHooks(), (Hooks{5}));
    EXPECT_EQ(m_input.Move(1000, 600).TickHooks(), (Hooks{6}));
    EXPECT_EQ(m_input.TickHooks(), (Hooks{}));
}

TEST_F(InputWalkTest, ClippedPressesMissAndAnEmptyLineHitsOnePixel)
{
    Hooks(4, {0});
    Hooks(5, {4});
    // C reaches (340, 340) to (440, 440) but L clips it at (350, 350).
    EXPECT_TRUE(m_input.Move(360, 360).Press().Tick().empty());
    m_input.Release().Tick();
    EXPECT_EQ(Who(m_input.Move(345, 345).Press().Tick()), (std::vector<std::pair<int, int>>{{0, 4}}));
    m_input.Release().Tick();
    EXPECT_TRUE(m_input.Move(501, 20).Tick().empty());
    EXPECT_EQ(Who(m_input.Move(500, 20).Tick()), (std::vector<std::pair<int, int>>{{4, 5}}));
}

TEST_F(InputWalkTest, ACoveredWidgetIsHoveredOnlyAsTheComponentUnderThePointer)
{
    Hooks(6, {4});
    Root(7)->m_flags |= Component::kFlagActive;
    EXPECT_TRUE(m_input.Move(660, 50).Tick().empty());
    EXPECT_EQ(m_manager->m_mouseOver.Lock().Get(), Root(7).Get());
    EXPECT_EQ(Who(m_input.Move(610, 50).Tick()), (std::vector<std::pair<int, int>>{{4, 6}}));
    EXPECT_EQ(m_manager->m_mouseOver.Lock().Get(), Root(6).Get());
}

TEST_F(InputWalkTest, PadHooksAboveTheDeadZone)
{
    Hooks(1, {11, 13, 14});
    m_manager->m_pad.events = {{2, 1}};
    m_manager->m_pad.axes = {6553, 6554, -6554, 0};
    m_manager->m_pad.triggers = {0, 7};
    m_manager->m_pad.buttonsDown = 1u << 3;
    m_manager->m_pad.connected = true;
    const auto runs = m_input.Tick();
    // (hook, event int 11, event int 10)
    std::vector<std::array<std::int32_t, 3>> seen;
    for (const auto& run : runs)
        seen.push_back({run.hook, run.eventInts[11], run.eventInts[10]});
    EXPECT_EQ(seen, (std::vector<std::array<std::int32_t, 3>>{
                        {11, 2, 1}, {13, 1, 6554}, {13, 2, -6554}, {14, 1, 7}, {14, 3, 0}}));
    m_inputState.m_padBlocked = true;
    EXPECT_TRUE(m_input.Tick().empty());
}

TEST_F(InputWalkTest, WheelClimbsFromAOneLineWidgetToTheFirstOpaqueAncestor)
{
    // The grandparent G is the root layer, the parent P the layer L; W sits in L.
    const kor::shared_ptr<Component> grandparent = Root(0);
    const kor::shared_ptr<Component> parent = Root(3);
    auto widget = kor::MakeShared<OneLineWidget>();
    widget->AttachToParent(parent, 5);
    ASSERT_TRUE(static_cast<LayerBase&>(*parent).AddDynamicChild({0, kor::shared_ptr<Component>(widget)}, true));
    widget->m_layoutX = 10;
    widget->m_layoutY = 10;
    widget->m_width = widget->m_height = 20;
    widget->m_flags = Component::kFlagActive;
    GiveHook(*grandparent, 9);
    GiveHook(*parent, 9);
    const std::uint64_t widgetKey = PackComponentKey(widget->GetPackedId(), 5);
    struct Case {
        bool parentTransparent;
        bool widgetHasHook;
        bool fits;
        std::vector<const Component*> ran;
    };
    const Case cases[] = {
        {false, false, false, {}},
        {false, false, true, {parent.Get()}},
        {true, false, true, {parent.Get(), grandparent.Get()}},
        {false, true, true, {widget.Get()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::make_tuple(c.parentTransparent, c.widgetHasHook, c.fits)));
        parent->m_flags = static_cast<std::uint8_t>(c.parentTransparent ? Component::kFlagPassThrough : 0);
        widget->m_fits = c.fits;
        if (c.widgetHasHook)
            GiveHook(*widget, 9);
        std::vector<const Component*> ran;
        for (const auto& run : m_input.Move(315, 315).Wheel(-2).Tick()) {
            ran.push_back(run.component);
            EXPECT_EQ(run.key, widgetKey);
            EXPECT_EQ(run.eventInts[2], 2);
        }
        EXPECT_EQ(ran, c.ran);
    }
}

TEST_F(InputWalkTest, AFocusedTargetTakesTheKeysAndRemembersTheOneItDeclines)
{
    Hooks(1, {10});
    auto target = std::make_unique<FakeFocusTarget>();
    target->m_targetOwner = Root(1);
    m_manager->SetKeyboardFocus(*target);
    // Stamps: the character (1) before the key (2); Enter (3) is declined, so 66 is not delivered.
    m_input.Key(65, 2).Character('a', 1).Key(13, 3).Key(66, 4);
    EXPECT_TRUE(m_input.Tick().empty());  // no hook 10 while the target holds the keyboard
    EXPECT_EQ(target->m_keys, (std::vector<std::pair<std::int32_t, std::int32_t>>{{-1, 'a'}, {65, 0}, {13, 0}}));
    EXPECT_EQ(m_manager->m_declinedKey.keyCode, 13);
    EXPECT_EQ(m_manager->m_declinedKeyFrames, 50);
    // Held, Enter counts for 50 ticks at most.
    m_inputState.m_held = {13};
    for (int i = 0; i < 50; ++i)
        m_input.Tick();
    EXPECT_EQ(m_manager->m_declinedKey.keyCode, 13);
    EXPECT_EQ(m_manager->m_declinedKeyFrames, 0);
    m_input.Tick();
    EXPECT_EQ(m_manager->m_declinedKey.keyCode, -1);

    // Without a focus the keys become hook 10, in stamp order.
    m_manager->ClearKeyboardFocus();
    EXPECT_EQ(target->m_lost, 1);
    m_input.Key(65, 2).Character('b', 1);
    std::vector<std::pair<std::int32_t, std::int32_t>> hook10;
    for (const auto& run : m_input.Tick())
        hook10.emplace_back(run.eventInts[8], run.eventInts[9]);
    EXPECT_EQ(hook10, (std::vector<std::pair<std::int32_t, std::int32_t>>{{-1, 'b'}, {65, 0}}));

    // A key's number and its virtual key differ (the left arrow: 96 and 37): hook 10 carries the
    // number, a focused target takes the virtual key.
    m_client.m_keys.push_back({96, 0, 0, 5, 37});
    hook10.clear();
    for (const auto& run : m_input.Tick())
        hook10.emplace_back(run.eventInts[8], run.eventInts[9]);
    EXPECT_EQ(hook10, (std::vector<std::pair<std::int32_t, std::int32_t>>{{96, 0}}));
    m_manager->SetKeyboardFocus(*target);
    target->m_keys.clear();
    m_client.m_keys.push_back({96, 0, 0, 6, 37});
    m_input.Tick();
    EXPECT_EQ(target->m_keys, (std::vector<std::pair<std::int32_t, std::int32_t>>{{37, 0}}));
}

TEST_F(InputWalkTest, AnOpenDropDownTakesPressesOverItAndLosesTheFocusToOthers)
{
    Hooks(1, {0});
    Hooks(2, {0});
    auto target = std::make_unique<FakeFocusTarget>();
    target->m_targetOwner = Root(6);
    target->m_area[0] = target->m_area[1] = 40;
    target->m_area[2] = target->m_area[3] = 160;
    m_manager->SetKeyboardFocus(*target);
    EXPECT_TRUE(m_input.Move(100, 100).Press().Tick().empty());
    EXPECT_EQ(target->m_lost, 0);
    EXPECT_EQ(m_manager->GetKeyboardFocus(), target.get());
    m_input.Release().Tick();
    EXPECT_EQ(Who(m_input.Move(20, 20).Press().Tick()), (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(target->m_lost, 1);
    EXPECT_EQ(m_manager->GetKeyboardFocus(), nullptr);
}

// A mount whose subject went away is closed by the walk that reaches it (hook 41 on the root
// interface); a hook-41 script that closes the interface being walked leaves the walk safe.
TEST_F(InputWalkTest, TheWalkClosesAGoneSubjectsMountEvenWhenItsScriptClosesEverything)
{
    for (const bool closeAll : {false, true}) {
        SCOPED_TRACE(closeAll);
        const auto mount = kor::MakeShared<SubjectMount>(kMountedHere, kWalked << 16 | 3, 1, false);
        ASSERT_TRUE(m_manager->OpenSubInterface(kor::shared_ptr<SubInterfaceMount>(mount), false));
        Hooks(1, {41});
        m_hooks.m_onRun = [&](const HookRequest& request) {
            if (request.hook == 41 && closeAll)
                m_manager->CloseAll();
        };
        Hooks(7, {4});  // walked after the mount
        EXPECT_TRUE(m_input.Move(305, 305).Tick().empty());
        mount->m_valid = false;
        const auto runs = m_input.Tick();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs[0].hook, 41);
        EXPECT_EQ(runs[0].key, std::uint64_t{kWalked << 16 | 1});
        EXPECT_EQ(m_manager->FindMount(kWalked << 16 | 3), nullptr);
        EXPECT_EQ(static_cast<bool>(m_manager->GetRootInterface()), !closeAll);
        m_hooks.m_onRun = {};
    }
}

// A mount whose interface is not loaded (and cannot load: its data is not there) is neither asked
// about its subject nor closed.
TEST_F(InputWalkTest, AMountWhoseInterfaceIsNotLoadedIsLeftAlone)
{
    constexpr std::int32_t kMissing = 999;
    const auto mount = kor::MakeShared<SubjectMount>(kMissing, kWalked << 16 | 3, 1, false);
    m_manager->OpenSubInterface(kor::shared_ptr<SubInterfaceMount>(mount), false);
    mount->m_state = SubInterfaceMount::kStateOpen;
    m_manager->m_mounts[kWalked << 16 | 3] = mount;
    mount->m_valid = false;
    m_input.Move(305, 305).Tick();
    m_input.Tick();
    EXPECT_EQ(mount->m_asked, 0);
    EXPECT_EQ(m_manager->FindMount(kWalked << 16 | 3), mount);
}

// An option key's hook 38 runs at once inside the walk; its script empties the list being walked,
// the components of the list included.
TEST_F(InputWalkTest, AnOptionScriptClearingTheWalkedListIsSafe)
{
    auto& layer = static_cast<LayerBase&>(*Root(0));
    for (std::uint16_t sub = 1; sub <= 3; ++sub) {
        auto child = kor::MakeShared<testing::ToyComponent>(std::uint8_t{3}, 0);
        child->AttachToParent(Root(0), sub);
        child->m_width = child->m_height = 10;
        child->m_opKeys = std::make_unique<OpKeyBindings>();
        child->m_opKeys->m_keys[0] = {30};
        child->m_opKeys->m_modifiers[0] = {0};
        GiveHook(*child, 38);
        ASSERT_TRUE(layer.AddDynamicChild({0, kor::shared_ptr<Component>(child)}, true));
    }
    m_inputState.m_held = {30};
    int runs = 0;
    m_hooks.m_onRun = [&](const HookRequest& request) {
        if (request.hook == 38 && ++runs == 1)
            layer.ClearDynamicChildren();
    };
    m_input.Tick();
    EXPECT_EQ(runs, 3);  // the walk finishes the list it started
    EXPECT_TRUE(layer.GetDynamicChildren().empty());
    m_hooks.m_onRun = {};
}

// Classes with a walk step of their own, in either form, and one without.
class StepCounter final : public testing::ToyComponent {
public:
    StepCounter(bool plainForm, std::int32_t contentKind = 0) : ToyComponent(3, contentKind), m_plainForm(plainForm) {}
    using ToyComponent::UpdateInput;
    void UpdateInput() override
    {
        if (m_plainForm)
            ++m_steps;
    }
    void UpdateInput(const FrameContext& frame, std::int32_t x, std::int32_t y, bool pressed, bool held, bool hovered,
                     bool lastTick) override
    {
        if (m_plainForm)
            ToyComponent::UpdateInput(frame, x, y, pressed, held, hovered, lastTick);
        else
            ++m_steps;
    }
    bool m_plainForm;
    int m_steps = 0;
};

// The walk asks a component's class once what it needs each tick (type, developer view, widget
// events, own step): a step of its own still runs every tick, in either form, and the developer
// view stays out of the walk.
TEST_F(InputWalkTest, EveryTickRunsTheStepsOfTheClassesThatHaveOne)
{
    auto& layer = static_cast<LayerBase&>(*Root(0));
    std::vector<kor::shared_ptr<Component>> children;
    for (auto made : {kor::MakeShared<StepCounter>(true), kor::MakeShared<StepCounter>(false),
                      kor::MakeShared<StepCounter>(false, 1405)}) {
        made->AttachToParent(Root(0), static_cast<std::uint16_t>(children.size() + 1));
        made->m_width = made->m_height = 10;
        made->m_flags = Component::kFlagActive;
        children.emplace_back(made);
        ASSERT_TRUE(layer.AddDynamicChild({0, children.back()}, true));
    }
    auto plain = kor::MakeShared<testing::ToyComponent>(std::uint8_t{3}, 0);
    plain->AttachToParent(Root(0), 4);
    plain->m_width = plain->m_height = 10;
    plain->m_flags = Component::kFlagActive;
    GiveHook(*plain, 5);
    ASSERT_TRUE(layer.AddDynamicChild({0, kor::shared_ptr<Component>(plain)}, true));
    for (int tick = 0; tick < 3; ++tick)
        m_input.Move(5, 5).Tick();
    EXPECT_EQ(static_cast<StepCounter&>(*children[0]).m_steps, 3);
    EXPECT_EQ(static_cast<StepCounter&>(*children[1]).m_steps, 3);
    EXPECT_EQ(static_cast<StepCounter&>(*children[2]).m_steps, 0);
    // The class without a step is still walked: its hover hook runs each tick.
    EXPECT_EQ(std::count_if(m_hooks.m_runs.begin(), m_hooks.m_runs.end(),
                            [](const RecordingHookRunner::Run& run) { return run.hook == 5 && (run.key >> 32) == 5; }),
              3);
}

// Away from the pointer (here outside the window), a single touch that a focused target claims
// starts the target's drag-scroll, and a second finger gives the gesture to the first component with
// pinch hooks.
TEST_F(InputWalkTest, TouchesReachComponentsAwayFromThePointer)
{
    Hooks(1, {44});
    Hooks(2, {48});
    auto target = std::make_unique<FakeFocusTarget>();
    target->m_targetOwner = Root(1);
    target->m_area[0] = target->m_area[1] = 40;
    target->m_area[2] = target->m_area[3] = 160;
    m_manager->SetKeyboardFocus(*target);
    m_input.Move(2000, 2000);
    m_client.m_touches = 1;
    m_input.Tick();
    m_input.Tick();  // the walk sees the count rise once, then steady
    EXPECT_FALSE(m_manager->m_scrollDrag.component.Lock());
    m_inputState.m_touchPoint = {{100.0f, 100.0f}};
    m_input.Tick();
    EXPECT_EQ(m_manager->m_scrollDrag.component.Lock(), Root(1));
    m_manager->ClearKeyboardFocus();

    m_client.m_touches = 0;
    m_inputState.m_touchPoint.reset();
    m_input.Tick();
    m_client.m_touches = 2;
    m_input.Tick();
    TouchPairInput pair;
    pair.idA = 1;
    pair.idB = 2;
    pair.bx = 100.0f;
    m_manager->OnTouchPair(pair);
    m_input.Tick();  // the count rose: every component is a candidate
    EXPECT_EQ(m_manager->m_gesture.component.Lock(), Root(2));
    m_client.m_touches = 0;
    m_input.Tick();
}

// A widget that a drag, a drag-scroll or a pinch follows stays hovered away from the pointer (here
// outside the window).
TEST_F(InputWalkTest, AFollowedWidgetStaysHoveredAwayFromThePointer)
{
    const kor::shared_ptr<Component> widget = Root(6);
    Hooks(6, {5});
    const std::pair<const char*, std::function<void()>> follows[] = {
        {"drag-scroll", [&] { m_manager->m_scrollDrag.component = widget; }},
        {"drag", [&] {
             m_manager->m_dragComponent = widget;
             m_manager->m_dragging = true;
         }},
        {"pinch", [&] {
             m_manager->m_gesture.component = widget;
             m_manager->m_gesture.xActive = true;
         }},
    };
    for (const auto& [name, follow] : follows) {
        SCOPED_TRACE(name);
        m_input.Move(2000, 2000).Tick();  // nothing hit drops what follows the widget
        ASSERT_EQ(widget->m_flags & 0x08, 0);
        follow();
        m_input.Tick();
        EXPECT_NE(widget->m_flags & 0x08, 0);
    }
}

// An option script dropping the container whose children are being walked leaves the walk safe:
// the rest of the container's step (its mount, its relayout) still finds it.
TEST_F(InputWalkTest, AnOptionScriptDroppingTheWalkedContainerIsSafe)
{
    auto& layer = static_cast<LayerBase&>(*Root(0));
    auto container = kor::MakeShared<testing::ToyContainer>(std::uint8_t{19});
    container->AttachToParent(Root(0), 1);
    container->m_width = container->m_height = 10;
    auto child = kor::MakeShared<testing::ToyComponent>(std::uint8_t{3}, 0);
    child->AttachToParent(kor::shared_ptr<Component>(container), 2);
    child->m_width = child->m_height = 10;
    child->m_opKeys = std::make_unique<OpKeyBindings>();
    child->m_opKeys->m_keys[0] = {30};
    child->m_opKeys->m_modifiers[0] = {0};
    GiveHook(*child, 38);
    ASSERT_TRUE(container->AddDynamicChild({0, kor::shared_ptr<Component>(child)}, true));
    ASSERT_TRUE(layer.AddDynamicChild({0, kor::shared_ptr<Component>(container)}, true));
    const kor::weak_ptr<Component> walked = kor::shared_ptr<Component>(container);
    container = {};
    child = {};
    m_inputState.m_held = {30};
    m_hooks.m_onRun = [&](const HookRequest& request) {
        if (request.hook == 38)
            layer.ClearDynamicChildren();
    };
    m_input.Tick();
    m_hooks.m_onRun = {};
    EXPECT_EQ(m_hooks.Hooks(), (std::vector<std::uint8_t>{38}));
    EXPECT_TRUE(layer.GetDynamicChildren().empty());
    EXPECT_TRUE(walked.Expired());
}

// A hit on a component that is not mouse-transparent takes the pointer from the maps: the world
// map's hovered flag is cleared (its drag and pending click stay: the view's own steps) and the
// minimap's zoom goes back to its value at the end of the last Update, which keeps it.
TEST_F(InputWalkTest, OpaqueHitsTakeThePointerFromTheMaps)
{
    testing::FakeWorldMapSide worldMap;
    testing::FakeMiniMapSide miniMap;
    m_manager->SetMapSides(&worldMap, &miniMap);
    ClientMiniMap& mini = miniMap.client;
    mini.zoom = 3.0f;
    worldMap.holder.hovered = true;
    m_input.Move(2000, 2000).Tick();  // outside the window: nothing hit, nothing reset
    EXPECT_TRUE(worldMap.holder.hovered);
    EXPECT_EQ(mini.zoom, 3.0f);
    EXPECT_EQ(mini.previousZoom, 3.0f);

    mini.zoom = 5.0f;
    worldMap.holder.dragState = 2;
    worldMap.holder.sendClick = true;
    m_input.Move(60, 60).Tick();
    EXPECT_FALSE(worldMap.holder.hovered);
    EXPECT_EQ(worldMap.holder.dragState, 2);
    EXPECT_TRUE(worldMap.holder.sendClick);
    EXPECT_EQ(mini.zoom, 3.0f);
    EXPECT_EQ(mini.previousZoom, 3.0f);
    m_manager->SetMapSides(nullptr, nullptr);
}

}  // namespace
}  // namespace kor::ui
