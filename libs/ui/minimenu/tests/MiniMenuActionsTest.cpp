/*
 * Checks what choosing a menu line does: the opcode and bytes it sends, and its effects on the
 * host such as destinations, markers and teleports. A line is built as an entry around an action
 * and handed to the menu's Choose; the fake host records the outcome and the tests read those
 * records. Records pile up between choices, so a test either clears m_sent or compares running
 * totals. Modifiers, targeting state and the local player sit in shared fixture objects and must
 * be set before the choice that reads them. A few tests call the ground item and by-name senders
 * directly, without an entry.
 */
#include "core/testing/CapturedLog.h"
#include "ui/minimenu/FieldWriter.h"
#include "ui/minimenu/testing/MenuFixture.h"

#include <gmock/gmock.h>

namespace kor::ui::testing {
namespace {

using namespace menu_actions;
using ::testing::ElementsAre;
using Bytes = std::vector<std::uint8_t>;

// The encodings are chained into one buffer, so a wrong width in one of them also shifts the bytes
// after it.
TEST(FieldWriter, EncodingsOfOneValue)
{
    FieldWriter w;
    // The four bytes differ, so byte order is visible, and the low byte 0xF4 is large enough to
    // wrap: 0xF4 + 0x80 = 0x174, kept as 0x74.
    const std::int32_t v = static_cast<std::int32_t>(0xA1B2C3F4u);
    w.Byte(v).ByteAdd(v).ByteNeg(v).ByteSub(v).U16Le(v).U16LeAdd(v).U16Be(v).U16BeAdd(v).I32Le(v).I32Be(v).I32Mix1(v).I32Mix2(v);
    // For the low byte, negation gives 0x0C and 0x80 - 0xF4 gives 0x8C. The 16-bit Add forms
    // change just the low byte, so 0xC3F4 becomes 74 C3 or C3 74. Mix1 writes the low half first
    // with each half big-endian; Mix2 writes the high half first with each half little-endian.
    EXPECT_EQ(w.Bytes(), (Bytes{0xF4, 0x74, 0x0C, 0x8C, 0xF4, 0xC3, 0x74, 0xC3, 0xC3, 0xF4, 0xC3, 0x74, 0xF4, 0xC3, 0xB2,
                                0xA1, 0xA1, 0xB2, 0xC3, 0xF4, 0xC3, 0xF4, 0xA1, 0xB2, 0xB2, 0xA1, 0xF4, 0xC3}));
}

// Gives the tests a local player and a targeting state with known values, and a way to choose a
// line without building a menu around it.
class MiniMenuActionsTest : public MenuFixture {
protected:
    MiniMenuActionsTest()
    {
        // Index 7 returns in the TargetSelf body and level 2 in the walk marker and the teleports.
        // Privilege 0 keeps teleporting off until a test raises it.
        m_host.m_local = MenuLocalPlayer{7, 2, 0, true, 1000.9f, 2000.0f, 0x1234};
        // The three targeting values hold the bytes 01 to 08 without a repeat, so an expected body
        // shows which value, and which byte of it, landed at a position.
        m_manager->m_targetPackedId = 0x01020304;
        m_manager->m_targetSubIndex = 0x0506;
        m_manager->m_targetGraphic = 0x0708;
    }
    // Chooses a line with the given action and parameters (class 2 unless said).
    void ChooseLine(const MiniMenuAction& action, std::int32_t p2, std::int32_t p3, std::int32_t p4,
                    std::int32_t priorityClass = 2, kor::shared_ptr<MiniMenuTarget> target = {},
                    std::string target_text = "")
    {
        auto entry = kor::MakeShared<MiniMenuEntry>();
        entry->m_action = &action;
        entry->m_param2 = p2;
        entry->m_param3 = p3;
        entry->m_param4 = p4;
        entry->m_priorityClass = priorityClass;
        entry->m_target = std::move(target);
        entry->m_targetText = std::move(target_text);
        // Comes back as the style of a marker placed on a target.
        entry->m_cursor = 9;
        // The entry goes straight to Choose and is not added to the menu's list, so row order
        // plays no part.
        m_menu->Choose(entry, 30, 40);
    }
};

// The bodies come from message_layouts.py, written from the layout table alone.
TEST_F(MiniMenuActionsTest, EveryLayoutAgainstTheScript)
{
    // Layouts mix encodings per field. In "ground", 0x0E0F is little-endian with 0x80 added to its
    // low byte (8F 0E), FF is the flag 1 negated, and 0x0C0D and 0x0A0B are big-endian with the
    // same addition (0C 8D, 0A 8B).
    const std::map<std::string, Bytes> expected = {
        {"walk", {0x0D, 0x0C, 0x01, 0x0F, 0x0E}},
        {"face", {0x0F, 0x0E, 0x8D, 0x0C}},
        {"tile", {0x07, 0x88, 0x06, 0x05, 0x0D, 0x0C, 0x0E, 0x0F, 0x04, 0x03, 0x02, 0x01}},
        {"object", {0x00, 0x00, 0x0A, 0x0B, 0x01, 0x0F, 0x0E, 0x8D, 0x0C}},
        {"object target",
         {0x88, 0x07, 0x01, 0x02, 0x03, 0x04, 0x86, 0x05, 0x0C, 0x8D, 0x0B, 0x0A, 0x00, 0x00, 0x7F, 0x8F, 0x0E}},
        {"npc", {0x0B, 0x0A, 0x01}},
        {"npc target", {0x81, 0x0A, 0x0B, 0x03, 0x04, 0x01, 0x02, 0x07, 0x88, 0x06, 0x05}},
        {"ground", {0x8F, 0x0E, 0xFF, 0x0C, 0x8D, 0x0A, 0x8B}},
        {"ground target", {0x0C, 0x8D, 0x08, 0x07, 0x03, 0x04, 0x01, 0x02, 0x7F, 0x0A, 0x0B, 0x05, 0x06, 0x8F, 0x0E}},
        {"player", {0x8B, 0x0A, 0x81}},
        {"player target", {0x07, 0x08, 0x06, 0x05, 0x0A, 0x8B, 0x02, 0x01, 0x04, 0x03, 0x81}},
    };
    struct Case {
        const MiniMenuAction* action;
        std::uint16_t opcode;
        const char* layout;
    };
    // These actions have an opcode of their own; the numbered option families are appended below.
    std::vector<Case> cases = {{&WalkHere, 15, "walk"},          {&FaceHere, 80, "face"},
                               {&TargetTile, 10, "tile"},        {&TargetObject, 57, "object target"},
                               {&TargetNpc, 69, "npc target"},   {&TargetGroundItem, 109, "ground target"},
                               {&TargetPlayer, 40, "player target"}};
    // Opcodes by option number, the first belonging to option 1. They follow no sequence, so a
    // swapped pair shows up as a wrong opcode.
    const std::uint16_t objects[] = {129, 23, 71, 98, 59, 43}, npcs[] = {123, 32, 97, 76, 26, 47},
                        grounds[] = {72, 95, 82, 17, 53, 65},
                        players[] = {64, 46, 102, 103, 25, 112, 86, 52, 31, 114};
    // The Low variants share opcode and layout with the ordinary ones; both are run so that they
    // cannot drift apart on the wire.
    for (std::size_t i = 0; i < 6; ++i) {
        cases.push_back({&ObjectOptions[i], objects[i], "object"});
        cases.push_back({&NpcOptions[i], npcs[i], "npc"});
        cases.push_back({&NpcOptionsLow[i], npcs[i], "npc"});
        cases.push_back({&GroundItemOptions[i], grounds[i], "ground"});
    }
    for (std::size_t i = 0; i < 10; ++i) {
        cases.push_back({&PlayerOptions[i], players[i], "player"});
        cases.push_back({&PlayerOptionsLow[i], players[i], "player"});
    }
    // Modifier 4 sets the flag carried by many layouts, which then appears as 01, 81, 7F or FF
    // depending on its encoding. At 0 a missing flag could pass for a plain zero.
    m_host.m_modifiers = 4;
    for (const Case& c : cases) {
        m_host.m_sent.clear();
        // The three parameters share no byte with each other or with the targeting values.
        ChooseLine(*c.action, 0x0A0B, 0x0C0D, 0x0E0F);
        ASSERT_EQ(m_host.m_sent.size(), 1u) << c.layout;
        EXPECT_EQ(m_host.m_sent[0].opcode, c.opcode) << c.layout;
        EXPECT_EQ(m_host.m_sent[0].body, expected.at(c.layout)) << c.layout << " " << c.opcode;
    }
}

TEST_F(MiniMenuActionsTest, WalkHereSendsAndPlacesTheDestination)
{
    m_host.m_modifiers = 4;
    ChooseLine(WalkHere, 0, 3200, 3201);
    ASSERT_EQ(m_host.m_sent.size(), 1u);
    EXPECT_EQ(m_host.m_sent[0].opcode, 15);
    EXPECT_EQ(m_host.m_sent[0].body, (Bytes{0x80, 0x0C, 0x01, 0x81, 0x0C}));
    // A destination is a tile centre in units of 512 per tile: 3200 * 512 + 256 = 1638656 and 3201
    // * 512 + 256 = 1639168.
    EXPECT_THAT(m_host.m_destinations, ElementsAre(std::array<std::int32_t, 2>{1638656, 1639168}));
    EXPECT_THAT(m_host.m_pendingMarks, ElementsAre(std::array<std::int32_t, 2>{14, 0}));
    EXPECT_EQ(m_host.m_fadeOuts, 1);
    ASSERT_EQ(m_host.m_markers.size(), 1u);
    EXPECT_EQ(m_host.m_markers[0].level, 2);
    EXPECT_FALSE(m_host.m_markers[0].onTarget);
    EXPECT_EQ(m_menu->m_clickCross.kind, 1);

    // From the minimap: 13 more bytes, no cross.
    m_menu->m_clickCross = {};
    m_host.m_sent.clear();
    // Parameter 2 set to 1 marks the minimap origin. It changes the opcode, while the first five
    // bytes stay as they were for the click in the world.
    ChooseLine(WalkHere, 1, 3200, 3201);
    ASSERT_EQ(m_host.m_sent.size(), 1u);
    EXPECT_EQ(m_host.m_sent[0].opcode, 104);
    EXPECT_EQ(m_host.m_sent[0].body, (Bytes{0x80, 0x0C, 0x01, 0x81, 0x0C, 0xFF, 0xFF, 0x00, 0x00, 0x39, 0x00, 0x00,
                                            0x59, 0x03, 0xE8, 0x12, 0x34, 0x3F}));
    EXPECT_EQ(m_menu->m_clickCross.kind, 0);
    EXPECT_EQ(m_host.m_destinations.size(), 2u);
}

TEST_F(MiniMenuActionsTest, CtrlShiftTeleportsOnlyWithPrivilege)
{
    // Modifiers 5 ask for a teleport. Without privilege the walk is still sent as usual instead of
    // being swallowed.
    m_host.m_modifiers = 5;
    ChooseLine(WalkHere, 0, 3200, 3201);
    EXPECT_EQ(m_host.m_sent.size(), 1u);
    EXPECT_TRUE(m_host.m_teleports.empty());
    m_host.m_sent.clear();
    m_host.m_local->privilege = 2;
    // With privilege, both walking and facing turn into a teleport to the local player's level and
    // the chosen tile, and no message leaves.
    ChooseLine(WalkHere, 0, 3200, 3201);
    ChooseLine(FaceHere, 0, 3200, 3201);
    EXPECT_TRUE(m_host.m_sent.empty());
    EXPECT_THAT(m_host.m_teleports, ElementsAre(std::array<std::int32_t, 3>{2, 3200, 3201},
                                                std::array<std::int32_t, 3>{2, 3200, 3201}));
    // Without a local player entity nothing happens.
    m_host.m_local->hasEntity = false;
    m_host.m_modifiers = 0;
    ChooseLine(WalkHere, 0, 3200, 3201);
    EXPECT_TRUE(m_host.m_sent.empty());
}

TEST_F(MiniMenuActionsTest, NpcOptionsMarkTheNpcOnlyForOtherOptions)
{
    auto npc = kor::MakeShared<FakeTarget>(5000.7f, 6000.2f);
    // Priority class 0 sends the option and tells the target it was chosen, but sets no marker and
    // no destination. That is why one destination is expected after both choices.
    ChooseLine(NpcOptions[0], 300, 0, 0, 0, npc);  // an attack line
    ASSERT_EQ(m_host.m_sent.size(), 1u);
    // 300 is 0x012C, little-endian, followed by a zero flag as no modifier is held.
    EXPECT_EQ(m_host.m_sent[0].body, (Bytes{0x2C, 0x01, 0x00}));
    EXPECT_TRUE(m_host.m_markers.empty());
    EXPECT_THAT(npc->m_chosen, ElementsAre(1u));
    ChooseLine(NpcOptions[0], 300, 0, 0, 2, npc);
    ASSERT_EQ(m_host.m_markers.size(), 1u);
    EXPECT_TRUE(m_host.m_markers[0].onTarget);
    EXPECT_EQ(m_host.m_markers[0].style, 9);
    // The target's own position is used with its fraction cut off: 5000.7 becomes 5000.
    EXPECT_THAT(m_host.m_destinations, ElementsAre(std::array<std::int32_t, 2>{5000, 6000}));
    // A target gone: the tile centre.
    ChooseLine(GroundItemOptions[0], 1, 10, 11, 2, {});
    EXPECT_EQ(m_host.m_destinations.back(), (std::array<std::int32_t, 2>{10 * 512 + 256, 11 * 512 + 256}));
}

TEST_F(MiniMenuActionsTest, GroundOptionsCarryTheMenuOpenFlag)
{
    struct Case {
        bool open;
        std::uint32_t modifiers;
        std::uint8_t flag;
    };
    // The flag adds 2 for an open menu and 1 for the modifier, and is sent negated: 2 gives FE, 3
    // gives FD, 1 gives FF.
    for (const Case& c : {Case{true, 0, 0xFE}, Case{true, 4, 0xFD}, Case{false, 0, 0x00}, Case{false, 4, 0xFF}}) {
        m_host.m_sent.clear();
        m_host.m_modifiers = c.modifiers;
        m_menu->m_open = c.open;
        ChooseLine(GroundItemOptions[2], 995, 1, 2);
        ASSERT_EQ(m_host.m_sent.size(), 1u);
        EXPECT_EQ(m_host.m_sent[0].body[2], c.flag) << c.open << c.modifiers;
    }
}

TEST_F(MiniMenuActionsTest, GroundItemOptionWithoutALine)
{
    m_menu->m_open = true;  // never counted here
    m_host.m_modifiers = 4;
    // The arguments include the option number from 1, the target, the tile, the item, the priority
    // class and the cursor.
    m_menu->SendGroundItemOption(1, {}, 0, 0x0C0D, 0x0E0F, 0x0A0B, 2, 5);
    ASSERT_EQ(m_host.m_sent.size(), 1u);
    EXPECT_EQ(m_host.m_sent[0].opcode, 72);
    EXPECT_EQ(m_host.m_sent[0].body, (Bytes{0x8F, 0x0E, 0xFF, 0x0C, 0x8D, 0x0A, 0x8B}));  // as the script's "ground"
    EXPECT_EQ(m_host.m_destinations.back(), (std::array<std::int32_t, 2>{0x0C0D * 512 + 256, 0x0E0F * 512 + 256}));
    auto pile = kor::MakeShared<FakeTarget>(700.0f, 900.0f);
    m_menu->SendGroundItemOption(6, pile, 0, 1, 1, 995, 2, 5);
    EXPECT_EQ(m_host.m_sent.back().opcode, 65);
    EXPECT_TRUE(m_host.m_markers.back().onTarget);
    EXPECT_EQ(m_host.m_markers.back().style, 5);
    // Option 7 is past the six ground options and sends nothing. Option 2 in class 0 is sent,
    // which makes three messages in all.
    m_menu->SendGroundItemOption(7, pile, 0, 1, 1, 995, 2, 5);
    m_menu->SendGroundItemOption(2, pile, 0, 1, 1, 995, 0, 5);
    EXPECT_EQ(m_host.m_sent.size(), 3u);
    EXPECT_EQ(m_host.m_markers.size(), 2u);  // the tile's and the pile's; an attack-class option places none
}

TEST_F(MiniMenuActionsTest, ComponentTargetContinueAndOptions)
{
    AddInterface(9, {PlacedBox(0, 0, 0, 100, 100), PlacedBox(3, 0, 0, 10, 10, 0), PlacedBox(3, 20, 0, 10, 10, 0)});
    OpenRoot(9);
    RecordingMessageSink sink;
    m_manager->SetMessageSink(&sink);
    const auto target = Root(1);
    const auto selected = Root(2);
    ASSERT_TRUE(target && selected);
    GiveHook(*target, 39);
    // Choose clears the targeting state, so it is set again before each further TargetComponent
    // choice.
    m_manager->m_targeting = true;
    m_manager->m_targetPackedId = selected->GetPackedId();
    m_manager->m_targetSubIndex = -1;
    // Main state 20 picks the lobby connection even though the game connection is up as well;
    // state 30 picks the game one.
    m_host.m_mainState = 20;
    m_host.m_connected = {MenuConnection::Game, MenuConnection::Lobby};
    ChooseLine(TargetComponent, 0, -1, target->GetPackedId());
    EXPECT_THAT(m_host.m_hookRuns, ElementsAre(39));
    ASSERT_EQ(m_host.m_sent.size(), 1u);
    EXPECT_EQ(m_host.m_sent[0].connection, MenuConnection::Lobby);
    EXPECT_EQ(m_host.m_sent[0].opcode, 24);
    EXPECT_EQ(m_host.m_sent[0].body.size(), 16u);
    EXPECT_FALSE(m_manager->m_targeting);  // Choose ends targeting
    // In the world it goes on the game connection; with none connected nothing is sent.
    m_manager->m_targeting = true;
    m_host.m_mainState = 30;
    ChooseLine(TargetComponent, 0, -1, target->GetPackedId());
    EXPECT_EQ(m_host.m_sent.back().connection, MenuConnection::Game);
    m_manager->m_targeting = true;
    m_host.m_connected.clear();
    ChooseLine(TargetComponent, 0, -1, target->GetPackedId());
    EXPECT_EQ(m_host.m_sent.size(), 2u);

    // A second continue while the first waits sends nothing.
    ChooseLine(ContinueComponent, 0, -1, target->GetPackedId());
    ChooseLine(ContinueComponent, 0, -1, selected->GetPackedId());
    ASSERT_EQ(sink.m_sent.size(), 1u);
    EXPECT_EQ(sink.m_sent[0].opcode, 96);
    EXPECT_EQ(m_manager->m_pendingContinue, target);

    // A component option goes through ChooseOption: hook 38 at once.
    GiveHook(*target, 38);
    m_hooks.m_runs.clear();
    ChooseLine(ComponentOption, 3, -1, target->GetPackedId());
    ASSERT_FALSE(m_hooks.m_runs.empty());
    EXPECT_EQ(m_hooks.m_runs.back().hook, 38);
}

TEST_F(MiniMenuActionsTest, WikiSearchOpensOnlyCheckedAddresses)
{
    // Colour tags and outer white space are dropped, spaces become plus signs, and the brackets
    // and the colon are percent-encoded.
    ChooseLine(WikiSearch, 0, 0, 0, 2, {}, " <col=ffff00>Goblin chief</col> (level: 5)\t");
    ASSERT_EQ(m_host.m_opened.size(), 1u);
    EXPECT_EQ(m_host.m_opened[0], std::string(kDefaultWikiUrl) + "Goblin+chief+%28level%3A+5%29");
    EXPECT_TRUE(m_host.m_opened[0].starts_with("https://"));
    // An address a script set that is not http(s), or carries a space, opens nothing and is logged once.
    auto& log = core::testing::CapturedLog::Start();
    for (const char* url : {"file:///etc/passwd?q=", "https://wiki.invalid/a b?q="}) {
        // Each address is tried twice and logged once, so four refused searches leave two log
        // lines.
        m_menu->m_wikiUrl = url;
        ChooseLine(WikiSearch, 0, 0, 0, 2, {}, "Goblin");
        ChooseLine(WikiSearch, 0, 0, 0, 2, {}, "Goblin");
    }
    EXPECT_EQ(log.Take().size(), 2u);
    EXPECT_EQ(m_host.m_opened.size(), 1u);
}

TEST_F(MiniMenuActionsTest, PlayerTargetAndByName)
{
    m_host.m_players[12] = MenuPlayer{12, 1, true, 2600.5f, 3100.0f};
    m_host.m_playerNames["Zed"] = 12;
    // The destination is the player's position cut to whole units; targeting oneself sends the
    // message but adds no destination.
    ChooseLine(TargetPlayer, 12, 0, 0);
    EXPECT_THAT(m_host.m_destinations, ElementsAre(std::array<std::int32_t, 2>{2600, 3100}));
    ChooseLine(TargetSelf, 0, 0, 0);
    EXPECT_EQ(m_host.m_destinations.size(), 1u);
    ASSERT_EQ(m_host.m_sent.size(), 2u);
    EXPECT_EQ(m_host.m_sent[1].body[4], 0x00);  // index 7 as u16be+128: 0x00, 0x87
    EXPECT_EQ(m_host.m_sent[1].body[5], 0x87);
    m_menu->SendPlayerOptionByName(3, "Zed");
    // Player options run from 1 to 10, so 11 is refused, and a name that is not found sends
    // nothing either.
    m_menu->SendPlayerOptionByName(11, "Zed");
    m_menu->SendPlayerOptionByName(3, "zed");
    ASSERT_EQ(m_host.m_sent.size(), 3u);
    EXPECT_EQ(m_host.m_sent[2].opcode, 102);
}

}  // namespace
}  // namespace kor::ui::testing
