// The 360-degree capture on the real renderer (Mesa under Xvfb): the cube target's size, what the
// switch changes and restores, the chain order, and the projection against a CPU direction
// reference.
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/OcclusionBuffer.h"
#include "graphics/view/postprocess/DepthOfFieldEffect.h"
#include "graphics/view/postprocess/EquirectangularCapture.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/postprocess/ToneMapBloomEffect.h"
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
#include <cmath>

namespace kor::graphics {
namespace {

using testing::FloatImage;

// Switches a 360-degree capture on and off and checks both the state it changes and the picture it
// projects. The capture gets its size from a callback, reports shadow distances through another,
// and hands its cube target to the effect that turns the cube into a panorama. Switching on also
// overrides registry features, the settings at the top of the stack and a global CPU-occlusion
// flag, and switching off has to undo this. The last test fills the cube faces with plain colours
// and compares the panorama with directions computed on the CPU. A test must call MakeCapture
// before it uses the capture.
std::uint32_t CaptureFeature(Feature feature) { return static_cast<std::uint32_t>(feature); }

// Holds what the capture borrows: it receives plain pointers to the pool and the settings stack
// and shares the effect, so those members must outlive it.
class EquirectangularCaptureTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        if (!m_window)
            return;
        m_pool = std::make_unique<render::RenderTargetPool>("GlobalRTManager", 16, -1, false);
        m_controller = std::make_unique<PostProcessController>(m_pool.get());
        ASSERT_TRUE(m_controller->CreateEffects());
        m_effect = kor::MakeShared<EquirectangularEffect>();
        ASSERT_TRUE(m_effect->CreateResources());
        // The effect is added but left switched off; turning it on is the capture's job and part
        // of what the tests check.
        m_controller->AddEffect(m_effect);
        // The stack takes the controller's address, so the controller has to exist by now.
        m_settings.Reset(m_controller.get());
        // The factory returns a placeholder whatever it is asked for, so feature switches can be
        // tested without real shader effects.
        m_registry = std::make_unique<EffectRegistry>(
            [](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false);
    }
    void TearDown() override
    {
        if (m_window) {
            // The capture goes first because it points into the pool and the settings, and the
            // pool goes after the controller that uses it.
            m_capture.reset();
            m_controller->Shutdown();
            m_effect = {};
            m_controller.reset();
            m_pool.reset();
            // The flag lives outside the fixture and some tests end with the capture still on, so
            // it is set back here to keep them from affecting later ones.
            SetCpuOcclusionAvailable(true);
        }
        ViewGLFixture::TearDown();
    }
    void MakeCapture(std::int32_t width, std::int32_t height)
    {
        // The size is captured by value because the callback outlives this call. The other
        // callback stores into the fixture, so the capture must not outlive it.
        m_capture = std::make_unique<EquirectangularCapture>(
            m_pool.get(), &m_settings, m_effect, [width, height] { return std::pair{width, height}; },
            [this](float distance) { m_shadowDistance = distance; });
    }

    std::unique_ptr<render::RenderTargetPool> m_pool;
    std::unique_ptr<PostProcessController> m_controller;
    kor::shared_ptr<EquirectangularEffect> m_effect;
    PostProcessSettingsStack m_settings;
    std::unique_ptr<EffectRegistry> m_registry;
    std::unique_ptr<EquirectangularCapture> m_capture;
    // The last distance the capture reported; 0 means that it has reported none yet.
    float m_shadowDistance = 0.0f;
};

TEST_F(EquirectangularCaptureTest, AFullHdBackBufferGivesFacesOfNineHundredSixty)
{
    MakeCapture(1920, 1080);
    // 1024 is the answer while no target exists; once there is one, the size comes from the back
    // buffer.
    EXPECT_EQ(m_capture->GetFaceSize(), 1024) << "before any target";
    EXPECT_FALSE(m_capture->CreateTargets()) << "off: no targets";
    m_capture->SetEnabled(true, m_registry.get());
    // Fatal on failure, since the lines below dereference the target.
    ASSERT_NE(m_capture->GetCubeTarget(), nullptr);
    // Half the back buffer's width: 1920 / 2 = 960.
    EXPECT_EQ(m_capture->GetFaceSize(), 960);
    const render::Texture_OGL* colour = m_capture->GetCubeTarget()->GetColourTextures()[0];
    EXPECT_EQ(colour->GetTarget(), static_cast<std::uint32_t>(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(colour->GetDesc().width, 960);
    EXPECT_EQ(colour->GetDesc().format, render::TextureFormat_R11G11B10F);
    ASSERT_NE(m_capture->GetCubeTarget()->GetDepthStencilTexture(), nullptr);
    EXPECT_EQ(m_capture->GetCubeTarget()->GetDepthStencilTexture()->GetDesc().format, render::TextureFormat_D32F);
    // The effect must read the very target the capture owns, not a second one of the same size.
    EXPECT_EQ(m_effect->GetCubeTarget(), m_capture->GetCubeTarget());
    EXPECT_TRUE(m_effect->IsEnabled());
    m_capture->SetEnabled(false, m_registry.get());
    EXPECT_EQ(m_effect->GetCubeTarget(), nullptr);
    EXPECT_FALSE(m_effect->IsEnabled());
}

TEST_F(EquirectangularCaptureTest, OnThenOffRestoresFeaturesShadowDistanceAndCpuOcclusion)
{
    MakeCapture(64, 32);
    m_registry->SetFeature(CaptureFeature(Feature::REFRACTION), true);
    // One feature starts off while the others are set on, so a switch-off that simply turned
    // everything on would be caught.
    m_registry->SetFeature(CaptureFeature(Feature::SSAO), false);
    m_registry->SetFeature(CaptureFeature(Feature::VOLUMETRIC_SCATTERING), true);
    // The states are read back from the registry, so the later comparison rests on what it reports
    // and not on what was requested.
    const bool refraction = m_registry->IsEnabled(CaptureFeature(Feature::REFRACTION));
    const bool ssao = m_registry->IsEnabled(CaptureFeature(Feature::SSAO));
    const bool volumetric = m_registry->IsEnabled(CaptureFeature(Feature::VOLUMETRIC_SCATTERING));
    // Without this starting state, the check after switching off would not show that anything was
    // restored.
    ASSERT_TRUE(IsCpuOcclusionAvailable());

    m_capture->SetEnabled(true, m_registry.get());
    EXPECT_FALSE(m_registry->IsEnabled(CaptureFeature(Feature::REFRACTION)));
    EXPECT_FALSE(m_registry->IsEnabled(CaptureFeature(Feature::SSAO)));
    EXPECT_FALSE(m_registry->IsEnabled(CaptureFeature(Feature::VOLUMETRIC_SCATTERING)));
    EXPECT_FALSE(IsCpuOcclusionAvailable());
    EXPECT_EQ(m_shadowDistance, 25000.0f);
    EXPECT_TRUE(m_settings.GetTop()->equirectangular);
    EXPECT_TRUE(m_effect->m_enabled);
    // Switching on again replaces the overrides without losing the states they recorded.
    m_capture->SetEnabled(true, m_registry.get());

    // One switch-off has to undo both switch-ons. Had the second one recorded the states afresh,
    // it would have saved the overridden values and refraction would stay off.
    m_capture->SetEnabled(false, m_registry.get());
    EXPECT_EQ(m_registry->IsEnabled(CaptureFeature(Feature::REFRACTION)), refraction);
    EXPECT_EQ(m_registry->IsEnabled(CaptureFeature(Feature::SSAO)), ssao);
    EXPECT_EQ(m_registry->IsEnabled(CaptureFeature(Feature::VOLUMETRIC_SCATTERING)), volumetric);
    EXPECT_TRUE(IsCpuOcclusionAvailable());
    // This is a value the capture sends itself: the callback only passes distances out, and the
    // fixture's own value started at 0.
    EXPECT_EQ(m_shadowDistance, 17500.0f);
    EXPECT_FALSE(m_settings.GetTop()->equirectangular);
    EXPECT_FALSE(m_effect->m_enabled);
}

TEST_F(EquirectangularCaptureTest, WithoutACubeTargetTheEffectIsNotEnabledAndRunsFirstWhenItIs)
{
    // A back buffer of 0 x 0 leaves the capture without a cube target even when it is switched on.
    MakeCapture(0, 0);
    // A null registry is accepted; the capture then has no features to override.
    m_capture->SetEnabled(true, nullptr);
    EXPECT_TRUE(m_capture->IsEnabled()) << "the capture stays on";
    // m_enabled is just the switch, while IsEnabled also needs a cube target to read from.
    EXPECT_TRUE(m_effect->m_enabled);
    EXPECT_FALSE(m_effect->IsEnabled()) << "no cube target: nothing to project";

    m_controller->AddEffect(kor::MakeShared<DepthOfFieldEffect>());
    m_controller->AddEffect(kor::MakeShared<ToneMapBloomEffect>());
    // The order lists the effect although IsEnabled is false for it here, so the description
    // covers what was added, not what would run.
    EXPECT_EQ(m_controller->DescribeOrder(), "equirectangular, depth of field, tone mapping");
}

TEST_F(EquirectangularCaptureTest, EachFaceColourLandsWhereTheProjectionPointsToIt)
{
    constexpr int kFace = 8;
    // The components are 0 or 1 and no two faces match, so sampling the wrong face is off by a
    // full 1 in at least one channel.
    const float colours[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    // A width of 16 gives faces of 16 / 2 = 8, the size uploaded below.
    MakeCapture(2 * kFace, kFace);
    m_capture->SetEnabled(true, nullptr);
    ASSERT_NE(m_capture->GetCubeTarget(), nullptr);
    render::Texture_OGL* cube = m_capture->GetCubeTarget()->GetColourTextures()[0];
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube->GetGLName());
    for (int face = 0; face < 6; ++face) {
        std::vector<float> texels;
        for (int i = 0; i < kFace * kFace; ++i)
            texels.insert(texels.end(), {colours[face][0], colours[face][1], colours[face][2]});
        // OpenGL numbers the cube faces consecutively as +X, -X, +Y, -Y, +Z, -Z, so adding the
        // index selects the face. The face formula below relies on the same order.
        glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 0, 0, kFace, kFace, GL_RGB, GL_FLOAT, texels.data());
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

    constexpr int kWide = 64, kHigh = 32;
    kor::shared_ptr<render::RenderTarget_OGL> destination = testing::AcquireFloatTarget(*m_pool, "Panorama", kWide, kHigh);
    const render::Viewport viewport{0, 0, kWide, kHigh, 0.0f, 1.0f};
    // Calls the effect directly instead of going through the chain; source and depth are null
    // because its input is the cube target.
    m_effect->Render(*m_context, destination.Get(), nullptr, nullptr, viewport, nullptr, *m_controller);
    const FloatImage panorama = testing::ReadFloatTexture(*destination->GetColourTextures()[0]);
    int checked = 0;
    for (int y = 0; y < kHigh; ++y) {
        for (int x = 0; x < kWide; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / kWide, v = (static_cast<float>(y) + 0.5f) / kHigh;
            const std::array<float, 3> d = EquirectangularEffect::Direction(u, v);
            std::array<float, 3> magnitude{std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])};
            // A cube lookup picks the face of the component with the largest magnitude, so that
            // axis decides the expected colour.
            const int axis = static_cast<int>(std::max_element(magnitude.begin(), magnitude.end()) - magnitude.begin());
            std::array<float, 3> sorted = magnitude;
            std::sort(sorted.begin(), sorted.end());
            // Near a seam, rounding or filtering may bring in the neighbouring face. Magnitudes
            // 0.70, 0.65 and 0.30 differ by 0.05 at the top, so such a pixel is skipped.
            if (sorted[2] - sorted[1] < 0.1f)
                continue;  // near an edge between faces
            // Positive faces have even indices and negative ones odd: direction (0, 0, -1) has
            // axis 2 and gives 2 * 2 + 1 = 5, the -Z face.
            const int face = 2 * axis + (d[static_cast<std::size_t>(axis)] < 0.0f ? 1 : 0);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(panorama.At(x, y)[c], colours[face][c], 1e-3f) << x << " " << y << " face " << face;
            ++checked;
        }
    }
    // More than 1024 of the 2048 pixels must have been compared, so the skipping above cannot
    // leave the test with almost nothing to check.
    EXPECT_GT(checked, kWide * kHigh / 2);
    m_pool->Release(destination);
}

}  // namespace
}  // namespace kor::graphics
