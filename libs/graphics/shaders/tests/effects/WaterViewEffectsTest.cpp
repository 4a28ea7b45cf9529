/*
 * Tests the two effects behind the water surface: the planar reflection's map size for each
 * quality level, and the refraction's target and constants. Sizes are checked first through the
 * static calculation and then through an effect that has been given a back buffer. The last test
 * gets both effects from the feature factory.
 */
#include "graphics/shaders/effects/WaterViewEffects.h"

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/FeatureEffects.h"

#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

TEST(PlanarReflectionEffectTest, LevelsSizeTheMapFromTheBackBuffer)
{
    using Size = PlanarReflectionEffect::MapSize;
    struct Case {
        std::int32_t level;
        bool npot;
        Size expected;
    };
    // Levels 0 and 1 take a quarter and a half of the back buffer, 2 and 3 all of it. Without free
    // sizes each side goes to the nearest power of two, which can be up or down: 480 becomes 512
    // but 270 becomes 256.
    for (const Case& c : {Case{0, true, {480, 270}}, Case{1, true, {960, 540}}, Case{2, true, {1920, 1080}},
                          Case{3, true, {1920, 1080}}, Case{7, true, {2048, 2048}}, Case{0, false, {512, 256}},
                          Case{1, false, {1024, 512}}, Case{3, false, {2048, 1024}}, Case{-1, true, {0, 0}}}) {
        const Size size = PlanarReflectionEffect::MapSizeFor(c.level, 1920, 1080, c.npot);
        EXPECT_EQ(size.width, c.expected.width) << c.level << " " << c.npot;
        EXPECT_EQ(size.height, c.expected.height) << c.level << " " << c.npot;
    }
    PlanarReflectionEffect effect;
    // The level's map size is derived from these dimensions, so they are set before the quality
    // changes.
    effect.SetBackBuffer(1920, 1080, true);
    EXPECT_FALSE(effect.OnQualityChanged(-1));  // water quality 0: reflection off
    ASSERT_TRUE(effect.OnQualityChanged(0));
    EXPECT_EQ(effect.m_mapWidth, 480);
    EXPECT_EQ(effect.m_mapHeight, 270);
    EXPECT_EQ(effect.m_depthBits, 16);
}

TEST(RefractionEffectTest, TheTargetNeedsASource)
{
    RefractionEffect effect;
    EXPECT_FALSE(effect.CreateTarget(1000, 600, nullptr, false));
    // A refused target doesn't count as a creation.
    EXPECT_EQ(effect.GetCreations(), 0);
    EXPECT_EQ(sizeof(RefractionBlock), 32u);
    // These constants are in place although no target was made.
    EXPECT_EQ(effect.m_block.uRefractionParams.y, 1.52f);
    EXPECT_EQ(effect.m_block.uRefractionParams.w, 64.0f);
}

TEST(RefractionEffectTest, TheRegistryMakesBothWaterViewEffects)
{
    EffectHost host;
    const auto factory = MakeFeatureEffectFactory(host);
    // The effect is a temporary that is destroyed at the end of the statement, so its pointer is
    // only compared with null and never kept.
    EXPECT_NE(dynamic_cast<PlanarReflectionEffect*>(factory(static_cast<std::uint32_t>(Feature::REFLECTION)).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<RefractionEffect*>(factory(static_cast<std::uint32_t>(Feature::REFRACTION)).get()), nullptr);
}

}  // namespace
}  // namespace kor::graphics
