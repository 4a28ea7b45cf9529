/*
 * Checks pose storage, bone sampling, matrix building, the mapping from time to frame and the clip
 * pose source that joins them. Blends and matrix chains are compared with GLM within a tolerance.
 * The batched routines are instead held to the exact results of plain one-bone loops written out
 * in the tests, so a faster form may not change the order of its float operations. Inputs are
 * deliberately awkward: short keys, missing bones, parents listed after their children and lengths
 * that do not fill a block.
 */
#include "graphics/animation/BoneTransform.h"

#include "graphics/animation/ClipPoseSource.h"
#include "graphics/animation/SequenceFrames.h"
#include "graphics/animation/SkeletalPose.h"
#include "graphics/animation/SkeletonBone.h"
#include "graphics/animation/tests/SkeletalClipFixture.h"

#include <glm/gtc/quaternion.hpp>

#include <cstring>
#include <vector>

namespace {

using namespace kor::game;
using namespace kor::game::testing;

// Stores the quaternion as x, y, z, w, while GLM's constructor takes w first. Only the x parts of
// translation and scale are set; the rest keep BoneTransform's defaults, which are not all zero.
BoneTransform Bone(glm::quat q, float tx = 0, float sx = 1)
{
    BoneTransform b;
    b.rotation[0] = q.x;
    b.rotation[1] = q.y;
    b.rotation[2] = q.z;
    b.rotation[3] = q.w;
    b.translation[0] = tx;
    b.scale[0] = sx;
    return b;
}

TEST(SkeletalPoseTest, ResizeResetGrowAndCopy)
{
    SkeletalPose pose;
    pose.Resize(3, 8, 16);
    // Fresh storage is filled with defaults, not zeros throughout; the last bone is read to show
    // that the fill reaches the end.
    EXPECT_EQ(pose.Bone(2)[8], 1.0f);
    EXPECT_EQ(pose.Bone(2)[9], 0.0f);
    EXPECT_EQ(pose.values8[10], 1.0f);
    EXPECT_EQ(pose.values8[12], 0.0f);
    EXPECT_EQ(*pose.tail, -1.0f);
    pose.Bone(1)[9] = 42.0f;
    // Keeping the pointer lets the next check tell an untouched buffer from one that was
    // reallocated with the same contents.
    const float* bones = pose.bones;
    pose.Resize(2, 4, 8);  // smaller: unchanged
    EXPECT_EQ(pose.bones, bones);
    EXPECT_EQ(pose.boneCount, 3u);
    EXPECT_EQ(pose.Bone(1)[9], 42.0f);
    // Unlike the smaller Resize, this raises all three counts to 20. Existing bones keep their
    // values, as the 42 shows, and the added ones get the defaults.
    pose.Grow(20);
    EXPECT_EQ(pose.boneCount, 20u);
    EXPECT_EQ(pose.values4Count, 20u);
    EXPECT_EQ(pose.values8Count, 20u);
    EXPECT_EQ(pose.Bone(1)[9], 42.0f);
    EXPECT_EQ(pose.Bone(19)[0], 1.0f);
    const SkeletalPose copy(pose);
    EXPECT_EQ(copy.boneCount, 20u);
    EXPECT_EQ(copy.Bone(1)[9], 42.0f);
    // The copy owns its own storage, so writing to one pose can't alter the other.
    EXPECT_NE(copy.bones, pose.bones);
}

TEST(BoneSamplingTest, SampleBlendsAlongTheShorterArc)
{
    const glm::quat q = glm::angleAxis(0.8f, glm::normalize(glm::vec3(1, 2, 3)));
    const BoneTransform a[2] = {Bone(q, 0, 1), Bone(q, 2, 2)};
    // Component by component, q and -q would cancel to zero at t = 0.5; the sampler has to flip
    // one sign first. The key is one bone short on purpose.
    const BoneTransform b[1] = {Bone(-q, 10, 3)};
    for (const float t : {0.0f, 0.3f, 0.7f, 1.0f}) {
        BoneTransform out[2];
        BoneKeyframes::Sample(out, a, b, t);
        // Opposite signs name the same rotation: it stays put.
        EXPECT_NEAR(out[0].rotation[0], q.x, 1e-6f);
        EXPECT_NEAR(out[0].rotation[3], q.w, 1e-6f);
        EXPECT_NEAR(out[0].translation[0], 10 * t, 1e-5f);
        EXPECT_NEAR(out[0].scale[0], 1 + 2 * t, 1e-5f);
        // Key B has no second bone: key A's.
        EXPECT_EQ(out[1].translation[0], 2.0f);
        EXPECT_EQ(out[1].scale[0], 2.0f);
    }
    // The spherical form against GLM's.
    const glm::quat p = glm::angleAxis(0.2f, glm::vec3(0, 1, 0));
    const glm::quat r = glm::angleAxis(1.4f, glm::vec3(1, 0, 0));
    // The two rotations have a positive dot product, about 0.76, so no sign flip is involved and
    // the two formulas can be compared directly.
    const kor::math::Quaternion s = QuaternionSlerp({p.x, p.y, p.z, p.w}, {r.x, r.y, r.z, r.w}, 0.35f);
    const glm::quat g = glm::slerp(p, r, 0.35f);
    EXPECT_NEAR(s.x, g.x, 1e-5f);
    EXPECT_NEAR(s.w, g.w, 1e-5f);
}

TEST(BoneSamplingTest, AdditiveSampling)
{
    const glm::quat q = glm::angleAxis(0.5f, glm::vec3(0, 0, 1));
    const BoneTransform base[1] = {Bone(q, 3, 2)};
    // An additive that adds nothing needs zero scale, not one, because its translation and scale
    // are added to the base's. The defaults left by Bone therefore have to be cleared too,
    // including the fourth components.
    BoneTransform zero = Bone(glm::quat(1, 0, 0, 0), 0, 0);
    zero.scale[1] = zero.scale[2] = zero.scale[3] = 0;
    zero.translation[3] = 0;
    const BoneTransform identity[1] = {zero};
    BoneTransform out[1];
    // With nothing to add, the weight of 0.6 makes no difference and the base comes back:
    // translation 3, scale 2.
    BoneKeyframes::SampleAdditive(out, base, identity, 0.6f);
    EXPECT_NEAR(out[0].rotation[2], q.z, 1e-6f);
    EXPECT_NEAR(out[0].rotation[3], q.w, 1e-6f);
    EXPECT_EQ(out[0].translation[0], 3.0f);
    EXPECT_EQ(out[0].scale[0], 2.0f);
    // A half-strength additive turn about z: base then half of the extra turn.
    const BoneTransform turn[1] = {Bone(glm::angleAxis(0.8f, glm::vec3(0, 0, 1)), 0, 0)};
    BoneKeyframes::SampleAdditive(out, base, turn, 0.5f);
    // Both turns are about z, so the angles add: 0.5 + 0.5 * 0.8 = 0.9.
    const glm::quat expected = glm::angleAxis(0.9f, glm::vec3(0, 0, 1));
    EXPECT_NEAR(out[0].rotation[2], expected.z, 1e-5f);
    EXPECT_NEAR(out[0].rotation[3], expected.w, 1e-5f);
}

TEST(BoneSamplingTest, WorldMatricesOneAndAll)
{
    const auto clip = TurningClip(4, 4);
    const auto bones = clip->GetBones();
    std::vector<BoneTransform> pose(4);
    for (std::size_t i = 0; i < 4; ++i) {
        pose[i] = Bone(glm::angleAxis(0.1f * static_cast<float>(i + 1), glm::vec3(0, 0, 1)), static_cast<float>(i));
        // The large y offset gets turned by the parents' rotations, so multiplying in the wrong
        // order would put the bones far from where they belong.
        pose[i].translation[1] = 100.0f;
    }
    std::vector<kor::math::Matrix4> all(4);
    BoneMatrices::ComputeAll(all, pose, bones);
    // ToGlm transposes, so appending on the right here puts the local matrix on the left in
    // row-vector order. This clip's bones form a single chain, each the child of the one before.
    glm::mat4 chain(1.0f);
    for (std::size_t i = 0; i < 4; ++i) {
        // Row-vector chain child-first: world(i) = local(i) · world(i - 1).
        chain = chain * ToGlm(pose[i].ToMatrix());
        ExpectNear(all[i], FromGlm(chain), 1e-3f);
        ExpectNear(BoneMatrices::ComputeOne(i, pose, bones), all[i], 1e-3f);
    }
    // Bone 4 of a four-bone pose does not exist and yields the identity matrix.
    ExpectNear(BoneMatrices::ComputeOne(4, pose, bones), kor::math::Matrix4{}, 0.0f);
}

// A bone's local matrix is the math library's rotation-translation-scale matrix to the bit, and the
// affine product the full product's values, over scaled, turned and shifted bones.
TEST(BoneSamplingTest, LocalMatricesAndAffineProductsMatchTheGeneralForms)
{
    // A fixed seed repeats the same values on every run, so a failing round can be reproduced.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly; dividing by 2^24 and scaling gives values from -2
        // up to but not including 2.
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 4.0f - 2.0f;
    };
    for (int round = 0; round < 200; ++round) {
        const glm::quat q = glm::normalize(glm::quat(next(), next(), next(), next()));
        BoneTransform bone = Bone(q, next() * 100.0f);
        for (int k = 0; k < 3; ++k) {
            bone.translation[k] = next() * 300.0f;
            bone.scale[k] = next();
        }
        kor::math::Matrix4 general;
        kor::math::Matrix4::FromRotationTranslationScale(
            general, {bone.rotation[0], bone.rotation[1], bone.rotation[2], bone.rotation[3]},
            {bone.translation[0], bone.translation[1], bone.translation[2]}, {bone.scale[0], bone.scale[1], bone.scale[2]});
        const kor::math::Matrix4 local = bone.ToMatrix();
        kor::math::Matrix4 parent;
        // The parent is random in its fourth column too. The affine product may therefore rely
        // only on the fourth column of the local matrix being 0, 0, 0, 1.
        for (auto& row : parent.m)
            for (float& v : row)
                v = next();
        const kor::math::Matrix4 full = MultiplyMatrices(local, parent);
        const kor::math::Matrix4 affine = MultiplyAffine(local, parent);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                // Values are compared without tolerance, though positive and negative zero count
                // as equal.
                EXPECT_EQ(local.m[i][j], general.m[i][j]) << round << " " << i << j;
                EXPECT_EQ(affine.m[i][j], full.m[i][j]) << round << " " << i << j;
            }
    }
}

// World matrices of a long pose (local matrices worked out four bones at a time, odd bones left at
// the end) are the one-bone steps to the bit, over branching parents and a parent given after its bone.
TEST(BoneSamplingTest, WorldMatricesOfLongPosesMatchTheOneBoneSteps)
{
    std::uint32_t seed = 777;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 4.0f - 2.0f;
    };
    // Two blocks of four and three bones left over, so both the block path and the remainder are
    // exercised.
    constexpr std::size_t kCount = 11;
    std::vector<SkeletonBone> bones(kCount);
    std::vector<BoneTransform> pose(kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        // Halving the index makes the tree branch: bones 2 and 3 both hang from bone 1. Bone 6
        // names bone 9, whose world matrix is not known yet when bone 6 is reached.
        bones[i].parentIndex = i == 0 ? -1 : i == 6 ? 9 : static_cast<std::int16_t>(i / 2);
        pose[i] = Bone(glm::normalize(glm::quat(next(), next(), next(), next())), 0.0f);
        for (int k = 0; k < 4; ++k) {
            pose[i].translation[k] = next() * 300.0f;
            pose[i].scale[k] = next();
        }
    }
    std::vector<kor::math::Matrix4> all(kCount);
    BoneMatrices::ComputeAll(all, pose, bones);
    std::vector<kor::math::Matrix4> expected(kCount);
    expected[0] = pose[0].ToMatrix();
    for (std::size_t i = 1; i < kCount; ++i) {
        // A parent that comes later can't be used, and bone 0 stands in for it.
        const std::size_t parent = i == 6 ? 0 : i / 2;
        expected[i] = MultiplyAffine(pose[i].ToMatrix(), expected[parent]);
    }
    for (std::size_t i = 0; i < kCount; ++i)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(all[i].m[r][c], expected[i].m[r][c]) << i << " " << r << c;

    // The same walk with skinning matrices: inverse bind · axis flip · world, summed in row order;
    // the last bone lies beyond the bones given and takes an identity bind.
    for (SkeletonBone& bone : bones)
        for (auto& row : bone.inverseWorldBindMatrix.m)
            for (float& v : row)
                v = next();
    std::vector<kor::math::Matrix4> world(kCount), skin(kCount);
    // Leaving out the last bone costs it its parent as well as its bind, so the expected skins
    // below start from the world matrices of this call rather than from those above.
    BoneMatrices::ComputeAllWithSkin(world, skin, pose, std::span<const SkeletonBone>(bones).first(kCount - 1));
    for (std::size_t i = 0; i < kCount; ++i) {
        const kor::math::Matrix4 bind = i + 1 < kCount ? bones[i].inverseWorldBindMatrix : kor::math::Matrix4{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                // The axis flip negates the third row of the world matrix. The sum starts from the
                // first product and adds the others in order, since another grouping could round
                // differently.
                for (int k = 0; k < 4; ++k)
                    sum = k == 0 ? bind.m[r][0] * world[i].m[0][c]
                                 : sum + bind.m[r][k] * (k == 2 ? -world[i].m[2][c] : world[i].m[k][c]);
                EXPECT_EQ(skin[i].m[r][c], sum) << i << " " << r << c;
            }
    }
}

// Key pairs sampled and skinned in one walk give the bits of the one-bone steps: each bone's three
// blends, then its product with its parent and its skinning matrix, over poses whose length leaves
// blocks of eight, four and single bones, with branching parents, a parent given after its bone
// and bones beyond the skeleton; keys shorter than the pose leave its last bones as they were.
TEST(BoneSamplingTest, KeyPairsSampledAndSkinnedInOneWalkMatchTheOneBoneSteps)
{
    std::uint32_t seed = 4242;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 4.0f - 2.0f;
    };
    // Rotations are left unnormalised; both sides get the same input, and only agreement between
    // them matters.
    const auto randomBones = [&next](std::size_t count) {
        std::vector<BoneTransform> bones(count);
        for (BoneTransform& bone : bones)
            for (float* row : {bone.rotation, bone.translation, bone.scale})
                for (int k = 0; k < 4; ++k)
                    row[k] = next();
        return bones;
    };
    // 45 bones make five blocks of eight, one of four and a single bone; 6 make one block of four
    // and two single bones.
    for (const std::size_t count : {std::size_t{45}, std::size_t{6}}) {
        // The last two bones have no skeleton entry, so they take bone 0 as parent and an identity
        // bind.
        std::vector<SkeletonBone> skeleton(count - 2);
        for (std::size_t i = 0; i < skeleton.size(); ++i) {
            // Mixes chains with branches: bone 10 hangs from 9, but bone 9 from 4. Bone 3 points
            // ahead to bone 5.
            skeleton[i].parentIndex = i == 0 ? -1 : i == 3 ? 5 : static_cast<std::int16_t>(i % 3 == 0 ? i / 2 : i - 1);
            for (auto& row : skeleton[i].inverseWorldBindMatrix.m)
                for (float& v : row)
                    v = next();
        }
        const auto a1 = randomBones(count), b1 = randomBones(count), a2 = randomBones(count), b2 = randomBones(count);
        // Two key pairs, each with its own fraction, and then the weight between their results: a1
        // to b1 at 0.3, a2 to b2 at 0.6, and those two blended at 0.45.
        const BoneKeyPairs keys{a1, b1, 0.3f, a2, b2, 0.6f, 0.45f};
        std::vector<BoneTransform> pose(count);
        std::vector<kor::math::Matrix4> world(count), skin(count);
        BoneMatrices::SampleKeyPairsWithSkin(world, skin, pose, skeleton, keys);

        std::vector<BoneTransform> x(count), y(count), expectedPose(count);
        BoneKeyframes::Sample(x, a1, b1, 0.3f);
        BoneKeyframes::Sample(y, a2, b2, 0.6f);
        BoneKeyframes::Sample(expectedPose, x, y, 0.45f);
        // Comparing bytes is stricter than comparing floats: the sign of a zero and the fourth
        // components have to match as well.
        EXPECT_EQ(std::memcmp(pose.data(), expectedPose.data(), count * sizeof(BoneTransform)), 0) << count;
        std::vector<kor::math::Matrix4> expectedWorld(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int16_t parent = i < skeleton.size() ? skeleton[i].parentIndex : -1;
            // A missing parent and one listed later both fall back to bone 0, which is always
            // finished first.
            const std::size_t from = parent >= 0 && static_cast<std::size_t>(parent) < i ? static_cast<std::size_t>(parent) : 0;
            expectedWorld[i] = i == 0 ? expectedPose[0].ToMatrix() : MultiplyAffine(expectedPose[i].ToMatrix(), expectedWorld[from]);
            const kor::math::Matrix4 bind = i < skeleton.size() ? skeleton[i].inverseWorldBindMatrix : kor::math::Matrix4{};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) {
                    EXPECT_EQ(world[i].m[r][c], expectedWorld[i].m[r][c]) << count << " " << i << " " << r << c;
                    float sum = 0.0f;
                    for (int k = 0; k < 4; ++k) {
                        const float w = k == 2 ? -expectedWorld[i].m[2][c] : expectedWorld[i].m[k][c];
                        sum = k == 0 ? bind.m[r][0] * w : sum + bind.m[r][k] * w;
                    }
                    EXPECT_EQ(skin[i].m[r][c], sum) << count << " " << i << " " << r << c;
                }
        }
    }
    // The 9 marks bones that were not written. Keys of three bones replace it in bones 0 to 2 and
    // must leave bones 3 and 4 alone, even though the pose has five and the skeleton none.
    BoneTransform kept;
    kept.translation[0] = 9.0f;
    std::vector<BoneTransform> pose(5, kept), shortKey(3);
    std::vector<kor::math::Matrix4> world(5), skin(5);
    BoneMatrices::SampleKeyPairsWithSkin(world, skin, pose, {}, {shortKey, shortKey, 0.5f, shortKey, shortKey, 0.5f, 0.5f});
    EXPECT_EQ(pose[2].translation[0], 0.0f);
    EXPECT_EQ(pose[3].translation[0], 9.0f);
}

// Only the number of frames and keys is filled in; the frame sets stay empty, which is enough for
// working out a frame from a time.
kor::shared_ptr<SequenceFrames> ListOf(std::size_t frames, std::int32_t keys)
{
    auto list = kor::MakeShared<SequenceFrames>();
    list->frameSets.resize(frames);
    list->keyCount = keys;
    return list;
}

TEST(ClipPlaybackTest, FrameFromTime)
{
    struct Case {
        const char* name;
        LoopMode mode;
        // Number of frames at the end of the clip that repeat; -1 means there is no loop section.
        std::int32_t loopOffset;
        bool wrap;
        double frames;  // elapsed, in frame units
        std::uint32_t frame, next;
        float fraction;
    };
    // In the first case the last four of ten frames, 6 to 9, repeat: 12.25 is 2.25 past the end,
    // so frame 6 + 2 = 8 blends toward 9 at 0.25. At 9.5 the next frame is the loop's start, 6.
    // When the clip holds, both frames are 9 and the fraction is 1.
    const Case cases[] = {
        {"loop section", LoopMode::Endless, 4, false, 12.25, 8, 9, 0.25f},
        {"last frame loops back", LoopMode::Counted, 4, false, 9.5, 9, 6, 0.5f},
        {"once holds the last frame", LoopMode::Once, 4, false, 30.5, 9, 9, 1.0f},
        {"no loop section holds", LoopMode::Endless, -1, false, 15.0, 9, 9, 1.0f},
        {"wrap interpolates to frame 0", LoopMode::Endless, -1, true, 9.5, 9, 0, 0.5f},
        {"inside", LoopMode::Once, -1, false, 3.75, 3, 4, 0.75f},
        {"a loop of no frames holds", LoopMode::Endless, 0, false, 12.0, 9, 9, 1.0f},
    };
    auto frames = ListOf(10, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClipPlayback playback;
        playback.loopMode = c.mode;
        playback.loopOffset = c.loopOffset;
        playback.wrap = c.wrap ? 1 : 0;
        playback.frames = frames;
        const ClipFrame cf =
            ClipPlayback::FrameFromTime(playback, static_cast<std::uint64_t>(c.frames * ClipPlayback::kFrameNanoseconds));
        EXPECT_EQ(cf.frame, c.frame);
        EXPECT_EQ(cf.nextFrame, c.next);
        EXPECT_NEAR(cf.fraction, c.fraction, 1e-5f);
    }
}

// Has a weight for bone 0 alone, so bone 1 of the two-bone clip lies past the end of the list.
class HalfWeights final : public BoneWeightSource {
public:
    std::span<const float> GetBoneWeights() const override { return weights; }
    std::vector<float> weights = {0.5f};
};

TEST(ClipPoseSourceTest, ClampingLayoutChannelsAndOverlays)
{
    const auto clip = TurningClip(10);
    auto frames = kor::MakeShared<SequenceFrames>();
    frames->BuildSkeletal(clip, std::nullopt);
    ClipPoseSource source;
    source.playback.frames = frames;
    source.playback.startTime = 0;
    source.playback.loopMode = LoopMode::Endless;
    source.playback.loopOffset = -1;
    // Without a clip nothing updates and channels are the defaults.
    ClipPoseSource idle;
    EXPECT_FALSE(idle.Update(0, 0));
    // Room for 401 groups of eight floats. The map is empty, yet the last group must be filled as
    // well: ones in the first half and zeros after, with -5 showing up wherever nothing was
    // written.
    std::vector<float> defaults(8 * 401, -5.0f);
    idle.GetChannels(defaults, {}, 1);
    EXPECT_EQ(defaults[2], 1.0f);
    EXPECT_EQ(defaults[8 * 400 + 3], 1.0f);
    EXPECT_EQ(defaults[8 * 400 + 4], 0.0f);

    // Frame 5 of 10: key 5 toward key 6.
    ASSERT_TRUE(source.Update(5 * 20000000ull + 10000000ull, 0));
    EXPECT_EQ(source.updated, 1);
    // A fatal check, because the lines below index into the pose.
    ASSERT_EQ(source.localPose.size(), 2u);
    EXPECT_NEAR(source.localPose[0].translation[0], 5.5f, 1e-4f);
    // Sources past the bones read bone 0; 4x3 drops the fourth column.
    float affine[24];
    const BoneMapEntry map[] = {{1, 0}, {7, 1}};
    // Each 4x3 matrix takes twelve floats, three per row, so index 9 is row 3, column 0: the x
    // translation. The second matrix starts at 12 and holds bone 0, because source 7 is out of
    // range.
    source.GetMatrices4x3(affine, map);
    const kor::math::Matrix4& child = source.matrices[1];
    EXPECT_EQ(affine[1], child.m[0][1]);
    EXPECT_EQ(affine[9], child.m[3][0]);
    EXPECT_EQ(affine[12 + 9], source.matrices[0].m[3][0]);
    // Channel 0 (colour of label 0) ramps with the clip; the first output channel is the default
    // and then overwritten.
    std::vector<float> colour(8, -1.0f);
    const BoneMapEntry first[] = {{0, 0}};
    source.GetChannels(colour, first, 0);
    EXPECT_NEAR(colour[0], 5.5f, 1e-4f);
    EXPECT_EQ(colour[3], 0.0f);
    // The -1 survives here, so this query did not write the second half of the group.
    EXPECT_EQ(colour[4], -1.0f);
    // Past the end of a looping clip without a loop section the last key holds.
    ASSERT_TRUE(source.Update(50 * 20000000ull, 0));
    EXPECT_NEAR(source.localPose[0].translation[0], 10.0f, 1e-4f);

    // Overlay at half weight for bone 0; bone 1 has no weight and keeps its sample.
    const BoneTransform overlay[2] = {Bone(glm::quat(1, 0, 0, 0), 30, 1), Bone(glm::quat(1, 0, 0, 0), 30, 1)};
    source.SetOverlay(overlay, false);
    source.owner = kor::MakeShared<HalfWeights>();
    ASSERT_TRUE(source.Update(0, 0));
    // At time 0 the sample is at 0, and half of the overlay's 30 gives 15.
    EXPECT_NEAR(source.localPose[0].translation[0], 15.0f, 1e-4f);
    EXPECT_NEAR(source.localPose[1].translation[0], 0.0f, 1e-4f);
    // With the flag set, bone 1 reaches 30 although it has no weight.
    source.SetOverlay(overlay, true);
    ASSERT_TRUE(source.Update(0, 0));
    EXPECT_NEAR(source.localPose[1].translation[0], 30.0f, 1e-4f);
    // Reset also lets go of the weight source and clears the updated mark, so nothing of the last
    // evaluation still counts as current.
    source.Reset();
    EXPECT_FALSE(source.owner);
    EXPECT_EQ(source.updated, 0);
}

}  // namespace
