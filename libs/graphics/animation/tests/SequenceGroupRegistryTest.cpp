/*
 * Exercises the registry that lets sequences of one group start on the same tick. Handles join a
 * group through Register, report readiness with MarkStarted and then ask CanStart on each tick; a
 * group exists as long as it has members, unless it is dropped as stale. The tests set counter and
 * latched directly, because a group's id is judged against both. The last test covers CanReplace,
 * which compares values within a group.
 */
#include "graphics/animation/SequenceGroupRegistry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kor::game::SequenceGroupHandle;
using kor::game::SequenceGroupRegistry;

// Ids are returned in the registry's own order, so comparing the result also checks the sorting.
std::vector<std::int32_t> GroupIds(const SequenceGroupRegistry& registry)
{
    std::vector<std::int32_t> ids;
    for (const auto& group : registry.GetGroups())
        ids.push_back(group.id);
    return ids;
}

TEST(SequenceGroupRegistryTest, GroupsStayInIdOrderAndLeaveWithTheirLastHandle)
{
    SequenceGroupRegistry registry;
    // With the counter at 9, id 5 is exactly 4 below it, the oldest id Register still accepts.
    registry.counter = 9;
    SequenceGroupHandle a, b, c, d;
    ASSERT_TRUE(registry.Register(7, a));
    ASSERT_TRUE(registry.Register(5, b));
    ASSERT_TRUE(registry.Register(9, c));
    ASSERT_TRUE(registry.Register(5, d));
    EXPECT_EQ(GroupIds(registry), (std::vector<std::int32_t>{5, 7, 9}));
    // Index counts members from 1 in order of joining; -1 marks a handle outside any group.
    EXPECT_EQ(b.index, 1);
    EXPECT_EQ(d.index, 2);
    EXPECT_EQ(d.groupId, 5u);

    registry.Unregister(b);
    EXPECT_EQ(b.index, -1);
    EXPECT_EQ(b.groupId, 0u);
    // Group 5 stays because d is still a member.
    EXPECT_EQ(GroupIds(registry), (std::vector<std::int32_t>{5, 7, 9}));
    registry.Unregister(d);
    EXPECT_EQ(GroupIds(registry), (std::vector<std::int32_t>{7, 9}));
    registry.Unregister(d);  // no group any more: nothing happens
    EXPECT_EQ(registry.GetGroupCount(), 2u);
}

TEST(SequenceGroupRegistryTest, MembersStartTogether)
{
    SequenceGroupRegistry registry;
    registry.counter = 20;

    // A group of one starts on the tick it is marked.
    SequenceGroupHandle alone;
    registry.Register(18, alone);
    alone.MarkStarted(registry);
    EXPECT_TRUE(alone.CanStart(registry, 10));
    EXPECT_EQ(registry.latched, 20u);
    // An older group can hold back a newer one, so group 18 leaves before group 19 is tried.
    registry.Unregister(alone);

    // Two members marked on ticks 10 and 12 both start on 13.
    SequenceGroupHandle first, second;
    registry.Register(19, first);
    registry.Register(19, second);
    first.MarkStarted(registry);
    EXPECT_FALSE(first.CanStart(registry, 10));
    EXPECT_FALSE(first.CanStart(registry, 11));
    second.MarkStarted(registry);
    // Both members are marked now, but the tick on which the group becomes complete is still
    // refused. Otherwise a member asked later on tick 12 could start ahead of one already turned
    // down on that tick.
    EXPECT_FALSE(first.CanStart(registry, 12));
    EXPECT_FALSE(second.CanStart(registry, 12));
    EXPECT_TRUE(first.CanStart(registry, 13));
    EXPECT_TRUE(second.CanStart(registry, 13));
    EXPECT_TRUE(first.allowed);
}

TEST(SequenceGroupRegistryTest, CounterGroupWaitsForTheServer)
{
    SequenceGroupRegistry registry;
    registry.counter = 30;
    SequenceGroupHandle handle;
    registry.Register(30, handle);
    handle.MarkStarted(registry);
    // The group's id equals the counter, so being marked is not enough, however many ticks pass.
    // It may start once the counter has moved past 30.
    for (std::uint32_t tick = 1; tick < 5; ++tick)
        EXPECT_FALSE(handle.CanStart(registry, tick));
    registry.OnSequenceGroupTick();
    EXPECT_EQ(registry.counter, 31u);
    EXPECT_TRUE(handle.CanStart(registry, 5));

    // More than 4 below the counter: not registered, starts at once.
    SequenceGroupHandle late;
    // The counter is 31 by now, so 27 is just within the limit of 4 and 26 is just outside.
    EXPECT_TRUE(registry.Register(27, late));
    EXPECT_FALSE(registry.Register(26, late = {}));
    EXPECT_EQ(late.index, -1);
    EXPECT_TRUE(late.CanStart(registry, 5));
}

TEST(SequenceGroupRegistryTest, StaleOlderGroupIsDroppedOnceLatched)
{
    SequenceGroupRegistry registry;
    // Both ids lie below the counter, so neither group waits for it. What blocks is slow, which is
    // never marked.
    registry.counter = 7;
    SequenceGroupHandle slow, quick;
    registry.Register(5, slow);
    registry.Register(6, quick);
    quick.MarkStarted(registry);
    EXPECT_FALSE(quick.CanStart(registry, 1));  // group 5 holds group 6 back

    // Without a latched counter the old group is kept however far the counter runs.
    while (registry.counter < 30)
        registry.OnSequenceGroupTick();
    EXPECT_EQ(GroupIds(registry), (std::vector<std::int32_t>{5, 6}));

    registry.latched = 4;
    registry.counter = 21;  // 5 + 16 is not below 21
    registry.Process();
    EXPECT_EQ(GroupIds(registry), (std::vector<std::int32_t>{5, 6}));
    // The tick raises the counter to 22 and runs the same clean-up as Process. Now 5 + 16 = 21 is
    // below it and the latch 4 is below id 5, so group 5 goes. For group 6 the sum is 22, not
    // below 22.
    registry.OnSequenceGroupTick();
    EXPECT_EQ(GroupIds(registry), (std::vector<std::int32_t>{6}));
    EXPECT_TRUE(quick.CanStart(registry, 2));
    EXPECT_TRUE(slow.CanStart(registry, 2));  // its group has gone

    // A latch at or above the group's id keeps it.
    SequenceGroupRegistry kept;
    kept.counter = 12;
    kept.latched = 10;
    SequenceGroupHandle old, fresh;
    kept.Register(10, old);
    kept.Register(11, fresh);
    fresh.MarkStarted(kept);
    // The age condition is met, since 10 + 16 = 26 is below 31 after the tick, so only the latch
    // of 10 can be what keeps group 10.
    kept.counter = 30;
    kept.OnSequenceGroupTick();
    EXPECT_EQ(GroupIds(kept), (std::vector<std::int32_t>{10, 11}));
}

TEST(SequenceGroupRegistryTest, CanReplaceComparesValues)
{
    SequenceGroupRegistry registry;
    SequenceGroupHandle unregistered;
    EXPECT_TRUE(unregistered.CanReplace(registry));

    struct Case {
        std::vector<std::int32_t> others;
        std::int32_t own;
        bool expected;
    };
    // A handle may replace when no other member has a greater value. Equal values pass, an empty
    // group passes, and the comparison is signed: -2 loses to -1.
    const Case cases[] = {
        {{}, 3, true}, {{1, 2}, 3, true}, {{3}, 3, true}, {{1, 4}, 3, false}, {{-1}, -2, false},
    };
    for (const Case& c : cases) {
        // A new registry for each case keeps members of earlier cases out of group 2.
        SequenceGroupRegistry r;
        std::vector<SequenceGroupHandle> others(c.others.size());
        for (std::size_t i = 0; i < others.size(); ++i) {
            others[i].value = c.others[i];
            r.Register(2, others[i]);
        }
        SequenceGroupHandle own;
        own.value = c.own;
        r.Register(2, own);
        EXPECT_EQ(own.CanReplace(r), c.expected) << c.own;
    }
}

}  // namespace
