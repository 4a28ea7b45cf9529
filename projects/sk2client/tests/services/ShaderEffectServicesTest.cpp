#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/Renderer.h"
#include "hal/render/RenderDevice.h"
#include "sk2client/services/ShaderEffectServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kor {

extern const char* const kDefaultShaderPreloadText;

namespace {

TEST(ShaderEffectServicesTest, StartupLeavesTheStartupFeaturesOnWithTheFeatureEffects)
{
    ShaderEffectServices services;
    services.InitialiseAll();
    const graphics::EffectRegistry& registry = services.GetRegistry();
    std::uint32_t on = 0;
    registry.GetEnabled().ForEachSetBit([&](std::uint32_t) { ++on; });
    // Without a render device the global environment map (33) has no cube target and stays off, and
    // so do volumetric scattering (31, no float targets), reflection (85, no level yet) and
    // refraction (86, no texture arrays).
    EXPECT_EQ(on, 55u);
    EXPECT_FALSE(registry.IsEnabled(31));
    EXPECT_FALSE(registry.IsEnabled(85));
    EXPECT_FALSE(registry.IsEnabled(86));
    EXPECT_FALSE(registry.IsEnabled(17));
    EXPECT_FALSE(registry.IsEnabled(33));
    graphics::FeatureMask withEffects;
    for (std::uint32_t bit : {2u, 9u, 10u, 16u, 29u, 36u, 38u, 59u, 65u, 73u, 77u, 78u, 79u, 80u, 84u})
        withEffects.Set(bit);
    EXPECT_EQ(registry.GetActive(), withEffects);
    EXPECT_EQ(services.GetShaderManager().GetEffectRegistry(), &registry);
}

// Each effect that samples a texture keeps a unit of its own: with a device the table spans its
// texture image units above the draw's own, so the point-light grid (key 7) and the shadow maps
// (5, 6, 13) get one besides the water, environment, viewport, caustics and occlusion maps.
TEST(ShaderEffectServicesTest, EveryEffectTextureKeyGetsAUnitOfTheDevice)
{
    render::RenderDevice* device = render::RenderDevice::Create();
    ASSERT_NE(device, nullptr);
    device->deviceCaps.m_maxTextureImageUnits = 32;
    {
        ShaderEffectServices services;
        services.GetRegistry();
        graphics::BindingSlotTable& units = *services.GetEffectHost().textureUnits;
        std::vector<std::int32_t> taken;
        for (std::uint32_t key : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 13u}) {
            const std::int32_t unit = units.Find(key);
            EXPECT_GE(unit, 10) << "key " << key;
            EXPECT_LT(unit, 32) << "key " << key;
            EXPECT_EQ(std::count(taken.begin(), taken.end(), unit), 0) << "key " << key;
            taken.push_back(unit);
        }
    }
    render::RenderDevice::Destroy();
}

TEST(ShaderEffectServicesTest, EachFrameAgesAndThenUpdatesTheInitialisedEffects)
{
    ShaderEffectServices services;
    float seconds = 3.0f;
    services.GetEffectHost().secondsSinceStart = [&] { return seconds; };
    services.InitialiseAll();
    auto* time = dynamic_cast<graphics::TimeEffect*>(services.GetRegistry().GetEffect(73));
    ASSERT_NE(time, nullptr);
    services.OnFrame();
    EXPECT_EQ(time->m_seconds, 3.0f);
    seconds = 4.5f;
    services.GetRegistry().SetFeature(73, false);
    services.OnFrame();
    EXPECT_EQ(time->m_seconds, 4.5f) << "an effect switched off keeps updating";
}

TEST(ShaderEffectServicesTest, TheRendererTakesTheRegistryManagerAndPoolOverAndRunsTheUpkeep)
{
    ShaderEffectServices services;
    float seconds = 2.0f;
    services.GetEffectHost().secondsSinceStart = [&] { return seconds; };
    graphics::EffectRegistry* registry = &services.GetRegistry();
    graphics::ShaderManager* manager = &services.GetShaderManager();
    {
        graphics::RendererSetup setup;
        setup.hardwareThreads = 2;
        setup.registerWithDevice = false;
        services.HandOverToRenderer(setup);
        EXPECT_EQ(setup.effectRegistry.get(), registry);
        EXPECT_EQ(setup.shaderManager.get(), manager);
        ASSERT_TRUE(setup.targetPool);
        EXPECT_EQ(setup.targetPool->GetName(), "GlobalRTManager");
        graphics::Renderer renderer(std::move(setup));
        // One object each, owned by the renderer; the services are views onto them.
        EXPECT_EQ(renderer.effects, registry);
        EXPECT_EQ(renderer.shaders, manager);
        EXPECT_EQ(&services.GetRegistry(), registry);
        EXPECT_EQ(services.GetPrograms(), manager);
        EXPECT_EQ(manager->GetEffectRegistry(), registry);

        services.InitialiseAll();
        auto* time = dynamic_cast<graphics::TimeEffect*>(registry->GetEffect(73));
        ASSERT_NE(time, nullptr);
        // The renderer's frame start updates the effects, not the services' frame listener.
        services.OnFrame();
        EXPECT_NE(time->m_seconds, 2.0f);
        renderer.BeginFrame(0.016);
        EXPECT_EQ(time->m_seconds, 2.0f);
    }
    services.RendererGone();
    // A use after the renderer went makes fresh objects.
    services.InitialiseAll();
    EXPECT_TRUE(services.GetRegistry().IsEnabled(73));
}

TEST(ShaderEffectServicesTest, ThisBuildAcceptsItsOwnDefaultPreloadList)
{
    graphics::ShaderManager manager(kDefaultShaderPreloadText);
    ASSERT_TRUE(manager.LoadDefaultPreloadList());
    const std::vector<graphics::PreloadEntry>& entries = manager.GetPreloadEntries();
    ASSERT_EQ(entries.size(), 3u);
    // The interface program with a diffuse map.
    EXPECT_EQ(entries[1].type, 15);
    EXPECT_EQ(entries[1].key, 0x314DCA5D3FED804Aull);
    EXPECT_EQ(entries[1].names, (std::vector<std::string>{"aVertexPosition2D", "aVertexColour", "aTextureUV"}));
    EXPECT_EQ(manager.GetPreloadProgress(), 0);
}

class AnsweringEffect : public graphics::Effect {
public:
    explicit AnsweringEffect(bool canEnable) : m_canEnable(canEnable) {}
    bool CanEnable() override { return m_canEnable; }
    bool OnQualityChanged(std::int32_t level) override { return level < 3; }

private:
    bool m_canEnable;
};

TEST(ShaderEffectServicesTest, TheOptionsReachTheRegistryOneToOne)
{
    graphics::EffectRegistry registry(
        [](std::uint32_t feature) -> std::unique_ptr<graphics::Effect> {
            if (feature == static_cast<std::uint32_t>(EffectFeature::SunlightShadows))
                return std::make_unique<AnsweringEffect>(true);
            if (feature == static_cast<std::uint32_t>(EffectFeature::VolumetricScattering))
                return std::make_unique<AnsweringEffect>(false);
            return nullptr;
        },
        true);
    RegistryOptionEffects options(registry, nullptr);
    EXPECT_TRUE(options.CanEnable(EffectFeature::SunlightShadows));
    EXPECT_FALSE(options.CanEnable(EffectFeature::VolumetricScattering));
    EXPECT_TRUE(registry.GetEnabled().IsEmpty()) << "asking changes nothing";
    options.SetFeature(EffectFeature::SunlightShadows, true);
    options.SetFeature(EffectFeature::VolumetricScattering, true);
    EXPECT_TRUE(registry.IsEnabled(10));
    EXPECT_FALSE(registry.IsEnabled(31));
    EXPECT_TRUE(options.SetFeatureLevel(EffectFeature::SunlightShadows, 2));
    EXPECT_FALSE(options.SetFeatureLevel(EffectFeature::SunlightShadows, 4));
    EXPECT_FALSE(registry.IsEnabled(10));
    options.SetViewportMapMode(1);  // no texture cache yet: nothing to do
}

}  // namespace
}  // namespace kor
