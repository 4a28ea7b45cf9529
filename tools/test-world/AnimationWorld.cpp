/*
 * Builds the animation data of the test world and encodes it with the test writers.
 * MakeAnimationArchives returns the base, frame and clip archives, while the Add functions put
 * records into the caller's definition options. The parts refer to each other by id: movement set
 * to sequence, sequence to frame set or clip, and both of those to the base, so an id must change
 * everywhere at once.
 */
#include "test-world/AnimationWorld.h"

#include "game/forgeline5/config/testing/RecordWriter.h"
#include "graphics/animation/testing/AnimGraphWriter.h"
#include "graphics/animation/testing/AnimationRecordWriter.h"

#include <numbers>

namespace kor::testworld {
namespace {

using namespace game::testing;

constexpr std::uint8_t kBaseArchive = 1;
constexpr std::uint8_t kFrameArchive = 48;
constexpr std::uint8_t kClipArchive = 56;
constexpr std::uint8_t kSequenceArchive = 20;
// Both the group number of the base and the id that the frames and the clip store to refer to it.
constexpr std::uint16_t kBaseId = 1;

content::testing::SyntheticArchive OneGroup(std::uint8_t archive, std::uint32_t group, std::vector<Bytes> files)
{
    content::testing::ArchiveBuilder builder(archive);
    content::testing::GroupSpec spec;
    spec.id = group;
    spec.files = std::move(files);
    builder.AddGroup(spec);
    return builder.Build();
}

// Either part can be left out: an empty frame list or a negative clip writes nothing, so ({}, 3)
// gives opcode 25, the clip id in two bytes and the end.
Bytes SequenceRecord(const std::vector<std::array<std::uint32_t, 3>>& frames, std::int32_t clip)
{
    config::testing::RecordWriter w;
    if (!frames.empty())
        w.SequenceFrames(frames);
    if (clip >= 0)
        w.U8(25).U16(static_cast<std::uint32_t>(clip));
    return w.End().Take();
}

}  // namespace

std::vector<content::testing::SyntheticArchive> MakeAnimationArchives()
{
    BaseSpec base;
    base.entries = {{0, {0}}, {1, {1}}, {2, {1}}};
    base.setCount = 1;
    // The first bone is the root, with parent 0xFFFF; the second hangs on bone 0, 100 units along
    // y.
    base.bones = {{0xFFFF, {kIdentity16}, {}}, {0, {Translation16(0, 100, 0)}, {}}};
    base.originBones = {0, 1};
    std::vector<content::testing::SyntheticArchive> archives;
    archives.push_back(OneGroup(kBaseArchive, kBaseId, {WriteBase(base)}));
    // The flags {0, 1, 0} pick only the second base entry, the translate one, so a single value
    // follows.
    archives.push_back(OneGroup(kFrameArchive, kAnimationFrameSet,
                                {WriteFrame({1, kBaseId, {0, 1, 0}, {10}}), WriteFrame({1, kBaseId, {0, 1, 0}, {20}})}));
    const float end = kAnimationClipEndFrame;
    const float quarter = std::numbers::pi_v<float> / 2.0f;
    ClipSpec clip{kBaseId, 0, kAnimationClipEndFrame, 0, {}};
    // An even turn from 0 at frame 0 to pi/2 at frame 20; the value pairs in both keys repeat that
    // step (20, pi/2).
    clip.curves = {{1, 1, 3,
                    {0, 0, 0, false,
                     {Key(0, 0, end, quarter, end, quarter),
                      Key(static_cast<std::int16_t>(kAnimationClipEndFrame), quarter, end, quarter, end, quarter)}}}};
    archives.push_back(OneGroup(kClipArchive, kAnimationClip, {WriteClip(clip)}));
    return archives;
}

void AddAnimationSequences(config::testing::DefinitionWorldOptions& definitions)
{
    std::vector<Bytes>& sequences = definitions.ownArchiveFiles[kSequenceArchive];
    // Exactly ids 0 to 7, new ones holding a lone zero byte. Entries past id 7 would be cut off,
    // so add higher sequences after this call.
    sequences.resize(kLoopingSequence + 1, Bytes{0});
    const auto group = static_cast<std::uint32_t>(kAnimationFrameSet);
    sequences[kFrameListSequence] = SequenceRecord({{group, 0, 5}, {group, 1, 5}}, -1);
    sequences[kSkeletalSequence] = SequenceRecord({}, kAnimationClip);
    sequences[kWalkSequence] = SequenceRecord({}, kAnimationClip);
    // Opcode 2: the loop's length in frames; opcode 8: the most loops.
    config::testing::RecordWriter looping;
    looping.U8(2).U16(kAnimationClipEndFrame).U8(8).U8(255).U8(25).U16(static_cast<std::uint32_t>(kAnimationClip));
    sequences[kLoopingSequence] = looping.End().Take();
}

void AddMovementSets(config::testing::DefinitionWorldOptions& definitions)
{
    // Opcode 1: the idle and the walk-forward sequence as two-byte smart ids; then the end.
    std::vector<Bytes>& sets = definitions.configFiles[32];
    if (sets.size() <= static_cast<std::size_t>(kNpcMovementSet))
        sets.resize(static_cast<std::size_t>(kNpcMovementSet) + 1);
    // Each id is a zero byte and then its low byte, 0 5 and 0 6, so this form only holds ids up to
    // 255.
    sets[static_cast<std::size_t>(kNpcMovementSet)] = {1, 0, static_cast<std::uint8_t>(kSkeletalSequence), 0,
                                                       static_cast<std::uint8_t>(kWalkSequence), 0};
}

void AddAnimationGraphs(config::testing::DefinitionWorldOptions& definitions)
{
    definitions.animGraphGroups[kStateMachineGraph] = WriteAnimGraph(SampleAnimGraph());
    definitions.animGraphGroups[kLayeredGraph] = WriteAnimGraph(SampleAnimGraphSet());
}

}  // namespace kor::testworld
