/*
 * Gets a drawable's bone, label and billboard transforms to its shader program, as plain uniform
 * arrays or as one uniform block. The pose buffer is laid out as the block's image, so an upload
 * sends its memory as it stands. ResizePose sizes the pose, RefreshPose recomputes it and marks
 * the buffer dirty, and SetUpDraw sends and binds it. With a private history a clean pose is bound
 * again without an upload. A drawable without an animation source gets the neutral values of
 * SkinningDefaults.
 */
#include "graphics/models/SkinningState.h"

#include "graphics/models/ModelDevice.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/state/DrawState.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kor::graphics {
namespace {

const render::HashedName kBoneTransformsName("uBoneTransforms");
const render::HashedName kLabelDeltasName("uLabelDeltas");
const render::HashedName kBillboardTransformsName("uBillboardLabelTransforms");
const render::HashedName kSmoothSkinningName("uSmoothSkinning");

// The pose's buffer is the block's exact image.
bool HasBlockLayout(const game::SkeletalPose& pose)
{
    // The total alone is not enough: each section must fill the gap up to the next offset, or
    // labels and billboards would land in the wrong place in the block. BindUniforms sends the
    // defaults for a pose that fails this test.
    return pose.bones && pose.fixedTotalBytes == VertexTransformBlock::kBytes &&
           pose.fixedBoneBytes == VertexTransformBlock::kLabelOffset &&
           pose.fixedValues4Bytes == VertexTransformBlock::kBillboardOffset - VertexTransformBlock::kLabelOffset &&
           pose.fixedValues8Bytes == VertexTransformBlock::kSmoothOffset - VertexTransformBlock::kBillboardOffset;
}

// The three spare floats after the smooth-skinning value are sent as zeros.
void ClearSpareFloats(game::SkeletalPose& pose)
{
    if (HasBlockLayout(pose))
        std::fill(pose.tail + 1, pose.tail + 4, 0.0f);
}

}  // namespace

void VertexTransformBlock::UseFixedLayout(game::SkeletalPose& pose)
{
    pose.fixedTotalBytes = kBytes;
    pose.fixedBoneBytes = kLabelOffset;
    pose.fixedValues4Bytes = kBillboardOffset - kLabelOffset;
    pose.fixedValues8Bytes = kSmoothOffset - kBillboardOffset;
}

// Builds two sets of neutral values: the separate arrays serve SetPlainUniforms, and the pose,
// sized to the block's maximum, is uploaded whole by BindUniforms.
SkinningDefaults::SkinningDefaults()
{
    for (std::uint32_t i = 0; i < VertexTransformBlock::kDefaultBones; ++i)
        game::SetIdentityBone(bones + i * 12);
    std::fill(std::begin(labels), std::end(labels), 0.0f);
    static constexpr float kNeutralBillboard[8] = {0, 0, 1, 1, 0, 0, 0, 0};
    for (std::uint32_t i = 0; i < VertexTransformBlock::kMaxBillboardLabels; ++i)
        std::copy(std::begin(kNeutralBillboard), std::end(kNeutralBillboard), billboards + i * 8);
    VertexTransformBlock::UseFixedLayout(pose);
    pose.Resize(VertexTransformBlock::kMaxBones, VertexTransformBlock::kMaxLabels * 4,
                VertexTransformBlock::kMaxBillboardLabels * 8);
    pose.ResetToIdentity();
    ClearSpareFloats(pose);
}

const SkinningDefaults& SkinningDefaults::Get()
{
    static const SkinningDefaults defaults;
    return defaults;
}

// The count is in groups of four floats, so a bone of 12 floats counts as three.
void ProgramSkinningTarget::SetVec4Array(const render::HashedName& name, std::uint32_t count, const float* values,
                                         bool onlyWhenChanged)
{
    // Array modes: bit 0 compares with the program's copy, bit 1 forgets it and sends.
    m_program.SetUniformVec4ArrayByName(name, static_cast<std::int32_t>(count), values, onlyWhenChanged ? 1u : 2u);
}

void ProgramSkinningTarget::SetFloat(const render::HashedName& name, float value)
{
    m_program.SetUniformFloat(m_program.GetUniformLocation(name), value);
}

// Copies staged values instead of computing them, so the time is ignored. A bone beyond the pose
// or the staged data is skipped: bone 2 needs 3 * kFloats staged floats. Labels and billboards do
// not depend on the bone list and are copied as far as the shorter side reaches.
void PoseComputationPlayer::Evaluate(float, std::span<const std::uint16_t> bones, game::SkeletalPose& pose)
{
    constexpr std::size_t kFloats = game::SkeletalPose::kBoneFloats;
    for (const std::uint16_t bone : bones) {
        if (bone < pose.boneCount && (bone + 1u) * kFloats <= staged.size())
            std::copy_n(staged.data() + bone * kFloats, kFloats, pose.Bone(bone));
    }
    if (pose.values4)
        std::copy_n(stagedLabels.data(), std::min<std::size_t>(stagedLabels.size(), pose.values4Count), pose.values4);
    if (pose.values8)
        std::copy_n(stagedBillboards.data(), std::min<std::size_t>(stagedBillboards.size(), pose.values8Count),
                    pose.values8);
}

// Differences of up to 0.001 in a float still count as rest, and a pose without bones is at rest.
bool PoseStandsAwayFromRest(const game::SkeletalPose& pose)
{
    float identity[game::SkeletalPose::kBoneFloats];
    game::SetIdentityBone(identity);
    for (std::uint64_t bone = 0; bone < pose.boneCount; ++bone) {
        const float* m = pose.Bone(bone);
        for (std::size_t k = 0; k < game::SkeletalPose::kBoneFloats; ++k)
            if (std::abs(m[k] - identity[k]) > 1e-3f)
                return true;
    }
    return false;
}

SkinningState::SkinningState() { VertexTransformBlock::UseFixedLayout(pose); }

// A pose computation still under way is waited for before the members go away. The private history
// is retired first, so that off the render thread its buffers pass to the device.
SkinningState::~SkinningState()
{
    if (pendingPose.valid())
        pendingPose.wait();
    if (privateHistory)
        privateHistory->Retire();
}

// Requests above the block's capacity are cut down, not refused. The pose takes float counts: 3
// labels become 12 and 2 billboard labels become 16.
void SkinningState::ResizePose(std::uint32_t bones, std::uint32_t labels, std::uint32_t billboardLabels)
{
    pose.Resize(std::min(bones, VertexTransformBlock::kMaxBones),
                std::min(labels, VertexTransformBlock::kMaxLabels) * 4,
                std::min(billboardLabels, VertexTransformBlock::kMaxBillboardLabels) * 8);
    ClearSpareFloats(pose);
    m_poseTurned = kTurnUnknown;
}

// The wait comes first so that Refresh does not run beside a pending computation. The changed flag
// is consumed here and passed on as a dirty buffer and a forgotten turn answer.
void SkinningState::RefreshPose()
{
    WaitForPose();
    Refresh(0.0f, boneSlots, nullptr, nullptr);
    if (changed) {
        changed = false;
        bufferDirty = 1;
        m_poseTurned = kTurnUnknown;
    }
}

bool SkinningState::IsPoseTurned()
{
    // A released pose is sized again (and its answer forgotten) by ResizePose before it is rebuilt.
    if (pose.bones == nullptr)
        return false;
    // The bones are scanned once, and the answer is kept until ResizePose or RefreshPose forgets
    // it.
    if (m_poseTurned == kTurnUnknown)
        m_poseTurned = PoseStandsAwayFromRest(pose) ? 1 : 0;
    return m_poseTurned == 1;
}

void SkinningState::ReplacePrivateHistory(std::unique_ptr<UniformBufferHistory> history)
{
    if (privateHistory)
        privateHistory->Retire();
    privateHistory = std::move(history);
    // Nothing has been uploaded through this object into the new history, so SetUpDraw must fill
    // it before binding its newest buffer.
    m_privateUploadOk = false;
    bufferDirty = 1;
}

// Bones are sent each time, while labels and billboards go through the comparison with the
// program's copy. The counts follow the pose even when the defaults are sent: 20 bones make 60
// vectors.
void SkinningState::SetPlainUniforms(SkinningUniformTarget& program, bool animated, float smoothValue)
{
    const SkinningDefaults& defaults = SkinningDefaults::Get();
    // The counts come from the pose; the block (and the defaults) hold no more than these.
    const std::uint32_t boneVec4 =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(pose.boneCount, VertexTransformBlock::kMaxBones) * 3);
    const std::uint32_t labelVec4 =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(pose.values4Count / 4, VertexTransformBlock::kLabelVec4));
    const std::uint32_t billboardVec4 = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(pose.values8Count / 4, VertexTransformBlock::kBillboardVec4));
    const bool own = animated && pose.bones;
    if (boneVec4 != 0)
        program.SetVec4Array(kBoneTransformsName, boneVec4, own ? pose.bones : defaults.bones, false);
    if (labelVec4 != 0)
        program.SetVec4Array(kLabelDeltasName, labelVec4, own ? pose.values4 : defaults.labels, true);
    if (billboardVec4 != 0)
        program.SetVec4Array(kBillboardTransformsName, billboardVec4, own ? pose.values8 : defaults.billboards, true);
    program.SetFloat(kSmoothSkinningName, smoothValue);
}

bool SkinningState::BindNewest(render::DrawState& draw, std::uint32_t binding, UniformBufferHistory& history)
{
    render::PipelineState* pipeline = draw.GetPipelineState();
    pipeline->m_bindingGroups[1].uniformBuffers.Set(binding, history.Newest());
    return true;
}

bool SkinningState::BindUniforms(render::DrawState& draw, SkinningUniformTarget& program, std::uint32_t binding,
                                 UniformBufferHistory& history, bool smooth)
{
    const bool animated = animationSource != nullptr;
    const float smoothValue = animated && smooth ? 1.0f : -1.0f;
    if (!ModelDevice::Get().SupportsUniformBuffers()) {
        SetPlainUniforms(program, animated, smoothValue);
        return true;
    }
    const void* data = SkinningDefaults::Get().pose.bones;
    // The smooth value travels in the block's tail, so it has to be written before the upload.
    if (animated && HasBlockLayout(pose)) {
        *pose.tail = smoothValue;
        data = pose.bones;
    }
    const bool uploaded = history.PushUpload(VertexTransformBlock::kBytes, data);
    // Only the private history is bound again later without a new upload, so only its result is
    // remembered.
    if (&history == privateHistory.get())
        m_privateUploadOk = uploaded;
    if (!uploaded)
        return false;
    return BindNewest(draw, binding, history);
}

bool SkinningState::SetUpDraw(render::DrawState& draw, SkinningUniformTarget& program, std::uint32_t binding,
                              UniformBufferHistory& programHistory, bool smooth)
{
    if (!privateHistory)
        return BindUniforms(draw, program, binding, programHistory, smooth);
    if (bufferDirty) {
        const bool bound = BindUniforms(draw, program, binding, *privateHistory, smooth);
        privateHistory->Trim();
        // A failed upload leaves the buffer dirty, so that the next draw tries again.
        if (bound)
            bufferDirty = 0;
        return bound;
    }
    if (!m_privateUploadOk)
        return false;
    return BindNewest(draw, binding, *privateHistory);
}

}  // namespace kor::graphics
