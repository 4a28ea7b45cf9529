#pragma once

#include "content/kx5/LoadResult.h"
#include "graphics/animation/ClipRequestService.h"
#include "graphics/animation/EntityAnimator.h"

#include <cstdint>
#include <functional>
#include <map>

namespace kor {
class AssetWorkerPool;
}
namespace kor::config {
class SeqType;
}

namespace kor::game {

// What playback reads of a decoded sequence: the two move modes, priority, loop section and count,
// replay mode and frame sounds.
SequenceInfo SequenceInfoOf(const config::SeqType& sequence);

// Sequences from the loaded definitions: looked up in the sequence list, their frames prepared by
// the asset workers for each model build (the build's geometry stamp is the requester key). Serves
// entity animators and the clip requests of animation graphs alike. Main thread.
class ContentSequenceSource final : public SequenceSource, public ClipSequenceSource {
public:
    // The sequence by id: Ready with it, Pending while the list loads, Failed when it does not exist.
    using Finder = std::function<const LoadResult&(std::int32_t id, shared_ptr<config::SeqType>& sequence)>;

    // The asset workers, asked at each load: null while there are none.
    using PoolGetter = std::function<AssetWorkerPool*()>;

    ContentSequenceSource(Finder finder, PoolGetter pool) : m_finder(std::move(finder)), m_pool(std::move(pool)) {}

    SequenceSource::Lookup FindSequence(std::int32_t sequenceId, SequenceInfo& info) override;
    void LoadFrames(std::int32_t sequenceId, const shared_ptr<AssetObject>& geometry,
                    std::optional<std::uint8_t> variant, FrameLoad& load) override;
    void AgeCaches(std::int32_t sequenceId) override;

    ClipSequenceSource::Lookup FindSequence(std::int32_t sequenceId, std::uint32_t& maxLoops) override;
    // Graph clips carry no model: their frames are prepared without label geometry.
    shared_ptr<SequenceFrames> GetFrames(std::int32_t sequenceId, std::uint32_t geometryStamp) override;

    std::size_t GetPendingClipLoads() const { return m_clipLoads.size(); }

private:
    const LoadResult& Find(std::int32_t sequenceId, shared_ptr<config::SeqType>& sequence);
    void Load(const config::SeqType& sequence, const shared_ptr<AssetObject>& geometry,
              std::optional<std::uint8_t> variant, FrameLoad& load);

    Finder m_finder;
    PoolGetter m_pool;
    std::map<std::uint64_t, FrameLoad> m_clipLoads;
};

}  // namespace kor::game
