/*
 * Drives a PathingEntity through a context whose clocks, world, movement sets and graphs are set
 * by hand, then reads back the entity's state and the calls its scripted animator, world and sound
 * log recorded. A Mover wires these together, and a case normally starts by placing the entity,
 * then changes the fakes and steps cycles with Tick, UpdateMovement or UpdateAnimation. Time moves
 * only when a case changes the context's clocks, so cycle numbers and clock values have to be
 * advanced separately. Positions use 512 units to a tile, and many cases sit exactly on a limit
 * and one unit past it.
 */
#include "game/forgeline5/entities/moving/PathingEntity.h"
#include "game/forgeline5/entities/moving/MovementAnimation.h"
#include "game/forgeline5/entities/testing/GroundedWorld.h"
#include "game/forgeline5/entities/testing/RecordingEntitySounds.h"
#include "game/forgeline5/entities/testing/ScriptedMovingAnimator.h"
#include "game/forgeline5/config/MovementAnimType.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "core/io/ByteReader.h"
#include "core/math/GlobalRandom.h"
#include "graphics/animation/testing/AnimGraphWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>

namespace kor::game {
namespace {

using graphics::SceneNode;
using testing::GroundedWorld;
using testing::ScriptedMovingAnimator;

// Nanoseconds in a millisecond. The glide is read on the nanosecond clock, so a case that thinks
// in milliseconds multiplies by this before adding to ns.
constexpr std::uint64_t kMs = 1000000;

// Scripted clocks, a world that can be taken away, and movement sets by id.
struct ScriptedPathingContext final : PathingContext {
    std::uint64_t ms = 1000;
    // Starts at 5000 ms while the millisecond clock starts at 1000: the two are independent, and
    // advancing one leaves the other where it was.
    std::uint64_t ns = 5000 * kMs;
    std::int32_t tickMs = 20;
    // Empty until a Mover fills it. Clearing it later acts as "no current world" even though the
    // Mover still holds the world itself.
    shared_ptr<WorldServices> world;
    std::map<std::int32_t, shared_ptr<const config::MovementAnimType>> sets;
    testing::EntitySoundLog sounds;
    std::map<std::int32_t, AnimGraphEntry> graphs;
    std::int32_t servicesMade = 0;
    std::vector<const PathingEntity*> lit;
    std::vector<const PathingEntity*> listed;

    std::uint64_t GetMilliseconds() const override { return ms; }
    std::uint64_t GetNanoseconds() const override { return ns; }
    std::int32_t GetTickMilliseconds() const override { return tickMs; }
    shared_ptr<WorldServices> GetCurrentWorld() const override { return world; }
    shared_ptr<const config::MovementAnimType> FindMovementSet(std::int32_t id) const override
    {
        // Looks the id up with find rather than operator[], which would insert an empty entry (and
        // cannot be used in a const method). An unknown id gives an empty pointer.
        auto it = sets.find(id);
        return it == sets.end() ? shared_ptr<const config::MovementAnimType>() : it->second;
    }
    const AnimGraphEntry* FindAnimGraph(std::int32_t id) const override
    {
        auto it = graphs.find(id);
        // The pointer goes straight into the map. Map nodes do not move when other entries are
        // added, so it stays good until this entry is erased.
        return it == graphs.end() ? nullptr : &it->second;
    }
    shared_ptr<AnimClipRequestService> MakeClipRequestService() override
    {
        // Reports success without touching the requests, so building a graph never waits for
        // clips. What matters to the cases is servicesMade, which shows how often a service was
        // asked for.
        struct Delivering final : AnimClipRequestService {
            bool Process(std::vector<AnimClipRequest>&) override { return true; }
        };
        ++servicesMade;
        return MakeShared<Delivering>();
    }
    // Records the address, not a copy, and keeps duplicates, so two calls for one entity show up
    // as two equal pointers.
    void LightFromSquare(PathingEntity& entity) override { lit.push_back(&entity); }
    void ListLiveModel(PathingEntity& entity) override { listed.push_back(&entity); }
    std::unique_ptr<EntitySounds> MakeSounds() override
    {
        // The sounds object writes into the context's log, so a case can read the log without
        // reaching the object inside the entity. The log must outlive that object.
        return std::make_unique<testing::RecordingEntitySounds>(sounds);
    }
};

// Member order matters here: the world is created before the constructor body uses it, and the
// entity, declared last, is destroyed first, while the context and world it was given still exist.
struct Mover {
    explicit Mover(EntityKind kind = EntityKind::Npc)
    {
        context.world = world;
        auto scripted = std::make_unique<ScriptedMovingAnimator>();
        // The raw pointer is taken before the move, because scripted is empty afterwards. The
        // entity owns the animator from then on, so this pointer is good only as long as the
        // entity keeps it.
        animator = scripted.get();
        entity = std::make_unique<PathingEntity>(context, SceneNode::Create(0), world, static_cast<std::int8_t>(kind),
                                                 0, 7, std::move(scripted));
    }
    // Placed at once (the first placement always jumps) with the node at the displayed position.
    void PlaceAt(float x, float z, std::int32_t level = 0)
    {
        // The y given is 0, yet the entity ends up at ground height plus 5. Cases therefore expect
        // y from the world's height function and not from this argument.
        entity->MoveTo({level, x, 0.0f, z}, false);
        entity->UpdateTransform(0);
    }
    math::Vector3 GlideNow() const
    {
        const math::Vector3d at = entity->GetGlide().Evaluate(context.ns);
        return {static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z)};
    }

    ScriptedPathingContext context;
    shared_ptr<GroundedWorld> world = GroundedWorld::Make();
    ScriptedMovingAnimator* animator = nullptr;
    std::unique_ptr<PathingEntity> entity;
};

TEST(PathingEntityTest, StepsWithinEightTilesAreWalkedFartherOnesPlaced)
{
    Mover mover;
    mover.PlaceAt(10000, 10000);
    // The default ground is at 0, so the height read back is 0 + 5.
    EXPECT_EQ(mover.entity->GetPositionRef(), (math::Vector3{10000, 5, 10000}));
    ASSERT_EQ(mover.entity->GetFollower().GetCount(), 1u) << "the standing point";

    // Exactly eight tiles (8 * 512 = 4096) on both axes. The straight-line distance is about 5793,
    // so the limit is applied to each axis separately and includes 4096 itself.
    mover.entity->MoveTo({0, 10000 + 4096, 0, 10000 - 4096}, false);
    EXPECT_EQ(mover.entity->GetPositionRef().x, 10000.0f) << "walked: only queued";
    EXPECT_EQ(mover.entity->GetFollower().GetNewestStep().position.x, 14096.0f);
    EXPECT_EQ(mover.entity->GetFollower().GetNewestStep().moveSpeed, &MoveSpeed::Walk);

    // The reference is the newest queued step: 4097 beyond it is placed.
    mover.entity->MoveTo({0, 14096 + 4097, 0, 10000}, false);
    EXPECT_EQ(mover.entity->GetPositionRef().x, 18193.0f);
    // A placement drops the queued walk and leaves a single standing point, marked by the None
    // speed.
    ASSERT_EQ(mover.entity->GetFollower().GetCount(), 1u);
    EXPECT_EQ(mover.entity->GetFollower().GetNewestStep().moveSpeed, &MoveSpeed::None);

    // Another level is always placed.
    mover.entity->MoveTo({1, 18193, 0, 10000 + 512}, false);
    EXPECT_EQ(mover.entity->GetLevel(), 1);
    EXPECT_EQ(mover.entity->GetPositionRef().z, 10512.0f);
}

TEST(PathingEntityTest, APlacementWithinTwoTilesKeepsTheGlideAndShiftsParticles)
{
    // Two tiles are 2 * 512 = 1024, so the pair covers the last distance that keeps the glide and
    // the first that does not.
    for (const float distance : {1024.0f, 1025.0f}) {
        SCOPED_TRACE(distance);
        Mover mover;
        mover.PlaceAt(10000, 10000);
        // The step goes to level 1 on purpose. On level 0 both distances are far below 4096 and
        // would be queued as walks, never reaching the placement code.
        mover.entity->MoveTo({1, 10000 + distance, 0, 10000}, false);
        const math::Vector3d end = mover.entity->GetGlide().end;
        if (distance <= 1024.0f) {
            // The logical position has moved to 11024, but the glide still ends at 10000, so the
            // displayed position can catch up instead of jumping. Particles are shifted by the
            // same 1024 to stay with the entity.
            EXPECT_EQ(end.x, 10000.0) << "glide kept";
            ASSERT_EQ(mover.animator->particleShifts.size(), 1u);
            EXPECT_EQ(mover.animator->particleShifts[0], (math::Vector3{distance, 0, 0}));
            // The systems the entity placed in the world move with it too.
            ASSERT_EQ(mover.world->particleShifts.size(), 1u);
            // Compared as the Entity base pointer, the form in which the entity hands itself to
            // the world; the address of a base part need not equal that of the whole object.
            EXPECT_EQ(mover.world->particleShifts[0].first, static_cast<const Entity*>(mover.entity.get()));
            EXPECT_EQ(mover.world->particleShifts[0].second, (math::Vector3{distance, 0, 0}));
        } else {
            EXPECT_EQ(end.x, 10000.0 + distance);
            // An end time of 0 marks a glide that is not running: the displayed position is simply
            // its end point.
            EXPECT_EQ(mover.entity->GetGlide().endTime, 0u);
            EXPECT_TRUE(mover.animator->particleShifts.empty());
            EXPECT_TRUE(mover.world->particleShifts.empty());
        }
    }
}

TEST(PathingEntityTest, PlacementsUnderHalfATileGlideOverTwoTicks)
{
    Mover mover;
    mover.PlaceAt(10000, 10000);
    const std::uint64_t t0 = mover.context.ns;
    // Half a tile is 256, so a move of 255.9 is the largest kind that still glides. With a 20 ms
    // tick, two ticks make the glide last 40 ms.
    mover.entity->SetTargetPosition({10255.9f, 0, 10000}, true);
    // Subtracted in float so that it carries the same rounding as the stored target; 255.9 written
    // directly would differ slightly.
    const float dx = 10255.9f - 10000.0f;
    // Progress is linear and stops at the end: 10 of 40 ms gives a quarter, about 10063.975, while
    // 60 ms still gives the full distance.
    for (const auto& [ms, fraction] : std::map<std::uint64_t, float>{{0, 0.0f}, {10, 0.25f}, {20, 0.5f}, {40, 1.0f}, {60, 1.0f}}) {
        mover.context.ns = t0 + ms * kMs;
        // Floats near 10000 are about 0.00098 apart, so the tolerance allows roughly one step of
        // rounding.
        EXPECT_NEAR(mover.entity->GetPosition().x, 10000.0f + dx * fraction, 1e-3f) << ms << " ms";
    }
    // Well past the 40 ms of the first glide, so the next distance is measured from its end point
    // and is 256 within float rounding.
    mover.context.ns = t0 + 100 * kMs;
    mover.entity->SetTargetPosition({10000.0f + dx + 256.0f, 0, 10000}, true);
    EXPECT_EQ(mover.entity->GetGlide().endTime, 0u) << "half a tile jumps";
    EXPECT_FLOAT_EQ(mover.entity->GetPosition().x, 10000.0f + dx + 256.0f);

    // A tick length of 0 also jumps.
    mover.context.tickMs = 0;
    // From about 10511.9 to 10300 is 211.9, short enough to glide. The jump comes from the zero
    // tick length, which leaves no time to spread the move over.
    mover.entity->SetTargetPosition({10300.0f, 0, 10000}, true);
    EXPECT_EQ(mover.entity->GetGlide().endTime, 0u);
}

TEST(PathingEntityTest, ForcedMovementFollowsItsWindowCycleByCycle)
{
    Mover mover;
    // Integer division makes the ground rise by 1 per 100 units of x, so a height shows which x it
    // was sampled at: 10752 / 100 = 107.
    mover.world->height = [](std::int32_t, std::int32_t x, std::int32_t) { return x / 100; };
    mover.PlaceAt(10240, 10240);
    mover.entity->Tick(100);
    mover.entity->UpdateTransform(100);
    // The offsets are in tiles from the current position and the delays in cycles from the last
    // argument. Start is 10240 + 1 * 512 = 10752, end x is 10240 + 3 * 512 = 11776, end z is 10240
    // + 2 * 512 = 11264, and the window runs from 100 + 2 to 100 + 6.
    mover.entity->SetForcedMovement(1, 0, 3, 2, 0, 0, 2, 6, 1.0f, 100);
    const ForcedMovementState& forced = mover.entity->GetForcedMovement();
    EXPECT_EQ(forced.startCycle, 102);
    EXPECT_EQ(forced.endCycle, 106);
    EXPECT_EQ(forced.start.x, 10752.0f);
    EXPECT_EQ(forced.end.x, 11776.0f);
    EXPECT_EQ(forced.end.z, 11264.0f);
    EXPECT_EQ(forced.start.y, 107.0f + 5.0f);

    mover.entity->Tick(101);  // one cycle before the start: at the start point
    EXPECT_EQ(mover.entity->GetGlide().end.x, 10752.0);
    // Two positions coexist during a forced movement: the logical one is already the end point
    // while the displayed one still stands at the start. Code that asks where the entity is must
    // pick the right one.
    EXPECT_EQ(mover.entity->GetPositionRef().x, 11776.0f) << "the logical position is the end point";
    EXPECT_EQ(mover.entity->GetPosition().x, 10752.0f);
    mover.entity->UpdateTransform(101);

    const float sx = 10752, sz = 10240, ex = 11776, ez = 11264;
    // Cycle 102 is skipped. The point is derived from the cycle number and not from how many ticks
    // ran: at 103 the fraction is 1 / 4, giving x = 10752 + 256 = 11008 and z = 10240 + 256 =
    // 10496.
    for (std::int32_t c = 103; c <= 106; ++c) {
        SCOPED_TRACE(c);
        mover.entity->Tick(c);
        const float f = static_cast<float>(c - 102) / 4.0f;
        EXPECT_FLOAT_EQ(static_cast<float>(mover.entity->GetGlide().end.x), sx + (ex - sx) * f);
        EXPECT_FLOAT_EQ(static_cast<float>(mover.entity->GetGlide().end.z), sz + (ez - sz) * f);
        // A turn about the vertical axis stored as a quaternion has sin(angle / 2) in y, so the
        // yaw of 1.0 passed above reads back as sin(0.5).
        EXPECT_EQ(mover.entity->GetNode()->localRotation.y, std::sin(0.5f));
    }
    EXPECT_EQ(mover.animator->resyncs, std::vector<std::int32_t>{106}) << "resynchronised at the end only";
    // The state is cleared in the tick that reaches the end cycle; no further tick is needed to
    // finish.
    EXPECT_FALSE(mover.entity->GetForcedMovement().IsSet());
    EXPECT_EQ(mover.entity->GetPositionRef().x, ex);
}

TEST(PathingEntityTest, AForcedMovementDueAtTheNextUpdateEndsThere)
{
    Mover mover;
    mover.PlaceAt(10240, 10240);
    mover.entity->Tick(100);
    const math::Vector3d glide = mover.entity->GetGlide().end;
    // Both delays are 1, so start and end fall on cycle 101 and the window has no length to
    // interpolate over. The next update must finish it at once.
    mover.entity->SetForcedMovement(0, 0, 2, 0, 0, 0, 1, 1, 0.0f, 100);
    EXPECT_TRUE(mover.entity->UpdateMovement(101));
    // The logical position takes the end point, 10240 + 2 * 512 = 11264, while the glide keeps its
    // old end.
    EXPECT_EQ(mover.entity->GetPositionRef().x, 10240.0f + 1024.0f);
    EXPECT_EQ(mover.entity->GetGlide().end.x, glide.x) << "the glide is left alone";
    EXPECT_FALSE(mover.entity->GetForcedMovement().IsSet());

    // In place over one cycle: resynchronised.
    mover.entity->SetForcedMovement(0, 0, 0, 0, 0, 0, 1, 2, 0.0f, 101);
    mover.entity->Tick(102);
    mover.entity->Tick(103);
    EXPECT_EQ(mover.animator->resyncs.back(), 103);
}

TEST(PathingEntityTest, NoHeightSnapWhileAForcedMovementCrossesLevels)
{
    for (const std::int32_t endDlevel : {0, 1}) {
        SCOPED_TRACE(endDlevel);
        Mover mover;
        // The levels differ by 800 in height, so the result shows which level's ground was used.
        mover.world->height = [](std::int32_t level, std::int32_t, std::int32_t) { return level == 0 ? 100 : 900; };
        mover.PlaceAt(10240, 10240);
        mover.entity->Tick(100);
        mover.entity->UpdateTransform(100);
        mover.entity->SetForcedMovement(0, 0, 1, 0, 0, endDlevel, 1, 5, 0.0f, 100);
        // Cycle 102 lies inside the window from 101 to 105. The logical height must already be
        // that of the end point: 900 + 5 when the movement ends one level up, 100 + 5 when it
        // stays. Snapping to level 0 while crossing would give 105 in both cases.
        mover.entity->Tick(102);
        EXPECT_EQ(mover.entity->GetPositionRef().y, endDlevel ? 905.0f : 105.0f);
    }
}

TEST(PathingEntityTest, SetSizeShiftsThePositionAndTheRoute)
{
    Mover mover;
    mover.PlaceAt(10240, 10240);
    mover.entity->AddRouteStep({0, 10752, 0, 10240}, &MoveSpeed::Walk, false);
    // Growing from one tile to three moves the centre by half the difference, (3 - 1) * 256 = 512,
    // on both axes. Queued steps must move by the same amount, or the entity would walk back to
    // where the smaller size belonged.
    mover.entity->SetSize(3);
    EXPECT_EQ(mover.entity->GetPositionRef(), (math::Vector3{10752, 5, 10752}));
    EXPECT_EQ(mover.entity->GetFollower().GetNewestStep().position.x, 10752.0f + 512.0f);
    EXPECT_EQ(mover.entity->GetSize(), 3);
    // An unchanged size gives no difference and so no shift; setting the size repeatedly must not
    // make the entity drift.
    mover.entity->SetSize(3);
    EXPECT_EQ(mover.entity->GetPositionRef().x, 10752.0f);
}

// A change of follower kind with steps queued places the entity at the newest step first; the
// same kind keeps the follower.
TEST(PathingEntityTest, AFollowerKindChangePlacesTheEntityAtItsNewestStep)
{
    Mover mover;
    mover.PlaceAt(10240, 10240);
    mover.entity->AddRouteStep({0, 10752, 0, 10240}, &MoveSpeed::Walk, false);
    mover.entity->AddRouteStep({0, 11264, 0, 10240}, &MoveSpeed::Walk, false);
    // Kept purely to compare identity. It is used before the kind changes and not after, because
    // the change installs another follower.
    const RouteFollowerBase* smooth = &mover.entity->GetFollower();
    mover.entity->UseFollowerKind(true);
    EXPECT_EQ(&mover.entity->GetFollower(), smooth);

    mover.entity->UseFollowerKind(false);
    EXPECT_EQ(mover.entity->GetFollower().GetKind(), 0);
    // The entity lands on 11264, the newest step, and not on 10752, the step it would have reached
    // first.
    EXPECT_EQ(mover.entity->GetPositionRef().x, 11264.0f);
    EXPECT_EQ(mover.entity->GetPositionRef().z, 10240.0f);

    // Without steps the entity stays where it is.
    mover.entity->UseFollowerKind(true);
    EXPECT_EQ(mover.entity->GetFollower().GetKind(), 1);
    EXPECT_EQ(mover.entity->GetPositionRef().x, 11264.0f);
    // The new follower walks on from there.
    mover.entity->MoveTo({0, 11776, 0, 10240}, false);
    // One tile away is within walking range, so the step is queued on the new follower instead of
    // placing the entity.
    EXPECT_EQ(mover.entity->GetFollower().GetNewestStep().position.x, 11776.0f);
}

TEST(PathingEntityTest, AnUnsetForcedMovementNeitherShowsItsStartNorStandsTheEntity)
{
    Mover mover;
    mover.PlaceAt(10000, 10000);
    // Cycle 0 lies within one cycle of the unset start cycle -1.
    EXPECT_EQ(mover.entity->GetPosition().x, 10000.0f);

    mover.animator->model = true;
    mover.animator->sequences[50] = {};
    const std::int32_t variants[4] = {50, 50, 50, 50};
    mover.entity->SetMovementOverrides(variants, 0, false, 0, 0, 0, false);
    // Drops the requests made while the overrides were set, so that what remains comes from the
    // three ticks below.
    mover.animator->actionRequests.clear();
    for (std::int32_t c = 1; c <= 3; ++c)
        mover.entity->Tick(c);
    // A second value of 1 is how a request for the standing variant is recognised; it belongs to a
    // forced movement and none is set here.
    for (const auto& [id, wrap] : mover.animator->actionRequests)
        EXPECT_NE(wrap, 1) << "no standing variant without a forced movement";
}

TEST(PathingEntityTest, ATeleportSpeedPlaysNoVariant)
{
    Mover mover;
    mover.PlaceAt(10000, 10000);
    for (std::int32_t id : {60, 61, 62, 63})
        mover.animator->sequences[id] = {};
    // Four different ids, so the id requested tells which slot was chosen. Plain walking picks
    // slot 2, which is 62.
    const std::int32_t variants[4] = {60, 61, 62, 63};
    mover.entity->SetMovementOverrides(variants, 0, false, 0, 0, 0, false);
    mover.entity->AddRouteStep({0, 10768, 0, 10000}, &MoveSpeed::Walk, false);
    // The millisecond clock moves 20 ms with the cycle, as the movement needs elapsed time to make
    // progress.
    for (std::int32_t c = 1; c <= 5; ++c, mover.context.ms += 20)
        mover.entity->Tick(c);
    ASSERT_FALSE(mover.animator->actionRequests.empty());
    EXPECT_EQ(mover.animator->actionRequests.back().first, 62);
    // Queued while the pace is up, so that the follower answers the teleport speed.
    mover.entity->AddRouteStep({0, 11024, 0, 10000}, &MoveSpeed::Teleport, false);
    mover.animator->actionRequests.clear();
    for (std::int32_t c = 6; c <= 80; ++c, mover.context.ms += 20)
        mover.entity->Tick(c);
    // An id outside the four would mean that the teleport speed had been turned into a variant of
    // its own.
    for (const auto& request : mover.animator->actionRequests)
        EXPECT_TRUE(request.first >= 60 && request.first <= 63) << request.first;
    // Guards the loop above: passing 10768, the end of the walked step, proves that the entity
    // really moved on the teleport-speed step while requests were being collected.
    EXPECT_GT(mover.entity->GetPositionRef().x, 10768.0f) << "the teleport-speed stretch was walked";
}

TEST(MovementAnimationTest, FrameSoundsPlayOnTheKindsChannelAtTheNodeAndLevel)
{
    const std::pair<EntityKind, std::int32_t> channels[] = {
        {EntityKind::Npc, 10}, {EntityKind::Player, 9}, {EntityKind::Projectile, 12}};
    for (const auto& [kind, channel] : channels) {
        Mover mover(kind);
        // The centre of tile (3, 4), that is x = 1792 and z = 2304, on level 1, so that x, z and
        // level are all different and a mix-up would show.
        mover.PlaceAt(3 * 512 + 256, 4 * 512 + 256, 1);
        // The callback is installed by the entity when it takes over the animator. Calling it by
        // hand stands for an animation frame that carries a sound.
        ASSERT_TRUE(mover.animator->frameSound);
        FrameSound sound;
        sound.id = 77;
        mover.animator->frameSound(sound);
        ASSERT_EQ(mover.context.sounds.frames.size(), 1u);
        const auto& played = mover.context.sounds.frames[0];
        EXPECT_EQ(played.sound.id, 77);
        // The channel sits in the low byte of the word, so the higher bits are masked off before
        // comparing.
        EXPECT_EQ(played.channelWord & 0xff, channel) << "kind " << static_cast<int>(kind);
        EXPECT_EQ(played.group, kFrameSoundGroup);
        EXPECT_EQ(played.source, static_cast<std::int32_t>(mover.entity->GetEntityRef().ToNumber()));
        EXPECT_EQ(played.at.x, 3 * 512 + 256);
        EXPECT_EQ(played.at.z, 4 * 512 + 256);
        EXPECT_EQ(played.level, 1);
    }
}

TEST(MovementAnimationTest, TheGraphIsBuiltOnceWithAModelAndReleasedWithItsId)
{
    Mover mover;
    AnimGraphEntry entry;
    entry.machine = MakeShared<AnimGraphDefinition>(testing::SampleAnimGraph());
    mover.context.graphs[5] = entry;

    // Setting the id builds nothing by itself. The graph is made by an animation update that finds
    // a model, so the id may be set before the model exists.
    mover.entity->SetAnimGraphId(5);
    mover.entity->UpdateAnimation(1);
    EXPECT_FALSE(mover.entity->HasAnimGraph()) << "no model yet";
    EXPECT_EQ(mover.context.servicesMade, 0);

    mover.animator->model = true;
    // Three updates with the same id and model: the first builds and binds the graph, the other
    // two must find it already there.
    for (std::int32_t cycle = 2; cycle < 5; ++cycle)
        mover.entity->UpdateAnimation(cycle);
    EXPECT_TRUE(mover.entity->HasAnimGraph());
    ASSERT_EQ(mover.animator->graphBinds.size(), 1u) << "built once";
    EXPECT_NE(mover.animator->graphBinds[0], nullptr);
    EXPECT_EQ(mover.context.servicesMade, 1);
    // The parameters defined nothing: the graph set-up made "AnimMode", which movement now sets.
    ASSERT_TRUE(mover.animator->parameters.HasInt("AnimMode"));
    EXPECT_EQ(mover.animator->parameters.IntRangeRef("AnimMode").maximum, 100);

    // Release is immediate: the null bind is seen before another update runs, and the later update
    // at cycle 6 adds no second one.
    mover.entity->SetAnimGraphId(-1);
    EXPECT_FALSE(mover.entity->HasAnimGraph());
    ASSERT_EQ(mover.animator->graphBinds.size(), 2u);
    EXPECT_EQ(mover.animator->graphBinds[1], nullptr);
    mover.entity->UpdateAnimation(6);
    EXPECT_EQ(mover.animator->graphBinds.size(), 2u);
}

TEST(MovementAnimationTest, EveryUpdateWithAModelLightsItFromItsSquareAndListsIt)
{
    Mover mover;
    EXPECT_FALSE(mover.entity->UpdateAnimation(1));
    EXPECT_TRUE(mover.context.lit.empty()) << "nothing to light";
    EXPECT_TRUE(mover.context.listed.empty()) << "nothing to list";
    mover.animator->model = true;
    EXPECT_TRUE(mover.entity->UpdateAnimation(2));
    EXPECT_TRUE(mover.entity->UpdateAnimation(3));
    // One entry per update and not per entity, so two updates list the same pointer twice.
    const std::vector<const PathingEntity*> twice{mover.entity.get(), mover.entity.get()};
    EXPECT_EQ(mover.context.lit, twice);
    EXPECT_EQ(mover.context.listed, twice);
}

// A rebuilt model: the playing base is set again (forced, keeping its yield), a playing action is
// restarted once at the next animation update; nothing playing asks for nothing.
TEST(MovementAnimationTest, AnInvalidatedModelSetsTheBaseAgainAndRestartsThePlayingActionOnce)
{
    Mover mover;
    // Nothing is playing yet, so the invalidation has neither a base to set again nor an action to
    // restart.
    mover.entity->InvalidateModel();
    mover.entity->UpdateAnimation(1);
    EXPECT_TRUE(mover.animator->baseRequests.empty());
    EXPECT_EQ(mover.animator->actionRestarts, 0);

    mover.animator->baseCurrent = 5;
    mover.animator->baseYields = true;
    mover.animator->actionCurrent = 7;
    mover.entity->InvalidateModel();
    // The base is asked for inside InvalidateModel itself, whereas the action restart is held back
    // until UpdateAnimation.
    ASSERT_EQ(mover.animator->baseRequests.size(), 1u);
    EXPECT_EQ(mover.animator->baseRequests[0], std::make_tuple(5, true, true));
    EXPECT_EQ(mover.animator->actionRestarts, 0) << "at the next animation update";
    mover.entity->UpdateAnimation(2);
    // A second update checks that the pending restart was used up by the first; otherwise the
    // action would start over with each update.
    mover.entity->UpdateAnimation(3);
    EXPECT_EQ(mover.animator->actionRestarts, 1);
}

TEST(MovementAnimationTest, AGraphWithItsOwnParametersGetsNoAnimModeAndAnUnknownIdNoGraph)
{
    Mover mover;
    AnimGraphEntry entry;
    entry.machine = MakeShared<AnimGraphDefinition>(testing::SampleAnimGraph());
    mover.context.graphs[5] = entry;
    mover.animator->model = true;
    // One parameter present before the graph is built is enough to count as having its own, so the
    // set-up must leave "AnimMode" alone. Its maximum then reads 0 instead of the 100 seen when
    // the parameters start out empty.
    mover.animator->parameters.SetFloat("Speed", 0.0f, 1.0f, 0.5f);
    mover.entity->SetAnimGraphId(5);
    mover.entity->UpdateAnimation(1);
    EXPECT_TRUE(mover.entity->HasAnimGraph());
    // Whatever the graph defines itself, the entity gave "AnimMode" no range of its own.
    EXPECT_EQ(mover.animator->parameters.IntRangeRef("AnimMode").maximum, 0);

    // Changing to an id without an entry also drops the graph of the previous id; the old one must
    // not keep running under the new id.
    mover.entity->SetAnimGraphId(9);
    mover.entity->UpdateAnimation(2);
    EXPECT_FALSE(mover.entity->HasAnimGraph()) << "no table entry";
    mover.entity->ReleaseFromWorld();
    EXPECT_FALSE(mover.entity->HasAnimGraph());
    // The systems the entity placed in its world are retired with it.
    EXPECT_EQ(mover.world->retiredParticleOwners,
              (std::vector<const void*>{static_cast<const Entity*>(mover.entity.get())}));
}

TEST(PathingEntityTest, MovementWaitsForAWorldAndFollowsTheRoute)
{
    Mover mover;
    // The world object is still alive and was given to the constructor, but the context no longer
    // reports it as current. That alone makes movement return false and keeps the node without a
    // parent.
    mover.context.world = {};
    mover.PlaceAt(10000, 10000);
    mover.entity->AddRouteStep({0, 10512, 0, 10000}, &MoveSpeed::Walk, false);
    EXPECT_FALSE(mover.entity->UpdateMovement(1));
    EXPECT_EQ(mover.entity->GetNode()->GetParent(), nullptr);

    mover.context.world = mover.world;
    float last = 10000.0f;
    // Both clocks advance with the cycle. Eighty cycles of 20 ms are 1600 ms, ample for one tile
    // at walking speed, so the step must be finished and its queue empty.
    for (std::int32_t c = 1; c <= 80; ++c, mover.context.ms += 20, mover.context.ns += 20 * kMs) {
        mover.entity->Tick(c);
        // The position may stand still in a cycle but must never go back, which would show as a
        // stutter along a straight route.
        EXPECT_GE(mover.entity->GetPositionRef().x, last);
        last = mover.entity->GetPositionRef().x;
    }
    EXPECT_EQ(mover.entity->GetNode()->GetParent(), mover.world->GetRootNode());
    EXPECT_EQ(last, 10512.0f);
    EXPECT_EQ(mover.entity->GetFollower().GetCount(), 0u);

    // While the action layer holds movement nothing is asked of the route.
    mover.entity->AddRouteStep({0, 11024, 0, 10000}, &MoveSpeed::Walk, false);
    mover.animator->holds = true;
    mover.entity->Tick(81);
    mover.entity->Tick(82);
    // The two held ticks are counted as hold frames, and the queued step stays untouched, so x
    // remains at 10512.
    EXPECT_EQ(mover.entity->GetFollower().GetHoldFrames(), 2);
    EXPECT_EQ(mover.entity->GetPositionRef().x, 10512.0f);
}

// ---- Movement animation ----

// A movement set from opcodes that each carry one sequence id (opcode 1: the walk, with no fixed
// idle), and idle variants (id, weight) without follow-ups.
shared_ptr<config::MovementAnimType> MakeSet(const std::vector<std::pair<std::uint8_t, std::int32_t>>& ids,
                                             const std::vector<std::pair<std::int32_t, std::uint8_t>>& idles = {})
{
    auto set = MakeShared<config::MovementAnimType>(nullptr, 3);
    std::vector<std::uint8_t> bytes;
    // Appends an id as two bytes, high byte first: 300 becomes 0x01, 0x2C. An absent id is written
    // as 0x7FFF, which the decoder reads as -1.
    auto id16 = [&bytes](std::int32_t id) {
        const std::uint16_t v = id == -1 ? 0x7FFF : static_cast<std::uint16_t>(id);
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        bytes.push_back(static_cast<std::uint8_t>(v));
    };
    for (const auto& [opcode, id] : ids) {
        // The buffer is shared by all opcodes, so it is emptied first; leftover bytes would be
        // decoded in place of the new id.
        bytes.clear();
        // This opcode carries two ids and the walk is the second. Leaving out the first would make
        // the walk id be read as the idle.
        if (opcode == 1)
            id16(-1);
        id16(id);
        // Made after the last push_back, because growing the vector can move its storage and leave
        // the reader pointing at freed memory.
        io::ByteReader reader(bytes.data(), bytes.size());
        set->Decode(reader, opcode);
    }
    if (!idles.empty()) {
        // Starts with the number of variants in one byte, so at most 255 fit. Three idles then
        // take 1 + 3 * 4 = 13 bytes: the count, then id, weight and a zero for no follow-ups.
        bytes.assign(1, static_cast<std::uint8_t>(idles.size()));
        for (const auto& [id, weight] : idles) {
            id16(id);
            bytes.push_back(weight);
            bytes.push_back(0);
        }
        io::ByteReader reader(bytes.data(), bytes.size());
        set->Decode(reader, 52);
    }
    return set;
}

TEST(MovementAnimationTest, HeadingBandsFamiliesAndTurnsChooseTheSequence)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    // walk 10 back 11 sides 12/13 turns 14/15; run 20 (no back, side B 23) turns 24/-; no crawl.
    const auto full = MakeSet({{1, 10}, {40, 11}, {41, 12}, {42, 13}, {50, 14}, {51, 15}, {6, 20}, {9, 23}, {48, 24}});
    // Checks that the encoded bytes decoded as intended; if they had not, the table below would
    // fail for reasons unrelated to the choice.
    ASSERT_EQ(full->GetWalkForward(), 10);
    // The table covers the limits of the bands. While facing an entity, headings from a quarter to
    // three quarters of pi, both included, use a side sequence: 13 for positive, 12 for negative.
    // Smaller ones walk forward and larger ones backward. Once the target offset passes a quarter
    // of pi the bands no longer apply: turning gives 14 or 15, otherwise forward. A sequence
    // missing from the run family falls back to run forward, 20, and slow movement without a crawl
    // uses the walk family.
    struct Case {
        const MoveSpeed* speed;
        float heading;
        bool facing;
        float offset;
        bool turning, positive;
        std::int32_t expected;
    } const cases[] = {
        {&MoveSpeed::Walk, 0.0f, true, 0.0f, false, false, 10},
        {&MoveSpeed::Walk, 3 * kPi / 4, true, kPi / 4, false, false, 13},
        {&MoveSpeed::Walk, kPi / 4, true, -kPi / 4, false, false, 13},
        {&MoveSpeed::Walk, -kPi / 4, true, 0.0f, false, false, 12},
        {&MoveSpeed::Walk, -3 * kPi / 4, true, 0.0f, false, false, 12},
        {&MoveSpeed::Walk, kPi, true, 0.0f, false, false, 11},
        {&MoveSpeed::Walk, 3 * kPi / 4 + 0.01f, true, 0.0f, false, false, 11},
        {&MoveSpeed::Walk, kPi / 4 - 0.01f, true, 0.0f, false, false, 10},
        {&MoveSpeed::Walk, kPi / 2, true, kPi / 4 + 0.01f, true, true, 14},
        {&MoveSpeed::Walk, kPi / 2, true, kPi / 4 + 0.01f, false, false, 10},
        {&MoveSpeed::Walk, kPi / 2, false, 0.0f, true, false, 15},
        {&MoveSpeed::Run, kPi, true, 0.0f, false, false, 20},
        {&MoveSpeed::Run, kPi / 2, true, 0.0f, false, false, 23},
        {&MoveSpeed::Run, 0.0f, false, 0.0f, true, true, 24},
        {&MoveSpeed::Run, 0.0f, false, 0.0f, true, false, 20},
        {&MoveSpeed::Slow, kPi / 2, true, 0.0f, false, false, 13},
        {&MoveSpeed::Slow, 0.0f, false, 0.0f, true, false, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.speed->value << " heading " << c.heading << " offset " << c.offset);
        MovingChoice choice;
        choice.speed = c.speed;
        choice.heading = c.heading;
        choice.facingEntity = c.facing;
        choice.targetYawOffset = c.offset;
        choice.turning = c.turning;
        choice.turnPositive = c.positive;
        EXPECT_EQ(ChooseMovingSequence(*full, choice), c.expected);
    }
    // A set with a crawl: slow movement crawls.
    const auto crawler = MakeSet({{1, 10}, {2, 30}});
    MovingChoice slow;
    slow.speed = &MoveSpeed::Slow;
    // The crawl's 30 wins over the walk's 10, whereas the set above, having no crawl, answered
    // slow movement from its walk sequences.
    EXPECT_EQ(ChooseMovingSequence(*crawler, slow), 30);
}

TEST(MovementAnimationTest, AnimModeFollowsWalkRunAndStandButNotSlow)
{
    Mover mover;
    mover.context.sets[3] = MakeSet({{1, 10}});
    mover.entity->SetMovementSetId(3);
    mover.entity->SetAnimMode(&MoveSpeed::Walk, 0.0f);
    EXPECT_TRUE(mover.animator->animModes.empty()) << "no parameter, nothing set";
    mover.animator->hasAnimMode = true;
    // Five speeds leave three values: walking sets 1, running 2 and standing 0. Slow and Teleport
    // add none, so the mode chosen before them stays in force.
    for (const MoveSpeed* speed : {&MoveSpeed::Walk, &MoveSpeed::Slow, &MoveSpeed::Run, &MoveSpeed::Teleport,
                                   &MoveSpeed::None})
        mover.entity->SetAnimMode(speed, 0.0f);
    EXPECT_EQ(mover.animator->animModes, (std::vector<std::int32_t>{1, 2, 0}));
    ASSERT_FALSE(mover.animator->baseRequests.empty());
    // The first request dates from the call made before the parameter existed: choosing the base
    // sequence does not depend on having "AnimMode".
    EXPECT_EQ(mover.animator->baseRequests[0], std::make_tuple(10, false, false));

    // Without a set nothing is chosen.
    Mover bare;
    bare.animator->hasAnimMode = true;
    bare.entity->SetAnimMode(&MoveSpeed::Walk, 0.0f);
    EXPECT_TRUE(bare.animator->baseRequests.empty());
    EXPECT_TRUE(bare.animator->animModes.empty());
}

TEST(MovementAnimationTest, StandingPicksIdlesWithTheSharedGenerator)
{
    Mover mover;
    mover.context.sets[3] = MakeSet({}, {{70, 1}, {71, 3}, {72, 5}});
    mover.entity->SetMovementSetId(3);
    const std::uint32_t seed = 4242;
    // The same seed is set twice. The first draw tells which idle to expect, the second lets the
    // entity make that draw itself. This works only while nothing else takes a number from the
    // shared generator in between.
    math::GlobalRandom::SetState(seed);
    const std::int32_t expected = mover.context.sets[3]->PickIdleSequence(-1);
    math::GlobalRandom::SetState(seed);
    mover.entity->SetAnimMode(&MoveSpeed::None, 0.0f);
    ASSERT_EQ(mover.animator->baseRequests.size(), 1u);
    EXPECT_EQ(mover.animator->baseRequests[0], std::make_tuple(expected, true, true));

    // A listed idle that restarted picks again and zeroes the count.
    mover.animator->baseCurrent = 71;
    // A nonzero restart count means the idle has played through, which is the cue to choose again.
    // The count is zeroed so that the same restart does not trigger another choice on the next
    // call.
    mover.animator->baseRestarts = 2;
    mover.entity->SetAnimMode(&MoveSpeed::None, 0.0f);
    EXPECT_EQ(mover.animator->baseRestarts, 0);
    EXPECT_EQ(mover.animator->baseRequests.size(), 2u);

    // No idle at all stops the base layer unless something is pending.
    Mover still;
    still.context.sets[3] = MakeSet({});
    still.entity->SetMovementSetId(3);
    still.animator->baseCurrent = 5;
    still.entity->SetAnimMode(&MoveSpeed::None, 0.0f);
    EXPECT_EQ(still.animator->baseStops, 1);
    // With something pending, stopping now would cut off what is about to start, so the stop count
    // stays at 1.
    still.animator->basePending = true;
    still.entity->SetAnimMode(&MoveSpeed::None, 0.0f);
    EXPECT_EQ(still.animator->baseStops, 1);
}

TEST(MovementAnimationTest, ActionVariantsByPriorityReplayAndStop)
{
    Mover mover;
    // The first field is the priority and the last the replay mode, as the queued entry and the
    // recorded replays below show.
    mover.animator->sequences[40] = {5, -1, -1, 1};
    mover.animator->sequences[41] = {5, -1, -1, 2};
    mover.animator->sequences[42] = {3, -1, -1, -1};
    const std::int32_t first[4] = {40, 40, 40, 40};
    mover.entity->SetMovementOverrides(first, 2, false, 0, 9, 0, false);
    ASSERT_EQ(mover.animator->queued.size(), 1u);
    EXPECT_EQ(mover.animator->queued[0].priority, 5);
    EXPECT_EQ(mover.animator->queued[0].delay, 2);

    const std::int32_t lower[4] = {42, 42, 42, 42};
    mover.entity->SetMovementOverrides(lower, 0, false, 0, 10, 0, false);
    EXPECT_EQ(mover.animator->queued.size(), 1u) << "a lower priority is refused";
    // A refusal leaves the stored ids as they were: 3 is below the 5 of sequence 40, so neither
    // the queue nor the overrides change.
    EXPECT_EQ(mover.entity->GetMoveOverrides()[0], 40);

    // Slot 1 is deliberately left without a sequence; the -1 is stored as given instead of being
    // filled from another slot.
    const std::int32_t equal[4] = {41, -1, 41, 41};
    mover.entity->SetMovementOverrides(equal, 0, true, 0, 11, 0, false);
    EXPECT_EQ(mover.animator->queued.size(), 2u) << "an equal priority is taken";
    EXPECT_EQ(mover.entity->GetMoveOverrides()[1], -1);

    // The same four again replay the playing action by its replay mode.
    mover.animator->actionCurrent = 41;
    mover.entity->SetMovementOverrides(equal, 3, false, 0, 12, 0, false);
    // The replay mode comes from the sequence now playing and not from the ids passed in: with 41
    // playing it is 2, with 40 playing it is 1, although the ids are the same in both calls.
    mover.animator->actionCurrent = 40;
    mover.entity->SetMovementOverrides(equal, 4, false, 0, 13, 0, false);
    EXPECT_EQ(mover.animator->replays,
              (std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>>{{2, 12, 3}, {1, 13, 4}}));
    EXPECT_EQ(mover.animator->queued.size(), 2u);

    // Four absent ids mean "stop": the overrides are emptied and the playing action is ended, with
    // no priority to beat.
    const std::int32_t none[4] = {-1, -1, -1, -1};
    mover.entity->SetMovementOverrides(none, 0, false, 0, 14, 0, false);
    EXPECT_TRUE(mover.entity->GetMoveOverrides().empty());
    EXPECT_EQ(mover.animator->actionStops, 1);
}

TEST(MovementAnimationTest, MovingCancelsSequencesThatCancelOnMove)
{
    Mover npc;
    npc.animator->sequences[40] = {};
    const std::int32_t ids[4] = {40, 40, 40, 40};
    npc.entity->SetMovementOverrides(ids, 0, false, 0, 0, 0, false);
    // Switched on after the overrides are in place, so the cancellation can only come from the
    // step added next.
    npc.animator->cancels = true;
    npc.entity->AddRouteStep({0, 512, 0, 512}, &MoveSpeed::Walk, true);
    EXPECT_TRUE(npc.entity->GetMoveOverrides().empty());

    Mover player(EntityKind::Player);
    player.animator->sequences[40] = {};
    player.entity->SetMovementOverrides(ids, 0, false, 0, 0, 0, false);
    player.animator->cancels = true;
    // Setting the overrides may already have asked, so the count is taken here and compared, not
    // expected to be zero.
    const std::int32_t asked = player.animator->cancelQueries;
    player.entity->AddRouteStep({0, 512, 0, 512}, &MoveSpeed::Walk, true);
    EXPECT_EQ(player.animator->cancelQueries, asked) << "a player's own steps do not cancel";
    // The same player with the last argument false: this step is treated like an npc's and cancels
    // the sequence.
    player.entity->AddRouteStep({0, 1024, 0, 512}, &MoveSpeed::Walk, false);
    EXPECT_TRUE(player.entity->GetMoveOverrides().empty());
}

TEST(MovementAnimationTest, TheSetsTiltAsksForAGroundTiltEveryTick)
{
    Mover mover;
    // The ground rises by one unit for every two along z, giving the tilt a slope to follow.
    mover.world->height = [](std::int32_t, std::int32_t, std::int32_t z) { return z / 2; };
    auto tilted = MakeShared<config::MovementAnimType>(nullptr, 4);
    const std::uint8_t widths[] = {50, 100};  // x 4: 200 across, 400 along
    io::ByteReader reader(widths, sizeof widths);
    tilted->Decode(reader, 26);
    mover.context.sets[4] = tilted;
    mover.context.sets[5] = MakeSet({{1, 10}});
    mover.PlaceAt(10240, 10240);
    mover.entity->SetMovementSetId(4);
    mover.entity->Tick(1);
    EXPECT_TRUE(mover.entity->GetTilt().active);
    // The new set has no tilt, and the tilt must end with the next tick instead of lingering from
    // the old set.
    mover.entity->SetMovementSetId(5);
    mover.entity->Tick(2);
    EXPECT_FALSE(mover.entity->GetTilt().active);
}

TEST(PathingEntityTest, PrepareModelFindsTheDrawLevelOnceAfterEveryMove)
{
    Mover mover;
    mover.PlaceAt(10240, 10240, 1);
    // Tile 20 is 10240 / 512. The flag is on level 0 below an entity standing on level 1, and it
    // is set after the placement, which works because the draw level is looked up later, in
    // PrepareModel.
    mover.world->flags[{0, 20, 20}] = WorldTileFlags::kRoofed;
    // The value -1 stands until the first PrepareModel: placing the entity does not look the level
    // up.
    EXPECT_EQ(mover.entity->GetDrawLevel(), -1);
    mover.entity->PrepareModel(1);
    EXPECT_EQ(mover.entity->GetDrawLevel(), 0);
    EXPECT_FALSE(mover.entity->IsDrawLevelDirty());
    mover.entity->SetTargetPosition({10240 + 512, 0, 10240}, true);
    // A move only marks the level as outdated; the lookup waits for the next PrepareModel, so
    // several moves in between cost one lookup.
    EXPECT_TRUE(mover.entity->IsDrawLevelDirty());
}

// A model prepared for drawing is listed among the tick's live models even when no animation
// update listed it; nothing without a model.
TEST(PathingEntityTest, PrepareModelListsTheModelAmongTheLiveOnes)
{
    Mover mover;
    mover.PlaceAt(10240, 10240);
    mover.entity->PrepareModel(1);
    EXPECT_TRUE(mover.context.listed.empty());
    mover.animator->model = true;
    mover.entity->PrepareModel(2);
    EXPECT_EQ(mover.context.listed, (std::vector<const PathingEntity*>{mover.entity.get()}));
}

// ---- Names and overhead text ----

TEST(DisplayNameTest, TheTitleTemplateFramesTheName)
{
    // The name replaces six characters, the length of the placeholder, from the given position,
    // cut short at the end of the title: "Sir " keeps its four characters and the broken
    // placeholder after it disappears. A position equal to the length appends the name, as in
    // "Lord " with 5. A position past the end, such as 9 in "Lord", drops the title and leaves the
    // bare name.
    struct Case {
        const char* title;
        std::uint64_t position;
        const char* expected;
    } const cases[] = {
        {"<name> the Brave", 0, "Ann the Brave"},
        {"Sir <nam", 4, "Sir Ann"},
        {"X", 0, "Ann"},
        {"", 0, "Ann"},
        {"Lord ", 5, "Lord Ann"},
        {"Lord", 9, "Ann"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(BuildDisplayName("Ann", c.title, c.position), c.expected);
    }
}

TEST(DisplayNameTest, OverheadTextLastsItsDurationAndOneUpdateMore)
{
    Mover mover;
    EXPECT_EQ(mover.entity->GetOverheadText(), nullptr);
    mover.context.ms = 10000;
    mover.entity->ShowOverheadText("hello", 3, 4);
    const OverheadText* text = mover.entity->GetOverheadText();
    ASSERT_NE(text, nullptr);
    // The duration of 4 is in seconds on the millisecond clock: 10000 + 4 * 1000 = 14000.
    EXPECT_EQ(text->expiry, 14000u);
    EXPECT_EQ(text->colourCode, 3);
    // The comparison is strict: the text goes once the time is greater than its expiry, so 14000
    // keeps it and 14001 removes it.
    mover.entity->ExpireOverheadText(14000);
    ASSERT_NE(mover.entity->GetOverheadText(), nullptr) << "equal to now survives";
    mover.entity->ExpireOverheadText(14001);
    EXPECT_EQ(mover.entity->GetOverheadText(), nullptr);

    OverheadText drawn;
    drawn.startTime = 5;
    drawn.animationStep = 2;
    // Expiring also resets the drawing progress, here from step 2 to 0, so that a later text would
    // not begin partway through its animation.
    drawn.Expire(1);
    EXPECT_TRUE(drawn.IsEmpty());
    EXPECT_EQ(drawn.animationStep, 0);
}

}  // namespace
}  // namespace kor::game
