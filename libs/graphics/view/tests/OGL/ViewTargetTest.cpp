/*
 * Checks how render passes treat their targets and state on a real GL device. Clears must stay
 * inside the list's viewport, and starting a pass must pass target and viewports on unchanged. A
 * pass's occlusion readback has to exist exactly while the pass is enabled. The last part builds a
 * small fullscreen pass to check its registration, its vertex layout and the preset states it
 * selects. Pixels are read back for the clears; the other tests inspect the objects directly.
 */
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/FullscreenQuadPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/testing/RecordingKit.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/readback/GpuReadback.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "hal/render/vertex/VertexLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kor::graphics {
namespace {

using testing::RecordingPass;

class ViewTargetTest : public testing::ViewGLFixture {};

// Builds an opaque clear colour; alpha 1 gives the FF in the last byte of the expected pixels.
render::ClearColourValue Colour(float r, float g, float b)
{
    render::ClearColourValue colour;
    colour.rgba[0] = r;
    colour.rgba[1] = g;
    colour.rgba[2] = b;
    colour.rgba[3] = 1.0f;
    return colour;
}

// Paints the target blue, then clears a smaller rectangle red and probes both sides of its edges.
TEST_F(ViewTargetTest, ClearTargetClearsOnlyInsideASmallerViewport)
{
    auto target = MakeTarget();
    ASSERT_TRUE(target);
    RenderList whole;
    whole.m_target = target.Get();
    // Emptied first so that the pushed colour is entry 0 whatever the list starts with.
    whole.m_clearColours.clear();
    whole.m_clearColours.push_back(Colour(0.0f, 0.0f, 1.0f));
    whole.m_viewports.push_back({0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});
    ScenePass::ClearTarget(*m_context, whole);

    RenderList part;
    part.m_target = target.Get();
    part.m_clearColours.clear();
    part.m_clearColours.push_back(Colour(1.0f, 0.0f, 0.0f));
    // Covers x from 16 to 35 and y from 8 to 17, since the far edges 16 + 20 = 36 and 8 + 10 = 18
    // are exclusive.
    part.m_viewports.push_back({16, 8, 20, 10, 0.0f, 1.0f});
    ScenePass::ClearTarget(*m_context, part);

    const std::vector<std::uint8_t> pixels = ReadTarget(*target);
    // Pixels compare as red, green, blue, alpha from the high byte down: red is FF0000FF and blue
    // 0000FFFF. The first two probes are the opposite corners inside the rectangle, the next three
    // lie one pixel outside it.
    EXPECT_EQ(PixelAt(pixels, 16, 8), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(pixels, 35, 17), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(pixels, 15, 8), 0x0000FFFFu);
    EXPECT_EQ(PixelAt(pixels, 36, 17), 0x0000FFFFu);
    EXPECT_EQ(PixelAt(pixels, 20, 18), 0x0000FFFFu);
    EXPECT_EQ(PixelAt(pixels, 63, 63), 0x0000FFFFu);
    // The scissor is off again: a later whole clear reaches every pixel.
    ScenePass::ClearTarget(*m_context, whole);
    // This pixel lies inside the former red rectangle, so blue here proves that the second whole
    // clear was not limited.
    EXPECT_EQ(PixelAt(ReadTarget(*target), 20, 10), 0x0000FFFFu);
}

TEST_F(ViewTargetTest, BeginMainTargetHandsAllViewportsInOrderAndBindsTheTarget)
{
    auto target = MakeTarget();
    ASSERT_TRUE(target);
    std::vector<std::string> log;
    // The pass keeps a pointer to the log, so the log is declared first and outlives it.
    RecordingPass pass(PassType_ForwardLighting, "f", &log);
    RenderList list;
    list.m_target = target.Get();
    // The three differ in position, size and depth range, so a swapped, dropped or partly copied
    // entry fails the comparison.
    const render::Viewport viewports[] = {{0, 0, 64, 64, 0.0f, 1.0f}, {1, 2, 3, 4, 0.0f, 0.5f}, {8, 8, 8, 8, 0.5f, 1.0f}};
    for (const render::Viewport& viewport : viewports)
        list.m_viewports.push_back(viewport);
    render::DrawState drawState;
    EXPECT_TRUE(pass.BeginMainTarget(drawState, m_context, list));
    ASSERT_NE(drawState.m_outputState, nullptr);
    // The draw state starts without an output state; the one made here belongs to it and is its to
    // free.
    EXPECT_TRUE(drawState.m_ownsOutputState);
    ASSERT_EQ(drawState.m_outputState->m_viewports.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(drawState.m_outputState->m_viewports[i], viewports[i]) << i;
    EXPECT_EQ(drawState.m_outputState->m_renderTarget, target.Get());
}

// Follows the readback through a whole cycle: enable, enable again, prepare, disable.
TEST_F(ViewTargetTest, EnablingMakesTheReadbackOnceAndDisablingReleasesIt)
{
    if (!m_device->deviceCaps.m_GLShaderStorageBufferObject)
        GTEST_SKIP() << "the driver has no storage buffers";
    std::vector<std::string> log;
    RecordingPass pass(PassType_Geometry, "g", &log);
    pass.SetEnabled(true);
    render::GpuReadback* readback = pass.GetReadback();
    ASSERT_NE(readback, nullptr);
    EXPECT_EQ(pass.GetOcclusionBuffer().GetWidth(), 96u);
    EXPECT_EQ(pass.GetOcclusionBuffer().GetHeight(), 54u);
    EXPECT_EQ(readback->GetSlotCount(), 4u);
    // One snapshot for each readback slot, so the two counts must stay equal.
    EXPECT_EQ(pass.GetSnapshots().size(), 4u);
    const render::TextureDesc& desc = readback->GetCurrentTarget()->GetColourTextures()[0]->GetDesc();
    EXPECT_EQ(desc.width, 96);
    EXPECT_EQ(desc.height, 54);
    EXPECT_EQ(desc.format, render::TextureFormat_R32F);

    pass.SetEnabled(true);
    // The same pointer shows that a second enable neither replaced the readback nor dropped its
    // slots.
    EXPECT_EQ(pass.GetReadback(), readback);

    // Prepare with the list's occlusion on maps and unmaps the read slot.
    Renderer renderer;
    EffectRegistry registry(nullptr, false);
    RenderList list;
    list.m_occlusion = true;
    BucketTable tables[kBucketTableCount];
    // The bucket tables are empty, yet HasObjects must be true afterwards: with occlusion on, the
    // pass has work without any queued item.
    pass.Prepare(renderer, registry, list, tables);
    EXPECT_TRUE(pass.HasObjects());
    EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));

    pass.SetEnabled(false);
    EXPECT_EQ(pass.GetReadback(), nullptr);
    EXPECT_EQ(pass.GetOcclusionBuffer().GetWidth(), 0u);
    EXPECT_EQ(pass.GetOcclusionBuffer().GetHeight(), 0u);
}

}  // namespace
}  // namespace kor::graphics

namespace kor::graphics {
namespace {

// A minimal concrete pass. Render does nothing because the test looks only at the layout and the
// states.
class QuadPass final : public FullscreenQuadPass {
public:
    QuadPass() : FullscreenQuadPass(PassType_DepthDownsample) {}
    void Render(Renderer&, render::DrawState&, EffectRegistry&, const RenderList&, BucketTable*) override {}
};

using FullscreenQuadPassTest = testing::ViewGLFixture;

TEST_F(FullscreenQuadPassTest, LayoutAndFullscreenStatesUseTheQuadAttributesAndPresets)
{
    // The count is compared with a starting value because other passes may be registered already.
    // The inner block ends the pass's life so that its removal can be checked too.
    const std::size_t before = GetPassRegistry().GetSize();
    {
        QuadPass pass;
        EXPECT_EQ(GetPassRegistry().GetSize(), before + 1);
        EXPECT_TRUE(pass.GetTransform().Equals(math::Matrix4()));
        // Construction alone makes no layout; it exists only after CreateVertexLayout.
        EXPECT_FALSE(pass.GetVertexLayout());
        pass.CreateVertexLayout();
        ASSERT_TRUE(pass.GetVertexLayout());
        const render::VertexLayout& layout = *pass.GetVertexLayout();
        EXPECT_TRUE(layout.IsValid());
        ASSERT_EQ(layout.GetAttributeCount(), 2u);
        EXPECT_STREQ(layout.GetAttributes()[0].name, "aVertexPosition");
        EXPECT_STREQ(layout.GetAttributes()[1].name, "aTextureUV");

        render::DrawState drawState;
        // An override is set first so that the check below proves SetFullscreenStates removes it,
        // not that it was absent.
        drawState.GetPipelineState()->SetBlendOverride(render::BlendState());
        FullscreenQuadPass::SetFullscreenStates(drawState);
        const render::PipelineState& pipeline = *drawState.m_pipelineState;
        render::RenderStateLibrary* library = render::RenderStateLibrary::Get();
        ASSERT_NE(library, nullptr);
        EXPECT_FALSE(pipeline.m_hasBlendOverride);
        // Compares addresses, not contents: the pipeline must point at the library's shared
        // presets, so an equal copy would fail.
        EXPECT_EQ(pipeline.m_blend, &library->m_blendStates[0]);
        EXPECT_EQ(pipeline.m_depthStencil, &library->m_depthStencilStates[6]);
        EXPECT_EQ(pipeline.m_raster, &library->m_rasterStates[0]);
    }
    EXPECT_EQ(GetPassRegistry().GetSize(), before);
}

}  // namespace
}  // namespace kor::graphics
