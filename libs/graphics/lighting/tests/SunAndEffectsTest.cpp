/*
 * Checks lighting values from the CPU side: light direction blends, the shader parameter blocks
 * built from them, and the per-square light index effects with their registry and pool. Most tests
 * share a fixture whose host supplies the texture unit table, a clock and a transition switch as
 * plain members, so a test changes those and calls Update to see the block follow. The index
 * effect tests also share one global registry, which has to be emptied after each of them.
 */
#include "graphics/lighting/PointLightIndexEffects.h"
#include "graphics/lighting/SunLight.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kor::graphics {
namespace {

float Length(const math::Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST(SunLightRecord, DefaultsAndTheSphericalBlend)
{
    Light sun;
    // No transition has been started, so an arbitrary time must give the default direction, which
    // already has unit length.
    const math::Vector3 d = sun.GetDirection(123456);
    EXPECT_FLOAT_EQ(d.x, 0.0f);
    EXPECT_FLOAT_EQ(d.y, -0.91914505f);
    EXPECT_FLOAT_EQ(d.z, 0.3939193f);
    EXPECT_FLOAT_EQ(sun.sunColour.endValue.x, 1.5f);
    EXPECT_FLOAT_EQ(sun.ambientColour.endValue.y, 0.5f);

    sun.SetDirection({0.0f, -1.0f, 0.0f}, 0, 0);
    // The target is deliberately not of unit length; the result at 11000 must still be 1 and not
    // 2. At 10500 the blend is halfway through a 90 degree turn, so both components have the size
    // of sin 45 degrees, 0.7071.
    sun.SetDirection({2.0f, 0.0f, 0.0f}, 1000, 10000);
    const math::Vector3 mid = sun.GetDirection(10500);
    EXPECT_NEAR(mid.x, 0.7071068f, 1e-6f);
    EXPECT_NEAR(mid.y, -0.7071068f, 1e-6f);
    EXPECT_NEAR(mid.z, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(sun.GetDirection(11000).x, 1.0f);

    // Opposite directions span no plane and still give unit vectors all the way.
    sun.SetDirection({0.0f, 1.0f, 0.0f}, 0, 0);
    sun.SetDirection({0.0f, -1.0f, 0.0f}, 1000, 0);
    // A spherical blend normally divides by the sine of the angle, which vanishes at 180 degrees;
    // without separate handling the result could be NaN, which also fails this check. All the
    // times lie strictly inside the 0 to 1000 transition.
    for (std::uint64_t t : {1u, 250u, 500u, 750u, 999u})
        EXPECT_NEAR(Length(sun.GetDirection(t)), 1.0f, 1e-5f) << t;

    // A second change starts from the linear midpoint of the first.
    Light again;
    again.SetDirection({0.0f, -1.0f, 0.0f}, 0, 0);
    again.SetDirection({1.0f, 0.0f, 0.0f}, 1000, 5000);
    // At 5500 the first change is half done, so the stored start is the component-wise mean (0.5,
    // -0.5, 0). It is not normalised: a unit vector would have 0.7071 there.
    again.SetDirection({0.0f, 0.0f, 1.0f}, 1000, 5500);
    EXPECT_FLOAT_EQ(again.direction.startValue.x, 0.5f);
    EXPECT_FLOAT_EQ(again.direction.startValue.y, -0.5f);
}

class LightingEffectsTest : public ::testing::Test {
protected:
    LightingEffectsTest()
    {
        host.textureUnits = &units;
        // The lambdas read the fixture's members at each call, so assigning now or transitions in
        // a test takes effect at the next Update.
        host.milliseconds = [this] { return now; };
        host.transitionsOn = [this] { return transitions; };
    }
    BindingSlotTable units{5, 10};
    EffectHost host;
    std::uint64_t now = 0;
    bool transitions = true;
};

TEST_F(LightingEffectsTest, TheFactoryGivesTheSunFogAndOcclusionEffects)
{
    const EffectFactory factory = MakeFeatureEffectFactory(host);
    // The cast gives null both for a missing effect and for one of another type, so one check
    // covers both.
    EXPECT_NE(dynamic_cast<SunlightEffect*>(factory(static_cast<std::uint32_t>(Feature::SUNLIGHT_DIRECT_LIGHTING)).get()), nullptr);
    EXPECT_NE(dynamic_cast<DistanceFogEffect*>(factory(static_cast<std::uint32_t>(Feature::FOG_DISTANCE)).get()), nullptr);
    EXPECT_NE(dynamic_cast<SSAOEffect*>(factory(static_cast<std::uint32_t>(Feature::SSAO)).get()), nullptr);
}

TEST_F(LightingEffectsTest, SunlightBlockFollowsTheRecordAndTransitions)
{
    SunlightEffect sun(host);
    ASSERT_TRUE(sun.Initialise());
    // The block holds the negated direction, pointing towards the sun, hence the positive y.
    EXPECT_FLOAT_EQ(sun.m_block.invSunDirection.y, 0.91914505f);
    EXPECT_FLOAT_EQ(sun.m_block.invSunDirection.w, 0.0f);
    EXPECT_FLOAT_EQ(sun.m_block.sunColour.x, 1.5f);
    EXPECT_FLOAT_EQ(sun.m_block.sunColour.w, 1.0f);  // uDummy
    EXPECT_FLOAT_EQ(sun.m_block.ambientColour.z, 0.5f);
    now = 1000;
    sun.m_sun.SetDirection({0.0f, -1.0f, 0.0f}, 5000, now);
    sun.Update();
    EXPECT_FLOAT_EQ(sun.m_block.invSunDirection.y, 0.91914505f);  // still at the start
    transitions = false;  // every transition at its end
    sun.Update();
    EXPECT_FLOAT_EQ(sun.m_block.invSunDirection.y, 1.0f);
}

TEST_F(LightingEffectsTest, DistanceFogBlockIs64BytesWithItsParameters)
{
    bool border = false;
    // The flag is captured by reference, so setting it later switches the origin on without
    // rebuilding the effect.
    DistanceFogEffect fog(host, [&border] { return border; });
    ASSERT_TRUE(fog.Initialise());
    for (std::size_t i = 0; i < 4; ++i)
        fog.m_colour[i].endValue = 0.8f;
    fog.m_range.values[0].endValue = 1000.0f;
    fog.m_range.values[1].endValue = 4000.0f;
    fog.m_origin.values[0].endValue = 7.0f;
    fog.Update();
    EXPECT_FLOAT_EQ(fog.m_block.fogColour.x, 0.4f);
    // The scale is one over the fog range, 4000 - 1000 = 3000.
    EXPECT_FLOAT_EQ(fog.m_block.fogParams.x, 1.0f / 3000.0f);
    EXPECT_FLOAT_EQ(fog.m_block.fogParams.y, 4000.0f);
    EXPECT_FLOAT_EQ(fog.m_block.fogParams.z, 32.0f * std::pow(0.25f, 8.0f));
    EXPECT_EQ(fog.m_block.worldOrigin[0], 0.0f);  // border off: kept
    border = true;
    fog.Update();
    EXPECT_EQ(fog.m_block.worldOrigin[0], 7.0f);
    EXPECT_EQ(fog.m_block.transitionWidth, 1.0f);
    EXPECT_EQ(sizeof(fog.m_block), 64u);
}

TEST_F(LightingEffectsTest, SsaoTakesTheUnitOfItsKey)
{
    SSAOEffect ssao(host);
    EXPECT_TRUE(ssao.Initialise());
    EXPECT_EQ(ssao.m_unit, units.Lookup(SSAOEffect::kUnitKey));
}

TEST_F(LightingEffectsTest, LightValuesPackNineBitsTwoAFloat)
{
    PointLightIndicesEffect effect(&host);
    EXPECT_EQ(effect.m_unit, units.Lookup(PointLightIndicesEffect::kUnitKey));
    std::vector<float> values(300);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i % 100) * 0.2f;
    values[0] = 200.0f;
    effect.SetLightValues(values);
    // Entry 0 is reserved and stays 0, so value i lands in entry i + 1 and only the first 255 of
    // the 300 values fit.
    EXPECT_EQ(effect.m_lightCount, 256);
    EXPECT_EQ(effect.GetEntry(0), 0u);
    EXPECT_EQ(effect.GetEntry(1), 511u);  // 200 clamps to 511 (102.2)
    // Values are stored in fifths, truncated: 0.2 becomes 1, and the largest here, 19.8, stays far
    // below the 511 limit.
    for (std::int32_t i = 2; i < 256; ++i)
        ASSERT_EQ(effect.GetEntry(i), static_cast<std::uint32_t>(values[static_cast<std::size_t>(i - 1)] * 5.0f)) << i;

    PointLightIndicesEffect small(&host);
    small.SetLightValues(std::vector<float>(8, 1.0f));
    EXPECT_EQ(small.m_lightCount, 9);
    // Two entries a float make eight a vec4, so nine entries need a second one.
    EXPECT_EQ(small.GetPlainVec4Count(), 2);
    small.SetLightValues(std::vector<float>(2, 2.0f));  // fewer: the count stays, later entries kept
    EXPECT_EQ(small.m_lightCount, 9);
    EXPECT_EQ(small.GetEntry(1), 10u);
    EXPECT_EQ(small.GetEntry(8), 5u);
}

class IndexEffectAttachTest : public LightingEffectsTest {
protected:
    // TearDown runs before the fixture's members are destroyed, so registered effects are dropped
    // while the host they were given still exists. Entries left behind would also upset the counts
    // in later tests.
    void TearDown() override { PointLightIndexRegistry::Get().Clear(); }
};

TEST_F(IndexEffectAttachTest, KeyRectangleAndRebindOnly)
{
    PointLightGridSquare square;
    ASSERT_TRUE(square.AttachEffect(&host, 50, 52));
    PointLightIndicesEffect* made = square.effect.Get();
    ASSERT_NE(made, nullptr);
    // The key holds x in the low byte and y in the next: 50 + 52 * 256 = 13362.
    EXPECT_EQ(PointLightIndexRegistry::Get().Find(50 | 52 << 8), made);
    // Squares are 32768 units wide and the limits are drawn in by 256 on every side, so x runs
    // from 1638656 to 1670912.
    EXPECT_FLOAT_EQ(made->m_clampLimits[0], 50.0f * 32768 + 256);
    EXPECT_FLOAT_EQ(made->m_clampLimits[1], 52.0f * 32768 + 256);
    EXPECT_FLOAT_EQ(made->m_clampLimits[2], 51.0f * 32768 - 256);
    EXPECT_FLOAT_EQ(made->m_clampLimits[3], 53.0f * 32768 - 256);
    square.texture = MakeShared<render::Texture_OGL>(0x0DE1u);
    ASSERT_TRUE(square.AttachEffect(&host, 50, 52));
    EXPECT_EQ(square.effect.Get(), made);
    EXPECT_EQ(made->m_texture.Get(), square.texture.Get());
    EXPECT_EQ(PointLightIndexRegistry::Get().GetCount(), 1u);
}

TEST_F(IndexEffectAttachTest, ANewSquareReplacesAStaleEntryAndLargeCoordinatesAreRefused)
{
    PointLightGridSquare stale;
    ASSERT_TRUE(stale.AttachEffect(&host, 3, 4));
    PointLightGridSquare fresh;
    ASSERT_TRUE(fresh.AttachEffect(&host, 3, 4));
    EXPECT_EQ(PointLightIndexRegistry::Get().Find(3 | 4 << 8), fresh.effect.Get());
    PointLightGridSquare far;
    // A coordinate must fit its byte of the key: 256 with 4 would give 1280, the key of square (0,
    // 5).
    EXPECT_FALSE(far.AttachEffect(&host, 256, 4));
    EXPECT_EQ(far.effect.Get(), nullptr);
    EXPECT_EQ(PointLightIndexRegistry::Get().GetCount(), 1u);
}

TEST_F(IndexEffectAttachTest, ThePoolGrowsByAsMuchAsItHolds)
{
    // Declared before the squares so that it is destroyed after them, since their effects live in
    // its blocks.
    ObjectPool<PointLightIndicesEffect> pool;
    std::vector<PointLightGridSquare> squares(129);
    for (std::int32_t i = 0; i < 129; ++i) {
        // The split keeps every key distinct and within a byte; the last square is (0, 1).
        ASSERT_TRUE(squares[static_cast<std::size_t>(i)].AttachEffect(&host, i % 128, i / 128, &pool));
        if (i == 63) {
            EXPECT_EQ(pool.GetBlockCount(), 1u);
        }
        if (i == 64) {
            EXPECT_EQ(pool.GetBlockCount(), 2u);
            EXPECT_EQ(pool.GetBlock(1).capacity, 64u);
        }
    }
    // The 129th effect finds 64 + 64 slots taken, so the third block adds 128.
    EXPECT_EQ(pool.GetBlockCount(), 3u);
    EXPECT_EQ(pool.GetBlock(2).capacity, 128u);
    PointLightIndexRegistry::Get().Clear();
    squares.clear();
    EXPECT_EQ(pool.GetBlock(0).live + pool.GetBlock(1).live + pool.GetBlock(2).live, 0u);
}

}  // namespace
}  // namespace kor::graphics
