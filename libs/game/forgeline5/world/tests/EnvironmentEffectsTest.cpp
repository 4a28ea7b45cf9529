/*
 * Checks how environment settings become timed transitions of sunlight, shadows, environment
 * mapping, fog, scattering and post-processing. The tests fill a settings record, apply it to a
 * recording object or a post-process struct with a duration and a fixed time, then compare end
 * values, end times and logged update calls. Several tests apply settings to the same object
 * again, because a new transition starts from the value the earlier one has reached. The last test
 * does this for the six scalars on their own.
 */
#include "game/forgeline5/world/EnvironmentEffects.h"
#include "game/forgeline5/world/testing/EnvironmentFakes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor::game {
namespace {

using testing::RecordingEnvironmentEffects;

// Not zero, so an end time counted from now can be told from the 0 that an immediate change
// leaves.
constexpr std::uint64_t kNow = 10000;

TEST(EnvironmentEffectsTest, TimedSetsRunFromTheValueReachedOrHoldAtOnce)
{
    // The fields are start time, start value, end time and end value; with an end time of 0 the
    // value stands at 1.
    math::TimedFloat value{0, 0.0f, 0, 1.0f};
    SetTimed(value, 3.0f, 1000, 500);
    EXPECT_EQ(value.startValue, 1.0f);
    EXPECT_EQ(value.startTime, 500u);
    EXPECT_EQ(value.endTime, 1500u);
    // Time 1000 is half-way from 500 to 1500, so 1 to 3 has reached 2.
    EXPECT_FLOAT_EQ(math::LerpOverTime(value, 1000), 2.0f);
    // A later set starts from where the running one got to.
    SetTimed(value, 0.0f, 1000, 1000);
    EXPECT_FLOAT_EQ(value.startValue, 2.0f);
    SetTimed(value, 7.0f, 0, 1200);
    // A zero duration stores end time 0 instead of the current time, so the end value holds at
    // once.
    EXPECT_EQ(value.endTime, 0u);
    EXPECT_EQ(math::LerpOverTime(value, 1200), 7.0f);
}

TEST(EnvironmentEffectsTest, TheSunGroupReachesSunlightShadowsAndEnvironmentMapping)
{
    RecordingEnvironmentEffects effects;
    EnvironmentSettings record;
    record.sun.colour = 0x80FF40FF;
    record.sun.direction = {0.0f, -10.0f, 0.0f};
    record.sun.sunIntensity = 0.5f;
    record.sun.ambientIntensity = 2.0f;
    record.sun.shadowStrength = 1.5f;
    record.sun.environmentMapA = 4.0f;
    ApplyToEffects(effects, record, 2000, 0.25f, true, kNow);

    // The light direction is the record's sun direction negated.
    EXPECT_EQ(effects.sunlight.lightDirection.endValue.y, 10.0f);
    EXPECT_EQ(effects.sunlight.lightDirection.endTime, kNow + 2000);
    // Red is 0x80, or 128, and gets gamma 2.2. Green is 0xFF and stays 1, so its results show the
    // factors alone: 0.5 for the sun, and (1 + 0.25) x 2 = 2.5 for the ambient light.
    const float red = std::pow(128.0f / 255.0f, 2.2f);
    EXPECT_FLOAT_EQ(effects.sunlight.sunColour.endValue.x, red * 0.5f);
    EXPECT_FLOAT_EQ(effects.sunlight.sunColour.endValue.y, 0.5f);
    EXPECT_FLOAT_EQ(effects.sunlight.ambientColour.endValue.x, red * 1.25f * 2.0f);
    EXPECT_FLOAT_EQ(effects.sunlight.ambientColour.endValue.y, 2.5f);
    EXPECT_EQ(effects.shadows.strength.endValue, 1.5f);
    // The current strength is the transition's value now (1 at the start), clamped.
    EXPECT_EQ(effects.shadows.current, 1.0f);
    EXPECT_EQ(effects.mapping.valueA.endValue, 4.0f);
    EXPECT_EQ(effects.calls, (std::vector<std::string>{"sunlight update", "sunlight update", "sunlight update",
                                                        "sun shadows update"}));

    // Without gamma the channels are byte / 255; a strength over 1 is clamped once reached.
    ApplyToEffects(effects, record, 0, 0.0f, false, kNow);
    EXPECT_FLOAT_EQ(effects.sunlight.sunColour.endValue.x, 128.0f / 255.0f * 0.5f);
    EXPECT_EQ(effects.shadows.current, 1.0f);
    record.sun.shadowStrength = -2.0f;
    ApplyToEffects(effects, record, 0, 0.0f, false, kNow);
    // The lower clamp: -2 gives 0 at once because the duration is 0.
    EXPECT_EQ(effects.shadows.current, 0.0f);
}

TEST(EnvironmentEffectsTest, FogEndStartAndScatteringRowsFollowTheRecord)
{
    struct Case {
        float farCap;
        std::uint32_t density;
        float end;
        float start;
    };
    // The end is the 10,000 passed in unless the cap is above 0 and lower. The start is end x (1 -
    // (1024 + 4 x density) / 14844), so density 1000 gives 5024 and a start near 6615. At 65535
    // the fraction exceeds 1 and the start is held at 0.
    const Case cases[] = {
        {0.0f, 0, 10000.0f, 10000.0f * (1.0f - 1024.0f / 14844.0f)},
        {20000.0f, 0, 10000.0f, 10000.0f * (1.0f - 1024.0f / 14844.0f)},
        {4000.0f, 0, 4000.0f, 4000.0f * (1.0f - 1024.0f / 14844.0f)},
        {10000.0f, 1000, 10000.0f, 10000.0f * (1.0f - 5024.0f / 14844.0f)},
        {0.0f, 65535, 10000.0f, 0.0f},
    };
    for (const Case& c : cases) {
        RecordingEnvironmentEffects effects;
        EnvironmentSettings record;
        record.fog.farCap = c.farCap;
        record.fog.densityCode = c.density;
        ApplyFogAndScattering(effects, record.fog, record.scattering, 0, false, 10000.0f, kNow);
        EXPECT_FLOAT_EQ(effects.fog.startEnd[1].endValue, c.end) << c.farCap;
        EXPECT_NEAR(effects.fog.startEnd[0].endValue, c.start, 0.01f) << c.density;
    }
    EXPECT_NEAR(1.0f - 1024.0f / 14844.0f, 0.931f, 0.0005f);

    RecordingEnvironmentEffects effects;
    EnvironmentSettings record;
    record.fog.colour = 0x804020FF;
    ApplyFogAndScattering(effects, record.fog, record.scattering, 300, true, 10000.0f, kNow);
    EXPECT_EQ(effects.fog.fixedValue, 0.5f);
    EXPECT_FLOAT_EQ(effects.fog.colour.x, 128.0f / 255.0f);  // stored before gamma
    EXPECT_TRUE(effects.fog.gamma);
    const float red = std::pow(128.0f / 255.0f, 2.2f);
    EXPECT_FLOAT_EQ(effects.fog.colourTransition[0].endValue, red);
    // The fourth channel is expected as 255, while the colour channels run from 0 to 1.
    EXPECT_EQ(effects.fog.colourTransition[3].endValue, 255.0f);
    EXPECT_EQ(effects.fog.scalars[0].endValue, 32.0f);
    // Vector 2 at its default: half the gamma fog colour.
    EXPECT_FLOAT_EQ(effects.scatteringRows[1].x, red * 0.5f);
    EXPECT_EQ(effects.scatteringRows[0].x, 0.3f);
    EXPECT_EQ(effects.scatteringRows[2].x, 0.6f);
    EXPECT_EQ(effects.scatteringRows[3].y, 17500.0f);
    EXPECT_EQ(effects.scatteringDuration, 300);

    record.scattering.vector2 = {0.3f, 0.3f, 0.503f, 0.0f};
    ApplyFogAndScattering(effects, record.fog, record.scattering, 300, true, 10000.0f, kNow);
    // A vector 2 that differs from its default is taken as it is, in place of the colour derived
    // from the fog.
    EXPECT_EQ(effects.scatteringRows[1].z, 0.503f);
}

TEST(EnvironmentEffectsTest, PostProcessVectorSlotsAndColourRemapTransitions)
{
    PostProcessSettings top;
    EnvironmentSettings record;
    record.postProcess.slots[1].endValue = 2.0f;
    record.postProcess.trailingFlag = 0;
    record.postProcess.mode = 5;
    ApplyPostProcess(top, record.postProcess, {1.0f, 0.2f, 0.5f}, record.colourRemap, 0, kNow);
    // The vector's z is 0.5 in both of these calls: with y at 0.2 the result is 1.1, but with y at
    // 0.6 it stays 0.5.
    EXPECT_EQ(top.vectorZ.endValue, 1.1f);
    EXPECT_EQ(top.vectorY.endValue, 0.2f);
    EXPECT_EQ(top.scalars.values[1].endValue, 2.0f);
    EXPECT_EQ(top.scalars.values[1].endTime, 0u);
    EXPECT_EQ(top.scalars.flag, 0);
    EXPECT_EQ(top.mode, 5);
    ApplyPostProcess(top, record.postProcess, {1.0f, 0.6f, 0.5f}, record.colourRemap, 0, kNow);
    EXPECT_EQ(top.vectorZ.endValue, 0.5f);

    // Duration 0: both sets replaced at once, the flags untouched.
    record.colourRemap.ids[0] = 9;
    record.colourRemap.weights[0] = 0.5f;
    ApplyPostProcess(top, record.postProcess, {}, record.colourRemap, 0, kNow);
    EXPECT_EQ(top.currentRemap.ids[0], 9u);
    EXPECT_EQ(top.targetRemap.ids[0], 9u);
    EXPECT_FALSE(top.previousRemapEmpty);
    EXPECT_FALSE(top.targetRemapEmpty);

    // An unchanged set keeps its transition.
    top.remapStart = 1;
    // Marker times: they survive the next call only if it starts no remap transition, even with a
    // duration of 500.
    top.remapEnd = 2;
    ApplyPostProcess(top, record.postProcess, {}, record.colourRemap, 500, kNow);
    EXPECT_EQ(top.remapStart, 1u);
    EXPECT_EQ(top.remapEnd, 2u);

    // A changed set starts a transition from the current one to the empty set.
    EnvironmentSettings::ColourRemap none;
    ApplyPostProcess(top, record.postProcess, {}, none, 500, kNow);
    EXPECT_EQ(top.previousRemap.ids[0], 9u);
    EXPECT_EQ(top.remapStart, kNow);
    EXPECT_EQ(top.remapEnd, kNow + 500);
    EXPECT_TRUE(top.targetRemapEmpty);
    EXPECT_FALSE(top.previousRemapEmpty);
    EXPECT_EQ(top.currentRemap.ids[0], 9u);  // advanced by the post-process code
    // The scalars take the new end time although their targets have not changed, unlike the remap
    // set.
    EXPECT_EQ(top.scalars.values[1].endTime, kNow + 500);
}

}  // namespace
}  // namespace kor::game

namespace kor::game {
namespace {

TEST(EnvironmentScalarsTest, TransitionsStartFromTheCurrentValueAndCopyTheFlag)
{
    EnvironmentScalars scalars;
    EnvironmentScalars source;
    for (std::size_t i = 0; i < 6; ++i)
        source.values[i].endValue = static_cast<float>(i) + 1.0f;
    source.flag = 0;
    // Not positive: the targets at once; earlier start values and times stay.
    scalars.values[0] = {40, 9.0f, 80, 9.0f};
    for (const std::int64_t duration : {0, -5}) {
        scalars.StartTransition(source, duration, 10000);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(math::LerpOverTime(scalars.values[i], 10000), source.values[i].endValue);
        EXPECT_EQ(scalars.values[0].startTime, 40u);
        EXPECT_EQ(scalars.flag, 0);
    }

    // 1.0 to 3.0 over 5,000 ms from 10,000.
    source.values[0].endValue = 3.0f;
    source.flag = 1;
    scalars.values[0] = {0, 0.0f, 0, 1.0f};
    scalars.StartTransition(source, 5000, 10000);
    EXPECT_EQ(scalars.flag, 1);
    // At 12,500 half of the 5,000 ms has passed, so the value is 2; after the end it stays at 3.
    const struct {
        std::uint64_t now;
        float value;
    } first[] = {{10000, 1.0f}, {12500, 2.0f}, {15000, 3.0f}, {20000, 3.0f}};
    for (const auto& c : first)
        EXPECT_FLOAT_EQ(math::LerpOverTime(scalars.values[0], c.now), c.value) << c.now;

    // A second change half-way continues from 2.0 towards 1.0 over 1,000 ms.
    source.values[0].endValue = 1.0f;
    scalars.StartTransition(source, 1000, 12500);
    const struct {
        std::uint64_t now;
        float value;
    } second[] = {{12500, 2.0f}, {13000, 1.5f}, {13500, 1.0f}, {14000, 1.0f}};
    for (const auto& c : second)
        EXPECT_FLOAT_EQ(math::LerpOverTime(scalars.values[0], c.now), c.value) << c.now;
}

}  // namespace
}  // namespace kor::game
