/*
 * These tests drive projectiles through a ProjectileList on hand-picked cycles and check launch,
 * flight path, orientation, drawing, sequences, particles and expiry. A test describes a flight
 * with ProjectileLaunch, spawns it, ticks once at cycle 1000 to fix the absolute cycles, then
 * ticks from 1005 on to fly it. Tick moves projectiles and expires them, while Update poses
 * models, lists them and steps their attachments, so tests of visuals call Update after Tick.
 * RecordingEnvironment answers what the projectiles ask about world, ground and roofs, and its
 * FakeGraphics hands out model doubles and records what gets drawn. Both are shared through the
 * fixture, so loops over cases reset the list and the records between rounds. The last test covers
 * the node-reusing PooledNodeList by itself.
 */
#include "game/forgeline5/entities/Projectile.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/testing/ModelDoubles.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace kor::game {
namespace {

using graphics::SceneNode;
using testing::AttachmentLog;
using testing::ModelDouble;
using testing::RootedWorld;
using testing::SequenceSourceDouble;

// The kind is Npc even where a test uses it as a player; which reference finds it depends on the
// environment map it is entered in.
struct Standing : testing::StandingEntity {
    Standing(float x, float z, math::Quaternion rotation = {}) : StandingEntity(EntityKind::Npc, x, z, rotation) {}
};

// The graphics' side of the projectiles: definitions, one model double per graphic id (made at its
// first build), sequences and groups; models drawn are recorded by graphic id.
struct FakeGraphics final : SpotAnimServices {
    // The info is filled in even while the answer is Pending, so the returned answer alone tells
    // the caller whether the definition may be used.
    const LoadResult& FindEffectAnim(std::int32_t, EffectAnimInfo& info) override
    {
        info = definition;
        return *definitionAnswer;
    }
    const LoadResult& BuildModel(std::int32_t id, shared_ptr<AnimatedModel>& out) override
    {
        // With a Pending or Failed answer no double is made and out stays untouched, so models
        // holds entries only for graphics that were really built.
        if (!modelAnswer->IsReady())
            return *modelAnswer;
        shared_ptr<ModelDouble>& model = models[id];
        if (!model) {
            // The stamp carries the graphic id plus one, so graphic 0 gets stamp 1 and graphic 7
            // gets stamp 8. SubmitModel takes the one off again to recover the id.
            model = MakeShared<ModelDouble>(static_cast<std::uint32_t>(id) + 1);
            // The log pointer is copied when the double is made, and later builds of the same
            // graphic return that double, so a test must set attachmentLog before the first build.
            model->attachmentLog = attachmentLog;
        }
        out = model;
        return *modelAnswer;
    }
    SequenceSource& GetSequences() override { return sequences; }
    SequenceGroupRegistry* GetGroups() override { return &groups; }
    // The roof answers on this side are fixed. The roof test varies the functions of the same
    // names in RecordingEnvironment instead.
    std::int32_t FindRoofLevelBelow(std::int32_t, std::int32_t, std::int32_t) override { return 4; }
    bool IsRoofSearchOn() override { return false; }
    std::int32_t GetVisibleLevelLimit() override { return 3; }
    bool IsInRoofArea(std::int32_t, std::int32_t, std::int32_t) override { return false; }
    void PlaySound(const SpotAnimSoundPlay&) override {}
    void SubmitModel(AnimatedModel& model, const math::Matrix4&, graphics::BucketTable*, graphics::Renderer&,
                     const graphics::RenderList&, graphics::EffectRegistry&) override
    {
        submitted.push_back(static_cast<std::int32_t>(model.GetGeometryStamp()) - 1);
    }

    EffectAnimInfo definition;  // no sequence
    // Points at the shared LoadResult values, so a test switches the outcome of a load by
    // repointing it before the projectile asks.
    const LoadResult* definitionAnswer = &LoadResult::Ready();
    const LoadResult* modelAnswer = &LoadResult::Ready();
    std::map<std::int32_t, shared_ptr<ModelDouble>> models;
    std::shared_ptr<AttachmentLog> attachmentLog;
    SequenceSourceDouble sequences;
    SequenceGroupRegistry groups;
    std::vector<std::int32_t> submitted;  // graphic ids whose model the draw list took
};

// Records what the projectiles ask; ground and roofs are set per test.
struct RecordingEnvironment final : testing::WithEntityMaps<ProjectileEnvironment> {
    // Resetting this pointer is how a test takes the world away; Spawn then adds nothing.
    shared_ptr<WorldServices> world;
    // Flat ground at height 0 unless a test replaces it, so heights in most tests are plain flight
    // heights.
    std::function<std::int32_t(float, float)> ground = [](float, float) { return 0; };
    bool roofSearchOn = false;
    std::int32_t roofLevel = 4;
    std::int32_t visibleLimit = 3;
    bool inRoofArea = false;
    FakeGraphics graphics;
    std::vector<const AnimatedModel*> listed;  // models listed for the frame, in order

    shared_ptr<WorldServices> GetCurrentWorld() override { return world; }
    std::int32_t GetGroundHeight(std::int32_t, float x, float z) override { return ground(x, z); }
    // Answers with the object's own level whatever the position, so flying never moves a
    // projectile to another level.
    std::int32_t GetGroundLevelAt(const SceneObject& object, const math::Vector3&) override
    {
        return object.GetLevel();
    }
    std::int32_t FindRoofLevelBelow(std::int32_t, std::int32_t, std::int32_t) override { return roofLevel; }
    bool IsRoofSearchOn() override { return roofSearchOn; }
    std::int32_t GetVisibleLevelLimit() override { return visibleLimit; }
    bool IsInRoofArea(std::int32_t, std::int32_t, std::int32_t) override { return inRoofArea; }
    SpotAnimServices* GetGraphicServices() override { return &graphics; }
    // A fixed box 16 units wide for every model; it gives the projectile's node bounds to be
    // culled by.
    math::AABB GetModelBounds(const AnimatedModel&) override { return {{-8, -8, -8}, {8, 8, 8}}; }
    void ListAnimatedModel(AnimatedModel& model) override { listed.push_back(&model); }
};

// Gives each test a fresh rooted world and an empty list. Tests that loop over cases share one
// list, so each round has to leave it empty by expiry or Clear.
struct ProjectileTest : ::testing::Test {
    ProjectileTest() { environment.world = RootedWorld::Make(); }

    // Needs at least one live projectile. A wrong count is reported without ending the test, and
    // with several in the list the last one visited is returned. The reference holds only until
    // the projectile expires or the list is cleared.
    ProjectileEntity& Only()
    {
        ProjectileEntity* found = nullptr;
        list.ForEach([&](ProjectileEntity& p) { found = &p; });
        EXPECT_EQ(list.Size(), 1u);
        return *found;
    }
    static math::Vector3 At(const ProjectileEntity& p) { return p.GetPosition(); }

    // From a point to a point: start 5, end 10 (n = 6).
    static ProjectileLaunch PointToPoint(float fromX, float fromZ, std::int32_t toX, std::int32_t toZ)
    {
        ProjectileLaunch launch;
        launch.graphic = 7;
        // Both cycles are relative to the first tick. After Tick(1000) they become 1005 and 1010,
        // and since both ends count, the flight has 10 - 5 + 1 = 6 steps.
        launch.startCycle = 5;
        launch.endCycle = 10;
        launch.startX = static_cast<std::int32_t>(fromX);
        launch.startZ = static_cast<std::int32_t>(fromZ);
        launch.endX = toX;
        launch.endZ = toZ;
        return launch;
    }

    // Both ends are included: 1000 to 1004 makes five ticks.
    void TickThrough(std::int32_t from, std::int32_t to)
    {
        for (std::int32_t cycle = from; cycle <= to; ++cycle)
            list.Tick(cycle, 0);
    }

    // Declared before the list because the list is built from it; members are destroyed in reverse
    // order, so the list also goes first.
    RecordingEnvironment environment;
    ProjectileList list{environment};
};

TEST_F(ProjectileTest, CyclesBecomeAbsoluteOnFirstTickAndFlightEndsAfterEndCycle)
{
    for (bool loads : {true, false}) {
        SCOPED_TRACE(loads ? "definition loads" : "definition never loads");
        // A definition that stays Pending must not stop the clock: the cycles still become
        // absolute and the projectile still expires, though it never launches.
        environment.graphics.definitionAnswer = loads ? &LoadResult::Ready() : &LoadResult::Pending();
        list.Spawn(PointToPoint(1024, 1024, 1024 + 6 * 512, 1024));
        TickThrough(1000, 1004);
        ProjectileEntity& p = Only();
        EXPECT_EQ(p.GetStartCycle(), 1005);
        EXPECT_EQ(p.GetEndCycle(), 1010);
        EXPECT_FALSE(p.IsLaunched());
        // The start cycle both launches and makes the first step, so x is already one sixth of the
        // way: 1024 + 3072 / 6 = 1536.
        list.Tick(1005, 0);
        EXPECT_EQ(p.IsLaunched(), loads);
        if (loads) {
            EXPECT_FLOAT_EQ(At(p).x, 1024.0f + 512.0f);
        }
        // The end cycle still belongs to the flight: at 1010 the projectile stands on its target
        // and is still listed. The tick at 1011 removes it, after which p must not be used.
        TickThrough(1006, 1010);
        EXPECT_EQ(list.Size(), 1u);
        if (loads) {
            EXPECT_FLOAT_EQ(At(p).x, 1024.0f + 6 * 512.0f);
        }
        list.Tick(1011, 0);
        EXPECT_EQ(list.Size(), 0u);
    }
}

TEST_F(ProjectileTest, HeightsWithoutPitchRiseLinearlyAndPitchedFlightLandsOnTargetGround)
{
    ProjectileLaunch flat = PointToPoint(1024, 1024, 1024 + 6 * 512, 1024);
    flat.endHeight = 400;
    list.Spawn(flat);
    list.Tick(1000, 0);
    ProjectileEntity& p = Only();
    float previous = 0.0f;
    for (std::int32_t cycle = 1005; cycle <= 1010; ++cycle) {
        list.Tick(cycle, 0);
        // Without a pitch the climb is spread evenly over the six steps, about 66.67 each, and the
        // first step at 1005 already counts.
        EXPECT_NEAR(At(p).y - previous, 400.0f / 6.0f, 1e-3f) << cycle;
        previous = At(p).y;
    }
    list.Clear();

    // Ground 200 at the target's side, 0 at the source's: the flight ends 100 above it.
    environment.ground = [](float x, float) { return x > 3000.0f ? 200 : 0; };
    ProjectileLaunch pitched = flat;
    // The end height is measured from the ground at the target. The target's x is 4096, where the
    // ground is 200, so the flight must end at 200 + 100 = 300.
    pitched.endHeight = 100;
    pitched.pitch = 32;  // an eighth of a turn
    list.Spawn(pitched);
    list.Tick(1000, 0);
    ProjectileEntity& q = Only();
    // A full turn is 256 pitch units, so 32 / 256 of 2 pi gives pi / 4.
    EXPECT_NEAR(q.GetPitch(), std::numbers::pi_v<float> / 4.0f, 1e-6f);
    TickThrough(1005, 1010);
    EXPECT_NEAR(At(q).y, 300.0f, 1e-2f);
    EXPECT_NEAR(At(q).x, 1024.0f + 6 * 512.0f, 1e-2f);
}

TEST_F(ProjectileTest, StartDistanceMovesLaunchTowardTarget)
{
    for (std::int32_t distance : {0, 512}) {
        SCOPED_TRACE(distance);
        ProjectileLaunch launch = PointToPoint(1024, 1024, 1024 + 3072, 1024);
        launch.startDistance = distance;
        list.Spawn(launch);
        list.Tick(1000, 0);
        list.Tick(1005, 0);
        const float start = 1024.0f + static_cast<float>(distance);
        // The remaining way is split over the same six steps. With distance 512 the flight starts
        // at 1536 with 2560 left, so the first step ends near 1962.67; with distance 0 it ends at
        // 1536.
        EXPECT_FLOAT_EQ(At(Only()).x, start + (4096.0f - start) / 6.0f);
        list.Clear();
    }
}

TEST_F(ProjectileTest, LostAimPointKeepsLaunchVelocities)
{
    Standing npc(1024.0f + 3072.0f, 1024.0f);
    environment.npcs[5] = &npc.entity;
    ProjectileLaunch launch = PointToPoint(1024, 1024, -1, -1);
    // A reference keeps the kind in the upper 16 bits and the index in the lower ones: kind 1 is
    // looked up among the npcs, here at index 5.
    launch.target = 1u << 16 | 5;
    list.Spawn(launch);
    list.Tick(1000, 0);
    list.Tick(1005, 0);
    ProjectileEntity& p = Only();
    // Copied rather than referenced, because the next tick may write a new velocity and the
    // comparison needs the one from launch.
    const math::Vector3 launchVelocity = p.GetVelocity();
    EXPECT_FLOAT_EQ(launchVelocity.x, 512.0f);
    // From here the target reference finds nothing. The next tick has no aim point to steer by and
    // must carry on at 512 per cycle.
    environment.npcs.clear();
    const float before = At(p).x;
    list.Tick(1006, 0);
    EXPECT_FLOAT_EQ(p.GetVelocity().x, launchVelocity.x);
    EXPECT_FLOAT_EQ(At(p).x, before + launchVelocity.x);
    list.Clear();

    // No aim point at launch either: the projectile stays on its source.
    list.Spawn(PointToPoint(1024, 1024, -1, 2048));
    list.Tick(1000, 0);
    list.Tick(1005, 0);
    EXPECT_FLOAT_EQ(Only().GetVelocity().x, 0.0f);
    EXPECT_FLOAT_EQ(At(Only()).x, 1024.0f);
}

TEST_F(ProjectileTest, RotatedSourceOffsetTurnsWithSource)
{
    // Sine and cosine of 45 degrees. A quaternion holds half the angle, so y and w of this size
    // make a 90 degree turn about the y axis.
    const float half = std::sqrt(0.5f);
    struct Case {
        const char* name;
        math::Quaternion rotation;
        std::uint8_t rotate;
        // Expected shift from the npc's position. Turning with the source flips the sign at
        // default facing, so an offset of 128 lands at z -128; unrotated it stays at z +128.
        math::Vector3 added;
    };
    const Case cases[] = {
        {"default facing", {}, 1, {0.0f, 0.0f, -128.0f}},
        {"quarter turn", {0.0f, half, 0.0f, half}, 1, {-128.0f, 0.0f, 0.0f}},
        {"not rotated", {0.0f, half, 0.0f, half}, 0, {0.0f, 0.0f, 128.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Standing npc(2048.0f, 2048.0f, c.rotation);
        environment.npcs[9] = &npc.entity;
        // There is no aim point, so the velocity stays zero and the position after launch is
        // exactly source plus offset. The start of 0, 0 also shows that the source entity takes
        // precedence over the launch's own coordinates.
        ProjectileLaunch launch = PointToPoint(0, 0, -1, -1);
        launch.source = 1u << 16 | 9;
        launch.sourceOffset = {0, 128, c.rotate};
        list.Spawn(launch);
        list.Tick(1000, 0);
        list.Tick(1005, 0);
        EXPECT_NEAR(At(Only()).x, 2048.0f + c.added.x, 1e-3f);
        EXPECT_NEAR(At(Only()).z, 2048.0f + c.added.z, 1e-3f);
        // Clears while this round's npc is still alive, so no projectile is ticked with a source
        // that has gone.
        list.Clear();
    }
}

TEST_F(ProjectileTest, GroundFollowingKeepsStartHeightAboveGround)
{
    // The cast drops the fraction, and the expectation below repeats the same cast so both round
    // alike.
    environment.ground = [](float x, float) { return static_cast<std::int32_t>(x / 16.0f); };
    ProjectileLaunch launch = PointToPoint(1024, 1024, 1024 + 3072, 1024);
    launch.followsGround = true;
    launch.startHeight = 50;
    list.Spawn(launch);
    list.Tick(1000, 0);
    ProjectileEntity& p = Only();
    for (std::int32_t cycle = 1005; cycle <= 1010; ++cycle) {
        list.Tick(cycle, 0);
        // The height is taken from the ground under the new position, not under the start: after
        // the first step x is 1536, the ground is 96 and y must be 146.
        EXPECT_FLOAT_EQ(At(p).y, static_cast<float>(static_cast<std::int32_t>(At(p).x / 16.0f) + 50)) << cycle;
    }
}

TEST_F(ProjectileTest, OrientationFollowsVelocity)
{
    ProjectileLaunch launch = PointToPoint(1024, 1024, 1024 + 3072, 1024);
    launch.endHeight = 3072;  // climbs as fast as it travels: 45 degrees
    list.Spawn(launch);
    list.Tick(1000, 0);
    list.Tick(1005, 0);
    const math::Quaternion& r = Only().GetNode()->localRotation;
    // Yaw atan2(+x, 0) = pi / 2 turned by pi to -pi / 2; pitch pi / 4 about x; yaw applied last.
    const float yaw = -std::numbers::pi_v<float> / 2.0f;
    const float pitch = std::numbers::pi_v<float> / 4.0f;
    // Half of the yaw, -pi / 4, gives y of about -0.707 and w of about 0.707. The components are
    // compared one by one, so the overall sign matters too, although a negated quaternion
    // describes the same turn.
    math::Quaternion expected{0.0f, std::sin(yaw / 2), 0.0f, std::cos(yaw / 2)};
    expected.Multiply({std::sin(pitch / 2), 0.0f, 0.0f, std::cos(pitch / 2)});
    EXPECT_NEAR(r.x, expected.x, 1e-5f);
    EXPECT_NEAR(r.y, expected.y, 1e-5f);
    EXPECT_NEAR(r.z, expected.z, 1e-5f);
    EXPECT_NEAR(r.w, expected.w, 1e-5f);
}

TEST_F(ProjectileTest, ListKeepsHundredAndNeedsWorld)
{
    // Every spawn gets its own graphic id, and so its own model double, which lets the checks
    // below tell which projectile was dropped. Ticking at the same cycle throughout keeps any of
    // them from expiring.
    for (std::int32_t i = 0; i < 101; ++i) {
        ProjectileLaunch launch = PointToPoint(0, 0, 512, 512);
        launch.graphic = i;
        list.Spawn(launch);
        list.Tick(1000, 0);  // loads the graphic, so releasing it shows
    }
    EXPECT_EQ(list.Size(), 100u);
    std::vector<std::int32_t> graphics;
    list.ForEach([&](ProjectileEntity& p) { graphics.push_back(p.GetGraphic()); });
    // The list runs from oldest to newest: the spawn of graphic 100 pushed out graphic 0, leaving
    // 1 to 100.
    EXPECT_EQ(graphics.front(), 1);
    EXPECT_EQ(graphics.back(), 100);
    EXPECT_EQ(environment.graphics.models[0]->sharedReleases, 1) << "the oldest let its model go";
    EXPECT_EQ(environment.graphics.models[1]->sharedReleases, 0);
    // Each live projectile has one node under the world's root, so the dropped one must have taken
    // its node away as well.
    EXPECT_EQ(environment.world->GetRootNode()->GetChildren().Size(), 100u);

    list.Clear();
    EXPECT_EQ(environment.world->GetRootNode()->GetChildren().Size(), 0u);
    environment.world.Reset();
    list.Spawn(PointToPoint(0, 0, 512, 512));
    EXPECT_EQ(list.Size(), 0u);
}

TEST_F(ProjectileTest, ReversedOrZeroLengthFlightStaysFinite)
{
    // End one cycle before start (n = 0) and well before it (n < 0), stepped past the start.
    for (std::int32_t end : {5, 1}) {
        SCOPED_TRACE(end);
        ProjectileLaunch launch = PointToPoint(1024, 1024, 2048, 1024);
        launch.startCycle = 6;
        launch.endCycle = end;
        launch.endHeight = 200;
        list.Spawn(launch);
        list.Tick(1000, 0);
        ProjectileEntity& p = Only();
        // Steps the projectile directly, because cycle 1006 is already past both absolute ends,
        // 1005 and 1001, and a list tick would drop it before its position could be checked.
        p.Step(1006, 0);
        EXPECT_TRUE(p.IsLaunched());
        EXPECT_TRUE(std::isfinite(At(p).x));
        EXPECT_TRUE(std::isfinite(At(p).y));
        // One cycle: straight onto the aim point, never away from it.
        EXPECT_FLOAT_EQ(At(p).x, 2048.0f);
        EXPECT_FLOAT_EQ(At(p).y, 200.0f);
        list.Tick(1007, 0);
        EXPECT_EQ(list.Size(), 0u);
    }
}

TEST_F(ProjectileTest, PlayerReferencesOutsideTheSlotRangeResolveToNothing)
{
    Standing player(4096.0f, 4096.0f);
    // Players stand even in the slots that must be refused, so a refusal can only come from the
    // range check and not from an empty slot.
    for (std::uint16_t slot : {0, 1, 2047, 2048, 65535})
        environment.players[slot] = &player.entity;
    struct Case {
        std::uint16_t slot;
        bool resolves;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2047, true}, Case{2048, false}, Case{65535, false}}) {
        SCOPED_TRACE(c.slot);
        environment.playerLookups.clear();
        ProjectileLaunch launch = PointToPoint(1024, 1024, -1, -1);
        launch.source = 2u << 16 | c.slot;
        list.Spawn(launch);
        list.Tick(1000, 0);
        list.Tick(1005, 0);
        // A refused source leaves the launch's own start of 1024. There is no aim point, so x
        // shows directly which of the two positions was used.
        EXPECT_FLOAT_EQ(At(Only()).x, c.resolves ? 4096.0f : 1024.0f);
        // A slot out of range must be turned away before the environment is asked at all, so no
        // lookup may be recorded.
        EXPECT_EQ(!environment.playerLookups.empty(), c.resolves);
        list.Clear();
    }
}

TEST_F(ProjectileTest, CanDrawFollowsRoofs)
{
    graphics::Renderer renderer;
    graphics::EffectRegistry registry(nullptr, false);
    graphics::RenderList drawList;
    graphics::BucketTable tables[graphics::kBucketTableCount];
    ProjectileLaunch launch = PointToPoint(1024, 1024, 2048, 1024);
    launch.level = 1;
    list.Spawn(launch);
    list.Tick(1000, 0);
    EXPECT_FALSE(Only().IsDrawable());  // not positioned or started yet
    struct Case {
        bool searchOn;
        std::int32_t roofLevel;
        std::int32_t limit;
        bool inArea;
        bool drawn;
    };
    // The projectile is on level 1. With the search off it shows when the roof level is -1 or the
    // visible limit reaches its level; roofs at 0, 2 and 4 hide it under a limit of 0. With the
    // search on, only standing in a roof area hides it.
    const Case cases[] = {
        {false, -1, 0, false, true}, {false, 4, 0, false, false}, {false, 0, 0, false, false},
        {false, 0, 1, false, true},  {false, 2, 0, false, false}, {true, 0, 0, false, true},
        {true, 0, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.searchOn << " " << c.roofLevel << " " << c.limit << " " << c.inArea);
        environment.roofLevel = c.roofLevel;
        environment.visibleLimit = c.limit;
        environment.inRoofArea = c.inArea;
        // A fresh step picks the roof level up (the search only looks while it is off).
        list.Clear();
        environment.roofSearchOn = false;
        list.Spawn(launch);
        list.Tick(1000, 0);
        list.Tick(1005, 0);
        // Switched only after the step has stored the roof level, so the case's setting affects
        // the drawing decision alone.
        environment.roofSearchOn = c.searchOn;
        ProjectileEntity& q = Only();
        q.Update(nullptr, 1005, {});
        EXPECT_EQ(q.IsDrawable(), c.drawn);
        // The view culls it by its graphic's box and draws the graphic only when it can be drawn.
        EXPECT_TRUE(q.GetNode()->HasFlag(graphics::SceneNode::kHasBounds));
        environment.graphics.submitted.clear();
        q.CollectDrawEntries(tables, renderer, nullptr, drawList, registry);
        // The launch's graphic is 7, so exactly one 7 is expected when drawn and nothing at all
        // when hidden.
        EXPECT_EQ(environment.graphics.submitted, c.drawn ? std::vector<std::int32_t>{7} : std::vector<std::int32_t>{});
    }
}

// The graphic's sequence plays through the flight: the model takes its pose every update, is
// listed for the frame's preparation, and the sequence starts again when it ends.
TEST_F(ProjectileTest, TheGraphicsSequencePosesItsModelThroughTheFlight)
{
    constexpr std::int32_t kSequence = 12;
    AnimationClock::Get().now = 1'000'000'000'000ull;
    environment.graphics.definition.sequenceId = kSequence;
    environment.graphics.sequences.Add(kSequence, {1, 1}).info.maxLoops = 1;
    list.Spawn(PointToPoint(1024, 1024, 1024 + 3072, 1024));
    list.Tick(1000, 0);
    ProjectileEntity& p = Only();
    // An assertion that ends the test, since the checks below go through the playback and its
    // player.
    ASSERT_TRUE(p.GetPlayback() && p.GetPlayback()->player);
    const shared_ptr<ModelDouble>& model = environment.graphics.models[7];
    // Cycle 1000 is before the start at 1005, so this update must neither pose the model nor list
    // it for the frame.
    list.Update(nullptr, 1000, {});
    EXPECT_FALSE(model->sharedPose) << "not started yet";
    EXPECT_TRUE(environment.listed.empty());
    for (std::int32_t cycle = 1005; cycle <= 1010; ++cycle) {
        list.Tick(cycle, 0);
        list.Update(nullptr, static_cast<std::uint32_t>(cycle), {});
        // Two frames of one cycle, played once: started again whenever they end.
        EXPECT_FALSE(p.GetPlayback()->player->ended) << cycle;
    }
    EXPECT_TRUE(p.IsLaunched());
    EXPECT_TRUE(model->sharedPose) << "the model shows the sequence's pose";
    // One listing for each update from 1005 to 1010. The update at 1000 adds none.
    EXPECT_EQ(environment.listed.size(), 6u);
    EXPECT_EQ(environment.listed.back(), model.Get());
    // The sequence also ages once per flight cycle, so the early update at 1000 must not count.
    EXPECT_EQ(environment.graphics.sequences.aged[kSequence], 6);
}

// The server's sequence group holds the launch until its counter moves on; a projectile made
// outside a group flies at once.
TEST_F(ProjectileTest, ASequenceGroupHoldsTheLaunch)
{
    constexpr std::int32_t kSequence = 12;
    environment.graphics.definition.sequenceId = kSequence;
    environment.graphics.sequences.Add(kSequence);
    // Set before the spawn, because a projectile joins the group whose counter is current at the
    // time it is made.
    environment.graphics.groups.counter = 3;
    list.Spawn(PointToPoint(1024, 1024, 1024 + 3072, 1024));
    ProjectileEntity& p = Only();
    EXPECT_EQ(p.GetGroupHandle().groupId, 3u);
    // Runs past the start cycle 1005, so only the group can be what holds the launch back.
    TickThrough(1000, 1006);
    EXPECT_FALSE(p.IsLaunched()) << "the group is still being filled";
    environment.graphics.groups.OnSequenceGroupTick();
    // The launch comes late but still inside the flight, which lasts to 1010; otherwise the
    // projectile would have expired instead.
    TickThrough(1007, 1008);
    EXPECT_TRUE(p.IsLaunched());
    // The group is left during Update, not Tick, and a group id of 0 means no group.
    list.Update(nullptr, 1008, {});
    EXPECT_EQ(p.GetGroupHandle().groupId, 0u) << "left once let go";
}

// A graphic that can show no sequence (its model failed, or the sequence does not exist) still
// flies; one whose definition never comes stays unseen.
TEST_F(ProjectileTest, AGraphicWithoutAPlayableSequenceStillFlies)
{
    constexpr std::int32_t kSequence = 12;
    environment.graphics.definition.sequenceId = kSequence;
    struct Case {
        const char* name;
        const LoadResult* model;
        SequenceSource::Lookup lookup;
        bool drawsModel;
    };
    // Without a model the sequence's frames have nothing to be prepared for: they never load.
    const Case cases[] = {
        {"failed model", &LoadResult::Failed(), SequenceSource::Lookup::Found, false},
        {"missing sequence", &LoadResult::Ready(), SequenceSource::Lookup::Missing, true},
    };
    graphics::Renderer renderer;
    graphics::EffectRegistry registry(nullptr, false);
    graphics::RenderList drawList;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        environment.graphics.modelAnswer = c.model;
        // Drops the previous round's entry so that Add starts from a fresh sequence. The lookup
        // and loading flags have to be set before the spawn, as the projectile asks for them from
        // then on.
        environment.graphics.sequences.sequences.clear();
        SequenceSourceDouble::Sequence& sequence = environment.graphics.sequences.Add(kSequence);
        sequence.lookup = c.lookup;
        sequence.loading = true;
        list.Spawn(PointToPoint(1024, 1024, 1024 + 3072, 1024));
        TickThrough(1000, 1005);
        ProjectileEntity& p = Only();
        EXPECT_TRUE(p.IsLaunched());
        // The flight keeps its normal timing: the first step at 1005 is made on schedule although
        // the frames are still loading.
        EXPECT_FLOAT_EQ(At(p).x, 1024.0f + 512.0f);
        list.Update(nullptr, 1005, {});
        environment.graphics.submitted.clear();
        p.CollectDrawEntries(nullptr, renderer, nullptr, drawList, registry);
        // A failed model leaves nothing to submit, while a missing sequence still draws the model
        // without a pose.
        EXPECT_EQ(environment.graphics.submitted.size(), c.drawsModel ? 1u : 0u);
        list.Clear();
    }
}

// The model's particle emitters and attached effects are made once the projectile is positioned,
// follow it every update, move their particles with each short step, draw with it and go when it
// expires.
TEST_F(ProjectileTest, TheModelsParticleAttachmentsFlyWithIt)
{
    auto log = std::make_shared<AttachmentLog>();
    environment.graphics.attachmentLog = log;
    struct Case {
        const char* name;
        std::int32_t toX;
        // Calls expected from the second flight update. A step of 3072 / 6 = 512 shifts the
        // particles along; a step of 12288 / 6 = 2048 is too long for that, so only the update
        // remains.
        std::vector<std::string> stepped;
    };
    const Case cases[] = {
        {"short steps", 1024 + 3072, {"translate 512 0 0", "update 8"}},
        {"steps longer than a particle shift", 1024 + 6 * 2048, {"update 8"}},
    };
    graphics::Renderer renderer;
    graphics::EffectRegistry registry(nullptr, false);
    graphics::RenderList drawList;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->calls.clear();
        list.Spawn(PointToPoint(1024, 1024, c.toX, 1024));
        list.Tick(1000, 0);
        list.Update(nullptr, 1000, {});
        EXPECT_TRUE(log->calls.empty()) << "nothing before the flight";
        list.Tick(1005, 0);
        list.Update(nullptr, 1005, {});
        // The attachments are made at the projectile's first flight position, so there is no
        // earlier position to shift from and no translate appears.
        EXPECT_EQ(log->calls, std::vector<std::string>{"update 8"});
        log->calls.clear();
        list.Tick(1006, 0);
        list.Update(nullptr, 1006, {});
        EXPECT_EQ(log->calls, c.stepped);
        Only().CollectDrawEntries(nullptr, renderer, nullptr, drawList, registry);
        EXPECT_EQ(log->calls.back(), "submit");
        log->calls.clear();
        // Cycle 1011 is the first one past the end, so expiry happens in its tick and the last
        // recorded call must be the retirement.
        TickThrough(1007, 1011);
        EXPECT_EQ(list.Size(), 0u);
        EXPECT_EQ(log->calls.back(), "gone") << "the systems retire with the projectile";
    }
}

TEST(PooledNodeListTest, ReusesNodesAndGrowsPastItsBlock)
{
    // The block holds two nodes, so "a" and "b" fill it and "c" is the first to need an allocation
    // of its own.
    PooledNodeList<std::string, 2> list;
    list.EmplaceBack("a");
    auto* b = &list.EmplaceBack("b");
    list.EmplaceBack("c");  // past the block: allocated, freed with the list
    // Takes out "b" from the middle, which checks that its neighbours are linked to each other.
    // Afterwards b serves only as an address to compare with.
    list.Erase(list.Front()->next);
    std::vector<std::string> order;
    for (auto* node = list.Front(); node; node = node->next)
        order.push_back(node->Value());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "c"}));
    // The freed node comes back first.
    EXPECT_EQ(&list.EmplaceBack("d"), b);
    // Reusing the old slot does not bring back the old place in the order: "d" sits in b's memory
    // but is linked in at the end.
    EXPECT_EQ(list.Back()->Value(), "d");
    EXPECT_EQ(list.Size(), 3u);
    list.Clear();
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.Front(), nullptr);
}

}  // namespace
}  // namespace kor::game
