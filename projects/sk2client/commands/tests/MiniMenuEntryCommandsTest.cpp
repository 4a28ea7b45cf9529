/*
 * Checks the script commands that read and act on the mini menu: its default entries, open entries
 * and submenus, target mode, style and script mode. The fixture joins a real MiniMenu to a fake
 * host and fills it with one entry each for an NPC, a player, a scenery object, a ground item and
 * a component. Commands find the menu through the manager and turn entries into entities through
 * m_sides, where MenuSubjects and the npcAtIndex function answer for a few fixed ids. Tests change
 * the menu's fields directly, run rows, then look at the stacks, the script state or the messages
 * the host recorded.
 */
#include "game/forgeline5/entities/Entity.h"
#include "sk2client/commands/opcodes/SubjectSide.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/tests/OpcodeManifestRows.h"
#include "ui/InterfaceSides.h"
#include "ui/minimenu/MiniMenu.h"
#include "ui/minimenu/testing/FakeMenuHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kor::opcode::testing {
// Named apart: the tests share unity batches.
namespace minimenu_entry_commands {
namespace {

using game::ScriptError;
constexpr std::int32_t kRan = ScriptError::kContinue;
constexpr std::int32_t kFailed = ScriptError::kError;

// A menu that records the script modes it was given.
class ScriptModeMenu final : public ui::MiniMenuSide {
public:
    bool IsOpen() const override { return false; }
    bool IsScripted() const override { return m_scripted; }
    bool RunPendingChoice(float, float) override { return false; }
    void SetScripted(bool scripted) override
    {
        // Each call is appended even when the mode does not change, so a test can check the number
        // of calls as well as the values.
        m_modes.push_back(scripted);
        m_scripted = scripted;
    }

    bool m_scripted = false;
    std::vector<bool> m_modes;
};

// Players and piles by index and tile; locations by definition and tile.
class MenuSubjects final : public SubjectSide {
public:
    shared_ptr<game::Entity> FindLocation(std::int32_t locationId, const TileCoordinate& tile) override
    {
        // The id, level and tile must all match the locator that the fixture gives the scenery
        // entry. Level 1 rather than 0 means that a command which drops the level finds nothing.
        return locationId == 44 && tile.level == 1 && tile.x == 5 && tile.z == 6 ? location : nullptr;
    }
    std::optional<std::string> LocationName(const game::Entity&) override { return std::nullopt; }
    std::vector<shared_ptr<game::Entity>> PilesNear(const TileCoordinate&, std::int32_t, std::int32_t) override
    {
        return {};
    }
    shared_ptr<game::Entity> PileOnTile(const TileCoordinate& tile) override
    {
        // Matches the ground item entry, which carries its tile (7, 8) in m_param3 and m_param4;
        // the level asked for has to be 0.
        return tile.level == 0 && tile.x == 7 && tile.z == 8 ? pile : nullptr;
    }
    shared_ptr<game::Entity> PlayerAtIndex(std::int32_t index) override { return index == 3 ? player : nullptr; }
    bool IsAlive(const game::Entity&) override { return true; }
    std::vector<PileEntryView> PileEntries(const game::Entity&) override { return {}; }
    std::optional<GroundItemDefinitionView> GroundItem(std::int32_t) override { return std::nullopt; }
    std::array<std::string, 2> OptionWords() override { return {}; }
    void WalkToPile(const shared_ptr<game::Entity>&, std::int32_t, std::int32_t, std::int32_t) override {}
    std::string NpcName(const game::Entity&) override { return {}; }
    std::string PlayerDisplayName(const game::Entity&) override { return {}; }
    std::optional<game::EntityRef> LocalPlayerRef() override { return std::nullopt; }
    std::int32_t CharacterHeight(const game::Entity&) override { return 0; }
    WorldViewSnapshot WorldView(const game::Entity*) override { return {}; }
    std::optional<float> GroundHeight(std::int32_t, float, float) override { return std::nullopt; }
    EntityScreenRect ScreenRect(const game::Entity&) override { return {}; }
    std::optional<ScreenCircle> CubeOnScreen(const math::Vector3&, float) override { return std::nullopt; }
    std::optional<std::array<float, 2>> CameraDirection() override { return std::nullopt; }
    WorldViewReveal* Reveal() override { return nullptr; }
    void SetFadingIds(std::int32_t, std::int32_t) override {}

    // These are public and can be replaced, so a test can empty one to act out an entity that has
    // left the world.
    shared_ptr<game::Entity> location = MakeShared<game::Entity>(nullptr, nullptr, std::int8_t{0}, 1);
    shared_ptr<game::Entity> pile = MakeShared<game::Entity>(nullptr, nullptr, std::int8_t{3}, 0);
    shared_ptr<game::Entity> player = MakeShared<game::Entity>(nullptr, nullptr, std::int8_t{2}, 0);
};

// What the numbers mean depends on the action. In this fixture param2 is the NPC or player index,
// or the scenery or item id; param3 and param4 are a tile, or for a component its child index and
// packed id. The entry stores the address of the action, so the action must outlive it.
ui::MiniMenuEntryHandle Entry(const ui::MiniMenuAction& action, std::string option, std::string target,
                              std::int32_t param2 = -1, std::int32_t param3 = 0, std::int32_t param4 = 0)
{
    auto entry = MakeShared<ui::MiniMenuEntry>();
    entry->m_action = &action;
    entry->m_optionText = std::move(option);
    entry->m_targetText = std::move(target);
    entry->m_param2 = param2;
    entry->m_param3 = param3;
    entry->m_param4 = param4;
    return entry;
}

// A real menu over the fake client. The open scripted menu's top-level entries (from the bottom):
// 0 an NPC option on NPC 4, 1 a player option on player 3, 2 a scenery option, 3 a ground item
// (item 995 on tile (7, 8)), 4 a component option on kMounted:1 (the last one, position 0);
// submenu 0 "Guard" with the NPC entry, submenu 1 "Chest" with two entries.
class MiniMenuEntryCommandsTest : public CommandFixture {
protected:
    // The base class is built first, so m_manager exists when m_host takes it, and m_host is
    // declared before m_menu because the menu is built on it. Changing the order of those two
    // members would hand the menu a host that is not yet constructed.
    MiniMenuEntryCommandsTest() : m_host(*m_manager), m_menu(std::make_unique<ui::MiniMenu>(m_host))
    {
        m_menu->LoadTexts();
        m_manager->SetMiniMenu(m_menu.get());
        m_sides.subjects = &m_subjects;
        m_npc = MakeShared<game::Entity>(nullptr, nullptr, std::int8_t{1}, 0);
        m_sides.npcAtIndex = [this](std::int32_t index) { return index == 4 ? m_npc : shared_ptr<game::Entity>(); };

        using namespace ui::menu_actions;
        m_npcEntry = Entry(NpcOptions[0], "Talk-to", "Guard", 4);
        // Only this entry gets a value here, so the 77 that command 215 returns as its second int
        // shows which entry was read.
        m_npcEntry->m_param1 = 77;
        m_npcEntry->m_icons = {12, 30};
        m_playerEntry = Entry(PlayerOptions[0], "Follow", "Ann", 3);
        m_locationEntry = Entry(ObjectOptions[0], "Open", "Chest", 44, 5, 6);
        m_locationEntry->m_sceneryLocator.level = 1;
        m_locationEntry->m_sceneryLocator.tileX = 5;
        m_locationEntry->m_sceneryLocator.tileZ = 6;
        m_locationEntry->m_sceneryLocator.definitionId = 44;
        m_pileEntry = Entry(GroundItemOptions[2], "Take", "Coins", 995, 7, 8);
        m_componentEntry = Entry(ComponentOption, "Select", "", -1, -1, ui::PackComponentId(kMounted, 1));
        m_componentEntry->m_suffixText = "(x2)";
        // The top level is addressed from the end: with five entries, position p is index 4 - p,
        // so position 0 is the component entry and position 4 the NPC one. The entries are shared
        // pointers, also held by the groups below, so changing one through its member shows in
        // both places.
        m_menu->m_scriptedEntries = {m_npcEntry, m_playerEntry, m_locationEntry, m_pileEntry, m_componentEntry};
        auto guard = MakeShared<ui::MiniMenuGroup>();
        guard->m_title = "Guard";
        guard->m_entries.push_back(m_npcEntry);
        guard->m_count = 1;
        auto chest = MakeShared<ui::MiniMenuGroup>();
        chest->m_title = "Chest";
        chest->m_entries.push_back(m_locationEntry);
        chest->m_entries.push_back(m_pileEntry);
        chest->m_count = 2;
        // Submenus are numbered from the end too, making "Guard" submenu 0. Positions inside a
        // submenu run forward instead: position 1 of "Chest" is its second entry, "Take".
        m_menu->m_scriptedGroups = {chest, guard};
    }
    ~MiniMenuEntryCommandsTest() override
    {
        // The manager holds a raw pointer to the menu and m_sides one to m_subjects. Both are
        // cleared here because this body runs before the members are destroyed.
        m_manager->SetMiniMenu(nullptr);
        m_sides.subjects = nullptr;
    }

    void RunRows(const std::vector<CommandRow>& rows)
    {
        for (const CommandRow& row : rows)
            RunRow(row);
    }

    ui::testing::FakeMenuHost m_host;
    std::unique_ptr<ui::MiniMenu> m_menu;
    MenuSubjects m_subjects;
    shared_ptr<game::Entity> m_npc;
    ui::MiniMenuEntryHandle m_npcEntry, m_playerEntry, m_locationEntry, m_pileEntry, m_componentEntry;
};

// Every row on zeros (and texts for the rows that pop them) continues with its counts.
TEST_F(MiniMenuEntryCommandsTest, EveryRowKeepsItsCounts)
{
    std::size_t swept = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (row.family != "game/MiniMenuEntryCommands")
            continue;
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.hasCounts && !row.pending);
        // One value more than the row pops is loaded on each stack. A command that keeps its
        // counts leaves that spare plus its pushes, which is the 1 + pushes checked below.
        Load({std::vector<std::int32_t>(static_cast<std::size_t>(row.pops[0]) + 1, 0),
              std::vector<std::string>(static_cast<std::size_t>(row.pops[1]) + 1, "Ann")});
        EXPECT_EQ(Run(static_cast<std::uint16_t>(row.opcode)).code, kRan);
        const StackImage out = Stacks();
        EXPECT_EQ(static_cast<std::int32_t>(out.ints.size()), 1 + row.pushes[0]);
        EXPECT_EQ(static_cast<std::int32_t>(out.strings.size()), 1 + row.pushes[1]);
        ++swept;
    }
    // Without this count the test would pass with nothing run if the family name no longer
    // matched. Adding or removing a command in the family means changing the number.
    EXPECT_EQ(swept, 22u);
}

TEST_F(MiniMenuEntryCommandsTest, DefaultAndSecondEntries)
{
    // Closed without entries: kind 0.
    // The entry list holds the cancel line alone.
    RunRows({{1145, 0, {}, kRan, {{0}, {"", "", ""}}}, {2114, 0, {}, kRan, {{1, 0}}}});
    // Command 1145 reads the primary entry and 74 the second one. Each returns a kind, then the
    // option, the target and the icons, with every icon written as a sprite tag in list order.
    m_menu->m_primary = m_npcEntry;
    m_menu->m_second = m_locationEntry;
    // With an empty target text the suffix takes its place, so "extra" is expected as the second
    // string.
    m_locationEntry->m_targetText.clear();
    m_locationEntry->m_suffixText = "extra";
    RunRows({{1145, 0, {}, kRan, {{4}, {"Talk-to", "Guard", "<sprite=12><sprite=30>"}}},
             {74, 0, {}, kRan, {{3}, {"Open", "extra", ""}}}});
    // Hover hooks off: the empty entry.
    m_manager->m_hoverHooksEnabled = false;
    RunRow({1145, 0, {}, kRan, {{0}, {"", "", ""}}});
    m_manager->m_hoverHooksEnabled = true;
    // Open without script mode: 6; open in script mode: 0.
    m_menu->m_open = true;
    RunRow({1145, 0, {}, kRan, {{6}, {"", "", ""}}});
    m_menu->m_scripted = true;
    RunRow({74, 0, {}, kRan, {{0}, {"", "", ""}}});
    m_menu->m_scripted = false;
    m_menu->m_open = false;
}

// Command 215 takes a submenu, or -1 for the top level, and a position. It returns the kind,
// m_param1 and the joined text; a pair that names no entry gives -1, -1 and an empty text. Command
// 2176 returns a submenu's entry count and title, or 0 and an empty title when the number is out
// of range, -1 included.
TEST_F(MiniMenuEntryCommandsTest, OpenMenuEntriesAndSubmenus)
{
    // Position 0 of the top level is the last entry; the count names nothing.
    RunRows({{215, 0, {{-1, 0}}, kRan, {{1, -1}, {"Select (x2)"}}},
             {215, 0, {{-1, 4}}, kRan, {{4, 77}, {"Talk-to Guard"}}},
             {215, 0, {{-1, 5}}, kRan, {{-1, -1}, {""}}},
             {215, 0, {{1, 1}}, kRan, {{2, -1}, {"Take Coins"}}},
             {215, 0, {{1, 2}}, kRan, {{-1, -1}, {""}}},
             {2176, 0, {{0}}, kRan, {{1}, {"Guard"}}},
             {2176, 0, {{1}}, kRan, {{2}, {"Chest"}}},
             {2176, 0, {{2}}, kRan, {{0}, {""}}},
             {2176, 0, {{-1}}, kRan, {{0}, {""}}}});
    // An action of kind 0 reads as 5.
    m_npcEntry->m_action = &ui::menu_actions::CancelMenu;
    RunRow({215, 0, {{-1, 4}}, kRan, {{5, 77}, {"Talk-to Guard"}}});
}

// Each command accepts one sort of entry: 2193 NPCs, 1470 players, 1178 scenery, 2047 ground items
// and 1539 components. An entry of another sort, or a position past the end, gives 0 without an
// error. Position 3, for example, is index 1, the player entry, so 2193 refuses it and 1470 takes
// it.
TEST_F(MiniMenuEntryCommandsTest, EntriesBecomeSubjects)
{
    RunRows({{2193, 0, {{-1, 3}}, kRan, {{0}}},
             {1470, 0, {{-1, 4}}, kRan, {{0}}},
             {2193, 0, {{-1, 9}}, kRan, {{0}}}});
    // The refused rows must not have written a subject, so this has to be checked before the first
    // accepted one.
    EXPECT_FALSE(State().m_subject);
    RunRow({2193, 0, {{-1, 4}}, kRan, {{1}}});
    EXPECT_EQ(State().m_subject, m_npc);
    RunRow({1470, 0, {{-1, 3}}, kRan, {{1}}});
    EXPECT_EQ(State().m_subject, m_subjects.player);
    RunRows({{1178, 0, {{-1, 2}}, kRan, {{1}}}, {2047, 0, {{-1, 1}}, kRan, {{1}}}, {2047, 0, {{-1, 2}}, kRan, {{0}}}});
    EXPECT_EQ(State().m_subjectScenery, m_subjects.location);
    EXPECT_EQ(State().m_subjectGroundItem, m_subjects.pile);
    // The location gone from the world: 0, the slot kept.
    m_subjects.location = {};
    RunRow({1178, 0, {{-1, 2}}, kRan, {{0}}});
    EXPECT_TRUE(State().m_subjectScenery);
    // The component entry binds the primary slot, or the secondary one with operand 1.
    RunRows({{1539, 0, {{-1, 0}}, kRan, {{1}}}, {1539, 1, {{-1, 4}}, kRan, {{0}}}});
    // An ASSERT, because the next line dereferences the component.
    ASSERT_TRUE(State().m_activeComponents[0].component);
    EXPECT_EQ(State().m_activeComponents[0].component->GetPackedId(), ui::PackComponentId(kMounted, 1));
    RunRow({1539, 1, {{-1, 0}}, kRan, {{1}}});
    EXPECT_TRUE(State().m_activeComponents[1].component);
    SetActive(0, {});
    SetActive(1, {});
}

// Command 1210 takes the primary entry when it is an NPC and 556 when it is a player. Both
// conditions in the test name are then broken one at a time with a fitting NPC entry in place, so
// each 0 has a single cause. The subject is still the player until the last row, which shows that
// this row is the one that sets the NPC.
TEST_F(MiniMenuEntryCommandsTest, DefaultCharacterAsSubjectOnlyWhileClosedAndHovering)
{
    m_menu->m_primary = m_playerEntry;
    RunRow({1210, 0, {}, kRan, {{0}}});
    EXPECT_FALSE(State().m_subject);
    RunRow({556, 0, {}, kRan, {{1}}});
    EXPECT_EQ(State().m_subject, m_subjects.player);
    m_menu->m_primary = m_npcEntry;
    m_manager->m_hoverHooksEnabled = false;
    RunRow({1210, 0, {}, kRan, {{0}}});
    m_manager->m_hoverHooksEnabled = true;
    m_menu->m_open = true;
    RunRow({1210, 0, {}, kRan, {{0}}});
    m_menu->m_open = false;
    RunRow({1210, 0, {}, kRan, {{1}}});
    EXPECT_EQ(State().m_subject, m_npc);
}

TEST_F(MiniMenuEntryCommandsTest, MenuOpenOnComponentChecksTheChild)
{
    const std::int32_t id = ui::PackComponentId(kMounted, 1);
    // This goes into m_entries rather than the scripted list, with child index 3 on the component.
    m_menu->m_entries.push_back(Entry(ui::menu_actions::ComponentOption, "Use", "", -1, 3, id));
    // Child numbers from -1 to 64255 are accepted; -2 and 64256 fail even though the menu is
    // closed, so the range check comes before the open check. While the menu is closed, the
    // matching child 3 still gives 0.
    RunRows({{1963, 0, {{id, 3}}, kRan, {{0}}},
             {1963, 0, {{id, 64256}}, kFailed, {}, "%s: Invalid dynamic ID %d"},
             {1963, 0, {{id, -2}}, kFailed, {}, "%s: Invalid dynamic ID %d"},
             {1963, 0, {{id, 64255}}, kRan, {{0}}}});
    m_menu->m_open = true;
    // With the menu open the child has to match exactly: 3 gives 1, while -1 is a valid number but
    // does not stand for any child.
    RunRows({{1963, 0, {{id, 3}}, kRan, {{1}}}, {1963, 0, {{id, -1}}, kRan, {{0}}}, {1963, 0, {{id, 4}}, kRan, {{0}}}});
    m_menu->m_open = false;
}

TEST_F(MiniMenuEntryCommandsTest, TargetModeAndPlayerOptions)
{
    RunRow({1040, 0, {}, kRan, {{0}, {"", "null"}}});
    m_manager->m_targeting = true;
    m_manager->m_targetOptionText = "Rune";
    m_manager->m_targetText = "Use";
    RunRow({1040, 0, {}, kRan, {{1}, {"Rune", "Use"}}});
    // Index 300 needs two bytes, so the message checks below cover both halves. "Me" has the same
    // index as the local player, which is what the target mask rows depend on.
    m_host.m_players[300].index = 300;
    m_host.m_players[7].index = 7;
    m_host.m_playerNames["Ann"] = 300;
    m_host.m_playerNames["Me"] = 7;
    m_host.m_local.emplace();
    m_host.m_local->index = 7;
    m_host.m_local->hasEntity = true;
    // Option 11 and unknown names send nothing; options 1 and 10 send their messages, the ctrl bit in
    // the third byte.
    RunRows({{2038, 0, {{11}, {"Ann"}}, kRan, {}}, {2038, 0, {{1}, {"Bob"}}, kRan, {}}});
    EXPECT_TRUE(m_host.m_sent.empty());
    RunRow({2038, 0, {{1}, {"Ann"}}, kRan, {}});
    m_host.m_modifiers = 4;
    RunRow({2038, 0, {{10}, {"Ann"}}, kRan, {}});
    m_host.m_modifiers = 0;
    ASSERT_EQ(m_host.m_sent.size(), 2u);
    EXPECT_EQ(m_host.m_sent[0].opcode, 64);
    // 300 is 1 * 256 + 44. The low byte is sent first with 128 added, 44 + 128 = 172, then the
    // high byte 1. The third byte is 0x80 without ctrl and 0x81 with it.
    EXPECT_EQ(m_host.m_sent[0].body, (std::vector<std::uint8_t>{172, 1, 0x80}));
    EXPECT_EQ(m_host.m_sent[1].opcode, 114);
    EXPECT_EQ(m_host.m_sent[1].body, (std::vector<std::uint8_t>{172, 1, 0x81}));
    // Target mode on players: others need flag 8, the local player flag 16.
    m_host.m_sent.clear();
    // Mask 16 lets "Me" through and refuses "Ann"; mask 8 does the reverse. Each mask therefore
    // adds one message, and the count goes from 0 to 1 to 2.
    m_manager->m_targetMask = 16;
    RunRows({{397, 0, {{}, {"Ann"}}, kRan, {}}});
    EXPECT_TRUE(m_host.m_sent.empty());
    RunRows({{397, 0, {{}, {"Me"}}, kRan, {}}});
    EXPECT_EQ(m_host.m_sent.size(), 1u);
    m_manager->m_targetMask = 8;
    RunRows({{397, 0, {{}, {"Me"}}, kRan, {}}, {397, 0, {{}, {"Ann"}}, kRan, {}}});
    EXPECT_EQ(m_host.m_sent.size(), 2u);
    // The mask still holds 8, which let "Ann" through a moment ago, so the unchanged count shows
    // that target mode itself is required.
    m_manager->m_targeting = false;
    RunRows({{397, 0, {{}, {"Ann"}}, kRan, {}}});
    EXPECT_EQ(m_host.m_sent.size(), 2u);
}

TEST_F(MiniMenuEntryCommandsTest, StyleThresholdCloseAndChoose)
{
    // The second and fourth ints are transparencies for the colours before them and are stored
    // inverted in the low byte: 55 becomes 255 - 55 = 200, and 0 becomes 255. Multiplying the
    // colour by 256 moves it above that byte. The last int is the font id.
    RunRow({499, 0, {{0x123456, 55, 0x00FF00, 0, 1, 2, 3, 4, 5, 0xFFFFFF, 0xFF0000, 495}}, kRan, {}});
    auto* view = dynamic_cast<ui::MiniMenuView*>(&m_menu->GetView());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_menuColour, 0x123456u * 256u + 200u);
    EXPECT_EQ(view->m_highlightColour, 0x00FF00u * 256u + 255u);
    EXPECT_EQ(view->m_fontId, 495);
    // This replaces the view set by 499, so the earlier view pointer must not be used after this
    // point.
    RunRow({1844, 0, {}, kRan, {}});
    EXPECT_EQ(dynamic_cast<ui::MiniMenuView*>(&m_menu->GetView()), nullptr);
    RunRow({509, 0, {{12}}, kRan, {}});
    EXPECT_EQ(m_menu->m_groupThreshold, 12);
    // Choosing: a pair naming nothing gives 0; the component entry is chosen and the menu closed.
    m_menu->m_open = true;
    // The pair that names nothing has to run first, because choosing the component entry closes
    // the menu.
    RunRows({{1504, 0, {{-1, 9, 10, 20}}, kRan, {{0}}}, {1504, 0, {{-1, 0, 10, 20}}, kRan, {{1}}}});
    EXPECT_FALSE(m_menu->IsOpen());
    m_menu->m_primary = m_npcEntry;
    m_menu->m_entries.push_back(m_npcEntry);
    // The primary entry is cleared and the list falls back to one entry, which must not be the NPC
    // entry pushed just before.
    RunRow({329, 0, {}, kRan, {}});
    EXPECT_FALSE(m_menu->m_primary);
    ASSERT_EQ(m_menu->m_entries.size(), 1u);
    EXPECT_NE(m_menu->m_entries[0], m_npcEntry);
}

// minimenu_set_script_mode: 1 turns the menu's script mode on, any other value off; without a menu
// the value is taken all the same, and an empty stack fails.
TEST_F(MiniMenuEntryCommandsTest, ScriptModeIsOnForOneOnly)
{
    ScriptModeMenu menu;
    // Takes the place of the fixture's real menu for this test. It is a local object, so the
    // manager has to be detached before it goes out of scope.
    m_manager->SetMiniMenu(&menu);
    // 2 and -1 are included because a plain test for non-zero would turn the mode on for them.
    for (const std::int32_t v : {1, 0, 2, 1, -1}) {
        Load({{v}});
        EXPECT_EQ(Run(216).code, kRan) << v;
        EXPECT_TRUE(Stacks().ints.empty());
    }
    EXPECT_EQ(menu.m_modes, (std::vector<bool>{true, false, false, true, false}));
    m_manager->SetMiniMenu(nullptr);
    Load({{1}});
    EXPECT_EQ(Run(216).code, kRan);
    EXPECT_TRUE(Stacks().ints.empty());
    Load({});
    EXPECT_EQ(Run(216).code, kFailed);
    // Still five: neither the run without a menu nor the one on an empty stack reached the
    // recorder.
    EXPECT_EQ(menu.m_modes.size(), 5u);
}

}  // namespace
}  // namespace minimenu_entry_commands
}  // namespace kor::opcode::testing
