#include "graphics/animation/ContentSequenceSource.h"

#include "core/io/ByteReader.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/testing/RecordWriter.h"
#include "graphics/animation/testing/ModelDoubles.h"

#include <gtest/gtest.h>

#include <map>

namespace kor::game {
namespace {

using config::testing::RecordWriter;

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
    writer.U8(2).U16(3).U8(5).U8(7).U8(8).U8(4).U8(9).U8(1).U8(10).U8(3).U8(11).U8(0);
    const shared_ptr<config::SeqType> sequence = DecodeSequence(40, writer);
    const SequenceInfo info = SequenceInfoOf(*sequence);
    EXPECT_EQ(info.loopOffset, 3);
    EXPECT_EQ(info.priority, 7);
    EXPECT_EQ(info.maxLoops, 4u);
    EXPECT_EQ(info.moveMode, 1);
    EXPECT_EQ(info.stillMode, 3);
    EXPECT_EQ(info.replayMode, 0);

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
    source.LoadFrames(1, {}, std::nullopt, load);
    EXPECT_FALSE(load.frames);
    EXPECT_FALSE(source.GetFrames(1, 3));
    source.AgeCaches(2);

    ContentSequenceSource without({}, {});
    EXPECT_EQ(without.FindSequence(1, info), SequenceSource::Lookup::Pending) << "no definitions yet";
}

}  // namespace
}  // namespace kor::game
