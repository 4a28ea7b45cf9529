#pragma once

#include "content/assets/AssetTask.h"
#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "graphics/animation/AnimNode.h"
#include "graphics/animation/AnimationClock.h"
#include "graphics/animation/PoseSources.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <span>
#include <vector>

namespace kor::game {

// Work that reads or fills a pose provider off the main thread; stopped before the provider
// changes.
class PoseJob : public AssetObject {
public:
    virtual bool IsFinished() const = 0;
    virtual void Stop() = 0;
};

// What a model holds to draw an animated pose. The queries answer false and write nothing until
// an output has been evaluated; they may come from another thread than Update.
class PoseProvider {
public:
    virtual ~PoseProvider() = default;
    virtual bool GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const = 0;
    virtual bool GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const = 0;
    // False, the point unchanged, also when the pose has no bone of the map's source.
    virtual bool TransformPoint(float point[3], std::span<const BoneMapEntry> map) const = 0;
    virtual bool GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const = 0;
    // b: the model's label geometry (ToPoseContext), which frame lists turn and scale about.
    virtual void Update(std::uint64_t a, std::uint64_t b) = 0;
    std::uint8_t GetClipProperty0() const { return clipProperty0; }
    std::uint8_t GetClipProperty1() const { return clipProperty1; }
    // Whether the playing frames animate their transparency (clip property 0): a model drawn with
    // this provider then blends and runs its vertex animation.
    bool IsAnimating() const { return clipProperty0 != 0; }
    virtual bool IsEvaluated() const = 0;
    virtual const PoseSource* GetOutput() const = 0;

    std::int32_t reserved = std::numeric_limits<std::int32_t>::max();
    std::uint8_t modelChanged = 0;
    shared_ptr<PoseJob> pendingJob;
    std::uint8_t keepFinishedJob = 0;
    std::uint8_t clipProperty0 = 0;
    std::uint8_t clipProperty1 = 2;

protected:
    // Stops and drops the pending job unless it is finished and kept.
    void CancelPendingJob();
};

// Plays one record's skeletal clip as a tree node.
class ClipNode final : public AnimNode {
public:
    explicit ClipNode(const AnimationClock& clock) : m_clock(clock) {}
    void SetPlayback(const ClipPlayback& record);
    void Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b) override;
    const AnimSkeleton& GetSkeleton() const override;
    bool GetKeyBlend(KeyBlend& out) const override;
    void Advance(std::uint32_t) override {}
    void Start(std::uint32_t) override {}

    ClipPlayback playback;
    AnimSkeleton skeleton;

private:
    const AnimationClock& m_clock;
};

// Shows a pose kept from an earlier evaluation.
class HeldPoseNode final : public AnimNode {
public:
    void Evaluate(std::span<BoneTransform> pose, std::uint64_t a, std::uint64_t b) override;
    const AnimSkeleton& GetSkeleton() const override { return skeleton; }
    void Advance(std::uint32_t) override {}
    void Start(std::uint32_t) override {}

    std::vector<BoneTransform> pose;
    AnimSkeleton skeleton;
};

// Plays a base (movement) layer and an action layer on one model: picks the pose source that fits
// what plays, cross-fades sequence changes within a layer, fades the action in and out and can
// combine the layers per bone through a mask. Play, Reset and Update on the animating thread.
class AnimationController final : public PoseProvider {
public:
    static constexpr std::uint64_t kBaseCrossfadeNs = 300000000;
    static constexpr std::uint64_t kActionCrossfadeNs = 300000000;
    static constexpr std::uint64_t kActionFadeInNs = 200000000;
    static constexpr std::uint64_t kActionFadeOutNs = 300000000;

    explicit AnimationController(const AnimationClock& clock = AnimationClock::Get());
    AnimationController(const AnimationController&) = delete;
    AnimationController& operator=(const AnimationController&) = delete;
    ~AnimationController() override;
    // From the process-wide pool.
    static shared_ptr<AnimationController> Make();

    // startTime ClipPlayback::kNotStarted shows frame 0. layer 0 or 1. The layer keeps its handle
    // when it already holds these frames.
    void Play(std::uint64_t startTime, const shared_ptr<SequenceFrames>& frames, std::uint8_t property0,
              std::uint8_t property1, std::int32_t layer, std::int32_t loopOffset, LoopMode loopMode, bool wrap);
    void Reset();
    void Update(std::uint64_t a, std::uint64_t b) override;

    bool GetMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map) const override;
    bool GetMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map) const override;
    bool TransformPoint(float point[3], std::span<const BoneMapEntry> map) const override;
    bool GetChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind) const override;
    bool IsEvaluated() const override { return evaluated.load(std::memory_order_acquire) != 0; }
    const PoseSource* GetOutput() const override { return output; }

    std::array<ClipPlayback, 2> requested;
    std::array<ClipPlayback, 2> current;
    std::array<ClipPlayback, 2> previous;
    std::array<std::uint8_t, 2> layerActive{};
    std::array<std::uint8_t, 2> layerWasActive{};
    std::atomic<std::uint8_t> evaluated{0};
    std::array<std::uint64_t, 2> changeTime{};
    std::uint64_t actionOnTime = 0;
    std::uint64_t actionOffTime = 0;
    shared_ptr<BoneWeightSource> actionMask;
    PoseSource* output = nullptr;
    MaskedLayerPoseSource maskedLayers;
    NodeTreePoseSource treeSource;
    std::array<FrameSetPoseSource, 2> frameSetSources;
    std::array<PreparedFramePoseSource, 2> preparedSources;
    std::array<ClipPoseSource, 2> clipSources;
    // Kept as the reference the clip sources are checked against; never chosen.
    std::array<CurvePoseSource, 2> curveSources;
    AnimNode* topNode = nullptr;
    // Set when the last Update showed the tree: its local pose (treeSource.localPose, untouched
    // until the next Update evaluates) and skeleton are what an action that stops holds.
    AnimSkeleton snapshotSkeleton;
    std::uint8_t snapshotValid = 0;
    std::vector<BoneTransform> heldPose;
    AnimSkeleton heldSkeleton;

private:
    template <class Query>
    bool Forward(Query query) const;
    void SelectLayerSource(std::size_t layer);
    AnimNode* LayerNode(std::size_t layer);
    void ComposeLayers();
    void DropLayer(std::size_t layer);

    const AnimationClock& m_clock;
    std::array<ClipNode, 4> m_clipNodes;
    HeldPoseNode m_heldPoseNode;
    AnimTimeBlendNode m_fadeInNode;
    AnimTimeBlendNode m_actionCrossfadeNode;
    AnimTimeBlendNode m_fadeOutNode;
    AnimTimeBlendNode m_baseCrossfadeNode;
    // Held while the output is chosen and evaluated, and by every query: another thread's query
    // sees a finished output or none.
    mutable std::mutex m_outputMutex;
};

}  // namespace kor::game

// Controllers come from a pool whose first block holds 64.
KOR_OBJECT_POOL_TRAITS(kor::game::AnimationController, 64, true);
