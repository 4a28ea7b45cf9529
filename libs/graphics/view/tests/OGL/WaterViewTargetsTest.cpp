/*
 * Checks the size, format and lifetime of the targets behind the refraction and planar reflection
 * effects. The fixture provides a pool, a host that gives the effects access to it, and a 1000 x
 * 600 scene target as the refraction source. Nothing is drawn: the tests change quality level or
 * view size and look at the targets the effects then hold.
 */
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/WaterViewEffects.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

class WaterViewTargetsTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        m_pool = std::make_unique<render::RenderTargetPool>("test", 8, -1, false);
        // The host carries a plain pointer to the pool. The effects are locals of the tests, so
        // they are gone before TearDown destroys it.
        m_host.targets = m_pool.get();
        m_host.textureUnits = &m_units;
        render::TextureDesc colour;
        colour.width = 1000;
        colour.height = 600;
        colour.mipLevels = 1;
        colour.format = render::TextureFormat_RGBA8;
        colour.renderTargetAttachment = 1;
        // Copied from the colour description so that both attachments have the same size.
        render::TextureDesc depth = colour;
        depth.format = render::TextureFormat_D24;
        m_source = m_pool->Acquire("Scene", 0x0DE1, &colour, 1, depth, 1, false);
        ASSERT_TRUE(m_source);
    }
    void TearDown() override
    {
        // The target has to go back before its pool is destroyed.
        m_pool->Release(m_source);
        m_pool.reset();
        ViewGLFixture::TearDown();
    }
    static const render::TextureDesc& ColourOf(const render::RenderTarget_OGL& target)
    {
        return target.GetColourTextures()[0]->GetDesc();
    }

    BindingSlotTable m_units;
    EffectHost m_host;
    std::unique_ptr<render::RenderTargetPool> m_pool;
    kor::shared_ptr<render::RenderTarget_OGL> m_source;
};

TEST_F(WaterViewTargetsTest, RefractionCopiesAtHalfOrFullSizeAndKeepsAFittingTarget)
{
    RefractionEffect effect(&m_host);
    effect.SetQualityLevel(4);
    // The negative height must come out as 600: only its magnitude counts. Colour and depth
    // formats are taken from the source target.
    ASSERT_TRUE(effect.CreateTarget(1000, -600, m_source.Get(), false));
    EXPECT_EQ(ColourOf(*effect.GetTarget()).width, 1000);
    EXPECT_EQ(ColourOf(*effect.GetTarget()).height, 600);
    EXPECT_EQ(ColourOf(*effect.GetTarget()).format, render::TextureFormat_RGBA8);
    EXPECT_EQ(effect.GetTarget()->GetDepthStencilTexture()->GetDesc().format, render::TextureFormat_D24);
    // Level 4 gave the full size; level 3 halves both sides to 500 x 300, which forces a second
    // creation.
    effect.SetQualityLevel(3);
    ASSERT_TRUE(effect.CreateTarget(1000, 600, m_source.Get(), false));
    EXPECT_EQ(ColourOf(*effect.GetTarget()).width, 500);
    EXPECT_EQ(ColourOf(*effect.GetTarget()).height, 300);
    EXPECT_EQ(effect.GetCreations(), 2);
    // The same size again, even with TRANSBLURENCY now on: the target stays.
    ASSERT_TRUE(effect.CreateTarget(1000, 600, m_source.Get(), true));
    // Still 2: a target of fitting size is kept, and the changed flag alone does not remake it.
    EXPECT_EQ(effect.GetCreations(), 2);
    EXPECT_EQ(ColourOf(*effect.GetTarget()).depth, 1);
    effect.ReleaseBuffers();
    EXPECT_FALSE(effect.GetTarget());
}

TEST_F(WaterViewTargetsTest, ReflectionMakesItsNamedMapAtTheLevelsSize)
{
    PlanarReflectionEffect effect(&m_host);
    // The view size is given before the level, because the map's size is derived from it: level 0
    // takes a quarter, 1920 / 4 = 480 by 1080 / 4 = 270.
    effect.SetBackBuffer(1920, 1080, true);
    ASSERT_TRUE(effect.OnQualityChanged(0));
    ASSERT_TRUE(effect.GetMap());
    EXPECT_EQ(effect.GetMap()->GetName(), "ReflectionMap");
    EXPECT_EQ(ColourOf(*effect.GetMap()).width, 480);
    EXPECT_EQ(ColourOf(*effect.GetMap()).height, 270);
    EXPECT_EQ(effect.GetMap()->GetDepthStencilTexture()->GetDesc().format, render::TextureFormat_D16);
    // A view of another size remakes the held map at the present level; the same size keeps it.
    effect.SetQualityLevel(0);
    ASSERT_TRUE(effect.SetBackBuffer(1000, 600, true));
    ASSERT_TRUE(effect.GetMap());
    // The same quarter of the new view: 1000 / 4 = 250 and 600 / 4 = 150.
    EXPECT_EQ(ColourOf(*effect.GetMap()).width, 250);
    EXPECT_EQ(ColourOf(*effect.GetMap()).height, 150);
    // The address is remembered to tell a kept map from a new one of equal size.
    const render::RenderTarget_OGL* held = effect.GetMap().Get();
    ASSERT_TRUE(effect.SetBackBuffer(1000, 600, true));
    EXPECT_EQ(effect.GetMap().Get(), held);
    // A level of -1 reports false and also drops the map already held.
    EXPECT_FALSE(effect.OnQualityChanged(-1));
    EXPECT_FALSE(effect.GetMap());
}

}  // namespace
}  // namespace kor::graphics
