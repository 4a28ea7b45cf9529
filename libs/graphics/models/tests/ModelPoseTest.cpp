/*
 * Checks when a model's pose is rebuilt and when a sequence change starts a clip load, with a
 * player that writes known matrices and counts its calls. A refresh of a dirty pose waits for the
 * pending load, puts the bones at identity, lets the player fill the listed ones, applies the
 * scale and clears the dirty mark. The slot test covers the step before it, where a load job is
 * given to the player.
 */
#include "graphics/models/ModelPose.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kor::graphics {
namespace {

// Writes a 90-degree turn about y into every listed bone, with a translation (1, 2, 3) and the
// bone number in the first element, and counts its calls.
class TurningPlayer final : public ModelPosePlayer {
public:
    // Writes only the listed bones, so whatever the others hold after a refresh comes from the
    // pose itself. The bone number in element 1 shows that each matrix went to its own bone.
    void Evaluate(float, std::span<const std::uint16_t> bones, game::SkeletalPose& pose) override
    {
        ++evaluations;
        for (std::uint16_t bone : bones) {
            float* m = pose.Bone(bone);
            const float turned[12] = {0, 0, -1, 0, 1, 0, 1, 0, 0, 1, 2, 3};
            std::copy(turned, turned + 12, m);
            m[1] = bone;
        }
    }
    void ApplyChannel(const void*, PoseChannelTarget& target, std::int32_t flag) override
    {
        // The flag tells the two channels apart: flag 0 gives 10 in the first target, flag 1 gives
        // 11 in the second.
        target.values[0] = static_cast<float>(flag + 10);
    }

    int evaluations = 0;
};

struct PoseFixture : ::testing::Test {
    PoseFixture()
    {
        pose.player = &player;
        pose.pose.Resize(4, 0, 0);
        pose.dirty = 1;
    }

    TurningPlayer player;
    ModelPose pose;
    const std::vector<std::uint16_t> bones{1, 3};
};

TEST_F(PoseFixture, RefreshRebuildsADirtyPoseOnly)
{
    pose.dirty = 0;
    // A value neither the identity nor the player would write, so its survival proves that a clean
    // pose was left untouched.
    pose.pose.Bone(1)[0] = 42.0f;
    pose.Refresh(0.5f, bones, nullptr, nullptr);
    EXPECT_EQ(player.evaluations, 0);
    EXPECT_EQ(pose.pose.Bone(1)[0], 42.0f);
    EXPECT_FALSE(pose.changed);

    pose.dirty = 1;
    int channel = 0;
    pose.Refresh(0.5f, bones, &channel, &channel);
    EXPECT_EQ(player.evaluations, 1);
    EXPECT_EQ(pose.dirty, 0u);
    EXPECT_TRUE(pose.changed);
    EXPECT_EQ(pose.pose.Bone(3)[1], 3.0f);
    EXPECT_EQ(pose.pose.Bone(0)[0], 1.0f) << "unlisted bones at identity";
    EXPECT_EQ(pose.channelTargets[0].values[0], 10.0f);
    EXPECT_EQ(pose.channelTargets[1].values[0], 11.0f);
}

TEST_F(PoseFixture, ModelScaleMultipliesEveryColumnOfEveryRow)
{
    pose.scale[0] = 2.0f;
    pose.Refresh(0.0f, bones, nullptr, nullptr);
    for (std::uint16_t bone : bones) {
        const float* m = pose.pose.Bone(bone);
        // The x scale of 2 applies to elements 0, 3, 6 and 9. Of these, 6 and 9 hold 1 and become
        // 2, the last one being the translation's x; the bone number in element 1 belongs to
        // another column and stays.
        const float expected[12] = {0, static_cast<float>(bone), -1, 0, 1, 0, 2, 0, 0, 2, 2, 3};
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(m[i], expected[i]) << "bone " << bone << " element " << i;
    }
}

TEST_F(PoseFixture, RefreshWaitsForThePendingClipLoad)
{
    player.loadJob = kor::MakeShared<ClipLoadJob>();
    // The job may finish before or during the refresh; both orders must end in one evaluation. The
    // thread has its own reference to the job.
    std::thread loader([job = player.loadJob] { job->Finish(false); });
    pose.Refresh(0.0f, bones, nullptr, nullptr);
    loader.join();
    EXPECT_EQ(player.evaluations, 1);
}

TEST_F(PoseFixture, AFailedClipLoadLeavesThePoseAtRest)
{
    player.loadJob = kor::MakeShared<ClipLoadJob>();
    player.loadJob->Finish(true);
    pose.pose.Bone(1)[0] = 42.0f;
    pose.Refresh(0.0f, bones, nullptr, nullptr);
    EXPECT_EQ(player.evaluations, 0);
    EXPECT_EQ(pose.pose.Bone(1)[0], 1.0f);
    // The dirty mark is cleared after a failed load too, so the next refresh does not try again
    // until something marks the pose dirty.
    EXPECT_EQ(pose.dirty, 0u);
}

TEST(AnimationSlotTest, OnlyANewSequenceStartsALoad)
{
    TurningPlayer player;
    ModelAnimationSlot slot;
    slot.player = &player;
    std::vector<std::int32_t> loads;
    const ModelAnimationSlot::LoadStarter start = [&](std::int32_t sequence, ModelPosePlayer&, std::int32_t) {
        loads.push_back(sequence);
        return kor::MakeShared<ClipLoadJob>();
    };
    // Any value but 0 would do: the check below shows that a new sequence restarts the player's
    // counter.
    player.frameCounter = 9;
    slot.SetSequence(5, start);
    EXPECT_EQ(loads, std::vector<std::int32_t>{5});
    EXPECT_EQ(slot.current, 5);
    EXPECT_EQ(slot.requested, 5);
    EXPECT_EQ(player.sequence, 5);
    EXPECT_EQ(player.frameCounter, 0u);

    player.loadJob->Finish(false);
    slot.SetSequence(5, start);
    EXPECT_EQ(loads.size(), 1u) << "the sequence already requested";

    // The player already plays the sequence: no load either.
    player.sequence = 6;
    slot.SetSequence(6, start);
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_EQ(slot.current, 6);

    // A slot without a player ignores the request and its current sequence stays at -1.
    ModelAnimationSlot empty;
    empty.SetSequence(3, start);
    EXPECT_EQ(empty.current, -1);
}

}  // namespace
}  // namespace kor::graphics
