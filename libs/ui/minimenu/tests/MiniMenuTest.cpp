/*
 * Checks how the menu collects lines, orders and groups them, opens and closes, and turns bindings
 * into choices. Tests add lines, set the pointer and bindings on a fake host and call Update,
 * which sorts the rows, refreshes the top entry and reacts to the bindings. The host keeps
 * reporting the same event on later Updates until a test replaces it or calls NoEvent, and several
 * tests rely on that. A Cancel line is present from the start, so it counts in row, group and size
 * expectations. Sent opcodes tell which row was run.
 */
#include "ui/minimenu/testing/MenuFixture.h"

#include <gmock/gmock.h>

namespace kor::ui::testing {
namespace {

using namespace menu_actions;
using ::testing::ElementsAre;

// Compares pairs of actions directly. Rank is not the same as row order: walking ranks above an
// NPC option here, yet a newer NPC option is listed above it in the menu.
TEST(MiniMenuRanksAbove, Table)
{
    struct Case {
        const MiniMenuAction* a;
        const MiniMenuAction* b;
        bool expected;
    };
    const Case cases[] = {
        {&WalkHere, &CancelMenu, true},       {&CancelMenu, &WalkHere, false},  {&CancelMenu, &WikiSearch, true},
        {&TargetTile, &WalkHere, true},       {&WalkHere, &TargetTile, false},  {&WalkHere, &NpcOptions[0], true},
        {&TargetNpc, &TargetComponent, true}, {&ComponentOptionLow, &TargetTile, false},
    };
    // The ranks are printed on failure because the table holds just pointers.
    for (const Case& c : cases)
        EXPECT_EQ(RanksAbove(c.a, c.b), c.expected) << c.a->m_rank << " vs " << c.b->m_rank;
}

using MiniMenuOrderTest = MenuFixture;

TEST_F(MiniMenuOrderTest, TargetingThenOrdinaryThenDeprioritisedEachNewestFirst)
{
    Add("Walk here", "", WalkHere);
    Add("Use", "Rope -> Tree", TargetTile);
    Add("Wiki", "Goblin", WikiSearch);
    Add("Talk-to", "Goblin", NpcOptions[0]);
    Add("Take", "Coins", GroundItemOptions[0]);
    m_menu->Update();
    // Wiki stands above Cancel because both belong to the last section and Cancel was there first.
    EXPECT_THAT(Rows(), ElementsAre("Use", "Take", "Talk-to", "Walk here", "Wiki", "Cancel"));
    std::string text;
    m_menu->GetMouseOverText(text);
    // The count leaves out the top row and Cancel: six rows give 4 more options.
    EXPECT_EQ(text, "Use Rope -> Tree<col=ffffff> / 4 more options");
    // Groups follow the same rule; Cancel's group is last.
    ASSERT_EQ(m_menu->m_groups.size(), 5u);  // Wiki and Talk-to share "Goblin" under group id -1
    EXPECT_EQ(m_menu->m_groups.front()->m_entries[0]->m_optionText, "Use");
    EXPECT_EQ(m_menu->m_groups.back()->m_entries[0]->m_optionText, "Cancel");
}

TEST_F(MiniMenuOrderTest, TheMainListHoldsAtMost700)
{
    // These lines have the primary-only argument set to true and go to a separate list, so they
    // use up none of the 700 places.
    for (int i = 0; i < 5; ++i)
        m_menu->AddEntry("Only", "", -1, WalkHere, {}, -1, 0, 0, 0, -1, false, false, {}, true, 3);
    // 699 lines plus the Cancel line already present reach exactly 700.
    for (int i = 0; i < 699; ++i)
        Add("Look", "x", NpcOptions[0]);
    ASSERT_EQ(m_menu->m_entries.size(), 700u);
    EXPECT_EQ(m_menu->m_primaryOnlyEntries.size(), 5u);
    EXPECT_FALSE(m_menu->m_entries.IsInline());
    const std::size_t groups = m_menu->m_groups.size();
    // Once the main list is full, a further line is dropped without leaving a group behind.
    // Primary-only lines are refused then too, although their own list holds just five.
    Add("Extra", "y", NpcOptions[1]);
    m_menu->AddEntry("Only", "", -1, WalkHere, {}, -1, 0, 0, 0, -1, false, false, {}, true, 3);
    EXPECT_EQ(m_menu->m_entries.size(), 700u);
    EXPECT_EQ(m_menu->m_primaryOnlyEntries.size(), 5u);
    EXPECT_EQ(m_menu->m_groups.size(), groups);
    EXPECT_EQ(m_menu->m_entries.back()->m_optionText, "Look");
}

TEST_F(MiniMenuOrderTest, PriorityClassFollowsTheLanguageWords)
{
    m_host.m_language = 1;
    // The texts are read when LoadTexts runs, so the language must be set before it. The call also
    // renames the Cancel line that is already in the list.
    m_menu->LoadTexts();
    Add("Attack", "", NpcOptions[0]);
    Add("Angreifen", "", NpcOptions[0]);
    Add("Untersuchen", "", NpcOptions[0]);
    // The class passed in is 2 here, and it stays 2 although the text is the attack word.
    m_menu->AddEntry("Angreifen", "", -1, NpcOptions[0], {}, -1, 0, 0, 0, -1, false, false, {}, false, 2);
    std::vector<std::int32_t> classes;
    for (const auto& entry : m_menu->m_entries)
        classes.push_back(entry->m_priorityClass);
    // In list order: Cancel 3, the English word 2 because it is not this language's attack word,
    // the attack word 0, the examine word 1, and the explicit 2.
    EXPECT_THAT(classes, ElementsAre(3, 2, 0, 1, 2));  // "Abbrechen" keeps its default
    EXPECT_EQ(m_menu->m_entries[0]->m_optionText, "Abbrechen");
    // Outside 0 to 6 the English texts are read.
    m_host.m_language = 9;
    m_menu->LoadTexts();
    EXPECT_EQ(m_menu->m_entries[0]->m_optionText, "Cancel");
}

// The server's player options: slots 1 to 8 only, and the slot holding the language's attack word
// is remembered until that slot's text changes; the walk option falls back to the language's text.
TEST_F(MiniMenuOrderTest, ServerOptionsTrackTheAttackSlot)
{
    m_host.m_language = 1;
    m_menu->LoadTexts();
    // Slots 9 and 0 lie just outside the valid range; neither may be recorded as the attack slot.
    m_menu->SetPlayerOption(9, "Angreifen", 4, false);
    m_menu->SetPlayerOption(0, "Angreifen", 4, false);
    EXPECT_EQ(m_menu->GetAttackSlot(), -1);
    m_menu->SetPlayerOption(3, "Angreifen", 7, true);
    EXPECT_EQ(m_menu->GetAttackSlot(), 3);
    EXPECT_EQ(m_menu->GetPlayerOption(3).cursor, 7);
    EXPECT_TRUE(m_menu->GetPlayerOption(3).deprioritised);
    // A second slot with the word does not move the record; the recorded slot changing does clear it.
    m_menu->SetPlayerOption(5, "Angreifen", -1, false);
    EXPECT_EQ(m_menu->GetAttackSlot(), 3);
    // Slot 5 still holds the attack word, yet the record goes to -1 and does not move there.
    m_menu->SetPlayerOption(3, "", -1, false);
    EXPECT_EQ(m_menu->GetAttackSlot(), -1);
    EXPECT_EQ(m_menu->GetPlayerOption(3).text, "");

    m_menu->SetWalkOption("Lauf", 12);
    EXPECT_EQ(m_menu->GetWalkText(), "Lauf");
    // An absent text selects the language's own; the cursor given with it is still taken.
    m_menu->SetWalkOption(std::nullopt, -1);
    EXPECT_EQ(m_menu->GetWalkText(), "Hierhin gehen");
    EXPECT_EQ(m_menu->GetWalkCursor(), -1);
}

TEST_F(MiniMenuOrderTest, LowComponentOptionsSinkAndOnTopOpenTheMenu)
{
    Add("Option7", "Box", ComponentOptionLow, 7);
    Add("Option1", "Box", ComponentOption, 1);
    m_menu->Update();
    EXPECT_THAT(Rows(), ElementsAre("Option1", "Option7", "Cancel"));

    m_menu->Clear(true);
    Add("Option7", "Box", ComponentOptionLow, 7);
    // A primary click on a low component option opens the menu instead of running the option.
    m_host.Click(300, 300, {MenuBinding::ChoosePrimary});
    m_menu->Update();
    EXPECT_TRUE(m_menu->m_open);
}

TEST_F(MiniMenuOrderTest, GroupingByThresholdOrHeight)
{
    Add("A", "t", NpcOptions[0]);
    Add("B", "u", NpcOptions[1]);
    m_menu->Update();
    EXPECT_FALSE(m_menu->m_grouped);
    // The threshold counts rows with Cancel included, so A, B and Cancel reach 3.
    m_menu->m_groupThreshold = 3;
    m_menu->Update();
    EXPECT_TRUE(m_menu->m_grouped);
    // -1 turns the threshold off, which leaves the height of the screen as the sole reason to
    // group.
    m_menu->m_groupThreshold = -1;
    // 18 + 16 x count above the screen height.
    m_host.m_screenHeight = 18 + 16 * 3;
    m_menu->Update();
    EXPECT_FALSE(m_menu->m_grouped);
    Add("C", "v", NpcOptions[2]);
    m_menu->Update();
    EXPECT_TRUE(m_menu->m_grouped);
}

TEST_F(MiniMenuOrderTest, ASharedRowOpensItsSubmenuBesideTheMenu)
{
    // The two click positions leave room for the submenu on the right in one pass and not in the
    // other.
    for (float clickX : {100.0f, 760.0f}) {
        m_menu->Clear(true);
        // A threshold of 1 forces grouping, since the Cancel row alone reaches it.
        m_menu->m_groupThreshold = 1;
        // The shared group id 42 puts both Goblin lines into one group.
        Add("Attack", "Goblin", NpcOptions[1], 0, 0, 0, 42);
        Add("Talk-to", "Goblin", NpcOptions[0], 0, 0, 0, 42);
        Add("Walk here", "", WalkHere);
        m_host.Click(clickX, 100, {MenuBinding::Open});
        m_menu->Update();
        ASSERT_TRUE(m_menu->m_open);
        ASSERT_EQ(m_menu->m_groups.size(), 3u);
        EXPECT_EQ(m_menu->m_groups[1]->m_title, "Goblin");
        EXPECT_EQ(m_menu->m_groups[1]->m_count, 2);
        // A group row measures its first entry's text: "Talk-to Goblin" is the widest.
        const auto menu = m_menu->m_menuRect;
        // Fourteen characters of 6 units, plus 18. The submenu adds 8 instead of 18 to the same
        // text.
        EXPECT_EQ(menu[2], 14 * 6 + 18);
        // The top row (Walk here) opens nothing; the second row opens its submenu level with it.
        m_host.MoveTo(static_cast<float>(menu[0] + 5), static_cast<float>(menu[1] + 20));
        m_menu->Update();
        EXPECT_FALSE(m_menu->m_submenu);
        // Rows start 18 below the menu's top and are 16 high, so offset 36 falls in the second
        // row, which covers 34 to 49.
        m_host.MoveTo(static_cast<float>(menu[0] + 5), static_cast<float>(menu[1] + 18 + 16 + 2));
        m_menu->Update();
        ASSERT_TRUE(m_menu->m_submenu);
        const auto sub = m_menu->m_submenuRect;
        EXPECT_EQ(sub[2], 14 * 6 + 8);
        // The submenu has its own 18-unit title, so starting at 16 puts its first row at 34, level
        // with the hovered row.
        EXPECT_EQ(sub[1], menu[1] + 16);
        // On an 800-unit screen the click at 100 gives a menu from 49 to 151, with the submenu
        // beginning at 151. At 760 the menu is pushed back to 698; 92 more units on its right
        // would pass 800, so the submenu goes left to 606.
        if (clickX < 400)
            EXPECT_EQ(sub[0], menu[0] + menu[2]);
        else
            EXPECT_EQ(sub[0], menu[0] - sub[2]);
        // Choosing in the submenu runs the row's entry: the first row is the group's first entry.
        m_host.Click(static_cast<float>(sub[0] + 3), static_cast<float>(sub[1] + 18 + 2), {MenuBinding::SelectInMenu});
        // A choice needs a local player before anything is sent.
        m_host.m_local = MenuLocalPlayer{1, 0, 0, true};
        m_menu->Update();
        ASSERT_FALSE(m_host.m_sent.empty());
        EXPECT_EQ(m_host.m_sent.back().opcode, 123);  // Talk-to, newest first
        EXPECT_FALSE(m_menu->m_open);
        m_host.m_sent.clear();
    }
}

using MiniMenuOpenTest = MenuFixture;

TEST_F(MiniMenuOpenTest, CancelAloneOrFaceHereAloneDoNotOpen)
{
    // Nothing but Cancel is in the list, so the opening press is ignored until the alwaysOpen
    // setting is on. The second Update still sees the same press.
    m_host.Click(100, 100, {MenuBinding::Open});
    m_menu->Update();
    EXPECT_FALSE(m_menu->m_open);
    m_host.m_settings.alwaysOpen = true;
    m_menu->Update();
    EXPECT_TRUE(m_menu->m_open);

    m_menu->Close(false);
    m_host.m_settings.alwaysOpen = false;
    m_menu->Clear(true);
    // In this mode Face here beside Cancel counts as an empty menu. With the mode off, the same
    // two lines are enough to open.
    m_menu->m_faceHereMode = true;
    Add("Face here", "", FaceHere);
    m_menu->Update();
    EXPECT_FALSE(m_menu->m_open);
    m_menu->m_faceHereMode = false;
    m_menu->Update();
    EXPECT_TRUE(m_menu->m_open);
}

TEST_F(MiniMenuOpenTest, CentredClampedNeverNegative)
{
    Add("Walk here", "", WalkHere);
    struct Case {
        float x, y;
        std::array<std::int32_t, 4> rect;
    };
    // width: "Choose Option" 78 + 18; height: 2 rows + 12 + 6.
    const Case cases[] = {
        {100.6f, 200.9f, {52, 200, 96, 50}},
        {790, 590, {704, 550, 96, 50}},
        {10, -5, {0, 0, 96, 50}},
    };
    for (const Case& c : cases) {
        m_menu->Open(c.x, c.y);
        EXPECT_EQ(m_menu->m_menuRect, c.rect) << c.x << "," << c.y;
        m_menu->Close(false);
    }
    // A narrow screen never pushes it past 0.
    m_host.m_screenWidth = 50;
    m_menu->Open(30, 10);
    EXPECT_EQ(m_menu->m_menuRect[0], 0);
}

TEST_F(MiniMenuOpenTest, TenUnitsOutsideKeepsElevenCloses)
{
    Add("Walk here", "", WalkHere);
    m_menu->Update();
    m_menu->Open(100, 200);  // (52, 200, 96, 50)
    // The menu spans x 52 to 148 and starts at y 200, so this point is 10 outside on both axes and
    // still counts as near.
    m_host.MoveTo(52 + 96 + 10, 200 - 10);
    m_menu->Update();
    EXPECT_TRUE(m_menu->m_open);
    m_host.MoveTo(52 + 96 + 11, 220);
    m_menu->Update();
    EXPECT_FALSE(m_menu->m_open);
    EXPECT_TRUE(m_menu->m_top);  // closing keeps the top entry
}

TEST_F(MiniMenuOpenTest, TheTitleRowClosesAFlatMenuOnly)
{
    m_host.m_local = MenuLocalPlayer{1, 0, 0, true};
    Add("Walk here", "", WalkHere);
    m_menu->Update();
    m_menu->Open(100, 200);
    // The title covers y 200 to 217. A click there closes a flat menu without choosing a row.
    m_host.Click(60, 205, {MenuBinding::SelectInMenu});
    m_menu->Update();
    EXPECT_FALSE(m_menu->m_open);
    EXPECT_TRUE(m_host.m_sent.empty());

    m_menu->m_groupThreshold = 1;
    // The earlier press would still be reported, so it is cleared before the Update that rebuilds
    // the menu as grouped.
    m_host.NoEvent();
    m_menu->Update();
    m_menu->Open(100, 200);
    ASSERT_TRUE(m_menu->m_grouped);
    m_host.Click(60, 205, {MenuBinding::SelectInMenu});
    m_menu->Update();
    EXPECT_TRUE(m_menu->m_open);
    // A row chooses and closes: the second row is "Cancel".
    m_host.Click(60, 200 + 18 + 16 + 3, {MenuBinding::SelectInMenu});
    m_menu->Update();
    EXPECT_FALSE(m_menu->m_open);
    EXPECT_TRUE(m_host.m_sent.empty());
}

using MiniMenuBindingTest = MenuFixture;

TEST_F(MiniMenuBindingTest, AlternatePrimaryRunsTheSecondRow)
{
    m_host.m_local = MenuLocalPlayer{1, 0, 0, true};
    m_host.m_loadedSprites = {55};
    m_menu->AddEntry("Talk-to", "Guard", -1, NpcOptions[0], {}, -1, 300, 0, 0, -1, false, false,
                     std::vector<std::int32_t>{55}, false, 3);
    // Added last, so Trade is the top row and Talk-to the second.
    Add("Trade", "Guard", NpcOptions[1], 301);
    m_host.Click(10, 10, {MenuBinding::AlternatePrimary});
    m_menu->Update();
    std::string text;
    m_menu->GetMouseOverText(text);
    EXPECT_EQ(text, "Talk-to Guard<col=ffffff> / 1 more options");
    // Both bindings must be reported together: the alternate one moves the primary to the second
    // row, and the other runs it. Opcode 123 is Talk-to; the top row would have sent 32.
    m_host.Fire({MenuBinding::AlternatePrimary, MenuBinding::ChoosePrimary});
    m_menu->Update();
    ASSERT_EQ(m_host.m_sent.size(), 1u);
    EXPECT_EQ(m_host.m_sent[0].opcode, 123);
    // Without it the top row, with its icons.
    m_host.Fire({});
    m_menu->Update();
    m_menu->GetMouseOverText(text);
    EXPECT_EQ(text, "Trade Guard<col=ffffff> / 1 more options");
}

// The scripts' look of the cross: the default set's id selects the default (-1), another set is
// kept; ticks below 1 count as 1; each change releases the frames of the set in use until then.
TEST_F(MiniMenuBindingTest, ClickCrossLookReleasesTheSetInUse)
{
    m_host.m_defaultCrossSet = 7;
    EXPECT_EQ(m_menu->GetClickCrossSet(), 7);
    EXPECT_EQ(m_menu->GetClickCrossLook().ticksPerFrame, 5);
    m_menu->ConfigureClickCross(12, 0, true);
    EXPECT_EQ(m_menu->GetClickCrossLook().selectedSet, 12);
    EXPECT_EQ(m_menu->GetClickCrossLook().ticksPerFrame, 1);
    EXPECT_TRUE(m_menu->GetClickCrossLook().fade);
    EXPECT_EQ(m_menu->GetClickCrossSet(), 12);
    m_menu->ConfigureClickCross(7, -4, false);
    EXPECT_EQ(m_menu->GetClickCrossLook().selectedSet, -1);
    EXPECT_EQ(m_menu->GetClickCrossLook().ticksPerFrame, 1);
    EXPECT_FALSE(m_menu->GetClickCrossLook().fade);
    EXPECT_EQ(m_menu->GetClickCrossSet(), 7);
    m_menu->ConfigureClickCross(9, 3, false);
    EXPECT_EQ(m_menu->GetClickCrossLook().ticksPerFrame, 3);
    // Each entry is the set in use before a change: the default 7 before 12, then 12 before the
    // return to the default, then 7 before 9.
    EXPECT_EQ(m_host.m_releasedCrossSets, (std::vector<std::int32_t>{7, 12, 7}));
    // Without a default set nothing is in use at first, so nothing is released.
    m_host.m_defaultCrossSet = -1;
    m_host.m_releasedCrossSets.clear();
    // A new menu is needed because the fixture's menu already has set 9 selected.
    MiniMenu fresh(m_host);
    fresh.ConfigureClickCross(-1, 2, false);
    EXPECT_TRUE(m_host.m_releasedCrossSets.empty());
    EXPECT_EQ(fresh.GetClickCrossSet(), -1);
}

// The cross of a choice is drawn every frame at the choice with its age, and dropped once the drawing
// says its animation is over; a closed menu without a cross draws nothing.
TEST_F(MiniMenuBindingTest, ClickCrossDrawnUntilItsAnimationEnds)
{
    m_host.m_local = MenuLocalPlayer{1, 0, 0, true};
    // The fake drawing reports the end at age 1, so the cross gets two frames, of ages 0 and 1.
    m_host.m_crossTicks = 1;
    Add("Talk-to", "Guard", NpcOptions[0], 300);
    m_menu->DrawClickCross();
    EXPECT_TRUE(m_host.m_drawn.empty());
    m_host.Click(40, 50, {MenuBinding::ChoosePrimary});
    m_menu->Update();
    m_host.NoEvent();
    // The age advances with Update and not with drawing, so the Update between the draws is what
    // moves it from 0 to 1. The third draw finds no cross left.
    m_menu->DrawClickCross();
    m_menu->Update();
    m_menu->DrawClickCross();
    m_menu->DrawClickCross();
    ASSERT_EQ(m_host.m_drawn.size(), 2u);
    for (std::int32_t age = 0; age < 2; ++age) {
        // The fake records the kind of cross in width and its age in height.
        const auto& cross = m_host.m_drawn[static_cast<std::size_t>(age)];
        EXPECT_EQ(cross.kind, "cross");
        EXPECT_EQ(cross.width, 2);  // an NPC option's kind
        EXPECT_EQ(cross.height, age);
        EXPECT_EQ(cross.x, 40);
        EXPECT_EQ(cross.y, 50);
    }
    EXPECT_EQ(m_menu->m_clickCross.kind, 0);
}

TEST_F(MiniMenuBindingTest, ChoicesWaitWhileADragPressIsHeld)
{
    m_host.m_local = MenuLocalPlayer{1, 0, 0, true};
    auto dragged = Box(1, {});
    Add("Talk-to", "Guard", NpcOptions[0], 300);
    Add("Trade", "Guard", NpcOptions[1], 301);
    // While a component is held, a press may still turn into a drag, so the choice is stored as
    // pending instead of run.
    m_manager->m_dragComponent = dragged;
    m_host.Click(40, 50, {MenuBinding::ChoosePrimary});
    m_menu->Update();
    EXPECT_TRUE(m_host.m_sent.empty());
    EXPECT_EQ(m_menu->m_pendingKind, 1);
    // The press ends as a click: the walk runs it at the press point.
    EXPECT_TRUE(m_menu->RunPendingChoice(41, 52));
    ASSERT_EQ(m_host.m_sent.size(), 1u);
    EXPECT_EQ(m_host.m_sent[0].opcode, 32);
    EXPECT_EQ(m_menu->m_clickCross.x, 41);
    EXPECT_FALSE(m_menu->RunPendingChoice(41, 52));
    // After a real drag the next free Update drops it.
    m_menu->Update();
    EXPECT_EQ(m_menu->m_pendingKind, 1);
    // With the component released and no event left, Update forgets the pending choice, and a late
    // call runs nothing.
    m_manager->m_dragComponent = {};
    m_host.NoEvent();
    m_menu->Update();
    EXPECT_EQ(m_menu->m_pendingKind, 0);
    EXPECT_FALSE(m_menu->RunPendingChoice(1, 1));
    EXPECT_EQ(m_host.m_sent.size(), 1u);
    // Choose-second never waits.
    m_manager->m_dragComponent = dragged;
    // Talk-to is the second row, so opcode 123 is sent at once although a component is held.
    m_host.Click(40, 50, {MenuBinding::ChooseSecond});
    m_menu->Update();
    ASSERT_EQ(m_host.m_sent.size(), 2u);
    EXPECT_EQ(m_host.m_sent[1].opcode, 123);
}

TEST_F(MiniMenuBindingTest, SkipOnceAndMenuOnClick)
{
    m_host.m_local = MenuLocalPlayer{1, 0, 0, true};
    Add("Talk-to", "Guard", NpcOptions[0], 300);
    // The flag swallows the choice of one Update and clears itself; the press still being reported
    // then runs on the next.
    m_menu->m_skipOnce = true;
    m_host.Click(40, 50, {MenuBinding::ChoosePrimary});
    m_menu->Update();
    EXPECT_TRUE(m_host.m_sent.empty());
    EXPECT_FALSE(m_menu->m_skipOnce);
    m_menu->Update();
    EXPECT_EQ(m_host.m_sent.size(), 1u);
    // With the setting on and three entries a left click opens.
    m_host.m_menuOnClick = true;
    // Talk-to and Cancel are just two entries, so this click still chooses directly, which is the
    // second message.
    m_menu->Update();
    EXPECT_FALSE(m_menu->m_open);
    Add("Trade", "Guard", NpcOptions[1], 301);
    // Trade makes three entries: the menu opens and the message count stays at 2.
    m_menu->Update();
    EXPECT_TRUE(m_menu->m_open);
    EXPECT_EQ(m_host.m_sent.size(), 2u);
}

TEST_F(MiniMenuBindingTest, PrimaryOnlyLinesStandInForOneTick)
{
    m_host.m_local = MenuLocalPlayer{1, 0, 0, true};
    Add("Talk-to", "Guard", NpcOptions[0], 300);
    // Primary-only lines never show as rows; they replace the top row for a click and are dropped
    // by the same Update.
    m_menu->AddEntry("Trade", "Guard", -1, NpcOptions[1], {}, -1, 301, 0, 0, -1, false, false, {}, true, 3);
    m_menu->AddEntry("Pickpocket", "Guard", -1, NpcOptions[2], {}, -1, 301, 0, 0, -1, false, false, {}, true, 3);
    m_host.Click(40, 50, {MenuBinding::ChoosePrimary});
    m_menu->Update();
    ASSERT_EQ(m_host.m_sent.size(), 1u);
    EXPECT_EQ(m_host.m_sent[0].opcode, 97);  // the last primary-only line
    EXPECT_TRUE(m_menu->m_primaryOnlyEntries.empty());
    EXPECT_THAT(Rows(), ElementsAre("Talk-to", "Cancel"));
}

TEST_F(MiniMenuBindingTest, TheMouseOverTextComponentsView)
{
    MiniMenuMouseOver view;
    std::string text = "stale";
    // Without a menu attached, the view must empty the string instead of leaving the caller's old
    // text.
    view.GetMouseOverText(text);
    EXPECT_EQ(text, "");
    view.Attach(m_menu.get());
    Add("Talk-to", "Guard", NpcOptions[0], 300);
    m_menu->Update();
    view.GetMouseOverText(text);
    // Nothing but Cancel follows the top row, so no count is appended.
    EXPECT_EQ(text, "Talk-to Guard");
    EXPECT_FALSE(view.IsOpenNormally());
    m_menu->Open(10, 10);
    EXPECT_TRUE(view.IsOpenNormally());
}

TEST_F(MiniMenuBindingTest, IconsNobodyHoldsExpireAfter200Ticks)
{
    m_host.m_loadedSprites = {5, 6};
    ASSERT_TRUE(m_menu->GetIconSprite(5));
    // This reference keeps icon 6 in use for the whole test, while the result for 5 is thrown away
    // and just the cache holds it.
    const kor::shared_ptr<MenuSprite> held = m_menu->GetIconSprite(6);
    EXPECT_FALSE(m_menu->GetIconSprite(7));  // not loaded: answers nothing, stays cached
    // The failed lookup counts as a request as well, which gives three.
    EXPECT_EQ(m_host.m_spriteRequests, 3);
    for (int i = 0; i < 199; ++i)
        m_menu->Update();
    m_menu->GetIconSprite(5);
    EXPECT_EQ(m_host.m_spriteRequests, 3);  // 199 ticks: still cached
    for (int i = 0; i < 200; ++i)
        m_menu->Update();
    m_menu->GetIconSprite(5);
    m_menu->GetIconSprite(6);
    EXPECT_EQ(m_host.m_spriteRequests, 4);  // 5 was dropped and asked again; 6 is held outside
}

using MiniMenuScriptedTest = MenuFixture;

TEST_F(MiniMenuScriptedTest, TriggersEntriesAndCursor)
{
    // In scripted mode the menu draws nothing itself: opening sets m_scriptedOpen and fires a
    // trigger instead of setting m_open.
    m_menu->SetScripted(true);
    Add("Talk-to", "Guard", NpcOptions[0], 300, 0, 0, -1, 11);
    Add("Walk here", "", WalkHere, 0, 0, 0, -1, 12);
    m_host.Click(120.7f, 80.2f, {MenuBinding::Open});
    m_menu->Update();
    EXPECT_FALSE(m_menu->m_open);
    EXPECT_TRUE(m_menu->m_scriptedOpen);
    ASSERT_EQ(m_host.m_triggers.size(), 1u);
    EXPECT_EQ(m_host.m_triggers[0].id, 0);
    // The click position is cut to whole numbers, and there are three entries and three groups.
    EXPECT_THAT(m_host.m_triggers[0].arguments, ElementsAre(120, 80, 3, 3));
    // Group -1 indexes the whole list in display order. An index past the end or a group below -1
    // answers nothing.
    EXPECT_EQ(m_menu->GetEntry(-1, 0)->m_optionText, "Walk here");
    EXPECT_EQ(m_menu->GetEntry(-1, 2)->m_optionText, "Cancel");
    EXPECT_FALSE(m_menu->GetEntry(-1, 3));
    EXPECT_EQ(m_menu->GetEntry(0, 0)->m_optionText, "Cancel");  // groups count from the end
    EXPECT_FALSE(m_menu->GetEntry(0, 1));
    EXPECT_FALSE(m_menu->GetEntry(-2, 0));
    // Entries are still collected while a scripted menu is open.
    Add("Trade", "Guard", NpcOptions[1]);
    EXPECT_EQ(m_menu->m_entries.size(), 4u);
    // Closing fires trigger 1, after which entries can no longer be read.
    m_menu->Close(true);
    ASSERT_EQ(m_host.m_triggers.size(), 2u);
    EXPECT_EQ(m_host.m_triggers[1].id, 1);
    EXPECT_THAT(m_host.m_triggers[1].arguments, ElementsAre(1));
    EXPECT_FALSE(m_menu->GetEntry(-1, 0));
}

TEST_F(MiniMenuScriptedTest, CursorOfThePrimaryOrTheHoveredRow)
{
    Add("Talk-to", "Guard", NpcOptions[0], 300, 0, 0, -1, 11);
    Add("Walk here", "", WalkHere, 0, 0, 0, -1, 12);
    m_host.MoveTo(100, 100);
    m_menu->Update();
    // With the menu closed, the top row decides, here the newest line with cursor 12.
    EXPECT_EQ(m_menu->GetCursor(), 12);
    m_menu->Open(100, 100);  // rows from y 118: Walk here, Talk-to, Cancel (cursor -1 = the manager's)
    // The row is found from y alone: x 0 lies left of the menu, yet the second row's cursor is
    // returned. No Update is needed after the move.
    m_host.MoveTo(0, 118 + 16 + 1);
    EXPECT_EQ(m_menu->GetCursor(), 11);
    // Height 110 falls in the title, where no row applies.
    m_host.MoveTo(0, 110);
    EXPECT_EQ(m_menu->GetCursor(), -1);
    auto dragged = Box(1, {});
    m_manager->m_dragComponent = dragged;
    // This height is the first row, whose cursor is 12, but a held component takes precedence and
    // gives -1.
    m_host.MoveTo(0, 118);
    EXPECT_EQ(m_menu->GetCursor(), -1);
}

}  // namespace
}  // namespace kor::ui::testing
