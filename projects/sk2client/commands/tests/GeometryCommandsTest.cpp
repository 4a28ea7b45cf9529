#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "sk2client/commands/opcodes/PendingQueueLocalChanges.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/components/HookProperties.h"
#include "ui/components/Interface.h"
#include "ui/components/LayerBase.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class GeometryCommandsTest : public CommandFixture {
protected:
    // A static component of an ordinary interface, one of a local interface and a dynamic child.
    struct ChangeTargets {
        shared_ptr<ui::Component> target;
        shared_ptr<ui::Component> local;
        shared_ptr<ui::Component> dynamic;
    };
    ChangeTargets MakeChangeTargets()
    {
        ChangeTargets targets{ToyOfType(9), ComponentAt(kLocal, 1), MakeShared<MarginToy>(9, 0)};
        EXPECT_TRUE(targets.local && InterfaceOf(kLocal)->m_scriptFlag);
        targets.dynamic->AttachToParent(ComponentAt(kMounted, 1), 7);
        return targets;
    }
    // Runs the active-slot form of opcode with ints on each of the three (stepMs apart).
    void RunOnEach(const ChangeTargets& targets, std::uint16_t opcode, const std::vector<std::int32_t>& ints,
                   std::int64_t stepMs)
    {
        for (const shared_ptr<ui::Component>& component : {targets.target, targets.local, targets.dynamic}) {
            SetActive(0, component);
            if (component == targets.dynamic)
                State().m_activeComponents[0].owner = InterfaceOf(kMounted);
            Load({ints});
            ASSERT_EQ(Run(opcode).code, ScriptError::kContinue);
            m_clockMs += stepMs;
        }
    }
};

// Setters and getters, each by id and on both active slots.
TEST_F(GeometryCommandsTest, SettersAndGetters)
{
    const shared_ptr<ui::Component> check = ToyOfType(9);
    const shared_ptr<ui::Component> list = ToyOfType(10);
    const shared_ptr<ui::Component> button = ToyOfType(8);
    const std::vector<std::pair<ComponentRow, shared_ptr<ui::Component>>> rows = {
        // Position modes clamp to 0..5, size modes to 0..4.
        {{1495, 695, {{7, 8, -3, 9}}, 0, {}, nullptr, nullptr,
          [](ui::Component& c) {
              EXPECT_EQ(c.m_x, 7);
              EXPECT_EQ(c.m_y, 8);
              EXPECT_EQ(c.m_xMode, 0);
              EXPECT_EQ(c.m_yMode, 5);
          }},
         check},
        {{1151, 518, {{50, 60, -1, 7}}, 0, {}, nullptr, nullptr,
          [](ui::Component& c) {
              EXPECT_EQ(c.m_widthValue, 50);
              EXPECT_EQ(c.m_heightValue, 60);
              EXPECT_EQ(c.m_widthMode, 0);
              EXPECT_EQ(c.m_heightMode, 4);
          }},
         check},
        {{725, 1593, {}, 0, {{11}}, nullptr, [](ui::Component& c) { c.m_layoutX = 11; }, nullptr}, check},
        {{2043, 328, {}, 0, {{-12}}, nullptr, [](ui::Component& c) { c.m_layoutY = -12; }, nullptr}, check},
        {{676, 912, {}, 0, {{13}}, nullptr, [](ui::Component& c) { c.m_width = 13; }, nullptr}, check},
        {{897, 530, {}, 0, {{14}}, nullptr, [](ui::Component& c) { c.m_height = 14; }, nullptr}, check},
        // The colour is stored whole, without a mask.
        {{1554, 1391, {{0x7f123456}}, 0, {}, nullptr, nullptr,
          [](ui::Component& c) { EXPECT_EQ(c.m_colour, 0x7f123456u); }},
         check},
        {{2170, 1809, {}, 0, {{-1}}, nullptr, [](ui::Component& c) { c.m_colour = 0xffffffff; }, nullptr}, check},
        // Transparency is the low byte inverted: 0 opaque, 255 clear, 256 as 0.
        {{2115, 1885, {{0}}, 0, {}, nullptr, nullptr, [](ui::Component& c) { EXPECT_EQ(c.m_alpha, 255); }}, check},
        {{2115, 1885, {{255}}, 0, {}, nullptr, nullptr, [](ui::Component& c) { EXPECT_EQ(c.m_alpha, 0); }}, check},
        {{2115, 1885, {{256}}, 0, {}, nullptr, nullptr, [](ui::Component& c) { EXPECT_EQ(c.m_alpha, 255); }}, check},
        {{125, 746, {}, 0, {{55}}, nullptr, [](ui::Component& c) { c.m_alpha = 200; }, nullptr}, check},
        // Cursor: the low 16 bits, -1 none.
        {{132, 1231, {{-1}}, 0, {}, nullptr, nullptr, [](ui::Component& c) { EXPECT_EQ(c.m_cursor, 0xffff); }},
         check},
        {{132, 1231, {{70000}}, 0, {}, nullptr, nullptr, [](ui::Component& c) { EXPECT_EQ(c.m_cursor, 4464); }},
         check},
        // Only a flag of exactly 1 blocks the mouse.
        {{1703, 2205, {{1}}, 0, {}, nullptr, [](ui::Component& c) { c.m_flags = 0xff; },
          [](ui::Component& c) { EXPECT_EQ(c.m_flags, 0xff & ~ui::Component::kFlagPassThrough); }},
         check},
        {{1703, 2205, {{2}}, 0, {}, nullptr, [](ui::Component& c) { c.m_flags = 0; },
          [](ui::Component& c) { EXPECT_EQ(c.m_flags, ui::Component::kFlagPassThrough); }},
         check},
        // Margins: left first, -1 for an unset byte (255); set 1 exists on a list, not on a button.
        {{2080, 1803, {{-1, 2, 3, 4}}, 0, {}, nullptr, nullptr,
          [](ui::Component& c) { EXPECT_EQ(c.GetContentMargins(0), 0x040302ffu); }},
         list},
        {{1888, 214, {}, 0, {{-1, 2, 3, 4}}, nullptr, [](ui::Component& c) { c.SetContentMargins(0, 0x040302ff); },
          nullptr},
         list},
        {{2088, 1647, {{1, 9, 8, 7, 256 + 6}}, 0, {}, nullptr, nullptr,
          [](ui::Component& c) { EXPECT_EQ(c.GetContentMargins(1), 0x06070809u); }},
         list},
        {{1791, 640, {{1}}, 0, {{5, 255 - 256, 0, 1}}, nullptr,
          [](ui::Component& c) { c.SetContentMargins(1, 0x0100ff05); }, nullptr},
         list},
        {{1791, 640, {{1}}, ScriptError::kError, {}, "%s: component of type %d does not contain margin index %d",
          nullptr, nullptr},
         button},
        {{2088, 1647, {{1, 1, 1, 1, 1}}, ScriptError::kError, {},
          "%s: component of type %d does not contain margin index %d", nullptr, nullptr},
         button},
        {{1888, 214, {}, ScriptError::kError, {}, "%s: component of type %d does not support content margins",
          nullptr, nullptr},
         check},
        {{2080, 1803, {{1, 2, 3, 4}}, ScriptError::kError, {},
          "%s: component of type %d does not support content margins", nullptr, nullptr},
         check},
    };
    for (const auto& [row, target] : rows) {
        SCOPED_TRACE("opcode " + std::to_string(row.byId));
        RunComponentRow(row, target);
    }
}

TEST_F(GeometryCommandsTest, SamePositionTwiceNotifiesTheParentOnceAndRecordsTwice)
{
    const shared_ptr<ui::Component> target = ToyOfType(9);
    auto parent = MakeShared<MarginToy>(19, 0);
    parent->m_width = 300;
    parent->m_height = 200;
    target->m_parent = parent;
    target->m_x = 0;
    target->m_y = 8;
    const std::int32_t id = IdOf(*target);
    for (int time = 0; time < 2; ++time) {
        target->m_layoutX = -999;
        Load({{40, 8, 2, 0, id}});
        ASSERT_EQ(Run(1495).code, ScriptError::kContinue);
        EXPECT_EQ(target->m_layoutX, 300 - 40 - target->m_width) << "resolved again against the parent";
    }
    EXPECT_EQ(parent->m_layoutDirtyCalls, 2) << "x and its mode changed once; the second call changed nothing";
    ASSERT_EQ(m_localChanges.m_changes.size(), 2u);
    for (const auto& change : m_localChanges.m_changes) {
        EXPECT_EQ(change.kind, 11);
        EXPECT_EQ(change.componentId, id);
    }
    // The size setter records nothing.
    Load({{1, 2, 0, 0, id}});
    ASSERT_EQ(Run(1151).code, ScriptError::kContinue);
    EXPECT_EQ(m_localChanges.m_changes.size(), 2u);
}

// Position, colour and the hidden flag of a static component of an ordinary interface are noted
// with the frame clock; a dynamic child or a component of a local interface is not.
TEST_F(GeometryCommandsTest, LocalChangesOnlyForStaticComponentsOfOrdinaryInterfaces)
{
    const ChangeTargets targets = MakeChangeTargets();
    struct Case {
        std::uint16_t active;
        std::vector<std::int32_t> ints;
        std::int32_t kind;
    };
    const Case cases[] = {{695, {1, 2, 0, 0}, 11}, {1391, {0x123456}, 6}, {230, {1}, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        m_localChanges.m_changes.clear();
        RunOnEach(targets, c.active, c.ints, 499);
        ASSERT_EQ(m_localChanges.m_changes.size(), 1u);
        EXPECT_EQ(m_localChanges.m_changes[0].kind, c.kind);
        EXPECT_EQ(m_localChanges.m_changes[0].componentId, IdOf(*targets.target));
    }
    SetActive(0, {});
}

// Through the client's pending-update queue: a server value for a static component of an ordinary
// interface that arrives 499 ms after a script's change is held, and applied once 500 ms have
// passed; a dynamic child or a component of a local interface makes no record.
TEST_F(GeometryCommandsTest, ServerValuesWaitForTheScriptsChange)
{
    game::PendingUpdateQueue queue([this] { return static_cast<std::uint64_t>(m_clockMs); });
    queue.SetInterfaces(&m_manager->GetInterfaceList());
    PendingQueueLocalChanges marks([&queue] { return &queue; });
    m_sides.localChanges = &marks;

    const ChangeTargets targets = MakeChangeTargets();
    const shared_ptr<ui::Component>& target = targets.target;
    struct Case {
        std::uint16_t active;
        std::vector<std::int32_t> ints;
        std::int32_t kind;
        game::ScriptValue server1;
        game::ScriptValue server2;
        std::function<bool(const ui::Component&)> scripted;  // still the script's value
    };
    const Case cases[] = {
        {695, {1, 2, 0, 0}, 11, game::ScriptValue(30), game::ScriptValue(40),
         [](const ui::Component& c) { return c.m_x == 1 && c.m_y == 2; }},
        {1391, {0x123456}, 6, game::ScriptValue(0x654321), {},
         [](const ui::Component& c) { return c.m_colour == 0x123456u; }},
        {230, {1}, 7, game::ScriptValue(0), {},
         [this](const ui::Component& c) { return InterfaceOf(kMounted)->IsComponentHidden(c); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.active);
        const std::int64_t start = m_clockMs;
        RunOnEach(targets, c.active, c.ints, 0);
        EXPECT_EQ(queue.GetSize(), 1u) << "only the static component of the ordinary interface";
        m_clockMs = start + 499;
        game::PendingUpdate& record = queue.Find(c.kind, IdOf(*target));
        record.value1 = c.server1;
        record.value2 = c.server2;
        queue.Mark(record, true);
        queue.Apply();
        EXPECT_TRUE(c.scripted(*target)) << "held at 499 ms";
        m_clockMs = start + 500;
        queue.Apply();
        EXPECT_FALSE(c.scripted(*target)) << "applied at 500 ms";
        EXPECT_EQ(queue.GetSize(), 0u);
        m_clockMs += 1000;
    }
    EXPECT_EQ(target->m_x, 30);
    EXPECT_EQ(target->m_y, 40);
    EXPECT_EQ(target->m_colour, 0x654321u);
    SetActive(0, {});
    m_sides.localChanges = &m_localChanges;
}

TEST_F(GeometryCommandsTest, HiddenFlag)
{
    const shared_ptr<ui::Component> target = ToyOfType(9);
    const std::int32_t id = IdOf(*target);
    struct Case {
        std::int32_t flag;
        std::int32_t read;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 0}, Case{1, 1}, Case{0, 0}}) {
        Load({{c.flag, id}});
        ASSERT_EQ(Run(208).code, ScriptError::kContinue);
        Load({{id}});
        ASSERT_EQ(Run(852).code, ScriptError::kContinue);
        EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{c.read}) << c.flag;
    }
    // A dynamic child its parent does not list reads as hidden.
    auto orphan = MakeShared<MarginToy>(9, 0);
    orphan->AttachToParent(ComponentAt(kMounted, 1), 12);
    SetActive(1, orphan);
    State().m_activeComponents[1].owner = InterfaceOf(kMounted);
    Load({});
    ASSERT_EQ(Run(551, 1).code, ScriptError::kContinue);
    EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{1});
    SetActive(1, {});
}

// The absolute position sums the resolved positions up the tree, through the mount into the
// interface it sits in, with the left (top) bytes of margin sets 0 and 2 of every ancestor as read.
TEST_F(GeometryCommandsTest, AbsolutePositionThroughAMount)
{
    const shared_ptr<ui::Component> child = ComponentAt(kOther, 1);
    const shared_ptr<ui::Component> mountLayer = ComponentAt(kMounted, 1);
    const shared_ptr<ui::Component> root = ComponentAt(kMounted, 0);
    ASSERT_TRUE(child && mountLayer && root);
    // A carousel with sets 0 and 2 stands between the child and its interface's root.
    auto carousel = MakeShared<MarginToy>(16, 0);
    carousel->m_interfaceId = kOther;
    carousel->m_layoutX = 30;
    carousel->m_layoutY = 31;
    carousel->SetContentMargins(0, 0x0000ff05);  // left 5, top 255
    carousel->SetContentMargins(2, 0x00000709);  // left 9, top 7
    child->m_parent = carousel;
    child->m_layoutX = 3;
    child->m_layoutY = 4;
    mountLayer->m_layoutX = 10;
    mountLayer->m_layoutY = 20;
    mountLayer->SetContentMargins(0, 0x000000ff);  // left 255, top 0
    root->m_layoutX = 100;
    root->m_layoutY = 200;
    const std::uint32_t rootMargins = root->GetContentMargins(0);
    const std::int32_t x = 3 + (30 + 5 + 9) + (10 + 255) + (100 + static_cast<std::int32_t>(rootMargins & 0xff));
    const std::int32_t y = 4 + (31 + 255 + 7) + (20 + 0) + (200 + static_cast<std::int32_t>(rootMargins >> 8 & 0xff));
    Load({{IdOf(*child)}});
    ASSERT_EQ(Run(862).code, ScriptError::kContinue);
    EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{x});
    Load({{IdOf(*child)}});
    ASSERT_EQ(Run(2211).code, ScriptError::kContinue);
    EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{y});
}

// A container lays its children out again at once when its size or margins change.
TEST_F(GeometryCommandsTest, ContainersLayTheirChildrenOutAgain)
{
    const shared_ptr<ui::Component> layer = ComponentAt(kMounted, 1);
    const shared_ptr<ui::Component> child = ComponentAt(kMounted, 2);
    ASSERT_TRUE(layer && child && child->m_parent.Lock().Get() == layer.Get());
    child->SetWidthMode(1);  // the parent's width less 10
    child->SetWidthValue(10);
    Load({{100, 50, 0, 0, IdOf(*layer)}});
    ASSERT_EQ(Run(1151).code, ScriptError::kContinue);
    EXPECT_EQ(layer->m_width, 100);
    EXPECT_EQ(child->m_width, 90);
    Load({{20, 0, 20, 0, IdOf(*layer)}});
    ASSERT_EQ(Run(2080).code, ScriptError::kContinue);
    EXPECT_EQ(child->m_width, 90 - 40) << "the margins come off the parent's box";
}

TEST_F(GeometryCommandsTest, GridSums)
{
    const CommandRow rows[] = {
        {1102, 0, {{32, 32, 4, 3, 2}}, 0, {{138, 104}}},
        {394, 0, {{138, 104, 32, 32, 2}}, 0, {{4, 3}}},
        {1102, 0, {{32, 32, 0, 3, 2}}, 0, {{0, 0}}},
        {394, 0, {{138, 0, 32, 32, 2}}, 0, {{0, 0}}},
        // Fields are cut to their widths: cell width 65536 + 32 is 32, 256 + 4 columns is 4.
        {1102, 0, {{65536 + 32, 32, 256 + 4, 3, 2}}, 0, {{138, 104}}},
        {1102, 0, {{32, 32, 4}}, ScriptError::kError, {}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);
}

TEST_F(GeometryCommandsTest, CallOnResizeNestsTenDeep)
{
    const shared_ptr<ui::Component> target = ToyOfType(9);
    ui::testing::ManagerFixture::GiveHook(*target, 43, 500);
    m_manager->m_hookRequests.clear();
    State().m_hookDepth = 9;
    Load({{IdOf(*target)}});
    ASSERT_EQ(Run(552).code, ScriptError::kContinue);
    ASSERT_EQ(m_manager->m_hookRequests.size(), 1u);
    const ui::HookRequest& request = m_manager->m_hookRequests[0];
    EXPECT_EQ(request.hook, 43);
    EXPECT_EQ(request.m_scriptId, 543);
    EXPECT_EQ(request.m_hookDepth, 10);
    EXPECT_EQ(request.m_component.Get(), target.Get());
    EXPECT_EQ(request.m_requestValue, static_cast<std::uint32_t>(IdOf(*target)));
    // The hook's script runs at depth 10: from there it fails.
    State().m_hookDepth = 10;
    Load({{IdOf(*target)}});
    EXPECT_EQ(Run(552).code, ScriptError::kError);
    EXPECT_STREQ(game::GetLastScriptErrorFormat(), "%s: Too many nested clientscript calls");
    // Without the hook nothing is queued.
    State().m_hookDepth = 0;
    const shared_ptr<ui::Component> plain = ToyOfType(8);
    Load({{IdOf(*plain)}});
    EXPECT_EQ(Run(552).code, ScriptError::kContinue);
    EXPECT_EQ(m_manager->m_hookRequests.size(), 1u);
    m_manager->m_hookRequests.clear();
}

}  // namespace
}  // namespace kor::opcode::testing
