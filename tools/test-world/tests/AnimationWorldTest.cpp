#include "test-world/AnimationWorld.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "graphics/animation/AnimGraphDefinition.h"
#include "graphics/animation/ContentFrameSet.h"
#include "graphics/animation/ContentSkeletalClip.h"
#include "graphics/animation/SequenceFrames.h"

#include <gtest/gtest.h>

namespace kor::testworld {
namespace {

// The world's frame set and clip load through the program's loaders and build playable frames.
TEST(AnimationWorldTest, FrameSetAndClipLoadAndBuild)
{
    config::testing::FakeKx5Client content;
    for (const content::testing::SyntheticArchive& archive : MakeAnimationArchives())
        content.AddArchive(archive);
    config::ArchiveDescriptor bases, frames, clips;
    bases.id = 1;
    frames.id = 48;
    clips.id = 56;
    game::ContentFrameSet set(kAnimationFrameSet, &content, &frames, &bases);
    auto clip = MakeShared<game::ContentSkeletalClip>(kAnimationClip, &content, &clips, &bases);
    bool loaded = false;
    for (std::uint64_t tick = 1; tick < 20 && !loaded; ++tick) {
        content.SetTick(tick);
        loaded = set.LoadGroup() & clip->Load();
    }
    ASSERT_TRUE(loaded);
    ASSERT_FALSE(clip->HasFailed());
    ASSERT_EQ(set.frames.size(), 2u);
    ASSERT_TRUE(set.frames[0] && set.frames[1]);
    EXPECT_EQ(set.frames[1]->entries[0].x, 20.0f);
    EXPECT_EQ(clip->GetBakeFrameCount(), kAnimationClipEndFrame + 1u);

    game::SequenceFrames list;
    list.BuildFrameList({set.frames[0], set.frames[1]}, {5, 5}, nullptr);
    EXPECT_EQ(list.length, 10);
    game::SequenceFrames skeletal;
    skeletal.BuildSkeletal(clip, std::nullopt);
    ASSERT_TRUE(skeletal.IsLoaded());
    EXPECT_EQ(skeletal.keyCount, kAnimationClipEndFrame + 1);
    // The child ends a quarter turn about z: rotation (0, 0, -sin 45, -cos 45).
    EXPECT_NEAR(skeletal.keys[kAnimationClipEndFrame].bones[1].rotation[2], -0.70710678f, 1e-5f);
}

// The world's graph groups decode to a state machine and a layered graph.
TEST(AnimationWorldTest, GraphsDecodeToBothTypes)
{
    config::testing::DefinitionWorldOptions definitions;
    AddAnimationGraphs(definitions);
    std::string error;
    const auto machine = game::AnimGraphEntry::Decode(definitions.animGraphGroups.at(kStateMachineGraph), &error);
    EXPECT_TRUE(machine.machine) << error;
    const auto layered = game::AnimGraphEntry::Decode(definitions.animGraphGroups.at(kLayeredGraph), &error);
    ASSERT_TRUE(layered.layered) << error;
    EXPECT_EQ(layered.layered->layers.size(), 2u);
}

}  // namespace
}  // namespace kor::testworld
