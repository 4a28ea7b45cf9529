#pragma once

#include "graphics/animation/AnimNode.h"
#include "graphics/animation/ClipPoseSource.h"
#include "graphics/animation/SkeletalKey.h"
#include "graphics/animation/SkeletalPose.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kor::game {

class SequenceFrames;
struct SkeletonBone;

// The frame a frame-list sequence shows after elapsed nanoseconds, with the fraction into it. A
// loop section whose frames last no time counts as none; loopOffset is capped at the frame count.
std::int32_t FrameIndexAt(float& fraction, std::uint64_t elapsed, const SequenceFrames& frames,
                          std::int32_t loopOffset, LoopMode loopMode);
// The frame blended toward from frame k of n; k itself when there is none.
std::int32_t NextFrame(std::int32_t k, std::int32_t n, const ClipPlayback& playback);

// The rest pose of a skeleton set, one transform per bone of out.
void RestTransforms(std::span<const SkeletonBone> bones, std::span<BoneTransform> out);

// Frame lists without prepared frames: the current and next frame sets applied to a pose.
class FrameSetPoseSource final : public PoseSource {
public:
    bool Update(std::uint64_t nowNs, std::uint64_t context) override;
    void GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const override;
    void GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const override;
    void GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const override;
    void Reset() override;

    SkeletalPose pose;
    // Set: the frames apply on top of that pose (another layer's) instead of pose.
    SkeletalPose* targetPose = nullptr;
    std::uint8_t resetTarget = 1;
    ClipPlayback playback;
    // Another layer's record whose frames also size pose.
    const ClipPlayback* companion = nullptr;

private:
    const SkeletalPose& Written() const { return targetPose ? *targetPose : pose; }
};

// Frame lists with prepared frames: every query evaluates at the time of the last Update.
class PreparedFramePoseSource final : public PoseSource {
public:
    bool Update(std::uint64_t nowNs, std::uint64_t context) override;
    void GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const override;
    void GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const override;
    void GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const override;

    ClipPlayback playback;

private:
    struct Pair {
        const PreparedFrame* a = nullptr;
        const PreparedFrame* b = nullptr;
        float fraction = 0.0f;
    };
    Pair Frames() const;

    std::uint64_t m_nowNs = 0;
};

// A base and an action layer combined per bone through the owner's bone weights.
class MaskedLayerPoseSource final : public PoseSource {
public:
    void SetLayers(const ClipPlayback& base, const ClipPlayback& action, shared_ptr<BoneWeightSource> mask);
    bool Update(std::uint64_t nowNs, std::uint64_t context) override;
    void GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const override;
    void GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const override;
    void GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const override;

    ClipPoseSource baseClip;
    FrameSetPoseSource baseFrames;
    ClipPoseSource actionClip;
    FrameSetPoseSource actionFrames;
    PoseSource* first = nullptr;
    PoseSource* second = nullptr;
    ClipPlayback baseRecord;
    ClipPlayback actionRecord;

private:
    std::vector<BoneTransform> m_baseRest;
    std::vector<BoneTransform> m_actionRest;
};

// A tree of animation nodes evaluated into a local pose and its skinning matrices.
class NodeTreePoseSource final : public PoseSource {
public:
    static constexpr std::size_t kInlineMatrices = 192;

    bool Update(std::uint64_t nowNs, std::uint64_t context) override;
    void GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const override;
    void GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const override;
    bool TransformPoint(float point[3], std::span<const BoneMapEntry> map) const override;
    void GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const override;
    void Reset() override;

    std::vector<BoneTransform> localPose;
    std::vector<math::Matrix4> matrices;
    AnimNode* root = nullptr;

private:
    std::size_t m_boneCount = 0;
};

// A skeletal clip's keyframe curves evaluated at the continuous frame position: the reference the
// baked keys of ClipPoseSource are checked against.
class CurvePoseSource final : public PoseSource {
public:
    bool Update(std::uint64_t nowNs, std::uint64_t context) override;
    void GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const override;
    void GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const override;
    bool TransformPoint(float point[3], std::span<const BoneMapEntry> map) const override;
    void GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const override;
    void Reset() override;

    ClipPlayback playback;
    SkeletalKey state;
    std::vector<math::Matrix4> matrices;
    std::uint8_t hasResult = 0;

private:
    SkeletalKey m_next;
    std::size_t m_boneCount = 0;
};

}  // namespace kor::game
