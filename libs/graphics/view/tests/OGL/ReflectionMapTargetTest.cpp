/*
 * Checks how the holder of the reflection map turns depth and stencil bits into a depth format,
 * makes its target from a pool and hands it back. The format table is tested on its own without a
 * GL context, then through real targets whose descriptions are read back. The remaining tests
 * follow the holder through repeated create and release, and through requests that cannot be met.
 */
#include "graphics/view/ReflectionMapTarget.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

class ReflectionMapTargetTest : public testing::ViewGLFixture {
protected:
    // Each test gets a pool of its own, so the entry count in the reuse test starts from nothing.
    render::RenderTargetPool m_pool{"test", 8, -1, false};
};

TEST(ReflectionMapDepthFormatTest, BitsTable)
{
    struct Case {
        std::int32_t depthBits;
        std::int32_t stencilBits;
        std::int32_t format;
    };
    // Stencil changes the format only in the pair 24/8. 24/4 still gives plain D24, whereas 16/8
    // and 32/8 give no format at all, although 16 and 32 bits have one without stencil.
    for (const Case& c : {Case{16, 0, render::TextureFormat_D16}, Case{16, 8, render::TextureFormat_None},
                          Case{24, 8, render::TextureFormat_D24S8}, Case{24, 0, render::TextureFormat_D24},
                          Case{24, 4, render::TextureFormat_D24}, Case{32, 0, render::TextureFormat_D32F},
                          Case{32, 8, render::TextureFormat_None}, Case{8, 0, render::TextureFormat_None},
                          Case{0, 0, render::TextureFormat_None}}) {
        EXPECT_EQ(ReflectionMapDepthFormat(c.depthBits, c.stencilBits), c.format)
            << c.depthBits << "/" << c.stencilBits;
    }
}

TEST_F(ReflectionMapTargetTest, RequestsMakeTheNamedTargetWithTheTableDepth)
{
    struct Case {
        std::int32_t depthBits;
        std::int32_t stencilBits;
        std::int32_t depthFormat;  // TextureFormat_None: no depth texture
    };
    // The 16/8 case has no depth format, yet Create still succeeds and the target comes with its
    // colour texture alone.
    for (const Case& c : {Case{16, 0, render::TextureFormat_D16}, Case{24, 8, render::TextureFormat_D24S8},
                          Case{24, 0, render::TextureFormat_D24}, Case{16, 8, render::TextureFormat_None}}) {
        ReflectionMapTarget holder(&m_pool);
        // The request reads width, height, depth bits, stencil bits. Unequal sides would show a
        // swap of the first two.
        ASSERT_TRUE(holder.Create({2048, 1024, c.depthBits, c.stencilBits})) << c.depthBits << "/" << c.stencilBits;
        const render::RenderTarget_OGL& target = *holder.GetTarget();
        EXPECT_EQ(target.GetName(), "ReflectionMap");
        ASSERT_EQ(target.GetColourTextures().size(), 1u);
        const render::TextureDesc& colour = target.GetColourTextures()[0]->GetDesc();
        EXPECT_EQ(colour.format, render::TextureFormat_RGBA8);
        EXPECT_EQ(colour.width, 2048);
        EXPECT_EQ(colour.height, 1024);
        const render::Texture_OGL* depth = target.GetDepthStencilTexture();
        if (c.depthFormat == render::TextureFormat_None) {
            EXPECT_EQ(depth, nullptr);
        } else {
            ASSERT_NE(depth, nullptr);
            EXPECT_EQ(depth->GetDesc().format, c.depthFormat);
            EXPECT_EQ(depth->GetDesc().width, 2048);
        }
        holder.Release();
        EXPECT_FALSE(holder.GetTarget());
    }
}

TEST_F(ReflectionMapTargetTest, ReleaseGivesTheTargetBackForTheNextCreate)
{
    ReflectionMapTarget holder(&m_pool);
    // Releasing a holder that has never made a target is allowed and leaves it empty.
    holder.Release();
    EXPECT_FALSE(holder.GetTarget());
    ASSERT_TRUE(holder.Create({256, 128, 16, 0}));
    const render::RenderTarget_OGL* first = holder.GetTarget().Get();
    holder.Release();
    EXPECT_FALSE(holder.GetTarget());
    ASSERT_TRUE(holder.Create({256, 128, 16, 0}));
    // The same address together with a single pool entry shows that the second Create reused the
    // first target and made no new one.
    EXPECT_EQ(holder.GetTarget().Get(), first);
    EXPECT_EQ(m_pool.GetEntries().size(), 1u);
    holder.Release();
}

TEST_F(ReflectionMapTargetTest, APoolThatCannotDeliverLeavesNoTargetAndTheSizeRecord)
{
    ReflectionMapTarget noPool(nullptr);
    // Values unlike the request, so that a failed Create that wrote its size anyway would be
    // noticed.
    noPool.m_width = 512;
    noPool.m_height = 256;
    noPool.m_depthBits = 16;
    EXPECT_FALSE(noPool.Create({1024, 512, 16, 0}));
    EXPECT_FALSE(noPool.GetTarget());
    EXPECT_EQ(noPool.m_width, 512);
    EXPECT_EQ(noPool.m_height, 256);

    // A size GL cannot make never reaches the pool's creation.
    ReflectionMapTarget holder(&m_pool);
    // A target is held first: a refused request must also drop the earlier one and not leave the
    // 64 x 64 map behind.
    ASSERT_TRUE(holder.Create({64, 64, 16, 0}));
    EXPECT_FALSE(holder.Create({0, 512, 16, 0}));
    EXPECT_FALSE(holder.Create({512, -1, 16, 0}));
    EXPECT_FALSE(holder.GetTarget());
}

}  // namespace
}  // namespace kor::graphics
