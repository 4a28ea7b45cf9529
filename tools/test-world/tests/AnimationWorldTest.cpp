#include "test-world/AnimationWorld.h"

#include "content/assets/AssetWorkerPool.h"
#include "content/assets/SequenceAnimationTask.h"
#include "content/assets/testing/FakeAssetGpu.h"
#include "core/io/ByteReader.h"
#include "core/testing/CapturedLog.h"
#include "core/testing/WaitFor.h"
#include "game/forgeline5/config/ArchiveLoaders.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/MovementAnimType.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "graphics/animation/AnimGraphDefinition.h"
#include "graphics/animation/ContentFrameSet.h"
#include "graphics/animation/ContentSkeletalClip.h"
#include "graphics/animation/SequenceFrames.h"
#include "graphics/animation/SequenceLoaderMakers.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// The frames the sequence list hands its load task for sequence id, asked on ticks that move the
// content on, and built as the asset worker would (null when no task came).
shared_ptr<game::SequenceFrames> LoadSequence(config::SeqTypeList& list, config::testing::FakeKx5Client& content,
                                              const std::vector<std::uint8_t>& record, std::int32_t id,
                                              std::uint64_t& tick)
{
    FakeAssetGpu gpu;
    AssetWorkerPool workers(0, &gpu);
    auto sequence = MakeShared<config::SeqType>(&list, id);
    io::ByteReader reader(record);
    sequence->DecodeAll(reader);
    util::AsyncAnimation request;
    // The clip bakes on the process's pool: the content moves on while it runs.
    const bool asked = core::testing::WaitFor([&] {
        content.SetTick(++tick);
        config::GetSequenceAnimation(*sequence, workers, request, 0, {}, std::nullopt);
        return static_cast<bool>(request.task);
    });
    if (!asked || workers.GetJobs().empty())
        return {};
    const auto& job = workers.GetJobs().at(0);
    if (!job->Prepare(nullptr, nullptr).IsReady())
        return {};
    auto work = job->CreateWork();
    work->m_input = job->m_input;
    if (!work->Run(0).IsReady())
        return {};
    job->m_result = job->Finish(work->m_workResult);
    auto& task = static_cast<game::SequenceAnimationTask&>(*job);
    auto* frames = dynamic_cast<game::SequenceFrames*>(task.m_output.Get());
    return frames ? shared_ptr<game::SequenceFrames>(task.m_output, frames) : shared_ptr<game::SequenceFrames>();
}

// The program's loaders, over the registered archives, make the world's frame set and clip: both
// sequences become playable frames, and each record logs once that it is ready however often its
// sequence is asked for.
TEST(AnimationWorldTest, TheProgramsLoadersPlayBothSequences)
{
    const auto archives = config::RegisterArchives(std::nullopt, nullptr);
    config::testing::FakeKx5Client content;
    for (const content::testing::SyntheticArchive& archive : MakeAnimationArchives())
        content.AddArchive(archive);
    config::testing::DefinitionWorldOptions definitions;
    AddAnimationSequences(definitions);
    const std::vector<std::vector<std::uint8_t>>& records = definitions.ownArchiveFiles.at(20);

    std::int64_t nowMs = 1000;
    config::ProgramSequenceLoaders loaders([&] { return nowMs; }, game::MakeSequenceLoaderMakers(content));
    config::ArchiveDescriptor descriptor;
    config::SeqTypeList::Setup setup;
    config::SeqTypeList list(nullptr, nullptr, content, descriptor, config::TypeDescriptor{12, 7, 0}, setup, nullptr);
    list.GetResources().SetLoaders(&loaders);

    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    std::uint64_t tick = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto frameList = LoadSequence(list, content, records.at(kFrameListSequence), kFrameListSequence, tick);
        ASSERT_TRUE(frameList && frameList->IsLoaded());
        EXPECT_EQ(frameList->length, 10);
        const auto skeletal = LoadSequence(list, content, records.at(kSkeletalSequence), kSkeletalSequence, tick);
        ASSERT_TRUE(skeletal && skeletal->IsLoaded());
        ASSERT_EQ(skeletal->keyCount, kAnimationClipEndFrame + 1);
        EXPECT_NEAR(skeletal->keys[kAnimationClipEndFrame].bones[1].rotation[2], -0.70710678f, 1e-5f);
    }
    const std::vector<std::string> lines = log.Take();
    const auto count = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("frame set " + std::to_string(kAnimationFrameSet) + " ready"), 1);
    EXPECT_EQ(count("skeletal clip " + std::to_string(kAnimationClip) + " ready"), 1);
}

// The NPCs' movement set stands on the skeletal sequence and walks on a sequence of the same clip.
TEST(AnimationWorldTest, TheMovementSetStandsAndWalksOnTheClip)
{
    config::testing::DefinitionWorldOptions definitions;
    AddAnimationSequences(definitions);
    AddMovementSets(definitions);
    const std::vector<std::uint8_t>& bytes = definitions.configFiles.at(32).at(kNpcMovementSet);
    config::MovementAnimType set(nullptr, kNpcMovementSet);
    io::ByteReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(set.DecodeAll(reader).IsReady());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(set.GetIdleSequence(), kSkeletalSequence);
    EXPECT_EQ(set.GetWalkForward(), kWalkSequence);
    const std::vector<std::vector<std::uint8_t>>& sequences = definitions.ownArchiveFiles.at(20);
    EXPECT_EQ(sequences.at(kWalkSequence), sequences.at(kSkeletalSequence));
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

// As the program loads them: archive 62's loader hands every group of the world to the installed
// decoder, keeps a graph of each type, an empty entry for the world's group of an unknown type, and
// logs how many it decoded.
TEST(AnimationWorldTest, TheProgramsGraphLoaderKeepsBothTypes)
{
    const auto archives = config::RegisterArchives(std::nullopt, nullptr);
    config::testing::DefinitionWorldOptions definitions;
    AddAnimationGraphs(definitions);
    config::testing::FakeKx5Client content;
    for (const content::testing::SyntheticArchive& archive : config::testing::MakeDefinitionWorld(definitions))
        content.AddArchive(archive);
    content.SetMasterArchiveCount(config::kArchiveGlobalCount);
    config::DefinitionManager manager(content, nullptr, nullptr, 1, nullptr,
                                      std::vector<std::int32_t>(config::kConfigTypeCount, 2), true);
    game::InstallAnimGraphDecoder(manager);

    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    const auto loader = config::MakeAnimGraphLoader(manager, *config::GetArchiveGlobal(62));
    bool done = false;
    for (std::uint64_t tick = 1; tick <= 60 && !done; ++tick) {
        content.SetTick(tick);
        done = loader->Step();
    }
    ASSERT_TRUE(done);
    const game::AnimGraphEntry* machine = game::FindAnimGraph(manager, static_cast<std::int32_t>(kStateMachineGraph));
    ASSERT_NE(machine, nullptr);
    EXPECT_TRUE(machine->machine);
    const game::AnimGraphEntry* layered = game::FindAnimGraph(manager, static_cast<std::int32_t>(kLayeredGraph));
    ASSERT_NE(layered, nullptr);
    EXPECT_TRUE(layered->layered);
    EXPECT_EQ(game::FindAnimGraph(manager, 2), nullptr);
    const std::vector<std::string> lines = log.Take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("animation graphs decoded: 2 of 3 groups") != std::string::npos;
                            }),
              1);
}

}  // namespace
}  // namespace kor::testworld
