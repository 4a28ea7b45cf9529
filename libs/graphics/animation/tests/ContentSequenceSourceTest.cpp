/*
 * Follows sequences from an encoded record to the frames that playback uses. Written bytes are
 * decoded into definitions, a callback hands those to the source, and the source serves two lookup
 * interfaces: one fills a whole SequenceInfo, the other just a loop count. Frames need a worker
 * pool as well, whose jobs must run before a load can deliver, so the last test alternates between
 * asking the source and running the queued jobs.
 */
#include "graphics/animation/ContentSequenceSource.h"

#include "content/assets/AssetWorkerPool.h"
#include "content/assets/testing/FakeAssetGpu.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/FakeSequenceLoaders.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "graphics/animation/testing/ModelDoubles.h"

#include <gtest/gtest.h>

#include <map>

namespace kor::game {
namespace {

using config::testing::RecordWriter;

// Ends the record itself, so callers pass a writer that is still open. The bytes stay in a local
// for as long as the reader works on them, and the sequence belongs to no list.
shared_ptr<config::SeqType> DecodeSequence(std::int32_t id, RecordWriter& writer)
{
    const std::vector<std::uint8_t> bytes = writer.End().Take();
    auto sequence = MakeShared<config::SeqType>(nullptr, id);
    io::ByteReader reader(bytes);
    sequence->DecodeAll(reader);
    return sequence;
}

TEST(ContentSequenceSourceTest, DefinitionsGiveTheirPlaybackFields)
{
    RecordWriter writer;
    // Each field is an opcode followed by its value: 2 carries a 16-bit 3 for loopOffset, 5
    // carries 7 for priority, 8 carries 4 for maxLoops, 9 carries 1 for moveMode, 10 carries 3 for
    // stillMode and 11 carries 0 for replayMode.
    writer.U8(2).U16(3).U8(5).U8(7).U8(8).U8(4).U8(9).U8(1).U8(10).U8(3).U8(11).U8(0);
    const shared_ptr<config::SeqType> sequence = DecodeSequence(40, writer);
    const SequenceInfo info = SequenceInfoOf(*sequence);
    EXPECT_EQ(info.loopOffset, 3);
    EXPECT_EQ(info.priority, 7);
    EXPECT_EQ(info.maxLoops, 4u);
    EXPECT_EQ(info.moveMode, 1);
    EXPECT_EQ(info.stillMode, 3);
    EXPECT_EQ(info.replayMode, 0);

    // Nothing is written before the end of this record, so the values below are what a definition
    // has when no opcode sets them.
    RecordWriter plain;
    const SequenceInfo defaults = SequenceInfoOf(*DecodeSequence(41, plain));
    EXPECT_EQ(defaults.priority, 5);
    EXPECT_EQ(defaults.maxLoops, 99u);
    EXPECT_EQ(defaults.replayMode, 2);
    EXPECT_FALSE(defaults.sounds);
}

TEST(ContentSequenceSourceTest, LookupsFollowTheListAndNothingLoadsWithoutWorkers)
{
    RecordWriter writer;
    // Opcode 8 with the value 6, the loop count both lookups have to report.
    writer.U8(8).U8(6);
    std::map<std::int32_t, shared_ptr<config::SeqType>> sequences{{1, DecodeSequence(1, writer)}};
    bool listLoaded = false;
    ContentSequenceSource source(
        [&](std::int32_t id, shared_ptr<config::SeqType>& out) -> const LoadResult& {
            if (!listLoaded)
                return LoadResult::Pending();
            const auto found = sequences.find(id);
            if (found == sequences.end())
                return LoadResult::Failed();
            out = found->second;
            return LoadResult::Ready();
        },
        {});

    SequenceInfo info;
    std::uint32_t maxLoops = 0;
    EXPECT_EQ(source.FindSequence(1, info), SequenceSource::Lookup::Pending);
    EXPECT_EQ(source.FindSequence(1, maxLoops), ClipSequenceSource::Lookup::Pending);
    listLoaded = true;
    EXPECT_EQ(source.FindSequence(1, info), SequenceSource::Lookup::Found);
    EXPECT_EQ(info.maxLoops, 6u);
    EXPECT_EQ(source.FindSequence(1, maxLoops), ClipSequenceSource::Lookup::Found);
    EXPECT_EQ(maxLoops, 6u);
    EXPECT_EQ(source.FindSequence(2, info), SequenceSource::Lookup::Missing);
    EXPECT_EQ(source.FindSequence(2, maxLoops), ClipSequenceSource::Lookup::Missing);

    FrameLoad load;
    load.stamp = 3;
    // The definition can be found by now, but the callback for the workers is empty, so both ways
    // of loading return without frames.
    source.LoadFrames(1, {}, std::nullopt, load);
    EXPECT_FALSE(load.frames);
    EXPECT_FALSE(source.GetFrames(1, 3));
    source.AgeCaches(2);

    // An empty definitions callback counts as a list still to come and not as a missing sequence,
    // so the caller can ask again.
    ContentSequenceSource without({}, {});
    EXPECT_EQ(without.FindSequence(1, info), SequenceSource::Lookup::Pending) << "no definitions yet";
}

// Frame-set groups that load at once, animations that are SequenceFrames, and a clock that moves
// on with every look so that loaders are polled.
class FrameListLoaders final : public config::SequenceLoaders {
public:
    shared_ptr<FrameSet> MakeFrameSet(std::int32_t groupId) override
    {
        return MakeShared<kor::testing::FakeFrameSet>(groupId, 1, 4);
    }
    shared_ptr<SkeletalClip> MakeSkeletalClip(std::int32_t) override { return {}; }
    shared_ptr<SequenceAnimationTarget> MakeAnimation() override { return MakeShared<SequenceFrames>(); }
    // Adds before it returns: the first look gives 1010, the next 1020, and no two looks see the
    // same time.
    std::int64_t NowMs() override { return m_now += 10; }
    ThreadPool& GetBakePool() override { return m_pool; }

private:
    std::int64_t m_now = 1000;
    ThreadPool m_pool{1, "SeqBake"};
};

// The sequence list's frames come through the asset workers' load as the frames playback plays.
TEST(ContentSequenceSourceTest, FramesLoadThroughTheWorkersForEachModelBuild)
{
    FrameListLoaders loaders;
    FakeAssetGpu gpu;
    AssetWorkerPool pool(0, &gpu);
    config::testing::FakeKx5Client content;
    config::ArchiveDescriptor descriptor;
    config::TypeDescriptor type{12, 7, 0};
    config::SeqTypeList list(nullptr, nullptr, content, descriptor, type, {}, nullptr);
    // The loaders are declared before the list that points to them, so they are destroyed after
    // it. They are set before the sequence is decoded.
    list.GetResources().SetLoaders(&loaders);
    RecordWriter writer;
    // The last number of each entry is that frame's duration, the 3 and 4 checked below.
    writer.SequenceFrames({{1, 0, 3}, {1, 1, 4}});
    const std::vector<std::uint8_t> bytes = writer.End().Take();
    auto sequence = MakeShared<config::SeqType>(&list, 1);
    io::ByteReader reader(bytes);
    sequence->DecodeAll(reader);
    ContentSequenceSource source(
        [&](std::int32_t, shared_ptr<config::SeqType>& out) -> const LoadResult& {
            out = sequence;
            return LoadResult::Ready();
        },
        [&] { return &pool; });

    // Runs the workers' tasks here, each once: prepare, work, finish.
    std::size_t ran = 0;
    // The counter lives outside the lambda, so a later call goes on with the jobs added since then
    // and repeats none. The job count is read again on each pass, which also picks up jobs queued
    // while others run. A failed ASSERT leaves just this lambda, not the test.
    const auto runTasks = [&] {
        for (; ran < pool.GetJobCount(); ++ran) {
            const auto& job = pool.GetJobs().at(ran);
            ASSERT_TRUE(job->Prepare(nullptr, nullptr).IsReady());
            auto work = job->CreateWork();
            // The work needs the job's input before Run. Result and result code are stored before
            // the state turns to finished, so whoever polls the state finds them in place.
            work->m_input = job->m_input;
            ASSERT_TRUE(work->Run(0).IsReady());
            job->m_result = job->Finish(work->m_workResult);
            job->m_resultCode = job->m_result ? kAssetResultPresent : kAssetResultEmpty;
            job->SetState(kAssetFinished);
        }
    };
    FrameLoad load;
    load.stamp = 7;
    // The same load object goes into each call and carries the progress of the request. The limit
    // of 20 turns a stalled load into a failed assertion instead of an endless loop.
    for (int step = 0; step < 20 && !load.frames; ++step) {
        source.LoadFrames(1, {}, std::nullopt, load);
        runTasks();
    }
    ASSERT_TRUE(load.frames);
    EXPECT_TRUE(load.frames->IsLoaded());
    EXPECT_EQ(load.frames->durations, (std::vector<std::int32_t>{3, 4}));

    shared_ptr<SequenceFrames> clipFrames;
    for (int step = 0; step < 20 && !clipFrames; ++step) {
        // A stamp other than 7 asks for another model build. The caller holds no load object on
        // this path, so the source keeps the unfinished load in its own table between calls.
        clipFrames = source.GetFrames(1, 9);
        runTasks();
    }
    ASSERT_TRUE(clipFrames);
    EXPECT_EQ(clipFrames->durations.size(), 2u);
    EXPECT_EQ(source.GetPendingClipLoads(), 0u) << "delivered loads leave the table";
}

}  // namespace
}  // namespace kor::game
