/*
 * Checks the delayed script queue, first through the interface manager and then on its own, and
 * after that the builders that fill in hook requests. A scheduled script becomes an entry with a
 * countdown and a component handle that does not keep the component alive. A pass lowers the
 * countdowns, hands over the entries that are due and drops those whose component has gone. In
 * Update the queue ticks before the hooks are drained, so scripts scheduled before the tick and
 * during the drain are counted differently to come out equally late.
 */
#include "game/forgeline5/requests/ScriptQueue.h"
#include "ui/InterfaceManager.h"
#include "ui/testing/ManagerFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace kor::ui {
namespace {

using testing::LayerRecord;
using testing::ToyRecord;

constexpr std::int32_t kQueueInterface = 21;

game::ScriptReference ScriptOf(std::int32_t id)
{
    game::ScriptReference script;
    script.scriptId = id;
    script.arguments.push_back(game::ScriptValue(std::int32_t{id * 10}));
    return script;
}

// One pass of queue the way the manager makes it: due entries become plain requests.
void PassInto(game::ScriptQueue& queue, std::uint32_t tick, std::vector<HookRequest>& requests)
{
    // The callback gets due entries whose component still exists. It builds the key from that
    // component and copies the arguments, so the request does not lean on an entry that is about
    // to leave the queue.
    queue.Pass(tick, [&](game::ScriptQueue::Entry& entry, const kor::shared_ptr<Component>& component) {
        HookRequest& request = requests.emplace_back();
        request.m_scriptId = entry.scriptId;
        request.m_arguments.clear();
        for (const auto& argument : entry.arguments)
            request.m_arguments.push_back(argument);
        request.m_requestValue = PackComponentKey(component->GetPackedId(), component->m_subIndex);
        request.m_component = component;
    });
}

class ScriptQueueTest : public testing::ManagerFixture {
protected:
    ScriptQueueTest()
    {
        AddInterface(kQueueInterface, {LayerRecord(), ToyRecord(4, 0), ToyRecord(4, 0)});
        OpenRoot(kQueueInterface);
    }
    // The script ids run so far.
    std::vector<std::int32_t> ScriptsRun() const
    {
        std::vector<std::int32_t> ids;
        for (const auto& run : m_hooks.m_runs)
            ids.push_back(run.scriptId);
        return ids;
    }
};

// Delay d scheduled during client tick t runs on the Update of tick t + d, whether it was scheduled
// before that tick's Update (a server message), inside it before the queue ticks, or inside its drain.
TEST_F(ScriptQueueTest, DelayedScriptsRunDTicksLater)
{
    const kor::shared_ptr<Component> c = Root(1);
    ASSERT_TRUE(c);
    GiveHook(*c, 43);
    // Before the Update of tick t: t = GetTickNumber() + 1.
    const std::uint32_t t = m_manager->GetTickNumber() + 1;
    // Asked for before the Update of t, so the pass inside t counts too: delay 1 is stored as 2
    // and runs at t + 1, delay 3 as 4 and runs at t + 3. The return values are entry ids, counted
    // from 1.
    EXPECT_EQ(m_manager->ScheduleScript(c, ScriptOf(1), 1), 1);
    EXPECT_EQ(m_manager->ScheduleScript(c, ScriptOf(3), 3), 2);
    // Inside the Update of tick t, in the drain (after the queue's tick).
    m_hooks.m_onRun = [&](const HookRequest& request) {
        // GiveHook gives hook 43 the script id 143. Testing for it keeps the delayed scripts, with
        // ids 1 to 3, from scheduling more.
        if (request.hook == 43 && request.m_scriptId == 143)
            m_manager->ScheduleScript(c, ScriptOf(2), 1);
    };
    QueueHookRequest(m_manager->m_hookRequests, 43, c);
    m_manager->Update(true);  // tick t
    EXPECT_EQ(m_manager->GetTickNumber(), t);
    EXPECT_EQ(ScriptsRun(), (std::vector<std::int32_t>{143}));
    m_manager->Update(true);  // t + 1: both delay-1 scripts, in the order added
    EXPECT_EQ(ScriptsRun(), (std::vector<std::int32_t>{143, 1, 2}));
    ASSERT_EQ(m_hooks.m_runs.size(), 3u);
    EXPECT_EQ(m_hooks.m_runs[1].component, c.Get());
    // A component without a sub index leaves the key's high half 0, so the key is 21 << 16 | 1 =
    // 1376257.
    EXPECT_EQ(m_hooks.m_runs[1].key, std::uint64_t{std::uint32_t(kQueueInterface << 16 | 1)});
    EXPECT_EQ(m_hooks.m_runs[1].budget, HookRunner::kHookBudget);
    m_manager->Update(true);  // t + 2
    EXPECT_EQ(m_hooks.m_runs.size(), 3u);
    m_manager->Update(true);  // t + 3
    EXPECT_EQ(ScriptsRun(), (std::vector<std::int32_t>{143, 1, 2, 3}));
    EXPECT_TRUE(m_manager->GetScriptQueue().GetEntries().empty());
}

// A delay must be above 0; the longest delay is not made longer.
TEST_F(ScriptQueueTest, SchedulingRefusesNoDelayAndKeepsTheLongest)
{
    const kor::shared_ptr<Component> c = Root(1);
    EXPECT_EQ(m_manager->ScheduleScript(c, ScriptOf(1), 0), -1);
    EXPECT_EQ(m_manager->ScheduleScript(c, ScriptOf(1), -4), -1);
    // The refused calls used up no id, so this one gets 1. Adding the extra tick for a script
    // scheduled outside Update would overflow here, so the delay stays at the maximum.
    EXPECT_EQ(m_manager->ScheduleScript(c, ScriptOf(1), std::numeric_limits<std::int32_t>::max()), 1);
    EXPECT_EQ(m_manager->GetScriptQueue().GetEntries().back().delay, std::numeric_limits<std::int32_t>::max());
}

TEST_F(ScriptQueueTest, LoadingStateCountsNothingAndGoneComponentsAreDropped)
{
    const kor::shared_ptr<Component> kept = Root(1);
    auto gone = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
    m_manager->ScheduleScript(kept, ScriptOf(1), 2);
    m_manager->ScheduleScript(kor::shared_ptr<Component>(gone), ScriptOf(2), 1);
    // The queue's own handle does not keep the component alive, so this ends it while its entry is
    // still queued.
    gone.Reset();
    m_client.m_mainState = kStateLoading;
    for (int i = 0; i < 5; ++i)
        m_manager->Update(true);
    ASSERT_EQ(m_manager->GetScriptQueue().GetEntries().size(), 2u);
    // Scheduled before the next tick's Update: delay 2 waits 3 queue ticks.
    EXPECT_EQ(m_manager->GetScriptQueue().GetEntries()[0].delay, 3);
    m_client.m_mainState = kStateLoginScreen;
    // The gone component's entry leaves on this first counted pass, though its countdown of 1 + 1
    // = 2 has not run out. The kept entry goes from 3 to 2, 1 and 0, and so runs on the third
    // Update.
    m_manager->Update(true);
    EXPECT_TRUE(m_hooks.m_runs.empty());  // the gone component's record left without running
    ASSERT_EQ(m_manager->GetScriptQueue().GetEntries().size(), 1u);
    m_manager->Update(true);
    EXPECT_TRUE(m_hooks.m_runs.empty());
    m_manager->Update(true);
    EXPECT_EQ(ScriptsRun(), (std::vector<std::int32_t>{1}));
}

// Both children take sub index 3 of the layer, so the second replaces the first. The local handle
// keeps the first one alive: its script is skipped because the child has lost its place, not
// because the component has died.
TEST_F(ScriptQueueTest, ScriptOfAReplacedDynamicChildIsSkipped)
{
    auto& layer = static_cast<LayerBase&>(*Root(0));
    const auto addChild = [&] {
        auto child = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
        child->AttachToParent(Root(0), 3);
        // An ASSERT macro returns void on failure and would not compile in a lambda that returns a
        // handle, hence EXPECT.
        EXPECT_TRUE(layer.AddDynamicChild({0, child}, true));
        return kor::shared_ptr<Component>(child);
    };
    const kor::shared_ptr<Component> first = addChild();
    m_manager->ScheduleScript(first, ScriptOf(1), 1);
    const kor::shared_ptr<Component> second = addChild();
    m_manager->ScheduleScript(second, ScriptOf(2), 1);
    m_manager->Update(true);
    m_manager->Update(true);
    EXPECT_EQ(ScriptsRun(), (std::vector<std::int32_t>{2}));
    // Sub index 3 is kept as 3 + 1 = 4 in the high half, which leaves 0 for components without
    // one. The low half is the layer's own id.
    EXPECT_EQ(m_hooks.m_runs[0].key, std::uint64_t{4} << 32 | std::uint32_t(kQueueInterface << 16));
}

// The queue on its own: one pass over mixed entries keeps the waiting ones in order, queues the due
// ones in order with their arguments.
TEST(ScriptQueueEntriesTest, PassKeepsOrderAndErasesInPlace)
{
    testing::ToyClassScope toys;
    std::vector<kor::shared_ptr<Component>> components;
    for (std::uint16_t i = 0; i < 6; ++i) {
        auto c = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
        c->m_interfaceId = 5;
        c->m_componentIndex = i;
        components.emplace_back(c);
    }
    game::ScriptQueue queue;
    const std::int32_t delays[] = {1, 3, 1, 2, 1, 5};
    // Append stores the delay as given, without the extra tick ScheduleScript adds outside Update.
    // The ids run from 1 to 6.
    for (std::size_t i = 0; i < 6; ++i)
        queue.Append(components[i], queue.TakeNextId(), ScriptOf(static_cast<std::int32_t>(i)), delays[i]);
    components[3].Reset();
    std::vector<HookRequest> requests;
    // Indexes 0, 2 and 4 count down to 0 and are handed over. Index 3 is dropped with its delay of
    // 2 still running, since its component is gone. Indexes 1 and 5 stay, with 3 - 1 = 2 and 5 - 1
    // = 4 left.
    PassInto(queue, 1, requests);
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].m_scriptId, static_cast<std::int32_t>(i * 2));
        ASSERT_EQ(requests[i].m_arguments.size(), 1u);
        EXPECT_EQ(requests[i].m_requestValue, std::uint64_t{5u << 16 | i * 2});
        EXPECT_EQ(requests[i].m_component.Get(), components[i * 2].Get());
    }
    ASSERT_EQ(queue.GetEntries().size(), 2u);
    EXPECT_EQ(queue.GetEntries()[0].id, 2);
    EXPECT_EQ(queue.GetEntries()[0].delay, 2);
    EXPECT_EQ(queue.GetEntries()[1].id, 6);
    // The result is the index at which the entry after the erased one now stands: id 6 at 0.
    EXPECT_EQ(queue.Erase(0, 1), 0u);
    ASSERT_EQ(queue.GetEntries().size(), 1u);
    EXPECT_EQ(queue.GetEntries()[0].id, 6);
    EXPECT_EQ(queue.m_lastPassTick, 1u);
}

// The builders set the event values their walks use.
TEST(HookRequestBuildersTest, EventValuesPerBuilder)
{
    testing::ToyClassScope toys;
    auto c = kor::MakeShared<testing::ToyComponent>(std::uint8_t{2}, 0);
    c->m_interfaceId = 3;
    c->m_componentIndex = 4;
    c->m_subIndex = 7;
    const kor::shared_ptr<Component> component(c);
    for (std::uint8_t hook : {1, 7, 10, 11, 12})
        testing::ManagerFixture::GiveHook(*component, hook);
    std::vector<HookRequest> queue;
    // A hook the component lacks, or a null component, gives null and queues nothing; the size of
    // 6 further down depends on that.
    EXPECT_EQ(QueueHookRequestWithComponents(queue, 9, component, 1, 2), nullptr);  // no hook 9
    EXPECT_EQ(QueueHookRequestWithComponents(queue, 1, nullptr, 1, 2), nullptr);
    ASSERT_TRUE(QueueHookRequestWithComponents(queue, 1, component, 11, 22));
    ASSERT_TRUE(QueueMouseHookRequest(queue, 7, component, -3, 4));
    ASSERT_TRUE(QueueKeyHookRequest(queue, 10, component, 84, 'a'));
    // 0xffff must arrive as 65535, not sign-extended to -1.
    ASSERT_TRUE(QueueKeyHookRequest16(queue, 10, component, 13, 0xffff));
    ASSERT_TRUE(QueueCharHookRequest(queue, 11, component, 0x20ac));
    ASSERT_TRUE(QueueTextHookRequest(queue, 12, component, 5, "typed"));
    ASSERT_EQ(queue.size(), 6u);
    // The int numbers count from 1, while m_eventValues counts from 0. The mouse field is compared
    // with m_eventFlag, which is true for QueueHookRequestWithComponents and false for the mouse
    // builder.
    struct Expected {
        std::uint8_t hook;
        std::vector<std::pair<int, std::int32_t>> ints;
        bool mouse;
    };
    const Expected expected[] = {
        {1, {{1, 11}, {2, 22}}, true},  {7, {{3, -3}, {4, 4}}, false},   {10, {{5, 84}, {6, 'a'}}, false},
        {10, {{5, 13}, {6, 0xffff}}, false}, {11, {{6, 0x20ac}}, false}, {12, {{1, 5}}, false},
    };
    for (std::size_t i = 0; i < queue.size(); ++i) {
        SCOPED_TRACE(i);
        const HookRequest& request = queue[i];
        EXPECT_EQ(request.hook, expected[i].hook);
        EXPECT_EQ(request.m_scriptId, 100 + expected[i].hook);
        EXPECT_EQ(request.m_requestValue, std::uint64_t{8} << 32 | (3u << 16 | 4u));
        EXPECT_EQ(request.m_eventFlag, expected[i].mouse);
        // Starting from zeros also checks that a builder leaves the values it does not use at 0.
        std::array<std::int32_t, 7> values{};
        for (const auto& [number, value] : expected[i].ints)
            values[static_cast<std::size_t>(number - 1)] = value;
        EXPECT_EQ(request.m_eventValues, values);
    }
    EXPECT_EQ(queue.back().m_eventText, "typed");
}

}  // namespace
}  // namespace kor::ui
