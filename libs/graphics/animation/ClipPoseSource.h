#pragma once

#include "content/assets/AssetTask.h"
#include "core/SharedPtr.h"
#include "core/math/Matrix.h"
#include "graphics/animation/BoneTransform.h"
#include "graphics/animation/LoopMode.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kor::game {

class SequenceFrames;

struct ClipFrame {
    std::uint32_t frame = 0;
    std::uint32_t nextFrame = 0;
    float fraction = 0.0f;
};

// (bone index in the source's skeleton, index in the output).
struct BoneMapEntry {
    std::uint16_t source = 0;
    std::uint16_t target = 0;
};

struct BoneAttachment {
    math::Matrix4 matrix;
    std::uint32_t bone = 0;
};

// How a sequence's frames play; copied by value between owners.
struct ClipPlayback {
    static constexpr std::uint64_t kNotStarted = ~0ull;
    static constexpr double kFrameNanoseconds = 20000000.0;

    std::uint64_t startTime = kNotStarted;  // animation-clock nanoseconds of frame 0
    std::int32_t loopOffset = -1;           // frames at the end that repeat; -1 never loops
    LoopMode loopMode = LoopMode::Once;
    std::uint8_t wrap = 0;                  // without a loop section, frame 0 follows the last
    shared_ptr<SequenceFrames> frames;

    // The frame pair and fraction shown after elapsed nanoseconds.
    static ClipFrame FrameFromTime(const ClipPlayback& playback, std::uint64_t elapsed);
};

// What a pose source's owner offers: one weight (0..1) per bone for overlays.
class BoneWeightSource : public AssetObject {
public:
    virtual std::span<const float> GetBoneWeights() const = 0;
};

// Anything that produces a pose for the animation controller, other sources or graph nodes. Used by
// one thread at a time.
class PoseSource {
public:
    virtual ~PoseSource() = default;
    // Evaluates the source at the animation clock's now; context goes to nested sources. False when
    // there was nothing to evaluate (the previous output stays).
    virtual bool Update(std::uint64_t nowNs, std::uint64_t context) = 0;
    // 12 floats per entry: bone source's affine matrix at entry target of out.
    virtual void GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const = 0;
    virtual void GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const = 0;
    // With exactly one map entry: point (x, y, z) by that bone's matrix, true. A source that knows
    // its bones leaves the point unchanged and answers false for a bone the pose does not have.
    virtual bool TransformPoint(float point[3], std::span<const BoneMapEntry> map) const;
    // kind 0: four-float channels, 1: eight-float channels.
    virtual void GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const = 0;
    virtual void Reset();

    shared_ptr<BoneWeightSource> owner;
    std::uint8_t updated = 0;
    std::vector<BoneAttachment> attachments;
};

// Plays the skeletal keys of one sequence.
class ClipPoseSource final : public PoseSource {
public:
    static constexpr std::size_t kInlineMatrices = 64;

    bool Update(std::uint64_t nowNs, std::uint64_t context) override;
    void GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const override;
    void GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const override;
    bool TransformPoint(float point[3], std::span<const BoneMapEntry> map) const override;
    void GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const override;

    // pose is the caller's and must outlive the next Update; invert uses 1 - weight.
    void SetOverlay(std::span<const BoneTransform> pose, bool invert);
    // The local pose playback shows at nowNs (key A's bones, blended toward key B) into pose.
    static void SamplePlayback(const ClipPlayback& playback, std::uint64_t nowNs, std::vector<BoneTransform>& pose);
    // The same into the first bones of out (as many as both hold); the count written.
    static std::size_t SamplePlaybackInto(const ClipPlayback& playback, std::uint64_t nowNs, std::span<BoneTransform> out);
    // The two keys SamplePlaybackInto blends at nowNs and the fraction between them (no bones when
    // nothing is loaded).
    static void PlaybackKeys(const ClipPlayback& playback, std::uint64_t nowNs, std::span<const BoneTransform>& from,
                             std::span<const BoneTransform>& to, float& fraction);

    ClipPlayback playback;
    std::vector<BoneTransform> localPose;
    std::vector<math::Matrix4> matrices;
    std::span<const BoneTransform> overlay;
    std::uint8_t invertWeights = 0;

private:
    void SampleClip(std::uint64_t nowNs);
    void ApplyOverlay();
    void ComputeMatrices();
    // The bones of the playing clip's base (map sources past them read bone 0).
    std::size_t BoneCount() const;

    std::uint64_t m_nowNs = 0;  // of the last Update
};

}  // namespace kor::game
