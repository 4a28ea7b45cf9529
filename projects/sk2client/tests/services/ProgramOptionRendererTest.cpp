#include "sk2client/services/ProgramOptionRenderer.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "graphics/ui/textures/TextureManager.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SSAOPass.h"
#include "graphics/view/postprocess/PostProcessController.h"
#include "graphics/view/postprocess/PostProcessSettings.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/testing/FakeDevice.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

TEST(ProgramOptionRendererTest, PostProcessSwitchesGoIntoTheTopRecordInPlace)
{
    graphics::PostProcessSettings record;
    graphics::PostProcessSettings* top = &record;
    ProgramOptionRenderer renderer([&top] { return top; });
    OptionPostProcess& post = renderer.GetPostProcess();
    post.SetDepthOfFieldEnabled(true);
    post.SetFxaaEnabled(true);
    post.SetFxaaQuality(2);
    post.SetBloomEnabled(false);
    // The highest bloom preset: Kawase quality 5, dual filtering 3, quality level 2, the chain's
    // source, Gaussian passes 3.
    post.SetBloomParameters({5, 3, 2, -1, 3});
    renderer.SetFarBlurStart(15400.0f);
    EXPECT_TRUE(record.depthOfField);
    EXPECT_EQ(record.farBlurStart, 15400.0f);
    EXPECT_TRUE(record.fxaa);
    EXPECT_EQ(record.fxaaPreset, 2);
    EXPECT_FALSE(record.toneMap.bloom);
    EXPECT_EQ(record.toneMap.bloomKawaseQuality, 5);
    EXPECT_EQ(record.toneMap.bloomDualFilteringCount, 3);
    EXPECT_EQ(record.toneMap.bloomQualityLevel, 2);
    EXPECT_EQ(record.toneMap.bloomSourceLevel, -1);
    EXPECT_EQ(record.toneMap.gaussianBloomPasses, 3);

    // No stack yet: nothing is written, nothing breaks.
    top = nullptr;
    post.SetDepthOfFieldEnabled(false);
    post.SetBloomParameters({3, 1, 0, 0, 2});
    EXPECT_TRUE(record.depthOfField);
    EXPECT_EQ(record.toneMap.bloomKawaseQuality, 5);
}

// The options load once, but the renderer's pass set-up resets the settings stack to its default
// record: switches given before a reset (or before there was a stack) go into the new top when the
// set-up is done, and the render scale reaches a scene renderer made since.
TEST(ProgramOptionRendererTest, KeptValuesGoIntoTheRendererAfterItsSetUp)
{
    graphics::PostProcessController controller(nullptr);
    graphics::PostProcessSettingsStack stack;
    graphics::Renderer scene;
    graphics::Renderer* reachable = nullptr;
    ProgramOptionRenderer renderer([&stack] { return stack.GetTop(); }, {}, [&reachable] { return reachable; });
    OptionPostProcess& post = renderer.GetPostProcess();
    post.SetFxaaEnabled(true);
    post.SetFxaaQuality(3);
    post.SetBloomEnabled(false);
    post.SetBloomParameters({5, 3, 2, -1, 3});
    post.SetDepthOfFieldEnabled(true);
    renderer.SetFarBlurStart(15400.0f);
    renderer.SetRenderScale(0.5f);
    EXPECT_EQ(renderer.GetRenderScale(), 0.5f);
    EXPECT_TRUE(renderer.CreateRenderTargets(4));  // no scene renderer: nothing to make
    reachable = &scene;

    for (int reset = 0; reset < 2; ++reset) {
        SCOPED_TRACE(reset);
        stack.Reset(&controller);
        ASSERT_NE(stack.GetTop(), nullptr);
        EXPECT_FALSE(stack.GetTop()->fxaa);  // the default record
        renderer.ReapplyToRenderer();
        const graphics::PostProcessSettings& top = *stack.GetTop();
        EXPECT_TRUE(top.fxaa);
        EXPECT_EQ(top.fxaaPreset, 3);
        EXPECT_FALSE(top.toneMap.bloom);
        EXPECT_EQ(top.toneMap.bloomKawaseQuality, 5);
        EXPECT_EQ(top.toneMap.bloomDualFilteringCount, 3);
        EXPECT_EQ(top.toneMap.bloomQualityLevel, 2);
        EXPECT_EQ(top.toneMap.bloomSourceLevel, -1);
        EXPECT_EQ(top.toneMap.gaussianBloomPasses, 3);
        EXPECT_EQ(top.depthOfField, reset == 0);
        EXPECT_EQ(top.farBlurStart, reset == 0 ? 15400.0f : 9800.0f);
        // A switch changed later is the one kept.
        post.SetDepthOfFieldEnabled(false);
        renderer.SetFarBlurStart(9800.0f);
    }
    EXPECT_EQ(scene.GetRenderScale(), 0.5f);
    renderer.SetRenderScale(2.0f);
    EXPECT_EQ(scene.GetRenderScale(), 2.0f);
    // A renderer that cannot make its frame targets (no render size yet) says so.
    renderer.ReleaseRenderTargets();
    EXPECT_FALSE(renderer.CreateRenderTargets(1));
}

// The anisotropy reaches the render device's anisotropic samplers; the texture quality reaches the
// texture manager's atlases (kept until there is a manager); without a device or a manager nothing
// breaks.
TEST(ProgramOptionRendererTest, TextureSettingsReachTheDeviceAndTheTextureManager)
{
    graphics::testing::FakeSpriteTextures sprites;
    graphics::TextureManager textures(sprites, [] { return 0.0f; });
    graphics::TextureManager* reachable = nullptr;
    ProgramOptionRenderer renderer([] { return nullptr; }, {}, {}, [&reachable] { return reachable; });
    renderer.SetAnisotropy(16.0f);
    renderer.SetTextureQualityMode(2);
    renderer.ReleaseTextureAtlases();
    renderer.RebuildTextureAtlases();
    renderer.ReapplyToRenderer();
    EXPECT_EQ(textures.GetTexturing(), 0);

    reachable = &textures;
    renderer.ReapplyToRenderer();
    EXPECT_EQ(textures.GetTexturing(), 2);
    renderer.SetTextureQualityMode(1);
    EXPECT_EQ(textures.GetTexturing(), 1);
    renderer.ReleaseTextureAtlases();
    renderer.RebuildTextureAtlases();

    render::FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    ASSERT_NE(render::RenderStateLibrary::Get(), nullptr);
    renderer.SetAnisotropy(8.0f);
    const auto& samplers = render::RenderStateLibrary::Get()->m_samplers;
    for (int i = 0; i < render::RenderStateLibrary::kSamplerCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(samplers[i].maxAnisotropy, i >= 7 ? 8.0f : 1.0f);
    }
}

// A feature that can always be switched on.
class AlwaysOnEffect final : public graphics::Effect {
public:
    bool CanEnable() override { return true; }
    bool Initialise() override { return true; }
};

TEST(ProgramOptionRendererTest, AmbientOcclusionReachesThePassModeAndTheSsaoFeature)
{
    constexpr auto kSsao = static_cast<std::uint32_t>(graphics::Feature::SSAO);
    graphics::EffectRegistry registry([](std::uint32_t) { return std::make_unique<AlwaysOnEffect>(); }, false);
    graphics::EffectRegistry* reachable = nullptr;
    ProgramOptionRenderer renderer([] { return nullptr; }, [&reachable] { return reachable; });
    const std::int32_t savedMode = graphics::SSAOPass::GetMode();

    // No scene renderer yet: nothing can be enabled and nothing breaks.
    EXPECT_FALSE(renderer.HasNormalDepthTarget());
    EXPECT_FALSE(renderer.GetEffects().CanEnable(EffectFeature::Ssao));
    renderer.GetEffects().SetFeature(EffectFeature::Ssao, true);

    reachable = &registry;
    EXPECT_TRUE(renderer.HasNormalDepthTarget());
    EXPECT_TRUE(renderer.GetEffects().CanEnable(EffectFeature::Ssao));
    renderer.GetEffects().SetFeature(EffectFeature::Ssao, true);
    renderer.SetAmbientOcclusionMode(3);
    EXPECT_TRUE(registry.IsEnabled(kSsao));
    EXPECT_EQ(graphics::SSAOPass::GetMode(), 3);
    renderer.GetEffects().SetFeature(EffectFeature::Ssao, false);
    EXPECT_FALSE(registry.IsEnabled(kSsao));
    graphics::SSAOPass::SetMode(savedMode);
}

// The shadow quality option sizes the shadow atlases: its level reaches the scene's point-light and
// sun shadow effects, while their on and off stay the scene's own (the Shadows option's limit is
// worked out before the scene exists and would hold them off).
// The water quality's refraction, planar reflection and caustics and the volumetric lighting reach
// the scene's registry, switches and levels both (the levels size the reflection map and set the
// haze's samples and resolution); the level of a feature the options do not own stays the scene's.
TEST(ProgramOptionRendererTest, WaterFeaturesAndLevelsReachTheScene)
{
    graphics::EffectRegistry registry([](std::uint32_t) { return std::make_unique<AlwaysOnEffect>(); }, false);
    ProgramOptionRenderer renderer([] { return nullptr; }, [&registry] { return &registry; });
    OptionEffectRegistry& effects = renderer.GetEffects();
    for (const EffectFeature feature : {EffectFeature::Refraction, EffectFeature::Reflection,
                                        EffectFeature::Caustics, EffectFeature::VolumetricScattering}) {
        const auto bit = static_cast<std::uint32_t>(feature);
        SCOPED_TRACE(bit);
        effects.SetFeature(feature, true);
        EXPECT_TRUE(registry.IsEnabled(bit));
        EXPECT_TRUE(effects.SetFeatureLevel(feature, 2));
        EXPECT_EQ(registry.GetEffect(bit)->GetQualityLevel(), 2);
        EXPECT_TRUE(effects.CanEnable(feature));
        effects.SetFeature(feature, false);
        EXPECT_FALSE(registry.IsEnabled(bit));
    }
    constexpr auto kNormalMaps = static_cast<std::uint32_t>(EffectFeature::WaterNormalMaps);
    registry.SetFeature(kNormalMaps, true);
    const std::int32_t before = registry.GetEffect(kNormalMaps)->GetQualityLevel();
    EXPECT_TRUE(effects.SetFeatureLevel(EffectFeature::WaterNormalMaps, before + 1));
    EXPECT_EQ(registry.GetEffect(kNormalMaps)->GetQualityLevel(), before);
}

// The particle quality switches lit particles (from "High") and distortion particles (from
// "Medium") in the scene's registry, so the particle programs of its passes follow the option.
TEST(ProgramOptionRendererTest, ParticleQualityFeaturesReachTheScene)
{
    graphics::EffectRegistry registry([](std::uint32_t) { return std::make_unique<AlwaysOnEffect>(); }, false);
    ProgramOptionRenderer renderer([] { return nullptr; }, [&registry] { return &registry; });
    OptionEffectRegistry& effects = renderer.GetEffects();
    for (const EffectFeature feature : {EffectFeature::LitParticles, EffectFeature::DistortionParticles}) {
        const auto bit = static_cast<std::uint32_t>(feature);
        SCOPED_TRACE(bit);
        EXPECT_TRUE(effects.CanEnable(feature));
        effects.SetFeature(feature, true);
        EXPECT_TRUE(registry.IsEnabled(bit));
        effects.SetFeature(feature, false);
        EXPECT_FALSE(registry.IsEnabled(bit));
    }
    EXPECT_EQ(static_cast<std::uint32_t>(EffectFeature::LitParticles),
              static_cast<std::uint32_t>(graphics::Feature::LIT_PARTICLES));
    EXPECT_EQ(static_cast<std::uint32_t>(EffectFeature::DistortionParticles),
              static_cast<std::uint32_t>(graphics::Feature::DISTORTION_PARTICLES));
}

// The lighting quality's rows, light flicker, the shadow quality's defines and translucent shadows,
// the texturing features and the clip fades switch the scene's registry both ways.
TEST(ProgramOptionRendererTest, TheOptionsFeaturesReachTheScene)
{
    graphics::EffectRegistry registry([](std::uint32_t) { return std::make_unique<AlwaysOnEffect>(); }, false);
    ProgramOptionRenderer renderer([] { return nullptr; }, [&registry] { return &registry; });
    OptionEffectRegistry& effects = renderer.GetEffects();
    for (const EffectFeature feature :
         {EffectFeature::FogDistance, EffectFeature::SpecularLighting, EffectFeature::LightScattering,
          EffectFeature::SkyboxLightScattering, EffectFeature::PointLighting, EffectFeature::NormalMap,
          EffectFeature::PointLightingSpecular, EffectFeature::Transblurency, EffectFeature::SuppressLightFlicker,
          EffectFeature::TranslucentShadows, EffectFeature::ShadowsQualityLow, EffectFeature::ShadowsQualityUltraPlus,
          EffectFeature::TextureAlbedoGlobal, EffectFeature::CompressedNormals, EffectFeature::EtcChannelSwizzle,
          EffectFeature::StippleClipPlaneFade, EffectFeature::StippleTransparencyCutout}) {
        const auto bit = static_cast<std::uint32_t>(feature);
        SCOPED_TRACE(bit);
        EXPECT_TRUE(effects.CanEnable(feature));
        effects.SetFeature(feature, true);
        EXPECT_TRUE(registry.IsEnabled(bit));
        effects.SetFeature(feature, false);
        EXPECT_FALSE(registry.IsEnabled(bit));
    }
    // A registry without a viewport-map texture cache takes the mode without harm.
    effects.SetViewportMapMode(2);
}

TEST(ProgramOptionRendererTest, ShadowQualityLevelsReachTheSceneButNotTheirSwitches)
{
    constexpr auto kPointShadows = static_cast<std::uint32_t>(EffectFeature::PointLightShadows);
    constexpr auto kSunShadows = static_cast<std::uint32_t>(EffectFeature::SunlightShadows);
    graphics::EffectRegistry registry([](std::uint32_t) { return std::make_unique<AlwaysOnEffect>(); }, false);
    graphics::EffectRegistry* reachable = nullptr;
    ProgramOptionRenderer renderer([] { return nullptr; }, [&reachable] { return reachable; });
    EXPECT_TRUE(renderer.GetEffects().SetFeatureLevel(EffectFeature::PointLightShadows, 1));

    reachable = &registry;
    registry.SetFeature(kPointShadows, true);
    registry.SetFeature(kSunShadows, true);
    EXPECT_TRUE(renderer.GetEffects().SetFeatureLevel(EffectFeature::PointLightShadows, 1));
    EXPECT_TRUE(renderer.GetEffects().SetFeatureLevel(EffectFeature::SunlightShadows, 3));
    EXPECT_EQ(registry.GetEffect(kPointShadows)->GetQualityLevel(), 1);
    EXPECT_EQ(registry.GetEffect(kSunShadows)->GetQualityLevel(), 3);
    EXPECT_FALSE(renderer.GetEffects().CanEnable(EffectFeature::PointLightShadows));
    renderer.GetEffects().SetFeature(EffectFeature::PointLightShadows, false);
    renderer.GetEffects().SetFeature(EffectFeature::SunlightShadows, false);
    EXPECT_TRUE(registry.IsEnabled(kPointShadows));
    EXPECT_TRUE(registry.IsEnabled(kSunShadows));
}

}  // namespace
}  // namespace kor
