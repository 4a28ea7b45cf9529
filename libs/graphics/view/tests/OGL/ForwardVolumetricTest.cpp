// The forward pass's volumetric haze on the real renderer: composited over the pass target when the
// scattering effect runs for the view, and left out for views without shadow work and for air
// without density.
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/shaders/effects/SunlightShadowsEffect.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/testing/ViewGLFixture.h"
#include "hal/render/RenderContext.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/state/DrawState.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kor::graphics {
namespace {

// The fixture registers real view, sunlight, shadow and scattering effects, and RunPass renders
// the forward pass with them over empty buckets, returning one pixel of the target. Nothing is
// drawn there, so a difference between two runs comes from the haze and its switches. The density
// set by SetDensity stays in the effect inside the registry, so it carries over from one RunPass
// to the next until it is set again. The host gets its target pool and unit table before the
// registry is built, because the factory hands that host to the effects.
constexpr std::uint32_t kHazeFeature(Feature f) { return static_cast<std::uint32_t>(f); }

class ForwardVolumetricTest : public testing::ViewGLFixture {
protected:
    void SetUp() override
    {
        ViewGLFixture::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be tested here before anything needs the GL context.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_pool = std::make_unique<render::RenderTargetPool>("haze", 16, -1, false);
        m_host.targets = m_pool.get();
        m_host.textureUnits = &m_units;
        // The factory's concrete types matter beyond creation: SetUp and SetDensity static_cast
        // what GetEffect returns to exactly the types built here. A feature without a case gets a
        // null effect.
        m_registry = std::make_unique<EffectRegistry>(
            [this](std::uint32_t feature) -> std::unique_ptr<Effect> {
                switch (static_cast<Feature>(feature)) {
                case Feature::VIEW_TRANSFORMS: return std::make_unique<ViewTransformsEffect>();
                case Feature::SUNLIGHT_DIRECT_LIGHTING: return std::make_unique<SunlightEffect>(m_host);
                case Feature::SUNLIGHT_SHADOWS: return std::make_unique<SunlightShadowsEffect>(&m_host);
                case Feature::VOLUMETRIC_SCATTERING: return std::make_unique<VolumetricScatteringEffect>(&m_host);
                case Feature::VOLUMETRIC_SCATTERING_POINT_LIGHTS: return std::make_unique<PlaceholderEffect>();
                default: return nullptr;
                }
            },
            true);
        for (Feature f : {Feature::VIEW_TRANSFORMS, Feature::SUNLIGHT_DIRECT_LIGHTING, Feature::SUNLIGHT_SHADOWS,
                          Feature::VOLUMETRIC_SCATTERING})
            m_registry->SetFeature(kHazeFeature(f), true);
        ASSERT_TRUE(m_registry->SetQuality(kHazeFeature(Feature::VOLUMETRIC_SCATTERING), 0));
        render::CameraTransform camera;
        camera.aspect = 1.0f;
        camera.nearPlane = 10.0f;
        camera.farPlane = 10000.0f;
        render::ViewTransforms::SetFromCamera(
            static_cast<ViewTransformsEffect*>(m_registry->GetEffect(kHazeFeature(Feature::VIEW_TRANSFORMS)))->m_block,
            camera);
        render::TextureDesc colour;
        colour.width = kTargetSize;
        colour.height = kTargetSize;
        colour.format = render::TextureFormat_RGBA8;
        // Copied from the colour description so that both attachments keep the same size; only the
        // format differs.
        render::TextureDesc depth = colour;
        depth.format = render::TextureFormat_D32F;
        m_target = kor::MakeShared<render::RenderTarget_OGL>();
        ASSERT_TRUE(m_target->Initialise("Forward", GL_TEXTURE_2D, &colour, 1, depth,
                                         render::RenderTargetFlag_Synchronous));
    }
    void TearDown() override
    {
        // The registry goes before the pool because its effects were given the host, which holds a
        // raw pointer to that pool. All three go before the base fixture's own teardown.
        m_target = {};
        m_registry.reset();
        m_pool.reset();
        ViewGLFixture::TearDown();
    }

    void SetDensity(float density)
    {
        // The other parameters stay at their defaults, so two calls differ in density alone.
        VolumetricEnvironment values;
        values.density = density;
        static_cast<VolumetricScatteringEffect*>(m_registry->GetEffect(kHazeFeature(Feature::VOLUMETRIC_SCATTERING)))
            ->SetEnvironmentParameters(values, 0, 0);
    }

    // The forward pass over an empty table into the target cleared to grey at depth 0.99: its
    // centre pixel afterwards.
    std::uint32_t RunPass(std::uint32_t flags)
    {
        Renderer renderer;
        renderer.context = m_context;
        // The target's own depth doubles as the water depth, so both hold the 0.99 cleared below.
        renderer.m_waterDepth = m_target;
        RenderList list;
        list.m_target = m_target.Get();
        list.m_clearColours.clear();
        list.m_clearColours.push_back(render::ClearColourValue{{0.5f, 0.5f, 0.5f, 1.0f}});
        list.m_clearDepth = 0.99f;
        // Colour (0x4000) and depth (0x100) together, so neither carries over from the previous
        // run.
        list.m_clearMask = 0x4100;
        list.m_viewports.push_back({0, 0, kTargetSize, kTargetSize, 0.0f, 1.0f});
        list.m_occlusion = false;
        list.m_flags = flags;
        BucketTable tables[kBucketTableCount];
        ForwardLightingPass pass;
        render::DrawState drawState;
        pass.Begin(drawState, m_context, *m_registry, list, tables);
        pass.Render(renderer, drawState, *m_registry, list, tables);
        drawState.Release();
        renderer.m_waterDepth = {};
        return PixelAt(ReadTarget(*m_target), kTargetSize / 2, kTargetSize / 2);
    }

    // Members are destroyed in reverse order, so the unit table and the host outlive the registry
    // whose effects use them.
    BindingSlotTable m_units{16, 0};
    EffectHost m_host;
    std::unique_ptr<render::RenderTargetPool> m_pool;
    std::unique_ptr<EffectRegistry> m_registry;
    kor::shared_ptr<render::RenderTarget_OGL> m_target;
};

TEST_F(ForwardVolumetricTest, HazeOnlyWithDensityAndShadowWork)
{
    // The reference is read from a run without density rather than computed: 0.5 in eight bits is
    // 127.5, which could be stored as 127 or 128.
    SetDensity(0.0f);
    const std::uint32_t clear = RunPass(0);
    SetDensity(300.0f);
    EXPECT_NE(RunPass(0), clear);
    // Density is still 300 here; only bit 2 of the flags differs from the hazy run above.
    EXPECT_EQ(RunPass(1u << 2), clear);
    // With the flags back at 0 and the density unchanged, the feature switch is the only
    // difference from the hazy run.
    m_registry->SetFeature(kHazeFeature(Feature::VOLUMETRIC_SCATTERING), false);
    EXPECT_EQ(RunPass(0), clear);
}

}  // namespace
}  // namespace kor::graphics
