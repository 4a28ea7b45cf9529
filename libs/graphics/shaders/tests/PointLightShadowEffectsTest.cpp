/*
 * Checks what the point-light shadow effects derive from a quality level, which constants they
 * build for a caster, and which of two related features the registry enables. The first two tests
 * drive a PointLightShadowsEffect directly; the constants test calls OnQualityChanged before
 * UpdateConstants, since the fade distances come from the maximum distance the level picked. The
 * last test works through an EffectRegistry instead and looks at enabled states.
 */
#include "graphics/shaders/effects/PointLightShadowEffects.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace kor::graphics {
namespace {

TEST(PointLightShadowsEffectTest, QualityLevelsPickCastersLevelsTilesAndDistance)
{
    struct Case {
        std::int32_t level;
        std::uint32_t casters, levels, tile;
        float distance;
    };
    // Levels 9 and -1 lie outside 0 to 4 and must land on the same settings as level 4, so an
    // unknown level gets the highest quality.
    const Case cases[] = {{0, 2, 2, 256, 10000.0f},         {1, 2, 3, 256, 12500.0f}, {2, 3, 3, 512, 16666.666f},
                          {3, 4, 4, 512, 25000.0f},         {4, 4, 4, 1024, 25000.0f}, {9, 4, 4, 1024, 25000.0f},
                          {-1, 4, 4, 1024, 25000.0f}};
    for (const Case& c : cases) {
        PointLightShadowsEffect effect;
        EXPECT_TRUE(effect.OnQualityChanged(c.level));
        EXPECT_EQ(effect.m_settings.casterCount, c.casters) << c.level;
        EXPECT_EQ(effect.m_settings.levelCount, c.levels) << c.level;
        EXPECT_EQ(effect.m_settings.tileSize, c.tile) << c.level;
        EXPECT_FLOAT_EQ(effect.m_settings.maximumDistance, c.distance) << c.level;
    }
}

TEST(PointLightShadowsEffectTest, ConstantsFadeFromTheStartFractionAndTheSmallAtlasDiffersOnlyInTexelSize)
{
    PointLightShadowsEffect effect;
    effect.OnQualityChanged(2);
    // Picking a quality level doesn't switch shadows on for the programs: the distance stays at
    // the lowest float until a caster arrives.
    EXPECT_EQ(effect.m_block.maxViewDistance.x, std::numeric_limits<float>::lowest());
    PointLightShadowCasterState caster;
    caster.slot = 2;
    caster.level = 1;
    caster.filter = 0.5f;
    caster.uvScale = {0.125f, 0.125f};
    caster.texelSize = {1.0f / 4096.0f, 1.0f / 4096.0f};
    caster.faceRects[3] = {0.25f, 0.5f, 0.375f, 0.625f};
    effect.UpdateConstants({&caster, 1});
    // The entry is found by the caster's slot, 2, not by its position 0 in the span.
    const PointLightShadowConstants& entry = effect.m_block.casters[2];
    // Level 2's maximum distance, about 16666.67. The fade starts at 0.85 times that, about
    // 14166.67, and ends at the full distance.
    const float d = 50000.0f / 3.0f;
    EXPECT_FLOAT_EQ(effect.m_block.maxViewDistance.x, d);
    EXPECT_FLOAT_EQ(entry.enabledFadeViewParams.x, 1.0f);
    EXPECT_FLOAT_EQ(entry.enabledFadeViewParams.y, 0.85f * d);
    EXPECT_FLOAT_EQ(entry.enabledFadeViewParams.z, d);
    EXPECT_FLOAT_EQ(entry.filterBiasParams.y, -50.0f);
    EXPECT_FLOAT_EQ(entry.filterBiasParams.z, -0.0095f);
    EXPECT_FLOAT_EQ(entry.filterBiasParams.w, 0.5f);
    EXPECT_FLOAT_EQ(entry.atlasFaceUVExtents[3].y, 0.5f);

    PointLightShadowsBlock expected = effect.m_block;
    for (PointLightShadowConstants& c : expected.casters)
        c.atlasFaceUVTexelSize[0] = c.atlasFaceUVTexelSize[1] = 1.0f / 512.0f;
    // memcmp covers padding bytes as well, so both blocks have to agree there too.
    EXPECT_EQ(std::memcmp(&expected, &effect.m_downsampledBlock, sizeof expected), 0);

    // No caster: no point-light shadows for the programs; the slots keep what they held.
    effect.UpdateConstants({});
    EXPECT_EQ(effect.m_block.maxViewDistance.x, std::numeric_limits<float>::lowest());
    EXPECT_FLOAT_EQ(effect.m_block.casters[2].filterBiasParams.w, 0.5f);
}

TEST(PointLightShadowsEffectTest, SwitchingShadowsOnLeavesTheShadowPassOff)
{
    // Only the two features under test get their real effects; placeholders stand in for the rest.
    EffectRegistry registry{[](std::uint32_t feature) -> std::unique_ptr<Effect> {
                                if (feature == static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS))
                                    return std::make_unique<PointLightShadowsEffect>();
                                if (feature == static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS_PASS))
                                    return std::make_unique<PointLightShadowPassEffect>();
                                return std::make_unique<PlaceholderEffect>();
                            },
                            false};
    registry.InitialiseAll();
    EXPECT_TRUE(registry.IsEnabled(static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS)));
    EXPECT_FALSE(registry.IsEnabled(static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS_PASS)));
    // Turning the feature off and on again takes the SetFeature path, which mustn't pull the pass
    // in either.
    registry.SetFeature(static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS), false);
    registry.SetFeature(static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS), true);
    EXPECT_FALSE(registry.IsEnabled(static_cast<std::uint32_t>(Feature::POINT_LIGHT_SHADOWS_PASS)));
}

}  // namespace
}  // namespace kor::graphics
