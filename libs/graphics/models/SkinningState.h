#pragma once

#include "graphics/animation/SkeletalPose.h"
#include "graphics/models/ModelPose.h"
#include "graphics/models/UniformBufferHistory.h"
#include "hal/render/shaders/HashedName.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace kor::render {
class DrawState;
class ShaderProgram_OGL;
}  // namespace kor::render

namespace kor::graphics {

// The "VertexTransformData" block (std140): bones, label deltas, billboard label transforms and
// the smooth-skinning switch.
struct VertexTransformBlock {
    static constexpr std::uint32_t kBytes = 7568;
    static constexpr std::uint32_t kBoneOffset = 0;
    static constexpr std::uint32_t kLabelOffset = 6192;
    static constexpr std::uint32_t kBillboardOffset = 7232;
    static constexpr std::uint32_t kSmoothOffset = 7552;
    static constexpr std::uint32_t kMaxBones = 129;
    static constexpr std::uint32_t kMaxLabels = 65;
    static constexpr std::uint32_t kMaxBillboardLabels = 10;
    static constexpr std::uint32_t kBoneVec4 = kMaxBones * 3;
    static constexpr std::uint32_t kLabelVec4 = kMaxLabels;
    static constexpr std::uint32_t kBillboardVec4 = kMaxBillboardLabels * 2;
    // Binding points of the billboard and the model program.
    static constexpr std::uint32_t kBillboardBinding = 18;
    static constexpr std::uint32_t kModelBinding = 20;
    static constexpr std::uint32_t kDefaultBones = 800;

    // Sets a pose to the block's fixed layout (before its first Resize).
    static void UseFixedLayout(game::SkeletalPose& pose);
};

// The data of parts without animation, built once: 800 identity bones, neutral label deltas and
// billboard transforms, and the default pose (129 bones, 65 labels, 10 billboard labels, in the
// block's layout, smooth skinning -1).
struct SkinningDefaults {
    static const SkinningDefaults& Get();

    float bones[VertexTransformBlock::kDefaultBones * 12];
    float labels[VertexTransformBlock::kLabelVec4 * 4];
    float billboards[VertexTransformBlock::kBillboardVec4 * 4];
    game::SkeletalPose pose;

private:
    SkinningDefaults();
};

// How a draw's program receives the block as plain uniforms (devices without uniform buffers).
// Uniforms the program does not have are skipped.
class SkinningUniformTarget {
public:
    virtual ~SkinningUniformTarget() = default;
    // count vec4; with onlyWhenChanged nothing is sent when they equal what this program last got.
    virtual void SetVec4Array(const render::HashedName& name, std::uint32_t count, const float* values,
                              bool onlyWhenChanged) = 0;
    virtual void SetFloat(const render::HashedName& name, float value) = 0;
};

// SkinningUniformTarget over a GL program.
class ProgramSkinningTarget final : public SkinningUniformTarget {
public:
    explicit ProgramSkinningTarget(render::ShaderProgram_OGL& program) : m_program(program) {}
    void SetVec4Array(const render::HashedName& name, std::uint32_t count, const float* values,
                      bool onlyWhenChanged) override;
    void SetFloat(const render::HashedName& name, float value) override;

private:
    render::ShaderProgram_OGL& m_program;
};

// Whether a bone of pose stands away from the rest pose (identity) by more than rounding.
bool PoseStandsAwayFromRest(const game::SkeletalPose& pose);

// The player a part's pose refresh evaluates: the frame's pose computation (a pool job) writes the
// animation's matrices and the channels of the part's labels into the staged arrays and then
// finishes the load job; evaluating copies the listed bones and the label deltas and billboard label
// transforms from there into the pose on the drawing thread.
class PoseComputationPlayer final : public ModelPosePlayer {
public:
    void Evaluate(float time, std::span<const std::uint16_t> bones, game::SkeletalPose& pose) override;
    // The computation writes no extra channel targets.
    void ApplyChannel(const void*, PoseChannelTarget&, std::int32_t) override {}

    // Twelve floats per bone slot; slots the computation does not write stay identity.
    std::vector<float> staged;
    // Four floats per label slot (colour deltas) and eight per billboard-label slot (offset, scale,
    // turn); slots without a channel keep the defaults.
    std::vector<float> stagedLabels;
    std::vector<float> stagedBillboards;
};

// The skinning state of one render group or level-of-detail primitive: its model pose (rebuilt from
// the frame's pose computation when a draw sets it up) and its bone buffer. The operations run on
// the thread that records the frame's draws, one draw at a time. Each returns false when the draw
// must be skipped because no uniform buffer could be made for it (a draw never reads an unbound
// block).
class SkinningState : public ModelPose {
public:
    SkinningState();
    // Waits for a running pose computation, then retires the private history.
    ~SkinningState();
    SkinningState(const SkinningState&) = delete;
    SkinningState& operator=(const SkinningState&) = delete;

    // Sizes the pose for bones, labels and billboard labels, each clamped to what the block holds.
    void ResizePose(std::uint32_t bones, std::uint32_t labels, std::uint32_t billboardLabels);
    // Brings the pose up to the frame's computation (the refresh over the bone slots, waiting for
    // the computation); a rebuilt pose marks the bone buffer for upload. Drawing thread.
    void RefreshPose();
    // Gives the state a new private history (the old one is retired) and marks the bone buffer dirty.
    void ReplacePrivateHistory(std::unique_ptr<UniformBufferHistory> history);
    // PoseStandsAwayFromRest for the state's pose, worked out once for each pose the state builds
    // (RefreshPose's rebuild, ResizePose), not on every draw; a released pose has no bones and is not
    // turned. Drawing thread.
    bool IsPoseTurned();

    // Uploads the block through history and binds it at binding.
    bool BindUniforms(render::DrawState& draw, SkinningUniformTarget& program, std::uint32_t binding,
                      UniformBufferHistory& history, bool smooth);
    bool BindUniformsBillboard(render::DrawState& draw, SkinningUniformTarget& program, UniformBufferHistory& history,
                               bool smooth)
    {
        return BindUniforms(draw, program, VertexTransformBlock::kBillboardBinding, history, smooth);
    }
    bool BindUniformsModel(render::DrawState& draw, SkinningUniformTarget& program, UniformBufferHistory& history,
                           bool smooth)
    {
        return BindUniforms(draw, program, VertexTransformBlock::kModelBinding, history, smooth);
    }
    // The programs' draw set-up for a skinned part: without a private history every draw uploads
    // through the program's history; with one, only a changed pose is uploaded (then trimmed), else
    // the newest buffer is bound again.
    bool SetUpDraw(render::DrawState& draw, SkinningUniformTarget& program, std::uint32_t binding,
                   UniformBufferHistory& programHistory, bool smooth);

    // The animation that evaluates the pose; null: the part is not animated.
    const void* animationSource = nullptr;
    std::int32_t lastFrameId = 2147483647;
    std::int32_t pendingEvaluation = 0;
    std::unique_ptr<UniformBufferHistory> privateHistory;
    // The bone buffer must be uploaded again.
    std::uint8_t bufferDirty = 1;
    // The pose slots the geometry's bones use, and what fills them.
    std::vector<std::uint16_t> boneSlots;
    PoseComputationPlayer computation;
    // The pose computation started for lastFrameId (invalid when none ran).
    std::future<void> pendingPose;

    // Waits for the pending pose computation (nothing when none is pending).
    void WaitForPose()
    {
        if (pendingPose.valid())
            pendingPose.get();
    }
    // A part moving to another model: waits for source's pose computation, then takes its animation
    // source, private history and computation and copies its frame, evaluation, scale and dirty
    // states.
    void TakeFrom(SkinningState& source)
    {
        source.WaitForPose();
        animationSource = std::exchange(source.animationSource, nullptr);
        lastFrameId = source.lastFrameId;
        pendingEvaluation = source.pendingEvaluation;
        std::copy(std::begin(source.scale), std::end(source.scale), scale);
        privateHistory = std::move(source.privateHistory);
        bufferDirty = source.bufferDirty;
        boneSlots = source.boneSlots;
        computation.staged = std::move(source.computation.staged);
        computation.stagedLabels = std::move(source.computation.stagedLabels);
        computation.stagedBillboards = std::move(source.computation.stagedBillboards);
        computation.loadJob = std::move(source.computation.loadJob);
        dirty = std::exchange(source.dirty, 0u);
        player = std::exchange(source.player, nullptr) ? &computation : nullptr;
    }

private:
    void SetPlainUniforms(SkinningUniformTarget& program, bool animated, float smoothValue);
    bool BindNewest(render::DrawState& draw, std::uint32_t binding, UniformBufferHistory& history);
    // The private history's newest record holds a buffer.
    bool m_privateUploadOk = false;
    // IsPoseTurned's answer for the pose as last built.
    static constexpr std::int8_t kTurnUnknown = -1;
    std::int8_t m_poseTurned = kTurnUnknown;
};

}  // namespace kor::graphics
