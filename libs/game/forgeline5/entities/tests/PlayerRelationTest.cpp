/*
 * Checks how the local player's view of another player is worked out and turned into a highlight.
 * A RelationContext holds the local side and a RelationSubject the other player; PlayerHighlight
 * caches the resulting relation, which picks a category in HighlightCategories, and
 * UpdatePlayerHighlight writes that category's look into a ModelHighlight. The friend mark and the
 * hiding of overhead text are tested on their own, as plain functions.
 */
#include "game/forgeline5/entities/PlayerRelation.h"

#include "game/forgeline5/entities/EntityHighlight.h"
#include "game/forgeline5/entities/HighlightCategories.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

namespace kor::game {
namespace {

// The common starting point: a local player of combat level 50 who has an attack option, on no
// team unless one is given. Cases change a copy of it.
RelationContext Local(std::int32_t team = 0)
{
    RelationContext context;
    context.hasLocalPlayer = true;
    context.localTeam = team;
    context.localCombatLevel = 50;
    context.attackOption = true;
    return context;
}

// Uses a new PlayerHighlight for each call, because a kept one would answer from its cache and
// carry one case's relation into the next.
PlayerRelation Evaluate(const RelationContext& context, const RelationSubject& subject)
{
    PlayerHighlight highlight;
    highlight.EvaluateRelation(1000, context, subject);
    return highlight.relation;
}

TEST(PlayerRelationTest, EvaluatesInItsOrder)
{
    RelationContext areaOne = Local();
    // The level check is not set here, and the cases below rely on it being on by default; the
    // copy after this one switches it off.
    areaOne.areaMode = 1;
    RelationContext areaOneUnchecked = areaOne;
    areaOneUnchecked.levelCheck = false;
    RelationContext noAttack = Local();
    noAttack.attackOption = false;
    RelationContext safeArea = Local();
    safeArea.areaMode = 2;
    struct Case {
        const char* what;
        RelationContext context;
        RelationSubject subject;
        PlayerRelation expected;
    };
    // A subject lists team, combat level, group member and friend mark. The order of the rules
    // shows in the overlaps: a group member who is also a friend is Friendly, and a friend stays
    // Friendly without an attack option. In area 1 level 50 against 50 may still be attacked, 51
    // may not.
    const Case cases[] = {
        {"same team, whatever the friend mark", Local(5), {5, 90, false, false}, PlayerRelation::Friendly},
        {"team 0 is no team", Local(0), {0, 10, false, false}, PlayerRelation::Attackable},
        {"other team", Local(5), {6, 10, false, false}, PlayerRelation::Attackable},
        {"group member", Local(), {0, 10, true, false}, PlayerRelation::Other},
        {"group member and friend", Local(), {0, 10, true, true}, PlayerRelation::Friendly},
        {"higher level, checked in area 1", areaOne, {0, 51, false, false}, PlayerRelation::Other},
        {"same level, checked in area 1", areaOne, {0, 50, false, false}, PlayerRelation::Attackable},
        {"higher level, unchecked", areaOneUnchecked, {0, 51, false, false}, PlayerRelation::Attackable},
        {"no attack option, friend", noAttack, {0, 10, false, true}, PlayerRelation::Friendly},
        {"area mode 2", safeArea, {0, 10, false, false}, PlayerRelation::Other},
        {"no local player", RelationContext{}, {0, 10, false, true}, PlayerRelation::Unknown},
    };
    for (const Case& entry : cases)
        EXPECT_EQ(Evaluate(entry.context, entry.subject), entry.expected) << entry.what;
}

TEST(PlayerRelationTest, TheRelationIsCachedFor250Cycles)
{
    PlayerHighlight highlight;
    const RelationSubject subject{5, 10, false, false};
    EXPECT_TRUE(highlight.EvaluateRelation(1000, Local(5), subject));
    EXPECT_EQ(highlight.relation, PlayerRelation::Friendly);
    // 249 cycles after the evaluation the old answer stands although the local team is now 7. At
    // 1250 the age reaches 250, teams 7 and 5 are compared and the player becomes Attackable.
    EXPECT_TRUE(highlight.EvaluateRelation(1249, Local(7), subject));
    EXPECT_EQ(highlight.relation, PlayerRelation::Friendly);
    EXPECT_TRUE(highlight.EvaluateRelation(1250, Local(7), subject));
    EXPECT_EQ(highlight.relation, PlayerRelation::Attackable);
    // Without a local player the answer is cached too.
    EXPECT_FALSE(highlight.EvaluateRelation(1500, RelationContext{}, subject));
    // Only 100 cycles after the failed evaluation at 1500, so the valid context is not looked at
    // yet and the answer is still false.
    EXPECT_FALSE(highlight.EvaluateRelation(1600, Local(5), subject));
}

TEST(PlayerRelationTest, RequestsMoveTheHighlightCycle)
{
    HighlightCategories styles;
    PlayerHighlight highlight;
    highlight.strength = 0.75f;
    const RelationSubject stranger{0, 10, false, false};
    // The flash is set to strength minus 1, here 0.75 - 1 = -0.25, and the highlight's cycle moves
    // to the request's.
    highlight.Flash(100, Local(), stranger);
    EXPECT_EQ(highlight.cycle, 100u);
    EXPECT_FLOAT_EQ(highlight.flash, -0.25f);
    highlight.Hover(110, Local(), stranger);
    EXPECT_EQ(highlight.cycle, 110u);

    // Attackable uses category 4 (mode 0 by default): the proximity pass leaves it.
    highlight.Proximity(120, true, 0.5f, Local(), stranger, styles, {});
    EXPECT_EQ(highlight.cycle, 110u);
    EXPECT_EQ(highlight.value, 0.0f);
    // Mode 1 only while the view fades in.
    ASSERT_TRUE(styles.SetMode(4, 1));
    // In mode 1 the last argument decides: {0, 0} leaves the cycle at 110 even with the flag true,
    // while {110, 1} moves it to 120 with the flag false.
    highlight.Proximity(120, true, 0.5f, Local(), stranger, styles, {0, 0});
    EXPECT_EQ(highlight.cycle, 110u);
    highlight.Proximity(120, false, 0.5f, Local(), stranger, styles, {110, 1});
    EXPECT_EQ(highlight.cycle, 120u);
    EXPECT_EQ(highlight.value, 0.5f);
    // A tick missed without force: the cycle stays, the value still follows.
    ASSERT_TRUE(styles.SetMode(4, 2));
    highlight.Proximity(130, false, -1.0f, Local(), stranger, styles, {125, 0});
    EXPECT_EQ(highlight.cycle, 120u);
    EXPECT_EQ(highlight.value, 0.5f);
}

// The frame's highlight: nothing unless enabled; the local player steadily in category 0; others
// by their relation's category through the fade, a flash before any evaluation in category 2.
TEST(PlayerRelationTest, TheFramesHighlightFollowsTheRelationsCategory)
{
    HighlightCategories styles;
    ASSERT_TRUE(styles.SetColour(0, {255, 0, 0}));
    ASSERT_TRUE(styles.SetScale(0, 1));
    HighlightContext context;
    ModelHighlight model;
    // Starts with a visible outline, so that the zeros expected below prove the call clears the
    // model and did not merely leave it untouched.
    model.colour[3] = 1.0f, model.width = 3.0f;
    PlayerHighlight highlight;
    UpdatePlayerHighlight(highlight, true, styles, context, 0.02f, 5, model);
    EXPECT_EQ(model.width, 0.0f) << "switched off: cleared";
    EXPECT_EQ(model.colour[3], 0.0f);

    // Switches on categories 0 to 2, which are the ones used below.
    context.enable[0] = context.enable[1] = context.enable[2] = 1;
    UpdatePlayerHighlight(highlight, true, styles, context, 0.02f, 5, model);
    EXPECT_EQ(model.colour[0], 1.0f);
    EXPECT_EQ(model.colour[3], HighlightSettings::kOutlineAlpha);
    // Scale 1 gives an outline one unit wide and no silhouette; scale 0 below turns the same
    // category into a silhouette with its own alpha.
    EXPECT_EQ(model.width, 1.0f);
    EXPECT_EQ(model.silhouette, 0.0f);
    ASSERT_TRUE(styles.SetScale(0, 0));
    UpdatePlayerHighlight(highlight, true, styles, context, 0.02f, 5, model);
    EXPECT_EQ(model.colour[3], HighlightSettings::kSilhouetteAlpha);
    EXPECT_EQ(model.silhouette, 1.0f);

    // Another player, not evaluated and not flashing: cleared.
    UpdatePlayerHighlight(highlight, false, styles, context, 0.02f, 5, model);
    EXPECT_EQ(model.colour[3], 0.0f);
    // A flash before any evaluation fades in category 2's colour.
    ASSERT_TRUE(styles.SetMode(2, 2));
    ASSERT_TRUE(styles.SetScale(2, 2));
    ASSERT_TRUE(styles.SetColour(2, {0, 0, 255}));
    // Builds by hand the state a Flash request leaves, strength minus 1, without evaluating a
    // relation, so category 2 has to serve.
    highlight.flash = highlight.strength - 1.0f;
    UpdatePlayerHighlight(highlight, false, styles, context, 0.05f, 6, model);
    EXPECT_EQ(highlight.cycle, 6u) << "mode 2 keeps it on";
    EXPECT_GT(highlight.strength, 0.0f);
    EXPECT_EQ(model.width, 2.0f);
    EXPECT_GT(model.colour[3], 0.0f);
    // A friendly player in category 1, switched off (mode 3): nothing shows.
    highlight = PlayerHighlight{};
    // Written directly to the field, so the category follows from the stored relation with no
    // evaluation first.
    highlight.relation = PlayerRelation::Friendly;
    ASSERT_TRUE(styles.SetMode(1, 3));
    UpdatePlayerHighlight(highlight, false, styles, context, 0.05f, 7, model);
    EXPECT_EQ(model.colour[3], 0.0f);
}

// The comparison IsFriendMarked is given. Two empty strings count as equal here, so IsFriendMarked
// itself has to skip an empty previous name.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts are needed because tolower is undefined for negative values, which a plain
        // char can hold.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

TEST(PlayerRelationTest, FriendMarkAndOverheadText)
{
    // Each entry holds the present name and the previous one, empty if there is none; a match on
    // either marks the player.
    const std::vector<FriendName> friends{{"Ada Lark", ""}, {"Bren", "Old Bren"}};
    EXPECT_TRUE(IsFriendMarked(true, "Nobody", {}, SameIgnoringCase));
    EXPECT_TRUE(IsFriendMarked(false, "ada lark", friends, SameIgnoringCase));
    EXPECT_TRUE(IsFriendMarked(false, "Old Bren", friends, SameIgnoringCase));
    EXPECT_FALSE(IsFriendMarked(false, "Cole", friends, SameIgnoringCase));
    // An entry without a previous name does not mark a nameless player.
    EXPECT_FALSE(IsFriendMarked(false, "", friends, SameIgnoringCase));

    struct Case {
        std::int32_t mode;
        bool friendShown;
        bool strangerShown;
    };
    // Modes 0 and 3 show the text of both, mode 1 only that of friends, and values outside the
    // known modes, such as 4 and -1, hide it. The table says what is shown while the function says
    // what is hidden, hence the negations.
    for (const Case entry : {Case{0, true, true}, Case{3, true, true}, Case{1, true, false}, Case{2, false, false},
                             Case{4, false, false}, Case{-1, false, false}}) {
        EXPECT_EQ(!IsOverheadTextHidden(entry.mode, true), entry.friendShown) << entry.mode;
        EXPECT_EQ(!IsOverheadTextHidden(entry.mode, false), entry.strangerShown) << entry.mode;
    }
}

}  // namespace
}  // namespace kor::game
