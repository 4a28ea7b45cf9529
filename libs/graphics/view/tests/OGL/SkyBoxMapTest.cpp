#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SkyBox.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

// Every channel within 2 / 255.
bool NearSkyColour(std::uint32_t pixel, std::uint32_t expected)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > 2) {
            ADD_FAILURE() << std::hex << pixel << " against " << expected;
            return false;
        }
    }
    return true;
}

class SkyBoxMapTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        RendererSetup setup;
        setup.hardwareThreads = 2;
        setup.context = m_context;
        renderer = std::make_unique<Renderer>(std::move(setup));
        renderer->SetRenderSize(kTargetSize, kTargetSize);
        renderer->InitPasses();
    }
    void TearDown() override
    {
        renderer->Shutdown();
        renderer.reset();
        ViewGLFixture::TearDown();
    }

    std::unique_ptr<Renderer> renderer;
    EffectRegistry registry{[](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false};
};

// Each instance renders into its own "SkyBoxMap": cleared to its clear colour with the brightness
// offset, or to transparent black when it has a first texture; key -1's map is hidden while it
// renders, and a second render of the same size keeps the target.
TEST_F(SkyBoxMapTest, EachInstanceClearsItsOwnMap)
{
    ASSERT_NE(renderer->forwardPass, nullptr);
    SkyBox skies(*renderer, [] { return std::uint64_t{1000}; });
    kor::shared_ptr<SkyBoxInstance> fallback = skies.GetCachedResource(-1);
    kor::shared_ptr<SkyBoxInstance> area = skies.GetCachedResource(7);
    EXPECT_EQ(skies.GetCachedResource(7).Get(), area.Get());
    EXPECT_EQ(skies.GetInstances().size(), 2u);
    fallback->m_clearColour = {0.25f, 0.5f, 0.125f, 1.0f};
    fallback->m_brightnessOffset = 0.25f;
    area->m_clearColour = {0.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_EQ(skies.FindMapTexture(-1), nullptr);

    std::vector<bool> hiddenWhileRendering;
    skies.m_beforeRender = [&](std::int32_t key) {
        hiddenWhileRendering.push_back(key == -1 ? skies.FindMapTexture(-1) == nullptr
                                                 : skies.FindMapTexture(-1) != nullptr);
    };
    skies.RenderToMap(registry, kTargetSize, -kTargetSize);
    m_context->Flush();
    EXPECT_EQ(hiddenWhileRendering, (std::vector<bool>{true, true}));

    render::Texture_OGL* fallbackMap = skies.FindMapTexture(-1);
    render::Texture_OGL* areaMap = skies.FindMapTexture(7);
    ASSERT_NE(fallbackMap, nullptr);
    ASSERT_NE(areaMap, nullptr);
    EXPECT_NE(fallbackMap, areaMap);
    EXPECT_EQ(skies.FindMapTexture(3), nullptr);
    EXPECT_EQ(fallback->m_mapTarget->GetName(), "SkyBoxMap");
    EXPECT_EQ(fallbackMap->GetDesc().width, kTargetSize);
    EXPECT_EQ(fallbackMap->GetDesc().height, kTargetSize);
    EXPECT_EQ(fallbackMap->GetDesc().format, renderer->GetHdrFormat());
    EXPECT_EQ(fallback->m_mapTarget->GetFlags() & 1, 1);

    EXPECT_TRUE(NearSkyColour(PixelAt(ReadTarget(*fallback->m_mapTarget), 20, 10), 0x80BF60FFu));
    EXPECT_TRUE(NearSkyColour(PixelAt(ReadTarget(*area->m_mapTarget), 3, 60), 0x0000FFFFu));

    skies.m_beforeRender = {};
    skies.RenderToMap(registry, kTargetSize, kTargetSize);
    m_context->Flush();
    EXPECT_EQ(skies.FindMapTexture(-1), fallbackMap);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    skies.Shutdown();
    EXPECT_FALSE(fallback->m_mapTarget);
}

// A size the pool cannot make leaves the instance without a map this frame; the next frame with a
// usable size makes one.
TEST_F(SkyBoxMapTest, AnInstanceWithoutAMapIsSkippedAndTriedAgain)
{
    SkyBox skies(*renderer, [] { return std::uint64_t{0}; });
    kor::shared_ptr<SkyBoxInstance> sky = skies.GetCachedResource(2);
    std::vector<std::int32_t> rendered;
    skies.m_beforeRender = [&](std::int32_t key) { rendered.push_back(key); };
    skies.RenderToMap(registry, 0, kTargetSize);
    EXPECT_TRUE(rendered.empty());
    EXPECT_EQ(skies.FindMapTexture(2), nullptr);
    skies.RenderToMap(registry, 16, 16);
    EXPECT_EQ(rendered, std::vector<std::int32_t>{2});
    EXPECT_NE(skies.FindMapTexture(2), nullptr);
    skies.Shutdown();
}

}  // namespace
}  // namespace kor::graphics
