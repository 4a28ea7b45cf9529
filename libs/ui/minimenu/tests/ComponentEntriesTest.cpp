/*
 * Checks which lines the menu offers for an interface component, in what order, and when they have
 * to go. The first tests build a box, set the conditions through m_host and m_manager, call
 * AddComponentEntries and compare the resulting entry list: the host supplies texts, icons and
 * settings, the manager the event bits and the targeting state. Entries stay in the menu from call
 * to call, so a test that builds twice clears in between. The last two tests open real interfaces
 * in the manager, because they depend on parent layers and on mounts.
 */
#include "ui/minimenu/testing/MenuFixture.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <utility>

namespace kor::ui::testing {
namespace {

using namespace menu_actions;
using ::testing::ElementsAre;

// A component showing an item.
class ItemBox final : public ToyComponent {
public:
    ItemBox() : ToyComponent(5, 0) {}
    std::int32_t GetGraphicId() const override { return m_item; }
    std::int32_t m_item = -1;
};

class ComponentEntriesTest : public MenuFixture {
protected:
    kor::shared_ptr<ItemBox> MakeBox()
    {
        auto box = kor::MakeShared<ItemBox>();
        // Interface 5 and index 3 pack to (5 << 16) | 3 = 327683, the id under which tests file
        // wiki texts and event bits for this box.
        box->m_interfaceId = 5;
        box->m_componentIndex = 3;
        box->m_item = 4151;
        // Texts count from 1 while the vector counts from 0, so "o8" sits at index 7. The filter
        // masks and GetComponentOption go by the index, an entry's m_param2 by the number in the
        // text.
        for (int i = 1; i <= 10; ++i)
            box->m_data.m_options.push_back("o" + std::to_string(i));
        box->m_data.SetOptionName("Box");
        box->m_data.m_targetText = "Cast";
        return box;
    }
    std::vector<std::string> Added() const
    {
        std::vector<std::string> added;
        // Starts at 1 because index 0 holds an entry that is there before a test adds anything.
        for (std::size_t i = 1; i < m_menu->m_entries.size(); ++i) {
            const MiniMenuEntry& e = *m_menu->m_entries[i];
            // The bar appears only with a target text, which is why the continue line reads
            // "Continue" and an option line "o10|Box".
            added.push_back(e.m_optionText + (e.m_targetText.empty() ? "" : "|" + e.m_targetText));
        }
        return added;
    }
};

// A wiki link a script gave the component names the last entry, over the host's text; none without
// the wiki sprite and cursor.
TEST_F(ComponentEntriesTest, ScriptWikiLink)
{
    auto box = MakeBox();
    m_host.m_wikiTexts[box->GetPackedId()] = "Box page";
    box->m_data.m_extraTexts = std::make_unique<std::pair<std::string, std::string>>("Oak page", "");
    m_menu->AddComponentEntries(box);
    // Passes on an empty list too: this half only rules out the wiki line while sprite and cursor
    // are unset.
    EXPECT_TRUE(Added().empty() || Added().back() != "Wiki|Oak page");
    m_host.m_settings.wikiSprite = 90;
    m_host.m_settings.wikiCursor = 91;
    m_menu->Clear(true);
    m_menu->AddComponentEntries(box);
    ASSERT_FALSE(Added().empty());
    EXPECT_EQ(Added().back(), "Wiki|Oak page");
}

TEST_F(ComponentEntriesTest, TheEightStepsInOrder)
{
    auto box = MakeBox();
    m_host.m_settings.wikiSprite = 90;
    m_host.m_settings.wikiCursor = 91;
    // Of the item's two ids 1 and 2 only 1 has an icon on the host, so the option line checked
    // below carries the single icon 77.
    m_host.m_items[4151] = MenuItemInfo{"Whip", {1, 2}};
    m_host.m_questIcons[1] = 77;
    m_host.m_wikiTexts[box->GetPackedId()] = "Box page";
    // Targetable, with a target verb, waiting for continue.
    m_manager->SetComponentEvents(box->GetPackedId(), -1, -1, (1 << 22) | 0x800 | 1, -1, false);
    m_manager->m_targeting = true;
    m_manager->m_targetMask = 0x20;
    m_manager->m_targetText = "Use";
    m_manager->m_targetOptionText = "Rope<col=ffffff>";
    // The first filter hides option 8; the second takes option 3 to its own pass.
    OptionFilters& filters = box->m_data.EnsureExtra();
    // Bit n stands for option n + 1: 1 << 7 is o8 and 1 << 2 is o3.
    filters.firstMask = 1u << 7;
    filters.secondMask = 1u << 2;
    m_menu->AddComponentEntries(box);
    // The eight steps are the item's wiki line, the targeting line, options 10 to 6, the
    // component's own verb "Cast", options 5 to 1, the options of the second filter, the continue
    // line and the component's wiki line. Rows are shown from the end of this list, so a later
    // step lands higher in the menu.
    EXPECT_THAT(Added(), ElementsAre("Wiki|Whip", "Use|Rope<col=ffffff> -> Box", "o10|Box", "o9|Box", "o7|Box",
                                     "o6|Box", "Cast|Box", "o5|Box", "o4|Box", "o2|Box", "o1|Box", "o3|Box",
                                     "Continue", "Wiki|Box page"));
    const auto& entries = m_menu->m_entries;
    EXPECT_EQ(entries[1]->m_action, &WikiSearch);
    EXPECT_EQ(entries[1]->m_param1, -1);
    EXPECT_THAT(entries[1]->m_icons, ElementsAre(90));
    EXPECT_EQ(entries[1]->m_cursor, 91);
    EXPECT_EQ(entries[2]->m_action, &TargetComponent);
    EXPECT_TRUE(entries[2]->m_icons.empty());
    // Options on the early side of "Cast" are expected with the low action, here o10; o5, right
    // after "Cast", has the ordinary one.
    EXPECT_EQ(entries[3]->m_action, &ComponentOptionLow);
    EXPECT_EQ(entries[3]->m_param2, 10);
    EXPECT_THAT(entries[3]->m_icons, ElementsAre(77));
    EXPECT_EQ(entries[7]->m_action, &SelectTarget);
    EXPECT_EQ(entries[8]->m_action, &ComponentOption);
    EXPECT_EQ(entries[8]->m_param1, 4151);
    EXPECT_EQ(entries[8]->m_param3, -1);
    EXPECT_EQ(entries[8]->m_param4, box->GetPackedId());
    EXPECT_EQ(entries[8]->m_groupId, box->GetPackedId() - 5);
    // Index 12 is o3 from the second pass; it keeps its own number 3 wherever it lands in the
    // list.
    EXPECT_EQ(entries[12]->m_param2, 3);
    EXPECT_EQ(entries[13]->m_action, &ContinueComponent);

    // The mouse-over text while targeting with nothing to act on.
    m_menu->Clear(true);
    std::string text;
    m_menu->GetMouseOverText(text);
    EXPECT_EQ(text, "Use Rope<col=ffffff> ->");
}

TEST_F(ComponentEntriesTest, OfferedOptionsAndTheParameterRule)
{
    auto box = MakeBox();
    m_manager->m_targeting = true;
    m_manager->m_targetMask = 0x20;
    m_manager->m_targetText = "Use";
    // With a hook table lacking hook 8 only the options of the event mask are offered.
    GiveHook(*box, 5);
    // Option index i is offered by event bit i + 1, so bits 1 and 3 offer o1 and o3 and leave o2
    // out.
    m_manager->SetComponentEvents(box->GetPackedId(), -1, -1, (1 << 22) | (1 << 1) | (1 << 3), -1, false);
    EXPECT_EQ(m_menu->GetComponentOption(*box, 0), "o1");
    EXPECT_EQ(m_menu->GetComponentOption(*box, 1), "");
    EXPECT_EQ(m_menu->GetComponentOption(*box, 2), "o3");
    // Bit 2 is still unset; hook 8 alone now makes o2 available.
    GiveHook(*box, 8);
    EXPECT_EQ(m_menu->GetComponentOption(*box, 1), "o2");

    // Parameter 5 (default 0): a component holding 5 qualifies, one without it does not; without a loaded
    // definition every component qualifies.
    m_manager->m_targetParam = 5;
    // Rebuilds the list from scratch and counts targeting lines only. Actions are told apart by
    // address, so the box's option lines do not disturb the count.
    auto count = [this, &box] {
        m_menu->Clear(true);
        m_menu->AddComponentEntries(box);
        std::size_t n = 0;
        for (const auto& entry : m_menu->m_entries)
            n += entry->m_action == &TargetComponent;
        return n;
    };
    EXPECT_EQ(count(), 1u);
    // With the default known, a box that lacks the parameter counts as holding 0 and drops out.
    m_host.m_paramDefaults[5] = 0;
    EXPECT_EQ(count(), 0u);
    ComponentData::EnsureParams(box->m_params).SetInt(5, 5);
    EXPECT_EQ(count(), 1u);
    // Storing the default value explicitly gives the same result as storing nothing.
    ComponentData::EnsureParams(box->m_params).SetInt(5, 0);
    EXPECT_EQ(count(), 0u);
}

TEST_F(ComponentEntriesTest, OpenForAComponentOrALayerAboveIt)
{
    // The last argument, 0, puts components 1 and 2 inside component 0, the layer whose id is
    // tested below.
    AddInterface(9, {PlacedBox(0, 0, 0, 100, 100), PlacedBox(3, 0, 0, 10, 10, 0), PlacedBox(0, 20, 0, 10, 10, 0)});
    OpenRoot(9);
    const std::int32_t layer = Root(0)->GetPackedId();
    const std::int32_t box = Root(1)->GetPackedId();
    const std::int32_t other = Root(2)->GetPackedId();
    Add("o1", "Box", ComponentOption, 1, -1, box);
    m_menu->Update();
    // Holding an entry for the box is not enough: the answer stays false until Open has run.
    EXPECT_FALSE(m_menu->IsOpenForComponent(box, -1));
    m_menu->Open(50, 50);
    ASSERT_TRUE(m_menu->m_open);
    EXPECT_TRUE(m_menu->IsOpenForComponent(box, -1));
    EXPECT_TRUE(m_menu->IsOpenForComponent(layer, -1));
    EXPECT_FALSE(m_menu->IsOpenForComponent(other, -1));
    // The entry was added with -1 as its third parameter, so asking for sub-index 0 of the same
    // box does not match.
    EXPECT_FALSE(m_menu->IsOpenForComponent(box, 0));
}

}  // namespace
}  // namespace kor::ui::testing

namespace kor::ui::testing {
namespace {

using ClosingInterfaceTest = MenuFixture;

TEST_F(ClosingInterfaceTest, ClosingAMountDropsItsComponentsEntries)
{
    AddInterface(9, {PlacedBox(0, 0, 0, 100, 100), PlacedBox(3, 0, 0, 10, 10, 0)});
    AddInterface(12, {PlacedBox(0, 0, 0, 50, 50), PlacedBox(3, 0, 0, 10, 10, 0)});
    OpenRoot(9);
    // Closing an interface goes through the manager, which needs the menu in order to drop the
    // entries.
    m_manager->SetMiniMenu(m_menu.get());
    auto mount = kor::MakeShared<SubInterfaceMount>(12, (9 << 16) | 1, 1, false);
    ASSERT_TRUE(m_manager->OpenSubInterface(mount, false));
    Add("o1", "Root box", menu_actions::ComponentOption, 1, -1, (9 << 16) | 1);
    Add("o1", "Mounted box", menu_actions::ComponentOption, 1, -1, (12 << 16) | 1);
    Add("Walk here", "", menu_actions::WalkHere, 0, 12 << 16, 12 << 16);  // a tile line: not a component's
    // The last true files this entry in m_primaryOnlyEntries, a separate list that the close has
    // to purge as well.
    m_menu->AddEntry("o2", "Mounted box", -1, menu_actions::ComponentOption, {}, -1, 2, -1, (12 << 16) | 1, -1, false,
                     false, {}, true, 3);
    m_manager->CloseSubInterface(mount, true, true);
    std::vector<std::string> targets;
    for (const auto& entry : m_menu->m_entries)
        targets.push_back(entry->m_targetText);
    // The first empty target is the entry at index 0, the last one the tile line. Its parameters
    // equal 12 << 16 and would read as an id of the closed interface, so the action has to decide.
    EXPECT_THAT(targets, ElementsAre("", "Root box", ""));
    EXPECT_TRUE(m_menu->m_primaryOnlyEntries.empty());
    // The manager was given a raw pointer and, being a member of the base fixture, outlives
    // m_menu, so the pointer is withdrawn here.
    m_manager->SetMiniMenu(nullptr);
}

}  // namespace
}  // namespace kor::ui::testing
