#pragma once

#include "graphics/animation/AnimStateMachine.h"

#include <cstdint>
#include <vector>

namespace kor::game {

// Where the clip service gets a sequence: its definition (the longest loop count it allows) and its
// frames prepared for the owner's model. Main thread.
class ClipSequenceSource {
public:
    enum class Lookup : std::uint8_t { Pending, Missing, Found };

    virtual ~ClipSequenceSource() = default;
    virtual Lookup FindSequence(std::int32_t sequenceId, std::uint32_t& maxLoops) = 0;
    // The frames once loaded for the geometry stamp; empty while they load.
    virtual shared_ptr<SequenceFrames> GetFrames(std::int32_t sequenceId, std::uint32_t geometryStamp) = 0;
    // One ageing step of the sequence's caches.
    virtual void AgeCaches(std::int32_t sequenceId) = 0;
};

// Loads the clips an animation graph's states ask for: each request gets a pooled player with the
// clip's loop settings, its end action and its completion; a sequence that does not exist finishes
// without a player. Main thread.
class ClipRequestService final : public AnimClipRequestService {
public:
    explicit ClipRequestService(ClipSequenceSource& source) : m_source(source) {}

    void SetGeometryStamp(std::uint32_t stamp) { m_geometryStamp = stamp; }
    bool Process(std::vector<AnimClipRequest>& requests) override;

private:
    // True once the request is done.
    bool Try(AnimClipRequest& request);

    ClipSequenceSource& m_source;
    std::uint32_t m_geometryStamp = 0;
};

}  // namespace kor::game
