/*
 * Runs the water depth pass of a real renderer and reads its depth target back. The renderer needs
 * its size, then its passes, then its targets before the pass can be used. Two items are queued in
 * different buckets, the target is cleared by hand, and the pass goes through Prepare, Begin and
 * Render inside one frame of the context.
 */
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/WaterDepthPass.h"
#include "graphics/view/testing/DepthTriangleItem.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/RawGLProgram.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace kor::graphics {
namespace {

using testing::DepthTriangleItem;

using WaterDepthDrawTest = testing::ViewGLFixture;

// The renderer's water depth stage writes the water surface's depth into "WaterDepthRT": a
// bucket-7 quad at clip depth 0.2 reads back 0.6 over the whole target, and a nearer quad in
// another bucket of the pass leaves no trace.
TEST_F(WaterDepthDrawTest, TheWaterBucketsDepthIsReadBackFromTheTarget)
{
    RendererSetup setup;
    setup.hardwareThreads = 2;
    setup.context = m_context;
    Renderer renderer(std::move(setup));
    ASSERT_TRUE(renderer.SetRenderSize(64, 48));
    renderer.InitPasses();
    ASSERT_TRUE(renderer.CreateRenderTargets(1));
    ASSERT_NE(renderer.m_waterDepthPass, nullptr);
    EffectRegistry registry(nullptr, false);
    RenderList list;
    list.m_viewports.push_back({0, 0, 64, 48, 0.0f, 1.0f});
    list.m_occlusion = false;

    // With the default depth range, clip depth maps to 0.2 * 0.5 + 0.5 = 0.6.
    DepthTriangleItem water(0.2f);
    // Would be stored as -0.5 * 0.5 + 0.5 = 0.25, clearly different from 0.6 if its bucket were
    // drawn.
    DepthTriangleItem ground(-0.5f);
    BucketTable tables[kBucketTableCount];
    tables[PassType_WaterDepth][WaterDepthPass::kWaterBucket].Add(0, &water, nullptr);
    tables[PassType_WaterDepth][0].Add(0, &ground, nullptr);

    const GLuint framebuffer = renderer.m_waterDepth->GetFramebuffer();
    ASSERT_NE(framebuffer, 0u);
    EXPECT_TRUE(m_context->BeginFrame(false));  // the frame's GL state starts from the defaults
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // A depth clear obeys the depth mask, so writing must be on or the old contents would stay.
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    WaterDepthPass& pass = *renderer.m_waterDepthPass;
    pass.Prepare(renderer, registry, list, tables);
    render::DrawState state;
    ASSERT_TRUE(pass.Begin(state, m_context, registry, list, tables));
    pass.Render(renderer, state, registry, list, tables);
    state.Release();
    m_context->EndFrame();
    m_context->Flush();

    // No stored depth can be -1, so an entry that glReadPixels fails to fill is caught below.
    std::vector<float> depths(64 * 48, -1.0f);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, 64, 48, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    for (float depth : depths)
        ASSERT_NEAR(depth, 0.6f, 1e-4f);
    // The tables hold pointers to the two local items, so they are emptied while those still
    // exist.
    DrawList::ClearBuckets(tables);
}

}  // namespace
}  // namespace kor::graphics
