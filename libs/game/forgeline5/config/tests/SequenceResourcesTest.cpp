/*
 * Drives the loading, baking and caching of sequence animations with fake loaders and a clock the
 * test advances. A request goes through Ask, which polls the frame sets or the clip, bakes a clip
 * with frames, and then submits a load task to the pool. The pool has no workers, so a test calls
 * Run to play the task's phases. A later Ask harvests finished tasks into a cache, from which
 * further requests with the same key are served. Baking does use real threads, hence the waits and
 * gates in the skeletal tests.
 */
#include "game/forgeline5/config/SequenceResources.h"

#include "content/assets/testing/FakeAssetGpu.h"
#include "core/io/ByteReader.h"
#include "core/testing/WaitFor.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/FakeSequenceLoaders.h"
#include "game/forgeline5/config/testing/RecordWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using kor::LoadResult;
using kor::config::SeqType;
using kor::config::SeqTypeList;
using kor::config::SequenceResources;
using kor::config::testing::RecordWriter;
using kor::testing::FakeSequenceLoaders;
using kor::util::AsyncAnimation;

// A sequence list with fake loaders, a worker pool without workers whose tasks the test runs, and
// sequences made from records.
struct SequenceBench {
    explicit SequenceBench(std::int32_t bakeThreads = 2) : loaders(bakeThreads), pool(0, &gpu)
    {
        SeqTypeList::Setup setup;
        list = std::make_unique<SeqTypeList>(nullptr, nullptr, content, descriptor, type, setup, nullptr);
        // The list keeps using these loaders after the call, so they are a member declared before
        // it and destroyed after it.
        list->GetResources().SetLoaders(&loaders);
        context = kor::MakeShared<kor::game::BakedFrame>();
    }

    // frames: (group, index, duration) each.
    kor::shared_ptr<SeqType> Make(std::vector<std::array<std::uint32_t, 3>> frames, std::int32_t clip = -1,
                                  std::int32_t variant = -1)
    {
        RecordWriter w;
        // Opcodes are written just for what the caller gives, so an argument of -1 leaves the
        // decoder's default in place. An empty frame list likewise gives a sequence without
        // frames.
        if (!frames.empty())
            w.SequenceFrames(frames);
        if (clip != -1)
            w.U8(25).U16(static_cast<std::uint32_t>(clip));
        if (variant != -1)
            w.U8(27).I8(variant);
        const std::vector<std::uint8_t> bytes = w.End().Take();
        // Ids count up from 1, so sequences made by one bench do not share an id. The raw list
        // pointer means that the bench must outlive the sequences.
        auto sequence = kor::MakeShared<SeqType>(list.get(), nextId++);
        kor::io::ByteReader reader(bytes);
        sequence->DecodeAll(reader);
        return sequence;
    }

    const LoadResult& Ask(const SeqType& sequence, AsyncAnimation& request, std::uint32_t key,
                          std::optional<std::uint8_t> variant = std::nullopt)
    {
        // The requests share one pool and one context, so differences between answers come from
        // the sequence, the request, the key and the variant.
        return kor::config::GetSequenceAnimation(sequence, pool, request, key, context, variant);
    }

    // Runs a submitted load task through its phases here: prepare, work, finish.
    void Run(std::size_t index)
    {
        // Jobs are indexed in the order of submission; at() throws on an index for which no job
        // exists.
        const auto& job = pool.GetJobs().at(index);
        ASSERT_TRUE(job->Prepare(nullptr, nullptr).IsReady());
        auto work = job->CreateWork();
        // The input prepared on the job has to be copied to the work object before it runs, since
        // no pool thread does it here.
        work->m_input = job->m_input;
        ASSERT_TRUE(work->Run(0).IsReady());
        job->m_result = job->Finish(work->m_workResult);
        job->m_resultCode = job->m_result ? kor::kAssetResultPresent : kor::kAssetResultEmpty;
        // The state is set last, once result and result code are in place, because a later Ask
        // takes finished jobs as ready to harvest.
        job->SetState(kor::kAssetFinished);
    }
    std::size_t Tasks() const { return pool.GetJobCount(); }
    // What the pool drops with its finished tasks.
    void ReleaseFinished()
    {
        for (const auto& job : pool.GetJobs()) {
            // Loads that have not finished keep their references, which they still need in order
            // to run.
            if (job->GetState() != kor::kAssetFinished)
                continue;
            job->m_result.Reset();
            // The cast relies on the pool holding nothing but sequence animation tasks, which is
            // so in this bench. Result, output and target are dropped together because a reference
            // left in one of them would keep the animation held outside the cache.
            auto& task = static_cast<kor::game::SequenceAnimationTask&>(*job);
            task.m_output.Reset();
            task.GetRequestObject()->target.Reset();
        }
    }
    std::vector<std::string> Builds() const
    {
        std::vector<std::string> builds;
        for (const std::string& call : loaders.log->Of("animation"))
            builds.push_back(call);
        return builds;
    }
    // Asks until the bake has finished and the load started.
    bool AskUntilLoading(const SeqType& sequence, AsyncAnimation& request, std::optional<std::uint8_t> variant)
    {
        // The bake finishes on other threads at an unknown time, so the request is repeated until
        // it holds a task. Key 0 serves for each call because skeletal animations are keyed by
        // clip and variant.
        return kor::core::testing::WaitFor([&] {
            Ask(sequence, request, 0, variant);
            return static_cast<bool>(request.task);
        });
    }

    // The order of the members matters: loaders, gpu, content and descriptors come before the pool
    // or list that uses them and are therefore destroyed later.
    FakeSequenceLoaders loaders;
    kor::FakeAssetGpu gpu;
    kor::AssetWorkerPool pool;
    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor descriptor;
    kor::config::TypeDescriptor type{12, 7, 0};
    std::unique_ptr<SeqTypeList> list;
    kor::shared_ptr<kor::AssetObject> context;
    std::int32_t nextId = 1;
};

TEST(SequenceResourcesTest, FrameSetAnimationsLoadOncePerRequesterKey)
{
    SequenceBench b;
    // Two polls are needed, so the first Ask cannot start a load.
    b.loaders.pollsToLoad = 2;
    auto sequence = b.Make({{1, 0, 3}, {1, 1, 4}, {2, 9, 5}});
    AsyncAnimation first;
    EXPECT_EQ(b.Ask(*sequence, first, 1), LoadResult::Pending());
    EXPECT_FALSE(first.animation || first.task);  // frame sets still loading: untouched
    EXPECT_EQ(b.Tasks(), 0u);
    // Polls must be more than 5 ms apart; 6 ms allows the second one, which completes the frame
    // sets.
    b.loaders.nowMs += 6;
    EXPECT_EQ(b.Ask(*sequence, first, 1), LoadResult::Pending());
    ASSERT_EQ(b.Tasks(), 1u);
    EXPECT_TRUE(first.task && first.animation);
    EXPECT_EQ(b.Ask(*sequence, first, 1), LoadResult::Pending());  // its load runs
    EXPECT_EQ(b.Ask(*sequence, first, 2), LoadResult::Ready());    // holds a task: the caller polls
    EXPECT_EQ(b.Tasks(), 1u);

    AsyncAnimation second;
    b.Ask(*sequence, second, 2);
    ASSERT_EQ(b.Tasks(), 2u);
    EXPECT_EQ(b.pool.GetJobs()[0]->m_priority, 512);
    b.Run(0);
    b.Run(1);
    // The two keys get a build each, although the sequence is the same; [3 4 5] are the durations
    // of its three frames.
    EXPECT_EQ(b.Builds(), (std::vector<std::string>{"BuildStaged(3,2,[3 4 5],context,none,none)",
                                                    "BuildStaged(3,2,[3 4 5],context,none,none)"}));
    EXPECT_TRUE(first.Poll());

    AsyncAnimation again;
    EXPECT_EQ(b.Ask(*sequence, again, 1), LoadResult::Ready());
    // Key 1 is served from the cache with the very object the first request got, and the task
    // count stays at 2.
    EXPECT_EQ(again.animation.Get(), first.animation.Get());
    EXPECT_FALSE(again.task);
    EXPECT_EQ(b.Tasks(), 2u);
    // One Ask for key 1 harvested the finished load of key 2 as well.
    EXPECT_EQ(sequence->GetResources().GetCachedCount(false), 2u);
}

TEST(SequenceResourcesTest, CachesEvictHarvestAtMostSixAndAgeOnlyWhatTheyAloneHold)
{
    SequenceBench b;
    auto sequence = b.Make({{1, 0, 1}});
    SequenceResources& resources = sequence->GetResources();
    std::vector<AsyncAnimation> requests(17);
    // Seven loads are started and then finished with no Ask in between, so that all seven wait for
    // a harvest at once.
    for (std::uint32_t key = 1; key <= 7; ++key)
        b.Ask(*sequence, requests[key - 1], key);
    for (std::size_t i = 0; i < 7; ++i)
        b.Run(i);
    AsyncAnimation probe;
    b.Ask(*sequence, probe, 100);
    // The Ask for key 100 harvests keys 1 to 6 and stops at its limit of six.
    EXPECT_EQ(resources.GetCachedCount(false), 6u);
    EXPECT_EQ(resources.GetPendingCount(false), 2u);  // key 7 and the new load of key 100
    EXPECT_FALSE(resources.IsCached(false, 7));

    // The second Ask in each round moves the load just run into the cache. Key 7 is picked up on
    // the way, while key 100 stays pending because its job is not run.
    for (std::uint32_t key = 8; key <= 17; ++key) {
        b.Ask(*sequence, requests[key - 1], key);
        b.Run(b.Tasks() - 1);
        AsyncAnimation harvest;
        b.Ask(*sequence, harvest, key);
    }
    // Keys 1 to 17 have passed through 16 places, so key 1, the oldest, was evicted.
    EXPECT_EQ(resources.GetCachedCount(false), 16u);
    EXPECT_TRUE(resources.IsCached(false, 17));
    EXPECT_FALSE(resources.IsCached(false, 1));

    // Key 16 stays held by its request; the others only by the cache.
    for (auto& request : requests)
        request.Poll();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Requests sit at key - 1, so index 15 is key 16.
        if (i != 15)
            requests[i] = AsyncAnimation();
    }
    probe = AsyncAnimation();
    // The finished tasks also hold the animations; without this step the entries would not count
    // as held by the cache alone and would not age.
    b.ReleaseFinished();
    // Runs 999 steps, after which key 17 is still cached. The next call is the thousandth and
    // drops it, while key 16 survives through its request.
    for (int step = 1; step < 1000; ++step)
        resources.AgeCaches();
    EXPECT_TRUE(resources.IsCached(false, 17));
    resources.AgeCaches();
    EXPECT_FALSE(resources.IsCached(false, 17));
    EXPECT_TRUE(resources.IsCached(false, 16));
}

TEST(SequenceResourcesTest, SkeletalKeysFollowTheEffectiveVariant)
{
    // field is the variant stored in the sequence and requested is the caller's. A field of -2
    // lets the request decide; other values win over it.
    struct Case {
        std::int32_t field;
        std::optional<std::uint8_t> requested;
        std::uint64_t key;  // clip 5
    };
    const Case cases[] = {
        {-2, std::nullopt, 1 | (5 << 8)}, {-2, 3, 5 | (5 << 8)}, {-1, 3, 1 | (5 << 8)}, {7, 3, 9 | (5 << 8)},
        {-2, 0xFE, 0 | (5 << 8)},
    };
    for (const Case& c : cases) {
        // The low byte is the variant plus 2, with no variant counting as -1, and the clip sits
        // above it. Variant 3 with clip 5 gives 5 + 5 * 256 = 1285; a requested 0xFE wraps to 0 in
        // the low byte.
        EXPECT_EQ(kor::config::SkeletalKey(kor::config::EffectiveVariant(c.field, c.requested), 5), c.key)
            << c.field;
    }
    // Clip -1 sign-extends through the upper bits, and no variant gives the low byte 1.
    EXPECT_EQ(kor::config::SkeletalKey(std::nullopt, -1), 0xFFFFFFFFFFFFFF01u);

    SequenceBench b;
    // The stored variant of -2 makes the requested variant take effect, so the two rounds below
    // end in different keys.
    auto sequence = b.Make({}, 5, -2);
    for (const std::optional<std::uint8_t> variant : {std::optional<std::uint8_t>(), std::optional<std::uint8_t>(3)}) {
        AsyncAnimation request;
        ASSERT_TRUE(b.AskUntilLoading(*sequence, request, variant));
        b.Run(b.Tasks() - 1);
        AsyncAnimation cached;
        EXPECT_EQ(b.Ask(*sequence, cached, 0, variant), LoadResult::Ready());
        // A new request for the same variant receives the task's own output, so nothing is loaded
        // twice.
        EXPECT_EQ(cached.animation.Get(), request.task->m_output.Get());
    }
    EXPECT_TRUE(sequence->GetResources().IsCached(true, 1 | (5 << 8)));
    EXPECT_TRUE(sequence->GetResources().IsCached(true, 5 | (5 << 8)));
    // The clip's ten frames have a duration of 1 each. The last argument of the build shows the
    // variant, or none.
    const std::string ones = "[1 1 1 1 1 1 1 1 1 1]";
    EXPECT_EQ(b.Builds(), (std::vector<std::string>{"BuildStaged(10,10," + ones + ",context,clip,none)",
                                                    "BuildStaged(10,10," + ones + ",context,clip,3)"}));
}

TEST(SequenceResourcesTest, EmptySequencesAndEmptyClipsNeedNoBake)
{
    SequenceBench b;
    auto none = b.Make({});
    AsyncAnimation request;
    EXPECT_EQ(b.Ask(*none, request, 1), LoadResult::Ready());
    // Sequences without frames and without a clip share the list's one empty animation. The answer
    // is Ready although that animation reports itself as not loaded.
    EXPECT_EQ(request.animation.Get(), b.list->GetResources().GetEmptyAnimation().Get());
    EXPECT_FALSE(request.animation->IsLoaded());
    EXPECT_EQ(b.Tasks(), 0u);

    // A clip of no frames loads at once.
    b.loaders.clipEndFrame = 0;
    auto empty = b.Make({}, 9);
    AsyncAnimation clip;
    EXPECT_EQ(b.Ask(*empty, clip, 1), LoadResult::Pending());
    // The task exists after the first Ask, whereas a clip with frames needs its bake to finish
    // first.
    EXPECT_TRUE(clip.task);
    EXPECT_FALSE(empty->GetResources().IsBaking());
}

TEST(SequenceResourcesTest, LoadersArePolledAtMostOncePerFiveMilliseconds)
{
    SequenceBench b;
    // With 100 polls needed, nothing finishes during the test and the poll counters keep their
    // meaning.
    b.loaders.pollsToLoad = 100;
    // Both frames come from group 4, so they share one frame set, and one poll serves them both.
    auto sequence = b.Make({{4, 0, 1}, {4, 1, 1}});
    auto clipped = b.Make({}, 6);
    AsyncAnimation a, c;
    for (int i = 0; i < 10; ++i) {
        b.Ask(*sequence, a, 1);
        b.Ask(*clipped, c, 1);
    }
    EXPECT_EQ(b.loaders.FrameSetOf(4)->GetPolls(), 1);
    EXPECT_EQ(b.loaders.ClipOf(6)->GetPolls(), 1);
    // Exactly 5 ms is still too soon; the extra millisecond further down makes the difference.
    b.loaders.nowMs += 5;
    b.Ask(*sequence, a, 1);
    EXPECT_EQ(b.loaders.FrameSetOf(4)->GetPolls(), 1);
    b.loaders.nowMs += 1;
    b.Ask(*sequence, a, 1);
    b.Ask(*clipped, c, 1);
    EXPECT_EQ(b.loaders.FrameSetOf(4)->GetPolls(), 2);
    EXPECT_EQ(b.loaders.ClipOf(6)->GetPolls(), 2);
    EXPECT_EQ(b.list->GetResources().GetFrameSetCount(), 1u);
    EXPECT_EQ(b.list->GetResources().GetClipCount(), 1u);
    // Clearing the definitions also drops the loaded resources, so the fake frame set must not be
    // looked at after this.
    b.list->Clear();
    EXPECT_EQ(b.list->GetResources().GetFrameSetCount(), 0u);
}

TEST(SequenceResourcesTest, BakesCoverEveryFrameOnceAndServeOneVariantAtATime)
{
    SequenceBench b(4);
    b.loaders.clipEndFrame = 1000;
    auto sequence = b.Make({}, 5, -2);
    AsyncAnimation request;
    ASSERT_TRUE(b.AskUntilLoading(*sequence, request, 1));
    // Four threads record frames in no fixed order, so the list is sorted first. With 1000
    // entries, finding i at position i then proves that no frame is absent or baked twice.
    std::vector<std::int32_t> baked = b.loaders.ClipOf(5)->GetBaked();
    std::sort(baked.begin(), baked.end());
    ASSERT_EQ(baked.size(), 1000u);
    for (std::int32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(baked[i], i);

    // Variant 2 asks while variant 3's bake runs: it waits, and is not handed variant 3's frames.
    b.loaders.ClipOf(5)->gateOpen = false;
    AsyncAnimation three, two;
    // This starts the bake for variant 3, which stalls at the closed gate and keeps the sequence
    // baking while variant 2 asks.
    EXPECT_EQ(b.Ask(*sequence, three, 0, 3), LoadResult::Pending());
    EXPECT_TRUE(sequence->GetResources().IsBaking());
    EXPECT_EQ(b.Ask(*sequence, two, 0, 2), LoadResult::Pending());
    EXPECT_FALSE(two.task);
    b.loaders.ClipOf(5)->gateOpen = true;
    // Variant 3's load starts for its own key once its bake is done; variant 2 bakes afresh.
    ASSERT_TRUE(b.AskUntilLoading(*sequence, two, 2));
    // Jobs 0, 1 and 2 belong to variants 1, 3 and 2. Asking for variant 2 was enough to start
    // variant 3's load, though its own request had not asked again.
    ASSERT_EQ(b.Tasks(), 3u);
    EXPECT_EQ(b.Ask(*sequence, three, 0, 3), LoadResult::Pending());  // its load runs
    b.Run(1);
    b.Run(2);
    // Takes the text after the last comma, which is the variant with the closing bracket, such as
    // "3)".
    auto variantOf = [](const std::string& build) { return build.substr(build.rfind(',') + 1); };
    const auto builds = b.Builds();
    // Job 0 is not run in this test, so there are two builds for three tasks.
    ASSERT_EQ(builds.size(), 2u);
    EXPECT_EQ(variantOf(builds[0]), "3)");
    EXPECT_EQ(variantOf(builds[1]), "2)");
    EXPECT_EQ(b.Ask(*sequence, three, 0, 3), LoadResult::Ready());
    EXPECT_EQ(three.animation.Get(), b.pool.GetJobs()[1]->m_result ? static_cast<kor::game::SequenceAnimationTask&>(*b.pool.GetJobs()[1]).m_output.Get() : nullptr);
    EXPECT_TRUE(two.Poll());
    EXPECT_EQ(two.animation.Get(), static_cast<kor::game::SequenceAnimationTask&>(*b.pool.GetJobs()[2]).m_output.Get());
}

TEST(SequenceResourcesTest, DestroyingABakingSequenceWaitsForItsJobs)
{
    SequenceBench b;
    // The gate must be closed before the first Ask creates the clip, or the bake could finish
    // before the sequence is destroyed.
    b.loaders.clipGateOpen = false;
    b.loaders.clipEndFrame = 64;
    auto sequence = b.Make({}, 5);
    AsyncAnimation request;
    EXPECT_EQ(b.Ask(*sequence, request, 0), LoadResult::Pending());
    auto* fake = b.loaders.ClipOf(5);
    // Waits until a job is really held at the gate, so the destruction below meets a running bake.
    ASSERT_TRUE(kor::core::testing::WaitFor([&] { return fake->waitingAtGate.load() > 0; }));
    std::atomic<bool> destroying{false};
    // The main thread blocks in the destructor, so another thread has to open the gate, and it
    // does so after the flag says that destruction is about to begin.
    std::thread opener([&] {
        kor::core::testing::WaitFor([&] { return destroying.load(); });
        fake->gateOpen = true;
    });
    // Keeps the clip alive after the sequence is gone, as the raw pointer fake is still read at
    // the end.
    kor::shared_ptr<kor::game::SkeletalClip> keep = b.list->GetResources().GetSkeletalClip(5);
    destroying = true;
    // Drops the last reference. The destructor has to return with no job still using the sequence,
    // and the count of 64 shows that the whole bake was completed.
    sequence = kor::shared_ptr<SeqType>();
    opener.join();
    EXPECT_EQ(fake->GetBaked().size(), 64u);
}

}  // namespace
