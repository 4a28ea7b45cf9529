#include "sk2client/services/LightProbeCaptureSide.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/IrradianceSH.h"
#include "graphics/view/LightProbes.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SkyBox.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor {
namespace {

// The display lists the probes of loaded squares only, each lit by its square's current lighting,
// and hands the renderer's light probes the mode; off, it lists nothing. Modes other than 1 and 2
// turn it off.
TEST(ProgramLightProbesTest, TheDisplayListsLoadedSquaresProbesLitByTheirSquare)
{
    ProgramLightProbes probes;
    graphics::LightProbes display;
    std::map<std::uint32_t, ProgramLightProbes::DisplayProbe>& kept = probes.GetDisplayProbes();
    kept[(51u << 8) | 50u].instance.position = {50.5f * 32768.0f, 900.0f, 51.5f * 32768.0f};
    kept[(20u << 8) | 20u].instance.position = {20.5f * 32768.0f, 900.0f, 20.5f * 32768.0f};
    std::vector<std::pair<std::int32_t, std::int32_t>> asked;
    const ProgramLightProbes::SquareLighting lighting = [&asked](std::int32_t x, std::int32_t z,
                                                                 game::SquareIrradiance& out) {
        asked.emplace_back(x, z);
        if (x != 50 || z != 51)
            return false;
        out.rows[0][3] = 0.75f;
        out.rows[6][0] = 0.25f;
        return true;
    };

    std::vector<graphics::RenderObject*> drawables{nullptr};
    probes.PrepareDisplay(display, lighting, drawables);
    EXPECT_TRUE(drawables.empty());
    EXPECT_EQ(display.m_displayMode, 0);
    EXPECT_TRUE(asked.empty());

    for (const std::int32_t mode : {2, 1}) {
        probes.SetDisplayMode(mode);
        probes.PrepareDisplay(display, lighting, drawables);
        EXPECT_EQ(display.m_displayMode, mode);
        ASSERT_EQ(drawables.size(), 1u);
        const auto* probe = static_cast<graphics::LightProbeInstance*>(drawables[0]);
        EXPECT_EQ(probe, &kept[(51u << 8) | 50u].instance);
        EXPECT_EQ(probe->lighting.coefficients[0].w, 0.75f);
        EXPECT_EQ(probe->lighting.coefficients[6].x, 0.25f);
    }
    EXPECT_EQ(asked.size(), 4u);

    probes.SetDisplayMode(3);
    EXPECT_EQ(probes.GetDisplayMode(), 0);
    probes.PrepareDisplay(display, lighting, drawables);
    EXPECT_TRUE(drawables.empty());
    EXPECT_EQ(display.m_displayMode, 0);
}

// A face is captured with the capture's feature set, restored after it: fades off, irradiance
// soft-disabled (the neutral block for every draw, no draw's own lighting), the lowest model detail;
// the main sky takes the capture's brightness.
TEST(ProgramLightProbesTest, AFaceIsCapturedWithTheCapturesFeatureSet)
{
    using graphics::Feature;
    const auto id = [](Feature feature) { return static_cast<std::uint32_t>(feature); };
    graphics::RendererSetup setup;
    setup.hardwareThreads = 2;
    setup.registerWithDevice = false;
    setup.effectRegistry = std::make_unique<graphics::EffectRegistry>(
        [&id](std::uint32_t feature) -> std::unique_ptr<graphics::Effect> {
            if (feature == id(Feature::IRRADIANCE_LIGHTING))
                return std::make_unique<graphics::IrradianceSHEffect>();
            return std::make_unique<graphics::PlaceholderEffect>();
        },
        false);
    graphics::Renderer renderer(std::move(setup));
    graphics::EffectRegistry& registry = *renderer.effects;
    registry.SetFeature(id(Feature::IRRADIANCE_LIGHTING), true);
    registry.SetFeature(id(Feature::TRANSITIONS), true);
    auto* irradiance = graphics::FindEffect<graphics::IrradianceSHEffect>(registry, id(Feature::IRRADIANCE_LIGHTING));
    ASSERT_NE(irradiance, nullptr);
    graphics::IrradianceSH frame;
    frame.coefficients[6].x = 0.75f;
    irradiance->SetCoefficients(frame);

    ProgramLightProbes probes;
    probes.SetRenderer([&renderer] { return &renderer; });
    // Each feature while the face is captured and after it.
    const struct {
        Feature feature;
        bool capturing;
        bool after;
    } kFeatures[] = {{Feature::TRANSITIONS, false, true},
                     {Feature::SOFT_DISABLE_IRRADIANCE, true, false},
                     {Feature::MODEL_LOD, true, false},
                     {Feature::FORCE_LOW_MODEL_LOD, true, false}};
    const auto expectFeatures = [&](bool capturing) {
        for (const auto& expected : kFeatures)
            EXPECT_EQ(registry.IsEnabled(id(expected.feature)), capturing ? expected.capturing : expected.after)
                << graphics::GetFeatureName(id(expected.feature)) << (capturing ? " capturing" : " after");
    };
    probes.OverrideCaptureFeatures();
    expectFeatures(true);
    EXPECT_TRUE(irradiance->m_ownLightingOff);
    const graphics::IrradianceSH neutral = graphics::IrradianceSH::Neutral();
    for (std::size_t row = 0; row < graphics::IrradianceSH::kTerms; ++row) {
        const math::Vector4& a = irradiance->m_coefficients.coefficients[row];
        const math::Vector4& b = neutral.coefficients[row];
        EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) << row;
    }

    // The faces see the renderer's main sky brightened by the capture's sky brightness; the queue
    // sets it back to 0 after its faces.
    const kor::shared_ptr<graphics::SkyBoxInstance> sky = renderer.skyBox->GetCachedResource(-1);
    probes.SetSkyBrightness(0.15f);
    EXPECT_EQ(sky->m_brightnessOffset, 0.15f);

    probes.RestoreFeatures();
    expectFeatures(false);
    EXPECT_FALSE(irradiance->m_ownLightingOff);
    EXPECT_EQ(irradiance->m_coefficients.coefficients[6].x, 0.75f);
    probes.SetSkyBrightness(0.0f);
    EXPECT_EQ(sky->m_brightnessOffset, 0.0f);
    renderer.Shutdown();
}

}  // namespace
}  // namespace kor
