/*
 * Answers questions about a sequence id from its configuration: playback settings, loop limit and
 * frames. The public lookups go through Find first, which settles whether the definition is
 * pending, failed or ready and non-null, and the definition is used only in the last case. Frame
 * loading is a poll: the caller repeats the call with the same FrameLoad until its frames appear.
 * GetFrames serves callers that hold no FrameLoad by keeping one per sequence and geometry stamp
 * in m_clipLoads.
 */
#include "graphics/animation/ContentSequenceSource.h"

#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/SmallDefinitionTypes.h"

#include <algorithm>

namespace kor::game {
namespace {

// A sequence's mask as the bones its action plays on over a showing base.
class SequenceMaskWeights final : public BoneWeightSource {
public:
    explicit SequenceMaskWeights(shared_ptr<config::AnimMaskType> mask) : m_mask(std::move(mask)) {}
    std::span<const float> GetBoneWeights() const override { return m_mask->BoneWeights(); }

private:
    shared_ptr<config::AnimMaskType> m_mask;
};

}  // namespace

SequenceInfo SequenceInfoOf(const config::SeqType& sequence)
{
    SequenceInfo info;
    info.moveMode = sequence.GetModeA();
    info.stillMode = sequence.GetModeB();
    info.priority = sequence.GetPriority();
    info.loopOffset = sequence.GetLoopLength();
    // A negative limit is raised to 0 before the cast; -1 would otherwise turn into 4294967295
    // loops.
    info.maxLoops = static_cast<std::uint32_t>(std::max(sequence.GetMaximumLoops(), 0));
    info.replayMode = sequence.GetReplayMode();
    info.sounds = sequence.GetFrameSounds();
    if (const shared_ptr<config::AnimMaskType>& mask = sequence.GetMask(); mask && mask->HasData())
        info.skeleton = MakeShared<SequenceMaskWeights>(mask);
    return info;
}

const LoadResult& ContentSequenceSource::Find(std::int32_t sequenceId, shared_ptr<config::SeqType>& sequence)
{
    // Without a finder the answer is pending, not failed, so callers ask again later instead of
    // treating the sequence as missing.
    if (!m_finder)
        return LoadResult::Pending();
    const LoadResult& found = m_finder(sequenceId, sequence);
    // A ready result with a null definition is turned into a failure, which lets callers
    // dereference the definition after checking IsReady alone.
    if (found.IsReady() && !sequence)
        return LoadResult::Failed();
    return found;
}

SequenceSource::Lookup ContentSequenceSource::FindSequence(std::int32_t sequenceId, SequenceInfo& info)
{
    shared_ptr<config::SeqType> sequence;
    const LoadResult& found = Find(sequenceId, sequence);
    if (found.IsPending())
        return SequenceSource::Lookup::Pending;
    if (found.IsFailed())
        return SequenceSource::Lookup::Missing;
    info = SequenceInfoOf(*sequence);
    return SequenceSource::Lookup::Found;
}

// Reuses the full lookup and keeps one field of it. maxLoops is written only on Found, so the
// caller's value survives a pending or missing answer.
ClipSequenceSource::Lookup ContentSequenceSource::FindSequence(std::int32_t sequenceId, std::uint32_t& maxLoops)
{
    SequenceInfo info;
    switch (FindSequence(sequenceId, info)) {
    case SequenceSource::Lookup::Pending:
        return ClipSequenceSource::Lookup::Pending;
    case SequenceSource::Lookup::Missing:
        return ClipSequenceSource::Lookup::Missing;
    case SequenceSource::Lookup::Found:
        break;
    }
    maxLoops = info.maxLoops;
    return ClipSequenceSource::Lookup::Found;
}

void ContentSequenceSource::Load(const config::SeqType& sequence, const shared_ptr<AssetObject>& geometry,
                                 std::optional<std::uint8_t> variant, FrameLoad& load)
{
    // The pool is asked for on each call, so a load simply stays where it is while there is none
    // and moves on once one is available.
    AssetWorkerPool* pool = m_pool ? m_pool() : nullptr;
    if (!pool || load.frames)
        return;
    // The animation is requested only while the load holds neither a result nor a task; later
    // calls skip straight to Poll and do not request it twice.
    if (!load.task.animation && !load.task.task &&
        !config::GetSequenceAnimation(sequence, *pool, load.task, load.stamp, geometry, variant).IsReady())
        return;
    if (!load.task.Poll())
        return;
    // The program's loaders make SequenceFrames; anything else is not playable here.
    auto* frames = dynamic_cast<SequenceFrames*>(load.task.animation.Get());
    // After a failed cast load.frames stays null, so the caller goes on seeing a load without
    // frames.
    if (frames)
        load.frames = shared_ptr<SequenceFrames>(load.task.animation, frames);
}

void ContentSequenceSource::LoadFrames(std::int32_t sequenceId, const shared_ptr<AssetObject>& geometry,
                                       std::optional<std::uint8_t> variant, FrameLoad& load)
{
    shared_ptr<config::SeqType> sequence;
    if (!Find(sequenceId, sequence).IsReady())
        return;
    Load(*sequence, geometry, variant, load);
}

shared_ptr<SequenceFrames> ContentSequenceSource::GetFrames(std::int32_t sequenceId, std::uint32_t geometryStamp)
{
    shared_ptr<config::SeqType> sequence;
    if (!Find(sequenceId, sequence).IsReady())
        return {};
    const std::uint64_t key = PlaybackCache::Key(sequenceId, geometryStamp);
    // The first request for a key creates the entry and later ones find it again, which carries a
    // load under way from one call to the next.
    FrameLoad& load = m_clipLoads[key];
    load.stamp = geometryStamp;
    Load(*sequence, {}, std::nullopt, load);
    // Copied out before the erase below, because load refers to the entry that is erased.
    shared_ptr<SequenceFrames> frames = load.frames;
    // Delivered frames leave the table: the service asks once per request.
    if (frames && frames->IsLoaded())
        m_clipLoads.erase(key);
    return frames;
}

void ContentSequenceSource::AgeCaches(std::int32_t sequenceId)
{
    shared_ptr<config::SeqType> sequence;
    if (Find(sequenceId, sequence).IsReady())
        sequence->GetResources().AgeCaches();
}

}  // namespace kor::game
