#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/ObjectHighlightPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/OGL/GLTestDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

constexpr int kHlSize = 64;

class ObjectHighlightPassTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        m_renderer.context = m_context;
        m_list.m_viewports.push_back({0, 0, kHlSize, kHlSize, 0.0f, 1.0f});
        m_list.m_occlusion = false;
        m_pass = std::make_unique<ObjectHighlightPass>();
        ASSERT_TRUE(m_pass->InitBlur());
    }
    void TearDown() override
    {
        DrawList::ClearBuckets(m_tables);
        m_pass.reset();
        m_main = {};
        ViewGLFixture::TearDown();
    }

    // The scene's main target: RGBA8 colour and a depth texture of the sample count.
    void MakeMain(std::int32_t samples, int size = kHlSize)
    {
        m_main = kor::MakeShared<render::RenderTarget_OGL>();
        render::TextureDesc colour;
        colour.width = size;
        colour.height = size;
        colour.format = render::TextureFormat_RGBA8;
        colour.samples = samples;
        colour.mipLevels = 1;
        render::TextureDesc depth = colour;
        depth.format = render::TextureFormat_D32F;
        ASSERT_TRUE(m_main->Initialise("ForwardLighting", GL_TEXTURE_2D, &colour, 1, depth,
                                       render::RenderTargetFlag_Synchronous));
        m_pass->SetMainTarget(m_main);
    }

    // One frame as a render list runs the pass; answers Begin's answer.
    bool Frame()
    {
        m_pass->Prepare(m_renderer, m_registry, m_list, m_tables);

        render::DrawState state;
        const bool begun = m_pass->Begin(state, m_context, m_registry, m_list, m_tables);

        if (begun)
            m_pass->Render(m_renderer, state, m_registry, m_list, m_tables);

        state.Release();
        m_context->Flush();
        return begun;
    }

    Renderer m_renderer;
    EffectRegistry m_registry{nullptr, false};
    RenderList m_list;
    BucketTable m_tables[kBucketTableCount];
    std::unique_ptr<ObjectHighlightPass> m_pass;
    kor::shared_ptr<render::RenderTarget_OGL> m_main;
};

TEST_F(ObjectHighlightPassTest, EmptyBucketsClearBothTargetsOnceAndLeaveNoGlError)
{
    MakeMain(1);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    EXPECT_TRUE(Frame());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(Frame());
    EXPECT_EQ(m_pass->GetCounts().outlineClears, 1u);
    EXPECT_EQ(m_pass->GetCounts().silhouetteClears, 1u);
    EXPECT_EQ(m_pass->DescribeTargets(), "single-sample");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kor::graphics
