#include "graphics/animation/SkeletalKey.h"

#include "graphics/animation/ClipPoseSource.h"
#include "graphics/animation/SequenceFrames.h"
#include "graphics/animation/tests/SkeletalClipFixture.h"

#include <glm/gtc/quaternion.hpp>

namespace {

using namespace kor::game;
using namespace kor::game::testing;

CurveSpec Flat(float value) { return {0, 0, 0, false, {Key(0, value)}}; }

// Two bones in two skeleton sets; entries colour(label 0), transparency, texture offset, rotation
// and scale (label 1).
kor::shared_ptr<ContentSkeletalClip> KeyClip()
{
    BaseSpec spec;
    spec.entries = {{0, {0}}, {7, {0}}, {5, {1}}, {8, {1}}, {9, {1}}, {10, {1}}};
    spec.setCount = 2;
    spec.bones = {{0xFFFF, {Translation16(5, 6, 7), Translation16(5, 6, 7)}, {}},
                  {0, {Translation16(0, 100, 0), Translation16(0, 50, 0)}, {}}};
    spec.originBones = {0};
    ClipSpec clip{9, 0, 4, 0, {}};
    clip.curves = {
        {1, 1, 1, Flat(0.3f)}, {1, 1, 2, Flat(0.5f)}, {1, 1, 3, Flat(0.7f)},  // pitch, yaw, roll
        {1, 1, 4, Flat(10)},   {1, 1, 6, Flat(4)},    {1, 1, 7, Flat(2)},     // x, z, scale x
        {3, 1, 1, Flat(0.1f)}, {3, 1, 2, Flat(0.2f)}, {3, 1, 3, Flat(0.3f)},  // colour
        {4, 2, 1, Flat(0.25f)},                                               // transparency
        {2, 3, 4, Flat(1.5f)}, {2, 3, 5, Flat(2.5f)},                         // texture offset
        {5, 4, 1, Flat(0.75f)},                                               // texture rotation
        {2, 5, 7, Flat(3)},    {2, 5, 8, Flat(4)},                            // texture scale
    };
    return DecodeClip(DecodeBase(spec), clip);
}

TEST(SkeletalKeyTest, BuildTakesCurvesRestValuesAndChannels)
{
    const auto clip = KeyClip();
    SkeletalKey key;
    SkeletalKey::Build(key, *clip, 2.0f, std::nullopt);
    ASSERT_EQ(key.bones.size(), 2u);
    EXPECT_EQ(key.present, 1);

    // Rotation: yaw (slot 1) about y, then pitch (slot 0) about x, then roll (slot 2) about z, as
    // Hamilton products qY * qX * qZ, stored with z and w negated.
    const glm::quat q = glm::angleAxis(0.5f, glm::vec3(0, 1, 0)) * glm::angleAxis(0.3f, glm::vec3(1, 0, 0)) *
                        glm::angleAxis(0.7f, glm::vec3(0, 0, 1));
    const BoneTransform& moved = key.bones[1];
    EXPECT_NEAR(moved.rotation[0], q.x, 1e-6f);
    EXPECT_NEAR(moved.rotation[1], q.y, 1e-6f);
    EXPECT_NEAR(moved.rotation[2], -q.z, 1e-6f);
    EXPECT_NEAR(moved.rotation[3], -q.w, 1e-6f);
    // Translation: curves x and z, rest y (100), z negated.
    EXPECT_EQ(moved.translation[0], 10.0f);
    EXPECT_EQ(moved.translation[1], 100.0f);
    EXPECT_EQ(moved.translation[2], -4.0f);
    EXPECT_EQ(moved.scale[0], 2.0f);
    EXPECT_EQ(moved.scale[1], 1.0f);
    // The root has no curves: its rest values.
    const BoneTransform& root = key.bones[0];
    EXPECT_EQ(root.translation[0], 5.0f);
    EXPECT_EQ(root.translation[1], 6.0f);
    EXPECT_EQ(root.translation[2], -7.0f);
    EXPECT_EQ(std::fabs(root.rotation[3]), 1.0f);

    const std::vector<float> values4 = {0.1f, 0.2f, 0.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f};
    EXPECT_EQ(key.values4, values4);
    const std::vector<float> values8 = {0, 0, 1, 1, 0, 0, 0, 0, 1.5f, 2.5f, 3, 4, 0.75f, 0, 0, 0};
    EXPECT_EQ(key.values8, values8);

    // The variant set moves bone 1 by its inverse local in set 0 times its local in set 1.
    SkeletalKey variant;
    SkeletalKey::Build(variant, *clip, 2.0f, std::int8_t{1});
    EXPECT_EQ(variant.bones[1].translation[0], 10.0f);
    EXPECT_EQ(variant.bones[1].translation[1], 50.0f);
    EXPECT_EQ(variant.bones[1].translation[2], -4.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(variant.bones[1].rotation[k], moved.rotation[k], 1e-6f);
    SkeletalKey same;
    SkeletalKey::Build(same, *clip, 2.0f, std::int8_t{0});
    EXPECT_EQ(same.bones[1].translation[1], 100.0f);
}

TEST(SkeletalKeyTest, PackedKeysUnpackToTheSameKey)
{
    const auto clip = KeyClip();
    SkeletalKey key;
    SkeletalKey::Build(key, *clip, 1.0f, std::nullopt);
    std::vector<float> run;
    key.Pack(run);
    SkeletalKey back;
    ASSERT_TRUE(back.Unpack(run, clip->GetBoneCount(), clip->GetValues4Count(), clip->GetValues8Count()));
    EXPECT_EQ(std::memcmp(back.bones.data(), key.bones.data(), sizeof(BoneTransform) * 2), 0);
    EXPECT_EQ(back.values8, key.values8);
    run.pop_back();
    EXPECT_FALSE(back.Unpack(run, clip->GetBoneCount(), clip->GetValues4Count(), clip->GetValues8Count()));
}

TEST(SkeletalKeyTest, AClipThatFailedToLoadBuildsAnEmptyAnimation)
{
    auto failed = kor::MakeShared<ContentSkeletalClip>(8, nullptr, nullptr, nullptr);
    EXPECT_TRUE(failed->Load());  // nothing to load from: given up
    EXPECT_TRUE(failed->HasFailed());
    EXPECT_EQ(failed->GetBakeFrameCount(), 0u);
    SequenceFrames frames;
    frames.BuildStaged({}, {}, {}, failed, std::nullopt);
    ASSERT_TRUE(frames.IsLoaded());
    EXPECT_EQ(frames.keyCount, 0);
    EXPECT_FALSE(frames.clip);
    ClipPoseSource source;
    source.playback.frames = kor::MakeShared<SequenceFrames>();
    source.playback.frames->BuildStaged({}, {}, {}, failed, std::nullopt);
    EXPECT_FALSE(source.Update(0, 0));
}

// Identity root, child at (0, 100, 0) turning about z from 0 to 90 degrees over 10 frames. The
// skinning matrix of the child is the turn about its joint: rotation R(theta), translation
// (100 sin, 100 - 100 cos, 0); a tip at (0, 200, 0) lands at (-100 sin, 100 + 100 cos, 0).
TEST(SkeletalKeyTest, GoldenSkinningOfATurningChild)
{
    const auto clip = TurningClip(10, 2, false);
    auto frames = kor::MakeShared<SequenceFrames>();
    frames->BuildSkeletal(clip, std::nullopt);
    ClipPoseSource source;
    source.playback.startTime = 1000;
    source.playback.frames = frames;
    source.attachments.push_back({{}, 1});
    for (const int frame : {0, 5, 10}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(source.Update(1000 + static_cast<std::uint64_t>(frame) * 20000000ull, 0));
        const double theta = std::numbers::pi / 2 * frame / 10.0;
        const float s = static_cast<float>(std::sin(theta));
        const float c = static_cast<float>(std::cos(theta));
        kor::math::Matrix4 child;
        child.m[0][0] = c;
        child.m[0][1] = s;
        child.m[1][0] = -s;
        child.m[1][1] = c;
        child.m[3][0] = 100 * s;
        child.m[3][1] = 100 - 100 * c;
        kor::math::Matrix4 out[2];
        const BoneMapEntry map[2] = {{0, 0}, {1, 1}};
        source.GetMatrices(out, map);
        ExpectNear(out[0], kor::math::Matrix4{}, 1e-5f);
        ExpectNear(out[1], child, 2e-4f);
        float tip[3] = {0, 200, 0};
        const BoneMapEntry one[1] = {{1, 0}};
        source.TransformPoint(tip, one);
        EXPECT_NEAR(tip[0], -100 * s, 2e-4f);
        EXPECT_NEAR(tip[1], 100 + 100 * c, 2e-4f);
        EXPECT_NEAR(tip[2], 0.0f, 2e-4f);
        // The attachment takes the child's world matrix: the turn at (0, 100, 0).
        EXPECT_NEAR(source.attachments[0].matrix.m[3][1], 100.0f, 1e-4f);
        EXPECT_NEAR(source.attachments[0].matrix.m[0][1], s, 1e-5f);
    }
}

}  // namespace
