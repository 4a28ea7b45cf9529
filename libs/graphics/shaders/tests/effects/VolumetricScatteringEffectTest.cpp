/*
 * Tests the constants that volumetric scattering hands to its shaders, the blending of its
 * environment over time, and its dither table. Environment values go in with a duration and a
 * start time, are evaluated for a given moment, and are then built into the uniform blocks
 * together with the lights in the list. The fixture fixes the view and does the last two steps in
 * that order. Expected values are mostly worked out again in the tests from the same inputs.
 */
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"

#include "core/math/Matrix.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

namespace kor::graphics {
namespace {

// A time later than the end of any transition used here, so evaluating at it gives the target
// values.
constexpr std::uint64_t kVolTestForever = std::numeric_limits<std::uint64_t>::max();

// The effect with its constants built for a 90-degree view from near 10 to far 20000.
class VolumetricConstantsTest : public ::testing::Test {
protected:
    VolumetricConstantsTest()
    {
        math::PerspectiveMatrix(view.uProjectionMatrix, std::numbers::pi_v<float> / 2.0f, 1.0f, 10.0f, 20000.0f, true);
        // The view part counts as identity, so the projection alone is the view-projection.
        view.uViewProjMatrix = view.uProjectionMatrix;
    }
    void Build()
    {
        const math::Vector4 lookup[3] = {{0.1f, 0.2f, 10.0f, 5.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, {0.1f, 0.2f, 10.0f, 5.0f}};
        // Has to come before BuildConstants, which works from the evaluated values.
        effect.EvaluateParameters(kVolTestForever);
        effect.BuildConstants(view, lookup, 12.5f);
    }
    // Packs a light the way the effect reads it: position and radius in the first vector, colour
    // in the second, exponent and shadow index in the third, bias and offset in the fourth.
    static VolumetricPointLight Light(float radius, float exponent, float shadowIndex)
    {
        VolumetricPointLight light;
        light.parameters[0] = {100.0f, 200.0f, 300.0f, radius};
        light.parameters[1] = {0.5f, 0.25f, 1.0f, 2.0f};
        light.parameters[2] = {exponent, 0.0f, shadowIndex, 1.0f};
        light.parameters[3] = {-0.5f, 1.0f, 2.0f, 3.0f};
        light.parameters[4] = {3.0f, 0.5f, 0.25f, 1.0f};
        light.factor = 0.5f;
        return light;
    }

    render::ViewTransforms view{};
    VolumetricScatteringEffect effect;
};

TEST_F(VolumetricConstantsTest, PhaseDensityDitherAndDepthParameters)
{
    VolumetricEnvironment values;
    values.density = 50.0f;
    values.sunScatterX = 2.0f;
    values.sunScatterY = 3.0f;
    values.parameterZ = 0.75f;
    values.parameterW = 0.5f;
    values.mieG = 0.6f;
    values.skyMieG = -0.3f;
    values.litColour = {1.0f, 0.5f, 0.25f};
    values.unlitColour = {0.1f, 0.2f, 0.3f};
    values.pointLightScatter = 4.0f;
    effect.SetEnvironmentParameters(values, 0, 1000);
    Build();
    const VolumetricScatteringBlock& b = effect.GetScatteringBlock();
    // The density is scaled by 2e-6 before use: 50 gives 0.0001, so a sun scatter of 2 ends up as
    // 0.0002.
    const float d = 50.0f * 2.0e-6f;
    // For g = 0.6 the first three parts are 1 - g x g = 0.64, 1 + g x g = 1.36 and 2g = 1.2. The
    // sky's negative g keeps its sign only in the 2g part.
    EXPECT_FLOAT_EQ(b.uMieG.x, 1.0f - 0.36f);
    EXPECT_FLOAT_EQ(b.uMieG.y, 1.0f + 0.36f);
    EXPECT_FLOAT_EQ(b.uMieG.z, 1.2f);
    EXPECT_FLOAT_EQ(b.uMieG.w, std::numbers::pi_v<float> / 4.0f);
    EXPECT_FLOAT_EQ(b.uMieGSky.x, 1.0f - 0.09f);
    EXPECT_FLOAT_EQ(b.uMieGSky.z, -0.6f);
    EXPECT_FLOAT_EQ(b.uVolumetricScatteringParameters.x, d * 2.0f);
    EXPECT_FLOAT_EQ(b.uVolumetricScatteringParameters.y, d * 3.0f);
    EXPECT_FLOAT_EQ(b.uVolumetricScatteringParameters.z, 0.75f);
    EXPECT_FLOAT_EQ(b.uVolumetricScatteringParameters.w, 0.5f);
    EXPECT_FLOAT_EQ(b.uVolumetricPointLightInScatter.x, d * 4.0f);
    EXPECT_EQ(b.uVolumetricLitFogColour.y, 0.5f);
    EXPECT_EQ(b.uVolumetricUnlitFogColour.z, 0.3f);
    EXPECT_EQ(b.uSampleCount, 32);
    EXPECT_EQ(b.uTime, 12.5f);
    // A 4 x 4 ordered dither matrix: each rank from 0 to 15 occurs once, so the thresholds run
    // from 0 to 15/16 in even steps.
    const float rows[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(b.uVolumetricDitherMat.m[r][c], rows[r][c] / 16.0f) << r << "," << c;
    }
    // Independently: the projection maps view depth z to clip (a z + b) / z; clip -1 and +1 are
    // the near and far planes of the matrix.
    const float a = view.uProjectionMatrix.m[2][2];
    const float bTerm = view.uProjectionMatrix.m[3][2];
    // Near and far are read back from the matrix instead of using 10 and 20000, because 1 - a is
    // only about -0.001 and loses digits in float. Both sides then carry the same rounding.
    const float n = bTerm / (-1.0f - a);
    const float f = bTerm / (1.0f - a);
    const math::Vector4 z = effect.GetViewBlock().uZBufferParams;
    EXPECT_NEAR(n, 10.0f, 1e-2f);
    // With these parts, x / (z + y x d) turns a depth d from 0 to 1 into view depth: d = 0 gives f
    // x n / f = n, and d = 1 gives f x n / n = f.
    EXPECT_NEAR(z.x, f * n, f * n * 2e-5f);
    EXPECT_NEAR(z.y, n - f, 0.5f);
    EXPECT_NEAR(z.z, f, 0.5f);
    EXPECT_NEAR(z.w, 1.0f / f, 1e-8f);
    EXPECT_EQ(effect.GetViewBlock().uViewportLookupScale.z, 10.0f);
}

TEST_F(VolumetricConstantsTest, PointLightSlotMatchesTheFormula)
{
    ASSERT_TRUE(effect.AddLight(Light(1000.0f, 2.0f, 3.0f)));
    Build();
    const VolumetricScatteringBlock& b = effect.GetScatteringBlock();
    EXPECT_EQ(b.uPointLightPositionRadius[0].w, 1000.0f);
    // Offset and bias E = -0.5: -(32 x 0.5)^2.
    EXPECT_EQ(b.uPointLightOffsetAttenuationBias[0].x, 1.0f);
    EXPECT_EQ(b.uPointLightOffsetAttenuationBias[0].w, -256.0f);
    // Colour blended towards colour x lit colour (1, 0.7, 0.5) by O = 0.25; ceiling L^4 x 10.
    EXPECT_FLOAT_EQ(b.uPointLightColourCeiling[0].x, 0.5f);
    // Green: 0.25 x 0.7 = 0.175 is the tinted value, and a quarter of the way there from 0.25 is
    // 0.23125. Red stays at 0.5 because its lit colour is 1.
    EXPECT_FLOAT_EQ(b.uPointLightColourCeiling[0].y, 0.25f + (0.25f * 0.7f - 0.25f) * 0.25f);
    EXPECT_FLOAT_EQ(b.uPointLightColourCeiling[0].w, 0.0625f * 10.0f);
    // N = R / max(J, 1.5) = 500; I = (1 - N / R)^J / (2 / (4 pi N^2)) x A x B x F.
    const double nn = 500.0;
    // (1 - 500 / 1000)^2 = 0.25, times 2 pi x 250000, times 2 x 3 x 0.5, is about 1.18 million.
    // That is below the ceiling of 1e7, so the clamp doesn't hide the formula.
    const double expected = std::pow(0.5, 2.0) / (2.0 / (4.0 * std::numbers::pi * nn * nn)) * 2.0 * 3.0 * 0.5;
    EXPECT_NEAR(b.uPointLightIntensityShadowIndexUseRadius[0].x, expected, expected * 1e-5);
    EXPECT_EQ(b.uPointLightIntensityShadowIndexUseRadius[0].y, 3.0f);
    EXPECT_EQ(b.uPointLightIntensityShadowIndexUseRadius[0].z, 1.0f);
}

TEST_F(VolumetricConstantsTest, IntensityStaysFiniteAndClamped)
{
    struct Case {
        const char* name;
        float radius;
        float exponent;
        float expected;
    };
    // The floor of 1.5 applies only to the divisor: radius 3 with exponent 0 gives N = 2, while
    // the power still uses 0 and yields 1, hence 2 pi x 4. The large exponent makes N x N about
    // 1e-56, below what a float can hold, and must still give 0. The last case would reach about
    // 5e11 and stops at 1e7.
    const Case cases[] = {
        {"no radius", 0.0f, 2.0f, 0.0f},
        {"negative radius", -5.0f, 2.0f, 0.0f},
        {"large exponent", 100.0f, 1.0e30f, 0.0f},
        {"small exponent uses 1.5", 3.0f, 0.0f, 2.0f * std::numbers::pi_v<float> * 4.0f},
        {"clamped", 1.0e6f, 1.5f, 1.0e7f},
    };
    for (const Case& c : cases) {
        const float value = VolumetricScatteringEffect::PointLightIntensity(c.radius, c.exponent, 1.0f, 1.0f, 1.0f);
        EXPECT_TRUE(std::isfinite(value)) << c.name;
        // The added 1e-6 leaves some room where the expected value is 0 and the relative part
        // vanishes.
        EXPECT_NEAR(value, c.expected, std::fabs(c.expected) * 1e-5f + 1e-6f) << c.name;
    }
}

TEST_F(VolumetricConstantsTest, EmptyListZeroesFourthVectorsAndBudgetLimitsTheList)
{
    for (int i = 0; i < 5; ++i)
        effect.AddLight(Light(1000.0f, 2.0f, -1.0f));
    // The list holds four lights, so the fifth is dropped.
    EXPECT_EQ(effect.GetLights().size(), 4u);
    EXPECT_TRUE(effect.IsFull());
    Build();
    effect.ClearLights();
    // A light without reach is left out rather than divided by.
    EXPECT_TRUE(effect.AddLight(Light(0.0f, 2.0f, -1.0f)));
    // AddLight returned true although nothing was stored: a light left out for its radius is not
    // reported as a refusal, unlike a full list.
    EXPECT_TRUE(effect.GetLights().empty());
    Build();
    const VolumetricScatteringBlock& b = effect.GetScatteringBlock();
    for (std::size_t i = 0; i < 4; ++i) {
        // With no lights the vector holding the intensity is cleared in all four slots, so stale
        // positions and colours from the earlier build carry no light.
        EXPECT_EQ(b.uPointLightIntensityShadowIndexUseRadius[i].x, 0.0f) << i;
        EXPECT_EQ(b.uPointLightIntensityShadowIndexUseRadius[i].w, 0.0f) << i;
        // The other three keep the last frame's content.
        EXPECT_EQ(b.uPointLightPositionRadius[i].w, 1000.0f) << i;
    }
}

TEST_F(VolumetricConstantsTest, TransitionsBlendOnlyWithADuration)
{
    VolumetricEnvironment values;
    values.density = 100.0f;
    effect.SetEnvironmentParameters(values, 1000, 5000);
    effect.EvaluateParameters(5500);
    // Halfway from the initial density of 0 to 100, 500 into a duration of 1000.
    EXPECT_FLOAT_EQ(effect.GetCurrent().density, 50.0f);
    effect.EvaluateParameters(kVolTestForever);
    EXPECT_FLOAT_EQ(effect.GetCurrent().density, 100.0f);
    // A new target during a blend starts from the value of that moment.
    values.density = 0.0f;
    // The blend starts from the density at time 5500, which is 50, and not from the 100 evaluated
    // last. At 6000 it is halfway to 0, so 25; starting from 100 would give 50.
    effect.SetEnvironmentParameters(values, 1000, 5500);
    effect.EvaluateParameters(6000);
    EXPECT_FLOAT_EQ(effect.GetCurrent().density, 25.0f);
    // Zero and negative durations both take the target at once, so neither is used as a divisor.
    for (std::int64_t duration : {0, -10}) {
        values.density = 7.0f;
        effect.SetEnvironmentParameters(values, duration, 9000);
        effect.EvaluateParameters(9000);
        EXPECT_EQ(effect.GetCurrent().density, 7.0f) << duration;
    }
}

// The haze shows with a density and the sun's or the point lights' scattering (a value that is
// not a number counts as not 0), evaluated at the time asked: here halfway through a blend to 0.
TEST_F(VolumetricConstantsTest, HazeShowsWithDensityAndSunOrPointScatter)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float density, sun, point;
        bool visible;
    };
    for (const Case c : {Case{20.0f, 1.0f, 0.0f, true}, Case{20.0f, 0.0f, 1.0f, true}, Case{20.0f, 0.0f, 0.0f, false},
                         Case{0.0f, 1.0f, 1.0f, false}, Case{nan, 1.0f, 0.0f, true}, Case{20.0f, nan, 0.0f, true}}) {
        VolumetricEnvironment values;
        values.density = c.density;
        values.sunScatterX = c.sun;
        values.pointLightScatter = c.point;
        effect.SetEnvironmentParameters(values, 0, 0);
        EXPECT_EQ(effect.IsHazeVisible(kVolTestForever), c.visible) << c.density << " " << c.sun << " " << c.point;
    }
    VolumetricEnvironment values;
    values.density = 20.0f;
    effect.SetEnvironmentParameters(values, 0, 0);
    values.density = 0.0f;
    effect.SetEnvironmentParameters(values, 1000, 5000);
    // At 5500 the density is still 10; at 6000 the blend has reached exactly 0 and the haze is
    // gone.
    EXPECT_TRUE(effect.IsHazeVisible(5500));
    EXPECT_FALSE(effect.IsHazeVisible(6000));
}

TEST(VolumetricDitherTableTest, EveryRankOnceAsBytes)
{
    std::array<int, 256> counts{};
    for (std::uint8_t value : kVolumetricDitherTable)
        ++counts[value];
    // Scaling ranks 0 to 16383 by 255 / 16384 and rounding gives each inner byte 64.25 ranks on
    // average, so 64 or 65. The ends get about half: ranks 0 to 32 become 0, and 16352 to 16383
    // become 255.
    EXPECT_EQ(counts[0], 33);
    EXPECT_EQ(counts[255], 32);
    for (int v = 1; v < 255; ++v)
        EXPECT_TRUE(counts[static_cast<std::size_t>(v)] == 64 || counts[static_cast<std::size_t>(v)] == 65) << v;
    // Neighbouring texels differ: a noise map, not a gradient.
    int close = 0;
    // Walks the table as one run, so the end of a row is also paired with the start of the next. A
    // gradient would make nearly every pair close; fewer than 1024 may be.
    for (std::size_t i = 0; i + 1 < kVolumetricDitherTable.size(); ++i)
        close += std::abs(kVolumetricDitherTable[i] - kVolumetricDitherTable[i + 1]) < 8 ? 1 : 0;
    EXPECT_LT(close, 16384 / 16);
}

}  // namespace
}  // namespace kor::graphics
