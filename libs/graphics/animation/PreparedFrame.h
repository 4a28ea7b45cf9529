#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "graphics/animation/Frame.h"
#include "graphics/animation/SkeletalPose.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kor::game {

class LabelGeometry;

// The largest labels one frame moves: by transforms (types 0-3, with the labels of the origins
// those entries refer to), by colour (5, 7) and by texture channels (8-10); -1 for none.
struct FrameLabelMaxima {
    std::int32_t maxTransformLabel = -1;
    std::int32_t maxColourLabel = -1;
    std::int32_t maxChannelLabel = -1;

    void Compute(const Frame& frame);
};

// A (source label, target index) pair of a label map.
using LabelMapEntry = std::pair<std::uint16_t, std::uint16_t>;

// Per model and frame: every label's transform and channel values, computed once so playback
// only copies or blends. Built on asset workers, read-only afterwards. Its memory is counted in a
// process-wide total that the preparation budget is checked against.
class PreparedFrame final {
public:
    static constexpr std::size_t kDefaultLabels = 800;

    PreparedFrame(const FrameLabelMaxima& maxima, const shared_ptr<Frame>& frame, std::int32_t start,
                  const LabelGeometry* geometry, bool pivotsGiven);
    PreparedFrame(const PreparedFrame&) = delete;
    PreparedFrame& operator=(const PreparedFrame&) = delete;
    ~PreparedFrame();

    // out[0] = identity, then out[target] = label source (identity past the prepared labels).
    // out must hold every target.
    void WriteMapped(std::span<float> out, std::span<const LabelMapEntry> map) const;
    void BlendMapped(std::span<float> out, const PreparedFrame& next, float fraction,
                     std::span<const LabelMapEntry> map) const;
    // Every label of this frame, blended toward next, into out's label of the same index.
    void Blend(SkeletalPose& out, const PreparedFrame& next, float fraction) const;

    std::size_t GetMemorySize() const { return m_memorySize; }

    // The total of every live prepared frame (any thread).
    static std::uint64_t GetMemoryInUse();
    // 0: no budget. Frames are not prepared once the total reaches it (any thread).
    static void SetBudget(std::uint64_t bytes);
    static std::uint64_t GetBudget();
    // 800 identity label matrices: the value of any label beyond a frame's range.
    static const float* DefaultLabel(std::size_t label);

    SkeletalPose pose;
    std::vector<std::uint8_t> transformNoBlend;
    std::vector<std::uint8_t> colourNoBlend;
    std::vector<std::uint8_t> channelNoBlend;
    std::int32_t start = 0;
    std::int32_t labelCount = -1;
    std::uint8_t hasTransparency = 0;
    std::uint8_t hasColour = 0;
    std::uint8_t hasTexture = 0;
    shared_ptr<Frame> frame;

private:
    const float* LabelOrDefault(std::size_t label) const;

    std::size_t m_memorySize = 0;
};

// Something that masks the entries of a pair of frames: one byte per base entry.
class FrameMaskProvider {
public:
    virtual ~FrameMaskProvider() = default;
    virtual std::span<const std::uint8_t> GetMask(const Frame& a, const Frame& b) const = 0;
};

// Blends classic frames a and b at fraction and applies the result to the pose's label matrices
// and channels, without preparation. Either frame may be null; a mask skips the non-origin entries
// whose byte differs from maskValue (a missing byte counts 0).
void ApplyBlendedFrames(SkeletalPose& pose, const Frame* a, const Frame* b, float fraction,
                        const LabelGeometry* geometry, const FrameMaskProvider* mask, std::uint8_t maskValue,
                        bool pivotsGiven);

}  // namespace kor::game

// Prepared frames come from a pool whose first block holds 8192.
KOR_OBJECT_POOL_TRAITS(kor::game::PreparedFrame, 8192, true);
