/*
 * Checks that a skeletal clip yields identical keys in SequenceFrames on every route: built
 * inline, built with a thread pool, assembled from frames baked beforehand, and produced by the
 * sequence list's load task. The inline build serves as the reference and ExpectSameKeys does the
 * comparison. For the last route, ClipLoaders supplies the clip and the bake pool, and the test
 * carries the resulting job through its steps by hand.
 */
#include "graphics/animation/SequenceFrames.h"

#include "content/assets/AssetWorkerPool.h"
#include "content/assets/testing/FakeAssetGpu.h"
#include "core/testing/WaitFor.h"
#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "graphics/animation/tests/SkeletalClipFixture.h"

#include <cstring>

namespace {

using namespace kor::game;
using namespace kor::game::testing;

// Bones are compared byte for byte, without a tolerance, so every route has to do the same
// arithmetic in the same order. The size checks are ASSERTs because the key loop and memcmp would
// otherwise read past the shorter side.
void ExpectSameKeys(const SequenceFrames& a, const SequenceFrames& b)
{
    ASSERT_EQ(a.keyCount, b.keyCount);
    for (std::int32_t i = 0; i < a.keyCount; ++i) {
        SCOPED_TRACE(i);
        const SkeletalKey& x = a.keys[i];
        const SkeletalKey& y = b.keys[i];
        ASSERT_EQ(x.bones.size(), y.bones.size());
        EXPECT_EQ(std::memcmp(x.bones.data(), y.bones.data(), x.bones.size() * sizeof(BoneTransform)), 0);
        EXPECT_EQ(x.values4, y.values4);
        EXPECT_EQ(x.values8, y.values8);
        EXPECT_EQ(x.present, y.present);
    }
}

TEST(SequenceFramesThreadTest, SkeletalBuildsCountKeysFromZeroAndAgreeOnEveryPath)
{
    kor::ThreadPool pool(3, "KeyBuild");
    for (const std::uint16_t endFrame : {9, 200}) {
        SCOPED_TRACE(endFrame);
        const auto clip = TurningClip(endFrame);
        SequenceFrames inlineBuild;
        inlineBuild.BuildSkeletal(clip, std::nullopt);
        ASSERT_TRUE(inlineBuild.IsLoaded());
        // The end frame is itself a key: end frame 9 gives keys 0 to 9, ten in all. Each lasts 1,
        // so the length equals the key count.
        EXPECT_EQ(inlineBuild.keyCount, endFrame + 1);
        EXPECT_EQ(inlineBuild.length, endFrame + 1);
        EXPECT_EQ(inlineBuild.durations, std::vector<std::int32_t>(endFrame + 1u, 1));
        EXPECT_EQ(inlineBuild.keyInterval, 1.0f);
        EXPECT_EQ(inlineBuild.colourMode, 1);
        EXPECT_EQ(inlineBuild.hasTexture, 1);

        SequenceFrames pooled;
        pooled.BuildSkeletal(clip, std::nullopt, &pool);
        ExpectSameKeys(inlineBuild, pooled);

        // The sequence list's bake: frames baked on threads, handed over packed.
        std::vector<kor::shared_ptr<kor::AssetObject>> baked(clip->GetBakeFrameCount());
        std::vector<std::future<void>> jobs;
        // Job part bakes every third frame from its own offset; with ten frames, job 0 takes 0, 3,
        // 6 and 9. The vector already has its full size and no two jobs write the same element, so
        // no lock is needed.
        for (std::size_t part = 0; part < 3; ++part) {
            // part is captured by value because the loop changes it while earlier jobs may still
            // be waiting to run.
            jobs.push_back(pool.Submit([&, part] {
                // Each job has its own work area, so threads never share scratch data.
                BakeWorkArea work;
                for (std::size_t j = part; j < baked.size(); j += 3) {
                    auto frame = kor::ObjectPool<BakedFrame>::MakeShared();
                    clip->BakeFrame(static_cast<std::int32_t>(j), work, std::nullopt, *frame);
                    baked[j] = frame;
                }
            }));
        }
        // The jobs refer to baked and clip by reference, so all must finish before the results are
        // read or those locals go away.
        for (auto& job : jobs)
            job.wait();
        SequenceFrames staged;
        staged.BuildStaged(baked, std::vector<std::int32_t>(baked.size(), 1), {}, clip, std::nullopt);
        ASSERT_TRUE(staged.IsLoaded());
        ExpectSameKeys(inlineBuild, staged);
    }
}

// The sequence list in the program's form: real clips loaded through the list, baked on its pool,
// built by the load task into SequenceFrames.
class ClipLoaders final : public kor::config::SequenceLoaders {
public:
    ClipLoaders() : m_pool(2, "SeqBake") {}
    kor::shared_ptr<FrameSet> MakeFrameSet(std::int32_t) override { return {}; }
    // The id is ignored: whichever clip the sequence asks for, it gets the one set by the test.
    kor::shared_ptr<SkeletalClip> MakeSkeletalClip(std::int32_t) override { return clip; }
    kor::shared_ptr<SequenceAnimationTarget> MakeAnimation() override { return kor::MakeShared<SequenceFrames>(); }
    // A fixed clock keeps the list's time from moving while the test polls.
    std::int64_t NowMs() override { return 1000; }
    kor::ThreadPool& GetBakePool() override { return m_pool; }

    kor::shared_ptr<ContentSkeletalClip> clip;

private:
    kor::ThreadPool m_pool;
};

TEST(SequenceFramesThreadTest, TheSequenceListBakesAClipIntoSequenceFrames)
{
    // Declared before the list, which is given a plain pointer to it, so that it is destroyed
    // after the list.
    ClipLoaders loaders;
    kor::FakeAssetGpu gpu;
    kor::AssetWorkerPool workers(0, &gpu);
    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor descriptor;
    const kor::config::TypeDescriptor type{12, 7, 0};
    kor::config::SeqTypeList::Setup setup;
    kor::config::SeqTypeList list(nullptr, nullptr, content, descriptor, type, setup, nullptr);
    list.GetResources().SetLoaders(&loaders);
    // The clip has to be in place before the first request, since MakeSkeletalClip returns
    // whatever this field holds.
    loaders.clip = TurningClip(40);
    kor::config::testing::RecordWriter w;
    w.U8(25).U16(3).End();
    const auto bytes = w.Take();
    auto sequence = kor::MakeShared<kor::config::SeqType>(&list, 1);
    kor::io::ByteReader reader(bytes);
    sequence->DecodeAll(reader);
    kor::util::AsyncAnimation request;
    // Baking runs on other threads, so the same request is repeated until it holds a task. It
    // lives outside the lambda to keep its state between calls.
    ASSERT_TRUE(kor::core::testing::WaitFor([&] {
        kor::config::GetSequenceAnimation(*sequence, workers, request, 0, {}, std::nullopt);
        return static_cast<bool>(request.task);
    }));
    // From here the test does the job's steps itself, in order: prepare, create the work, pass on
    // the input, run, then finish with the work's result. Run needs the input, and Finish needs
    // what Run produced.
    const auto& job = workers.GetJobs().at(0);
    ASSERT_TRUE(job->Prepare(nullptr, nullptr).IsReady());
    auto work = job->CreateWork();
    work->m_input = job->m_input;
    ASSERT_TRUE(work->Run(0).IsReady());
    job->m_result = job->Finish(work->m_workResult);
    auto& task = static_cast<SequenceAnimationTask&>(*job);
    // The output is reached through its general type; the cast confirms that it is the object made
    // by MakeAnimation.
    auto* frames = dynamic_cast<SequenceFrames*>(task.m_output.Get());
    ASSERT_NE(frames, nullptr);
    ASSERT_TRUE(frames->IsLoaded());
    SequenceFrames expected;
    expected.BuildSkeletal(loaders.clip, std::nullopt);
    ExpectSameKeys(expected, *frames);
}

}  // namespace
