/*
 * Runs a SpotAnimEntity against fake services whose answers are plain fields that a test can
 * change between calls. The usual path is Make, then BuildModel or Tick, then DrawPass or
 * CollectDrawEntries; the tests then read what the model double and the services recorded. Nothing
 * is drawn until the entity has had its first Tick, so the order of these calls matters. Time
 * comes from the shared AnimationClock, which the fixture resets for each test and moves one frame
 * per Tick. The last test puts pooled entities under a real SpotAnimList to show that finished
 * ones leave it.
 */
#include "game/forgeline5/entities/SpotAnimEntity.h"

#include "core/math/Quaternion.h"
#include "game/forgeline5/entities/PlacedNode.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"
#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/testing/ModelDoubles.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace kor::game {
namespace {

using graphics::SceneNode;
using testing::ModelDouble;

// The fake definition names this id and the fixture registers a sequence under it, so an entity
// made with the defaults has something to play.
constexpr std::int32_t kSequence = 7;

// Stands in for the game around the entity: it answers from its fields and keeps lists of the
// sounds, submissions and ground requests it received.
struct FakeSpotAnimServices final : SpotAnimServices {
    const LoadResult& FindEffectAnim(std::int32_t, EffectAnimInfo& info) override
    {
        // The definition is written even with a pending or failed answer, so only the returned
        // result tells the caller whether it may be used.
        info = definition;
        return *definitionAnswer;
    }
    const LoadResult& BuildModel(std::int32_t, shared_ptr<AnimatedModel>& out) override
    {
        // Counted before the answer is chosen, so pending and failed requests are included.
        ++builds;
        // The model is handed out only with a ready answer; otherwise the caller's pointer stays
        // as it was.
        if (modelAnswer->IsReady())
            out = model;
        return *modelAnswer;
    }
    SequenceSource& GetSequences() override { return sequences; }
    SequenceGroupRegistry* GetGroups() override { return groupsOverride ? groupsOverride : &groups; }
    std::int32_t FindRoofLevelBelow(std::int32_t, std::int32_t, std::int32_t) override { return roofBelow; }
    bool IsRoofSearchOn() override { return roofSearch; }
    std::int32_t GetVisibleLevelLimit() override { return levelLimit; }
    bool IsInRoofArea(std::int32_t, std::int32_t, std::int32_t) override { return inRoofArea; }
    void PlaySound(const SpotAnimSoundPlay& play) override { sounds.push_back(play); }
    void SubmitModel(AnimatedModel& shown, const math::Matrix4& world, graphics::BucketTable*, graphics::Renderer&,
                     const graphics::RenderList&, graphics::EffectRegistry&) override
    {
        EXPECT_EQ(&shown, model.Get());
        submitted.push_back(world);
    }
    bool OrientToGround(std::int32_t level, const AnimatedModel&, math::Matrix4& matrix) override
    {
        // Noted before the answer is chosen, so a request the ground cannot meet is still seen by
        // the test.
        orientedOn.push_back(level);
        if (!groundKnown)
            return false;
        // Only this cell is changed, so a test can tell a tilted matrix by its 0.5 and an upright
        // one by its 0.
        matrix.m[0][1] = 0.5f;  // the ground rises along x
        return true;
    }

    EffectAnimInfo definition{kSequence, false, 0.0f, true};
    // Pointers to the shared results, so a test can move an answer from pending to ready on an
    // entity that already exists.
    const LoadResult* definitionAnswer = &LoadResult::Ready();
    const LoadResult* modelAnswer = &LoadResult::Ready();
    // One model serves every entity built from these services, so its draws and its transform
    // carry over when a test makes several entities.
    shared_ptr<ModelDouble> model = MakeShared<ModelDouble>(1);
    int builds = 0;
    testing::SequenceSourceDouble sequences;
    SequenceGroupRegistry groups;
    SequenceGroupRegistry* groupsOverride = nullptr;  // groups that outlive the services
    // With the search off, a roof level of 4 and a limit of 3 leave an entity on level 0 drawable,
    // so tests that do not deal with roofs need not set them.
    std::int32_t roofBelow = 4;
    bool roofSearch = false;
    std::int32_t levelLimit = 3;
    bool inRoofArea = false;
    std::vector<SpotAnimSoundPlay> sounds;
    std::vector<math::Matrix4> submitted;
    std::vector<std::int32_t> orientedOn;
    bool groundKnown = true;
};

// Gives options with no group set here. The fake services ignore the id, so 3 stands for no
// particular graphic.
SpotAnimEntity::Playback Playback(std::int32_t startDelay = 0)
{
    SpotAnimEntity::Playback playback;
    playback.spotAnimId = 3;
    playback.startDelay = startDelay;
    return playback;
}

class SpotAnimEntityTest : public ::testing::Test {
protected:
    SpotAnimEntityTest()
    {
        // The clock is shared between tests, so each one starts it again at the same time.
        AnimationClock::Get().now = 1'000'000'000'000ull;
        // Twenty frames of length 1 outlast the few ticks most tests make, so the sequence does
        // not end in the middle of them.
        services.sequences.Add(kSequence, std::vector<std::int32_t>(20, 1));
    }

    // Builds an entity on a new node and keeps it in the fixture. A second call destroys the
    // earlier entity, so a reference from an earlier call must not be used afterwards. A null
    // parent means the root of the world.
    SpotAnimEntity& Make(SceneNode* parent = nullptr, SpotAnimEntity::Placement placement = {},
                         SpotAnimEntity::Playback playback = Playback())
    {
        SceneNode* node = CreateNodeUnder(parent ? parent : world->GetRootNode(), 0);
        spot = std::make_unique<SpotAnimEntity>(services, node, world, placement, playback);
        // The node has to know its owner, because the view finds the entity through it.
        node->SetOwner(spot.get());
        return *spot;
    }

    // Moves time on by one frame and then updates the entity. The clock goes first so that the
    // update already sees the new time.
    void Tick()
    {
        ++tick;
        AnimationClock::Get().now += FramePlayer::kNsPerFrame;
        spot->Tick(static_cast<std::int32_t>(tick));
    }

    // Members are destroyed in reverse order, so the entity goes first, while its world and
    // services still exist.
    FakeSpotAnimServices services;
    shared_ptr<WorldServices> world = testing::RootedWorld::Make();
    std::uint32_t tick = 50;
    std::unique_ptr<SpotAnimEntity> spot;
};

// Covers four ways in which a graphic can turn out to have nothing to play: the definition fails,
// the model fails, the sequence id is -1, or the id is not registered. In each case the entity
// must report itself finished, or a list would keep it for good.
TEST_F(SpotAnimEntityTest, ASpotAnimThatCanNeverPlayFinishesAndLeavesItsGroup)
{
    struct Case {
        const char* name;
        const LoadResult* definition;
        const LoadResult* model;
        std::int32_t sequence;
    };
    const Case cases[] = {
        {"no definition", &LoadResult::Failed(), &LoadResult::Ready(), kSequence},
        {"no model", &LoadResult::Ready(), &LoadResult::Failed(), kSequence},
        {"no sequence", &LoadResult::Ready(), &LoadResult::Ready(), -1},
        {"a sequence that does not exist", &LoadResult::Ready(), &LoadResult::Ready(), 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.definitionAnswer = c.definition;
        services.modelAnswer = c.model;
        services.definition.sequenceId = c.sequence;
        SpotAnimEntity::Playback playback = Playback();
        playback.groupSync = true;
        // One past the counter, so the group is still waiting when the entity joins it.
        playback.syncGroupId = static_cast<std::int32_t>(services.groups.counter) + 1;
        SpotAnimEntity& entity = Make(nullptr, {}, playback);
        // The constructor alone joins the group; no update is needed for it.
        ASSERT_EQ(services.groups.GetGroupCount(), 1u);
        EXPECT_FALSE(entity.IsFinished());
        // True means that the matter is settled and need not be asked again, not that there is
        // something to draw.
        EXPECT_TRUE(entity.BuildModel(tick));
        EXPECT_FALSE(entity.IsReady());
        EXPECT_FALSE(entity.IsDrawable());
        EXPECT_TRUE(entity.IsFinished() && entity.IsPlaybackDone()) << "the list removes it at once";
        EXPECT_EQ(services.groups.GetGroupCount(), 0u) << "it no longer holds its group back";
        // Dropped here so that the next case changes the answers with no entity left over from
        // this one.
        spot.reset();
    }
}

// Walks one entity through each stage of loading. BuildModel returns false as long as a later call
// may still succeed, and the entity must ask again each time instead of giving up.
TEST_F(SpotAnimEntityTest, PendingDefinitionsAndModelsAreAskedAgainAndEarlyModelsDropped)
{
    SpotAnimEntity& entity = Make();
    services.definitionAnswer = &LoadResult::Pending();
    EXPECT_FALSE(entity.BuildModel(tick));
    services.definitionAnswer = &LoadResult::Ready();
    services.modelAnswer = &LoadResult::Pending();
    EXPECT_FALSE(entity.BuildModel(tick));
    services.modelAnswer = &LoadResult::Ready();
    // The answer is ready but the model itself is not, so the entity has to check the model's own
    // state as well.
    services.model->loadState = 3;
    EXPECT_FALSE(entity.BuildModel(tick));
    EXPECT_FALSE(entity.GetModel()) << "a model below state 4 is dropped";
    services.model->loadState = AnimatedModel::kReady;
    EXPECT_TRUE(entity.BuildModel(tick));
    EXPECT_TRUE(entity.IsReady());
    // The pending definition stopped the first call before it reached the model. The pending, the
    // early and the ready model make the three requests.
    EXPECT_EQ(services.builds, 3);
    EXPECT_FALSE(entity.NeverPlays());
}

TEST_F(SpotAnimEntityTest, StartDelayHidesTheGraphicForItsFrameUnits)
{
    SpotAnimEntity& entity = Make(nullptr, {}, Playback(5));
    // The model is built here, so the empty draw list below is due to the missing update and not
    // to a missing model.
    entity.BuildModel(tick);
    entity.DrawPass(0, 0);
    EXPECT_TRUE(services.model->draws.empty()) << "nothing is drawn before the first update";
    // Tick moves the clock before it updates, so this is the time of the first update, from which
    // the delay is counted.
    const std::uint64_t start = AnimationClock::Get().now + FramePlayer::kNsPerFrame;
    // The tick number starts at 50, so the loop gives up after 50 rounds if the graphic never
    // appears.
    while (services.model->draws.empty() && tick < 100) {
        Tick();
        entity.DrawPass(0, 0);
    }
    EXPECT_EQ(AnimationClock::Get().now - start, 100'000'000u) << "5 frame units of 20 ms";
    EXPECT_TRUE(services.model->sharedPose) << "the model is posed by the entity's controller";
}

// The model's particle emitters and attached effects are made at the first update, follow the
// model every update, are drawn after it and go when the entity leaves its world.
TEST_F(SpotAnimEntityTest, TheModelsParticleAttachmentsFollowItAndGoWithIt)
{
    // The log is shared with the model double, so the test can still read it after the entity has
    // let its instances go.
    auto log = std::make_shared<testing::AttachmentLog>();
    services.model->attachmentLog = log;
    SpotAnimEntity& entity = Make();
    entity.BuildModel(tick);
    EXPECT_TRUE(log->calls.empty()) << "nothing before the first update";
    Tick();
    Tick();
    // Two updates give one rebind and two updates: the instances are made once and then only
    // carried along.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"rebind 1", "update 1", "update 1"}));
    entity.DrawPass(0, 0);
    EXPECT_EQ(log->calls.back(), "draw 0 after 1");
    entity.ShiftParticles({5.0f, 0.0f, -3.0f});
    EXPECT_EQ(log->calls.back(), "translate 5 0 -3") << "the carrier's short move";
    entity.ReleaseFromWorld();
    // Emptied after the release, so that only calls caused by the following draw would show up.
    log->calls.clear();
    entity.DrawPass(0, 0);
    EXPECT_TRUE(log->calls.empty()) << "the instances went with the world";
}

// A graphic whose group number equals the counter has to wait; once the counter has passed that
// number it starts and gives up its place in the group.
TEST_F(SpotAnimEntityTest, AGroupHoldsThePlaybackUntilTheCounterMovesOn)
{
    SpotAnimEntity::Playback playback = Playback();
    playback.groupSync = true;
    services.groups.counter = 9;
    playback.syncGroupId = 9;
    SpotAnimEntity& entity = Make(nullptr, {}, playback);
    Tick();
    Tick();
    entity.DrawPass(0, 0);
    EXPECT_TRUE(services.model->draws.empty());
    // Two updates have passed and the player is still on frame 0, so the time spent waiting does
    // not skip the start of the sequence.
    EXPECT_EQ(entity.GetPlayback()->player->frame, 0u);
    services.groups.OnSequenceGroupTick();
    Tick();
    Tick();
    entity.DrawPass(0, 0);
    EXPECT_EQ(services.model->draws.size(), 1u);
    // Group 0 means that the entity is in no group.
    EXPECT_EQ(entity.GetGroupHandle().groupId, 0u) << "a started graphic leaves its group";
}

// Tries the four combinations of the reversed and detached flags on a parent that turns. They
// decide which way the offset points and whether an ordinary update writes the position again or
// only a forced one does.
TEST_F(SpotAnimEntityTest, OffsetsFollowTheParentByTheirFlags)
{
    testing::StandingEntity parent(EntityKind::Npc, 1024.0f, 2048.0f);
    world->GetRootNode()->AddChild(parent.entity.GetNode());
    SceneNode& parentNode = *parent.entity.GetNode();
    // Turns the parent about the y axis. A quaternion holds half the angle, so a quarter turn
    // gives about 0.707 for both y and w.
    const auto turn = [&](float yaw) {
        parentNode.localRotation = {0.0f, std::sin(yaw / 2.0f), 0.0f, std::cos(yaw / 2.0f)};
        // The rotation is written straight into the node, so the node and its children must be
        // marked for their world transforms to be worked out again.
        parentNode.MarkDirtyRecursive(0x45);
    };
    // Makes an entity under the parent with an offset of 128 along x. Each call destroys the
    // entity of the call before it.
    const auto place = [&](bool reversed, bool detached) -> SpotAnimEntity& {
        SpotAnimEntity::Placement placement;
        placement.offsetX = 128;
        placement.offsetReversed = reversed;
        placement.detachedRotation = detached;
        return Make(&parentNode, placement);
    };

    // Both flags clear: the offset keeps its world direction however the parent turns.
    SpotAnimEntity& east = place(false, false);
    for (const float yaw : {0.0f, std::numbers::pi_v<float> / 2.0f, 2.0f}) {
        turn(yaw);
        // The false asks for an ordinary update, not a forced one. It has to undo the parent's
        // turn, so the world position stays at x 1152 and z 2048 for all three angles.
        east.UpdateAttachedPosition(false);
        const math::Matrix4& at = east.GetNode()->GetWorldTransform();
        EXPECT_NEAR(at.m[3][0], 1024.0f + 128.0f, 0.01f) << yaw;
        EXPECT_NEAR(at.m[3][2], 2048.0f, 0.01f) << yaw;
    }

    // The parent is turned before the next entity is made, because the checks that follow read the
    // position set at construction.
    turn(std::numbers::pi_v<float> / 2.0f);
    SpotAnimEntity& turned = place(true, true);
    // Reversed and turned with the parent: a quarter turn takes -x to the parent's +z side.
    EXPECT_NEAR(turned.GetNode()->localPosition.x, 0.0f, 0.01f);
    EXPECT_NEAR(turned.GetNode()->localPosition.z, 128.0f, 0.01f);
    // The node takes no rotation from its parent, so the turn has to be worked into the offset
    // itself.
    EXPECT_TRUE(turned.GetNode()->HasFlag(SceneNode::kNoParentRotation));

    SpotAnimEntity& reversed = place(true, false);
    EXPECT_EQ(reversed.GetNode()->localPosition.x, -128.0f);
    // Zeroed so that the check can tell whether the update wrote the position or left it alone.
    reversed.GetNode()->localPosition = {};
    reversed.UpdateAttachedPosition(false);
    EXPECT_EQ(reversed.GetNode()->localPosition.x, 0.0f) << "only a forced update places it";

    // The parent still stands at a quarter turn, yet the offset comes out as plain 128 along x:
    // detached and not reversed, it does not turn with the parent.
    SpotAnimEntity& detached = place(false, true);
    detached.GetNode()->localPosition = {};
    detached.UpdateAttachedPosition(false);
    EXPECT_EQ(detached.GetNode()->localPosition.x, 128.0f) << "placed on every update";
    // The entity's node hangs under the parent's node, so it must go before the parent does.
    spot.reset();
    // The world outlives the local parent, so the parent's node is taken out of the root before it
    // is destroyed.
    parent.entity.GetNode()->GetParent()->RemoveChild(parent.entity.GetNode());
}

TEST_F(SpotAnimEntityTest, TheDefinitionsRotationAddsToTheYaw)
{
    for (const float rotation : {0.0f, 0.5f}) {
        services.definition.rotation = rotation;
        SpotAnimEntity::Placement placement;
        placement.yaw = 0.25f;
        SpotAnimEntity& entity = Make(nullptr, placement);
        // Before the model is built only the placement's yaw counts: half of 0.25 is 0.125.
        EXPECT_FLOAT_EQ(entity.GetNode()->localRotation.y, std::sin(0.125f));
        entity.BuildModel(tick);
        // Building adds the definition's rotation. For 0.5 the sum is 0.75, and the quaternion
        // holds the sine and cosine of 0.375.
        EXPECT_FLOAT_EQ(entity.GetNode()->localRotation.y, std::sin((rotation + 0.25f) / 2.0f)) << rotation;
        EXPECT_FLOAT_EQ(entity.GetNode()->localRotation.w, std::cos((rotation + 0.25f) / 2.0f)) << rotation;
    }
}

TEST_F(SpotAnimEntityTest, RoofsHideItUnlessItIgnoresHiding)
{
    struct Case {
        bool search, inArea;
        std::int32_t roofBelow, limit, level;
        bool drawable;
    };
    // With the search off and a roof level of 1, an entity on level 2 is hidden at limit 1 and
    // shown at limit 2. With the search on, the last two rows differ only in the roof area, and
    // that decides.
    const Case cases[] = {
        {false, false, 4, 3, 0, true}, {false, false, 1, 1, 2, false}, {false, false, 1, 2, 2, true},
        {true, true, 4, 3, 0, false},  {true, false, 4, 3, 0, true},
    };
    for (const Case& c : cases) {
        for (const bool ignore : {false, true}) {
            services.roofSearch = c.search;
            services.inRoofArea = c.inArea;
            services.roofBelow = c.roofBelow;
            services.levelLimit = c.limit;
            SpotAnimEntity::Placement placement;
            placement.level = c.level;
            SpotAnimEntity::Playback playback = Playback();
            playback.ignoreHiding = ignore;
            SpotAnimEntity& entity = Make(nullptr, placement, playback);
            entity.BuildModel(tick);
            // Ignoring the hiding makes every row drawable; without it the row's own answer holds.
            EXPECT_EQ(entity.IsDrawable(), c.drawable || ignore)
                << c.search << c.inArea << c.roofBelow << c.limit << c.level << ignore;
        }
    }
}

TEST_F(SpotAnimEntityTest, ShadowPassesSkipGraphicsThatCastNone)
{
    services.definition.castsShadow = false;
    SpotAnimEntity& entity = Make();
    // No BuildModel call is needed here, because an update builds the model itself.
    Tick();
    entity.DrawPass(1, 0);
    entity.DrawPass(2, 0);
    entity.DrawPass(4, 0);
    // The model double keeps the pass numbers, so this shows that passes 1 and 2 were skipped and
    // pass 4 was drawn.
    EXPECT_EQ(services.model->draws, std::vector<std::int32_t>{4});
    entity.hidden = 1;
    entity.DrawPass(4, 0);
    EXPECT_EQ(services.model->draws.size(), 1u) << "the carrying entity is hidden";
}

// Ground mode 3 tilts the model to the ground of its level each update; a draw keeps that tilt at
// the node's place of the moment; other modes, or a ground that cannot say, stand it upright.
TEST_F(SpotAnimEntityTest, GroundModeThreeTiltsTheModelToTheGround)
{
    // The rows give the mode, whether the ground can answer, and whether a tilt is expected. The
    // model is shared by the rows and still holds the first row's tilt, so the later rows also
    // show that a draw clears an old one.
    for (const auto& [mode, known, tilted] : {std::tuple{3, true, true}, std::tuple{3, false, false},
                                              std::tuple{0, true, false}}) {
        services.definition.groundMode = mode;
        services.groundKnown = known;
        services.orientedOn.clear();
        SpotAnimEntity::Placement placement;
        placement.level = 2;
        placement.position = {700.0f, 0.0f, 900.0f};
        SpotAnimEntity& entity = Make(nullptr, placement);
        Tick();
        // One update asks about the ground once, on the entity's own level; mode 0 does not ask at
        // all.
        EXPECT_EQ(services.orientedOn, mode == 3 ? std::vector<std::int32_t>{2} : std::vector<std::int32_t>{})
            << mode;
        // Moved from 700 to 800 after the update, so the draw must take the node's present place
        // without another update.
        entity.GetNode()->localPosition.x += 100.0f;
        entity.GetNode()->MarkDirtyRecursive(SceneNode::kPositionChanged);
        entity.DrawPass(4, 0);
        EXPECT_EQ(services.model->transform.m[0][1], tilted ? 0.5f : 0.0f) << mode << known;
        EXPECT_EQ(services.model->transform.m[3][0], entity.GetNode()->GetWorldTransform().m[3][0]) << mode;
    }
}

// The game view reaches the graphic as its node's owner: it submits the model through the services
// under the rules and at the matrix of a draw pass, and the particles of the model's attachments
// with it.
TEST_F(SpotAnimEntityTest, TheGameViewSubmitsTheModelWhereAndWhenADrawPassDrawsIt)
{
    auto log = std::make_shared<testing::AttachmentLog>();
    services.model->attachmentLog = log;
    graphics::Renderer renderer;
    graphics::EffectRegistry registry(nullptr, false);
    graphics::RenderList list;
    services.definition.groundMode = EffectAnimInfo::kGroundTilt;
    SpotAnimEntity::Placement placement;
    placement.position = {700.0f, 0.0f, 900.0f};
    SpotAnimEntity& entity = Make(nullptr, placement, Playback(2));
    // Called through the base type, which is how a view that only knows render objects would reach
    // the entity.
    graphics::RenderObject& drawable = entity;
    drawable.CollectDrawEntries(nullptr, renderer, nullptr, list, registry);
    EXPECT_TRUE(services.submitted.empty()) << "nothing is drawn before the first update";
    Tick();
    drawable.CollectDrawEntries(nullptr, renderer, nullptr, list, registry);
    EXPECT_TRUE(services.submitted.empty()) << "the start delay hides it";
    // Stops at the first submission, so exactly one is expected below; the limit on the tick
    // number ends the loop if none comes.
    while (services.submitted.empty() && tick < 100) {
        Tick();
        drawable.CollectDrawEntries(nullptr, renderer, nullptr, list, registry);
    }
    ASSERT_EQ(services.submitted.size(), 1u);
    EXPECT_EQ(services.submitted[0].m[0][1], 0.5f) << "the ground's tilt";
    EXPECT_EQ(services.submitted[0].m[3][0], 700.0f);
    EXPECT_EQ(services.submitted[0].m[3][2], 900.0f);
    EXPECT_EQ(services.model->transform.m[0][1], 0.5f) << "the model is placed as it is submitted";
    // A single entry also shows that the earlier calls, which submitted no model, submitted no
    // particles either.
    EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "submit"), 1) << "the attachments' particles";
    EXPECT_EQ(log->calls.back(), "submit");
    entity.hidden = 1;
    drawable.CollectDrawEntries(nullptr, renderer, nullptr, list, registry);
    EXPECT_EQ(services.submitted.size(), 1u) << "the carrying entity is hidden";
    EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "submit"), 1) << "nor its attachments";
}

// A moving entity may still carry a graphic when the client shuts the services down: the graphic
// then leaves its group without asking the services for it.
TEST_F(SpotAnimEntityTest, AGraphicOutlivingItsServicesLeavesItsGroupWithoutThem)
{
    SequenceGroupRegistry registry;
    registry.counter = 9;
    // Held on the heap so that the test can destroy the services before the entity.
    auto owned = std::make_unique<FakeSpotAnimServices>();
    // The registry must outlive the services, or there would be no group left to inspect at the
    // end.
    owned->groupsOverride = &registry;
    SpotAnimEntity::Playback playback = Playback();
    playback.groupSync = true;
    playback.syncGroupId = 9;
    // Built by hand because Make would tie the entity to the fixture's own services.
    SceneNode* node = CreateNodeUnder(world->GetRootNode(), 0);
    auto entity = std::make_unique<SpotAnimEntity>(*owned, node, world, SpotAnimEntity::Placement{}, playback);
    node->SetOwner(entity.get());
    ASSERT_NE(registry.FindExisting(9), nullptr);
    ASSERT_EQ(registry.FindExisting(9)->handles.size(), 1u);
    // The order is the point of the test: when the entity is destroyed the services are already
    // gone, so its destructor has to reach the group without them.
    owned.reset();
    entity.reset();
    // The registry may drop an empty group or keep it; either way the entity is no longer in it.
    const SequenceGroupRegistry::Group* group = registry.FindExisting(9);
    EXPECT_TRUE(!group || group->handles.empty()) << "the graphic left its group";
}

TEST_F(SpotAnimEntityTest, FrameSoundsPlayAtTheNodeWithTheEffectArguments)
{
    auto sounds = MakeShared<config::SeqFrameSounds>();
    // One list for each of the twenty frames; only frame 1 gets a sound.
    sounds->lists.assign(20, {});
    // Three values packed into one number: 77 * 256 + 2 * 32 + 9 = 19785. The checks below expect
    // them back as the id, value3 and value5.
    sounds->lists[1] = {77 << 8 | 2 << 5 | 9};
    services.sequences.sequences[kSequence].info.sounds = sounds;
    SpotAnimEntity::Placement placement;
    placement.position = {512.0f, 10.0f, 1024.0f};
    placement.level = 2;
    Make(nullptr, placement);
    // Three updates take the player past frame 1 once, so the sound must be heard exactly once.
    for (int i = 0; i < 3; ++i)
        Tick();
    ASSERT_EQ(services.sounds.size(), 1u);
    const SpotAnimSoundPlay& play = services.sounds[0];
    EXPECT_EQ(play.entityRef, 0x7f0000u);
    EXPECT_EQ(play.level, 2);
    EXPECT_EQ(play.position.x, 512.0f);
    EXPECT_EQ(play.position.z, 1024.0f);
    EXPECT_EQ(play.sound.id, 77);
    EXPECT_EQ(play.sound.value3, 2);
    EXPECT_EQ(play.sound.value5, 9);
    EXPECT_EQ(SpotAnimSoundPlay::kSoundKind, 12);
    EXPECT_EQ(SpotAnimSoundPlay::kSoundFlags, 518);
}

TEST_F(SpotAnimEntityTest, FinishesWhenItsSequenceEnds)
{
    // Two frames of length 1 replace the fixture's twenty, so the end comes within a few ticks.
    services.sequences.sequences[kSequence].durations = {1, 1};
    SpotAnimEntity& entity = Make();
    Tick();
    EXPECT_FALSE(entity.IsFinished());
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_TRUE(entity.IsFinished());
    // A list waits for this as well as for IsFinished before it removes an entry, so both must
    // become true.
    EXPECT_TRUE(entity.IsPlaybackDone());
}

// The list's environment as the client gives it: pooled spot animation entities from the records.
struct PooledSpotAnims final : SpotAnimEnvironment {
    explicit PooledSpotAnims(SpotAnimServices& servicesIn) : services(servicesIn) {}
    shared_ptr<WorldServices> GetCurrentWorld() override { return world; }
    // Time stands still here, so no record can grow too old during the test.
    std::uint64_t NowSeconds() override { return 0; }
    // Turns the list's parameters and options into the entity's placement and playback, so the
    // test covers that conversion too.
    SpotAnimation* Make(SceneNode* node, shared_ptr<WorldServices> in, const SpotAnimParams& params,
                        const SpotAnimOptions& options, EntityRef) override
    {
        return CreateSpotAnimEntity(services, node, std::move(in), SpotAnimEntity::PlacementOf(params),
                                    SpotAnimEntity::PlaybackOf(options));
    }
    // The list knows only the base type, while the pool takes back the concrete one. Make creates
    // nothing else, so the cast finds its type.
    void Release(SpotAnimation* animation) override { DestroySpotAnimEntity(dynamic_cast<SpotAnimEntity*>(animation)); }
    bool HasRestartFlag(std::int32_t) override { return false; }
    std::int32_t GetSequencePriority(std::int32_t) override { return -1; }
    // No entity has slots here, so this environment suits graphics placed in the world, not those
    // played on an entity.
    SpotAnimSlots* GetSlots(Entity&) override { return nullptr; }

    SpotAnimServices& services;
    shared_ptr<WorldServices> world = testing::RootedWorld::Make();
};

TEST_F(SpotAnimEntityTest, TheListRemovesGraphicsThatCannotPlayAndThoseThatEnded)
{
    services.sequences.sequences[kSequence].durations = {1, 1};
    PooledSpotAnims environment(services);
    // Declared after its environment, so the list is destroyed first and can still release what it
    // holds.
    SpotAnimList list(environment);
    SpotAnimParams params;
    params.x = 512;
    SpotAnimOptions options;
    options.id = 3;
    list.Spawn(params, options);
    // Lets the first graphic build its model while the answer is still ready; the failure set next
    // then meets only the second one.
    list.Tick(1);
    services.modelAnswer = &LoadResult::Failed();
    list.Spawn(params, options);
    ASSERT_EQ(list.GetLiveCount(), 2u);
    list.Tick(2);  // the second finds no model
    services.modelAnswer = &LoadResult::Ready();
    list.Tick(3);
    EXPECT_EQ(list.GetLiveCount(), 1u) << "the one that can never play is gone after one tick";
    // Six more ticks are more than the two frames of the first graphic need.
    for (std::int32_t cycle = 4; cycle < 10; ++cycle)
        list.Tick(cycle);
    EXPECT_EQ(list.GetLiveCount(), 0u) << "the one whose sequence ended goes too";
    EXPECT_EQ(environment.world->GetRootNode()->GetChildren().Size(), 0u) << "their nodes went with them";
}

}  // namespace
}  // namespace kor::game
