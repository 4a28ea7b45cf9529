/*
 * Renders an environment cube map blend on a live OpenGL context and checks the result by reading
 * pixels back. The fixture builds a render target pool, an effect registry and a shader manager,
 * and the tests hand these to an effect they create themselves. Each test then sets cube maps with
 * explicit times, runs the blend for a chosen time, and compares the selected map, the per-face
 * lerps or the stored bytes with values worked out on the CPU. No real clock is involved, so the
 * position inside a blend window is exact.
 */
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/GlobalEnvMapping.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

// Faces are addressed as this value plus an index from 0 to 5, so the six values must stay
// consecutive.
constexpr std::uint32_t kEnvTestFirstFace = 0x8515;

class GlobalEnvMappingTest : public render::ProgramTestFixture {
protected:
    void SetUp() override
    {
        ProgramTestFixture::SetUp();
        // A skip or fatal failure inside the base SetUp does not stop this function by itself, so
        // it has to return before touching a context that may not exist.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(CreateContext(false));
        context = render::MainContext();
        ASSERT_NE(context, nullptr);
        pool = std::make_unique<render::RenderTargetPool>("env", 16, -1, false);
        // The host holds plain pointers to the unit table and the pool, so both must outlive any
        // effect built from it.
        host.textureUnits = &units;
        host.targets = pool.get();
        registry = std::make_unique<EffectRegistry>([](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); });
        // Blending depends on this feature; the last test turns it off to show that nothing is
        // drawn.
        registry->SetFeature(static_cast<std::uint32_t>(Feature::TRANSITIONS), true);
        shaders = std::make_unique<ShaderManager>();
        shaders->SetEffectRegistry(registry.get());
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after SetUp was skipped or failed. In that case the list
        // is empty, so the null pool is not dereferenced. Otherwise the cubes have to go back
        // while the pool still exists.
        for (auto& cube : cubes)
            pool->Release(cube);
        // The shader manager was given a raw pointer to the registry, so it is destroyed first,
        // and the base fixture is torn down last.
        shaders.reset();
        registry.reset();
        pool.reset();
        ProgramTestFixture::TearDown();
    }

    // A 16 x 16 cube map whose six faces are one colour.
    kor::shared_ptr<render::Texture_OGL> SolidCube(float r, float g, float b)
    {
        render::TextureDesc colour;
        colour.width = colour.height = 16;
        colour.format = TargetFormat();
        colour.mipLevels = 1;
        colour.renderTargetAttachment = 1;
        render::TextureDesc none;
        kor::shared_ptr<render::RenderTarget_OGL> target =
            pool->Acquire("TestCube" + std::to_string(cubes.size()), 0x8513, &colour, 1, none, 0, false);
        EXPECT_TRUE(target);
        const render::ClearColourValue value{{r, g, b, 1.0f}};
        for (std::uint32_t face = 0; face < 6; ++face) {
            // Clear acts on the selected face, so each face must be selected before its own clear.
            target->SetCubeFace(kEnvTestFirstFace + face);
            context->Clear(target.Get(), &value, 1, 1.0f, 0, 0x4000);
        }
        // Keeping the target here lets TearDown return it to the pool after the test body has
        // ended.
        cubes.push_back(target);
        return kor::shared_ptr<render::Texture_OGL>(target, target->GetColourTextures()[0]);
    }
    // The blend target's format, which the test maps share so that they sample as it is written.
    static std::int32_t TargetFormat()
    {
        const render::DeviceCaps* caps = render::Caps();
        return caps && caps->m_GLTextureSRGB ? render::TextureFormat_SRGB8A8 : render::TextureFormat_RGBA8;
    }
    // The CPU blend of two stored bytes at lerp, through linear light when the maps are sRGB.
    static double BlendedByte(double a, double b, double lerp)
    {
        // Without sRGB storage the bytes are mixed directly, so 255 and 0 at 0.5 give 127.5.
        if (TargetFormat() != render::TextureFormat_SRGB8A8)
            return a + (b - a) * lerp;
        const auto decode = [](double v) {
            v /= 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        // The sRGB path decodes, mixes and encodes again. For 255 and 0 at 0.5 the linear mix is
        // 0.5, which encodes to about 0.735, or byte 187.5, well above the plain average.
        const double linear = decode(a) + (decode(b) - decode(a)) * lerp;
        const double encoded = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
        return encoded * 255.0;
    }
    // The mean colour of one face of the effect's blend target, as bytes.
    std::array<double, 3> FaceMean(GlobalEnvMappingEffect& effect, std::uint32_t face)
    {
        render::RenderTarget_OGL& target = *effect.GetBlendTarget();
        // This changes the face selected on the effect's own target, and the read that follows
        // depends on it.
        target.SetCubeFace(kEnvTestFirstFace + face);
        const int size = GlobalEnvMappingEffect::kTargetSize;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
        context->ReadPixels(&target, pixels.data(), render::TextureFormat_RGBA8, size, size);
        std::array<double, 3> sum{};
        // Pixels are four bytes apart, and the inner loop stops at three channels, so alpha is
        // left out of the mean.
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            for (int c = 0; c < 3; ++c)
                sum[c] += pixels[i + c];
        for (double& s : sum)
            s /= static_cast<double>(size) * size;
        return sum;
    }

    render::RenderContext* context = nullptr;
    std::unique_ptr<render::RenderTargetPool> pool;
    BindingSlotTable units{5, 10};
    EffectHost host;
    std::unique_ptr<EffectRegistry> registry;
    std::unique_ptr<ShaderManager> shaders;
    std::vector<kor::shared_ptr<render::RenderTarget_OGL>> cubes;
};

// With an empty map there is nothing to blend, so the effect is expected to fall back to its own
// target filled with the clear colour.
TEST_F(GlobalEnvMappingTest, BeforeAnyMapTheClearedTargetIsSampled)
{
    GlobalEnvMappingEffect effect(host);
    ASSERT_TRUE(effect.Initialise());
    EXPECT_EQ(effect.GetTextureUnit(), units.Lookup(3));
    effect.SetDevice(context, shaders.get());
    effect.m_clearColour = {0.25f, 0.5f, 0.75f, 1.0f};
    effect.ChangeCubeMap({}, 1000);
    effect.BlendAllFaces(1000, *registry);
    context->Flush();
    ASSERT_NE(effect.GetBlendTarget(), nullptr);
    EXPECT_EQ(effect.GetCurrentCubeMap(true), effect.GetBlendTarget()->GetColourTextures()[0]);
    EXPECT_EQ(effect.GetBlendTarget()->GetName(), "GlobalEnvironmentMapping");
    for (std::uint32_t face = 0; face < 6; ++face) {
        const std::array<double, 3> mean = FaceMean(effect, face);
        // Expected bytes are the clear components times 255: 63.75, 127.5 and 191.25, rounded. The
        // tolerance of 2 absorbs rounding.
        EXPECT_NEAR(mean[0], 64.0, 2.0) << face;
        EXPECT_NEAR(mean[1], 128.0, 2.0) << face;
        EXPECT_NEAR(mean[2], 191.0, 2.0) << face;
    }
    EXPECT_EQ(effect.GetBlock().params.y, 8192.0f);
    effect.ReleaseBuffers();
}

// Follows one full transition: red settles, blue starts to blend in, an override interrupts, and
// the end of the window makes blue current.
TEST_F(GlobalEnvMappingTest, HalfwayThroughEachFaceIsTheMeanOfTheTwoMaps)
{
    GlobalEnvMappingEffect effect(host);
    ASSERT_TRUE(effect.Initialise());
    effect.SetDevice(context, shaders.get());
    const kor::shared_ptr<render::Texture_OGL> red = SolidCube(1.0f, 0.0f, 0.2f);
    const kor::shared_ptr<render::Texture_OGL> blue = SolidCube(0.0f, 0.2f, 1.0f);
    effect.m_intensityA = {0, 0.0f, 0, 1.5f};
    effect.ChangeCubeMap(red, 0);
    effect.BlendAllFaces(6000, *registry);  // the first blend is over: red is current
    EXPECT_EQ(effect.GetCurrentCubeMap(true), red.Get());
    effect.ChangeCubeMap(blue, 10000);
    // The window is 5000 long, so time 12500 lies at (12500 - 10000) / 5000 = 0.5, which a float
    // holds exactly and the lerps can be compared for equality.
    EXPECT_EQ(effect.m_blendEnd, 15000u);
    effect.BlendAllFaces(12500, *registry);
    context->Flush();
    EXPECT_EQ(effect.GetLastFaceLerps(), (std::array<float, 6>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(effect.IsBlendRendered());
    EXPECT_EQ(effect.GetCurrentCubeMap(true), effect.GetBlendTarget()->GetColourTextures()[0]);
    // Passing false asks for the settled map rather than the blended one, which is still red
    // halfway through.
    EXPECT_EQ(effect.GetCurrentCubeMap(false), red.Get());
    for (std::uint32_t face = 0; face < 6; ++face) {
        const std::array<double, 3> mean = FaceMean(effect, face);
        // The cubes were cleared to 0.2 in one channel, stored as byte 51, so these inputs are the
        // stored bytes of red and blue.
        EXPECT_NEAR(mean[0], BlendedByte(255.0, 0.0, 0.5), 2.0) << face;
        EXPECT_NEAR(mean[1], BlendedByte(0.0, 51.0, 0.5), 2.0) << face;
        EXPECT_NEAR(mean[2], BlendedByte(51.0, 255.0, 0.5), 2.0) << face;
    }
    EXPECT_EQ(effect.GetBlock().params.y, 8192.0f);
    EXPECT_EQ(effect.GetBlock().params.z, 1.5f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // An override wins whatever the blend.
    const kor::shared_ptr<render::Texture_OGL> green = SolidCube(0.0f, 1.0f, 0.0f);
    effect.UpdateConstants(green, 12600);
    EXPECT_EQ(effect.GetCurrentCubeMap(true), green.Get());
    EXPECT_EQ(effect.GetCurrentCubeMap(false), green.Get());
    // An empty map lifts the override; otherwise green would still hide the outcome of the final
    // blend step.
    effect.UpdateConstants({}, 12600);

    // The end of the window makes the new map current.
    effect.BlendAllFaces(15000, *registry);
    EXPECT_EQ(effect.GetCurrentCubeMap(true), blue.Get());
    EXPECT_EQ(effect.m_blendStart, 0u);
    EXPECT_FALSE(effect.m_next);
    effect.ReleaseBuffers();
}

// A lerp of -1 marks a face for which no blend was drawn, and both halves of the test look for it.
TEST_F(GlobalEnvMappingTest, WithoutTransitionsNoBlendIsDrawnAndEmptyWindowsNeverDivide)
{
    registry->SetFeature(static_cast<std::uint32_t>(Feature::TRANSITIONS), false);
    GlobalEnvMappingEffect effect(host);
    ASSERT_TRUE(effect.Initialise());
    effect.SetDevice(context, shaders.get());
    const kor::shared_ptr<render::Texture_OGL> red = SolidCube(1.0f, 0.0f, 0.0f);
    const kor::shared_ptr<render::Texture_OGL> blue = SolidCube(0.0f, 0.0f, 1.0f);
    effect.ChangeCubeMap(red, 0);
    effect.ChangeCubeMap(blue, 100);
    // Blue was set at 100, so with the same 5000 window this is the midpoint, where a blend would
    // be drawn if transitions were on.
    effect.BlendAllFaces(2600, *registry);
    EXPECT_EQ(effect.GetLastFaceLerps()[0], -1.0f);
    EXPECT_EQ(effect.GetCurrentCubeMap(true), red.Get());

    // An empty window (start equal to end) with transitions on draws nothing either.
    registry->SetFeature(static_cast<std::uint32_t>(Feature::TRANSITIONS), true);
    // Equal start and end make the window length zero, which would be the divisor of the lerp, so
    // the effect has to skip the blend before computing it.
    effect.m_blendStart = effect.m_blendEnd = 0;
    effect.BlendAllFaces(2600, *registry);
    EXPECT_EQ(effect.GetLastFaceLerps()[0], -1.0f);
    effect.ReleaseBuffers();
}

}  // namespace
}  // namespace kor::graphics
