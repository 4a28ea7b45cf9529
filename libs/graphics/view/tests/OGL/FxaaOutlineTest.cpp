// FXAA and outline-and-shadow on the real renderer (Mesa under Xvfb): FXAA by its properties (flat
// pictures unchanged, a hard edge softened only where it runs), the outline growth against a CPU
// reference of the same rule, texel for texel.

#include "graphics/view/postprocess/FxaaEffect.h"
#include "graphics/view/postprocess/OutlineAndShadowEffect.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/testing/PostFloatImages.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

using testing::FloatImage;

// Each test uploads a 32 x 32 float picture, renders it through one effect into a pooled float
// target and compares what it reads back. The FXAA tests compare the result with the input picture
// itself. The outline test first checks the effect's reported pass list against a table, then
// replays that list through GrowOnce to get the expected alpha. The fixture's controller must have
// created its effects before anything is drawn, since Draw passes it to the effect.
constexpr int kAaSize = 32;

class FxaaOutlineTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        // Without a window there is no context to create targets in; TearDown tests the same
        // pointer, so it does not touch the members left empty here.
        if (!m_window)
            return;
        m_pool = std::make_unique<render::RenderTargetPool>("GlobalRTManager", 16, -1, false);
        m_controller = std::make_unique<PostProcessController>(m_pool.get());
        ASSERT_TRUE(m_controller->CreateEffects());
        m_destination = testing::AcquireFloatTarget(*m_pool, "AaDestination", kAaSize, kAaSize);
    }
    void TearDown() override
    {
        if (m_window) {
            // The target goes back while the pool still exists, and the controller, built on a raw
            // pointer to the pool, is destroyed before it.
            m_pool->Release(m_destination);
            m_controller.reset();
            m_pool.reset();
        }
        ViewGLFixture::TearDown();
    }

    // The source texture is new for each call, but the destination is shared and not cleared here,
    // so the effect has to write every texel a test compares.
    FloatImage Draw(PostProcessEffect& effect, const FloatImage& picture)
    {
        const kor::shared_ptr<render::Texture_OGL> source = testing::MakeFloatTexture(picture);
        const render::Viewport viewport{0, 0, kAaSize, kAaSize, 0.0f, 1.0f};
        effect.Render(*m_context, m_destination.Get(), source.Get(), nullptr, viewport, nullptr, *m_controller);
        return testing::ReadFloatTexture(*m_destination->GetColourTextures()[0]);
    }

    std::unique_ptr<render::RenderTargetPool> m_pool;
    std::unique_ptr<PostProcessController> m_controller;
    kor::shared_ptr<render::RenderTarget_OGL> m_destination;
};

TEST_F(FxaaOutlineTest, FxaaPresetsBuildOnceAndLeaveFlatPicturesAlone)
{
    FxaaEffect fxaa;
    EXPECT_EQ(fxaa.GetPreset(), FxaaEffect::kNoPreset);
    ASSERT_TRUE(fxaa.CreateResources());
    EXPECT_EQ(fxaa.GetPreset(), 1);
    EXPECT_EQ(fxaa.GetProgramBuilds(), 1u);
    EXPECT_FALSE(fxaa.IsEnabled());  // off until the settings switch it on
    fxaa.m_enabled = true;
    EXPECT_TRUE(fxaa.IsEnabled());
    // The current preset again builds nothing.
    fxaa.SetPreset(1);
    EXPECT_EQ(fxaa.GetProgramBuilds(), 1u);

    // Three different channel values, so that a swapped or dropped channel shows up. Alpha is not
    // set because the comparison covers RGB only.
    const FloatImage flat = FloatImage::Of(kAaSize, kAaSize, [](int, int, float* t) {
        t[0] = 0.3f;
        t[1] = 0.6f;
        t[2] = 0.9f;
    });
    // Starting at 0 makes every step a change from the preset before it: 1 to 0, then 1, 2 and 3.
    // That is four builds on top of the one from CreateResources, hence the 5 below.
    for (const std::int32_t quality : {0, 1, 2, 3}) {
        SCOPED_TRACE(quality);
        fxaa.SetPreset(quality);
        ASSERT_NE(fxaa.GetProgram(), nullptr);
        EXPECT_EQ(testing::MaxRgbDifference(Draw(fxaa, flat), flat), 0.0f);
    }
    EXPECT_EQ(fxaa.GetProgramBuilds(), 5u);  // every change of preset built (the cache may reuse)
}

TEST_F(FxaaOutlineTest, FxaaSoftensAHardEdgeOnlyWhereItRuns)
{
    FxaaEffect fxaa;
    ASSERT_TRUE(fxaa.CreateResources());
    // Black on the left, white from column 16, with a step of one texel halfway up so that the edge
    // has ends to find.
    const FloatImage edge = FloatImage::Of(kAaSize, kAaSize, [](int x, int y, float* t) {
        // Rows 0 to 15 turn white at column 16, rows 16 to 31 at column 17. The checking loop
        // below repeats this expression and must be changed with it.
        const int column = y < kAaSize / 2 ? 16 : 17;
        const float v = x >= column ? 1.0f : 0.0f;
        t[0] = t[1] = t[2] = v;
    });
    for (const std::int32_t quality : {0, 3}) {
        SCOPED_TRACE(quality);
        fxaa.SetPreset(quality);
        const FloatImage out = Draw(fxaa, edge);
        int softened = 0;
        for (int y = 0; y < kAaSize; ++y) {
            for (int x = 0; x < kAaSize; ++x) {
                // One channel is enough, as the picture is grey.
                const float before = edge.At(x, y)[1];
                const float after = out.At(x, y)[1];
                const int column = y < kAaSize / 2 ? 16 : 17;
                // For an edge at column 16, columns 14 to 18 may change and all others must match
                // exactly.
                if (std::abs(x - column) > 2) {
                    ASSERT_EQ(after, before) << x << "," << y;  // far from the edge: untouched
                } else if (after != before) {
                    ++softened;
                    // Softened towards the other side, never past it.
                    EXPECT_GT(after, 0.0f);
                    // The input is exactly 0 or 1, so a changed texel has to lie strictly between
                    // them.
                    EXPECT_LT(after, 1.0f);
                }
            }
        }
        // More than 16 texels must have changed, so an effect that merely copies its input fails.
        EXPECT_GT(softened, kAaSize / 2);
    }
}

// The growth rule of the program on the CPU: alpha only (visible above 0.02).
std::vector<float> GrowOnce(const std::vector<float>& alpha, bool shadow, bool final, float colourAlpha)
{
    // Results go into a separate buffer, so a texel grown in this pass cannot make its neighbours
    // grow until the next one: one pass adds at most one ring.
    std::vector<float> out(alpha.size(), 0.0f);
    const auto at = [&alpha](int x, int y) {
        // Reads beyond the border repeat the nearest edge texel.
        x = std::clamp(x, 0, kAaSize - 1);
        y = std::clamp(y, 0, kAaSize - 1);
        return alpha[static_cast<std::size_t>(y) * kAaSize + x];
    };
    for (int y = 0; y < kAaSize; ++y) {
        for (int x = 0; x < kAaSize; ++x) {
            float& o = out[static_cast<std::size_t>(y) * kAaSize + x];
            const bool visible = at(x, y) > 0.02f;
            // The final pass turns alpha into exactly 1 or 0 and grows nothing, so the colour's
            // alpha plays no part in it.
            if (final) {
                o = visible ? 1.0f : 0.0f;
            } else if (visible) {
                o = at(x, y);
            } else {
                // The threshold applies to the sum of the four side neighbours, so three of 0.01
                // are enough together although none is visible alone. Diagonal neighbours do not
                // count: a lone texel grows into a plus of five.
                const float sum = at(x - 1, y) + at(x + 1, y) + at(x, y + 1) + at(x, y - 1);
                // A shadow texel also needs a visible one at (x - 1, y + 1), so it grows in one
                // diagonal direction only. From a plus centred on (15, 15) just (16, 14) is added;
                // a lone texel gets no shadow, as none of its side neighbours meets both
                // conditions.
                const bool grows = sum > 0.02f && (!shadow || at(x - 1, y + 1) > 0.02f);
                o = grows ? colourAlpha : 0.0f;
            }
        }
    }
    return out;
}

// The three settings given to the effect, followed by the passes it must report for them, in
// order.
struct OutlineCase {
    std::int32_t steps;
    std::int32_t width;
    std::uint32_t shadow;
    std::vector<OutlineAndShadowEffect::Pass> passes;
};

TEST_F(FxaaOutlineTest, OutlinePassesGrowRingsAndShadowLikeTheCpuRule)
{
    OutlineAndShadowEffect outline;
    ASSERT_TRUE(outline.CreateResources());
    using Pass = OutlineAndShadowEffect::Pass;
    // In these rows the pass count is (steps + 1, or + 2 with a shadow colour) times the width, a
    // width of 0 counting as 1: 1 step of width 2 without shadow gives (1 + 1) * 2 = 4. The passes
    // alternate between the destination and another target, and the start is chosen so that the
    // last one lands in the destination.
    const std::vector<OutlineCase> cases = {
        {0, 1, 0, {Pass{true, 0, 3}}},
        {0, 1, 0xFFFF0000u, {Pass{false, 0xFFFF0000u, 1}, Pass{true, 0xFFFF0000u, 3}}},
        {2, 1, 0, {Pass{true, 0xFF000002u, 0}, Pass{false, 0xFFFFFFFFu, 0}, Pass{true, 0, 3}}},
        {1, 2, 0, {Pass{false, 0xFF000002u, 0}, Pass{true, 0xFF000002u, 0}, Pass{false, 0, 1}, Pass{true, 0, 3}}},
        {2, 1, 0x80336699u,
         {Pass{false, 0xFF000002u, 0}, Pass{true, 0xFFFFFFFFu, 0}, Pass{false, 0x80336699u, 1},
          Pass{true, 0x80336699u, 3}}},
        // A width of 0 counts as 1: the destination is still written.
        {0, 0, 0, {Pass{true, 0, 3}}},
    };
    // One opaque texel in the middle (and a faint one that stays invisible).
    FloatImage picture(kAaSize, kAaSize);
    picture.At(15, 15)[0] = 0.5f;
    picture.At(15, 15)[3] = 1.0f;
    // Below the 0.02 threshold, and its neighbours' sums are too, so it neither grows nor survives
    // the final pass.
    picture.At(3, 3)[3] = 0.01f;
    for (const OutlineCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.steps << " " << c.width << " " << std::hex << c.shadow);
        // One effect object serves all the cases, so all three settings are written each time.
        outline.m_outlineSteps = c.steps;
        outline.m_stepWidth = c.width;
        outline.m_shadowColour = c.shadow;
        const FloatImage out = Draw(outline, picture);
        // Taken after Draw, because the list describes the most recent render.
        const std::vector<Pass>& drawn = outline.GetLastPasses();
        // Fatal on a mismatch, since the loop below indexes both lists by the same position.
        ASSERT_EQ(drawn.size(), c.passes.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].toDestination, c.passes[i].toDestination) << i;
            EXPECT_EQ(drawn[i].colour, c.passes[i].colour) << i;
            EXPECT_EQ(drawn[i].flags, c.passes[i].flags) << i;
        }
        std::vector<float> alpha(static_cast<std::size_t>(kAaSize) * kAaSize);
        for (int y = 0; y < kAaSize; ++y) {
            for (int x = 0; x < kAaSize; ++x)
                alpha[static_cast<std::size_t>(y) * kAaSize + x] = picture.At(x, y)[3];
        }
        // Bit 0 of the flags selects the shadow rule and bit 1 the final one; the top byte of the
        // colour is the alpha given to grown texels, so 0x80336699 gives 128 / 255.
        for (const Pass& pass : drawn) {
            alpha = GrowOnce(alpha, (pass.flags & 1) != 0, (pass.flags & 2) != 0,
                             static_cast<float>(pass.colour >> 24) / 255.0f);
        }
        // Every case ends in a final pass, so the expected alpha is exactly 0 or 1 and needs no
        // tolerance.
        for (int y = 0; y < kAaSize; ++y) {
            for (int x = 0; x < kAaSize; ++x)
                ASSERT_EQ(out.At(x, y)[3], alpha[static_cast<std::size_t>(y) * kAaSize + x]) << x << "," << y;
        }
        // The opaque texel keeps its colour; the first ring is near-black.
        EXPECT_FLOAT_EQ(out.At(15, 15)[0], 0.5f);
        // (16, 15) touches the opaque texel, so it belongs to the first ring, drawn in 0xFF000002,
        // whose low byte gives a blue of 2 / 255. Without steps there is no ring to check.
        if (c.steps > 0) {
            EXPECT_NEAR(out.At(16, 15)[2], 2.0f / 255.0f, 1e-6f);
        }
    }
}

}  // namespace
}  // namespace kor::graphics
