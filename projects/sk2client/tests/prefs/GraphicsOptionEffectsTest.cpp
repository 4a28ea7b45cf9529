/*
 * Checks, for one option change at a time, which calls reach a fake renderer or display, in what
 * order, and what state they leave behind. A new option block is built before each test; Run
 * empties the renderer's log, performs one action and returns what was logged, and the test
 * compares that with a list built from the small text helpers. Since whole lists are compared, an
 * extra, missing or reordered call fails the test. State checks read the fakes directly and so see
 * the effect of earlier changes as well. Display calls go to a separate log, which Run does not
 * touch.
 */
#include "sk2client/prefs/GraphicsOptions.h"
#include "graphics/forgeline7/particles/ParticleEnvironment.h"

#include "sk2client/tests/prefs/PrefsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using kor::EffectFeature;
using kor::GraphicsOptions;
using kor::PreferenceLimits;
using kor::prefstest::FullLimits;
using Calls = std::vector<std::string>;

// The feature's enum number is its name in the log. Expected strings are built from the same enum,
// so renumbering it does not break them, but the wording and spacing must match what the fake
// renderer writes exactly.
std::string N(EffectFeature f) { return std::to_string(static_cast<int>(f)); }
std::string On(EffectFeature f) { return "on " + N(f); }
std::string Off(EffectFeature f) { return "off " + N(f); }
std::string Level(EffectFeature f, int level) { return "level " + N(f) + " " + std::to_string(level); }

using F = EffectFeature;

// The fakes come from the base fixture and are shared by all blocks made within a test. A second
// block built with other limits therefore writes to the same renderer log and changes the same
// effect state as m_block.
class GraphicsOptionEffectsTest : public kor::prefstest::GraphicsFixture {
protected:
    // Building a block must log nothing: the window test and the test without a renderer both
    // expect an empty log without clearing it first.
    void SetUp() override { m_block = Make(); }

    // Calls made by the action alone.
    Calls Run(const std::function<void()>& action)
    {
        // Clearing first drops the calls made by the test's own preparation. The log is returned
        // by value, so a result stays valid when the next Run clears it.
        m_renderer.calls.clear();
        action();
        return m_renderer.calls;
    }

    // Reads the current on/off state rather than the log, so the answer survives the clearing in
    // Run.
    bool Enabled(EffectFeature f) const { return m_renderer.effects.IsEnabled(f); }

    // Members of the derived fixture are destroyed before those of its base, so the block goes
    // away while the fakes it works on still exist.
    std::unique_ptr<GraphicsOptions> m_block;
};

// Builds the calls expected for shadow quality v. The value must be 0 to 4, because it indexes a
// five-entry array without a check.
Calls ShadowQualityCalls(int v)
{
    // Both shadow kinds get the quality itself as their level. Translucent shadows start at 2, so
    // v = 1 expects them off and v = 2 expects them on.
    Calls calls = {Level(F::PointLightShadows, v), Level(F::SunlightShadows, v),
                   v >= 2 ? On(F::TranslucentShadows) : Off(F::TranslucentShadows)};
    // All five quality features are switched off before one is switched on, including the one
    // about to be chosen. That gives nine calls for any v: three above, five here and one last.
    for (EffectFeature q : {F::ShadowsQualityLow, F::ShadowsQualityMed, F::ShadowsQualityHigh, F::ShadowsQualityUltra,
                            F::ShadowsQualityUltraPlus})
        calls.push_back(Off(q));
    // The position in this array is the quality value, so the order matters: 2 picks
    // ShadowsQualityHigh and 4 picks ShadowsQualityUltraPlus.
    const EffectFeature chosen[] = {F::ShadowsQualityLow, F::ShadowsQualityMed, F::ShadowsQualityHigh,
                                    F::ShadowsQualityUltra, F::ShadowsQualityUltraPlus};
    calls.push_back(On(chosen[v]));
    return calls;
}

TEST_F(GraphicsOptionEffectsTest, ShadowQualityLeavesExactlyOneQualityFeature)
{
    // Starting from 4 leaves a different quality feature on, so the change to 2 has something to
    // clear.
    m_block->shadowQuality.Set(4);
    EXPECT_EQ(Run([&] { m_block->shadowQuality.Set(2); }), ShadowQualityCalls(2));
    EXPECT_TRUE(Enabled(F::ShadowsQualityHigh));
    for (EffectFeature other : {F::ShadowsQualityLow, F::ShadowsQualityMed, F::ShadowsQualityUltra,
                                F::ShadowsQualityUltraPlus})
        EXPECT_FALSE(Enabled(other)) << N(other);
    EXPECT_TRUE(Enabled(F::TranslucentShadows));

    // Going from 2 to 1 crosses the threshold for translucent shadows downwards, which must switch
    // them off again.
    EXPECT_EQ(Run([&] { m_block->shadowQuality.Set(1); }), ShadowQualityCalls(1));
    EXPECT_FALSE(Enabled(F::TranslucentShadows));
}

TEST_F(GraphicsOptionEffectsTest, ShadowsOffKeepTheQualityAndOnReappliesIt)
{
    m_block->shadows.Set(1, true);
    m_block->shadowQuality.Set(3);
    // Switching shadows off logs only these three calls. The quality features are not touched,
    // which is why Ultra is still on afterwards.
    EXPECT_EQ(Run([&] { m_block->shadows.Set(0); }),
              (Calls{Off(F::PointLightShadowsPass), Off(F::SunlightShadows), Off(F::PointLightShadows)}));
    EXPECT_TRUE(Enabled(F::ShadowsQualityUltra));

    // The pass feature is switched off when shadows come on too. The full quality sequence for the
    // stored value 3 must follow, making twelve calls in all.
    Calls expected = {Off(F::PointLightShadowsPass), On(F::SunlightShadows), On(F::PointLightShadows)};
    for (const std::string& call : ShadowQualityCalls(3))
        expected.push_back(call);
    EXPECT_EQ(Run([&] { m_block->shadows.Set(1); }), expected);
    EXPECT_EQ(m_renderer.effects.GetLevel(F::SunlightShadows), 3);
}

TEST_F(GraphicsOptionEffectsTest, LightingQualityRows)
{
    // The lowest row still names each feature it turns off, so nothing is left on from a higher
    // row. PointLighting comes second here but fifth in row 2, and the comparison depends on that
    // order.
    EXPECT_EQ(Run([&] { m_block->lightingQuality.Set(0, true); }),
              (Calls{On(F::FogDistance), On(F::PointLighting), Off(F::SpecularLighting), Off(F::LightScattering),
                     Off(F::SkyboxLightScattering), Off(F::NormalMap), Off(F::PointLightingSpecular),
                     Off(F::Transblurency)}));
    EXPECT_EQ(Run([&] { m_block->lightingQuality.Set(2); }),
              (Calls{On(F::FogDistance), On(F::SpecularLighting), On(F::LightScattering), On(F::SkyboxLightScattering),
                     On(F::PointLighting), On(F::NormalMap), Off(F::PointLightingSpecular), On(F::Transblurency)}));
    // Only the features that differ between neighbouring rows are checked from here. NormalMap
    // comes on at 1, Transblurency at 2 and PointLightingSpecular at 3.
    m_block->lightingQuality.Set(3);
    EXPECT_TRUE(Enabled(F::PointLightingSpecular));
    m_block->lightingQuality.Set(1);
    EXPECT_FALSE(Enabled(F::Transblurency));
    EXPECT_TRUE(Enabled(F::NormalMap));
}

TEST_F(GraphicsOptionEffectsTest, AntialiasingModeAndQuality)
{
    m_block->antialiasingQuality.Set(1);
    m_block->antialiasingMode.Set(3);
    // Assertions stop the test here if the starting state is wrong, since the call lists below
    // only make sense when leaving two samples with FXAA on.
    ASSERT_EQ(m_renderer.targetSamples, 2);
    ASSERT_TRUE(m_renderer.postProcess.fxaaEnabled);

    // 3 -> 1: single-sample targets, FXAA stays on with the quality.
    EXPECT_EQ(Run([&] { m_block->antialiasingMode.Set(1); }),
              (Calls{"release targets", "fxaa on", "create targets 1", "fxaa quality 1"}));
    EXPECT_EQ(m_renderer.targetSamples, 1);
    EXPECT_TRUE(m_renderer.postProcess.fxaaEnabled);

    // 1 -> 2 with quality 0: FXAA off, two samples.
    m_block->antialiasingQuality.Set(0);
    // The targets are released twice, once at the start of the mode change and once more right
    // before the new ones are created. Both calls belong to the expected list.
    EXPECT_EQ(Run([&] { m_block->antialiasingMode.Set(2); }),
              (Calls{"release targets", "fxaa off", "release targets", "create targets 2"}));

    // Mode 0 still recreates the targets, with one sample, before FXAA is switched off.
    EXPECT_EQ(Run([&] { m_block->antialiasingMode.Set(0); }),
              (Calls{"release targets", "create targets 1", "fxaa off"}));
    EXPECT_EQ(Run([&] { m_block->antialiasingQuality.Set(3); }), Calls{});  // mode 0: nothing
}

TEST_F(GraphicsOptionEffectsTest, MultisampleCountFollowsTheDevice)
{
    PreferenceLimits caps = FullLimits();
    caps.maxColourTextureSamples = 4;
    auto block = Make(caps);
    block->antialiasingMode.Set(2);
    // Quality 3 ends at 4 samples here because the device limit was set to 4.
    EXPECT_EQ(Run([&] { block->antialiasingQuality.Set(3); }), (Calls{"release targets", "create targets 4"}));

    // Targets that cannot be made fall back to one sample.
    m_renderer.maxTargetSamples = 2;
    // This limit sits in the fake renderer, not in the block's limits, so 4 samples are still
    // requested and fail. The retry goes straight to 1, although 2 would have been accepted.
    EXPECT_EQ(Run([&] { block->antialiasingQuality.Set(2); }),
              (Calls{"release targets", "create targets 4", "create targets 1"}));
    EXPECT_EQ(m_renderer.targetSamples, 1);
}

TEST_F(GraphicsOptionEffectsTest, ReflectionsOffKeepRefractionWhereTheDeviceHasIt)
{
    m_block->reflections.Set(3);
    // The question whether caustics can be enabled is logged too, and it comes before any change.
    // Refraction is switched on and given level 0, then level -1 near the end.
    const Calls expected = {"can-enable " + N(F::Caustics),
                            On(F::Refraction),
                            Level(F::Refraction, 0),
                            Off(F::Reflection),
                            Off(F::Caustics),
                            Off(F::WaterExtinctionFoam),
                            Level(F::Reflection, -1),
                            Level(F::Refraction, -1),
                            Level(F::Caustics, -1),
                            On(F::WaterNormalMaps),
                            Level(F::WaterNormalMaps, 0),
                            On(F::WaterEmissive),
                            Level(F::WaterEmissive, 0)};
    EXPECT_EQ(Run([&] { m_block->reflections.Set(0); }), expected);
    // Level -1 does not switch a feature off by itself: refraction stays enabled with it, while
    // reflection and caustics are off because of their explicit off calls.
    EXPECT_TRUE(Enabled(F::Refraction));
    EXPECT_EQ(m_renderer.effects.GetLevel(F::Refraction), -1);
    EXPECT_FALSE(Enabled(F::Reflection));
    EXPECT_FALSE(Enabled(F::Caustics));

    // Refraction is still on in the shared renderer from the first block. Finding it off below
    // shows that a block without texture arrays switches it off, even when 4 is requested.
    PreferenceLimits noArrays = FullLimits();
    noArrays.textureArray = false;
    auto block = Make(noArrays);
    block->reflections.Set(4);
    EXPECT_FALSE(Enabled(F::Refraction));
}

TEST_F(GraphicsOptionEffectsTest, ReflectionsUltraPlusAndCausticsTheEffectRefuses)
{
    // Makes the fake answer no for caustics, so both lists below must contain an off call for it.
    m_renderer.effects.cannotEnable.set(kor::testing::FakeEffectRegistry::Index(F::Caustics));
    // The levels are not all equal to the option's value: for 4, refraction gets 4 while
    // reflection, normal maps and emissive water get 3. Caustics still receive level 4 after being
    // switched off.
    const Calls ultraPlus = {"can-enable " + N(F::Caustics),
                             On(F::Reflection),
                             On(F::Refraction),
                             Level(F::Refraction, 4),
                             On(F::WaterExtinctionFoam),
                             On(F::WaterNormalMaps),
                             Level(F::WaterNormalMaps, 3),
                             On(F::WaterEmissive),
                             Level(F::WaterEmissive, 3),
                             Level(F::Reflection, 3),
                             Off(F::Caustics),
                             Level(F::Caustics, 4)};
    EXPECT_EQ(Run([&] { m_block->reflections.Set(4); }), ultraPlus);
    // At 1 the refused caustics get level -1 instead, and refraction is handled before reflection,
    // the reverse of the order at 4.
    const Calls low = {"can-enable " + N(F::Caustics),
                       On(F::Refraction),
                       Level(F::Refraction, 1),
                       Off(F::Caustics),
                       On(F::WaterExtinctionFoam),
                       Level(F::Caustics, -1),
                       On(F::WaterNormalMaps),
                       Level(F::WaterNormalMaps, 1),
                       On(F::WaterEmissive),
                       Level(F::WaterEmissive, 1),
                       On(F::Reflection),
                       Level(F::Reflection, 1)};
    EXPECT_EQ(Run([&] { m_block->reflections.Set(1); }), low);
    EXPECT_EQ(m_renderer.effects.GetLevel(F::Reflection), 1);
}

TEST_F(GraphicsOptionEffectsTest, TexturingAndGroundBlendingKeepEachOtherConsistent)
{
    m_block->groundBlending.Set(1, true);
    m_block->texturing.Set(2, true);
    EXPECT_EQ(Run([&] { m_block->texturing.Set(0); }),
              (Calls{Off(F::TextureAlbedoGlobal), On(F::CompressedNormals), "texture quality 0",
                     "viewport-map mode 1", "texturing value 0", Off(F::EtcChannelSwizzle)}));
    EXPECT_EQ(m_block->groundBlending.Get(), 1);  // texturing off leaves blending alone

    // Blending off takes texturing down to 0 as well, so the next line is a real change from off
    // to on.
    m_block->groundBlending.Set(0);
    m_block->texturing.Set(1);
    EXPECT_EQ(m_block->texturing.Get(), 1);
    EXPECT_EQ(m_block->groundBlending.Get(), 1);  // texturing on needs blending

    // Switching blending off must log the same six calls as setting texturing to 0 directly,
    // because it changes that option too.
    EXPECT_EQ(Run([&] { m_block->groundBlending.Set(0); }),
              (Calls{Off(F::TextureAlbedoGlobal), On(F::CompressedNormals), "texture quality 0",
                     "viewport-map mode 1", "texturing value 0", Off(F::EtcChannelSwizzle)}));
    EXPECT_EQ(m_block->texturing.Get(), 0);

    // Values 1 and 2 both give a texturing value of 128. They differ in texture quality, in the
    // viewport-map mode and in compressed normals, which are off only at 2.
    EXPECT_EQ(Run([&] { m_block->texturing.Set(2); }),
              (Calls{On(F::TextureAlbedoGlobal), "texture quality 2", Off(F::CompressedNormals),
                     "viewport-map mode 2", "texturing value 128", Off(F::EtcChannelSwizzle)}));
    EXPECT_EQ(m_block->groundBlending.Get(), 1);
    EXPECT_EQ(Run([&] { m_block->texturing.Set(1); }),
              (Calls{On(F::TextureAlbedoGlobal), On(F::CompressedNormals), "texture quality 1",
                     "viewport-map mode 1", "texturing value 128", Off(F::EtcChannelSwizzle)}));
}

TEST_F(GraphicsOptionEffectsTest, RenderScaleChangesOnlyWhenTheRendererDiffers)
{
    // The option is a percentage, so 100 matches a renderer scale of 1.0 and nothing needs to
    // change, while 50 becomes 0.5 and reaches both renderer and display.
    m_renderer.renderScale = 1.0f;
    m_block->gameRenderScale.Set(100);
    EXPECT_EQ(Run([&] { m_block->gameRenderScale.Set(100, true); }), Calls{});  // as loading does
    EXPECT_FALSE(m_renderer.renderScaleChanged);
    EXPECT_EQ(Run([&] { m_block->gameRenderScale.Set(50); }), Calls{"render scale 0.5"});
    EXPECT_TRUE(m_renderer.renderScaleChanged);
    EXPECT_EQ(m_display.renderViewScale, 0.5f);
}

TEST_F(GraphicsOptionEffectsTest, WindowModeAndFullScreen)
{
    m_block->windowMode.Set(3);
    EXPECT_FALSE(m_display.fullscreen);  // setting 3 alone keeps the window framed
    EXPECT_TRUE(m_display.calls.empty());

    // Gives the display a monitor size, from which the full-screen width of 2560 is taken.
    m_display.monitor = kor::MonitorSize{2560, 1440};
    EXPECT_TRUE(m_block->windowMode.EnterFullscreen());
    EXPECT_TRUE(m_display.fullscreen);
    EXPECT_EQ(m_block->windowMode.GetFullscreenWidth(), 2560);
    EXPECT_EQ(m_display.calls, (Calls{"set fullscreen"}));

    // Already full screen: the back buffer follows.
    m_display.calls.clear();
    EXPECT_TRUE(m_block->windowMode.EnterFullscreen());
    EXPECT_EQ(m_display.calls, (Calls{"set fullscreen", "resize back buffer"}));

    m_display.calls.clear();
    // Moving to another mode leaves full screen at once, whereas choosing 3 does not enter it:
    // that takes a call to EnterFullscreen.
    m_block->windowMode.Set(2);
    EXPECT_EQ(m_display.calls, (Calls{"leave fullscreen"}));
    EXPECT_FALSE(m_block->windowMode.EnterFullscreen());  // the value is not 3

    m_block->windowMode.Set(3);
    // With neither a window nor a monitor, entering must fail and the width must read 0 instead of
    // keeping the earlier 2560.
    m_display.hasWindow = false;
    m_display.monitor.reset();
    EXPECT_FALSE(m_block->windowMode.EnterFullscreen());
    EXPECT_EQ(m_block->windowMode.GetFullscreenWidth(), 0);
    m_display.hasWindow = true;
    m_display.setFullscreenResult = false;
    EXPECT_FALSE(m_block->windowMode.EnterFullscreen());
}

TEST_F(GraphicsOptionEffectsTest, SimpleReactions)
{
    // The cases run in order on one block, so each passes true to Set and does not rely on the
    // value left before it. Some values are converted on the way: volumetric 3 becomes level 2 and
    // 0 becomes -1, anisotropy 4 becomes 16, and flickering 0 switches the suppressing feature on.
    // An empty list means the option must not call the renderer at all.
    const struct {
        const char* what;
        std::function<void(GraphicsOptions&)> action;
        Calls expected;
    } cases[] = {
        {"anisotropy 16x", [](GraphicsOptions& g) { g.anisotropicFiltering.Set(4, true); },
         {"anisotropy 16", "release atlases", "rebuild atlases"}},
        {"anisotropy off", [](GraphicsOptions& g) { g.anisotropicFiltering.Set(0, true); },
         {"anisotropy 1", "release atlases", "rebuild atlases"}},
        {"bloom medium", [](GraphicsOptions& g) { g.bloom.Set(2, true); }, {"bloom on", "bloom parameters 4 2 1 0 3"}},
        {"bloom high", [](GraphicsOptions& g) { g.bloom.Set(3, true); }, {"bloom on", "bloom parameters 5 3 2 -1 3"}},
        {"bloom low", [](GraphicsOptions& g) { g.bloom.Set(1, true); }, {"bloom on", "bloom parameters 3 1 0 0 2"}},
        {"bloom off", [](GraphicsOptions& g) { g.bloom.Set(0, true); }, {"bloom off"}},
        {"depth of field", [](GraphicsOptions& g) { g.dof.Set(1, true); }, {"dof on"}},
        {"flickering off", [](GraphicsOptions& g) { g.flickeringEffects.Set(0, true); }, {On(F::SuppressLightFlicker)}},
        {"flickering on", [](GraphicsOptions& g) { g.flickeringEffects.Set(1, true); }, {Off(F::SuppressLightFlicker)}},
        {"ambient occlusion HBAO", [](GraphicsOptions& g) { g.ambientOcclusion.Set(2, true); }, {On(F::Ssao), "ao mode 2"}},
        {"ambient occlusion off", [](GraphicsOptions& g) { g.ambientOcclusion.Set(0, true); }, {Off(F::Ssao), "ao mode 0"}},
        {"volumetric off", [](GraphicsOptions& g) { g.volumetricLighting.Set(0, true); },
         {Off(F::VolumetricScattering), Level(F::VolumetricScattering, -1)}},
        {"volumetric high", [](GraphicsOptions& g) { g.volumetricLighting.Set(3, true); },
         {On(F::VolumetricScattering), Level(F::VolumetricScattering, 2)}},
        {"interface scale", [](GraphicsOptions& g) { g.interfaceScale.Set(250, true); }, {"interface scale 250"}},
        {"clip fade", [](GraphicsOptions& g) { g.smoothClipFade.Set(1, true); }, {On(F::StippleClipPlaneFade)}},
        {"canopy", [](GraphicsOptions& g) { g.canopyCutout.Set(0, true); }, {Off(F::StippleTransparencyCutout)}},
        {"particles min", [](GraphicsOptions& g) { g.particleQuality.Set(0, true); },
         {"particle scale 0.4", Off(F::LitParticles), Off(F::DistortionParticles)}},
        {"particles medium", [](GraphicsOptions& g) { g.particleQuality.Set(2, true); },
         {"particle scale 1", Off(F::LitParticles), On(F::DistortionParticles)}},
        {"particles high", [](GraphicsOptions& g) { g.particleQuality.Set(3, true); },
         {"particle scale 1", On(F::LitParticles), On(F::DistortionParticles)}},
        {"animation low", [](GraphicsOptions& g) { g.animationQuality.Set(0, true); }, {"animation budget 41943040"}},
        {"animation high", [](GraphicsOptions& g) { g.animationQuality.Set(1, true); }, {"animation budget 0"}},
        {"highlights", [](GraphicsOptions& g) { g.entityHighlights.Set(1, true); }, {"highlights on"}},
        {"no reaction: brightness", [](GraphicsOptions& g) { g.brightness.Set(4, true); }, {}},
        {"no reaction: draw distance", [](GraphicsOptions& g) { g.drawDistance.Set(3, true); }, {}},
        {"no reaction: vsync", [](GraphicsOptions& g) { g.vsync.Set(-1, true); }, {}},
        {"no reaction: frame caps", [](GraphicsOptions& g) { g.maxForegroundFps.Set(144, true); }, {}},
        {"no reaction: overrides", [](GraphicsOptions& g) { g.deviceCapOverrides.Set(3, true); }, {}},
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure message, since all cases share the same comparison
        // line.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run([&] { c.action(*m_block); }), c.expected);
    }
}

TEST_F(GraphicsOptionEffectsTest, ParticleQualitySetsTheDensityScale)
{
    m_block->particleQuality.Set(0, true);
    // The scale is read through a free function rather than from the fake renderer, so this covers
    // the value that other code would see. Only 0 thins the particles; 1 already gives the full
    // scale.
    EXPECT_FLOAT_EQ(kor::graphics::ParticleDensityScale(), 0.4f);
    m_block->particleQuality.Set(1, true);
    EXPECT_FLOAT_EQ(kor::graphics::ParticleDensityScale(), 1.0f);
}

TEST_F(GraphicsOptionEffectsTest, ARefusedLevelDisablesTheFeature)
{
    // The fake will now reject any level for this feature, which must leave it disabled although
    // the option asked for 4.
    m_renderer.effects.refusesLevel.set(kor::testing::FakeEffectRegistry::Index(F::VolumetricScattering));
    m_block->volumetricLighting.Set(4);
    EXPECT_FALSE(Enabled(F::VolumetricScattering));
    EXPECT_EQ(m_block->volumetricLighting.Get(), 4);  // nothing is reported back to the option
}

TEST_F(GraphicsOptionEffectsTest, WithoutARendererNothingIsApplied)
{
    // Only the renderer is null; the group and display are still given. Setting options must then
    // work without a crash and keep the stored value.
    GraphicsOptions block(&m_group, nullptr, &m_display, FullLimits());
    EXPECT_EQ(block.shadows.GetMax(), 0);  // no registry to ask: no shadows
    block.Load(false, 10);
    block.texturing.Set(0);
    block.reflections.Set(4);
    EXPECT_EQ(block.reflections.Get(), 4);
    // The fixture's own renderer still exists, so its empty log shows that the block did not reach
    // it some other way.
    EXPECT_TRUE(m_renderer.calls.empty());
}

}  // namespace
