#include "graphics/animation/PoseSources.h"

#include "graphics/animation/AnimationController.h"
#include "graphics/animation/LabelGeometry.h"
#include "graphics/animation/PreparedFrame.h"
#include "graphics/animation/SequenceFrames.h"
#include "graphics/animation/SkeletonBone.h"
#include "graphics/animation/tests/SkeletalClipFixture.h"

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstring>

namespace pose_sources_test {

using namespace kor::game;
using namespace kor::game::testing;

constexpr std::uint64_t kFrameNs = 20000000;

kor::shared_ptr<SequenceFrames> Durations(std::vector<std::int32_t> durations)
{
    auto frames = kor::MakeShared<SequenceFrames>();
    std::int32_t sum = 0;
    for (const std::int32_t d : durations) {
        frames->frameStarts.push_back(sum);
        sum += d;
    }
    frames->durations = std::move(durations);
    frames->length = sum;
    return frames;
}

// Frames that move labels 0..largest along x by the given amounts, and colour label 0.
kor::shared_ptr<SequenceFrames> FrameList(std::uint16_t largest, std::vector<std::int32_t> xs,
                                          std::vector<std::int32_t> durations)
{
    BaseSpec spec;
    std::vector<std::uint16_t> labels;
    for (std::uint16_t l = 0; l <= largest; ++l)
        labels.push_back(l);
    spec.entries = {{1, labels}, {7, {0}}};
    const auto base = DecodeBase(spec);
    std::vector<kor::shared_ptr<Frame>> list;
    for (const std::int32_t x : xs)
        list.push_back(DecodeFrame(base, {1, 0, {1, 1}, {x, x}}));
    auto frames = kor::MakeShared<SequenceFrames>();
    frames->BuildFrameList(list, durations, nullptr);
    return frames;
}

kor::shared_ptr<SequenceFrames> Skeletal(const kor::shared_ptr<ContentSkeletalClip>& clip)
{
    auto frames = kor::MakeShared<SequenceFrames>();
    frames->BuildSkeletal(clip, std::nullopt);
    return frames;
}

ClipPlayback Record(kor::shared_ptr<SequenceFrames> frames, std::uint64_t start = 0, LoopMode mode = LoopMode::Once,
                    std::int32_t loopOffset = -1)
{
    ClipPlayback record;
    record.frames = std::move(frames);
    record.startTime = start;
    record.loopMode = mode;
    record.loopOffset = loopOffset;
    return record;
}

class Weights final : public BoneWeightSource {
public:
    explicit Weights(float w) : weights(2, w) {}
    std::span<const float> GetBoneWeights() const override { return weights; }
    std::vector<float> weights;
};

TEST(PoseSourcesTest, FrameIndexAtAndNextFrame)
{
    const auto frames = Durations({2, 3, 5});
    struct Case {
        double units;
        std::int32_t loopOffset;
        LoopMode mode;
        std::int32_t frame;
        float fraction;
    };
    const Case cases[] = {
        {11, 1, LoopMode::Endless, 2, 0.2f},     // wraps to 6 in the loop section from 5
        {4, 1, LoopMode::Endless, 1, 2.0f / 3},
        {0.5, 1, LoopMode::Endless, 0, 0.25f},
        {11, -1, LoopMode::Endless, 2, 1.0f},    // no loop section: the last frame, fraction 1
        {12, 1, LoopMode::Once, 2, 1.0f},
        {13, 9, LoopMode::Endless, 1, 1.0f / 3},  // a loop longer than the frames loops them all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        float fraction = -1;
        EXPECT_EQ(FrameIndexAt(fraction, static_cast<std::uint64_t>(c.units * kFrameNs), *frames, c.loopOffset, c.mode),
                  c.frame);
        EXPECT_NEAR(fraction, c.fraction, 1e-6f);
    }
    // A loop section that lasts no time is no loop section: no division by zero.
    const auto still = Durations({2, 0});
    float fraction = -1;
    EXPECT_EQ(FrameIndexAt(fraction, 7 * kFrameNs, *still, 1, LoopMode::Endless), 1);
    EXPECT_EQ(fraction, 1.0f);

    struct Next {
        std::int32_t k;
        LoopMode mode;
        std::int32_t loopOffset;
        std::uint8_t wrap;
        std::int32_t next;
    };
    const Next table[] = {
        {0, LoopMode::Once, -1, 0, 1},     {2, LoopMode::Once, -1, 0, 2},  {2, LoopMode::Once, -1, 1, 0},
        {2, LoopMode::Endless, 2, 1, 1},   {2, LoopMode::Once, 2, 1, 2},   {2, LoopMode::Endless, -1, 0, 2},
        {2, LoopMode::Endless, 7, 0, 0},
    };
    for (const Next& n : table) {
        ClipPlayback playback;
        playback.loopMode = n.mode;
        playback.loopOffset = n.loopOffset;
        playback.wrap = n.wrap;
        EXPECT_EQ(NextFrame(n.k, 3, playback), n.next) << n.k << " " << n.loopOffset << " " << int(n.wrap);
    }
}

TEST(PoseSourcesTest, RestTransformsMatchTheAxisRotations)
{
    SkeletonBone bone;
    bone.restEuler[0] = 0.3f;   // pitch
    bone.restEuler[1] = -0.7f;  // yaw
    bone.restEuler[2] = 1.1f;   // roll
    bone.restTranslation[0] = 1;
    bone.restTranslation[1] = 2;
    bone.restTranslation[2] = 3;
    bone.restScale[0] = bone.restScale[1] = bone.restScale[2] = 2;
    BoneTransform out[2];
    RestTransforms(std::span<const SkeletonBone>(&bone, 1), out);
    const glm::quat q = glm::angleAxis(-0.7f, glm::vec3(0, 1, 0)) * glm::angleAxis(0.3f, glm::vec3(1, 0, 0)) *
                        glm::angleAxis(1.1f, glm::vec3(0, 0, 1));
    const float expected[4] = {q.x, q.y, -q.z, -q.w};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(out[0].rotation[k], expected[k], 1e-6f);
    EXPECT_EQ(out[0].translation[2], -3.0f);
    EXPECT_EQ(out[0].translation[3], 1.0f);
    EXPECT_EQ(out[0].scale[1], 2.0f);
    // Past the bones: the identity transform.
    EXPECT_EQ(out[1].rotation[3], 1.0f);
    EXPECT_EQ(out[1].translation[0], 0.0f);
}

TEST(PoseSourcesTest, FrameSetSourceBlendsMapsAndLayers)
{
    const auto frames = FrameList(3, {10, 30}, {2, 2});
    ASSERT_TRUE(frames->preparedFrames.empty());
    FrameSetPoseSource source;
    source.playback = Record(frames);
    ASSERT_TRUE(source.Update(kFrameNs, 0));  // frame 0 at fraction 0.5
    EXPECT_EQ(source.updated, 1);
    EXPECT_NEAR(source.pose.Bone(2)[9], 20.0f, 1e-4f);
    // Mapped: identity past the bones; stops at the first target outside the output.
    std::vector<float> affine(2 * 12, -1.0f);
    const BoneMapEntry map[] = {{2, 0}, {50, 1}, {1, 5}};
    source.GetMatrices4x3(affine, map);
    EXPECT_NEAR(affine[9], 20.0f, 1e-4f);
    EXPECT_EQ(affine[12 + 0], 1.0f);
    EXPECT_EQ(affine[12 + 9], 0.0f);
    kor::math::Matrix4 wide[2];
    source.GetMatrices(wide, map);
    EXPECT_NEAR(wide[0].m[3][0], 20.0f, 1e-4f);
    EXPECT_EQ(wide[0].m[3][3], 1.0f);
    EXPECT_EQ(wide[0].m[0][3], 0.0f);
    // Not started: nothing is applied.
    FrameSetPoseSource idle;
    idle.playback = Record(frames, ClipPlayback::kNotStarted);
    ASSERT_TRUE(idle.Update(kFrameNs, 0));
    idle.GetMatrices4x3(affine, map);
    EXPECT_EQ(affine[9], 20.0f) << "a pose with no bones answers nothing";

    // A frame-list action over a frame-list base writes into the base's pose: both meet there.
    const auto action = FrameList(3, {5, 5}, {2, 2});
    MaskedLayerPoseSource masked;
    masked.SetLayers(Record(frames), Record(action), kor::MakeShared<Weights>(1.0f));
    ASSERT_TRUE(masked.Update(0, 0));
    EXPECT_EQ(masked.first, &masked.baseFrames);
    EXPECT_EQ(masked.second, &masked.actionFrames);
    EXPECT_EQ(masked.actionFrames.targetPose, &masked.baseFrames.pose);
    EXPECT_NEAR(masked.baseFrames.pose.Bone(1)[9], 15.0f, 1e-4f);
    masked.GetMatrices4x3(affine, map);
    EXPECT_NEAR(affine[9], 15.0f, 1e-4f);
    masked.actionFrames.Reset();
    EXPECT_EQ(masked.actionFrames.targetPose, nullptr);
    EXPECT_EQ(masked.actionFrames.resetTarget, 1);
}

TEST(PoseSourcesTest, PreparedSourceEvaluatesInTheQueriesAndHoldsNoBlendChannels)
{
    const auto frames = FrameList(24, {10, 30}, {2, 2});
    ASSERT_EQ(frames->preparedFrames.size(), 2u);
    PreparedFramePoseSource source;
    source.playback = Record(frames);
    const BoneMapEntry map[] = {{3, 1}, {3, 9}};
    std::vector<float> affine(2 * 12, -1.0f);
    source.Update(kFrameNs, 0);
    source.GetMatrices4x3(affine, map);
    EXPECT_NEAR(affine[12 + 9], 20.0f, 1e-4f);
    kor::math::Matrix4 wide[2];
    source.GetMatrices(wide, map);
    EXPECT_NEAR(wide[1].m[3][0], 20.0f, 1e-4f);
    EXPECT_EQ(wide[1].m[3][3], 1.0f);
    // Not started: identity at every target.
    source.playback.startTime = ClipPlayback::kNotStarted;
    source.GetMatrices4x3(affine, map);
    EXPECT_EQ(affine[12 + 9], 0.0f);
    EXPECT_EQ(affine[12 + 0], 1.0f);
    std::vector<float> defaults(8, -1.0f);
    source.GetChannels(defaults, map, 1);
    EXPECT_EQ(defaults[2], 1.0f);

    source.playback.startTime = 0;
    std::vector<float> colour(8, -1.0f);
    const BoneMapEntry channel[] = {{0, 1}};
    source.GetChannels(colour, channel, 0);
    const float a = frames->preparedFrames[0]->pose.values4[0];
    const float b = frames->preparedFrames[1]->pose.values4[0];
    ASSERT_NE(a, b);
    EXPECT_NEAR(colour[4], a + (b - a) * 0.5f, 1e-4f);
    // Bit 1 of frame A's no-blend byte holds A's value until the next frame starts.
    frames->preparedFrames[0]->colourNoBlend.assign(1, 2);
    source.GetChannels(colour, channel, 0);
    EXPECT_EQ(colour[4], a);
    frames->preparedFrames[0]->colourNoBlend.assign(1, 1);
    source.GetChannels(colour, channel, 0);
    EXPECT_NEAR(colour[4], a + (b - a) * 0.5f, 1e-4f);
}

// Frame lists turn and scale about the centres of the labels of the model they pose: the model's
// label geometry is the update's second context value, and reaches a frame list under a masked
// layer too.
TEST(PoseSourcesTest, FrameListsTurnAndScaleAboutTheLabelCentresOfTheUpdatesGeometry)
{
    // Origin over labels 0-1, rotate 0-1, scale 2, translate 0-2.
    BaseSpec spec;
    spec.entries = {{0, {0, 1}}, {2, {0, 1}}, {0, {2}}, {3, {2}}, {1, {0, 1, 2}}};
    const auto base = DecodeBase(spec);
    const auto a = DecodeFrame(base, {1, 0, {0b111, 0b101, 0b001, 0b011, 0b111}, {1, 2, 3, 6000, 15245, 9000, 13690, 4, 256, 64, 7, 8, 9}});
    const auto b = DecodeFrame(base, {1, 0, {0b010, 0b110, 0b001, 0b001, 0b001}, {6, 3000, 16106, -7000, 14812, 2, 192, -3}});
    auto frames = kor::MakeShared<SequenceFrames>();
    frames->BuildFrameList({a, b}, {2, 2}, nullptr);
    ASSERT_TRUE(frames->preparedFrames.empty());
    FakeLabelGeometry geometry;
    geometry.centres = {{10, 0, 0}, {0, 20, 0}, {5, 5, 5}};
    geometry.counts = {3, 1, 2};

    // The pose of the frames applied (times over) at fraction 0.5.
    const auto expectPose = [&](const SkeletalPose& pose, const LabelGeometry* about, int times = 1) {
        SkeletalPose direct;
        direct.Resize(3, 0, 0);
        for (int i = 0; i < times; ++i)
            ApplyBlendedFrames(direct, a.Get(), b.Get(), 0.5f, about, nullptr, 0, false);
        ASSERT_GE(pose.boneCount, 3u);
        for (std::size_t label = 0; label < 3; ++label)
            for (std::size_t i = 0; i < SkeletalPose::kBoneFloats; ++i)
                EXPECT_NEAR(pose.Bone(label)[i], direct.Bone(label)[i], 1e-4f) << label << "," << i;
    };
    FrameSetPoseSource source;
    source.playback = Record(frames);
    ASSERT_TRUE(source.Update(kFrameNs, ToPoseContext(&geometry)));  // frame 0 at fraction 0.5
    expectPose(source.pose, &geometry);
    // The centres matter: about the model's origin the scaled label lands elsewhere.
    SkeletalPose aboutOrigin;
    aboutOrigin.Resize(3, 0, 0);
    ApplyBlendedFrames(aboutOrigin, a.Get(), b.Get(), 0.5f, nullptr, nullptr, 0, false);
    EXPECT_GT(std::abs(aboutOrigin.Bone(2)[9] - source.pose.Bone(2)[9]), 1.0f);
    ASSERT_TRUE(source.Update(kFrameNs, ToPoseContext(nullptr)));
    expectPose(source.pose, nullptr);

    MaskedLayerPoseSource masked;
    masked.SetLayers(Record(frames), Record(frames), kor::MakeShared<Weights>(1.0f));
    ASSERT_TRUE(masked.Update(kFrameNs, ToPoseContext(&geometry)));
    // The action's frames apply on top of the base's, in the base's pose.
    expectPose(masked.baseFrames.pose, &geometry, 2);
}

TEST(PoseSourcesTest, MasksOfOnesAndZerosPickTheActionAndTheBase)
{
    const auto base = Skeletal(TurningClip(10));
    const auto action = Skeletal(TurningClip(10, 2, false));
    const BoneMapEntry map[] = {{0, 0}, {1, 1}};
    auto alone = [&](const kor::shared_ptr<SequenceFrames>& frames) {
        ClipPoseSource source;
        source.playback = Record(frames);
        EXPECT_TRUE(source.Update(5 * kFrameNs, 0));
        std::vector<kor::math::Matrix4> out(2);
        source.GetMatrices(out, map);
        return out;
    };
    const auto basePose = alone(base);
    const auto actionPose = alone(action);
    ASSERT_GT(std::fabs(basePose[0].m[3][0] - actionPose[0].m[3][0]), 1.0f);
    for (const auto& [weight, expected] : {std::pair{1.0f, &actionPose}, std::pair{0.0f, &basePose}}) {
        SCOPED_TRACE(weight);
        MaskedLayerPoseSource masked;
        masked.SetLayers(Record(base), Record(action), kor::MakeShared<Weights>(weight));
        ASSERT_TRUE(masked.Update(5 * kFrameNs, 0));
        std::vector<kor::math::Matrix4> out(2);
        masked.GetMatrices(out, map);
        for (std::size_t i = 0; i < 2; ++i)
            ExpectNear(out[i], (*expected)[i], 1e-5f);
    }
}

TEST(PoseSourcesTest, CurveAndClipSourcesAgreeAtWholeFrames)
{
    const auto clip = TurningClip(10, 4);
    const auto frames = Skeletal(clip);
    const BoneMapEntry map[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    for (const auto& [mode, loopOffset] : {std::pair{LoopMode::Once, -1}, std::pair{LoopMode::Endless, 4}}) {
        for (std::uint64_t frame = 0; frame <= 16; ++frame) {
            SCOPED_TRACE(frame);
            ClipPoseSource clipSource;
            CurvePoseSource curveSource;
            clipSource.playback = curveSource.playback = Record(frames, 0, mode, loopOffset);
            ASSERT_TRUE(clipSource.Update(frame * kFrameNs, 0));
            ASSERT_TRUE(curveSource.Update(frame * kFrameNs, 0));
            // The local transforms within 1e-5; the skinning matrices, whose translations run to
            // hundreds of units, within 1e-5 of that size.
            ASSERT_EQ(clipSource.localPose.size(), curveSource.state.bones.size());
            for (std::size_t i = 0; i < clipSource.localPose.size(); ++i) {
                const BoneTransform& x = clipSource.localPose[i];
                const BoneTransform& y = curveSource.state.bones[i];
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(x.rotation[k], y.rotation[k], 1e-5f) << i;
                    EXPECT_NEAR(x.translation[k], y.translation[k], 1e-5f) << i;
                    EXPECT_NEAR(x.scale[k], y.scale[k], 1e-5f) << i;
                }
                EXPECT_NEAR(x.rotation[3], y.rotation[3], 1e-5f) << i;
            }
            std::vector<kor::math::Matrix4> a(4), b(4);
            clipSource.GetMatrices(a, map);
            curveSource.GetMatrices(b, map);
            for (std::size_t i = 0; i < 4; ++i)
                ExpectNear(a[i], b[i], 1e-5f * 400);
            std::vector<float> ca(8, -1.0f), cb(8, -1.0f);
            const BoneMapEntry colour[] = {{0, 1}};
            clipSource.GetChannels(ca, colour, 0);
            curveSource.GetChannels(cb, colour, 0);
            for (std::size_t k = 0; k < ca.size(); ++k)
                EXPECT_NEAR(ca[k], cb[k], 1e-5f);
        }
    }
    // Between frames the curve source follows the curve itself: the child's roll at 2.5 of 10 is
    // a sixteenth of a turn, the root at x = 2.5 (hand values).
    CurvePoseSource between;
    between.playback = Record(frames);
    ASSERT_TRUE(between.Update(kFrameNs * 5 / 2, 0));
    EXPECT_NEAR(between.state.bones[0].translation[0], 2.5f, 1e-4f);
    const glm::quat expected = glm::angleAxis(std::numbers::pi_v<float> / 8, glm::vec3(0, 0, 1));
    EXPECT_NEAR(std::fabs(between.state.bones[1].rotation[3]), std::fabs(expected.w), 1e-4f);
    between.Reset();
    EXPECT_EQ(between.hasResult, 0);
    std::vector<float> defaults(8, -1.0f);
    between.GetChannels(defaults, map, 1);
    EXPECT_EQ(defaults[2], 1.0f);
}

TEST(PoseSourcesTest, TreeSourceSkinsTheRootsPose)
{
    const auto frames = Skeletal(TurningClip(10));
    const AnimationClock clock{5 * kFrameNs};
    ClipNode node(clock);
    node.SetPlayback(Record(frames));
    NodeTreePoseSource tree;
    EXPECT_FALSE(tree.Update(clock.now, 0));
    tree.root = &node;
    ASSERT_TRUE(tree.Update(clock.now, 0));
    ClipPoseSource reference;
    reference.playback = Record(frames);
    ASSERT_TRUE(reference.Update(clock.now, 0));
    const BoneMapEntry map[] = {{0, 0}, {1, 1}, {9, 2}};
    std::vector<kor::math::Matrix4> a(3), b(3);
    tree.GetMatrices(a, map);
    reference.GetMatrices(b, map);
    for (std::size_t i = 0; i < 3; ++i)
        ExpectNear(a[i], b[i], 0.0f);
    // Hand value: set 0 binds the root at the origin, so its skinning matrix is its local one,
    // x = 5 at frame 5; a source past the bones reads bone 0.
    EXPECT_NEAR(a[0].m[3][0], 5.0f, 1e-5f);
    EXPECT_EQ(a[2].m[3][0], a[0].m[3][0]);
    float point[3] = {1, 0, 0};
    EXPECT_TRUE(tree.TransformPoint(point, std::span<const BoneMapEntry>(map, 1)));
    EXPECT_NEAR(point[0], 6.0f, 1e-5f);
    // A point never takes bone 0 in place of a bone the pose lacks.
    float past[3] = {1, 0, 0};
    EXPECT_FALSE(tree.TransformPoint(past, std::span<const BoneMapEntry>(map + 2, 1)));
    EXPECT_EQ(past[0], 1.0f);
    std::vector<float> channels(8, -1.0f);
    tree.GetChannels(channels, map, 0);
    EXPECT_EQ(channels[0], 0.0f);
    tree.Reset();
    EXPECT_EQ(tree.root, nullptr);
}

// Stands for the node it wraps but never offers its keys: the tree source takes the node-by-node
// route through it.
class OpaqueNode final : public AnimNode {
public:
    explicit OpaqueNode(AnimNode& inner) : m_inner(inner) {}
    void Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b) override
    {
        m_inner.Evaluate(pose, a, b);
    }
    const AnimSkeleton& GetSkeleton() const override { return m_inner.GetSkeleton(); }
    void Advance(std::uint32_t) override {}
    void Start(std::uint32_t) override {}

private:
    AnimNode& m_inner;
};

// A cross-fade between two clips of one skeleton: the tree source samples and skins it in one walk
// with the bits of evaluating the blend and then skinning its pose, before, during and after the
// fade; the one walk is taken only while both clips show.
TEST(PoseSourcesTest, TreeSourceWalksACrossFadeOnceWithTheSameBits)
{
    const auto frames = Skeletal(TurningClip(40, 21));
    AnimationClock clock{0};
    ClipNode from(clock), to(clock);
    from.SetPlayback(Record(frames, 0, LoopMode::Endless, 40));
    to.SetPlayback(Record(frames, 7 * kFrameNs + kFrameNs / 3, LoopMode::Endless, 40));
    AnimTimeBlendNode fade(from, to, 10 * kFrameNs, 25 * kFrameNs, clock);
    fade.curve = AnimBlendCurve::SmoothStep;
    OpaqueNode opaque(fade);
    NodeTreePoseSource oneWalk, nodeByNode;
    oneWalk.root = &fade;
    nodeByNode.root = &opaque;
    for (const std::uint64_t now : {5 * kFrameNs, 10 * kFrameNs, 12 * kFrameNs + 7, 18 * kFrameNs, 25 * kFrameNs}) {
        clock.now = now;
        BoneKeyPairs keys;
        EXPECT_EQ(fade.GetKeyPairs(keys, 21), now > 10 * kFrameNs && now < 25 * kFrameNs) << now;
        ASSERT_TRUE(oneWalk.Update(now, 0));
        ASSERT_TRUE(nodeByNode.Update(now, 0));
        ASSERT_EQ(oneWalk.localPose.size(), 21u);
        ASSERT_EQ(oneWalk.matrices.size(), 21u);
        EXPECT_EQ(std::memcmp(oneWalk.localPose.data(), nodeByNode.localPose.data(), 21 * sizeof(BoneTransform)), 0)
            << now;
        EXPECT_EQ(std::memcmp(oneWalk.matrices.data(), nodeByNode.matrices.data(), 21 * sizeof(kor::math::Matrix4)), 0)
            << now;
    }
    // Additive blends and keys that cover fewer bones than asked take the node-by-node route.
    clock.now = 18 * kFrameNs;
    BoneKeyPairs keys;
    EXPECT_FALSE(fade.GetKeyPairs(keys, 22));
    fade.mode = AnimBlendMode::Additive;
    EXPECT_FALSE(fade.GetKeyPairs(keys, 21));
}

// Blend spaces under a weighted layer, as a layered graph stacks them: the tree source samples and
// skins every clip's keys in one walk with the bits of evaluating node by node, for each way the
// spaces and the layer's weight pick their children; an additive layer or a clip whose keys cover
// fewer bones takes the node-by-node route.
TEST(PoseSourcesTest, TreeSourceWalksBlendSpacesUnderALayerOnceWithTheSameBits)
{
    constexpr std::size_t kBones = 21;
    const auto frames = Skeletal(TurningClip(40, kBones));
    const auto fewer = Skeletal(TurningClip(40, kBones - 1));
    const std::uint64_t savedNow = AnimationClock::Get().now;
    std::uint64_t start = 0;
    const auto clip = [&](const kor::shared_ptr<SequenceFrames>& of = {}) {
        auto node = std::make_unique<AnimClipNode>();
        AnimationClock::Get().now = start;
        start += 3 * kFrameNs + kFrameNs / 7;
        node->SetPlayer(FramePlayer::Make(of ? of : frames, LoopMode::Endless, 0, 0, false, 40, 0, false));
        node->Start(0);
        return node;
    };
    float x = 0.25f, y = 0.25f, speed = 0.5f, weight = 0.5f;
    std::vector<AnimBlendSpace2DNode::Sample> samples;
    samples.push_back({clip(), 0.0f, 0.0f});
    samples.push_back({clip(), 1.0f, 0.0f});
    samples.push_back({clip(), 0.0f, 1.0f});
    AnimBlendSpace2DNode plane(std::move(samples), {0, 1, 2}, x, y);
    std::vector<AnimBlendSpace1DNode::Child> children;
    children.push_back({clip(), 0.0f});
    children.push_back({clip(), 1.0f});
    children.push_back({clip(), 2.0f});
    AnimBlendSpace1DNode line(std::move(children), 0.0f, 2.0f, speed);
    AnimBlend2Node upper(plane, line, 0.0f, 1.0f, weight);
    auto overClip = clip();
    AnimBlend2Node layered(upper, *overClip, 0.0f, 1.0f, weight);

    OpaqueNode opaque(layered);
    NodeTreePoseSource oneWalk, nodeByNode;
    oneWalk.root = &layered;
    nodeByNode.root = &opaque;
    struct Case {
        float x, y, speed, weight;
    };
    // Inside the triangle, on a corner, outside it (the plane shows nothing: node by node); the
    // line between two children, on one, past its top; the layers' weights inside and at their
    // ends.
    for (const Case c : {Case{0.25f, 0.25f, 0.5f, 0.5f}, Case{1.0f, 0.0f, 1.5f, 0.3f}, Case{0.1f, 0.7f, 2.5f, 0.0f},
                         Case{0.6f, 0.6f, 1.0f, 0.5f}, Case{0.6f, 0.3f, 1.0f, 1.0f}}) {
        x = c.x;
        y = c.y;
        speed = c.speed;
        weight = c.weight;
        for (const std::uint64_t now : {5 * kFrameNs + 11, 33 * kFrameNs + kFrameNs / 2, 91 * kFrameNs}) {
            AnimationClock::Get().now = now;
            BoneKeyTree tree;
            const bool inside = c.x + c.y <= 1.0f;
            EXPECT_EQ(layered.GetKeyTree(tree, kBones) && tree.IsComplete(), inside || c.weight == 1.0f) << c.x;
            ASSERT_TRUE(oneWalk.Update(now, 0));
            ASSERT_TRUE(nodeByNode.Update(now, 0));
            ASSERT_EQ(oneWalk.localPose.size(), kBones);
            EXPECT_EQ(std::memcmp(oneWalk.localPose.data(), nodeByNode.localPose.data(), kBones * sizeof(BoneTransform)),
                      0)
                << c.x << " " << c.y << " " << c.speed << " " << c.weight << " " << now;
            EXPECT_EQ(std::memcmp(oneWalk.matrices.data(), nodeByNode.matrices.data(), kBones * sizeof(kor::math::Matrix4)),
                      0)
                << c.x << " " << c.y << " " << c.speed << " " << c.weight << " " << now;
        }
    }
    x = y = 0.25f;
    weight = 0.5f;
    BoneKeyTree tree;
    EXPECT_TRUE(layered.GetKeyTree(tree, kBones));
    EXPECT_EQ(tree.leaves, 6u);
    layered.mode = AnimBlendMode::Additive;
    EXPECT_FALSE(layered.GetKeyTree(tree = {}, kBones));
    layered.mode = AnimBlendMode::Override;
    overClip->SetPlayer(FramePlayer::Make(fewer, LoopMode::Endless, 0, 0, false, 40, 0, false));
    EXPECT_FALSE(layered.GetKeyTree(tree = {}, kBones));
    AnimationClock::Get().now = savedNow;
}

}  // namespace pose_sources_test
