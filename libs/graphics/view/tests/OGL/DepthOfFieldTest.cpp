// The depth-of-field effect on the real renderer (Mesa under Xvfb), driven through the controller
// with a synthetic depth ramp: the focus map against the CPU, the defaults' blur limits, the blur
// sources and the sizes of the targets.
#include "core/math/Matrix.h"
#include "graphics/view/postprocess/DepthOfFieldEffect.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/testing/PostFloatImages.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

namespace kor::graphics {
namespace {

using testing::FloatImage;

// Runs the depth-of-field effect inside a real post-process chain and checks the result against a
// small CPU model. A ramp supplies view depths, one helper turns them into depth-buffer values for
// the GPU, and another works out the near and far blur amounts expected at the same depths. The
// fixture builds the pool, controller and effect, and its run helper sends noise through the chain
// and keeps that noise for comparison. Tests then read the output or the effect's own targets, so
// the chain has to run before a target is read. These two planes feed both the projection matrix
// and the depth formula, which must agree.
constexpr float kDofNear = 10.0f;
constexpr float kDofFar = 60000.0f;

// The view depth of column x of a ramp width wide: 500 to 40,000, geometrically.
float DofRampDepth(int x, int width)
{
    // The exponent goes from 0 at the left column to 1 at the right one: with 64 columns, x = 0
    // gives 500, x = 20 about 2010 and x = 63 gives 500 * 80 = 40,000. The width must be at least
    // 2, or the division is by zero.
    return 500.0f * std::pow(80.0f, static_cast<float>(x) / static_cast<float>(width - 1));
}

// The depth-buffer value of a view depth for the test's projection.
float DofWindowDepth(float z) { return kDofFar * (z - kDofNear) / (z * (kDofFar - kDofNear)); }

// The CPU reference curve: 0 up to e0, 1 from e1 and a cubic between them. Edges 0 and 10 give
// 0.15625 at x = 2.5 and 0.5 at x = 5.
float DofCpuSmoothstep(float e0, float e1, float x)
{
    // An empty range becomes a hard step at e0 instead of a division by zero. Written as a
    // negation, the test also takes this path when an edge is NaN.
    if (!(e1 > e0))
        return x >= e0 ? 1.0f : 0.0f;
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// (near, far) of the focus function for view depth z.
std::pair<float, float> DofCpuFocus(const DepthOfFieldParameters& p, float z)
{
    // Positive behind the focal plane, negative in front of it. With a focal distance of 5500 and
    // a far start of 9800, a depth of 15300 gives 9800, the last distance with no far blur.
    const float v = z - p.focalDistance;
    // The sign is flipped so that the near limits are also positive distances from the focal
    // plane. A side that is switched off gives 0 at any depth.
    const float nearAmount = p.nearBlur ? DofCpuSmoothstep(p.nearBlurStart, p.nearBlurStart + p.nearBlurRange, -v) : 0.0f;
    const float farAmount = p.farBlur ? DofCpuSmoothstep(p.farBlurStart, p.farBlurStart + p.farBlurRange, v) : 0.0f;
    return {nearAmount, farAmount};
}

class DepthOfFieldTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        // Without a window nothing below is built, and TearDown makes the same check before it
        // touches these members.
        if (!m_window)
            return;
        // The copy must be taken before the next statement changes the device's caps, because
        // TearDown writes it back.
        m_caps = m_device->deviceCaps;
        // Byte focus maps: the comparisons below are to 1/255.
        m_device->deviceCaps.m_renderableRGB565 = false;
        m_pool = std::make_unique<render::RenderTargetPool>("GlobalRTManager", 32, -1, false);
        m_controller = std::make_unique<PostProcessController>(m_pool.get());
        // A clock fixed at zero keeps elapsed time out of the results.
        m_controller->SetClock([] { return std::uint64_t{0}; });
        ASSERT_TRUE(m_controller->CreateEffects());
        m_effect = kor::MakeShared<DepthOfFieldEffect>();
        ASSERT_TRUE(m_effect->CreateResources());
        m_effect->m_enabled = true;
        // The tests read the effect's targets after Process has returned, so the targets have to
        // outlive the run.
        m_effect->m_keepTargets = true;
        m_controller->AddEffect(m_effect);
        math::Matrix4 projection;
        // Must use the same planes as DofWindowDepth; otherwise the depths written to the texture
        // would decode to other view depths than the CPU model uses.
        math::PerspectiveMatrix(projection, 1.0f, 1.0f, kDofNear, kDofFar, true);
        render::ViewTransforms::SetFromMatrices(m_transforms, math::Matrix4{}, projection);
    }
    void TearDown() override
    {
        // The controller was given a raw pointer to the pool, so the pool goes after it. The saved
        // caps return before the base class tears down.
        if (m_window) {
            m_controller->Shutdown();
            m_effect->ReleaseResources();
            m_effect = {};
            m_controller.reset();
            m_pool.reset();
            m_device->deviceCaps = m_caps;
        }
        ViewGLFixture::TearDown();
    }

    // Runs the chain over a noisy picture of width x height with the depth ramp along x.
    FloatImage Run(const PostProcessSettings& record, int width, int height)
    {
        m_effect->ApplySettings(record);
        // A fixed seed gives the same noise on each run of a given size, so a failure can be
        // repeated.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(0.0f, 2.0f);
        // Kept in a member because the tests compare the output with it pixel by pixel. Noise
        // differs strongly between neighbours, so a blur shows up clearly.
        m_source = FloatImage::Of(width, height, [&](int, int, float* t) {
            t[0] = value(random);
            t[1] = value(random);
            t[2] = value(random);
        });
        kor::shared_ptr<render::Texture_OGL> source = testing::MakeFloatTexture(m_source);
        std::vector<float> depths(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            // Depth depends on the column alone, so all rows are alike and a test may look at a
            // single row of the focus map.
            for (int x = 0; x < width; ++x)
                depths[static_cast<std::size_t>(y) * width + x] = DofWindowDepth(DofRampDepth(x, width));
        }
        auto depth = kor::MakeShared<render::Texture_OGL>(GL_TEXTURE_2D);
        render::TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = render::TextureFormat_D32F;
        // The size is in bytes. EXPECT is used since a fatal ASSERT cannot appear in a function
        // that returns a value.
        EXPECT_TRUE(depth->Create(desc, depths.data(), depths.size() * sizeof(float)));
        kor::shared_ptr<render::RenderTarget_OGL> destination =
            testing::AcquireFloatTarget(*m_pool, "DofDestination", width, height);
        const render::Viewport viewport{0, 0, width, height, 0.0f, 1.0f};
        m_controller->Process(*m_context, destination.Get(), source.Get(), depth.Get(), viewport, m_transforms, 0.0f);
        // The pixels are read back before the target returns to the pool, where it may be handed
        // out again.
        FloatImage out = testing::ReadFloatTexture(*destination->GetColourTextures()[0]);
        m_pool->Release(destination);
        return out;
    }
    // As the tests use it, index 0 is a blur target and indices 2 and 3 are focus maps; in map 2,
    // channel 0 holds the near amount and channel 1 the far amount.
    FloatImage Target(std::size_t index) { return testing::ReadFloatTexture(*m_effect->GetTarget(index)->GetColourTextures()[0]); }
    // The focus map's largest difference from the CPU focus function.
    float FocusError(const DepthOfFieldParameters& p, int width)
    {
        const FloatImage focus = Target(2);
        float worst = 0.0f;
        for (int y = 0; y < focus.height; ++y) {
            for (int x = 0; x < focus.width; ++x) {
                // The depth texel the focus texel's centre lands on.
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(focus.width);
                // A picture 64 wide has a focus map 8 wide: texel 0 has u = 0.0625 and lands on
                // column 4, texel 7 has u = 0.9375 and lands on column 60. The clamp keeps the
                // index inside the ramp.
                const int dx = std::min(static_cast<int>(u * static_cast<float>(width)), width - 1);
                const auto [nearAmount, farAmount] = DofCpuFocus(p, DofRampDepth(dx, width));
                worst = std::max({worst, std::fabs(focus.At(x, y)[0] - nearAmount),
                                  std::fabs(focus.At(x, y)[1] - farAmount)});
            }
        }
        return worst;
    }

    render::DeviceCaps m_caps;
    std::unique_ptr<render::RenderTargetPool> m_pool;
    std::unique_ptr<PostProcessController> m_controller;
    kor::shared_ptr<DepthOfFieldEffect> m_effect;
    render::ViewTransforms m_transforms;
    // The noise of the latest Run; a further Run replaces it.
    FloatImage m_source;
};

TEST_F(DepthOfFieldTest, BlockHoldsTheNanMarkerAndTheDepthOfTheProjection)
{
    const DepthOfFieldParameters defaults = DepthOfFieldParameters::From({});
    const DepthOfFieldEffect::Block block =
        DepthOfFieldEffect::MakeBlock(defaults, 8, 4, &m_transforms.uProjectionMatrix.m[0][0]);
    static_assert(sizeof(DepthOfFieldEffect::Block) == DepthOfFieldEffect::kBlockSize);
    EXPECT_TRUE(std::isnan(block.nan));
    // A NaN never compares equal to itself, so the exact bit pattern is compared as an integer;
    // isnan alone would accept any NaN.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(block.nan), 0x7FC00000u);
    EXPECT_EQ(block.dofParams[0], -1.0f) << "the near blur is off by default";
    EXPECT_EQ(block.dofParams[1], -1.0f);
    EXPECT_EQ(block.dofParams[2], 9800.0f);
    EXPECT_EQ(block.bokehParams[0], 1000000.0f);
    EXPECT_FLOAT_EQ(block.focusSize[0], 1.0f / 8.0f);
    // The tolerance is relative, 60 units on 60,000, to allow for float rounding when the planes
    // are recovered from the matrix.
    EXPECT_NEAR(block.zBufferParams[2], kDofFar, kDofFar * 1e-3f);
    EXPECT_NEAR(block.zBufferParams[1], kDofNear - kDofFar, kDofFar * 1e-3f);
    // Round trip from view depth to window depth and back. For z = 20, d is about 0.50008 and the
    // denominator about 60000 - 30000 = 30000, so the numerator has to be near 600000, the product
    // of the two planes.
    for (float z : {20.0f, 5500.0f, 30000.0f}) {
        const float d = DofWindowDepth(z);
        EXPECT_NEAR(block.zBufferParams[0] / (block.zBufferParams[1] * d + block.zBufferParams[2]), z, z * 1e-3f);
    }
}

TEST_F(DepthOfFieldTest, DefaultsBlurBeyondTheFarLimitAndLeaveNearerPixelsSharp)
{
    PostProcessSettings record;
    const FloatImage out = Run(record, 64, 64);
    const DepthOfFieldParameters p = m_effect->GetParameters();
    // One byte step is the finest difference the focus map can hold, hence the limit.
    EXPECT_LT(FocusError(p, 64), 1.0f / 255.0f);
    const FloatImage focus = Target(2);
    for (int x = 0; x < focus.width; ++x) {
        // The integer form of the texel-centre mapping in FocusError: x = 0 gives column 4, x = 6
        // column 52 (depth about 18,600) and x = 7 column 60 (about 32,500). Depths between the
        // two limits are partly blurred, so FocusError alone covers them.
        const float z = DofRampDepth(std::min((2 * x + 1) * 64 / (2 * focus.width), 63), 64);
        if (z > 24300.0f) {
            EXPECT_EQ(focus.At(x, 0)[1], 1.0f) << z;
        }
        if (z < 15300.0f) {
            EXPECT_EQ(focus.At(x, 0)[1], 0.0f) << z;
        }
        EXPECT_EQ(focus.At(x, 0)[0], 0.0f) << "no near blur";
    }
    float farChange = 0.0f;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float z = DofRampDepth(x, 64);
            for (int c = 0; c < 3; ++c) {
                const float change = std::fabs(out.At(x, y)[c] - m_source.At(x, y)[c]);
                // Stricter than the focus map suggests: columns 48 and 49 are nearer than 15300
                // but lie under a focus texel sampled at column 52, beyond it, and still have to
                // stay sharp.
                if (z < 15300.0f) {
                    ASSERT_LT(change, 1e-5f) << x << " " << y;
                }
                // The largest change is what counts, as a single noisy pixel may happen to lie
                // close to its blurred value.
                if (z > 24300.0f)
                    farChange = std::max(farChange, change);
            }
        }
    }
    EXPECT_GT(farChange, 0.1f) << "distant pixels are blurred";
}

TEST_F(DepthOfFieldTest, NearBlurSwitchedOnCoversPixelsNearerThanTwoThousand)
{
    PostProcessSettings record;
    record.nearBlur = true;
    const FloatImage out = Run(record, 64, 64);
    float nearChange = 0.0f;
    for (int y = 0; y < 64; ++y) {
        // The loop ends on depth, not on the width: columns 0 to 19 are nearer than 2000, and the
        // ramp passes that limit well inside the picture.
        for (int x = 0; DofRampDepth(x, 64) < 2000.0f; ++x)
            nearChange = std::max(nearChange, std::fabs(out.At(x, y)[0] - m_source.At(x, y)[0]));
    }
    EXPECT_GT(nearChange, 0.1f) << "near pixels are blurred";
    const DepthOfFieldParameters p = m_effect->GetParameters();
    EXPECT_LT(FocusError(p, 64), 1.0f / 255.0f);
    const FloatImage focus = Target(2);
    const float z0 = DofRampDepth(4, 64);  // the first focus texel's depth texel
    ASSERT_LT(z0, 2000.0f);
    EXPECT_EQ(focus.At(0, 0)[0], 1.0f);
    // Brackets the limit from both sides: full near blur at 1999, slightly less at 2001.
    EXPECT_EQ(DofCpuFocus(p, 1999.0f).first, 1.0f);
    EXPECT_LT(DofCpuFocus(p, 2001.0f).first, 1.0f);
}

TEST_F(DepthOfFieldTest, HalfResolutionChoosesTheBlurSourceAndFocusMapsFollowTheShift)
{
    PostProcessSettings record;
    record.halfResolutionBlur = false;
    // Applied here as well as in Run because the input flags are checked before the chain has run.
    m_effect->ApplySettings(record);
    EXPECT_EQ(DepthOfFieldEffect::BlurSourceLevel(1, false), 1) << "downsample level 0";
    EXPECT_NE(m_effect->GetInputFlags() & PostProcessInput_SceneDownsample, 0u);
    Run(record, 64, 64);
    EXPECT_EQ(m_effect->GetTarget(0)->GetColourTextures()[0]->GetDesc().width, 32);

    record.halfResolutionBlur = true;
    m_effect->ApplySettings(record);
    EXPECT_EQ(DepthOfFieldEffect::BlurSourceLevel(1, true), 0) << "the full-size source";
    // Equality rather than a bit test: with the full-size source the effect must ask for depth and
    // nothing else, so the downsample request has to be gone.
    EXPECT_EQ(m_effect->GetInputFlags(), std::uint32_t(PostProcessInput_Depth));
    // Neither side is a multiple of 8, which shows the rounding: 100 / 8 = 12.5 gives 12 and 60 /
    // 8 = 7.5 gives 7.
    Run(record, 100, 60);
    EXPECT_EQ(m_effect->GetTarget(0)->GetColourTextures()[0]->GetDesc().width, 50) << "half the source";
    for (std::size_t focus : {2u, 3u}) {
        const render::TextureDesc& desc = m_effect->GetTarget(focus)->GetColourTextures()[0]->GetDesc();
        EXPECT_EQ(desc.width, 12);
        EXPECT_EQ(desc.height, 7);
    }
}

TEST_F(DepthOfFieldTest, WithoutADepthThePictureGoesOnSharp)
{
    m_effect->ApplySettings(PostProcessSettings{});
    // A gradient, since a flat colour would look the same blurred or not. Red reaches 3.1 and
    // green 6.2, so clamping to 1 would fail the comparison too.
    const FloatImage picture = FloatImage::Of(32, 32, [](int x, int y, float* t) {
        t[0] = static_cast<float>(x) * 0.1f;
        t[1] = static_cast<float>(y) * 0.2f;
        t[2] = 0.5f;
    });
    kor::shared_ptr<render::Texture_OGL> source = testing::MakeFloatTexture(picture);
    kor::shared_ptr<render::RenderTarget_OGL> destination = testing::AcquireFloatTarget(*m_pool, "DofDestination", 32, 32);
    const render::Viewport viewport{0, 0, 32, 32, 0.0f, 1.0f};
    // Process is called directly because Run always supplies a depth texture. The null depth must
    // leave a plain copy of the source in the destination.
    m_controller->Process(*m_context, destination.Get(), source.Get(), nullptr, viewport, m_transforms, 0.0f);
    EXPECT_LT(testing::MaxRgbDifference(testing::ReadFloatTexture(*destination->GetColourTextures()[0]), picture), 1e-5f);
    m_pool->Release(destination);
}

TEST_F(DepthOfFieldTest, BothBlursOffOrNoCompositeProgramIsNotEnabled)
{
    PostProcessSettings record;
    // Near blur is already off by default, so this leaves neither side on, although m_enabled
    // stays true from SetUp.
    record.farBlur = false;
    m_effect->ApplySettings(record);
    EXPECT_FALSE(m_effect->IsEnabled());
    record.farBlur = true;
    m_effect->ApplySettings(record);
    EXPECT_TRUE(m_effect->IsEnabled());
    // The settings still ask for blur here, so the result depends on the released resources alone.
    // TearDown releases a second time, which therefore has to be harmless.
    m_effect->ReleaseResources();
    EXPECT_FALSE(m_effect->IsEnabled());
}

}  // namespace
}  // namespace kor::graphics
