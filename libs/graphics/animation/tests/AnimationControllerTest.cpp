/*
 * Plays a base clip on layer 0 and an action on layer 1, sets the clock by hand and reads the
 * blended pose back as the root bone's x. A sliding clip whose x follows the time, against a still
 * one held at 0, turns a blend weight into one number: halfway from 10 to 0 reads 5. Controller
 * fields and tree nodes are checked beside the pose, to tell a finished blend from one that merely
 * gives the same numbers. The last test leaves poses aside and counts how often a pending job is
 * stopped.
 */
#include "graphics/animation/AnimationController.h"

#include "graphics/animation/SequenceFrames.h"
#include "graphics/animation/tests/SkeletalClipFixture.h"

namespace animation_controller_test {

using namespace kor::game;
using namespace kor::game::testing;

// Clock and start times are in nanoseconds; 100 * kMs is five 20 ms frames, where the sliding root
// stands at x = 5.
constexpr std::uint64_t kMs = 1000000;

kor::shared_ptr<SequenceFrames> Skeletal(kor::shared_ptr<ContentSkeletalClip> clip, std::int32_t baseId = 7)
{
    // The base id decides whether two clips count as the same skeleton: equal ids blend into each
    // other, while going from 7 to 8 switches at once.
    clip->base->id = baseId;
    auto frames = kor::MakeShared<SequenceFrames>();
    frames->BuildSkeletal(clip, std::nullopt);
    // The fixture's clip also ramps channels; these tests are about the bones, which blend only
    // when the frames leave the channels alone.
    frames->hasTransparency = 0;
    frames->colourMode = 2;
    frames->hasTexture = 0;
    return frames;
}

// Ten frames sliding the root from x = 0 to 10 (held at 10 after 200 ms), or holding it at 0.
kor::shared_ptr<SequenceFrames> Sliding(std::int32_t baseId = 7) { return Skeletal(TurningClip(10), baseId); }
kor::shared_ptr<SequenceFrames> Still(std::int32_t baseId = 7) { return Skeletal(TurningClip(10, 2, false), baseId); }

class ControllerTest : public ::testing::Test {
protected:
    // Layer 0 is the base and layer 1 the action. LoopMode::Once makes a finished clip hold its
    // last frame, which the tests use to keep the root at 10.
    void Play(std::int32_t layer, kor::shared_ptr<SequenceFrames> frames, std::uint64_t start = 0)
    {
        controller.Play(start, std::move(frames), 0, 2, layer, -1, LoopMode::Once, false);
    }

    // The clock has to be set before Update, which takes its time from there.
    void UpdateAt(std::uint64_t ns)
    {
        clock.now = ns;
        controller.Update(0, 0);
    }

    // Matrices are row-major with the translation in the last row, so m[3][0] is x. A refused
    // query fails the test but does not end it.
    float RootX()
    {
        kor::math::Matrix4 m[1];
        const BoneMapEntry map[] = {{0, 0}};
        EXPECT_TRUE(controller.GetMatrices(m, map));
        return m[0].m[3][0];
    }

    // Declared before the controller, which is constructed from it: members are built in this
    // order and destroyed in reverse, so the clock outlives its user.
    AnimationClock clock;
    AnimationController controller{clock};
};

TEST_F(ControllerTest, QueriesAnswerNothingBeforeTheFirstUpdate)
{
    float affine[12] = {};
    kor::math::Matrix4 m[1];
    float point[3] = {1, 2, 3};
    std::vector<float> channels(8, -1.0f);
    const BoneMapEntry map[] = {{0, 0}};
    // The 1 and -1 put in beforehand must survive, which shows that a refused query leaves the
    // caller's buffers untouched.
    auto none = [&] {
        EXPECT_FALSE(controller.GetMatrices4x3(affine, map));
        EXPECT_FALSE(controller.GetMatrices(m, map));
        EXPECT_FALSE(controller.TransformPoint(point, map));
        EXPECT_FALSE(controller.GetChannels(channels, map, 0));
        EXPECT_FALSE(controller.IsEvaluated());
        EXPECT_EQ(point[0], 1.0f);
        EXPECT_EQ(channels[0], -1.0f);
    };
    none();
    UpdateAt(0);  // nothing plays: nothing evaluated
    none();
    Play(0, Sliding());
    UpdateAt(100 * kMs);
    EXPECT_TRUE(controller.IsEvaluated());
    EXPECT_NEAR(RootX(), 5.0f, 1e-4f);
    // Reset drops the evaluated pose as well, so the queries refuse again until another update.
    controller.Reset();
    EXPECT_EQ(controller.modelChanged, 1);
    EXPECT_EQ(controller.GetClipProperty1(), 2);
    none();
}

TEST_F(ControllerTest, BaseChangeOnTheSameSkeletonBlendsOverThreeHundredMilliseconds)
{
    Play(0, Sliding());
    UpdateAt(0);
    UpdateAt(1000 * kMs);  // held at x = 10
    EXPECT_NEAR(RootX(), 10.0f, 1e-4f);
    const std::uint64_t change = 1000 * kMs;
    Play(0, Still(), change);
    // Smooth curve: 0 at the change, 0.15625 a quarter in, 0.5 halfway, done at 300 ms.
    const std::pair<std::uint64_t, float> steps[] = {{0, 10.0f}, {75, 8.4375f}, {150, 5.0f}, {300, 0.0f}};
    // The weight is 3t² - 2t³ with t = ms / 300. At 75 ms t is 0.25, giving 0.1875 - 0.03125 =
    // 0.15625, and 10 * (1 - 0.15625) = 8.4375.
    for (const auto& [ms, x] : steps) {
        UpdateAt(change + ms * kMs);
        EXPECT_NEAR(RootX(), x, 1e-4f) << ms;
        EXPECT_EQ(controller.topNode, controller.treeSource.root);
    }
    EXPECT_EQ(controller.GetOutput(), &controller.treeSource);
    EXPECT_NE(dynamic_cast<ClipNode*>(controller.topNode), nullptr) << "no blend once 300 ms have passed";
    EXPECT_NEAR(RootX(), 0.0f, 1e-4f);

    // Another skeleton shows at once.
    Play(0, Sliding(8), 2000 * kMs);
    // A fade from the old pose at 0 would show about 1.3 here, a third of the way in; the full 5
    // rules that out.
    UpdateAt(2000 * kMs + 100 * kMs);
    EXPECT_NE(dynamic_cast<ClipNode*>(controller.topNode), nullptr);
    EXPECT_NEAR(RootX(), 5.0f, 1e-4f);
}

TEST_F(ControllerTest, ActionFadesInThenOutThroughTheHeldPose)
{
    Play(0, Sliding());
    UpdateAt(1000 * kMs);
    const std::uint64_t on = 2000 * kMs;
    Play(1, Still(), on);
    // The action takes 200 ms to fade in, against 300 ms for a base change, so 100 ms is the
    // halfway point.
    for (const auto& [ms, x] : {std::pair{0, 10.0f}, std::pair{100, 5.0f}}) {
        UpdateAt(on + ms * kMs);
        EXPECT_NEAR(RootX(), x, 1e-4f) << ms;
    }
    // The base keeps its frames while the fade still blends from them; they are released once the
    // action has taken over completely.
    EXPECT_TRUE(controller.current[0].frames);
    UpdateAt(on + 200 * kMs);
    EXPECT_NEAR(RootX(), 0.0f, 1e-4f);
    EXPECT_FALSE(controller.requested[0].frames);
    EXPECT_FALSE(controller.current[0].frames);
    EXPECT_FALSE(controller.previous[0].frames);
    EXPECT_EQ(controller.layerActive[0], 0);

    // Reset, then the base again: 300 ms from the action (still playing its records) to the base.
    controller.Reset();
    const std::uint64_t off = 3000 * kMs;
    Play(0, Sliding(), 0);
    // The fade out is timed from the first update that finds the action gone, not from the call to
    // Reset. The base started at 0 and has long been holding x = 10 by now.
    UpdateAt(off);
    EXPECT_EQ(controller.actionOffTime, off);
    EXPECT_NEAR(RootX(), 0.0f, 1e-4f);
    UpdateAt(off + 150 * kMs);
    EXPECT_NEAR(RootX(), 5.0f, 1e-4f);
    EXPECT_TRUE(controller.current[1].frames);
    UpdateAt(off + 300 * kMs);
    EXPECT_NEAR(RootX(), 10.0f, 1e-4f);
    EXPECT_FALSE(controller.current[1].frames);
    EXPECT_FALSE(controller.requested[1].frames);

    // Once the action's frames are gone the fade starts from the pose it last showed.
    Play(1, Still(), 0);
    UpdateAt(4000 * kMs);
    UpdateAt(4300 * kMs);
    EXPECT_NEAR(RootX(), 0.0f, 1e-4f);
    controller.Reset();
    // Without these records the action can't be played on during the fade, which leaves the held
    // skeleton as the pose to fade from; it appears as the first child of the blend.
    controller.requested[1].frames.Reset();
    Play(0, Sliding(), 0);
    UpdateAt(5000 * kMs);
    UpdateAt(5150 * kMs);
    EXPECT_NEAR(RootX(), 5.0f, 1e-4f);
    EXPECT_EQ(controller.topNode->First()->GetSkeleton().skeleton, controller.heldSkeleton.skeleton);
}

// Gives full weight to both bones of the fixture's default clip, so a masked action replaces the
// base entirely.
class AllWeights final : public BoneWeightSource {
public:
    std::span<const float> GetBoneWeights() const override { return weights; }
    std::vector<float> weights = {1.0f, 1.0f};
};

TEST_F(ControllerTest, MaskedLayersAndDirectFrameListsSkipTheFades)
{
    Play(0, Sliding());
    Play(1, Still(), 1000 * kMs);
    controller.actionMask = kor::MakeShared<AllWeights>();
    UpdateAt(1000 * kMs);
    EXPECT_EQ(controller.GetOutput(), &controller.maskedLayers);
    EXPECT_NEAR(RootX(), 0.0f, 1e-4f) << "the action at once: no fade";

    // A frame-list action plays directly over a skeletal base.
    controller.Reset();
    BaseSpec spec;
    spec.entries = {{1, {0, 1}}};
    const auto base = DecodeBase(spec);
    auto list = kor::MakeShared<SequenceFrames>();
    // A list of one frame that puts the root at x = 4. The base would be at 10 by the time of the
    // update, so 4 can come from the list alone.
    list->BuildFrameList({DecodeFrame(base, {1, 0, {1}, {4}})}, {5}, nullptr);
    Play(0, Sliding());
    Play(1, list);
    UpdateAt(2000 * kMs);
    EXPECT_EQ(controller.GetOutput(), &controller.frameSetSources[1]);
    EXPECT_NEAR(RootX(), 4.0f, 1e-4f);

    // Channel-animating skeletal frames also play directly.
    controller.Reset();
    auto coloured = Sliding();
    // Any fade would need colourMode 2, as Skeletal sets it; with 1 the clip source itself becomes
    // the output.
    coloured->colourMode = 1;
    Play(0, coloured);
    UpdateAt(3000 * kMs);
    EXPECT_EQ(controller.GetOutput(), &controller.clipSources[0]);
}

class CountingJob final : public PoseJob {
public:
    bool IsFinished() const override { return finished; }
    void Stop() override { ++stops; }
    bool finished = false;
    int stops = 0;
};

TEST(AnimationControllerJobTest, PendingJobsStopBeforeChangesUnlessKeptAndFinished)
{
    enum Step { kPlay, kReset, kDestroy };
    struct Case {
        Step step;
        bool keep;
        bool finished;
        int stops;
    };
    // A job is spared only when it is both kept and finished; either condition alone still gets it
    // stopped once.
    const Case cases[] = {
        {kPlay, false, false, 1}, {kReset, false, true, 1}, {kDestroy, false, false, 1},
        {kPlay, true, false, 1},  {kReset, true, true, 0},  {kDestroy, true, true, 0},
    };
    for (const Case& c : cases) {
        // The test holds its own reference, so the count can still be read after the controller is
        // gone. The inner block ends the controller's life, and that is the whole kDestroy step.
        auto job = kor::MakeShared<CountingJob>();
        job->finished = c.finished;
        {
            auto controller = AnimationController::Make();
            controller->pendingJob = job;
            controller->keepFinishedJob = c.keep ? 1 : 0;
            if (c.step == kPlay)
                controller->Play(0, nullptr, 0, 2, 0, -1, LoopMode::Once, false);
            if (c.step == kReset)
                controller->Reset();
            // For kDestroy nothing has happened to the job yet at this point, so the check would
            // be too early.
            if (c.step != kDestroy) {
                EXPECT_EQ(static_cast<bool>(controller->pendingJob), c.stops == 0);
            }
        }
        EXPECT_EQ(job->stops, c.stops) << c.step << " " << c.keep << " " << c.finished;
    }
}

}  // namespace animation_controller_test
