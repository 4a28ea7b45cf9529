/*
 * Drives a SequenceMovingAnimator with scripted sequences and model doubles, first alone and then
 * owned by a PathingEntity. A request comes in two parts, QueueAction for its timing and priority
 * and SetActionSequence for its id, and stays pending until an update can make it the current
 * action. Base and action sequences each have their own pending and current state. The tick and
 * the shared animation clock have to move on together before an update, which Step does for the
 * bare animator and the entity tests repeat by hand. Most checks then read the animator's state
 * directly instead of looking at poses.
 */
#include "game/forgeline5/entities/moving/SequenceMovingAnimator.h"

#include "game/forgeline5/entities/moving/PathingEntity.h"
#include "game/forgeline5/entities/testing/GroundedWorld.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/FramePlayer.h"
#include "graphics/animation/testing/AnimGraphWriter.h"
#include "graphics/animation/testing/ModelDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::game {
namespace {

using testing::ModelDouble;
using testing::SequenceSourceDouble;

constexpr std::int32_t kShort = 10;  // four frames of one tick
constexpr std::int32_t kLong = 20;   // four frames of five ticks
constexpr std::int32_t kIdle = 1;    // base sequence, four frames of one tick

// A moving entity's animation on a real entity animator: scripted sequences, a model double, its
// own group registry and an animation clock stepped one frame per tick.
class SequenceMovingAnimatorTest : public ::testing::Test {
protected:
    SequenceMovingAnimatorTest()
    {
        // The clock is one object for the whole process, so each test sets it back to the same
        // start and does not depend on the tests before it.
        AnimationClock::Get().now = 7'000'000'000'000ull;
        sequences.Add(kShort).info.priority = 7;
        sequences.Add(kLong, {5, 5, 5, 5});
        sequences.Add(kIdle);
        // Collects every reported end in order, so a test can tell a natural end from a cancelled
        // action, which must leave this list empty.
        animator.SetActionEndedHandler([this](std::int32_t id) { ended.push_back(id); });
    }

    EntityAnimator::Options MakeOptions()
    {
        // The options hold pointers to fixture members, so an animator built from them must not
        // outlive the fixture.
        EntityAnimator::Options options;
        options.groups = &groups;
        options.rateRandom = &random;
        return options;
    }

    void Step(std::int32_t steps = 0)
    {
        // Tick and clock are moved before the update, so each call sees exactly one new frame.
        // Moving only one of them would let the two measures of time drift apart.
        ++tick;
        AnimationClock::Get().now += FramePlayer::kNsPerFrame;
        animator.Update(tick, steps);
    }

    // The action queued as the entity queues its variants, then requested.
    void RequestAction(std::int32_t id, std::int32_t delay = 0, std::int32_t priority = 5)
    {
        // The queued data must be there first, because SetActionSequence carries it into the
        // pending action. A failed assertion leaves only this helper, not the calling test.
        animator.QueueAction({delay, 0, tick, 0, false, priority});
        ASSERT_TRUE(animator.SetActionSequence(id, 0));
    }

    // Valid only while an action is playing, as it goes straight through the playback to its
    // player.
    const FramePlayer& ActionPlayer() { return *animator.GetAnimator().action.current.playback->player; }

    // The members up to the animator's declaration are built before it and destroyed after it,
    // which it relies on because it is handed references and pointers to them.
    SequenceSourceDouble sequences;
    SequenceGroupRegistry groups;
    math::CrtRandom random;
    shared_ptr<ModelDouble> model = MakeShared<ModelDouble>(1);
    // Clearing this makes the resolver answer that the model is not ready yet, although it still
    // fills in the output.
    bool resolves = true;
    // The resolver reads the model and the flag each time it is called, so a test can change
    // either one between two updates.
    SequenceMovingAnimator animator{sequences,
                                    [this](shared_ptr<AnimatedModel>& out, std::int32_t) {
                                        out = model;
                                        return resolves;
                                    },
                                    MakeOptions()};
    std::vector<std::int32_t> ended;
    std::int32_t tick = 100;
};

TEST_F(SequenceMovingAnimatorTest, FrameSoundsReachTheEntitysHandler)
{
    auto sounds = MakeShared<config::SeqFrameSounds>();
    // Each inner list belongs to one frame. The id sits above the low 8 bits of an entry, so 201
    // << 8 must reach the handler as 201.
    sounds->lists = {{}, {201 << 8}, {202 << 8}, {}, {}, {}, {}, {}};
    sequences.sequences[kIdle].info.sounds = sounds;
    std::vector<std::int32_t> heard;
    animator.SetFrameSoundHandler([&heard](const FrameSound& sound) { heard.push_back(sound.id); });
    animator.SetBaseSequence(kIdle, false, false);
    // Four updates cover the four one-tick frames once, so each sound must be heard exactly once
    // and in frame order.
    for (int i = 0; i < 4; ++i)
        Step();
    EXPECT_EQ(heard, (std::vector<std::int32_t>{201, 202}));
}

TEST_F(SequenceMovingAnimatorTest, AnimModeOnlyOnceDefinedAndTheGraphIsTheModelsPoseProvider)
{
    // The return value tells whether the parameter exists. A refused write must not create it as a
    // side effect, which the next check confirms.
    EXPECT_FALSE(animator.SetAnimModeParameter(2));
    EXPECT_FALSE(animator.GetParameters()->HasInt("AnimMode")) << "the entity never creates it here";
    animator.GetParameters()->SetInt("AnimMode", 0);
    EXPECT_TRUE(animator.SetAnimModeParameter(2));
    EXPECT_EQ(animator.GetParameters()->IntRef("AnimMode"), 2);

    struct Delivering final : AnimClipRequestService {
        bool Process(std::vector<AnimClipRequest>&) override { return true; }
    };
    // Being static, the definition lives on after the graph and the test body are gone.
    static const AnimGraphDefinition definition = testing::SampleAnimGraph();
    // The graph is built on the animator's own parameters, so values set through the animator are
    // the ones the graph reads.
    auto graph = MakeShared<AnimStateMachine>(definition, *animator.GetParameters(),
                                              shared_ptr<AnimClipRequestService>(MakeShared<Delivering>()),
                                              AnimationClock::Get());
    animator.BindGraph(graph);
    EXPECT_EQ(animator.GetAnimator().overrideController.Get(), graph.Get());
    // Binding an empty graph is the way to unbind: the override controller must be empty again
    // afterwards.
    animator.BindGraph({});
    EXPECT_FALSE(animator.GetAnimator().overrideController);
}

TEST_F(SequenceMovingAnimatorTest, DefinitionsAnswerOnlyWhenFound)
{
    SequenceInfo& info = sequences.Add(30).info;
    // Four values are set apart from their neighbours' fields by name, and the lookup must hand
    // each one back under the same name.
    info.priority = 9;
    info.moveMode = 1;
    info.stillMode = 3;
    info.replayMode = 1;
    const std::optional<SequenceModes> modes = animator.FindSequence(30);
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes->priority, 9);
    EXPECT_EQ(modes->moveMode, 1);
    EXPECT_EQ(modes->stillMode, 3);
    EXPECT_EQ(modes->replayMode, 1);

    // A pending lookup gives the same empty answer as a missing id, so a caller cannot tell the
    // two apart and has to ask again later.
    sequences.Add(31).lookup = SequenceSource::Lookup::Pending;
    EXPECT_FALSE(animator.FindSequence(31)) << "still loading";
    EXPECT_FALSE(animator.FindSequence(32)) << "missing";
    EXPECT_FALSE(animator.FindSequence(-1));
}

TEST_F(SequenceMovingAnimatorTest, AnActionPlaysOnceAndReportsItsEnd)
{
    EXPECT_TRUE(animator.IsActionIdle());
    RequestAction(kShort, 0, 7);
    // Asking again for an id that is still pending counts as success, while asking for the one
    // already playing is refused below. A caller must therefore not read false as a failure to
    // play.
    EXPECT_TRUE(animator.SetActionSequence(kShort, 0)) << "already pending";
    EXPECT_EQ(animator.GetActionPendingId(), kShort);
    EXPECT_FALSE(animator.IsActionIdle());
    EXPECT_FALSE(animator.HasModel());

    // The first update moves the action from pending to current and also fetches the model, which
    // did not exist before it.
    Step();
    EXPECT_EQ(animator.GetActionCurrentId(), kShort);
    EXPECT_EQ(animator.GetActionPendingId(), -1);
    EXPECT_TRUE(animator.HasModel());
    EXPECT_TRUE(animator.IsActionUnfinished());
    EXPECT_FALSE(animator.SetActionSequence(kShort, 0)) << "already playing";
    EXPECT_EQ(animator.GetAnimator().action.current.priority, 7) << "the queued priority came along";

    // The sequence lasts four ticks. The bound of ten ends the loop if no end is ever reported.
    for (int i = 0; i < 10 && ended.empty(); ++i)
        Step();
    // The list must hold the id exactly once, and the current slot must already be free, so the
    // owner can start something new.
    EXPECT_EQ(ended, std::vector<std::int32_t>{kShort});
    EXPECT_EQ(animator.GetActionCurrentId(), -1);
    EXPECT_TRUE(animator.IsActionIdle());
}

TEST_F(SequenceMovingAnimatorTest, TheQueuedRequestReachesThePendingAction)
{
    // The fields are the delay, the resume stamp, the request tick, the group id, the resume flag
    // and the priority. The tick lies four back on purpose, to show that the queued value is kept
    // and not replaced by the current one.
    animator.QueueAction({3, 55, tick - 4, 6, true, 8});
    ASSERT_TRUE(animator.SetActionSequence(kLong, 1));
    const SequenceState& pending = animator.GetAnimator().action.pending;
    EXPECT_EQ(pending.delay, 3u);
    EXPECT_EQ(pending.resumeStamp, 55u);
    EXPECT_EQ(pending.requestTick, static_cast<std::uint32_t>(tick - 4));
    EXPECT_EQ(pending.priority, 8);
    EXPECT_EQ(pending.resume, 1);
    EXPECT_EQ(pending.wrap, 1);
    EXPECT_TRUE(pending.inGroup) << "group 6 joined";
    // Nothing had created group 6 before, so finding it here shows that the request itself
    // registered it.
    EXPECT_NE(groups.FindExisting(6), nullptr);

    // Priority against the playing action.
    animator.QueueAction({0, 0, tick, 0, false, 4});
    animator.GetAnimator().action.current.priority = 5;
    EXPECT_FALSE(animator.PendingOutranksCurrent());
    animator.GetAnimator().action.current.priority = 4;
    EXPECT_TRUE(animator.PendingOutranksCurrent());
}

TEST_F(SequenceMovingAnimatorTest, MovementIsHeldByTheModeOfTheStepCount)
{
    struct Case {
        std::int32_t moveMode;
        std::int32_t stillMode;
        std::int32_t steps;
        bool held;
    };
    // With steps queued the move mode decides, and without any the still mode does. Mode 0 holds
    // the entity in place; 5 and 2 let it go. So 0/5 holds with one step and is free with none,
    // and 5/0 is the reverse.
    const Case cases[] = {{0, 5, 1, true}, {0, 5, 0, false}, {5, 0, 0, true}, {5, 0, 1, false}, {2, 2, 0, false}};
    // A fresh id for every run: a played sequence stays in the animator's cache.
    std::int32_t id = 40;
    for (const Case& c : cases) {
        for (const bool playing : {false, true}) {
            ++id;
            SCOPED_TRACE(::testing::Message() << "modes " << c.moveMode << "/" << c.stillMode << " steps "
                                              << c.steps << (playing ? " playing" : " pending"));
            SequenceSourceDouble::Sequence& sequence = sequences.Add(id);
            sequence.info.moveMode = c.moveMode;
            sequence.info.stillMode = c.stillMode;
            // Frames still loading keep the action pending: it holds from its request on.
            sequence.loading = !playing;
            // Clears what the previous run left playing or pending, so that the new request starts
            // from an idle state.
            animator.StopAction();
            RequestAction(id);
            Step(c.steps);
            // Makes sure the run is really in the state it claims to test, as a pending action and
            // a playing one must give the same answer.
            ASSERT_EQ(animator.GetActionCurrentId(), playing ? id : -1);
            EXPECT_EQ(animator.HoldsMovement(c.steps), c.held);
        }
    }

    // A delayed pending action holds nothing yet.
    sequences.Add(++id).info.stillMode = 0;
    sequences.sequences[id].loading = true;
    animator.StopAction();
    // Still mode 0 would hold an entity without steps, as in the cases above, so the false answer
    // comes from the delay of three alone.
    RequestAction(id, 3);
    EXPECT_FALSE(animator.HoldsMovement(0));
}

TEST_F(SequenceMovingAnimatorTest, MovingCancelsOnlyActionsThatEndWhenMoving)
{
    // The still mode decides whether moving ends the action: 1 lets it be cancelled and 2 lets it
    // play on.
    sequences.Add(50).info.stillMode = 1;
    sequences.Add(51).info.stillMode = 2;

    RequestAction(51);
    Step();
    ASSERT_EQ(animator.GetActionCurrentId(), 51);
    // The return value says whether something was cancelled, so a refusal must leave the playing
    // action in place.
    EXPECT_FALSE(animator.CancelOnMove());
    EXPECT_EQ(animator.GetActionCurrentId(), 51);

    animator.StopAction();
    RequestAction(50);
    Step();
    ASSERT_EQ(animator.GetActionCurrentId(), 50);
    EXPECT_TRUE(animator.CancelOnMove()) << "the playing one";
    EXPECT_EQ(animator.GetActionCurrentId(), -1);

    // Another id: the played one stays in the animator's cache and would start at once.
    SequenceSourceDouble::Sequence& loading = sequences.Add(52);
    loading.info.stillMode = 1;
    // With its frames held back the action stays pending through the update, which is the state
    // the second cancel needs.
    loading.loading = true;
    RequestAction(52);
    Step();
    ASSERT_EQ(animator.GetActionPendingId(), 52);
    EXPECT_TRUE(animator.CancelOnMove()) << "the pending one";
    EXPECT_EQ(animator.GetActionPendingId(), -1);
    EXPECT_TRUE(ended.empty()) << "a cancelled action is not reported as ended";
}

TEST_F(SequenceMovingAnimatorTest, StoppingAnActionAnswersItsIdAndResetsTheController)
{
    RequestAction(kLong);
    Step();
    ASSERT_EQ(animator.GetActionCurrentId(), kLong);
    // The answer is the id that was stopped, and -1 when nothing was playing, so stopping twice
    // does no harm.
    EXPECT_EQ(animator.StopAction(), kLong);
    EXPECT_TRUE(animator.IsActionIdle());
    EXPECT_EQ(animator.StopAction(), -1);
}

TEST_F(SequenceMovingAnimatorTest, TheBaseRestartsCountsAndStops)
{
    // The second argument ends up as the yieldToAction flag, which is checked once the sequence is
    // current.
    animator.SetBaseSequence(kIdle, true, false);
    EXPECT_TRUE(animator.HasBasePending());
    Step();
    EXPECT_EQ(animator.GetBaseCurrentId(), kIdle);
    EXPECT_FALSE(animator.HasBasePending());
    EXPECT_TRUE(animator.GetAnimator().base.current.yieldToAction);

    // Twelve more updates are several rounds of a sequence that lasts four ticks, so at least one
    // restart must have been counted. The exact number is left open.
    for (int i = 0; i < 12; ++i)
        Step();
    EXPECT_GT(animator.GetBaseRestartCount(), 0);
    animator.ZeroBaseRestartCount();
    EXPECT_EQ(animator.GetBaseRestartCount(), 0);

    // The idle sequence is still playing while the long one waits, so StopBase has both a current
    // and a pending sequence to clear.
    animator.SetBaseSequence(kLong, false, false);
    animator.StopBase();
    EXPECT_EQ(animator.GetBaseCurrentId(), -1);
    EXPECT_FALSE(animator.HasBasePending());
}

TEST_F(SequenceMovingAnimatorTest, AReplayRestartsOrZeroesLoopsByItsMode)
{
    RequestAction(kLong);
    Step();
    // Together with the first update this is eight ticks into a sequence of twenty, so the action
    // is neither at its start nor near its end.
    for (int i = 0; i < 7; ++i)
        Step();
    ASSERT_GT(ActionPlayer().GetPosition(), 0);
    // The loop count is set by hand, because the action has not looped yet and a count of 0 would
    // hide whether mode 2 clears it.
    animator.GetAnimator().action.current.playback->player->loopCount = 3;

    animator.ReplayAction(2, tick, 0);
    EXPECT_EQ(ActionPlayer().loopCount, 0u);
    EXPECT_GT(ActionPlayer().GetPosition(), 0) << "mode 2 keeps the frame";

    animator.ReplayAction(1, tick, 0);
    EXPECT_EQ(ActionPlayer().GetPosition(), 0) << "mode 1 restarts";
}

TEST_F(SequenceMovingAnimatorTest, AResyncLeavesDifferentSequencesAlone)
{
    animator.SetBaseSequence(kIdle, false, false);
    Step();
    RequestAction(kLong);
    Step();
    for (int i = 0; i < 3; ++i)
        Step();
    // Base and action play different sequences here, so there is nothing to line up. The position
    // is read with no update in between, so any change could come only from the resync.
    const std::int32_t before = animator.GetAnimator().base.current.playback->player->GetPosition();
    animator.ResyncAction(tick);
    EXPECT_EQ(animator.GetAnimator().base.current.playback->player->GetPosition(), before);
}

// The entity's side: its variants queue through the animator, its updates play them, and the
// animator's ended report empties the variants.
struct AnimatedMoverContext final : PathingContext {
    // Both times stand still. Animation moves on only through the tick and the animation clock,
    // which the tests advance themselves.
    std::uint64_t GetMilliseconds() const override { return 1000; }
    std::uint64_t GetNanoseconds() const override { return 5'000'000'000ull; }
    shared_ptr<WorldServices> GetCurrentWorld() const override { return world; }
    shared_ptr<WorldServices> world;
};

TEST_F(SequenceMovingAnimatorTest, AnEntityPlaysItsVariantUntilTheAnimatorReportsItsEnd)
{
    AnimatedMoverContext context;
    shared_ptr<testing::GroundedWorld> world = testing::GroundedWorld::Make();
    context.world = world;
    auto owned = std::make_unique<SequenceMovingAnimator>(
        sequences,
        [this](shared_ptr<AnimatedModel>& out, std::int32_t) {
            out = model;
            return true;
        },
        MakeOptions());
    // Taken before ownership passes to the entity. Moving the unique_ptr does not move the
    // animator itself, so the reference stays good as long as the entity lives.
    SequenceMovingAnimator& played = *owned;
    PathingEntity entity(context, graphics::SceneNode::Create(0), world, 1, 0, 3, std::move(owned));
    entity.MoveTo({0, 5000, 0, 5000}, false);

    // All four variants are the same id, so the outcome does not depend on which one is picked.
    const std::int32_t variants[4] = {kShort, kShort, kShort, kShort};
    entity.SetMovementOverrides(variants, 0, false, 0, tick, 0, false);
    ASSERT_EQ(entity.GetMoveOverrides().size(), 4u);
    bool playedOnce = false;
    // The loop stops as soon as the variants are gone and after twelve rounds at the latest, which
    // is ample for a sequence of four ticks.
    for (int i = 0; i < 12 && !entity.GetMoveOverrides().empty(); ++i) {
        ++tick;
        AnimationClock::Get().now += FramePlayer::kNsPerFrame;
        entity.Tick(tick);
        entity.UpdateAnimation(tick);
        // Remembered along the way because the action is over by the time the loop ends. Without
        // it, variants dropped without ever playing would pass as well.
        playedOnce = playedOnce || played.GetActionCurrentId() == kShort;
    }
    EXPECT_TRUE(playedOnce);
    EXPECT_TRUE(entity.GetMoveOverrides().empty()) << "the end reached the entity";
    EXPECT_EQ(played.GetActionCurrentId(), -1);
}

// A rebuilt model under a playing action: the next update plays the action on from its frame and
// loop count on the new model, once; a pending action is left to start on its own.
// A restarted action whose model is still being rebuilt when the playing one stops goes on from
// the frame it had plus the ticks it waited, as if it had kept playing.
TEST_F(SequenceMovingAnimatorTest, ARestartedActionThatWaitsForItsModelKeepsTime)
{
    RequestAction(kLong);
    for (int i = 0; i < 7; ++i)
        Step();
    ASSERT_EQ(animator.GetActionCurrentId(), kLong);
    const std::int32_t before = ActionPlayer().GetPosition();
    ASSERT_GT(before, 0);
    // Puts a copy of the playing action into the pending slot, with the frame it has reached.
    animator.RestartAction();
    resolves = false;
    // Only the current state is stopped, so the copy stays pending, as the check on the pending id
    // below confirms.
    animator.GetAnimator().action.current.Stop(&groups);
    for (int i = 0; i < 3; ++i)
        Step();
    ASSERT_EQ(animator.GetActionCurrentId(), -1);
    ASSERT_EQ(animator.GetActionPendingId(), kLong);
    resolves = true;
    Step();
    ASSERT_EQ(animator.GetActionCurrentId(), kLong);
    // Three updates without a model and the one that starts it make four ticks, so a position of 7
    // should become about 11. That is well inside the twenty ticks of the sequence, so no loop can
    // blur the result.
    EXPECT_NEAR(ActionPlayer().GetPosition(), before + 4, 1);
}

TEST_F(SequenceMovingAnimatorTest, AnInvalidatedModelPlaysTheActionOnFromItsFrame)
{
    AnimatedMoverContext context;
    shared_ptr<testing::GroundedWorld> world = testing::GroundedWorld::Make();
    context.world = world;
    // The resolver hands out whatever this variable holds, so assigning a new double to it stands
    // for a rebuilt model.
    shared_ptr<ModelDouble> shown = model;
    auto owned = std::make_unique<SequenceMovingAnimator>(
        sequences,
        [&shown](shared_ptr<AnimatedModel>& out, std::int32_t) {
            out = shown;
            return true;
        },
        MakeOptions());
    SequenceMovingAnimator& played = *owned;
    PathingEntity entity(context, graphics::SceneNode::Create(0), world, 1, 0, 3, std::move(owned));
    const auto update = [&] {
        ++tick;
        AnimationClock::Get().now += FramePlayer::kNsPerFrame;
        entity.UpdateAnimation(tick);
    };
    // Refers to the current slot, not to one particular action, so it shows the restarted action
    // too once that has taken over.
    SequenceState& action = played.GetAnimator().action.current;

    entity.InvalidateModel();
    update();
    EXPECT_EQ(played.GetActionPendingId(), -1) << "no action playing: nothing to restart";

    played.QueueAction({0, 0, tick, 0, false, 6});
    ASSERT_TRUE(played.SetActionSequence(kLong, 0));
    for (int i = 0; i < 8; ++i)
        update();
    ASSERT_EQ(played.GetActionCurrentId(), kLong);
    ASSERT_EQ(action.model.Get(), model.Get());
    // A count that playing alone would not have reached after eight updates, so finding 2 on the
    // new player proves that it was carried over.
    action.playback->player->loopCount = 2;
    const std::int32_t before = action.playback->player->GetPosition();
    ASSERT_GT(before, 0);

    shown = MakeShared<ModelDouble>(2);
    entity.InvalidateModel();
    // One update has to do it all: resolve the new model, move the action over and play on. The
    // position may therefore be at most one tick further.
    update();
    ASSERT_EQ(played.GetActionCurrentId(), kLong);
    EXPECT_EQ(action.model.Get(), shown.Get()) << "the action plays on the rebuilt model";
    ASSERT_TRUE(action.HasPlayer());
    const FramePlayer& resumed = *action.playback->player;
    EXPECT_GE(resumed.GetPosition(), before) << "not started again from its first frame";
    EXPECT_LE(resumed.GetPosition(), before + 1);
    EXPECT_EQ(resumed.loopCount, 2u);
    EXPECT_EQ(action.priority, 6);
    EXPECT_EQ(played.GetActionPendingId(), -1);
    // The address identifies the player. A second restart would create another one, even if its
    // frame and loop count looked the same.
    const FramePlayer* const player = &resumed;
    update();
    EXPECT_EQ(action.playback->player.Get(), player) << "restarted once";

    // A pending action stays as it is: the copy would take its place.
    shown = MakeShared<ModelDouble>(3);
    played.QueueAction({4, 0, tick, 0, false, 9});
    ASSERT_TRUE(played.SetActionSequence(kShort, 0));
    entity.InvalidateModel();
    entity.UpdateAnimation(tick);
    // Had the invalidation queued a copy of the long action, it would have replaced the short one.
    // The short one becoming current shows that it was kept.
    EXPECT_EQ(played.GetActionCurrentId(), kShort);
}

}  // namespace
}  // namespace kor::game

namespace kor::game {
namespace {

// A short placement of the entity moves the world-space particles of its model's attachments;
// before the model has made any, there is nothing to move.
TEST_F(SequenceMovingAnimatorTest, AShiftMovesTheParticlesOfTheModelsAttachments)
{
    auto log = std::make_shared<testing::AttachmentLog>();
    // The log is attached before any action is requested, so the model already has it when the
    // animator first resolves it.
    model->attachmentLog = log;
    // No model has been resolved yet, so this call has to pass without doing anything.
    animator.ShiftParticles({8.0f, 0.0f, 0.0f});
    RequestAction(kShort);
    Step();
    animator.PrepareAttachments(tick, {}, false);
    // Drops whatever starting the action and preparing the attachments logged, so that only the
    // shift below is compared.
    log->calls.clear();
    animator.ShiftParticles({300.0f, 2.0f, -40.0f});
    // Exactly one translation is expected, with the offset passed on unchanged on all three axes.
    EXPECT_EQ(log->calls, std::vector<std::string>{"translate 300 2 -40"});
}

}  // namespace
}  // namespace kor::game
