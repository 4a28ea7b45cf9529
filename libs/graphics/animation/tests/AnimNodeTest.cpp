#include "graphics/animation/AnimNode.h"

#include "core/ObjectPool.h"
#include "graphics/animation/AnimParameterSet.h"
#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/testing/AnimGraphWriter.h"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace kor::game;

// A loaded (or not) node showing one fixed pose; counts what reaches it.
class FixedPoseNode final : public AnimNode {
public:
    FixedPoseNode(std::vector<BoneTransform> pose, bool loaded = true) : m_pose(std::move(pose))
    {
        // Having a skeleton is what makes a node count as loaded; without one, blends pass over
        // its pose.
        if (loaded)
            m_skeleton.skeleton = kor::ObjectPool<FrameBase>::MakeShared();
    }
    void Evaluate(std::span<BoneTransform> out, std::uint64_t, std::uint64_t) override
    {
        ++evaluations;
        // Copies no more than the shorter of the two, so bones beyond the stored pose keep what
        // the output held.
        std::copy_n(m_pose.begin(), std::min(out.size(), m_pose.size()), out.begin());
    }
    const AnimSkeleton& GetSkeleton() const override { return m_skeleton; }
    void Advance(std::uint32_t) override { ++advances; }
    void Start(std::uint32_t) override { ++starts; }

    int evaluations = 0;
    int advances = 0;
    int starts = 0;

private:
    std::vector<BoneTransform> m_pose;
    AnimSkeleton m_skeleton;
};

// The other fields keep their defaults, so blends of such bones differ in translation only.
BoneTransform At(float x, float y, float z)
{
    BoneTransform bone;
    bone.translation[0] = x;
    bone.translation[1] = y;
    bone.translation[2] = z;
    return bone;
}

BoneTransform Turned(glm::quat q)
{
    BoneTransform bone;
    // The bone stores x, y, z, w; members are copied by name because glm's constructor takes w
    // first.
    bone.rotation[0] = q.x;
    bone.rotation[1] = q.y;
    bone.rotation[2] = q.z;
    bone.rotation[3] = q.w;
    return bone;
}

std::unique_ptr<FixedPoseNode> Node(BoneTransform bone, bool loaded = true)
{
    return std::make_unique<FixedPoseNode>(std::vector<BoneTransform>{bone}, loaded);
}

void ExpectTranslation(const BoneTransform& bone, float x, float y, float z)
{
    EXPECT_NEAR(bone.translation[0], x, 1e-6f);
    EXPECT_NEAR(bone.translation[1], y, 1e-6f);
    EXPECT_NEAR(bone.translation[2], z, 1e-6f);
}

TEST(AnimNodeTest, CurvesShapeTheWeight)
{
    // For 0.25, smooth step gives 3 * 0.0625 - 2 * 0.015625 = 0.15625, and smoother step gives 10
    // * 0.015625 - 15 * 0.00390625 + 6 * 0.0009765625 = 0.103515625. These values are exact in
    // binary, so plain equality is fair.
    EXPECT_EQ(AnimPoseBlend::Shape(0.5f, AnimBlendCurve::SmoothStep), 0.5f);
    EXPECT_EQ(AnimPoseBlend::Shape(0.25f, AnimBlendCurve::SmoothStep), 0.15625f);
    EXPECT_EQ(AnimPoseBlend::Shape(0.25f, AnimBlendCurve::SmootherStep), 0.103515625f);
    EXPECT_EQ(AnimPoseBlend::Shape(0.25f, AnimBlendCurve::Linear), 0.25f);
}

// Compares the blend with glm's own result. Rotations are interpolated in a straight line and then
// normalised, and translations linearly.
TEST(AnimNodeTest, BlendMatchesIndependentInterpolation)
{
    const glm::quat qa = glm::angleAxis(0.4f, glm::normalize(glm::vec3(1, 2, 3)));
    // The far side of the sphere: the blend takes the shorter arc.
    const glm::quat qb = -glm::angleAxis(1.3f, glm::normalize(glm::vec3(-2, 1, 0.5f)));
    BoneTransform a = Turned(qa);
    BoneTransform b = Turned(qb);
    a.translation[0] = 2.0f;
    b.translation[0] = 6.0f;
    auto first = Node(a);
    auto second = Node(b);
    for (float w : {0.1f, 0.3f, 0.5f, 0.9f}) {
        std::vector<BoneTransform> out(1);
        AnimPoseBlend::Blend(*first, *second, w, AnimBlendCurve::Linear, out, 0, 0);
        // qb was negated on purpose, which leaves its rotation the same but makes the direct path
        // the long one. Negating it again gives the near side that the blend is expected to pick
        // by itself.
        const glm::quat expected = glm::normalize(glm::lerp(qa, -qb, w));
        EXPECT_NEAR(out[0].rotation[0], expected.x, 1e-5f) << w;
        EXPECT_NEAR(out[0].rotation[1], expected.y, 1e-5f) << w;
        EXPECT_NEAR(out[0].rotation[2], expected.z, 1e-5f) << w;
        EXPECT_NEAR(out[0].rotation[3], expected.w, 1e-5f) << w;
        // Close to the spherical path for these angles.
        const glm::quat spherical = glm::slerp(qa, -qb, w);
        // The sign is dropped because a quaternion and its negative are the same rotation.
        EXPECT_GT(std::abs(glm::dot(spherical, expected)), 0.99f) << w;
        EXPECT_NEAR(out[0].translation[0], 2.0f + 4.0f * w, 1e-5f) << w;
    }
}

// A loaded node sampling between two keys; answers GetKeyBlend only when told to.
class KeyPairNode final : public AnimNode {
public:
    KeyPairNode(std::vector<BoneTransform> from, std::vector<BoneTransform> to, float fraction, bool tells)
        : m_from(std::move(from)), m_to(std::move(to)), m_fraction(fraction), m_tells(tells)
    {
        m_skeleton.skeleton = kor::ObjectPool<FrameBase>::MakeShared();
    }
    void Evaluate(std::span<BoneTransform> out, std::uint64_t, std::uint64_t) override
    {
        // Samples just the bones the keys cover, so with 4 keyed bones and 7 in the output the
        // last 3 are left alone.
        BoneKeyframes::Sample(out.first(std::min(out.size(), m_from.size())), m_from, m_to, m_fraction);
    }
    bool GetKeyBlend(KeyBlend& out) const override
    {
        // The keys are filled in even when the answer is false, so callers have to go by the
        // return value.
        out = {m_from, m_to, m_fraction};
        return m_tells;
    }
    const AnimSkeleton& GetSkeleton() const override { return m_skeleton; }
    void Advance(std::uint32_t) override {}
    void Start(std::uint32_t) override {}

private:
    std::vector<BoneTransform> m_from;
    std::vector<BoneTransform> m_to;
    float m_fraction;
    bool m_tells;
    AnimSkeleton m_skeleton;
};

// Makes repeatable bones from a linear congruential generator: the same seed gives the same values
// in each run. The count must be at least 1, as the first bone is overwritten at the end.
std::vector<BoneTransform> RandomBones(std::size_t count, unsigned seed)
{
    std::vector<BoneTransform> bones(count);
    unsigned state = seed;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly; they are scaled to the range from 0 to just under
        // 1, then to -2 up to just under 2. Rotations are therefore not of unit length, which is
        // fine for comparing two ways of doing the same arithmetic.
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 4.0f - 2.0f;
    };
    for (BoneTransform& bone : bones) {
        for (float* row : {bone.rotation, bone.translation, bone.scale})
            for (int k = 0; k < 4; ++k)
                row[k] = next();
    }
    bones[0] = BoneTransform{};  // a rotation blend of no length on one bone
    bones[0].rotation[3] = 0.0f;
    return bones;
}

// Two key-pair children mixed in one pass give the same bits as sampling each into its own pose
// and blending those; children whose keys cover fewer bones than the output take the passes.
TEST(AnimNodeTest, KeyPairChildrenBlendInOnePassWithTheSameBits)
{
    // With 7 keyed bones the keys cover the whole output; with 4 they do not, and the blend must
    // fall back to separate passes.
    for (const std::size_t keyBones : {std::size_t{7}, std::size_t{4}}) {
        const auto a1 = RandomBones(keyBones, 1), b1 = RandomBones(keyBones, 2);
        const auto a2 = RandomBones(keyBones, 3), b2 = RandomBones(7, 4);
        for (const float w : {0.1f, 0.35f, 0.8f}) {
            // Both buffers start from the same marker, so a bone written by one path and skipped
            // by the other shows up as a difference.
            std::vector<BoneTransform> fused(7, At(9, 9, 9)), passes(7, At(9, 9, 9));
            KeyPairNode firstFused(a1, b1, 0.3f, true), secondFused(a2, b2, 0.65f, true);
            // Same keys and fractions as the pair above, but these nodes decline to tell them,
            // which forces the separate passes.
            KeyPairNode firstPasses(a1, b1, 0.3f, false), secondPasses(a2, b2, 0.65f, false);
            AnimPoseBlend::Blend(firstFused, secondFused, w, AnimBlendCurve::SmoothStep, fused, 0, 0);
            AnimPoseBlend::Blend(firstPasses, secondPasses, w, AnimBlendCurve::SmoothStep, passes, 0, 0);
            EXPECT_EQ(std::memcmp(fused.data(), passes.data(), fused.size() * sizeof(BoneTransform)), 0)
                << keyBones << " " << w;
        }
    }
    // The one-pass form on its own, against the three passes.
    const auto a1 = RandomBones(9, 5), b1 = RandomBones(9, 6), a2 = RandomBones(9, 7), b2 = RandomBones(9, 8);
    std::vector<BoneTransform> x(9), y(9), passes(9), fused(9);
    // Each pair is sampled into its own pose, then the two poses are mixed. The combined call
    // takes the same three fractions and must match byte for byte, so a change to the order of
    // arithmetic in one form has to be made in the other.
    BoneKeyframes::Sample(x, a1, b1, 0.25f);
    BoneKeyframes::Sample(y, a2, b2, 0.5f);
    BoneKeyframes::Sample(passes, x, y, 0.75f);
    BoneKeyframes::SampleKeyPairs(fused, a1, b1, 0.25f, a2, b2, 0.5f, 0.75f);
    EXPECT_EQ(std::memcmp(fused.data(), passes.data(), fused.size() * sizeof(BoneTransform)), 0);
}

TEST(AnimNodeTest, BlendShortcuts)
{
    auto first = Node(At(1, 0, 0));
    auto second = Node(At(0, 1, 0));
    auto unloaded = Node(At(0, 0, 1), false);
    std::vector<BoneTransform> out(1);

    // A step curve shows the second pose at once, even at weight 0.4, and the first child is not
    // evaluated at all.
    AnimPoseBlend::Blend(*first, *second, 0.4f, AnimBlendCurve::Step, out, 0, 0);
    ExpectTranslation(out[0], 0, 1, 0);
    EXPECT_EQ(first->evaluations, 0);

    // The second child has no skeleton, so the first pose is shown whole instead of being mixed at
    // 0.7.
    AnimPoseBlend::Blend(*first, *unloaded, 0.7f, AnimBlendCurve::Linear, out, 0, 0);
    ExpectTranslation(out[0], 1, 0, 0);
    EXPECT_EQ(unloaded->evaluations, 0);

    // A weight that is not a number shows the first pose; nothing undefined reaches the output.
    for (auto blend : {&AnimPoseBlend::Blend, &AnimPoseBlend::BlendAdditive}) {
        // Both blend functions share a signature, so one loop covers them. NaN fails every ordered
        // comparison, so clamping by comparisons alone could let it through to the pose.
        blend(*first, *second, std::numeric_limits<float>::quiet_NaN(), AnimBlendCurve::SmoothStep, out, 0, 0);
        ExpectTranslation(out[0], 1, 0, 0);
        for (float f : out[0].rotation)
            EXPECT_FALSE(std::isnan(f));
    }
}

TEST(AnimNodeTest, TwoWayBlendBounds)
{
    float parameter = 0.0f;
    auto firstOwned = Node(At(1, 0, 0));
    auto secondOwned = Node(At(0, 1, 0));
    // References are taken before ownership moves into the blend, so the counters can still be
    // read afterwards.
    FixedPoseNode& first = *firstOwned;
    FixedPoseNode& second = *secondOwned;
    AnimBlend2Node blend(std::move(firstOwned), std::move(secondOwned), 2.0f, 4.0f, parameter);
    std::vector<BoneTransform> out(1);

    // The lower bound itself and a value below it both show the first child alone, without
    // evaluating the second.
    for (float v : {2.0f, -5.0f}) {
        parameter = v;
        blend.Evaluate(out, 0, 0);
        ExpectTranslation(out[0], 1, 0, 0);
    }
    EXPECT_EQ(second.evaluations, 0);
    parameter = 9.0f;
    blend.Evaluate(out, 0, 0);
    ExpectTranslation(out[0], 0, 1, 0);
    // Halfway through the range: (3 - 2) / (4 - 2) = 0.5.
    parameter = 3.0f;
    blend.Evaluate(out, 0, 0);
    ExpectTranslation(out[0], 0.5f, 0.5f, 0);

    // At a bound the child that does not show is not advanced.
    parameter = 4.0f;
    // At 4 the second child alone advances, and at 2 the first child alone, so each ends with a
    // count of one.
    blend.Advance(1);
    parameter = 2.0f;
    blend.Advance(2);
    EXPECT_EQ(first.advances, 1);
    EXPECT_EQ(second.advances, 1);

    // An empty range shows the second child.
    float fixed = 1.0f;
    // Built on the nodes that the earlier blend owns, so that blend has to outlive this one. With
    // both bounds at 1 the weight would be 0 / 0, which the node has to avoid.
    AnimBlend2Node flat(first, second, 1.0f, 1.0f, fixed);
    flat.Evaluate(out, 0, 0);
    ExpectTranslation(out[0], 0, 1, 0);
    EXPECT_EQ(flat.First(), &first);
}

TEST(AnimNodeTest, OneDimensionalSpace)
{
    float parameter = 0.0f;
    std::vector<AnimBlendSpace1DNode::Child> children;
    // Each child's z equals its threshold, so the blended z reads back as the parameter, clamped
    // to the range. The children are given out of order to show that the node sorts them.
    children.push_back({Node(At(0, 0, 2)), 2.0f});  // sorted on build
    children.push_back({Node(At(0, 0, 0)), 0.0f});
    children.push_back({Node(At(0, 0, 1)), 1.0f});
    AnimBlendSpace1DNode space(std::move(children), 0.0f, 2.0f, parameter);
    struct Case {
        float v;
        float z;
    };
    // 1.5 falls halfway between the children at 1 and 2 and gives 1.5; -1 and 3 lie outside and
    // give the end poses 0 and 2.
    for (const Case& c : {Case{1.5f, 1.5f}, Case{-1.0f, 0.0f}, Case{0.0f, 0.0f}, Case{0.5f, 0.5f}, Case{3.0f, 2.0f},
                          Case{2.0f, 2.0f}}) {
        parameter = c.v;
        std::vector<BoneTransform> out(1);
        space.Evaluate(out, 0, 0);
        EXPECT_NEAR(out[0].translation[2], c.z, 1e-6f) << c.v;
    }
    float unused = 0.0f;
    AnimBlendSpace1DNode empty({}, 0.0f, 1.0f, unused);
    // A space without children has nothing to show and must leave the marker in place.
    std::vector<BoneTransform> out(1, At(7, 7, 7));
    empty.Evaluate(out, 0, 0);
    ExpectTranslation(out[0], 7, 7, 7);
    EXPECT_TRUE(empty.GetSkeleton().IsEmpty());
}

TEST(AnimNodeTest, TwoDimensionalSpace)
{
    float x = 0.0f;
    float y = 0.0f;
    std::vector<AnimBlendSpace2DNode::Sample> samples;
    // Each sample moves along an axis of its own, so the three output coordinates are the three
    // blend weights.
    samples.push_back({Node(At(1, 0, 0)), 0.0f, 0.0f});
    samples.push_back({Node(At(0, 1, 0)), 1.0f, 0.0f});
    samples.push_back({Node(At(0, 0, 1)), 0.0f, 1.0f});
    // A triangle naming a sample that does not exist is passed over; a trailing pair is ignored.
    AnimBlendSpace2DNode space(std::move(samples), {0, 1, 5, 0, 1, 2, 1, 2}, x, y);
    struct Case {
        float x, y;
        float ex, ey, ez;
    };
    // At (0.25, 0.25) the weights are 1 - 0.25 - 0.25 = 0.5, then 0.25 and 0.25; a corner gives
    // its own sample alone. The point (1, 1) is outside the triangle, so the output keeps its
    // marker.
    for (const Case& c : {Case{0, 0, 1, 0, 0}, Case{0.25f, 0.25f, 0.5f, 0.25f, 0.25f}, Case{1, 0, 0, 1, 0},
                          Case{1, 1, 9, 9, 9}}) {
        x = c.x;
        y = c.y;
        std::vector<BoneTransform> out(1, At(9, 9, 9));
        space.Evaluate(out, 0, 0);
        ExpectTranslation(out[0], c.ex, c.ey, c.ez);
    }
}

TEST(AnimNodeTest, TimeBlendFollowsTheClock)
{
    AnimationClock clock;
    auto first = Node(At(0, 0, 0));
    auto second = Node(At(10, 0, 0));
    AnimTimeBlendNode fade(*first, *second, 1000, 1400, clock);
    std::vector<BoneTransform> out(1);
    // At 1100 the fade is (1100 - 1000) / (1400 - 1000) = 0.25 of the way, giving 2.5 out of 10.
    // Times before the start hold the first pose, and times after the end hold the second.
    for (auto [now, x] : {std::pair{500ull, 0.0f}, {1100ull, 2.5f}, {1400ull, 10.0f}, {9000ull, 10.0f}}) {
        clock.now = now;
        fade.Evaluate(out, 0, 0);
        EXPECT_NEAR(out[0].translation[0], x, 1e-5f) << now;
    }
    // A fade of no length shows the second pose at once, even with the clock before its end, where
    // dividing by the duration would fail.
    fade.start = fade.end = 1400;
    clock.now = 0;
    fade.Evaluate(out, 0, 0);
    EXPECT_NEAR(out[0].translation[0], 10.0f, 1e-6f);
}

TEST(AnimNodeTest, BuildDeclaresParametersAndRequestsClipsInTreeOrder)
{
    const AnimGraphDefinition machine = kor::game::testing::SampleAnimGraph();
    const AnimNodeDefinition& tree = machine.states[1].node;
    AnimParameterSet parameters;
    parameters.SetInt("Speed", 3);  // an integer of the name suppresses the declaration
    std::vector<AnimClipRequest> requests;
    auto root = BuildAnimNode(tree, parameters, requests);
    ASSERT_TRUE(root);
    std::vector<std::int32_t> order;
    for (const auto& request : requests)
        order.push_back(request.definition.sequenceId);
    // Depth-first order through the tree; the node of unknown type asks for no clip.
    EXPECT_EQ(order, (std::vector<std::int32_t>{4, 1, 2, 3, -1}));

    ASSERT_NE(parameters.FindFloatRange("Lean"), nullptr);
    EXPECT_EQ(parameters.FindFloatRange("Lean")->minimum, -1.0f);
    EXPECT_EQ(parameters.FindFloatRange("Lean")->maximum, 1.5f);
    // A newly declared parameter starts at the lower bound of its range.
    EXPECT_EQ(parameters.FloatRef("Lean"), -1.0f);
    EXPECT_EQ(parameters.FindFloatRange("Speed"), nullptr);
    EXPECT_TRUE(parameters.HasFloat("Speed"));  // still read as a real parameter
    ASSERT_NE(parameters.FindFloatRange("X"), nullptr);
    // The definition leaves low and high of the two-dimensional space unset; 1 is the largest x
    // among its samples.
    EXPECT_EQ(parameters.FindFloatRange("X")->maximum, 1.0f);

    // Nothing delivered yet: the tree has no skeleton and writes nothing; the missing child too.
    EXPECT_TRUE(root->GetSkeleton().IsEmpty());
    std::vector<BoneTransform> out(2, At(3, 3, 3));
    root->Evaluate(out, 0, 0);
    ExpectTranslation(out[1], 3, 3, 3);
    // With no clip delivered, advancing and starting the tree must simply return.
    root->Advance(5);
    root->Start(6);
}

// Walks through the life of a clip with an assignment: the request is answered with a player, the
// player runs out, and the named integer is set. The test does by hand what the service would do.
TEST(AnimNodeTest, EndActionSetsItsIntegerOnce)
{
    AnimNodeDefinition clip;
    clip.type = AnimNodeDefinition::kClip;
    clip.clip.sequenceId = 4;
    clip.clip.hasAssignment = true;
    clip.clip.assignName = "Finished";
    clip.clip.assignValue = 6;
    AnimParameterSet parameters;
    std::vector<AnimClipRequest> requests;
    auto node = BuildAnimNode(clip, parameters, requests);
    ASSERT_EQ(requests.size(), 1u);

    // The service's part: a player with the clip's settings, the end action as its end callback.
    auto frames = kor::MakeShared<SequenceFrames>();
    frames->SetFrames(std::vector<kor::shared_ptr<Frame>>(2), {1, 1});
    auto player = FramePlayer::Make(frames, LoopMode::Once, 0, 0, false, -1, 1, false);
    // The callback is attached before the node receives the player, so no advance can reach the
    // end without it.
    player->onEnd = std::move(requests[0].endAction);
    requests[0].complete(player);
    requests[0].done = true;

    // A frame list is not skeletal: the clip node leaves the output alone.
    std::vector<BoneTransform> out(1, At(3, 3, 3));
    node->Evaluate(out, 0, 0);
    ExpectTranslation(out[0], 3, 3, 3);
    // Neither building nor evaluating creates the integer; it appears when the clip ends.
    EXPECT_FALSE(parameters.HasInt("Finished"));
    // Time 10 is well past the two frames of length 1, so the single playthrough ends within this
    // call.
    node->Advance(10);
    EXPECT_EQ(parameters.IntRef("Finished"), 6);
    // Putting back 0 makes a second firing visible: it would set the value to 6 again.
    parameters.SetInt("Finished", 0);
    node->Advance(20);
    EXPECT_EQ(parameters.IntRef("Finished"), 0);

    // A request completed without a player leaves the node empty and inert.
    requests[0].complete({});
    EXPECT_TRUE(node->GetSkeleton().IsEmpty());
    node->Advance(30);
}

}  // namespace
