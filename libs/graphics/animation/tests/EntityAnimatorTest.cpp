/*
 * Drives an entity animator tick by tick and checks what its base and action layers play, which
 * model shows and what reaches the controller. Requests land in a layer's pending state; an update
 * moves them to current once the sequence, its frames, the model and the other layer allow it. The
 * fixture's Step advances the tick and the process-wide animation clock together before each
 * update, so playback depends on the number of steps and not on real time. Several tests write
 * pending or current fields directly to reach a state without playing up to it.
 */
#include "graphics/animation/EntityAnimator.h"

#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/testing/ModelDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kor::game {
namespace {

using testing::ModelDouble;
using testing::SequenceSourceDouble;

constexpr std::uint64_t kNow = 5'000'000'000'000ull;

// Records the animator's questions and notifications and answers from fields a test can change
// between steps. The base model may be null while ResolveBase still returns true, which is how a
// base without a model is staged.
class RecordingAnimator final : public EntityAnimator {
public:
    using EntityAnimator::EntityAnimator;

    void OnActionEnded(std::int32_t id) override { ended.push_back(id); }
    bool KeepAction(std::int32_t id) override
    {
        kept.push_back(id);
        return keep;
    }
    bool ResolveBase(shared_ptr<AnimatedModel>& model, std::int32_t id, bool) override
    {
        baseAsks.push_back(id);
        model = baseModel;
        return resolves;
    }
    bool ResolveAction(shared_ptr<AnimatedModel>& model, std::int32_t) override
    {
        // Without an action model of its own, an action plays on the base's model, so tests that
        // don't set one see no model change.
        model = actionModel ? actionModel : baseModel;
        return resolves;
    }

    shared_ptr<ModelDouble> baseModel = MakeShared<ModelDouble>(1);
    shared_ptr<ModelDouble> actionModel;
    bool resolves = true;
    bool keep = false;
    std::vector<std::int32_t> ended;
    std::vector<std::int32_t> kept;
    std::vector<std::int32_t> baseAsks;
};

// Empty weights are enough, because the tests look at whether an action has a skeleton at all and
// not at its weights.
class Bones final : public BoneWeightSource {
public:
    std::span<const float> GetBoneWeights() const override { return {}; }
};

// Holds the animator with the doubles it works on. The clock is global, so the constructor sets it
// back for each test. Sequence 1 has eight frames of duration 1 and changes frame quickly; 10 has
// four frames of 5 and outlasts the few steps the tests take.
class EntityAnimatorTest : public ::testing::Test {
protected:
    EntityAnimatorTest()
    {
        AnimationClock::Get().now = kNow;
        sequences.Add(1, {1, 1, 1, 1, 1, 1, 1, 1});
        sequences.Add(2);
        sequences.Add(10, {5, 5, 5, 5});
        sequences.Add(11);
    }

    EntityAnimator::Options MakeOptions()
    {
        EntityAnimator::Options options;
        options.groups = &groups;
        options.rateRandom = &random;
        // Keeps just the sound's id, captured through the fixture, so animators made later in a
        // test body with these options report to the same list.
        options.sounds = [this](const FrameSound& sound) { heard.push_back(sound.id); };
        return options;
    }

    // The tick rises before the update, so the first step of a test runs at tick 101. Clock and
    // tick must move together: the players measure time by the one, the layers' request and start
    // ticks use the other.
    bool Step(std::int32_t moving = 0, bool holdBase = false)
    {
        ++tick;
        AnimationClock::Get().now += FramePlayer::kNsPerFrame;
        return animator.Update(tick, tick, holdBase, moving);
    }

    // The base plays sequence id, swapped in on the next tick.
    void PlayBase(std::int32_t id)
    {
        animator.SetBaseSequence(id, false, false);
        Step();
        ASSERT_EQ(animator.base.current.sequenceId, id);
    }

    // Needs a state that is already playing; playback and player are followed without a check.
    const FramePlayer& Player(const SequenceState& state) { return *state.playback->player; }

    SequenceSourceDouble sequences;
    SequenceGroupRegistry groups;
    math::CrtRandom random;
    std::vector<std::int32_t> heard;
    std::uint32_t tick = 100;
    // Declared last on purpose: its options take the addresses of groups and random, and it refers
    // to sequences, so those must be built before it and destroyed after it.
    RecordingAnimator animator{sequences, MakeOptions()};
};

// With no sequence asked for, the animator still resolves a base model, under id -1.
TEST_F(EntityAnimatorTest, WithoutSequencesTheStaticModelShowsUnposed)
{
    EXPECT_TRUE(Step());
    EXPECT_EQ(animator.baseAsks, std::vector<std::int32_t>{-1});
    EXPECT_EQ(animator.GetModel(), animator.baseModel);
    EXPECT_EQ(animator.GetStaticModel(), animator.baseModel);
    EXPECT_EQ(animator.baseModel->skinningReleases, 1) << "nothing plays: the skinning goes";
    EXPECT_TRUE(animator.IsReady());
    EXPECT_EQ(animator.PrepareModel(tick), animator.baseModel);
}

// The attachment instances the first model makes: pruned against the model every update,
// rebound when another model shows, updated at every preparation, hidden with the entity once
// there are instances, drawn before the model; Reset drops them.
TEST_F(EntityAnimatorTest, AttachmentInstancesFollowTheShownModel)
{
    auto log = std::make_shared<testing::AttachmentLog>();
    animator.baseModel->attachmentLog = log;
    Step();  // the static model shows
    EXPECT_EQ(log->calls, std::vector<std::string>{}) << "made only by a preparation";
    // Set while no instances exist. The flag is kept until a preparation finds some, so an entity
    // hidden early doesn't show attachments that appear later.
    animator.SetHidden(true);
    log->empty = true;
    animator.PrepareModel(tick);
    animator.PrepareModel(tick);
    EXPECT_EQ(log->calls, (std::vector<std::string>{"rebind 1", "update 1", "update 1"}))
        << "bound once per model; no instances: the hidden flag waits";
    log->calls.clear();
    log->empty = false;
    Step();
    animator.PrepareModel(tick);
    // The prune comes from the update, the other two from the preparation. The hide is handed over
    // once: the next list, for the action's model, has none.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"prune 1", "update 1", "hide 1"}));

    // An action on another model: that model is bound, and after it ends the base's again.
    log->calls.clear();
    animator.actionModel = MakeShared<ModelDouble>(2);
    ASSERT_TRUE(animator.SetActionSequence(false, 2, 0, false));
    Step();
    ASSERT_EQ(animator.GetModel(), animator.actionModel);
    animator.PrepareModel(tick);
    animator.Draw(4, 0);
    EXPECT_EQ(log->calls, (std::vector<std::string>{"prune 2", "rebind 2", "update 2", "draw 4 after 0"}));
    EXPECT_EQ(animator.actionModel->draws, std::vector<std::int32_t>{4});

    // Reset drops the instances, and the step after it makes no new ones since no preparation
    // follows.
    animator.Reset();
    EXPECT_EQ(animator.GetAttachments(), nullptr);
    log->calls.clear();
    Step();
    EXPECT_EQ(log->calls, std::vector<std::string>{}) << "no instances after a reset";
}

// Walks through a request's fate in order: refused, pending, replaced, playing, then grouped. The
// return value says whether the action is pending after the call, so asking again for a pending
// one is true and asking for the playing one is false.
TEST_F(EntityAnimatorTest, ActionRequestsKeepPendingDelayAndJoinOnlyRecentGroups)
{
    PlayBase(1);
    EXPECT_FALSE(animator.SetActionSequence(false, -1, 0, false));
    EXPECT_TRUE(animator.SetActionSequence(false, 10, 4, false));
    EXPECT_TRUE(animator.SetActionSequence(false, 10, 0, false)) << "already pending";
    EXPECT_TRUE(animator.SetActionSequence(false, 11, 0, true));
    EXPECT_EQ(animator.action.pending.delay, 4u) << "delay 0 keeps the pending delay";
    EXPECT_EQ(animator.action.pending.wrap, 1);

    // The delay of 4 doesn't hold back the swap: 11 becomes current on the very next tick.
    Step();
    ASSERT_EQ(animator.action.current.sequenceId, 11);
    EXPECT_FALSE(animator.SetActionSequence(false, 11, 0, false)) << "already playing";
    EXPECT_EQ(animator.action.pending.sequenceId, -1);

    // A pending action's last group can be joined while its id plus 4 is not below the counter.
    // With the counter at 10, group 5 gives 9 and is too old, while group 6 gives 10 and is
    // joined.
    groups.counter = 10;
    animator.action.pending.groupId = 5;
    EXPECT_TRUE(animator.SetActionSequence(true, 10, 0, false));
    EXPECT_EQ(animator.action.pending.handle.groupId, 0u) << "5 + 4 is below the counter";
    EXPECT_EQ(animator.action.pending.inGroup, 1);
    animator.action.pending.groupId = 6;
    EXPECT_TRUE(animator.SetActionSequence(true, 2, 0, false));
    EXPECT_EQ(animator.action.pending.handle.groupId, 6u);
    EXPECT_EQ(groups.GetGroupCount(), 1u);
    EXPECT_TRUE(animator.SetActionSequence(false, 10, 0, false));
    EXPECT_EQ(groups.GetGroupCount(), 0u) << "a replaced pending action leaves its group";
}

// Swapping the base under an action that has just begun would disturb its first frame, so the
// change is put off, and the new player is told how late it starts.
TEST_F(EntityAnimatorTest, BaseChangeWaitsForAFreshActionsFirstFrameAndCountsItsLag)
{
    PlayBase(1);
    ASSERT_TRUE(animator.SetActionSequence(false, 11, 0, false));
    Step();
    ASSERT_EQ(animator.action.current.sequenceId, 11);
    animator.SetBaseSequence(2, false, false);
    const std::uint32_t requested = tick - 5;
    // The request is dated back to make the lag visible. The tick is 102 here, so requested is 97;
    // the swap comes two steps later at tick 104, and the lag is 104 - 97 + 1 = 8.
    animator.base.pending.requestTick = requested;
    Step();
    EXPECT_EQ(animator.base.current.sequenceId, 1) << "the action is still at position 0";
    Step();
    ASSERT_EQ(animator.base.current.sequenceId, 2);
    EXPECT_EQ(Player(animator.base.current).startLag, static_cast<std::int32_t>(tick - requested + 1));
    EXPECT_EQ(animator.base.current.currentTick, tick);
}

// Sequence 10 is long enough not to end by itself within these steps, so the recorded end can come
// from the replacement alone.
TEST_F(EntityAnimatorTest, PendingActionMustBeginInItsGroupBeforeReplacingTheCurrentOne)
{
    PlayBase(1);
    ASSERT_TRUE(animator.SetActionSequence(false, 10, 0, false));
    Step();
    ASSERT_EQ(animator.action.current.sequenceId, 10);

    groups.counter = 7;
    // Group 7 equals the counter, so it is recent enough to join but may not start yet. The group
    // tick releases it, and the following step swaps the action in.
    animator.action.pending.groupId = 7;
    ASSERT_TRUE(animator.SetActionSequence(true, 11, 0, false));
    Step();
    Step();
    EXPECT_EQ(animator.action.current.sequenceId, 10) << "the group of the counter waits";
    EXPECT_TRUE(animator.ended.empty());

    groups.OnSequenceGroupTick();
    Step();
    EXPECT_EQ(animator.action.current.sequenceId, 11);
    EXPECT_EQ(animator.ended, std::vector<std::int32_t>{10});
    EXPECT_EQ(groups.GetGroupCount(), 0u) << "a started action leaves its group";
}

// A new model build needs its own frames, yet the animation must not jump back, so the position is
// noted before the model is exchanged and compared afterwards.
TEST_F(EntityAnimatorTest, BaseReRequestedWithANewModelResumesWhereItWas)
{
    PlayBase(1);
    for (int i = 0; i < 3; ++i)
        Step();
    const std::int32_t position = Player(animator.base.current).GetPosition();
    ASSERT_GE(position, 3);
    animator.baseModel = MakeShared<ModelDouble>(2);
    // The same id is already playing; the last argument makes the animator take the request all
    // the same and ask for the model again.
    animator.SetBaseSequence(1, false, true);
    Step();
    ASSERT_EQ(animator.base.current.model, animator.baseModel);
    EXPECT_EQ(animator.base.current.resume, 1);
    EXPECT_GE(Player(animator.base.current).GetPosition(), position) << "not back at frame 0";
    EXPECT_EQ(sequences.loadStamps, (std::vector<std::uint32_t>{1, 2})) << "frames made again for the new build";
}

TEST_F(EntityAnimatorTest, ActionThatFreezesWhileMovingResumesOnTheSameFrame)
{
    // Changed before the first request, so the playback is made with this mode.
    sequences.Add(12, {1, 1, 1, 1, 1, 1, 1, 1}).info.moveMode = 1;
    PlayBase(1);
    animator.actionModel = MakeShared<ModelDouble>(3);
    ASSERT_TRUE(animator.SetActionSequence(false, 12, 0, false));
    Step();
    Step();
    Step();
    ASSERT_EQ(animator.GetModel(), animator.actionModel);
    const std::uint32_t frame = Player(animator.action.current).frame;
    // Past frame 0, a frozen action can be told from one that was started over.
    ASSERT_GT(frame, 0u);
    for (int i = 0; i < 3; ++i) {
        Step(1);
        EXPECT_EQ(Player(animator.action.current).frame, frame);
        EXPECT_EQ(animator.GetModel(), animator.baseModel) << "the base alone shows while moving";
    }
    // Two standing steps bring the action one frame further. Had the three moving steps counted as
    // playing time, it would have run well ahead instead.
    Step(0);
    Step(0);
    EXPECT_EQ(Player(animator.action.current).frame, frame + 1) << "on from the frozen frame, none skipped";
    EXPECT_EQ(animator.GetModel(), animator.actionModel);
}

// The kept case has to come first: ended is not cleared between the passes, so the single 13 of
// the second pass also shows that the first pass and the Stop after it reported nothing.
TEST_F(EntityAnimatorTest, MovementInterruptsAnActionUnlessTheOwnerKeepsIt)
{
    sequences.Add(13, {5, 5}).info.moveMode = 3;
    PlayBase(1);
    for (const bool keep : {true, false}) {
        animator.keep = keep;
        animator.kept.clear();
        ASSERT_TRUE(animator.SetActionSequence(false, 13, 0, false));
        Step();
        ASSERT_EQ(animator.action.current.sequenceId, 13);
        Step(1);
        EXPECT_EQ(animator.kept, std::vector<std::int32_t>{13});
        EXPECT_EQ(animator.action.current.sequenceId, keep ? 13 : -1);
        EXPECT_EQ(animator.ended, keep ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{13});
        if (keep)
            animator.action.current.Stop(&groups);
    }
}

// Covers both ways to a restart: running off the end of a two-frame sequence, and being
// interrupted by movement and then standing again.
TEST_F(EntityAnimatorTest, AnEndedBaseRestartsAndCountsItsRestarts)
{
    sequences.Add(3, {1, 1});
    PlayBase(3);
    for (int i = 0; i < 4; ++i)
        Step();
    EXPECT_GE(animator.base.current.restartCount, 1u);
    EXPECT_FALSE(Player(animator.base.current).ended);
    Step(0);
    const std::uint32_t restarts = animator.base.current.restartCount;
    // The mode is switched in the source and in the playback already running, so that the
    // interruption applies without a new load.
    sequences.sequences[3].info.moveMode = 3;
    animator.base.current.playback->info.moveMode = 3;
    Step(1);
    Step(0);
    EXPECT_EQ(animator.base.current.restartCount, restarts + 1) << "one restart after one interruption";
}

// Moving selects moveMode and standing selects stillMode, and a selected mode of 0 in either the
// current or the pending playback forbids. For example, current 1/1 with pending 0/1 is refused
// while moving, because of the pending 0, and allowed while standing. Without a playback there is
// nothing to forbid.
TEST_F(EntityAnimatorTest, ModeAllowsFollowsTheModeForMovingOrStanding)
{
    const auto playback = [](std::int32_t moveMode, std::int32_t stillMode) {
        SequenceInfo info;
        info.moveMode = moveMode;
        info.stillMode = stillMode;
        return ObjectPool<SequencePlayback>::MakeShared(
            1, info, FramePlayer::Make(testing::MakeFrameList({1}), LoopMode::Once, 0, 0, false, -1, 1, false),
            FrameSoundCallback());
    };
    struct Row {
        int currentMove, currentStill, pendingMove, pendingStill, moving;
        bool allows;
    };
    // A move value of -1 stands for no playback in that state, so the loop leaves it empty.
    const Row rows[] = {
        {0, 1, -1, -1, 1, false}, {0, 1, -1, -1, 0, true},  {1, 0, -1, -1, 0, false},
        {1, 1, 0, 1, 1, false},   {1, 1, 0, 1, 0, true},    {-1, -1, 1, 0, 0, false},
        {-1, -1, -1, -1, 1, true}, {2, 2, 2, 2, 1, true},
    };
    for (const Row& row : rows) {
        SequenceLayer layer;
        if (row.currentMove != -1)
            layer.current.playback = playback(row.currentMove, row.currentStill);
        if (row.pendingMove != -1)
            layer.pending.playback = playback(row.pendingMove, row.pendingStill);
        EXPECT_EQ(layer.ModeAllows(row.moving), row.allows)
            << row.currentMove << row.currentStill << row.pendingMove << row.pendingStill << row.moving;
    }
}

// Calls ApplyFrames on layers filled by hand, so each combination is tested without playing up to
// it. The mask is expected only where base and action both show, as it splits the bones between
// them; a base that yields or is absent leaves the action the whole pose.
TEST_F(EntityAnimatorTest, ApplyFramesHandsTheShowingLayersToTheController)
{
    auto baseModel = MakeShared<ModelDouble>(1);
    auto actionModel = MakeShared<ModelDouble>(2);
    // The word is reserved only in certain places of a declaration, so it can name a variable
    // here.
    auto override = MakeShared<AnimationController>();
    const auto state = [](SequenceState& s, const shared_ptr<ModelDouble>& model, bool skeleton) {
        SequenceInfo info;
        if (skeleton)
            info.skeleton = MakeShared<Bones>();
        s.sequenceId = 5;
        s.model = model;
        s.started = 1;
        s.playback = ObjectPool<SequencePlayback>::MakeShared(
            5, info, FramePlayer::Make(testing::MakeFrameList({1, 1}), LoopMode::Counted, 0, 0, false, -1, 9, false),
            FrameSoundCallback());
    };
    struct Row {
        const char* name;
        bool base, yield, action, delayed, override;
        bool layer0, layer1, mask, actionModelShown, released;
    };
    const Row rows[] = {
        {"base alone", true, false, false, false, false, true, false, false, false, false},
        {"both", true, false, true, false, false, true, true, true, true, false},
        {"base yields", true, true, true, false, false, false, true, false, true, false},
        {"action waits out its delay", true, false, true, true, false, true, false, false, false, false},
        {"action alone", false, false, true, false, false, false, true, false, true, false},
        {"nothing", false, false, false, false, false, false, false, false, false, true},
        {"nothing under an override", false, false, false, false, true, false, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingAnimator subject(sequences, MakeOptions());
        subject.SetModel(baseModel);
        // SetModel may already have touched the model, so counter and pose are cleared to leave
        // just what ApplyFrames does.
        baseModel->skinningReleases = 0;
        baseModel->sharedPose.Reset();
        if (row.base)
            state(subject.base.current, baseModel, false);
        subject.base.current.yieldToAction = row.yield ? 1 : 0;
        if (row.action) {
            state(subject.action.current, actionModel, true);
            // A remaining delay of 3 keeps a started action out of sight: its layer stays off and
            // the base's model shows.
            subject.action.current.playback->player->delay = row.delayed ? 3 : 0;
        }
        if (row.override)
            subject.overrideController = override;
        subject.ApplyFrames(tick, tick, 0);

        AnimationController& controller = subject.GetController();
        EXPECT_EQ(controller.layerActive[0], row.layer0 ? 1 : 0);
        EXPECT_EQ(controller.layerActive[1], row.layer1 ? 1 : 0);
        EXPECT_EQ(static_cast<bool>(controller.actionMask), row.mask);
        EXPECT_EQ(subject.GetModel(), row.actionModelShown ? actionModel : baseModel);
        EXPECT_EQ(baseModel->skinningReleases, row.released ? 1 : 0);
        const auto& shown = row.actionModelShown ? actionModel : baseModel;
        if (row.released)
            EXPECT_FALSE(shown->sharedPose);
        else if (row.override)
            EXPECT_EQ(shown->sharedPose.Get(), override.Get());
        else
            EXPECT_EQ(shown->sharedPose.Get(), &controller);
        // The models outlive each row's animator, so the pose handed to this one must not carry
        // over into the next row.
        actionModel->sharedPose.Reset();
    }
}

TEST_F(EntityAnimatorTest, SetModelCarriesTheModelStateOver)
{
    for (const float fourth : {0.0f, 2.0f}) {
        RecordingAnimator subject(sequences, MakeOptions());
        auto first = MakeShared<ModelDouble>(1);
        auto second = MakeShared<ModelDouble>(2);
        first->carried = {{0.25f, 0.5f, 0.75f, fourth}, 0.5f, false};
        // The nines would show up in the checks if the second model kept state of its own.
        second->carried = {{9, 9, 9, 9}, 9.0f, false};
        second->sharedPose = MakeShared<AnimationController>();
        subject.SetModel(first);
        // The first SetModel may have raised the flag, so it is lowered to see the second one
        // raise it.
        subject.GetController().modelChanged = 0;
        subject.SetModel(second);
        EXPECT_EQ(subject.GetModel(), second);
        EXPECT_FALSE(second->sharedPose) << "the new model gives up what it held";
        EXPECT_EQ(subject.GetController().modelChanged, 1);
        if (fourth > 0.0f) {
            EXPECT_EQ(first->carried.value, first->defaultValue);
            EXPECT_EQ(first->carried.weight, 0.0f);
            EXPECT_EQ(second->carried.value, first->defaultValue);
            EXPECT_EQ(second->carried.weight, 0.0f);
            EXPECT_TRUE(second->carried.flag);
        } else {
            EXPECT_EQ(second->carried.value, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 0.0f}));
            EXPECT_EQ(second->carried.weight, 0.5f);
            EXPECT_FALSE(second->carried.flag);
        }
        const int releases = second->sharedReleases;
        subject.SetModel(second);
        EXPECT_EQ(second->sharedReleases, releases) << "the same model is no change";
    }
}

// Looks with Contains where an entry must be left as it is: the idle loop calls it before each Age
// and the entry still expires, so it doesn't count as use. Find does, which is why entry 1 and not
// 0 is evicted when a seventeenth key comes in.
TEST_F(EntityAnimatorTest, CacheEvictsTheLeastRecentAndAgesOutIdleUnsharedPlaybacks)
{
    const auto make = [](std::int32_t id) {
        return ObjectPool<SequencePlayback>::MakeShared(id, SequenceInfo{}, shared_ptr<FramePlayer>(),
                                                        FrameSoundCallback());
    };
    PlaybackCache cache;
    for (std::int32_t id = 0; id < 16; ++id)
        cache.Insert(PlaybackCache::Key(id, 1), make(id));
    EXPECT_TRUE(cache.Find(PlaybackCache::Key(0, 1))) << "0 becomes the most recent";
    cache.Insert(PlaybackCache::Key(16, 1), make(16));
    EXPECT_EQ(cache.Size(), 16u);
    EXPECT_TRUE(cache.Contains(PlaybackCache::Key(0, 1)));
    EXPECT_FALSE(cache.Contains(PlaybackCache::Key(1, 1))) << "the least recent goes";
    cache.Insert(PlaybackCache::Key(16, 1), make(16));
    EXPECT_EQ(cache.Size(), 16u) << "the same key replaces its entry";
    EXPECT_FALSE(cache.Contains(PlaybackCache::Key(16, 2))) << "another model build is another key";

    cache.Clear();
    shared_ptr<SequencePlayback> held = make(2);
    cache.Insert(PlaybackCache::Key(1, 1), make(1));
    cache.Insert(PlaybackCache::Key(2, 1), held);
    // The check runs before Age, so the entry is still there after 999 updates and goes with the
    // thousandth.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(cache.Contains(PlaybackCache::Key(1, 1))) << i;
        cache.Age();
    }
    EXPECT_FALSE(cache.Contains(PlaybackCache::Key(1, 1))) << "idle for 1,000 updates, held by the cache alone";
    EXPECT_TRUE(cache.Contains(PlaybackCache::Key(2, 1))) << "still held elsewhere";
    // The idle count kept rising while the playback was held elsewhere, so one more Age is enough
    // once the cache is the last owner.
    held.Reset();
    cache.Age();
    EXPECT_EQ(cache.Size(), 0u);

    PlayBase(1);
    EXPECT_EQ(animator.GetCache().Size(), 1u);
    animator.Reset();
    EXPECT_EQ(animator.GetCache().Size(), 0u);
    EXPECT_EQ(animator.base.current.sequenceId, -1);
    EXPECT_FALSE(animator.GetModel());
}

// The third switch is served by the playback cache, so each load count stays at 1.
TEST_F(EntityAnimatorTest, SwitchingBackToACachedSequenceLoadsNothing)
{
    PlayBase(1);
    PlayBase(2);
    PlayBase(1);
    EXPECT_EQ(sequences.loads[1], 1);
    EXPECT_EQ(sequences.loads[2], 1);
}

// Takes one request through its stages: first the lookup is unanswered, then the sequence is found
// but its frames are loading, then it plays. Until that point the request stays pending and is
// tried again on each step.
TEST_F(EntityAnimatorTest, SequencesStillLoadingOrMissingStayPending)
{
    sequences.Add(4).lookup = SequenceSource::Lookup::Pending;
    animator.SetBaseSequence(4, false, false);
    Step();
    EXPECT_EQ(animator.base.pending.sequenceId, 4);
    sequences.sequences[4].lookup = SequenceSource::Lookup::Found;
    sequences.sequences[4].loading = true;
    Step();
    EXPECT_EQ(animator.base.pending.sequenceId, 4);
    sequences.sequences[4].loading = false;
    Step();
    EXPECT_EQ(animator.base.current.sequenceId, 4);
    EXPECT_TRUE(animator.IsReady());

    // Nothing was added under 99. The request is not dropped, and the old base plays on.
    animator.SetBaseSequence(99, false, false);
    Step();
    Step();
    EXPECT_EQ(animator.base.pending.sequenceId, 99);
    EXPECT_EQ(animator.base.current.sequenceId, 4) << "the missing sequence never replaces the base";
}

TEST_F(EntityAnimatorTest, FramesTheBasePassesRaiseTheirSoundsOnce)
{
    auto sounds = MakeShared<config::SeqFrameSounds>();
    // One list per frame of sequence 1. The sound id sits above the low eight bits, so 201 << 8 is
    // heard as 201; frames with an empty list are silent.
    sounds->lists = {{}, {201 << 8}, {202 << 8}, {}, {}, {}, {}, {}};
    sequences.sequences[1].info.sounds = sounds;
    PlayBase(1);
    Step();
    Step();
    Step();
    EXPECT_EQ(heard, (std::vector<std::int32_t>{201, 202}));
}

TEST_F(EntityAnimatorTest, ABaseWithoutAModelStopsEverything)
{
    PlayBase(1);
    ASSERT_TRUE(animator.SetActionSequence(false, 10, 0, false));
    Step();
    // From here ResolveBase succeeds but delivers no model, which ends both the running base and
    // the pending one.
    animator.baseModel.Reset();
    animator.SetBaseSequence(2, false, false);
    // An action still on its first frame would hold the base change back, so it is stopped and the
    // next step gets to resolve the base.
    animator.action.current.Stop(&groups);
    EXPECT_FALSE(Step());
    EXPECT_EQ(animator.base.current.sequenceId, -1);
    EXPECT_EQ(animator.base.pending.sequenceId, -1);
    EXPECT_FALSE(animator.GetModel());
}

}  // namespace
}  // namespace kor::game
