// The terrain program's per-draw constants and their content-keyed buffers, on the fake device.
#include "graphics/forgeline7/terrain/TerrainDrawCall.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"
#include "graphics/forgeline7/terrain/TerrainProgram.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/view/PassType.h"
#include "hal/render/GLEnums.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace kor::graphics {
namespace {

using F = Feature;

// Builds a patch with three placeholder vertices per stream, empty bounds and a zero origin, and
// never starts its upload. FillConstants needs no more than this, so the level is the one input a
// test varies, and two patches of the same level give equal constants.
std::unique_ptr<TerrainPatch> ConstantsPatch(std::int32_t level)
{
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    return std::make_unique<TerrainPatch>(level, math::AABB::Empty(), std::vector<TerrainGpuVertex>(3),
                                          std::vector<TerrainPositionVertex>(3), 2, 512, TerrainBatchTable{}, origin);
}

TEST(TerrainProgram, LayoutsHaveTheVertexStrides)
{
    // The submit test tells the two layouts apart by these same strides: 32 for the lit,
    // reflection, minimap and geometry programs, 8 for the shadow program.
    EXPECT_EQ(TerrainProgram::GetTerrainLayout()->GetStrides()[0], 32u);
    EXPECT_EQ(TerrainProgram::GetPositionLayout()->GetStrides()[0], 8u);
    EXPECT_EQ(TerrainProgram::GetConstantsBlockSource().find("UNIFORM_BUFFER_BEGIN(TerrainConsts)") != std::string::npos,
              true);
}

TEST(TerrainProgram, ConstantsFollowTheMaskAndThePass)
{
    auto patch = ConstantsPatch(2);
    TerrainDrawCall call;
    call.patch = patch.get();
    call.fade = -0.25f;
    // Row 3 holds the translation. The block stores the matrix row by row, so m[3][0] lands at
    // index 3 * 4 + 0 = 12.
    call.worldMatrix.m[3][0] = 100.0f;
    TerrainProgram program(nullptr, true);
    // Elements 1 and 3 reach the block as reciprocals, 4 as 0.25 and 8 as 0.125, while 2 and 3
    // pass through unchanged. Four different inputs make a swapped pair show.
    const float stipple[4] = {2.0f, 4.0f, 3.0f, 8.0f};
    FeatureMask mask;
    FeatureMask view;

    program.FillConstants(call, PassType_ForwardLighting, mask, view, nullptr, stipple);
    // The reference stays bound to the program's one block, so each later FillConstants call is
    // read through it without fetching it again.
    const TerrainConsts& c = program.GetConstants();
    EXPECT_EQ(c.uFade, 0.0f) << "no TRANSITIONS in the view";
    EXPECT_EQ(c.uPointLightIndicesLevel, 2.0f);
    EXPECT_EQ(c.uGridSize, 512.0f);
    EXPECT_EQ(c.uModelMatrix[12], 100.0f);
    EXPECT_EQ(c.uStippleTransparencyClipParams[1], 0.0f) << "untouched without STIPPLE_CLIP_PLANE_FADE";

    // The two features sit in different masks: the fade is gated by the view's features, the
    // stipple parameters by the draw's own mask.
    view.Set(F::TRANSITIONS);
    mask.Set(F::STIPPLE_CLIP_PLANE_FADE);
    program.FillConstants(call, PassType_ForwardLighting, mask, view, nullptr, stipple);
    EXPECT_EQ(c.uFade, -0.25f);
    EXPECT_EQ(c.uStippleTransparencyClipParams[0], 2.0f);
    EXPECT_EQ(c.uStippleTransparencyClipParams[1], 0.25f);
    EXPECT_EQ(c.uStippleTransparencyClipParams[2], 3.0f);
    EXPECT_EQ(c.uStippleTransparencyClipParams[3], 0.125f);

    // The shadow passes multiply the world matrix by the light's transform; the others ignore it.
    math::Matrix4 light;
    // World times light takes the translation (100, 0, 0) to (100 * 2, 7, 0). The opposite order
    // would leave x at 100, so the 200 expected below pins the order of the product.
    light.m[0][0] = 2.0f;
    light.m[3][1] = 7.0f;
    for (std::uint32_t pass : {PassType_ShadowMap, PassType_PointLightShadowMap}) {
        program.FillConstants(call, pass, mask, view, &light, stipple);
        EXPECT_EQ(c.uModelMatrix[0], 2.0f) << pass;
        EXPECT_EQ(c.uModelMatrix[12], 200.0f) << pass;
        EXPECT_EQ(c.uModelMatrix[13], 7.0f) << pass;
    }
    // The light matrix is passed here too, so the plain world values show that the pass type
    // decides, not whether the pointer is null.
    program.FillConstants(call, PassType_Geometry, mask, view, &light, stipple);
    EXPECT_EQ(c.uModelMatrix[0], 1.0f);
    EXPECT_EQ(c.uModelMatrix[12], 100.0f);
}

TEST(TerrainProgram, EqualConstantsShareABufferThatGoesAfterSevenUnusedFrames)
{
    render::FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    // Two separate patches of the same level: a shared buffer can then only come from equal
    // contents, not from the patch's identity.
    auto first = ConstantsPatch(0);
    auto second = ConstantsPatch(0);
    TerrainDrawCall a, b, moved;
    a.patch = first.get();
    b.patch = second.get();
    moved.patch = second.get();
    moved.worldMatrix.m[3][2] = 32768.0f;
    TerrainProgram program(nullptr, true);
    const float stipple[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const FeatureMask none;
    render::DrawState state;
    // The order matters: ApplyConstants picks or uploads the buffer for whatever FillConstants
    // last wrote, and GetCurrent then names that buffer.
    const auto draw = [&](const TerrainDrawCall& call) {
        program.FillConstants(call, PassType_ForwardLighting, none, none, nullptr, stipple);
        EXPECT_TRUE(program.ApplyConstants(state, nullptr));
        return program.GetCache().GetCurrent();
    };
    const render::BufferInterface_OGL* bufferA = draw(a);
    EXPECT_EQ(draw(b), bufferA) << "equal constants, one buffer";
    EXPECT_EQ(program.GetCache().GetEntryCount(), 1u);
    EXPECT_NE(draw(moved), bufferA);
    EXPECT_EQ(program.GetCache().GetEntryCount(), 2u);
    // Three draws were made: a uploads, b finds a's block, and moved uploads because its z
    // translation differs.
    const TerrainDrawCounts counts = program.TakeCounts();
    EXPECT_EQ(counts.blocksUploaded, 2u);
    EXPECT_EQ(counts.blocksReused, 1u);

    // The last entry (moved) is kept by every frame; the other survives six frames unused.
    for (int frame = 0; frame < 6; ++frame)
        program.OnFramePresented();
    EXPECT_EQ(program.GetCache().GetEntryCount(), 2u);
    program.OnFramePresented();
    EXPECT_EQ(program.GetCache().GetEntryCount(), 1u) << "released in the seventh frame";
}

// A lit draw with POINT_LIGHTING takes the clamp limits of its square's point-light record once the
// record has its index map and lights; otherwise (or without the feature) the limits are 0.
TEST(TerrainProgram, PointLightClampLimitsComeFromACompleteRecord)
{
    auto patch = ConstantsPatch(0);
    PointLightIndicesEffect record(nullptr);
    // Four different values, so a component copied to the wrong place fails the comparison.
    record.m_clampLimits = {256.0f, 512.0f, 32512.0f, 32256.0f};
    TerrainDrawCall call;
    call.patch = patch.get();
    call.pointLights = &record;
    TerrainProgram program(nullptr, true);
    const float stipple[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    FeatureMask lit;
    lit.Set(F::POINT_LIGHTING);
    const FeatureMask none;
    const TerrainConsts& c = program.GetConstants();
    // Refills the block and returns a copy of the four limits, so that an earlier result does not
    // change with the next fill.
    const auto limits = [&](const FeatureMask& mask) {
        program.FillConstants(call, PassType_ForwardLighting, mask, none, nullptr, stipple);
        return std::array<float, 4>{c.uPointLightIndicesClampLimits[0], c.uPointLightIndicesClampLimits[1],
                                    c.uPointLightIndicesClampLimits[2], c.uPointLightIndicesClampLimits[3]};
    };
    const std::array<float, 4> zero{};
    EXPECT_EQ(limits(lit), zero) << "no index map, no lights";
    record.m_texture = kor::MakeShared<render::Texture_OGL>(render::kTexture2D);
    EXPECT_EQ(limits(lit), zero) << "no lights";
    record.m_lightCount = 2;
    EXPECT_EQ(limits(lit), record.m_clampLimits);
    // The fill before this one wrote the record's limits, so zeros here show that they are
    // cleared, not merely left unwritten.
    EXPECT_EQ(limits(none), zero) << "without POINT_LIGHTING";
    EXPECT_EQ(limits(lit), record.m_clampLimits);
    call.pointLights = nullptr;
    EXPECT_EQ(limits(lit), zero) << "no record";
}

}  // namespace
}  // namespace kor::graphics
