/*
 * Tests how the sunlight shadow effect turns quality levels into shadow map settings, and how its
 * strength moves with time. A recording set of maps stands in for the real one and keeps what it
 * is asked, so a test can change a level and then read back the settings, releases and cascade
 * switches. The strength test drives the host's clock by hand. The last test goes through the
 * feature factory and pins the layout of the uniform block.
 */
#include "graphics/shaders/effects/SunlightShadowsEffect.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/FeatureEffects.h"

#include <gtest/gtest.h>

#include <vector>

namespace kor::graphics {
namespace {

// Shadow maps that record what the effect asks of them.
class RecordingSunMaps final : public SunShadowMaps {
public:
    bool Configure(const SunShadowSettings& settings) override
    {
        configured.push_back(settings);
        return succeed;
    }
    void ReleaseAtlas() override { ++released; }
    // Only ever sets flags, so the array gathers each cascade switched on since construction. The
    // bound of 4 keeps a larger count inside the array.
    void EnableCascades(std::uint32_t count) override
    {
        for (std::uint32_t i = 0; i < count && i < 4; ++i)
            enabled[i] = true;
    }
    std::uint32_t BestDepthBits() const override { return bestDepth; }
    render::Texture_OGL* GetDepthTexture() const override { return nullptr; }
    render::Texture_OGL* GetTranslucencyTexture() const override { return nullptr; }

    std::vector<SunShadowSettings> configured;
    int released = 0;
    bool enabled[4] = {};
    // Cleared by a test to make Configure report failure; the settings are still recorded in that
    // case.
    bool succeed = true;
    // The effect asks for this as the deepest format on offer; lowering it to 16 forces the depth
    // of the higher levels down.
    std::uint32_t bestDepth = 24;
};

TEST(SunlightShadowsEffectTest, LevelsPickCountDistanceSizeAndDepth)
{
    struct Case {
        std::int32_t level;
        std::uint32_t cascades;
        float distance;
        std::uint32_t size;
        std::uint32_t depthBits;
        std::uint32_t fitMode;
    };
    // Level 9 is outside the known range and must give the same values as level 2. The second
    // argument of SettingsForLevel is the best depth on offer, here 24, so levels 3 and 4 can have
    // their full depth.
    for (const Case& c : {Case{0, 2, 10000.0f, 1024, 16, 2}, Case{1, 3, 12500.0f, 1024, 16, 2},
                          Case{2, 4, 17500.0f, 1024, 16, 0}, Case{3, 4, 25000.0f, 2048, 24, 0},
                          Case{4, 4, 40000.0f, 4096, 24, 0}, Case{9, 4, 17500.0f, 1024, 16, 0}}) {
        const SunShadowSettings s = SunlightShadowsEffect::SettingsForLevel(c.level, 24);
        SCOPED_TRACE(c.level);
        EXPECT_EQ(s.cascadeCount, c.cascades);
        EXPECT_EQ(s.farDistance, c.distance);
        EXPECT_EQ(s.cascadeSize, c.size);
        EXPECT_EQ(s.depthBits, c.depthBits);
        EXPECT_EQ(s.fitMode[3], c.fitMode);
        EXPECT_EQ(s.nearDistance, 5.0f);
        EXPECT_EQ(s.splitLambda, 0.55f);
        EXPECT_EQ(s.baseSplitLambda, 0.55f);
        EXPECT_EQ(s.updateInterval, (std::array<std::uint32_t, 4>{1, 1, 2, 3}));
        EXPECT_EQ(s.passParamA, 1.1f);
        EXPECT_EQ(s.passParamB, 4.0f);
        EXPECT_EQ(s.fitParam, 0u);
        EXPECT_TRUE(s.CachingAllowed());
    }
    const SunShadowSettings low = SunlightShadowsEffect::SettingsForLevel(0, 24);
    // The bias depends on the cascade as well as the level: at level 0 it goes from -0.006 for the
    // first to -0.004 for the last, while the first cascade at level 4 has -0.0045.
    EXPECT_FLOAT_EQ(low.depthBias[0], -0.006f);
    EXPECT_FLOAT_EQ(low.depthBias[3], -0.004f);
    EXPECT_FLOAT_EQ(SunlightShadowsEffect::SettingsForLevel(4, 24).depthBias[0], -0.0045f);
}

TEST(SunlightShadowsEffectTest, QualityChangesConfigureTheMapsAndOnlySwitchCascadesOn)
{
    SunlightShadowsEffect effect;
    RecordingSunMaps maps;
    maps.bestDepth = 16;  // no 24- or 32-bit depth targets
    // The maps are attached before any level is chosen, so there is nothing to configure yet; the
    // first quality change does it.
    ASSERT_TRUE(effect.SetShadowMaps(&maps));
    EXPECT_TRUE(maps.configured.empty());  // no level yet
    ASSERT_TRUE(effect.OnQualityChanged(3));
    ASSERT_EQ(maps.configured.size(), 1u);
    // Level 3 would take 24 bits, but the maps offer 16, so the depth drops while the size of 2048
    // stays.
    EXPECT_EQ(maps.configured[0].depthBits, 16u);
    EXPECT_EQ(maps.configured[0].cascadeSize, 2048u);
    EXPECT_EQ(effect.GetSettingsList().size(), 1u);
    EXPECT_EQ(maps.released, 1);  // the atlas goes back before every configuration

    ASSERT_TRUE(effect.OnQualityChanged(4));
    ASSERT_TRUE(effect.OnQualityChanged(0));
    // The list is replaced and not appended to: after three levels it still has one entry, the one
    // for level 0 with its two cascades.
    EXPECT_EQ(effect.GetSettingsList().size(), 1u);
    EXPECT_EQ(effect.GetSettings().cascadeCount, 2u);
    for (bool on : maps.enabled)
        EXPECT_TRUE(on);  // 2 and 3 stay on from level 4

    // A failed Configure has to come back to the caller as a refused quality change.
    maps.succeed = false;
    EXPECT_FALSE(effect.OnQualityChanged(2));
}

// The environment's strength is a transition on the host's frame clock: full strength at
// construction, then moving from its start to its end value over the window.
TEST(SunlightShadowsEffectTest, TheShadowStrengthFollowsItsTransitionOnTheFrameClock)
{
    std::uint64_t now = 1000;
    EffectHost host;
    // The clock reads now by reference, so assigning to now moves the effect's time without
    // another call.
    host.milliseconds = [&now] { return now; };
    SunlightShadowsEffect effect(&host);
    EXPECT_FLOAT_EQ(effect.GetShadowStrength(), 1.0f);
    effect.SetShadowStrength(math::TimedFloat{1000, 1.0f, 3000, 0.2f});
    EXPECT_FLOAT_EQ(effect.GetShadowStrength(), 1.0f);
    now = 2000;
    // Halfway through the window of 1000 to 3000: 1.0 + (0.2 - 1.0) x 0.5 = 0.6. Past the end, at
    // 5000, the value holds at 0.2.
    EXPECT_FLOAT_EQ(effect.GetShadowStrength(), 0.6f);
    now = 5000;
    EXPECT_FLOAT_EQ(effect.GetShadowStrength(), 0.2f);
    // A plain number replaces the transition and holds at once, whatever the clock says.
    effect.SetShadowStrength(0.5f);
    EXPECT_FLOAT_EQ(effect.GetShadowStrength(), 0.5f);
}

TEST(SunlightShadowsEffectTest, TheRegistryMakesItForFeatureTen)
{
    EffectHost host;
    const auto factory = MakeFeatureEffectFactory(host);
    auto effect = factory(static_cast<std::uint32_t>(Feature::SUNLIGHT_SHADOWS));
    // The cast gives null both for an empty slot and for an effect of another type, so one check
    // covers both.
    ASSERT_NE(dynamic_cast<SunlightShadowsEffect*>(effect.get()), nullptr);
    // The offsets pin the block's memory layout: the last member starts at 716, which leaves it
    // four bytes up to the size of 720. Adding or reordering members moves these numbers.
    EXPECT_EQ(sizeof(SunlightShadowsBlock), 720u);
    EXPECT_EQ(offsetof(SunlightShadowsBlock, uSunlightViewProjTexMatrix), 240u);
    EXPECT_EQ(offsetof(SunlightShadowsBlock, uCascadeSplitSelectionFlags), 688u);
    EXPECT_EQ(offsetof(SunlightShadowsBlock, uLowShadowQualityDepth), 716u);
}

}  // namespace
}  // namespace kor::graphics
