/*
 * Checks how a SkinningState delivers its pose to a shader program, and when it may skip doing so.
 * With uniform buffers the pose goes out as one block through a UniformBufferHistory, either the
 * program's or one private to the part, and the tests read the bytes back from a counting pool.
 * Without them the same data goes out as plain uniforms, which RecordingProgram logs. The last
 * test needs no device: it rebuilds poses from staged values and compares the state's remembered
 * answer with a fresh scan.
 */
#include "graphics/models/SkinningState.h"
#include "graphics/models/testing/FakeModelDevice.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using testing::CountingUniformBufferSource;
using testing::FakeModelDevice;

// A program that notes what it is sent, compares arrays with its last copy when asked, and has
// only the uniforms it declares.
class RecordingProgram final : public SkinningUniformTarget {
public:
    explicit RecordingProgram(std::set<std::string> declared) : m_declared(std::move(declared)) {}

    void SetVec4Array(const render::HashedName& name, std::uint32_t count, const float* values,
                      bool onlyWhenChanged) override
    {
        if (!m_declared.count(name.text))
            return;
        // The count is in vectors of four floats, so a count of 15 reads 60 floats.
        std::vector<float> data(values, values + count * 4);
        std::vector<float>& last = m_last[name.text];
        // The first copy is an empty vector, so an array of no elements sent this way counts as
        // unchanged and is not noted.
        if (onlyWhenChanged && last == data)
            return;
        // Unconditional sends update the copy too, so a later conditional send compares with what
        // the program last received.
        last = data;
        sent.push_back({name.text, count});
    }
    void SetFloat(const render::HashedName& name, float value) override
    {
        // Floats keep their latest value only and do not enter the sent list, so tests on that
        // list see arrays alone.
        if (m_declared.count(name.text))
            floats[name.text] = value;
    }

    struct Sent {
        std::string name;
        std::uint32_t count;
        bool operator==(const Sent&) const = default;
    };
    std::vector<Sent> sent;
    std::map<std::string, float> floats;

private:
    std::set<std::string> m_declared;
    std::map<std::string, std::vector<float>> m_last;
};

const std::set<std::string> kAllUniforms = {"uBoneTransforms", "uLabelDeltas", "uBillboardLabelTransforms",
                                            "uSmoothSkinning"};

// The block as a part without animation must see it, built by hand.
std::vector<std::byte> ExpectedDefaultBlock()
{
    // The block holds 129 bones of 12 floats (6192 bytes), 65 vectors of four floats up to byte
    // 7232, ten entries of 8 floats up to 7552, then the smooth flag. Whatever is not set below
    // stays zero.
    std::vector<float> floats(VertexTransformBlock::kBytes / 4, 0.0f);
    for (int bone = 0; bone < 129; ++bone) {
        // A bone is nine floats of matrix followed by three of translation, so the identity has
        // its ones at 0, 4 and 8.
        floats[bone * 12 + 0] = 1.0f;
        floats[bone * 12 + 4] = 1.0f;
        floats[bone * 12 + 8] = 1.0f;
    }
    for (int label = 0; label < 10; ++label) {
        floats[7232 / 4 + label * 8 + 2] = 1.0f;
        floats[7232 / 4 + label * 8 + 3] = 1.0f;
    }
    // The smooth flag is 1 or -1, not 1 or 0, so a zeroed block would not match.
    floats[7552 / 4] = -1.0f;
    std::vector<std::byte> bytes(VertexTransformBlock::kBytes);
    std::memcpy(bytes.data(), floats.data(), bytes.size());
    return bytes;
}

float SmoothValueOf(const std::vector<std::byte>& block)
{
    float value;
    // Copied out because the block is raw bytes; reading it through a float pointer would break
    // the aliasing rules.
    std::memcpy(&value, block.data() + VertexTransformBlock::kSmoothOffset, sizeof value);
    return value;
}

// Null means either that the draw has no pipeline state yet or that nothing is bound to the slot
// in group 1.
const render::BufferInterface_OGL* BoundAt(render::DrawState& draw, std::uint32_t slot)
{
    if (!draw.m_pipelineState)
        return nullptr;
    for (const render::UniformBufferBinding& binding : draw.m_pipelineState->m_bindingGroups[1].uniformBuffers) {
        if (binding.slot == slot)
            return binding.buffer;
    }
    return nullptr;
}

struct SkinningFixture : ::testing::Test {
    // Declared first: queues the device still keeps go back to it when the device goes.
    CountingUniformBufferSource pool;
    FakeModelDevice device;
    RecordingProgram program{kAllUniforms};
    // Its address serves as a non-null animation source; the value is not used.
    const int animation = 0;
};

TEST_F(SkinningFixture, PartWithoutAnimationUploadsTheDefaultBlock)
{
    UniformBufferHistory history(UniformBufferHistory::kModelProgramBlock, pool);
    SkinningState state;
    state.ResizePose(12, 3, 0);
    render::DrawState draw;
    // Smooth skinning is requested, but without an animation source the block must still carry -1.
    ASSERT_TRUE(state.BindUniformsModel(draw, program, history, true));
    ASSERT_EQ(pool.Taken(), 1u);
    // The pose has 12 bones, yet the whole block is compared: the entries beyond the pose must
    // hold rest values too.
    EXPECT_EQ(pool.Contents(1), ExpectedDefaultBlock());
    EXPECT_EQ(BoundAt(draw, 20), history.Newest());
    EXPECT_TRUE(draw.m_ownsPipelineState);
    EXPECT_TRUE(program.sent.empty());
}

TEST_F(SkinningFixture, AnimatedPartSendsItsSmoothFlag)
{
    UniformBufferHistory history(UniformBufferHistory::kBillboardProgramBlock, pool);
    SkinningState state;
    state.animationSource = &animation;
    state.ResizePose(3, 2, 1);
    // Float 9 is the x translation of the bone. Bone 1 starts at float 12, so it lies at byte (12
    // + 9) * 4 = 84 of the block.
    state.pose.Bone(1)[9] = 5.0f;
    render::DrawState draw;
    ASSERT_TRUE(state.BindUniformsBillboard(draw, program, history, true));
    // This state has no private history, so the second bind uploads again and the two flags can be
    // read from separate buffers.
    ASSERT_TRUE(state.BindUniformsBillboard(draw, program, history, false));
    const std::vector<std::byte> smooth = pool.Contents(1);
    EXPECT_EQ(SmoothValueOf(smooth), 1.0f);
    EXPECT_EQ(SmoothValueOf(pool.Contents(2)), -1.0f);
    float translation;
    std::memcpy(&translation, smooth.data() + (12 + 9) * 4, 4);
    EXPECT_EQ(translation, 5.0f);
    EXPECT_EQ(BoundAt(draw, 18), history.Newest());
    // Billboard programs use slot 18, and the model slot must stay empty.
    EXPECT_EQ(BoundAt(draw, 20), nullptr);
}

TEST_F(SkinningFixture, PrivateHistoryUploadsOncePerPoseChange)
{
    UniformBufferHistory programHistory(UniformBufferHistory::kModelProgramBlock, pool);
    SkinningState state;
    state.animationSource = &animation;
    state.ResizePose(4, 0, 0);
    state.ReplacePrivateHistory(std::make_unique<UniformBufferHistory>(UniformBufferHistory::kPartBlock, pool));
    render::DrawState first;
    render::DrawState second;
    ASSERT_TRUE(state.SetUpDraw(first, program, VertexTransformBlock::kModelBinding, programHistory, false));
    ASSERT_TRUE(state.SetUpDraw(second, program, VertexTransformBlock::kModelBinding, programHistory, false));
    // The first draw uploads and the second finds the pose unchanged, so it binds the same buffer
    // without taking another.
    EXPECT_EQ(pool.Taken(), 1u);
    EXPECT_EQ(BoundAt(first, 20), state.privateHistory->Newest());
    EXPECT_EQ(BoundAt(second, 20), BoundAt(first, 20));
    // The program's own history must stay unused while the part has a private one.
    EXPECT_EQ(programHistory.GetQueue()->Size(), 0u);

    // Without a private history every draw uploads through the program's history.
    SkinningState shared;
    shared.SetUpDraw(first, program, VertexTransformBlock::kModelBinding, programHistory, false);
    shared.SetUpDraw(first, program, VertexTransformBlock::kModelBinding, programHistory, false);
    EXPECT_EQ(programHistory.GetQueue()->Size(), 2u);
}

TEST_F(SkinningFixture, FailedUploadSkipsTheDrawInsteadOfBindingAnEmptyBlock)
{
    UniformBufferHistory programHistory(UniformBufferHistory::kModelProgramBlock, pool);
    SkinningState state;
    state.ReplacePrivateHistory(std::make_unique<UniformBufferHistory>(UniformBufferHistory::kPartBlock, pool));
    render::DrawState draw;
    // Makes the next request for a buffer fail; the one after it succeeds again.
    pool.failures = 1;
    EXPECT_FALSE(state.SetUpDraw(draw, program, 20, programHistory, false));
    EXPECT_EQ(BoundAt(draw, 20), nullptr);
    // Still dirty: the next draw uploads again and binds.
    EXPECT_EQ(state.bufferDirty, 1);
    EXPECT_TRUE(state.SetUpDraw(draw, program, 20, programHistory, false));
    EXPECT_EQ(BoundAt(draw, 20), state.privateHistory->Newest());

    SkinningState sharedState;
    render::DrawState other;
    pool.failures = 1;
    // The path through the program's history must refuse the draw as well.
    EXPECT_FALSE(sharedState.BindUniformsModel(other, program, programHistory, false));
    EXPECT_EQ(BoundAt(other, 20), nullptr);
}

TEST_F(SkinningFixture, PlainUniformsSendBonesEveryDrawAndTheRestWhenChanged)
{
    device.uniformBuffers = false;
    UniformBufferHistory history(UniformBufferHistory::kModelProgramBlock, pool);
    SkinningState state;
    state.ResizePose(5, 2, 0);
    render::DrawState draw;
    ASSERT_TRUE(state.BindUniformsModel(draw, program, history, true));
    ASSERT_TRUE(state.BindUniformsModel(draw, program, history, true));
    using Sent = RecordingProgram::Sent;
    // Five bones of 12 floats make 15 vectors. The second draw repeats the bones but leaves out
    // the label deltas, which have not changed.
    EXPECT_EQ(program.sent, (std::vector<Sent>{{"uBoneTransforms", 15}, {"uLabelDeltas", 2}, {"uBoneTransforms", 15}}));
    EXPECT_EQ(program.floats["uSmoothSkinning"], -1.0f);
    EXPECT_EQ(pool.Taken(), 0u);
    EXPECT_EQ(draw.m_pipelineState, nullptr);

    // A program without label uniforms must still get its bones and the smooth flag, which is now
    // 1 because an animation source is set.
    RecordingProgram noLabels({"uBoneTransforms", "uSmoothSkinning"});
    state.animationSource = &animation;
    state.BindUniformsModel(draw, noLabels, history, true);
    EXPECT_EQ(noLabels.sent, (std::vector<Sent>{{"uBoneTransforms", 15}}));
    EXPECT_EQ(noLabels.floats["uSmoothSkinning"], 1.0f);
}

TEST_F(SkinningFixture, OversizedPosesAreClampedToTheBlock)
{
    device.uniformBuffers = false;
    UniformBufferHistory history(UniformBufferHistory::kModelProgramBlock, pool);
    SkinningState state;
    state.ResizePose(300, 80, 12);
    EXPECT_EQ(state.pose.boneCount, 129u);
    EXPECT_EQ(state.pose.values4Count, 65u * 4);
    EXPECT_EQ(state.pose.values8Count, 10u * 8);
    // The tail follows the arrays at their full size, 129 * 48 + 65 * 16 + 10 * 32 = 7552 bytes,
    // so the pose in memory matches the block.
    EXPECT_EQ(reinterpret_cast<std::byte*>(state.pose.tail) - reinterpret_cast<std::byte*>(state.pose.bones), 7552);
    render::DrawState draw;
    state.BindUniformsModel(draw, program, history, false);
    using Sent = RecordingProgram::Sent;
    // The clamped counts in vectors: 129 * 3 = 387, 65 * 1 and 10 * 2 = 20.
    EXPECT_EQ(program.sent, (std::vector<Sent>{{"uBoneTransforms", 387}, {"uLabelDeltas", 65},
                                               {"uBillboardLabelTransforms", 20}}));
}

// A posed draw counts as turned when a bone of its pose stands away from the rest pose by more than
// rounding. The answer is worked out once for each pose the state builds and stays what a scan of
// the pose as it stands gives: through rebuilds to and from the rest pose, a failed clip load that
// leaves the rest pose, a resize and a release.
TEST(SkinningPoseTest, TheTurnedAnswerFollowsEachPoseTheStateBuilds)
{
    constexpr std::size_t kFloats = game::SkeletalPose::kBoneFloats;
    // Works from the pose alone and remembers nothing, so it cannot share a stale answer with the
    // state.
    const auto scanned = [](const game::SkeletalPose& pose) {
        float identity[kFloats];
        game::SetIdentityBone(identity);
        for (std::uint64_t bone = 0; bone < pose.boneCount; ++bone)
            for (std::size_t k = 0; k < kFloats; ++k)
                if (std::abs(pose.Bone(bone)[k] - identity[k]) > 1e-3f)
                    return true;
        return false;
    };
    SkinningState state;
    state.ResizePose(3, 0, 0);
    state.boneSlots = {1, 2};
    // The player points into the state itself, so the state must stay where it is while the
    // pointer is in use.
    state.player = &state.computation;
    // The frame's computation stages the rest pose but for one value of a bone.
    const auto rebuild = [&](std::size_t bone, std::size_t k, float value) {
        // All three bones are reset before the one value is set, so nothing is left over from the
        // step before.
        state.computation.staged.resize(3 * kFloats);
        for (std::size_t b = 0; b < 3; ++b)
            game::SetIdentityBone(state.computation.staged.data() + b * kFloats);
        state.computation.staged[bone * kFloats + k] = value;
        // Raised by hand so that RefreshPose treats the staged values as a new pose.
        state.dirty = 1;
        state.RefreshPose();
    };
    struct Step {
        std::size_t bone;
        std::size_t k;
        float value;
        bool turned;
    };
    const Step steps[] = {
        {1, 9, 0.0f, false},      // the rest pose
        {2, 9, 5.0f, true},       // moved
        {2, 9, 5.0f, true},       // rebuilt the same
        {1, 0, 1.0005f, false},   // within rounding
        {1, 4, 0.5f, true},       // scaled
        {2, 10, 0.0f, false},     // back at rest
        {2, 1, -1.0f, true},      // turned
    };
    for (const Step& step : steps) {
        rebuild(step.bone, step.k, step.value);
        EXPECT_EQ(state.IsPoseTurned(), step.turned) << step.bone << " " << step.k << " " << step.value;
        // The second call may use the remembered answer and must agree with the first.
        EXPECT_EQ(state.IsPoseTurned(), step.turned) << "asked again";
        EXPECT_EQ(scanned(state.pose), step.turned);
    }
    // A clip that never loaded leaves the rest pose.
    state.computation.loadJob = kor::MakeShared<ClipLoadJob>();
    // The staged values still hold the turned pose of the last step, so a false answer below shows
    // that they were not used.
    state.computation.loadJob->Finish(true);
    state.dirty = 1;
    state.RefreshPose();
    EXPECT_FALSE(state.IsPoseTurned());
    // With the failed job still in place, the next rebuild would end in the rest pose again.
    state.computation.loadJob = {};
    rebuild(1, 9, 3.0f);
    ASSERT_TRUE(state.IsPoseTurned());
    state.ResizePose(5, 0, 0);
    // Compared with a scan instead of a fixed value, since what matters is that the turned answer
    // from before the resize is not kept blindly.
    EXPECT_EQ(state.IsPoseTurned(), scanned(state.pose));
    // Releases the pose directly, not through the state, and the answer must still follow it.
    state.pose.Release();
    EXPECT_FALSE(state.IsPoseTurned());
}

}  // namespace
}  // namespace kor::graphics
