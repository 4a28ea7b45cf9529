/*
 * Tests which highlight category an NPC gets and how that highlight reaches its model as colour,
 * width and silhouette. A Subject bundles the definition, combat level and rules, and
 * ChooseCategory turns it into a category. Hover and Start raise the highlight for a frame, and
 * Update, called after them with the same frame number, writes the result into a ModelHighlight.
 * Request takes a key and a distance once the category's mode and the context's switch allow it.
 * The table behind HighlightCategories::Live is shared by all tests, so the fixture puts it back
 * after each one.
 */
#include "game/forgeline5/entities/NpcHighlight.h"

#include <gtest/gtest.h>

namespace kor::game {
namespace {

struct NpcHighlightTest : ::testing::Test {
    // Runs after a failed test too, so a changed mode or level rule cannot leak into the next one.
    // Reset works on one category at a time, which is why the level rule is restored separately.
    ~NpcHighlightTest() override
    {
        for (std::int32_t c = 0; c < HighlightCategories::kCount; ++c)
            HighlightCategories::Live().Reset(c);
        HighlightCategories::Live().attackableLevelRule = true;
    }

    // The three switches are off in a default context. The hover test relies on that to clear a
    // shown highlight.
    static HighlightContext Enabled()
    {
        HighlightContext context;
        context.enable[0] = context.enable[1] = context.enable[2] = 1;
        return context;
    }

    NpcHighlightDefinition definition;
    // The two true values say that a world and a model are there. The subject points at the
    // fixture's definition, so a test can change that definition between calls.
    NpcHighlight::Subject Subject(std::int32_t combatLevel = 0, NpcHighlightRules rules = {})
    {
        return {&definition, true, true, combatLevel, rules};
    }
};

TEST_F(NpcHighlightTest, TheCategoryFollowsTheMarkTheDefinitionAndTheOptionRules)
{
    constexpr std::int32_t kNo = NpcHighlightDefinition::kNoOption;
    struct Case {
        const char* name;
        std::int32_t category, attack, first, examine;
        bool levelCompared;
        NpcHighlightRules rules;
        std::int32_t combatLevel;
        bool levelRule;
        std::int32_t mask;
        std::int32_t expected;  // 8: none (answer false)
    };
    // Category 9 leaves the choice to the options, while 8 is a plain none. A leading attack
    // option gives 4 and another usable option gives 3. Mask bit n hides option n: mask 1 hides
    // attack option 0, so that row drops to 3. The options looked at end before examine: with
    // first 4 and examine 5, mask 0x10 leaves nothing, but with first 3 and examine 5, mask 0x8
    // still leaves option 4. Under setting 1 an NPC of level 20 gives 3 against a rule level of
    // 10, but 4 against 20.
    const Case cases[] = {
        {"definition's own", 3, kNo, kNo, kNo, false, {}, 0, true, 0, 3},
        {"definition says none", 8, 0, 1, 2, false, {}, 0, true, 0, 8},
        {"attack leads", 9, 0, 1, 2, false, {}, 0, true, 0, 4},
        {"attack leads, setting 2", 9, 0, 1, 2, false, {2, 0, false}, 0, true, 0, 3},
        {"attack leads, setting 3", 9, 0, 1, 2, false, {3, 0, false}, 0, true, 0, 3},
        {"setting 1, higher level", 9, 0, 1, 2, true, {1, 10, false}, 20, true, 0, 3},
        {"setting 1, higher level, rule off", 9, 0, 1, 2, true, {1, 10, false}, 20, false, 0, 4},
        {"setting 1, level reached", 9, 0, 1, 2, true, {1, 20, false}, 20, true, 0, 4},
        {"attack masked", 9, 0, 1, 2, false, {}, 0, true, 1, 3},
        {"attack after the first option", 9, 3, 1, 4, false, {}, 0, true, 0, 3},
        {"examine only", 9, kNo, kNo, 2, false, {}, 0, true, 0, 8},
        {"examine only, shown", 9, kNo, kNo, 2, false, {0, 0, true}, 0, true, 0, 8},
        {"no options", 9, kNo, kNo, kNo, false, {}, 0, true, 0, 8},
        {"every option masked", 9, kNo, 4, 5, false, {}, 0, true, 0x10, 8},
        {"a later option free", 9, kNo, 3, 5, false, {}, 0, true, 0x8, 3},
    };
    for (const Case& c : cases) {
        definition = {c.category, c.attack, c.first, c.examine, c.levelCompared};
        HighlightCategories::Live().attackableLevelRule = c.levelRule;
        // Each row needs a fresh object: all rows ask at frame 0, and an earlier choice would
        // still be held.
        NpcHighlight highlight;
        highlight.SetOptionMask(c.mask);
        // The answer is true exactly when a category was found.
        EXPECT_EQ(highlight.ChooseCategory(0, Subject(c.combatLevel, c.rules)), c.expected != NpcHighlight::kNone)
            << c.name;
        EXPECT_EQ(highlight.GetCategory(), c.expected) << c.name;
    }
    // The important mark wins over everything.
    definition = {8, kNo, kNo, kNo, false};
    // The definition alone would give none here, so the 7 can only come from the mark.
    NpcHighlight marked;
    marked.SetForced(true);
    EXPECT_TRUE(marked.ChooseCategory(0, Subject()));
    EXPECT_EQ(marked.GetCategory(), 7);
}

TEST_F(NpcHighlightTest, TheChoiceHoldsFor250FramesAndNeedsADefinitionWorldAndModel)
{
    NpcHighlight highlight;
    definition.category = 5;
    EXPECT_FALSE(highlight.ChooseCategory(0, {nullptr, true, true, 0, {}}));
    EXPECT_FALSE(highlight.ChooseCategory(0, {&definition, true, false, 0, {}}));
    EXPECT_EQ(highlight.GetCategory(), NpcHighlight::kNone);
    // The refused calls above do not start the hold, so the same frame 0 still gets its choice.
    EXPECT_TRUE(highlight.ChooseCategory(0, Subject()));
    definition.category = 2;
    // The definition now says 2, but the choice from frame 0 counts up to frame 249 and is made
    // anew at 250.
    EXPECT_TRUE(highlight.ChooseCategory(249, Subject()));
    EXPECT_EQ(highlight.GetCategory(), 5);
    EXPECT_TRUE(highlight.ChooseCategory(250, Subject()));
    EXPECT_EQ(highlight.GetCategory(), 2);
}

TEST_F(NpcHighlightTest, AHoveredNpcOutlinesInItsCategoryAndFadesWhenLeft)
{
    const HighlightContext context = Enabled();
    definition.category = 3;
    NpcHighlight highlight;
    ModelHighlight model;
    // Hovered every frame: full after 0.05 s at the category's outline alpha and width.
    for (std::uint32_t frame = 1; frame <= 5; ++frame) {
        // A hover counts for the frame it names, so it is repeated before each Update to keep the
        // highlight rising.
        highlight.Hover(frame, Subject());
        highlight.Update(frame, context, 0.01f, model);
    }
    const HighlightCategories::Category& yellow = HighlightCategories::Defaults()[3];
    EXPECT_FLOAT_EQ(model.colour[0], yellow.red);
    EXPECT_FLOAT_EQ(model.colour[1], yellow.green);
    EXPECT_FLOAT_EQ(model.colour[2], yellow.blue);
    EXPECT_NEAR(model.colour[3], HighlightSettings::kOutlineAlpha, 1e-5f);
    EXPECT_FLOAT_EQ(model.width, 4.0f);
    EXPECT_FLOAT_EQ(model.silhouette, 0.0f);
    // Left: 8 per second down, gone after 0.125 s.
    for (std::uint32_t frame = 6; frame <= 18; ++frame)
        highlight.Update(frame, context, 0.01f, model);
    // Thirteen steps of 0.01 s at 8 per second take off 1.04, enough to empty a full intensity of
    // 1.
    EXPECT_FLOAT_EQ(model.colour[3], 0.0f);
    EXPECT_FLOAT_EQ(model.width, 0.0f);
    // The switches off clear a shown highlight at once.
    highlight.Hover(20, Subject());
    highlight.Update(20, context, 0.05f, model);
    EXPECT_GT(model.colour[3], 0.0f);
    // Fading alone would take off only 0.08 in this step, so a zero alpha must come from the
    // switches.
    highlight.Update(21, HighlightContext{}, 0.01f, model);
    EXPECT_FLOAT_EQ(model.colour[3], 0.0f);
}

TEST_F(NpcHighlightTest, WithoutACategoryOnlyAStartedPulseShowsInCategoryThree)
{
    const HighlightContext context = Enabled();
    definition.category = 8;
    NpcHighlight highlight;
    ModelHighlight model;
    highlight.Hover(1, Subject());
    highlight.Update(1, context, 0.05f, model);
    EXPECT_FLOAT_EQ(model.colour[3], 0.0f);
    highlight.Start(2, Subject());
    highlight.Update(2, context, 0.05f, model);
    // The hover left the intensity full: the phase runs from 0 to 0.5, widening category 3's 4.
    EXPECT_NEAR(model.colour[3], HighlightSettings::kOutlineAlpha, 1e-5f);
    EXPECT_FLOAT_EQ(model.width, 6.0f);
}

TEST_F(NpcHighlightTest, RequestsNeedAnOnCategoryAndKeepTheDistanceForMinusOne)
{
    definition.category = 5;
    HighlightContext context = Enabled();
    context.targetKey = 77;
    NpcHighlight highlight;
    highlight.Request(10, true, 900.0f, context, Subject());  // category 5 in mode 0: refused
    EXPECT_EQ(highlight.GetState().key, 0u);
    HighlightCategories::Live().SetMode(5, 1);
    highlight.Request(10, true, 900.0f, context, Subject());  // mode 1 without the switch
    EXPECT_EQ(highlight.GetState().key, 0u);
    context.requestSwitch = 1;
    highlight.Request(11, false, 900.0f, context, Subject());  // not forced, key not the target's
    EXPECT_EQ(highlight.GetState().key, 0u);
    // The distance is stored although no key has been taken so far.
    EXPECT_FLOAT_EQ(highlight.GetState().distance, 900.0f);
    // This request is forced, so its key need not match the target's 77.
    highlight.Request(12, true, -1.0f, context, Subject());
    EXPECT_EQ(highlight.GetState().key, 12u);
    EXPECT_FLOAT_EQ(highlight.GetState().distance, 900.0f);
    // Without a world nothing is taken.
    NpcHighlight fresh;
    // Category, mode, switch and force are as in the accepted request above, so the refusal comes
    // from the missing world alone.
    fresh.Request(13, true, 5.0f, context, {&definition, false, true, 0, {}});
    EXPECT_EQ(fresh.GetState().key, 0u);
}

}  // namespace
}  // namespace kor::game
