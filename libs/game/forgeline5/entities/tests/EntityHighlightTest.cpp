/*
 * Steps highlight states with a fixed time step and chosen ticks, and compares phase, intensity,
 * width and colour with worked numbers. A HighlightState carries the animation, and
 * EvaluateHighlight combines it with a category and a context into an output for the model. The
 * last test goes through the location functions, which choose the category, record requests and
 * update the model. The tests can change the live category table and settings, so a fixture puts
 * both back.
 */
#include "game/forgeline5/entities/EntityHighlight.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kor::game {
namespace {

// Leaves the rest of the context at its defaults, so a test sets just the limits, targets or flags
// it is about.
HighlightContext EnabledHighlightContext()
{
    HighlightContext context;
    context.enable[0] = context.enable[1] = context.enable[2] = 1;
    return context;
}

// Restores the live table and settings a test changed.
struct EntityHighlightTest : ::testing::Test {
    // Done in the destructor so that it also happens when an ASSERT leaves the test early; a
    // changed mode would otherwise leak into the next test.
    ~EntityHighlightTest() override
    {
        for (std::int32_t c = 0; c < HighlightCategories::kCount; ++c)
            HighlightCategories::Live().Reset(c);
        HighlightSettings::Live() = HighlightSettings{};
    }
};

// The phase climbs from -1 at 10 per second, so ten steps of 0.01 s reach 0 and ten more reach 1.
// Past 1 it moves at 4 per second, 0.04 a step, and the intensity is 2 minus the phase.
TEST_F(EntityHighlightTest, StartedHighlightRisesHoldsAndPulsesOut)
{
    const HighlightContext context = EnabledHighlightContext();
    HighlightState state;
    state.Start(5);
    EXPECT_FLOAT_EQ(state.phase, -1.0f);
    const std::uint32_t tick = 100;  // never matched: the key is 5
    for (int step = 0; step < 10; ++step)
        state.Update(context, 0.01f, tick);
    EXPECT_FLOAT_EQ(state.phase, 0.0f);
    EXPECT_FLOAT_EQ(state.intensity, 1.0f);
    for (int step = 0; step < 10; ++step)
        state.Update(context, 0.01f, tick);
    EXPECT_FLOAT_EQ(state.phase, 1.0f);
    EXPECT_FLOAT_EQ(state.intensity, 1.0f);
    // The pulse falls with the phase over 0.25 s.
    for (int step = 0; step < 10; ++step)
        state.Update(context, 0.01f, tick);
    EXPECT_NEAR(state.phase, 1.4f, 1e-5f);
    EXPECT_NEAR(state.intensity, 0.6f, 1e-5f);
    // The hold byte freezes it.
    HighlightContext held = context;
    // Fifty steps are far more than the 15 left until the end, so an unchanged phase shows that
    // time itself stands still.
    held.hold = 1;
    for (int step = 0; step < 50; ++step)
        state.Update(held, 0.01f, tick);
    EXPECT_NEAR(state.phase, 1.4f, 1e-5f);
    // Ends after 0.25 s in all (give or take one step's rounding).
    for (int step = 0; step < 14; ++step)
        state.Update(context, 0.01f, tick);
    // Fourteen steps bring the phase to 1.4 + 14 x 0.04 = 1.96, just short of the end at 2. The
    // fifteenth lands on 2 give or take rounding, so a sixteenth makes sure.
    EXPECT_FALSE(state.IsIdle());
    state.Update(context, 0.01f, tick);
    state.Update(context, 0.01f, tick);
    EXPECT_TRUE(state.IsIdle());
    EXPECT_NEAR(state.intensity, 0.0f, 1e-5f);
}

TEST_F(EntityHighlightTest, IdleStateFollowsMatchedRequests)
{
    HighlightContext context = EnabledHighlightContext();
    HighlightState state;
    state.key = 7;
    state.Update(context, 0.01f, 7);  // the key is the tick's: +20 per second
    EXPECT_NEAR(state.intensity, 0.2f, 1e-6f);
    // Key 7 no longer equals the tick, so the match has to come from the target. At tick 9 the
    // target is stale and stops counting.
    context.targetTick = 8;
    context.targetKey = 7;
    state.Update(context, 0.01f, 8);  // the context's target this tick
    EXPECT_NEAR(state.intensity, 0.4f, 1e-6f);
    state.Update(context, 0.01f, 9);  // not matched: -8 per second
    EXPECT_NEAR(state.intensity, 0.32f, 1e-6f);
    // A hundred steps would take off 8, so the fall has to stop at 0.
    for (int step = 0; step < 100; ++step)
        state.Update(context, 0.01f, 9);
    EXPECT_FLOAT_EQ(state.intensity, 0.0f);
}

TEST_F(EntityHighlightTest, StrengthByModeAndDistance)
{
    HighlightContext context = EnabledHighlightContext();
    context.farLimitSquared = 4'000'000.0f;
    context.nearDistance = 500.0f;
    context.nearLimitSquared = 250'000.0f;
    HighlightCategories::Category category = GetDefaultCategory(1);
    HighlightState state;
    state.intensity = 1.0f;
    HighlightOutput out;

    category.mode = 3;
    EXPECT_FALSE(EvaluateHighlight(category, state, context, out, 1.0f));
    category.mode = 1;
    struct Case {
        float distance;
        float strength;
    };
    // Distances and limits are squared: the near limit is 500 units and the far one 2000. At 1000
    // units, twice the near distance, half the strength is left. A distance of 0 shows nothing,
    // although 100 gives full strength.
    for (const Case& c : {Case{250'000.0f, 1.0f}, Case{4'000'000.0f, 0.0f}, Case{0.0f, 0.0f}, Case{1'000'000.0f, 0.5f},
                          Case{100.0f, 1.0f}}) {
        state.distance = c.distance;
        const bool shown = EvaluateHighlight(category, state, context, out, 1.0f);
        EXPECT_EQ(shown, c.strength > 0.0f) << c.distance;
        if (shown) {
            EXPECT_NEAR(out.colour[3], 0.85f * c.strength, 1e-6f) << c.distance;
        }
    }
    // Mode 0 idle: intensity times base; during a phase the base does not count.
    category.mode = 0;
    // An intensity of 0.5 times a base of 0.5 gives the 0.25 below. Once the phase is 0, even a
    // base of 0 leaves the full 0.5.
    state.intensity = 0.5f;
    ASSERT_TRUE(EvaluateHighlight(category, state, context, out, 0.5f));
    EXPECT_NEAR(out.colour[3], 0.85f * 0.25f, 1e-6f);
    EXPECT_FALSE(EvaluateHighlight(category, state, context, out, 0.0f));
    state.phase = 0.0f;
    ASSERT_TRUE(EvaluateHighlight(category, state, context, out, 0.0f));
    EXPECT_NEAR(out.colour[3], 0.85f * 0.5f, 1e-6f);
}

TEST_F(EntityHighlightTest, WidthsAlphasAndPulsedColours)
{
    HighlightContext context = EnabledHighlightContext();
    context.extraOutlineWidth = 1.5f;
    HighlightState state;
    state.intensity = 1.0f;
    HighlightOutput out;

    // Scale 0: a silhouette with no extra width.
    HighlightCategories::Category silhouette = GetDefaultCategory(1);
    silhouette.scale = 0;
    ASSERT_TRUE(EvaluateHighlight(silhouette, state, context, out, 1.0f));
    EXPECT_EQ(out.width, 0.0f);
    EXPECT_FLOAT_EQ(out.colour[3], 0.5f);
    ModelHighlight model;
    model.Set(out);
    EXPECT_EQ(model.silhouette, 1.0f);

    // Pulsed colours against the reference conversion (hue, lightness, saturation and back).
    struct Case {
        std::int32_t category;
        float phase;
        float r, g, b;
    };
    const Case cases[] = {
        {3, 0.25f, 1.00000f, 0.85191f, 0.13000f}, {3, 0.5f, 1.00000f, 0.88426f, 0.32000f},
        {3, 1.0f, 1.00000f, 0.94894f, 0.70000f},  {5, 0.25f, 0.22742f, 0.93633f, 0.89388f},
        {5, 0.5f, 0.39256f, 0.94994f, 0.91656f},  {5, 1.0f, 0.72284f, 0.97716f, 0.96193f},
    };
    // The phase lightens the colour and widens the outline while alpha stays put: at 0.25 the
    // width is 5.5 x 1.25 = 6.875, at 1 it is 11.
    for (const Case& c : cases) {
        state.phase = c.phase;
        ASSERT_TRUE(EvaluateHighlight(GetDefaultCategory(c.category), state, context, out, 1.0f));
        EXPECT_NEAR(out.colour[0], c.r, 2e-4f) << c.category << " " << c.phase;
        EXPECT_NEAR(out.colour[1], c.g, 2e-4f) << c.category << " " << c.phase;
        EXPECT_NEAR(out.colour[2], c.b, 2e-4f) << c.category << " " << c.phase;
        EXPECT_FLOAT_EQ(out.width, (4.0f + 1.5f) * (1.0f + c.phase));
        EXPECT_FLOAT_EQ(out.colour[3], 0.85f);
    }
}

TEST_F(EntityHighlightTest, CategoriesOutsideTheTableTakeCategoryZeros)
{
    for (const std::int32_t category : {8, 9, 200, -1, -100}) {
        EXPECT_EQ(GetDefaultCategory(category), HighlightCategories::Defaults()[0]) << category;
        EXPECT_EQ(GetLiveCategory(category).mode, 3) << category;
    }
    EXPECT_EQ(GetDefaultCategory(7).mode, 2);
}

// The blocks build on each other: location, model and the live table keep what earlier blocks set,
// so their order matters.
TEST_F(EntityHighlightTest, LocationFormChoosesRequestsAndDraws)
{
    const HighlightContext context = EnabledHighlightContext();
    LocationHighlightView location;
    location.hasDefinition = true;
    location.hasOptions = true;
    location.definitionCategory = 9;
    HighlightState state;
    ModelHighlight model;

    // Important: category 7, always on.
    location.important = true;
    UpdateLocationHighlight(state, location, context, &model, 0.05f, 10);
    // The update itself wrote tick 10 into the key, with no separate request. One step of 0.05 s
    // at 20 per second then takes the intensity from 0 to 1, hence the full alpha.
    EXPECT_EQ(state.key, 10u);
    EXPECT_NEAR(model.colour[3], 0.85f, 1e-6f);
    EXPECT_FLOAT_EQ(model.colour[0], 0.94f);
    EXPECT_EQ(model.width, 4.0f);

    // Not enabled: cleared.
    HighlightContext off = context;
    off.enable[1] = 0;
    UpdateLocationHighlight(state, location, off, &model, 0.05f, 11);
    EXPECT_EQ(model.colour[3], 0.0f);
    EXPECT_EQ(model.width, 0.0f);

    // No options: category 5 only during a phase.
    location.important = false;
    location.hasOptions = false;
    HighlightState idle;
    EXPECT_EQ(ChooseLocationCategory(idle, location), -1);
    HighlightState started;
    started.Start(3);
    EXPECT_EQ(ChooseLocationCategory(started, location), 5);
    UpdateLocationHighlight(started, location, context, &model, 0.05f, 12);
    EXPECT_GT(model.colour[3], 0.0f);

    // Quiet: an idle request-driven highlight shows nothing, even when requested.
    location.hasOptions = true;
    location.quiet = true;
    HighlightCategories::Live().SetMode(5, 2);
    HighlightState quiet;
    RequestLocationHighlight(quiet, location, context, 20, true, 9.0f);
    EXPECT_EQ(quiet.key, 0u);
    UpdateLocationHighlight(quiet, location, context, &model, 0.05f, 20);
    EXPECT_EQ(model.colour[3], 0.0f);
    // The override lifts the quiet flag.
    HighlightSettings::Live().quietOverride = true;
    RequestLocationHighlight(quiet, location, context, 20, true, 9.0f);
    EXPECT_EQ(quiet.key, 20u);
    EXPECT_EQ(quiet.distance, 9.0f);

    // Definition categories 8 and above-9 values.
    location.quiet = false;
    // 8 acts like no category at all: nothing while idle, 5 during a phase. 3 is used as it
    // stands.
    location.definitionCategory = 8;
    EXPECT_EQ(ChooseLocationCategory(idle, location), -1);
    EXPECT_EQ(ChooseLocationCategory(started, location), 5);
    location.definitionCategory = 3;
    EXPECT_EQ(ChooseLocationCategory(idle, location), 3);
}

}  // namespace
}  // namespace kor::game
