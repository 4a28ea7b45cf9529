// The luminance measurement and adaptation, the bright pass and the downsample chains on the real
// renderer (Mesa under Xvfb), against CPU references.
#include "graphics/view/ViewRenderTargets.h"
#include "graphics/view/postprocess/LuminanceAdaptation.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/postprocess/PostProcessPasses.h"
#include "graphics/view/postprocess/PostProcessQuadDraw.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace kor::graphics {
namespace {

struct Rgb {
    float r, g, b;
};

// The weights add up to 1, so a grey colour has its own value as luminance. The colour 0.3, 0.5,
// 0.2 gives 0.06375 + 0.3577 + 0.01442, about 0.436. Negative sums are cut to 0.
float LuminanceOfRgb(const Rgb& c) { return std::max(0.2125f * c.r + 0.7154f * c.g + 0.0721f * c.b, 0.0f); }

// Gives the tests a render target pool and a quad, and lets them switch device capabilities off to
// force a variant. The tests change the shared device's capabilities directly, so the fixture
// keeps a copy from SetUp and puts it back in TearDown.
class LuminanceAdaptationTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        // Without a window nothing below is made; TearDown asks the same question before it
        // touches the device.
        if (!m_window)
            return;
        // Copied before a test body can change anything, so m_caps keeps what the device really
        // offers.
        m_caps = m_device->deviceCaps;
        m_pool = std::make_unique<render::RenderTargetPool>("GlobalRTManager", 64, -1, false);
        m_quad = std::make_unique<render::QuadGeometry>();
    }
    void TearDown() override
    {
        if (m_window) {
            // The quad and the pool go before the base fixture's TearDown, and the capabilities
            // are restored before it too.
            m_quad.reset();
            m_pool.reset();
            m_device->deviceCaps = m_caps;
        }
        ViewGLFixture::TearDown();
    }

    // The device without compute shaders; without float targets too when noFloat.
    void ForceFragment(bool noFloat)
    {
        // Flags are switched off here and never on again: a call with false after one with true
        // leaves the float targets disabled. A test that needs both states has to restore m_caps
        // in between.
        m_device->deviceCaps.m_GLComputeShader = false;
        if (noFloat) {
            // Both flags have to go. With the half-float one alone cleared, the luminance targets
            // still find the 32-bit float format.
            m_device->deviceCaps.m_renderableRGBA16F = false;
            m_device->deviceCaps.m_renderableRGBA32F = false;
        }
    }

    // Asks the colour function once for each texel, row 0 first, and sets alpha to 1. The texture
    // holds 32-bit floats, so sources far above 1, such as exp(15.9), arrive without clipping.
    kor::shared_ptr<render::Texture_OGL> MakeSource(int width, int height, const std::function<Rgb(int, int)>& colour)
    {
        std::vector<float> texels(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Rgb c = colour(x, y);
                float* t = &texels[(static_cast<std::size_t>(y) * width + x) * 4];
                t[0] = c.r;
                t[1] = c.g;
                t[2] = c.b;
                t[3] = 1.0f;
            }
        }
        auto texture = kor::MakeShared<render::Texture_OGL>(GL_TEXTURE_2D);
        render::TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.format = render::TextureFormat_RGBA32F;
        // EXPECT and not ASSERT, because gtest's ASSERT macros can be used only in functions that
        // return void. A failed creation is recorded and the texture is returned all the same.
        EXPECT_TRUE(texture->Create(desc, texels.data(), texels.size() * sizeof(float)));
        return texture;
    }

    // RGBA floats of a texture, row 0 first.
    static std::vector<float> ReadFloats(render::Texture_OGL* texture)
    {
        const render::TextureDesc& desc = texture->GetDesc();
        std::vector<float> values(static_cast<std::size_t>(desc.width) * desc.height * 4);
        GLint previous = 0;
        // The read framebuffer is saved and bound again at the end, so a read between two passes
        // does not change the state they find.
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->GetGLName(), 0);
        // GL fills the channels a format lacks: a one-channel texture reads as its value, 0, 0, 1.
        // Four floats per texel therefore hold for the float and the packed targets alike.
        glReadPixels(0, 0, desc.width, desc.height, GL_RGBA, GL_FLOAT, values.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
        glDeleteFramebuffers(1, &framebuffer);
        return values;
    }
    // The depths of a depth texture, row 0 first. The driver's read-back through a framebuffer made
    // for it does not always wait for the draw into the texture that came just before (now and then
    // it returned the cleared values, and the same read after a finish the drawn ones): the drawing
    // is finished first.
    static std::vector<float> ReadDepths(render::Texture_OGL* texture, int width, int height)
    {
        std::vector<float> depths(static_cast<std::size_t>(width) * height);
        glFinish();
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture->GetGLName(), 0);
        // The size comes from the caller and has to be that of the texture's level 0. The read
        // binding is 0 after this function, unlike after ReadFloats.
        glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        return depths;
    }
    // The single value of a 1 x 1 luminance texture in the object's encoding.
    static float ReadValue(const LuminanceAdaptation& adaptation, render::Texture_OGL* texture)
    {
        // The encoding decides what the four floats mean: the packed form needs all of them, the
        // float form has its value in red alone.
        const std::vector<float> v = ReadFloats(texture);
        if (adaptation.GetEncoding() == LuminanceEncoding_PackedRGBA8)
            return Unpack(v.data());
        return v[0];
    }
    // The shaders' RGBA8 packing read back (channels as read, 0..1).
    static float Unpack(const float* rgba)
    {
        // Alpha carries the coarsest part and red the finest, each channel weighing 1/256 of the
        // next one up. Bytes 0, 0, 128, 64 read as 0, 0, 0.50196, 0.25098 and give 0.25098 +
        // 0.50196 / 256, about 0.25294.
        return rgba[0] / 16777216.0f + rgba[1] / 65536.0f + rgba[2] / 256.0f + rgba[3];
    }
    std::size_t Leased() const
    {
        // The pool's entry holds one reference itself, so a count above 1 means somebody else
        // still holds the target. The tests compare this number to see that failed objects give
        // their targets back and that repeated calls take no more.
        std::size_t count = 0;
        for (const render::RenderTargetPool::Entry& entry : m_pool->GetEntries())
            count += entry.target.UseCount() > 1 ? 1 : 0;
        return count;
    }
    // Makes a variant with its resources ready. It receives raw pointers to the pool and the quad;
    // as a local of the test body it is gone before TearDown frees those two.
    template <class T>
    std::unique_ptr<T> Make()
    {
        auto adaptation = std::make_unique<T>(m_pool.get(), m_quad.get());
        EXPECT_TRUE(adaptation->CreateResources());
        return adaptation;
    }

    // The capabilities as found in SetUp. Tests ask this copy when they need to know what the
    // device can do after they have altered deviceCaps.
    render::DeviceCaps m_caps;
    std::unique_ptr<render::RenderTargetPool> m_pool;
    std::unique_ptr<render::QuadGeometry> m_quad;
};

// The geometric mean the fragment variant computes for a source of width x height: the luminance
// of each 3 x 3 box (nearest texels, clamped) at 64 x 64 points, logs averaged.
double FragmentReference(const std::function<Rgb(int, int)>& colour, int width, int height)
{
    // The boxes are placed as the shader places them. For a height of 96 the first row point is
    // 0.5 / 64 * 96 = 0.75, so its three rows are floor(-0.25), 0 and 1; the first is clamped and
    // row 0 counts twice. For a width of 128 the first column point is 1, which takes columns 0, 1
    // and 2.
    double sum = 0.0;
    for (int oy = 0; oy < 64; ++oy) {
        for (int ox = 0; ox < 64; ++ox) {
            const double u = (ox + 0.5) / 64.0, v = (oy + 0.5) / 64.0;
            Rgb mean{0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = std::clamp(static_cast<int>(std::floor(u * width + dx)), 0, width - 1);
                    const int y = std::clamp(static_cast<int>(std::floor(v * height + dy)), 0, height - 1);
                    const Rgb c = colour(x, y);
                    // The colour is averaged first and the log taken once per box. Taking the log
                    // of single texels would give a lower mean wherever a box covers two different
                    // colours.
                    mean.r += c.r / 9.0f;
                    mean.g += c.g / 9.0f;
                    mean.b += c.b / 9.0f;
                }
            }
            // The small offset keeps the log of a black box finite, at log(0.00001), about -11.5.
            sum += std::log(std::max(LuminanceOfRgb(mean) + 0.00001, 0.00001));
        }
    }
    // The exponential of the mean of the 4096 logs is the geometric mean.
    return std::exp(sum / (64.0 * 64.0));
}

// Walks down the format choices by taking capabilities away step by step: half float, then 32-bit
// float, then packed bytes, which are offered to the fragment stage alone.
TEST_F(LuminanceAdaptationTest, TargetsFallBackFromHalfFloatToPackedBytes)
{
    auto [half, halfEncoding] = CreateLuminanceTarget(*m_pool, "L", 1, 1, kLuminanceComputeStage);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->GetColourTextures()[0]->GetDesc().format, render::TextureFormat_R16F);
    EXPECT_EQ(halfEncoding, LuminanceEncoding_Float);
    m_pool->Release(half);

    // With just the half-float flag cleared the choice moves one step, to the 32-bit format. The
    // flags speak of RGBA formats, yet they also steer the choice of one-channel targets.
    m_device->deviceCaps.m_renderableRGBA16F = false;
    auto [single, singleEncoding] = CreateLuminanceTarget(*m_pool, "L", 1, 1, kLuminanceFragmentStage);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->GetColourTextures()[0]->GetDesc().format, render::TextureFormat_R32F);
    m_pool->Release(single);

    ForceFragment(true);
    // The stage is part of the request: with the same capabilities the compute stage gets no
    // target here, while the fragment stage below gets bytes.
    auto [none, noneEncoding] = CreateLuminanceTarget(*m_pool, "L", 1, 1, kLuminanceComputeStage);
    EXPECT_FALSE(none) << "compute writes only single-channel float images";
    auto [bytes, bytesEncoding] = CreateLuminanceTarget(*m_pool, "L", 1, 1, kLuminanceFragmentStage);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->GetColourTextures()[0]->GetDesc().format, render::TextureFormat_RGBA8);
    EXPECT_EQ(bytesEncoding, LuminanceEncoding_PackedRGBA8);
    m_pool->Release(bytes);
}

// Checks the CPU formula by itself first, since the GPU tests further down use it as their
// reference.
TEST_F(LuminanceAdaptationTest, CpuStepHoldsAtSpeedOrTimeZeroAndFollowsTheTimeConstant)
{
    // Zero and negative speeds become a multiplier of 0, which stops the adaptation instead of
    // dividing by 0. A positive speed acts as a divisor: 4 gives 0.25, so a larger number adapts
    // more slowly.
    EXPECT_EQ(ExposureSpeedMultiplier(0.0f), 0.0f);
    EXPECT_EQ(ExposureSpeedMultiplier(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(ExposureSpeedMultiplier(4.0f), 0.25f);
    // The arguments are the measured average, the current value, the time step and the multiplier.
    // With either of the last two at 0 the current value 2.0 comes back exactly.
    EXPECT_EQ(AdaptLuminanceStep(0.5f, 2.0f, 0.016f, 0.0f), 2.0f);
    EXPECT_EQ(AdaptLuminanceStep(0.5f, 2.0f, 0.0f, 2.0f), 2.0f);
    // Dark average: tau near 0.2; one second at speed 1 moves nearly all the way.
    const float r = 0.04f / (0.04f + 0.01f);
    // For the average 0.01, r is 0.04 / 0.05 = 0.8 and tau is 0.16 + 0.08 = 0.24. A step of 0.1
    // then covers 1 - exp(-0.1 / 0.24), about 0.34 of the way from 1.0 to 0.01, and ends near
    // 0.663.
    const float tau = 0.2f * r + 0.4f * (1.0f - r);
    EXPECT_NEAR(AdaptLuminanceStep(0.01f, 1.0f, 0.1f, 1.0f), 1.0f + (0.01f - 1.0f) * (1.0f - std::exp(-0.1f / tau)),
                1e-6f);
    // A black average with a black current value ends at the floor and not at 0.
    EXPECT_EQ(AdaptLuminanceStep(0.0f, 0.0f, 1.0f, 1.0f), kLuminanceFloor);
}

// The time step is 0 throughout, so the adapted value holds and the measured average is what is
// under test.
TEST_F(LuminanceAdaptationTest, ComputeMeasuresAnySizeAtTheSamePointsAndBlackAtTheFloor)
{
    if (!m_device->deviceCaps.m_GLComputeShader)
        GTEST_SKIP() << "no compute shaders";
    std::unique_ptr<ComputeLuminanceAdaptation> adaptation = Make<ComputeLuminanceAdaptation>();
    EXPECT_EQ(adaptation->GetTargetFormat(), render::TextureFormat_R16F);
    const Rgb colour{0.3f, 0.5f, 0.2f};
    const float y = LuminanceOfRgb(colour);
    // One source is tiny and one large; the same flat colour has to give the same average whatever
    // the size. The tolerance of a thousandth leaves room for half-float rounding, which is at
    // most about 1 in 2048.
    for (int size : {16, 1024}) {
        SCOPED_TRACE(size);
        kor::shared_ptr<render::Texture_OGL> source = MakeSource(size, size, [&](int, int) { return colour; });
        adaptation->Adapt(*m_context, source.Get(), 0.0f, 1.0f, nullptr);
        EXPECT_NEAR(ReadValue(*adaptation, adaptation->GetAverageLuminanceTexture()), y, y * 1e-3f);
    }
    // A source that is neither square nor a power of two, and black: the measurement must end at
    // the floor instead of 0 or a value that is not finite.
    kor::shared_ptr<render::Texture_OGL> black = MakeSource(40, 24, [](int, int) { return Rgb{0, 0, 0}; });
    adaptation->Adapt(*m_context, black.Get(), 0.0f, 1.0f, nullptr);
    EXPECT_NEAR(ReadValue(*adaptation, adaptation->GetAverageLuminanceTexture()), kLuminanceFloor,
                kLuminanceFloor * 1e-2f);
}

// Both variants: the pair starts at 1.0, follows the CPU step for 30 frames of 16 ms, holds at
// speed 0 and time 0, and the two physical targets alternate.
void ExpectAdaptationFollowsTheCpuStep(LuminanceAdaptationTest& test, LuminanceAdaptation& adaptation,
                                       render::RenderContext& context, render::Texture_OGL* source, float average,
                                       const std::function<float(const LuminanceAdaptation&, render::Texture_OGL*)>& read,
                                       float tolerance)
{
    (void)test;
    // A new object's pair starts at 1.0, so the reference has to start there as well.
    float expected = 1.0f;
    render::Texture_OGL* lastWritten = nullptr;
    for (int frame = 0; frame < 30; ++frame) {
        adaptation.Adapt(context, source, 0.016f, 0.8f, nullptr);
        // The step is fed with the average read back from the GPU and not with the ideal one, so
        // an error in the measurement cannot pass for an error in the adaptation.
        const float measured = read(adaptation, adaptation.GetAverageLuminanceTexture());
        const float before = expected;
        expected = AdaptLuminanceStep(measured, expected, 0.016f, ExposureSpeedMultiplier(0.8f));
        render::Texture_OGL* written = adaptation.GetAdaptedLuminanceTexture();
        // Writing the same texture twice running would mean reading and writing one target in a
        // single pass; the pair has to swap on every call.
        EXPECT_NE(written, lastWritten) << "frame " << frame;
        if (lastWritten != nullptr) {
            EXPECT_EQ(adaptation.GetPreviousAdaptedLuminanceTexture(), lastWritten);
        }
        const float value = read(adaptation, written);
        ASSERT_NEAR(value, expected, std::max(expected, 1.0f) * tolerance) << "frame " << frame;
        // The target written one frame earlier still has to hold its value, since it was the input
        // of this step.
        EXPECT_NEAR(read(adaptation, adaptation.GetPreviousAdaptedLuminanceTexture()), before,
                    std::max(before, 1.0f) * tolerance);
        // Carries on from the value read back. Every frame then tests one step by itself, and
        // rounding does not pile up over the 30 frames.
        expected = value;
        lastWritten = written;
    }
    // Loose bounds against a pair that never moves: after 30 steps, 0.48 seconds in all, the value
    // has left 1.0 and lies within 0.6 of the average.
    EXPECT_LT(expected, 0.9f) << "the value moved towards the dark average";
    EXPECT_NEAR(expected, average, 0.6f);
    // First no time at a normal speed, then normal time at speed 0. Either one alone has to leave
    // the value where it is.
    for (const auto& [dt, speed] : {std::pair{0.0f, 0.8f}, std::pair{0.016f, 0.0f}}) {
        adaptation.Adapt(context, source, dt, speed, nullptr);
        EXPECT_NEAR(read(adaptation, adaptation.GetAdaptedLuminanceTexture()), expected, expected * tolerance);
    }
}

TEST_F(LuminanceAdaptationTest, ComputeAdaptationStartsAtOneAndFollowsTheFormula)
{
    if (!m_device->deviceCaps.m_GLComputeShader)
        GTEST_SKIP() << "no compute shaders";
    std::unique_ptr<ComputeLuminanceAdaptation> adaptation = Make<ComputeLuminanceAdaptation>();
    kor::shared_ptr<render::Texture_OGL> source = MakeSource(32, 32, [](int, int) { return Rgb{0.1f, 0.1f, 0.1f}; });
    // ReadValue is a protected member of the fixture. The helper is a free function and cannot
    // reach it, so the test passes it in.
    ExpectAdaptationFollowsTheCpuStep(*this, *adaptation, *m_context, source.Get(), 0.1f, ReadValue, 1e-3f);
}

// A flat source first, where any correct average gives the same number, then a patterned one that
// shows whether the boxes lie where the CPU reference puts them.
TEST_F(LuminanceAdaptationTest, FragmentChainMeasuresTheGeometricMeanOfItsBoxes)
{
    ForceFragment(false);
    std::unique_ptr<FragmentLuminanceAdaptation> adaptation = Make<FragmentLuminanceAdaptation>();
    ASSERT_EQ(adaptation->GetEncoding(), LuminanceEncoding_Float);
    // The level textures have to follow LevelSize: level 1 is 16 wide and level 3 a single texel,
    // which holds the result for the whole picture.
    for (std::size_t level = 0; level < FragmentLuminanceAdaptation::kLevels; ++level)
        EXPECT_EQ(adaptation->GetLevelTexture(level)->GetDesc().width, FragmentLuminanceAdaptation::LevelSize(level));
    EXPECT_EQ(FragmentLuminanceAdaptation::LevelSize(3), 1);
    EXPECT_EQ(FragmentLuminanceAdaptation::LevelSize(1), 16);

    const Rgb colour{0.8f, 0.6f, 0.3f};
    kor::shared_ptr<render::Texture_OGL> uniform = MakeSource(80, 48, [&](int, int) { return colour; });
    adaptation->Adapt(*m_context, uniform.Get(), 0.0f, 1.0f, nullptr);
    const float y = LuminanceOfRgb(colour);
    EXPECT_NEAR(ReadValue(*adaptation, adaptation->GetAverageLuminanceTexture()), y, y * 1e-3f);

    // Blocks of 3 x 5 texels in a chequer pattern: (3, 0) gives 1 + 0, odd, so bright, and (3, 5)
    // gives 1 + 1, even, so dark. Many boxes cover both colours, so a shifted box or a log taken
    // too early changes the mean.
    const auto twoValues = [](int x, int y) { return (x / 3 + y / 5) % 2 ? Rgb{2.0f, 2.0f, 2.0f} : Rgb{0.05f, 0.02f, 0.01f}; };
    kor::shared_ptr<render::Texture_OGL> mixed = MakeSource(128, 96, twoValues);
    adaptation->Adapt(*m_context, mixed.Get(), 0.0f, 1.0f, nullptr);
    const double reference = FragmentReference(twoValues, 128, 96);
    EXPECT_NEAR(ReadValue(*adaptation, adaptation->GetAverageLuminanceTexture()), reference, reference * 1e-3);
}

// The same walk as for the compute variant, with the same source and tolerance, so both are held
// to one formula.
TEST_F(LuminanceAdaptationTest, FragmentAdaptationStartsAtOneAndFollowsTheFormula)
{
    ForceFragment(false);
    std::unique_ptr<FragmentLuminanceAdaptation> adaptation = Make<FragmentLuminanceAdaptation>();
    kor::shared_ptr<render::Texture_OGL> source = MakeSource(32, 32, [](int, int) { return Rgb{0.1f, 0.1f, 0.1f}; });
    ExpectAdaptationFollowsTheCpuStep(*this, *adaptation, *m_context, source.Get(), 0.1f, ReadValue, 1e-3f);
}

TEST_F(LuminanceAdaptationTest, PackedBytesHoldLogsAndAgreeWithTheFloatVariant)
{
    std::vector<float> floats;
    // Chosen along the range of the packing, which maps logs from -16 to 16 onto 0 to 1. The last,
    // 15.9, lies just under the top at 15.9 / 32 + 0.5 = 0.996875; the first is so dark that the
    // 0.00001 added before the log counts.
    const std::vector<float> luminances = {std::exp(-11.0f), std::exp(-3.0f), 0.43f, std::exp(5.0f),
                                           std::exp(15.9f)};
    // The float variant has to run first: it fills the list of averages that the packed one is
    // compared with.
    for (bool packed : {false, true}) {
        // Called before Make, because the encoding is settled when the targets are created.
        ForceFragment(packed);
        std::unique_ptr<FragmentLuminanceAdaptation> adaptation = Make<FragmentLuminanceAdaptation>();
        ASSERT_EQ(adaptation->GetEncoding(), packed ? LuminanceEncoding_PackedRGBA8 : LuminanceEncoding_Float);
        for (std::size_t n = 0; n < luminances.size(); ++n) {
            const float y = luminances[n];
            SCOPED_TRACE(y);
            kor::shared_ptr<render::Texture_OGL> source = MakeSource(16, 16, [y](int, int) { return Rgb{y, y, y}; });
            adaptation->Adapt(*m_context, source.Get(), 0.0f, 1.0f, nullptr);
            // Level 1 still holds logs; the exponential is applied later, so the packing can be
            // checked here without it. The source is flat, so the first texel stands for the whole
            // level.
            const std::vector<float> level = ReadFloats(adaptation->GetLevelTexture(1));
            // Undoes the packing: a stored 0.40625 is (0.40625 - 0.5) * 32 = -3, the log of the
            // second luminance.
            const float log = packed ? (Unpack(level.data()) - 0.5f) * 32.0f : level[0];
            // One step of the packing's lowest byte, in log units.
            EXPECT_NEAR(log, std::log(y + 0.00001f), packed ? 32.0f / 255.0f / 256.0f : 2e-3f * std::abs(log) + 1e-4f);
            // The three luminances below 1 come first in the list, so the positions in floats
            // match n in the packed run. A value of 1 or more placed before them would shift that
            // match.
            if (y < 1.0f) {  // exp outputs of packed targets hold values below 1
                const float average = ReadValue(*adaptation, adaptation->GetAverageLuminanceTexture());
                if (!packed)
                    floats.push_back(average);
                else
                    EXPECT_NEAR(average, floats.at(n), 1.0f / 255.0f);
            }
        }
        // The object is destroyed while the capabilities are still those it was made with, and
        // then they are restored, because ForceFragment only switches flags off.
        adaptation.reset();
        m_device->deviceCaps = m_caps;
    }
}

// Neither variant is checked against a CPU value here, only against the other. Both read the same
// texture with a time step of 0.
TEST_F(LuminanceAdaptationTest, ComputeAndFragmentAgreeOnASmoothRandomImage)
{
    if (!m_device->deviceCaps.m_GLComputeShader)
        GTEST_SKIP() << "no compute shaders";
    // A fixed seed, so a failure can be repeated with the same picture.
    std::mt19937 random(129);
    std::uniform_real_distribution<float> phase(0.0f, 6.2831853f);
    const float p[3] = {phase(random), phase(random), phase(random)};
    const auto image = [&p](int x, int y) {
        const float u = static_cast<float>(x) / 256.0f, v = static_cast<float>(y) / 256.0f;
        // One full wave across the picture, between 0.2 and 1.0. It never reaches black and has no
        // hard edges, so the two variants may sample at different points and still agree closely.
        const float base = 0.6f + 0.4f * std::sin(6.2831853f * u + p[0]) * std::cos(6.2831853f * v + p[1]);
        return Rgb{base, base * (0.8f + 0.2f * std::sin(6.2831853f * v + p[2])), base * 0.5f};
    };
    kor::shared_ptr<render::Texture_OGL> source = MakeSource(256, 256, image);
    std::unique_ptr<ComputeLuminanceAdaptation> compute = Make<ComputeLuminanceAdaptation>();
    compute->Adapt(*m_context, source.Get(), 0.0f, 1.0f, nullptr);
    const float fromCompute = ReadValue(*compute, compute->GetAverageLuminanceTexture());
    std::unique_ptr<FragmentLuminanceAdaptation> fragment = Make<FragmentLuminanceAdaptation>();
    fragment->Adapt(*m_context, source.Get(), 0.0f, 1.0f, nullptr);
    const float fromFragment = ReadValue(*fragment, fragment->GetAverageLuminanceTexture());
    EXPECT_NEAR(fromCompute, fromFragment, fromFragment * 1e-3f);
}

// Creation is made to fail in two ways, first by the target formats and then by the shader build.
// Each time the factory has to fall back to the fragment variant, and with the capabilities
// restored it has to choose compute again.
TEST_F(LuminanceAdaptationTest, ComputeThatCannotBeMadeGivesWayToTheFragmentVariant)
{
    if (!m_device->deviceCaps.m_GLComputeShader)
        GTEST_SKIP() << "no compute shaders";
    {
        // No renderable float format: no compute targets.
        m_device->deviceCaps.m_renderableRGBA16F = false;
        // The compute flag itself stays set, so the refusal has to come from the missing formats.
        m_device->deviceCaps.m_renderableRGBA32F = false;
        ComputeLuminanceAdaptation compute(m_pool.get(), m_quad.get());
        EXPECT_FALSE(compute.CreateResources());
        // Counted while the failed object still exists: it must have given its targets back at the
        // failure, not in its destructor.
        EXPECT_EQ(Leased(), 0u);
        std::unique_ptr<LuminanceAdaptation> chosen = CreateLuminanceAdaptation(m_pool.get(), m_quad.get());
        ASSERT_TRUE(chosen);
        EXPECT_STREQ(chosen->GetVariantName(), "fragment");
        EXPECT_EQ(chosen->GetEncoding(), LuminanceEncoding_PackedRGBA8);
        m_device->deviceCaps = m_caps;
    }
    {
        // Compute programs that do not build (a language level without compute) fail the object
        // and hand its targets back.
        m_device->deviceCaps.m_glslMajor = 3;
        // The language level is lowered to 3.30 while the compute flag and the float formats
        // remain, so creation gets past the targets before it fails.
        m_device->deviceCaps.m_glslMinor = 30;
        ComputeLuminanceAdaptation compute(m_pool.get(), m_quad.get());
        EXPECT_FALSE(compute.CreateResources());
        EXPECT_EQ(Leased(), 0u);
        std::unique_ptr<LuminanceAdaptation> chosen = CreateLuminanceAdaptation(m_pool.get(), m_quad.get());
        ASSERT_TRUE(chosen);
        EXPECT_STREQ(chosen->GetVariantName(), "fragment");
        m_device->deviceCaps = m_caps;
    }
    // With everything restored the factory chooses compute, which shows that the two earlier
    // choices came from the changed capabilities.
    std::unique_ptr<LuminanceAdaptation> chosen = CreateLuminanceAdaptation(m_pool.get(), m_quad.get());
    ASSERT_TRUE(chosen);
    EXPECT_STREQ(chosen->GetVariantName(), "compute");
}

TEST_F(LuminanceAdaptationTest, PlainUniformsCarryTheConstantsWithoutUniformBuffers)
{
    // Cleared before the variants are made, so their programs are set up without uniform buffers
    // from the start.
    m_device->deviceCaps.m_GLUniformBufferObject = false;
    const Rgb colour{0.2f, 0.9f, 0.4f};
    const float y = LuminanceOfRgb(colour);
    kor::shared_ptr<render::Texture_OGL> source = MakeSource(48, 48, [&](int, int) { return colour; });
    std::vector<std::unique_ptr<LuminanceAdaptation>> variants;
    // Asks the saved copy: the compute variant is tested wherever the device has it.
    if (m_caps.m_GLComputeShader)
        variants.push_back(Make<ComputeLuminanceAdaptation>());
    variants.push_back(Make<FragmentLuminanceAdaptation>());
    for (const std::unique_ptr<LuminanceAdaptation>& adaptation : variants) {
        SCOPED_TRACE(adaptation->GetVariantName());
        // Neither the time nor the speed is 0 or 1, so constants that never reach the shader show
        // up in the adapted value. Speed 2 is the multiplier 0.5 in the reference below.
        adaptation->Adapt(*m_context, source.Get(), 0.1f, 2.0f, nullptr);
        const float average = ReadValue(*adaptation, adaptation->GetAverageLuminanceTexture());
        EXPECT_NEAR(average, y, y * 1e-3f);
        EXPECT_NEAR(ReadValue(*adaptation, adaptation->GetAdaptedLuminanceTexture()),
                    AdaptLuminanceStep(average, 1.0f, 0.1f, 0.5f), 1e-3f);
    }
}

// A flat depth is enough to show that the multisampled texture can be read at all; the choice of
// the largest or smallest value has its own test.
TEST_F(LuminanceAdaptationTest, MultisampledDepthIsReadThroughItsSampleTaps)
{
    if (m_device->deviceCaps.m_maxDepthTextureSamples < 4 || !m_device->deviceCaps.m_GLTextureMultisample)
        GTEST_SKIP() << "no 4-sample depth textures";
    render::TextureDesc msaa;
    msaa.width = msaa.height = 16;
    msaa.format = render::TextureFormat_D32F;
    msaa.samples = 4;
    // Without colour attachments: a depth texture of four samples and nothing else.
    kor::shared_ptr<render::RenderTarget_OGL> source =
        m_pool->Acquire("DepthMsaa", GL_TEXTURE_2D_MULTISAMPLE, nullptr, 0, msaa, 0, false);
    ASSERT_TRUE(source);
    m_context->Clear(source.Get(), nullptr, 0, 0.25f, 0, 0x100);
    render::TextureDesc desc;
    desc.width = desc.height = 8;
    desc.format = render::TextureFormat_D32F;
    kor::shared_ptr<render::RenderTarget_OGL> level = m_pool->Acquire("Max", GL_TEXTURE_2D, nullptr, 0, desc, 0, false);
    ASSERT_TRUE(level);
    DepthMinMaxDownsample downsample(m_quad.get());
    // True goes with the multisampled source; the test with an ordinary depth source passes false.
    ASSERT_TRUE(downsample.CreateResources(true));
    const std::array<kor::shared_ptr<render::RenderTarget_OGL>, 1> chain{level};
    downsample.Render(*m_context, chain, source->GetDepthStencilTexture(), 1, true);
    const std::vector<float> drawn = ReadDepths(level->GetDepthStencilTexture(), 8, 8);
    // 0.25 is exact in a float and the maximum of equal values changes nothing, so all 64 texels
    // are compared without a tolerance.
    EXPECT_EQ(drawn, std::vector<float>(64, 0.25f));
    m_pool->Release(level);
    m_pool->Release(source);
}

// Given a view, the adaptation keeps its average and its pair in that view's targets and not in
// its own. The first call makes them, later calls find them by key.
TEST_F(LuminanceAdaptationTest, AViewsOwnTargetsAreMadeOnceAndTakeTheAdaptation)
{
    const Rgb colour{0.3f, 0.3f, 0.3f};
    kor::shared_ptr<render::Texture_OGL> source = MakeSource(32, 32, [&](int, int) { return colour; });
    std::vector<std::unique_ptr<LuminanceAdaptation>> variants;
    if (m_caps.m_GLComputeShader)
        variants.push_back(Make<ComputeLuminanceAdaptation>());
    variants.push_back(Make<FragmentLuminanceAdaptation>());
    for (const std::unique_ptr<LuminanceAdaptation>& adaptation : variants) {
        SCOPED_TRACE(adaptation->GetVariantName());
        // Counted after the variants were made, so their own targets are already in the number and
        // the difference is what the view adds.
        const std::size_t before = Leased();
        ViewRenderTargets view;
        adaptation->Adapt(*m_context, source.Get(), 0.1f, 1.0f, &view);
        ASSERT_EQ(view.Size(), 3u);
        EXPECT_EQ(Leased(), before + 3);
        EXPECT_TRUE(adaptation->EnsureViewTargets(view));
        EXPECT_EQ(Leased(), before + 3) << "a second call makes nothing";

        const kor::shared_ptr<render::RenderTarget_OGL> average =
            view.Find(ViewRenderTargetKey("VIEWRT_LUMINANCE_AVERAGE"));
        const kor::shared_ptr<render::RenderTarget_OGL> adapted = view.Find(ViewRenderTargetKey("LUMINANCE_ADAPTED"));
        ASSERT_TRUE(average && adapted);
        EXPECT_EQ(average->GetName(), "View_AvgLum1x1RT");
        const float y = LuminanceOfRgb(colour);
        const float measured = ReadValue(*adaptation, average->GetColourTextures()[0]);
        EXPECT_NEAR(measured, y, y * 1e-3f);
        // The view's pair starts at 1.0 like the object's own, so the reference is one step from
        // there.
        EXPECT_NEAR(ReadValue(*adaptation, adapted->GetColourTextures()[0]),
                    AdaptLuminanceStep(measured, 1.0f, 0.1f, 1.0f), 1e-3f);

        // The second call has to hand over the roles and not copy: the target found as adapted
        // before is now found under the key for the previous one.
        adaptation->Adapt(*m_context, source.Get(), 0.1f, 1.0f, &view);
        EXPECT_EQ(view.Find(ViewRenderTargetKey("LUMINANCE_ADAPTED_PREVIOUS")), adapted) << "the pair swapped";
        // The view's targets are returned to the pool here by hand, so the next variant's count
        // starts without them.
        for (const char* name : {"VIEWRT_LUMINANCE_AVERAGE", "LUMINANCE_ADAPTED", "LUMINANCE_ADAPTED_PREVIOUS"}) {
            kor::shared_ptr<render::RenderTarget_OGL> target = view.Find(ViewRenderTargetKey(name));
            m_pool->Release(target);
        }
    }
}

// ---- bright pass and chains ---------------------------------------------------------------------

TEST_F(LuminanceAdaptationTest, BrightPassKeepsClampedBrightPixelsAndRebuildsOnlyOnAnOperatorChange)
{
    PostProcessController controller(m_pool.get());
    // A clock that stands still keeps the controller's transitions where they are set, so the
    // clamp cannot drift between the draws.
    controller.SetClock([] { return std::uint64_t{0}; });
    // The maximum auto exposure is the upper limit of the pass: with 3.0 the source colour 8, 0.5,
    // 6 comes out as 3, 0.5, 3.
    controller.m_transitions[PostProcessController::Transition_MaximumAutoExposure] = ValueTransition(3.0f);
    BrightPass pass(m_quad.get());
    // The four left columns are bright and the four right ones dull, so one draw shows a kept and
    // a dropped pixel in the same row.
    const auto image = [](int x, int) { return x < 4 ? Rgb{8.0f, 0.5f, 6.0f} : Rgb{0.2f, 0.2f, 0.2f}; };
    kor::shared_ptr<render::Texture_OGL> source = MakeSource(8, 8, image);
    render::TextureDesc desc;
    desc.width = 8;
    desc.height = 8;
    desc.format = render::TextureFormat_RGBA16F;
    const render::TextureDesc none;
    kor::shared_ptr<render::RenderTarget_OGL> target = m_pool->Acquire("Bright", GL_TEXTURE_2D, &desc, 1, none, 0, false);
    ASSERT_TRUE(target);

    pass.Render(*m_context, target.Get(), source.Get(), 3, controller, 5.0f, 1.0f, LuminanceEncoding_Float);
    std::vector<float> pixels = ReadFloats(target->GetColourTextures()[0]);
    EXPECT_EQ((std::vector<float>(pixels.begin(), pixels.begin() + 4)), (std::vector<float>{3.0f, 0.5f, 3.0f, 1.0f}));
    // Floats 16 to 19 are the fifth texel of row 0, the first of the dull half. It is dropped to
    // black, but alpha stays 1.
    EXPECT_EQ((std::vector<float>(pixels.begin() + 16, pixels.begin() + 20)), (std::vector<float>{0, 0, 0, 1.0f}));

    // The same draw with 100 in place of 1.0: now the bright half falls away as well, and the
    // program is the one already built.
    pass.Render(*m_context, target.Get(), source.Get(), 3, controller, 5.0f, 100.0f, LuminanceEncoding_Float);
    pixels = ReadFloats(target->GetColourTextures()[0]);
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_EQ((std::vector<float>(pixels.begin() + i, pixels.begin() + i + 4)), (std::vector<float>{0, 0, 0, 1.0f}));
    EXPECT_EQ(pass.GetBuildCount(), 1u);
    // A different operator calls for a new program. The draw after it changes the encoding alone
    // and has to reuse that program.
    pass.Render(*m_context, target.Get(), source.Get(), 1, controller, 5.0f, 100.0f, LuminanceEncoding_Float);
    pass.Render(*m_context, target.Get(), source.Get(), 1, controller, 5.0f, 100.0f, LuminanceEncoding_PackedRGBA8);
    EXPECT_EQ(pass.GetBuildCount(), 2u) << "one rebuild for the operator, none for the encoding";
    EXPECT_TRUE(pass.HasProgram());
    m_pool->Release(target);
}

// The CPU repeats the reduction as plain averages of 2 x 2 texels and compares level by level.
TEST_F(LuminanceAdaptationTest, ColourChainIsABilinearReductionLevelAfterLevel)
{
    const auto image = [](int x, int y) {
        return Rgb{static_cast<float>((x * 37 + y * 11) % 256) / 255.0f, static_cast<float>((x * y) % 256) / 255.0f,
                   static_cast<float>((x + 3 * y) % 256) / 255.0f};
    };
    kor::shared_ptr<render::Texture_OGL> source = MakeSource(64, 64, image);
    std::array<kor::shared_ptr<render::RenderTarget_OGL>, 3> chain;
    const render::TextureDesc none;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        render::TextureDesc desc;
        desc.width = desc.height = 32 >> i;
        desc.format = render::TextureFormat_RGBA8;
        chain[i] = m_pool->Acquire("Chain" + std::to_string(i), GL_TEXTURE_2D, &desc, 1, none, 0, false);
        // Magenta marks a level that was not drawn: it reads back as 0xFF00FFFF, and the two
        // checks below rest on that.
        const render::ClearColourValue magenta{{1, 0, 1, 1}};
        m_context->Clear(chain[i].Get(), &magenta, 1, 1.0f, 0, 0x4000);
    }
    // Zero levels draw nothing; two of three leave the last alone.
    RenderDownsampleChain(*m_quad, *m_context, chain, source.Get(), 0);
    EXPECT_EQ(PixelAt(ReadTarget(*chain[0]), 0, 0), 0xFF00FFFFu);
    RenderDownsampleChain(*m_quad, *m_context, chain, source.Get(), 2);
    EXPECT_EQ(PixelAt(ReadTarget(*chain[2]), 3, 3), 0xFF00FFFFu);

    std::vector<float> reference;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const Rgb c = image(x, y);
            reference.insert(reference.end(), {c.r, c.g, c.b, 1.0f});
        }
    for (std::size_t level = 0; level < 2; ++level) {
        const int size = 32 >> level;
        std::vector<float> next(static_cast<std::size_t>(size) * size * 4);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                for (int c = 0; c < 4; ++c) {
                    // Reads the level above, whose rows are twice as long as those of the level
                    // being computed.
                    const auto at = [&](int sx, int sy) { return reference[(static_cast<std::size_t>(sy) * size * 2 + sx) * 4 + c]; };
                    // Texel (1, 0) is the mean of (2, 0), (3, 0), (2, 1) and (3, 1), which is what
                    // one bilinear sample at the shared corner of the four gives.
                    next[(static_cast<std::size_t>(y) * size + x) * 4 + c] =
                        0.25f * (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1));
                }
        const std::vector<float> drawn = ReadFloats(chain[level]->GetColourTextures()[0]);
        for (std::size_t i = 0; i < drawn.size(); ++i)
            ASSERT_NEAR(drawn[i], next[i], 1.0f / 255.0f + 1e-6f) << "level " << level << " value " << i;
        // The next level is computed from what was drawn, not from the exact means, because the
        // pass reads those rounded bytes too. The tolerance of one byte step then holds at every
        // level.
        reference = drawn;
    }
    for (auto& level : chain)
        m_pool->Release(level);
}

// Runs the same random depths through a chain of 16, 8 and 4 texels, once for the minimum and once
// for the maximum.
TEST_F(LuminanceAdaptationTest, DepthChainsKeepTheFarthestOrNearestOfEveryBlock)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> depth(0.0f, 1.0f);
    std::vector<float> values(32 * 32);
    for (float& v : values)
        v = depth(random);
    auto source = kor::MakeShared<render::Texture_OGL>(GL_TEXTURE_2D);
    render::TextureDesc sourceDesc;
    sourceDesc.width = sourceDesc.height = 32;
    sourceDesc.format = render::TextureFormat_D32F;
    ASSERT_TRUE(source->Create(sourceDesc, values.data(), values.size() * sizeof(float)));

    DepthMinMaxDownsample downsample(m_quad.get());
    ASSERT_TRUE(downsample.CreateResources(false));
    for (bool maximum : {false, true}) {
        SCOPED_TRACE(maximum ? "maximum" : "minimum");
        std::array<kor::shared_ptr<render::RenderTarget_OGL>, 3> chain;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            render::TextureDesc desc;
            desc.width = desc.height = 16 >> i;
            desc.format = render::TextureFormat_D32F;
            chain[i] = m_pool->Acquire(maximum ? "Max" : "Min", GL_TEXTURE_2D, nullptr, 0, desc, 0, false);
            ASSERT_TRUE(chain[i]);
            // 0.5 is the mark of an untouched level, needed for the check on the third one.
            m_context->Clear(chain[i].Get(), nullptr, 0, 0.5f, 0, 0x100);
        }
        // Two levels are asked for although the chain has three, so the limit has to stop the
        // drawing before the end of the chain.
        downsample.Render(*m_context, chain, source.Get(), 2, maximum);
        std::vector<float> expected = values;
        for (std::size_t level = 0; level < chain.size(); ++level) {
            const int size = 16 >> level;
            const std::vector<float> drawn = ReadDepths(chain[level]->GetDepthStencilTexture(), size, size);
            if (level == 2) {
                EXPECT_EQ(drawn[0], 0.5f) << "the level past the maximum is not drawn";
                break;
            }
            std::vector<float> next(drawn.size());
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const auto at = [&](int sx, int sy) { return expected[static_cast<std::size_t>(sy) * size * 2 + sx]; };
                    const float a = at(2 * x, 2 * y), b = at(2 * x + 1, 2 * y), c = at(2 * x, 2 * y + 1),
                                d = at(2 * x + 1, 2 * y + 1);
                    next[static_cast<std::size_t>(y) * size + x] =
                        maximum ? std::max({a, b, c, d}) : std::min({a, b, c, d});
                }
            // Compared exactly: minimum and maximum pick one of the four depths unchanged, and
            // source and levels share one format.
            EXPECT_EQ(drawn, next) << "level " << level;
            expected = next;
        }
        for (auto& level : chain)
            m_pool->Release(level);
    }
}

// Goes through the controller instead of calling Adapt: the measurement has to start because an
// enabled effect asks for it.
TEST_F(LuminanceAdaptationTest, ControllerMeasuresForAnEffectThatAsksAndHoldsWithoutTime)
{
    PostProcessController controller(m_pool.get());
    controller.SetClock([] { return std::uint64_t{0}; });
    ASSERT_TRUE(controller.CreateEffects());
    ASSERT_TRUE(controller.HasLuminanceAdaptation());
    LuminanceAdaptation* adaptation = controller.GetLuminanceAdaptation();
    EXPECT_STREQ(adaptation->GetVariantName(), m_caps.m_GLComputeShader ? "compute" : "fragment");

    // Draws nothing. Its input flag is all the controller needs to see, and it has to be enabled
    // in its constructor to take part.
    class AsksForLuminance final : public PostProcessEffect {
    public:
        AsksForLuminance() : PostProcessEffect(PostProcessKind_ToneMap, 1) { m_enabled = true; }
        const char* GetName() const override { return "asks"; }
        std::uint32_t GetInputFlags() const override { return PostProcessInput_Luminance; }
        void Render(render::RenderContext&, render::RenderTarget_OGL*, render::Texture_OGL*, render::Texture_OGL*,
                    const render::Viewport&, ViewRenderTargets*, PostProcessController&) override
        {
        }
    };
    controller.AddEffect(kor::MakeShared<AsksForLuminance>());
    kor::shared_ptr<render::Texture_OGL> dark = MakeSource(64, 64, [](int, int) { return Rgb{0.05f, 0.05f, 0.05f}; });
    kor::shared_ptr<render::RenderTarget_OGL> destination = MakeTarget();
    const render::Viewport whole{0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f};
    // Interface pictures give no time: the adapted value holds at its start.
    controller.Process(*m_context, destination.Get(), dark.Get(), nullptr, whole, {}, 0.0f);
    EXPECT_NEAR(ReadValue(*adaptation, adaptation->GetAdaptedLuminanceTexture()), 1.0f, 1e-3f);
    // The average is measured even without time; only the adaptation stands still.
    EXPECT_NEAR(ReadValue(*adaptation, adaptation->GetAverageLuminanceTexture()), 0.05f, 0.05f * 2e-3f);
    // The game view's frames move it towards the dark average.
    float previous = 1.0f;
    // Five steps of 0.05 seconds. The average stays below the adapted value, so each frame has to
    // end strictly lower than the last.
    for (int frame = 0; frame < 5; ++frame) {
        controller.Process(*m_context, destination.Get(), dark.Get(), nullptr, whole, {}, 0.05f);
        const float value = ReadValue(*adaptation, adaptation->GetAdaptedLuminanceTexture());
        EXPECT_LT(value, previous);
        previous = value;
    }
    // Four leases with compute, six with the fragment variant, told apart by the first letter of
    // the name. A target that one of the six Process calls had failed to return would raise the
    // count.
    EXPECT_EQ(Leased(), 2u + (adaptation->GetVariantName()[0] == 'c' ? 2u : 4u))
        << "only the adaptation object's targets stay leased";
}

}  // namespace
}  // namespace kor::graphics

namespace kor::graphics {
namespace {

// The game's own arrangement: a deferred context, resources made and passes recorded on the test's
// thread, the GL work run by the render thread.
class LuminanceAdaptationDeferredTest : public render::GLTestDevice {
protected:
    void SetUp() override { Open(true); }
};

TEST_F(LuminanceAdaptationDeferredTest, BothVariantsMeasureAndAdaptFromRecordedFrames)
{
    if (!m_window)
        return;
    render::RenderContext& context = *m_context;
    // Without a deferred context the rest would pass and show nothing about recorded frames.
    ASSERT_TRUE(context.IsDeferred());
    render::RenderTargetPool pool("GlobalRTManager", 32, -1, false);
    auto quad = std::make_unique<render::QuadGeometry>();
    kor::shared_ptr<render::Texture_OGL> source;
    // GL objects are made inside the callback, on the thread that owns the context. WaitIdle
    // returns after it has run, so source may be captured by reference and used straight away.
    context.WaitIdle([&](render::RenderContext&) {
        // All channels are 0.4, and as the luminance weights add up to 1 the average to expect is
        // 0.4 too.
        const std::vector<float> texels(32 * 32 * 4, 0.4f);
        source = kor::MakeShared<render::Texture_OGL>(GL_TEXTURE_2D);
        render::TextureDesc desc;
        desc.width = desc.height = 32;
        desc.format = render::TextureFormat_RGBA32F;
        source->Create(desc, texels.data(), texels.size() * sizeof(float));
    });
    const render::DeviceCaps probed = m_device->deviceCaps;
    for (bool compute : {true, false}) {
        if (compute && !probed.m_GLComputeShader)
            continue;
        // The flag is changed just for the factory call, to steer its choice, and put back before
        // the assertion so that a failure cannot leave it altered.
        m_device->deviceCaps.m_GLComputeShader = compute;
        std::unique_ptr<LuminanceAdaptation> adaptation = CreateLuminanceAdaptation(&pool, quad.get());
        m_device->deviceCaps = probed;
        ASSERT_TRUE(adaptation);
        SCOPED_TRACE(adaptation->GetVariantName());
        ASSERT_TRUE(context.BeginFrame(false));
        adaptation->Adapt(context, source.Get(), 0.2f, 1.0f, nullptr);
        context.EndFrame();
        context.Flush();
        // Written in the callback and read by the test after WaitIdle has returned, so the two
        // threads do not use the array at the same time.
        float values[2] = {};
        context.WaitIdle([&](render::RenderContext&) {
            render::Texture_OGL* textures[] = {adaptation->GetAverageLuminanceTexture(),
                                               adaptation->GetAdaptedLuminanceTexture()};
            for (int i = 0; i < 2; ++i) {
                GLuint framebuffer = 0;
                glGenFramebuffers(1, &framebuffer);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
                glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                       textures[i]->GetGLName(), 0);
                float rgba[4] = {};
                glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, rgba);
                glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                glDeleteFramebuffers(1, &framebuffer);
                // Red alone is the whole value in the float encoding, which both variants use here
                // with the float formats left enabled.
                values[i] = rgba[0];
            }
        });
        EXPECT_NEAR(values[0], 0.4f, 0.4f * 1e-3f);
        EXPECT_NEAR(values[1], AdaptLuminanceStep(values[0], 1.0f, 0.2f, 1.0f), 1e-3f);
        // Destroyed before the next round makes its own object, and before the pool and the quad
        // it was given.
        adaptation.reset();
    }
    // The test's reference to the texture is dropped inside the callback, so that the GL texture
    // is released on the render thread as it was made there.
    context.WaitIdle([&](render::RenderContext&) { source = {}; });
    quad.reset();
    context.Flush();
}

// Of the two programs one has a body that is not GLSL. A single wait has to settle both and report
// the failure without losing the good one.
TEST_F(LuminanceAdaptationDeferredTest, ProgramBuiltAsAJobIsWaitedForAndAFailedOneGivenBack)
{
    if (!m_window)
        return;
    // Built as pool jobs: straight after the build call neither is known to be usable or failed.
    std::array<kor::shared_ptr<render::ShaderProgram_OGL>, 2> programs = {
        BuildPostQuadProgram(PostFragmentHeader() + "void main() { gl_FragColor = vec4(0.5); }\n"),
        BuildPostQuadProgram(PostFragmentHeader() + "void main() { not glsl }\n")};
    ASSERT_TRUE(programs[0]);
    // False because one of the two failed; the checks below show that the other is ready all the
    // same.
    EXPECT_FALSE(WaitForPostPrograms(programs));
    ASSERT_TRUE(programs[0]);
    EXPECT_EQ(programs[0]->GetState(), render::ProgramState_Ready);
    EXPECT_NE(programs[0]->GetGLName(), 0u);
    EXPECT_FALSE(programs[1]) << "a failed build is given back, so that its pass reports it";
    // Asked again for the good program alone, the wait reports success.
    EXPECT_TRUE(WaitForPostPrograms(std::span(programs).first(1)));
    // Only the first program is left to release; the wait has already emptied the second pointer.
    ReleasePostProgram(programs[0]);
    m_context->Flush();
}

}  // namespace
}  // namespace kor::graphics
