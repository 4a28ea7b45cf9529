#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/GeometryPass.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/state/DrawState.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::graphics {
namespace {

class GeometryClearTest : public testing::ViewGLFixture {};

// The empty normal (0, 0, -1, 0) lands in an RGBA8 target as 0 in every channel: the stored
// normal of a pixel nothing was drawn into decodes as zero, not as -1. Only the viewport is cleared.
TEST_F(GeometryClearTest, EmptyNormalReadsBackAsZeroInsideTheViewport)
{
    auto target = MakeTarget();
    ASSERT_TRUE(target);
    RenderList whole;
    whole.m_target = target.Get();
    whole.m_clearColours.clear();
    render::ClearColourValue white;
    for (float& channel : white.rgba)
        channel = 1.0f;
    whole.m_clearColours.push_back(white);
    whole.m_viewports.push_back({0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});
    ScenePass::ClearTarget(*m_context, whole);

    GeometryPass pass;
    pass.SetTarget(target);
    EffectRegistry registry(nullptr, false);
    RenderList list;
    list.m_viewports.push_back({8, 8, 32, 32, 0.0f, 1.0f});
    render::DrawState state;
    ASSERT_TRUE(pass.Begin(state, m_context, registry, list, nullptr));
    EXPECT_EQ(state.m_outputState->m_renderTarget, target.Get());
    ASSERT_EQ(state.m_outputState->m_viewports.size(), 1u);
    state.Release();
    // A colour-only target names colour alone in its clear.
    EXPECT_EQ(target->GetClearMask(), 0x4000u);

    const std::vector<std::uint8_t> pixels = ReadTarget(*target);
    EXPECT_EQ(PixelAt(pixels, 8, 8), 0x00000000u);
    EXPECT_EQ(PixelAt(pixels, 39, 39), 0x00000000u);
    EXPECT_EQ(PixelAt(pixels, 7, 8), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(pixels, 40, 39), 0xFFFFFFFFu);
    pass.SetTarget({});
}

}  // namespace
}  // namespace kor::graphics
