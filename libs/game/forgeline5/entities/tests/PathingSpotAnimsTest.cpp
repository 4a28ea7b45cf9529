/*
 * Runs a PathingEntity's spot animations through their whole life without a real scene or real
 * graphics. A test places an animation through SpotAnimList, which has CarrierEnvironment make it
 * and find the entity's slots; it then waits as pending until UpdateSpotAnims is called with a
 * later cycle. What the entity lets go of passes through SpotAnimContext, which notes the address
 * and deletes the object. The context's sequence-group registry is the state shared by delayed
 * removals, and the tests move its counter by hand.
 */
#include "game/forgeline5/entities/moving/PathingEntity.h"
#include "game/forgeline5/entities/SpotAnimList.h"
#include "game/forgeline5/entities/testing/GroundedWorld.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor::game {
namespace {

using graphics::SceneNode;

// An animation without graphics whose public fields the tests set after placing it. Restart and
// rebuild requests are ignored, so only ticks, shifts and the finished flag can show what the
// entity did with it.
struct CarriedSpotAnim final : SpotAnimation {
    CarriedSpotAnim(std::int32_t animId, std::int32_t startCycle) : id(animId), start(startCycle) {}
    void Tick(std::int32_t) override { ++ticks; }
    bool IsFinished() const override { return finished; }
    bool IsPlaybackDone() const override { return finished; }
    std::int32_t GetId() const override { return id; }
    std::int32_t GetStartCycle() const override { return start; }
    std::int32_t GetRestartMode() const override { return -1; }
    std::int32_t GetSequencePriority() const override { return -1; }
    std::int32_t GetStillMode() const override { return stillMode; }
    std::int32_t GetMoveMode() const override { return moveMode; }
    void RestartInPlace(std::int32_t, std::int32_t) override {}
    void MarkForRebuild() override {}
    void ShiftParticles(const math::Vector3& delta) override { shifts.push_back(delta); }

    std::int32_t id;
    std::int32_t start;
    // Feeds both IsFinished and IsPlaybackDone, so setting it ends the animation by either
    // question the caller may ask.
    bool finished = false;
    // In these tests -1 leaves movement alone, 0 holds the carrier still and 1 makes the animation
    // end when the carrier moves.
    std::int32_t stillMode = -1;
    std::int32_t moveMode = -1;
    // Counts the load step as well as the attached steps, so one UpdateSpotAnims that attaches the
    // animation already gives 2.
    std::int32_t ticks = 0;
    std::vector<math::Vector3> shifts;
};

// Clocks at rest, a sequence-group registry of its own, and the spot animations it released.
struct SpotAnimContext final : PathingContext {
    shared_ptr<WorldServices> world = testing::GroundedWorld::Make();
    // Mutable because GetSequenceGroups is const yet hands out a pointer through which the
    // registry is changed.
    mutable SequenceGroupRegistry groups;
    // Addresses of objects that are already deleted: compare them or count them, but do not
    // dereference them.
    std::vector<const SpotAnimation*> released;

    std::uint64_t GetMilliseconds() const override { return 0; }
    std::uint64_t GetNanoseconds() const override { return 0; }
    shared_ptr<WorldServices> GetCurrentWorld() const override { return world; }
    void ReleaseSpotAnim(SpotAnimation* animation) override
    {
        released.push_back(animation);
        delete animation;
    }
    SequenceGroupRegistry* GetSequenceGroups() const override { return &groups; }
};

// The spot-animation list's side: it makes carried animations and finds the entity's slots.
struct CarrierEnvironment final : SpotAnimEnvironment {
    explicit CarrierEnvironment(PathingEntity& carrier) : entity(carrier) {}
    PathingEntity& entity;
    // Does not own its entries. A pointer in here dangles once the entity or the list has released
    // that animation.
    std::vector<CarriedSpotAnim*> made;

    shared_ptr<WorldServices> GetCurrentWorld() override { return entity.GetOwnerWorld(); }
    std::uint64_t NowSeconds() override { return 0; }
    // Takes the node out of the scene and destroys it, then returns an animation the caller must
    // release. The parent is used unchecked, so the node must already hang under one when this is
    // called.
    SpotAnimation* Make(SceneNode* node, shared_ptr<WorldServices>, const SpotAnimParams&,
                        const SpotAnimOptions& options, EntityRef) override
    {
        // The node hangs under the entity's; the test's animations own none.
        node->GetParent()->RemoveChild(node);
        node->Destroy();
        made.push_back(new CarriedSpotAnim(options.id, options.cycle));
        return made.back();
    }
    // Deletes without noting it, so the context's released list holds only what the entity itself
    // gave back.
    void Release(SpotAnimation* animation) override { delete animation; }
    bool HasRestartFlag(std::int32_t) override { return false; }
    std::int32_t GetSequencePriority(std::int32_t) override { return -1; }
    // The cast gives null for an entity that is not a PathingEntity, and the slots are then
    // reported as missing.
    SpotAnimSlots* GetSlots(Entity& carrier) override { return dynamic_cast<PathingEntity*>(&carrier); }
};

// One entity with everything it needs to carry spot animations. A placed animation is only
// pending; a test calls UpdateSpotAnims with a cycle after the placement's before it expects the
// animation in a slot.
struct Carrier {
    Carrier()
        : entity(context, SceneNode::Create(0), context.world, static_cast<std::int8_t>(EntityKind::Npc), 0, 3)
    {
    }
    CarriedSpotAnim* Place(std::int32_t slot, std::int32_t id, std::int32_t cycle)
    {
        SpotAnimOptions options;
        options.id = id;
        options.cycle = cycle;
        // The list hands no animation back here, so a grown count is the sign that one was made.
        // If nothing was made the result is null rather than the previous animation.
        const std::size_t before = environment.made.size();
        list.PlayOnEntity(slot, entity, {}, options);
        return environment.made.size() > before ? environment.made.back() : nullptr;
    }
    // Keeps the entity's own entry order and leaves out emptied entries, which can stay in the
    // list for a while after their animation is gone.
    std::vector<std::int32_t> AttachedSlots() const
    {
        std::vector<std::int32_t> out;
        for (const auto& entry : entity.GetSpotAnims())
            if (entry.animation)
                out.push_back(entry.slot);
        return out;
    }

    // The member order matters: the entity is built on the context, the environment on the entity
    // and the list on the environment. Destruction runs the other way, so the context still exists
    // while the entity is torn down.
    SpotAnimContext context;
    PathingEntity entity;
    CarrierEnvironment environment{entity};
    SpotAnimList list{environment};
};

TEST(PathingSpotAnimsTest, AutomaticSlotsCountUpAndCompactAfter1500Cycles)
{
    Carrier carrier;
    // Slot 200 is asked for twice, yet the animations land in 128 and 129: this request takes the
    // next automatic slot instead of replacing what an earlier one placed.
    CarriedSpotAnim* first = carrier.Place(200, 11, 100);
    CarriedSpotAnim* second = carrier.Place(200, 12, 100);
    ASSERT_TRUE(first && second);
    carrier.entity.UpdateSpotAnims(101);
    EXPECT_EQ(carrier.AttachedSlots(), (std::vector<std::int32_t>{128, 129}));
    EXPECT_EQ(carrier.entity.Find(128), first);
    EXPECT_EQ(first->ticks, 2) << "its load step, then its attached step";

    first->finished = true;
    // Cycle 1599 is one short of 1500 after the placement cycle 100, so the entry is emptied but
    // kept; at 1600 the compaction drops it.
    carrier.entity.UpdateSpotAnims(1599);
    ASSERT_EQ(carrier.entity.GetSpotAnims().size(), 2u) << "the emptied entry stays until the compaction";
    carrier.entity.UpdateSpotAnims(1600);
    ASSERT_EQ(carrier.entity.GetSpotAnims().size(), 1u);
    // Compaction removes the entry without renumbering, so the second animation moves to index 0
    // but still answers to slot 129.
    EXPECT_EQ(carrier.entity.GetSpotAnims()[0].slot, 129);
    EXPECT_EQ(carrier.entity.GetSpotAnims()[0].animation, second);
}

// A placement within two tiles moves the particles of the carried animations with the carrier; a
// farther one leaves them.
TEST(PathingSpotAnimsTest, AShortPlacementShiftsTheCarriedAnimationsParticles)
{
    // The pair brackets the limit: 1024 units still count as two tiles, 1025 do not. The sums are
    // exact in float, so the shift can be compared for equality.
    for (const float distance : {1024.0f, 1025.0f}) {
        SCOPED_TRACE(distance);
        Carrier carrier;
        carrier.entity.MoveTo({0, 10000.0f, 0.0f, 10000.0f}, false);
        carrier.entity.UpdateTransform(0);
        CarriedSpotAnim* carried = carrier.Place(3, 11, 0);
        ASSERT_TRUE(carried);
        // Attaches the animation before the second placement, so that the shift is tested on one
        // that is carried and not on one still waiting.
        carrier.entity.UpdateSpotAnims(1);
        // The level changes from 0 to 1 as well, which neither stops the shift nor adds to it: the
        // delta has an x part only.
        carrier.entity.MoveTo({1, 10000.0f + distance, 0.0f, 10000.0f}, false);
        if (distance <= 1024.0f) {
            ASSERT_EQ(carried->shifts.size(), 1u);
            EXPECT_EQ(carried->shifts[0], (math::Vector3{distance, 0, 0}));
        } else {
            EXPECT_TRUE(carried->shifts.empty());
        }
    }
}

TEST(PathingSpotAnimsTest, RemovalsWithoutAGroupAreAtOnceWithAGroupWhenItIsDone)
{
    Carrier carrier;
    SequenceGroupRegistry& groups = carrier.context.groups;
    // With the counter at 40, group 40 is open, and 35 is 5 behind it, one more than the registry
    // accepts.
    groups.counter = 40;
    carrier.Place(5, 11, 0);
    carrier.Place(6, 12, 0);
    carrier.Place(7, 13, 0);
    carrier.entity.UpdateSpotAnims(1);
    ASSERT_EQ(carrier.AttachedSlots(), (std::vector<std::int32_t>{5, 6, 7}));

    // Group 0 means no group, so the slot is empty before another update runs.
    carrier.entity.Stop(5, 0);
    EXPECT_EQ(carrier.AttachedSlots(), (std::vector<std::int32_t>{6, 7}));
    carrier.entity.Stop(6, 40);  // the counter's own group: still being filled
    carrier.entity.Stop(7, 35);  // more than 4 behind the counter: the registry does not take it
    ASSERT_EQ(groups.GetGroupCount(), 1u);
    // An update alone does not complete the waiting removal; both slots are still carried after
    // it.
    carrier.entity.UpdateSpotAnims(2);
    EXPECT_EQ(carrier.AttachedSlots(), (std::vector<std::int32_t>{6, 7}));

    // The registry's step comes first, and the entity's next update then finds group 40 done and
    // empties slot 6. Slot 7 is not part of that group and stays.
    groups.OnSequenceGroupTick();
    carrier.entity.UpdateSpotAnims(3);
    EXPECT_EQ(carrier.AttachedSlots(), (std::vector<std::int32_t>{7}));
    EXPECT_EQ(groups.GetGroupCount(), 0u) << "a done removal leaves its group";
}

TEST(PathingSpotAnimsTest, WaitingRemovalsLeaveTheirGroupsWhenReplacedOrWithTheEntity)
{
    Carrier carrier;
    SequenceGroupRegistry& groups = carrier.context.groups;
    groups.counter = 40;
    carrier.Place(5, 11, 0);
    carrier.Place(6, 12, 0);
    carrier.entity.UpdateSpotAnims(1);
    carrier.entity.Stop(5, 40);
    carrier.entity.Stop(5, 41);  // replaces the first removal
    ASSERT_EQ(groups.GetGroupCount(), 1u);
    EXPECT_EQ(groups.GetGroups().front().id, 41);
    // The waiting removal is dropped by the placement itself, before any update, because it was
    // meant for the animation that was there.
    carrier.Place(5, 14, 1);  // a new spot animation in the slot drops the waiting removal
    EXPECT_EQ(groups.GetGroupCount(), 0u);
    carrier.entity.Stop(6, 42);
    ASSERT_EQ(groups.GetGroupCount(), 1u);
    // A waiting group holds every newer group back: the entity leaving must let it go.
    carrier.entity.ReleaseFromWorld();
    EXPECT_EQ(groups.GetGroupCount(), 0u);
}

TEST(PathingSpotAnimsTest, OneFinishedBeforePlayingLeavesAtOnceAndReplacesNothing)
{
    Carrier carrier;
    CarriedSpotAnim* playing = carrier.Place(9, 11, 0);
    carrier.entity.UpdateSpotAnims(1);
    CarriedSpotAnim* stillborn = carrier.Place(9, 12, 1);
    // Set before the update that would attach it, so the animation is over while still pending and
    // must not push out the one playing in slot 9.
    stillborn->finished = true;
    carrier.entity.UpdateSpotAnims(2);
    EXPECT_EQ(carrier.entity.Find(9), playing);
    // Comparing the whole list also proves that the playing animation was not released.
    EXPECT_EQ(carrier.context.released, (std::vector<const SpotAnimation*>{stillborn}));
    // A pending entry may remain, but it must not keep the address of the deleted animation.
    for (const auto& pending : carrier.entity.GetPendingSpotAnims())
        EXPECT_EQ(pending.animation, nullptr);
}

TEST(PathingSpotAnimsTest, MovingEndsStillModeOneAndModeZeroHoldsMovement)
{
    Carrier carrier;
    CarriedSpotAnim* cancelled = carrier.Place(1, 11, 0);
    CarriedSpotAnim* holding = carrier.Place(2, 12, 0);
    CarriedSpotAnim* other = carrier.Place(3, 13, 0);
    cancelled->stillMode = 1;
    holding->stillMode = 0;
    other->moveMode = 0;
    carrier.entity.UpdateSpotAnims(1);
    EXPECT_TRUE(carrier.entity.IsMovementHeld()) << "no steps from before: the still mode";
    // Queuing a step ends the animation in slot 1 at once, without an update in between.
    carrier.entity.AddRouteStep({0, 512, 0, 512}, &MoveSpeed::Walk, false);
    EXPECT_EQ(carrier.AttachedSlots(), (std::vector<std::int32_t>{2, 3}));

    // The argument is the animation's id, not its slot: id 12 sits in slot 2.
    carrier.entity.RemoveSpotAnimsById(12);
    EXPECT_EQ(carrier.AttachedSlots(), (std::vector<std::int32_t>{3}));
    EXPECT_FALSE(carrier.entity.IsMovementHeld()) << "the move mode counts only with steps from before";

    // No update follows this placement, so it is still pending when the pending entries are
    // cleared.
    CarriedSpotAnim* waiting = carrier.Place(4, 14, 1);
    carrier.entity.ClearPendingSpotAnims();
    EXPECT_EQ(carrier.context.released.back(), waiting);
    carrier.entity.ReleaseFromWorld();
    EXPECT_TRUE(carrier.AttachedSlots().empty());
}

// The server's effect reset drops every spot animation the entity carries or waits to carry, and
// the removal groups they wait on, so that no group is held back.
TEST(PathingSpotAnimsTest, EffectResetReleasesEveryEntryAndItsGroup)
{
    Carrier carrier;
    SequenceGroupRegistry& groups = carrier.context.groups;
    groups.counter = 40;
    carrier.Place(5, 11, 0);
    carrier.Place(6, 12, 0);
    carrier.entity.UpdateSpotAnims(1);
    carrier.Place(7, 13, 5);  // still pending
    carrier.entity.Stop(6, 40);
    ASSERT_EQ(groups.GetGroupCount(), 1u);
    // Taken just before the reset, so the difference counts what the reset alone releases.
    const std::size_t releasedBefore = carrier.context.released.size();
    carrier.entity.ResetEffects();
    // The entries themselves are gone here, unlike after a finished animation, whose emptied entry
    // waits for the compaction.
    EXPECT_TRUE(carrier.entity.GetSpotAnims().empty());
    EXPECT_TRUE(carrier.entity.GetPendingSpotAnims().empty());
    // Three are released: slot 5, slot 6 with its waiting removal, and the pending one for slot 7.
    EXPECT_EQ(carrier.context.released.size() - releasedBefore, 3u);
    EXPECT_EQ(groups.GetGroupCount(), 0u);
    // A later spot animation takes a slot again.
    carrier.Place(5, 14, 6);
    carrier.entity.UpdateSpotAnims(7);
    EXPECT_EQ(carrier.AttachedSlots(), (std::vector<std::int32_t>{5}));
}

}  // namespace
}  // namespace kor::game
