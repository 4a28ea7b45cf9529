#include "graphics/animation/testing/ModelDoubles.h"

#include "graphics/animation/Frame.h"

#include <numeric>

namespace kor::game::testing {

shared_ptr<SequenceFrames> MakeFrameList(const std::vector<std::int32_t>& durations)
{
    auto frames = MakeShared<SequenceFrames>();
    frames->SetFrames(std::vector<shared_ptr<Frame>>(durations.size()), durations);
    frames->length = std::accumulate(durations.begin(), durations.end(), 0);
    frames->ready.store(1);
    return frames;
}

SequenceSource::Lookup SequenceSourceDouble::FindSequence(std::int32_t sequenceId, SequenceInfo& info)
{
    const auto found = sequences.find(sequenceId);
    if (found == sequences.end())
        return Lookup::Missing;
    info = found->second.info;
    return found->second.lookup;
}

void SequenceSourceDouble::LoadFrames(std::int32_t sequenceId, const shared_ptr<AssetObject>&,
                                      std::optional<std::uint8_t>, FrameLoad& load)
{
    ++loads[sequenceId];
    loadStamps.push_back(load.stamp);
    const auto found = sequences.find(sequenceId);
    if (found == sequences.end() || found->second.loading)
        return;
    load.frames = MakeFrameList(found->second.durations);
}

SequenceSourceDouble::Sequence& SequenceSourceDouble::Add(std::int32_t sequenceId, std::vector<std::int32_t> durations)
{
    Sequence& sequence = sequences[sequenceId];
    sequence.durations = std::move(durations);
    return sequence;
}

}  // namespace kor::game::testing
