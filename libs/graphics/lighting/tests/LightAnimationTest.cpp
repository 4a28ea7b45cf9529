/*
 * Checks the light animation arithmetic: waveforms over a cycle of 2048 phase steps, the flicker's
 * random jitter segments, and the fades of a point light's colour and brightness. Waveforms and
 * fades are compared with values worked out by hand, flicker with bounds or a separate run of the
 * generator. Flicker draws from the process-wide GlobalRandom, so its fixture saves that state and
 * puts it back.
 */
#include "core/math/GlobalRandom.h"
#include "graphics/lighting/LightAnimation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor::graphics {
namespace {

struct WaveCase {
    std::uint8_t waveform;
    std::uint32_t phase;
    std::int32_t m;
};

TEST(LightWaveform, ValuesAtTheirPhases)
{
    // Levels run from 0 to 2048, with 1024 as the sine's midpoint at phase 0. The triangle falls
    // by two per step after its peak, so phase 2047 gives 2 * (2048 - 2047) = 2.
    const WaveCase cases[] = {
        {1, 0, 1024}, {1, 512, 2048}, {1, 1536, 0},      // sine
        {4, 1023, 0}, {4, 1024, 2048},                   // square
        {5, 1024, 2048}, {5, 2047, 2}, {5, 0, 0},        // triangle
        {2, 700, 700},                                   // sawtooth
        {0, 300, 2048}, {9, 300, 2048},                  // steady and unknown codes
    };
    for (const WaveCase& c : cases)
        EXPECT_EQ(LightWaveformValue(c.waveform, c.phase), c.m) << int(c.waveform) << " at " << c.phase;
}

TEST(LightWaveform, PhaseWrapsTheTickProductAndAddsTheOffset)
{
    // 100 * 4096 / 50 = 8192 is four whole cycles, which masking with 2047 reduces to 0, leaving
    // just the offset 256.
    EXPECT_EQ(LightPhase(100, 4096, 256), 256u);
    EXPECT_EQ(LightPhase(50, 2048, 0), 0u);  // one cycle a second
    EXPECT_EQ(LightPhase(25, 2048, 0), 1024u);
    // The product wraps at 32 bits before the division.
    const std::uint32_t tick = 0x80000000u;
    // The 32-bit product 0x80000000 * 2 is 0, so the phase is 0; a 64-bit product would give
    // 85899345 & 2047 = 81 instead.
    EXPECT_EQ(LightPhase(tick, 2, 0), ((tick * 2u) / 50u) & 2047u);
}

TEST(LightWaveform, NoiseStaysInsideItsBandAndSuppressionHoldsTheTop)
{
    LightAnimationBlock noise;
    noise.waveform = 3;
    noise.base = 1280;
    noise.amplitude = 768;
    bool moved = false;
    for (std::uint32_t tick = 0; tick < 2000; ++tick) {
        const std::int32_t level = LightWaveformLevel(tick, noise, 0, false);
        ASSERT_GE(level, 1280);
        ASSERT_LE(level, 2048);
        moved = moved || level != LightWaveformLevel(0, noise, 0, false);
    }
    EXPECT_TRUE(moved);
    LightAnimationBlock sine = noise;
    sine.waveform = 1;
    for (std::uint32_t tick : {0u, 13u, 40u})
        EXPECT_EQ(LightWaveformLevel(tick, sine, 0, true), 2048);
    for (double v : GetLightNoiseTable()) {
        ASSERT_GE(v, 0.0);
        ASSERT_LE(v, 1.0);
    }
}

TEST(SharedGenerator, DrawsEqualExactArithmeticOverAMillionDraws)
{
    const std::uint32_t saved = math::GlobalRandom::GetState();
    math::GlobalRandom::SetState(123456789);
    std::uint64_t exact = 123456789;
    for (std::uint32_t i = 0; i < 1000000; ++i) {
        // The state stays below 2^30 and the multiplier is below 2^25, so the product fits in 64
        // bits and the remainder is exact.
        exact = (exact * 31415821ull + 1ull) % (1ull << 30);
        ASSERT_EQ(math::GlobalRandom::Next(), exact) << "draw " << i;
    }
    math::GlobalRandom::SetState(saved);
}

class LightFlickerTest : public ::testing::Test {
protected:
    void SetUp() override { saved = math::GlobalRandom::GetState(); }
    void TearDown() override { math::GlobalRandom::SetState(saved); }
    std::uint32_t saved = 0;
};

TEST_F(LightFlickerTest, SegmentLengthsSpanTimeMinusSpreadToTimePlusSpread)
{
    LightAnimationBlock block;
    block.jitterRadius = 64.0f;
    block.segmentTime = 500;
    block.segmentSpread = 100;
    LightFlicker flicker;
    std::uint64_t low = 1u << 30;
    std::uint64_t high = 0;
    std::uint64_t now = 1;
    // Each pass moves now one past the end of the current segment, which makes the next Update
    // start a new one, so the loop samples 2000 lengths. They must fall in 400..599: the upper
    // bound 500 + 100 is itself excluded.
    for (int i = 0; i < 2000; ++i) {
        flicker.Update(block, now);
        low = std::min(low, flicker.segmentLength);
        high = std::max(high, flicker.segmentLength);
        now = flicker.segmentStart + flicker.segmentLength + 1;
    }
    EXPECT_GE(low, 400u);
    EXPECT_LT(low, 410u);
    EXPECT_LE(high, 599u);
    EXPECT_GT(high, 590u);
}

TEST_F(LightFlickerTest, FirstTargetUsesTheThirdDrawForXAndStartsWhereItEnds)
{
    math::GlobalRandom::SetState(123456789);
    math::Lcg30 expected;
    const std::uint32_t s1 = expected.Next();
    const std::uint32_t s2 = expected.Next();
    const std::uint32_t s3 = expected.Next();
    LightAnimationBlock block;
    block.jitterRadius = 10.0f;
    block.segmentTime = 100;
    LightFlicker flicker;
    flicker.Update(block, 5);
    // Maps a 30-bit draw to about -0.5..0.5, as 9.313226e-10 is about 2^-30. Dividing by the
    // vector's length cancels that scale, and the jitter radius then sets the length to 10.
    const auto u = [](std::uint32_t s) { return (2.0f * static_cast<float>(s) * 9.313226e-10f - 1.0f) * 0.5f; };
    const float length = std::sqrt(u(s1) * u(s1) + u(s2) * u(s2) + u(s3) * u(s3));
    EXPECT_NEAR(flicker.segmentTargetDisplacement.x, u(s3) / length * 10.0f, 1e-4f);
    EXPECT_NEAR(flicker.segmentTargetDisplacement.z, u(s1) / length * 10.0f, 1e-4f);
    // The first segment starts at its target: the light sits at full displacement at once.
    EXPECT_NEAR(flicker.displacement.x, flicker.segmentTargetDisplacement.x, 1e-5f);
}

TEST_F(LightFlickerTest, NoJitterKeepsTheLightStillAndUndimmed)
{
    LightAnimationBlock block;
    block.dimming = 0.8f;
    LightFlicker flicker;
    flicker.displacement = {3.0f, 0.0f, 0.0f};
    EXPECT_EQ(flicker.Update(block, 1000), 1.0f);
    EXPECT_EQ(flicker.displacement.x, 0.0f);
    EXPECT_EQ(flicker.dimming, 1.0f);
}

TEST(PointLightStateTest, ColourFadeAQuarterThroughAndBrightnessFade)
{
    PointLightState state;
    state.currentColour = state.startColour = 0x00FF0000u;
    state.targetColour = 0x000000FFu;
    state.colourStartTick = 100;
    state.colourEndTick = 200;
    // A quarter of the way from tick 100 to 200, red is 255 * 0.75 = 191.25 and blue 255 * 0.25 =
    // 63.75; the fractions are cut off, not rounded.
    state.UpdateColour(125);
    EXPECT_EQ(state.currentColour, 0x00BF003Fu);  // red 191, blue 63
    EXPECT_EQ(state.changeTick, 125u);
    state.UpdateColour(125);  // the same tick does nothing
    EXPECT_EQ(state.currentColour, 0x00BF003Fu);
    state.UpdateColour(200);
    EXPECT_EQ(state.currentColour, 0x000000FFu);

    state.targetBrightness = 0.0f;
    state.brightnessStartTick = 0;
    state.brightnessEndTick = 10;
    state.UpdateBrightness(5);
    EXPECT_FLOAT_EQ(state.currentBrightness, 0.5f);
    state.UpdateBrightness(11);
    EXPECT_EQ(state.currentBrightness, 0.0f);
}

}  // namespace
}  // namespace kor::graphics
