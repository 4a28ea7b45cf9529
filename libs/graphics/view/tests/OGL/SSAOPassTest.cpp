/*
 * Checks the screen-space ambient occlusion pass by drawing it into a 64 by 64 target and reading
 * the pixels back. Depth images are computed on the CPU with the same projection the render list
 * carries, uploaded as the input target's depth, and turned by the pass into an image whose red
 * channel the tests average or compare. The fixture owns the tuning, pool, input and output that
 * the pass works on, so a test changes the tuning or input first and then calls Run. The mode is
 * static state, so the tests put the earlier mode back.
 */
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/SSAOPass.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace kor::graphics {
namespace {

constexpr int kSsaoSize = 64;
constexpr std::uint32_t kSsaoLookupFeature = static_cast<std::uint32_t>(Feature::VIEWPORTLOOKUPSCALE);
constexpr std::uint32_t kSsaoMsaaFeature = static_cast<std::uint32_t>(Feature::MSAA);
constexpr std::uint32_t kSsaoBlurVerticalFeature = static_cast<std::uint32_t>(Feature::BLUR_VERTICAL);

// The view's camera: 60 degrees, square, near 10 and far 5000, depth -1..1.
math::Matrix4 SsaoTestProjection()
{
    math::Matrix4 projection;
    math::PerspectiveMatrix(projection, static_cast<float>(std::numbers::pi / 3.0), 1.0f, 10.0f, 5000.0f, true);
    return projection;
}

// The depth-buffer value of the view-space point (x, y, z), as the programs store it.
float SsaoDepthOf(const math::Matrix4& p, float x, float y, float z)
{
    // Points are row vectors multiplied from the left, so clip component j sums over column j of
    // the matrix. A w of 1 lets the last row's translation take part.
    const float v[4] = {x, y, z, 1.0f};
    float clip[4];
    for (int j = 0; j < 4; ++j)
        clip[j] = v[0] * p.m[0][j] + v[1] * p.m[1][j] + v[2] * p.m[2][j] + v[3] * p.m[3][j];
    // The divide by w gives -1..1, which is then mapped to the 0..1 range of a depth buffer. With
    // near 10 and far 5000 the mapping is steep: a point at 500 already lands at about 0.98.
    return 0.5f * clip[2] / clip[3] + 0.5f;
}

// Depth images (GL rows, bottom first) of surfaces given as the view depth along each pixel's ray.
std::vector<float> SsaoDepthImage(const std::function<float(float rx, float ry)>& depthAlongRay)
{
    const math::Matrix4 p = SsaoTestProjection();
    std::vector<float> depths(kSsaoSize * kSsaoSize);
    for (int y = 0; y < kSsaoSize; ++y) {
        for (int x = 0; x < kSsaoSize; ++x) {
            // The half-pixel offset samples pixel centres, which keeps the image symmetric: column
            // 0 gives -0.984 and column 63 gives +0.984, so no column falls exactly on the middle.
            const float ndcX = (static_cast<float>(x) + 0.5f) / kSsaoSize * 2.0f - 1.0f;
            const float ndcY = (static_cast<float>(y) + 0.5f) / kSsaoSize * 2.0f - 1.0f;
            // Dividing by the projection's scale gives the sideways distance per unit of depth. At
            // 60 degrees the scale is about 1.732, so rx runs to about 0.57 at the edges.
            const float rx = ndcX / p.m[0][0];
            const float ry = ndcY / p.m[1][1];
            const float z = depthAlongRay(rx, ry);
            // Multiplying the ray by its depth recovers the view-space point. The depth must
            // therefore be measured along the view axis, not as the length of the ray.
            depths[static_cast<std::size_t>(y) * kSsaoSize + x] = SsaoDepthOf(p, rx * z, ry * z, z);
        }
    }
    return depths;
}

// A wall square to the view at depth 500.
std::vector<float> SsaoFlatWall()
{
    return SsaoDepthImage([](float, float) { return 500.0f; });
}

// Two walls meeting at 90 degrees in a vertical inside corner at the middle of the view, 500 away.
std::vector<float> SsaoInsideCorner()
{
    // From x = rx * z follows z + |x| = 500, which is two planes at 45 degrees to the view axis.
    // At rx = 0.5 the depth is 333.3 and x is 166.7, so the crease at rx = 0 is the farthest
    // point.
    return SsaoDepthImage([](float rx, float) { return 500.0f / (1.0f + std::fabs(rx)); });
}

// Builds a complete setting for the pass without a scene: effects, shaders, target pool, one
// full-size viewport and an output target. No input is set here, so each test picks its own
// surface or leaves the input out.
class SSAOPassTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        // The pass needs few features, so the factory supplies a real effect for the viewport
        // lookup scale, placeholders for the two others, and null for anything else.
        m_registry = std::make_unique<EffectRegistry>(
            [](std::uint32_t feature) -> std::unique_ptr<Effect> {
                if (feature == kSsaoLookupFeature)
                    return std::make_unique<ViewportLookupScaleEffect>();
                if (feature == kSsaoMsaaFeature || feature == kSsaoBlurVerticalFeature)
                    return std::make_unique<PlaceholderEffect>();
                return nullptr;
            },
            true);
        m_registry->SetFeature(kSsaoLookupFeature, true);
        m_shaders = std::make_unique<ShaderManager>();
        m_pool = std::make_unique<render::RenderTargetPool>("GlobalRTManager", 16, -1, false);
        m_renderer.context = m_context;
        m_renderer.shaders = m_shaders.get();
        // The pass is given the address of the tuning, which lets the tests edit m_tuning between
        // runs without building a new pass.
        m_pass = std::make_unique<SSAOPass>(&m_tuning, m_pool.get());
        m_output = MakeTarget();
        m_pass->SetOutputTarget(m_output);
        m_list.m_viewports.push_back({0, 0, kSsaoSize, kSsaoSize, 0.0f, 1.0f});
        m_list.m_view.projection = SsaoTestProjection();
        m_list.m_target = m_output.Get();
        // Kept because the mode is static and would otherwise carry over into later tests.
        m_savedMode = SSAOPass::GetMode();
    }

    void TearDown() override
    {
        SSAOPass::SetMode(m_savedMode);
        // The pass was built with a raw pointer to the pool, so it goes before the pool does. The
        // targets and shaders follow while the base fixture is still set up.
        m_pass.reset();
        m_input = {};
        m_output = {};
        m_pool.reset();
        m_shaders.reset();
        m_registry.reset();
        ViewGLFixture::TearDown();
    }

    // A normal-depth input holding depths.
    void SetInput(const std::vector<float>& depths)
    {
        // Each call makes a new target, so a test can switch surfaces between runs and no depth
        // from the previous one remains.
        m_input = kor::MakeShared<render::RenderTarget_OGL>();
        render::TextureDesc colour;
        colour.width = kSsaoSize;
        colour.height = kSsaoSize;
        colour.format = render::TextureFormat_RGBA8;
        colour.mipLevels = 1;
        render::TextureDesc depth = colour;
        // A 32-bit float depth format keeps the computed values; distant surfaces are squeezed
        // close to 1, where a coarser format would lose their shape.
        depth.format = render::TextureFormat_D32F;
        ASSERT_TRUE(m_input->Initialise("GBufferNormalDepth", GL_TEXTURE_2D, &colour, 1, depth,
                                        render::RenderTargetFlag_Synchronous));
        glBindTexture(GL_TEXTURE_2D, m_input->GetDepthStencilTexture()->GetGLName());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // The depths go straight into the texture and no geometry is drawn. The colour texture is
        // allocated but gets no data here.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSsaoSize, kSsaoSize, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        m_pass->SetInputTarget(m_input);
    }

    // Runs the pass as a render list does and answers the red channel of the output (0..1).
    std::vector<float> Run(std::int32_t mode, bool* begun = nullptr)
    {
        SSAOPass::SetMode(mode);
        render::DrawState state;
        const bool ok = m_pass->Begin(state, m_context, *m_registry, m_list, nullptr);
        if (begun != nullptr)
            *begun = ok;
        // Render is called even when Begin declined, so that a test can show that nothing is drawn
        // in that case.
        m_pass->Render(m_renderer, state, *m_registry, m_list, nullptr);
        const std::vector<std::uint8_t> pixels = ReadTarget(*m_output);
        std::vector<float> red(kSsaoSize * kSsaoSize);
        // Pixels are four bytes each with red first. A byte of 255 becomes exactly 1.0, which is
        // why the white checks can compare for equality.
        for (std::size_t i = 0; i < red.size(); ++i)
            red[i] = pixels[i * 4] / 255.0f;
        return red;
    }

    // Gives the output a known value before a run, so that a later white or unchanged image says
    // something about the pass and not about what was there before.
    void FillOutput(float value)
    {
        const render::ClearColourValue colour{{value, value, value, 1.0f}};
        m_context->Clear(m_output.Get(), &colour, 1, 1.0f, 0, 0x4000);
    }

    // Averages a half-open rectangle, which must not be empty because the sum is divided by its
    // area. Columns 30 to 34 and rows 8 to 56 cover 4 * 48 = 192 pixels.
    static float Mean(const std::vector<float>& image, int x0, int x1, int y0, int y1)
    {
        float sum = 0.0f;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x)
                sum += image[static_cast<std::size_t>(y) * kSsaoSize + x];
        }
        return sum / static_cast<float>((x1 - x0) * (y1 - y0));
    }

    AmbientOcclusionTuning m_tuning;
    Renderer m_renderer;
    std::unique_ptr<EffectRegistry> m_registry;
    std::unique_ptr<ShaderManager> m_shaders;
    std::unique_ptr<render::RenderTargetPool> m_pool;
    std::unique_ptr<SSAOPass> m_pass;
    kor::shared_ptr<render::RenderTarget_OGL> m_input;
    kor::shared_ptr<render::RenderTarget_OGL> m_output;
    RenderList m_list;
    std::int32_t m_savedMode = 1;
};

TEST(SSAOPassModeTest, TheGameViewOverrideHoldsForItsFrameOnly)
{
    struct Case {
        std::int32_t level;
        std::int32_t vendor;
        std::int32_t mode;
    };
    // The pairs sit on both sides of each condition: with vendor 1, level 4 gives mode 3 but level
    // 3 gives mode 1, while vendor 5 stays at mode 1 even at level 4.
    for (const Case& c : {Case{4, 1, 3}, Case{7, -1, 3}, Case{3, 1, 1}, Case{4, 5, 1}, Case{0, 5, 1}})
        EXPECT_EQ(SSAOPass::GameViewOverrideMode(c.level, c.vendor), c.mode) << c.level << " " << c.vendor;
    const std::int32_t saved = SSAOPass::GetMode();
    // Mode 2 differs from both results of the override, so seeing it again after the block can
    // only come from the restore.
    SSAOPass::SetMode(2);
    {
        // The override lasts as long as this object, so it needs a name; an unnamed temporary
        // would end with the statement.
        const SSAOPass::ModeOverride frame(SSAOPass::GameViewOverrideMode(4, 1));
        EXPECT_EQ(SSAOPass::GetMode(), 3);
    }
    EXPECT_EQ(SSAOPass::GetMode(), 2);
    SSAOPass::SetMode(saved);
}

TEST_F(SSAOPassTest, NoiseTexturesFollowTheGeneratorAndTile)
{
    // The generator's first two numbers, by hand.
    const std::uint64_t modulus = 1ull << 30;
    // Each number is 31415821 times the previous one plus 1, modulo 2^30, starting from 123456789.
    // States stay below 2^30, so the products fit easily in 64 bits.
    const std::uint64_t first = (31415821ull * 123456789ull + 1) % modulus;
    const std::uint64_t second = (31415821ull * first + 1) % modulus;
    const double u = static_cast<double>(first) / modulus;
    const double v = static_cast<double>(second) / modulus;
    // Scales the number to an eighth of a turn: u = 0.5 gives pi / 8, or 22.5 degrees.
    const double a = u * 2.0 * std::numbers::pi / 8.0;

    float texel[4 * 16] = {};
    glBindTexture(GL_TEXTURE_2D, m_pass->GetRotationTexture()->GetGLName());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texel);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
    // One texel uses two numbers, the first as the cosine and sine of an angle and the second
    // unchanged in blue. Sixteen texels thus take 32 numbers.
    EXPECT_FLOAT_EQ(texel[0], static_cast<float>(std::cos(a)));
    EXPECT_FLOAT_EQ(texel[1], static_cast<float>(std::sin(a)));
    EXPECT_FLOAT_EQ(texel[2], static_cast<float>(v));
    EXPECT_EQ(texel[3], 0.0f);
    EXPECT_EQ(wrap, GL_REPEAT);

    // The sample texture continues the sequence after the 32 numbers of the rotations.
    const SSAOPass::NoiseData noise = SSAOPass::MakeNoise();
    std::uint64_t x = 123456789;
    // 33 steps pass over the 32 rotation numbers and stop on the first one that belongs to the
    // samples.
    for (int i = 0; i < 33; ++i)
        x = (31415821ull * x + 1) % modulus;
    EXPECT_FLOAT_EQ(noise.samples[0], static_cast<float>(static_cast<double>(x) / modulus));
    float samples[2 * 16] = {};
    glBindTexture(GL_TEXTURE_2D, m_pass->GetSampleTexture()->GetGLName());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_FLOAT, samples);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_TRUE(std::equal(std::begin(samples), std::end(samples), noise.samples.begin()));
}

TEST_F(SSAOPassTest, WithoutAnInputTheOutputIsWhiteAndBeginDeclines)
{
    FillOutput(0.25f);
    render::DrawState state;
    // Render has not run yet, so the white image read next must have been written by Begin itself.
    EXPECT_FALSE(m_pass->Begin(state, m_context, *m_registry, m_list, nullptr));
    std::vector<std::uint8_t> cleared = ReadTarget(*m_output);
    EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](std::uint8_t value) { return value == 255; }));
    // Filled again, or the white left by the first Begin would satisfy the second check.
    FillOutput(0.25f);
    bool begun = true;
    const std::vector<float> image = Run(1, &begun);
    EXPECT_FALSE(begun);
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](float value) { return value == 1.0f; }));
    EXPECT_EQ(m_pass->GetOcclusionDraws(), 0u);

    // A list without viewports has nowhere to draw either.
    SetInput(SsaoFlatWall());
    // The input is now present, so the missing viewport is the one reason left to decline.
    m_list.m_viewports.clear();
    EXPECT_FALSE(m_pass->Begin(state, m_context, *m_registry, m_list, nullptr));
}

TEST_F(SSAOPassTest, FlatWallStaysWhiteAndAnInsideCornerDarkens)
{
    // Without the blur the means show the occlusion itself.
    m_tuning.blurEnabled = false;
    for (const std::int32_t mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        SetInput(SsaoFlatWall());
        const std::vector<float> wall = Run(mode);
        SetInput(SsaoInsideCorner());
        const std::vector<float> corner = Run(mode);
        // Leaves out an 8-pixel border, so the image edges do not affect the mean.
        const float wallMean = Mean(wall, 8, 56, 8, 56);
        EXPECT_GT(wallMean, 0.95f);
        // Along the crease, the walls see each other.
        const float creaseMean = Mean(corner, 30, 34, 8, 56);
        // Columns 30 to 33 straddle the crease, which lies between 31 and 32. The margin of 0.1 is
        // about 25 steps of an 8-bit channel, well beyond rounding.
        EXPECT_LT(creaseMean, wallMean - 0.1f);
        // Away from the crease the corner's walls are flat again.
        EXPECT_GT(Mean(corner, 2, 6, 8, 56), creaseMean);
    }
    // The noise tile is 4 texels wide and high, so its inverse size is 1 / 4.
    const SSAOPass::Constants& constants = m_pass->GetLastConstants();
    for (const float value : constants.inverseNoiseSize)
        EXPECT_EQ(value, 0.25f);
}

TEST_F(SSAOPassTest, ModesBlurOnlyAfterHorizonOcclusion)
{
    SetInput(SsaoInsideCorner());
    m_tuning.blurEnabled = true;
    Run(1);
    EXPECT_EQ(m_pass->GetBlurDraws(), 0u);  // mode 1 never blurs
    EXPECT_EQ(m_pass->GetOcclusionDraws(), 1u);
    const std::vector<float> blurred = Run(2);
    // The draw counters add up over runs: this run brings two blur draws, and the unblurred run
    // below must leave the total at 2.
    EXPECT_EQ(m_pass->GetBlurDraws(), 2u);

    m_tuning.blurEnabled = false;
    const std::vector<float> raw = Run(2);
    EXPECT_EQ(m_pass->GetBlurDraws(), 2u);
    EXPECT_NE(raw, blurred);
    // The blur keeps the crease dark.
    EXPECT_LT(Mean(blurred, 30, 34, 8, 56), Mean(blurred, 2, 6, 8, 56));

    // Mode 4 draws nothing and leaves the image.
    FillOutput(0.5f);
    const std::vector<float> untouched = Run(4);
    // 0.5 falls between two 8-bit values, hence the tolerance of one step.
    EXPECT_NEAR(untouched[0], 0.5f, 1.0f / 255.0f);
    EXPECT_EQ(m_pass->GetOcclusionDraws(), 3u);
}

TEST_F(SSAOPassTest, TwoRadiiKeepTheDarkerValuePerPixel)
{
    SetInput(SsaoInsideCorner());
    // Blurring would mix neighbouring pixels, and the minimum of two blurred images is not the
    // blur of their minimum.
    m_tuning.blurEnabled = false;
    // Each radius alone, as mode 2 draws it.
    const AmbientOcclusionTuning saved = m_tuning;
    const std::vector<float> first = Run(2);
    // Moves the second radius's settings into the first slot, so that mode 2 draws them alone.
    m_tuning.hbaoRadius = saved.secondHbaoRadius;
    m_tuning.hbaoAngleBias = saved.secondHbaoAngleBias;
    m_tuning.hbaoPower = saved.secondHbaoPower;
    const std::vector<float> second = Run(2);
    m_tuning = saved;
    const std::vector<float> both = Run(3);
    // If both radii gave the same image, the minimum below would prove nothing.
    ASSERT_NE(first, second);
    // Values of 0.8 and 0.6 must give 0.6, not their product or average; one 8-bit step is allowed
    // for rounding.
    for (std::size_t i = 0; i < both.size(); ++i)
        ASSERT_NEAR(both[i], std::min(first[i], second[i]), 1.0f / 255.0f) << i;
}

}  // namespace
}  // namespace kor::graphics
