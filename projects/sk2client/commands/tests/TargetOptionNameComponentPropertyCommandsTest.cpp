/*
 * Exercises the component commands for target mode, shape and layout properties, linked items,
 * stylesheets and the names of social options. A ComponentRow gives a pair of opcodes, the stacks
 * before and after, and optional steps that prepare and inspect the component. The fixture fills
 * the social lists and hands them to the commands through m_sides. Opcode 936 is also followed
 * into the interface manager, to show that the stored cursors take effect there.
 */
#include "sk2client/commands/testing/CommandHarness.h"
#include "ui/InterfaceManager.h"
#include "ui/components/ComponentFactory.h"
#include "ui/components/Shapes.h"
#include "ui/components/StyleKeys.h"
#include "ui/components/StylesheetRegistry.h"
#include "ui/components/Widgets.h"
#include "ui/components/testing/ToyComponents.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

// The cast is unchecked, so c must really be a ToyComponent. The rows use it with m_target and
// never with the rectangle, line or button.
ui::testing::ToyComponent& Toy(ui::Component& c) { return static_cast<ui::testing::ToyComponent&>(c); }

class TargetOptionNameComponentPropertyCommandsTest : public CommandFixture {
protected:
    // The lists are short and differ in length, so an index can be valid in one and past the end
    // of another. Clan channels are keyed by tag address; tags 0 and 1 are listed.
    TargetOptionNameComponentPropertyCommandsTest()
    {
        m_names.friendsLoaded = true;
        m_names.friends = {"Ash", "Birch"};
        m_names.chatChannelName = "Grove";
        m_names.chatChannelMembers = {"Cedar"};
        m_names.hasPlayerGroup = true;
        m_names.playerGroupMembers = {"Dove", "Elm"};
        m_names.playerGroupNameList = {"Fern"};
        m_names.clanChannels = {{ChannelTag(0), {"Gale", "Hazel"}}, {ChannelTag(1), {"Iris"}}};
        m_sides.socialNames = &m_names;
    }
    // The stylesheet registry outlives the fixture, so a sheet left in it would reach later tests.
    // The active channel points into m_channelTags and is dropped before that array goes.
    ~TargetOptionNameComponentPropertyCommandsTest() override
    {
        State().m_activeClanChannel = {};
        ui::GetStylesheets().Clear();
    }
    // A stand-in channel handle: only its address is compared.
    const game::ClanChannel* ChannelTag(std::uintptr_t n)
    {
        return reinterpret_cast<const game::ClanChannel*>(&m_channelTags[n]);
    }
    // The handle shares ownership with m_channelOwner but points at a tag, so letting go of it
    // does not try to destroy the tag.
    void SelectClanChannel(std::uintptr_t n)
    {
        State().m_activeClanChannel = shared_ptr<game::ClanChannel>(
            m_channelOwner, reinterpret_cast<game::ClanChannel*>(&m_channelTags[n]));
    }

    SocialNames m_names;
    // The third tag is in no list and serves as an active channel the lists do not know.
    int m_channelTags[3] = {};
    shared_ptr<int> m_channelOwner = MakeShared<int>(0);
    shared_ptr<ui::Component> m_target = ToyOfType(9);
};

TEST_F(TargetOptionNameComponentPropertyCommandsTest, TargetModeAppearance)
{
    // Cursors are cut to 16 bits: 70000 - 65536 = 4464. In the last row 0x20800 sets bits 17 and
    // 11, which shift down to 0x40 and 1, while the 0x7ff below them has to drop out.
    const std::vector<ComponentRow> rows = {
        // Pushed: the entry cursor, then the pointer cursor; -1 stored as 65535.
        {933, 936, {{12, -1}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) {
             EXPECT_EQ(c.m_targetValue, 12);
             EXPECT_EQ(c.m_targetPointerCursor, 0xffff);
         }},
        {1472, 1807, {{-1}}, 0, {}, nullptr, nullptr, [](ui::Component& c) { EXPECT_EQ(c.m_targetCursor, 0xffff); }},
        {1472, 1807, {{70000}}, 0, {}, nullptr, nullptr, [](ui::Component& c) { EXPECT_EQ(c.m_targetCursor, 4464); }},
        {1082, 835, {{}, {"Cast"}}, 0, {}, nullptr, nullptr,
         [](ui::Component& c) { EXPECT_EQ(c.m_data.m_targetText, "Cast"); }},
        // Bits 11 to 17 of the event mask, shifted down.
        {1716, 1769, {}, 0, {{0x7f}}, nullptr, [](ui::Component& c) { c.m_events = 0xfffff; }, nullptr},
        {1716, 1769, {}, 0, {{0x41}}, nullptr, [](ui::Component& c) { c.m_events = 0x20800 | 0x7ff; }, nullptr},
    };
    for (const ComponentRow& row : rows) {
        SCOPED_TRACE("opcode " + std::to_string(row.byId));
        RunComponentRow(row, m_target);
    }

    // Through target mode: the pointer and the use-on entries take the cursors set; -1 keeps the
    // manager's default pointer.
    m_target->m_events = 0x800;
    // Opcode 936 acts on the active component, so the target must be selected before it runs.
    SetActive(0, m_target);
    Load({{7, 9}});
    ASSERT_EQ(Run(936).code, ScriptError::kContinue);
    m_manager->BeginTargeting(m_target, nullptr);
    EXPECT_EQ(m_manager->m_cursor, 9);
    // The first value pushed, 7, lands here and the second, 9, in m_cursor, which shows that the
    // two are not swapped.
    EXPECT_EQ(m_manager->m_targetCursor, 7);
    // The first round has to end before the second begins with the new cursors.
    m_manager->EndTargeting();
    Load({{-1, -1}});
    ASSERT_EQ(Run(936).code, ScriptError::kContinue);
    m_manager->BeginTargeting(m_target, nullptr);
    EXPECT_EQ(m_manager->m_cursor, -1);
    // The component stores 65535 for none, and the manager has to show it as -1 again.
    EXPECT_EQ(m_manager->m_targetCursor, -1);
    m_manager->EndTargeting();
    SetActive(0, {});
}

TEST_F(TargetOptionNameComponentPropertyCommandsTest, SingleProperties)
{
    const shared_ptr<ui::Rectangle> rectangle = Install(MakeShared<ui::Rectangle>());
    const shared_ptr<ui::Line> line = Install(MakeShared<ui::Line>());
    // The order of the rows matters. The second 503 row finds 3 and 2 left by the first, so
    // nothing changes and the layout stays clean. The row that sends 579 to the line expects the
    // rectangle to be filled already. Opcode 275 switches bit 4 alone: 0x01 becomes 0x11 and goes
    // back, with bit 0 untouched. As with 288, a flag of 2 means off.
    const std::vector<std::pair<ComponentRow, shared_ptr<ui::Component>>> rows = {
        // Pushed: width part, height part; each change marks the layout dirty.
        {{503, 1912, {{3, 2}}, 0, {}, nullptr,
          [](ui::Component& c) {
              c.m_aspectWidth = 1;
              c.m_aspectHeight = 1;
              Toy(c).m_layoutDirtyCalls = 0;
          },
          [](ui::Component& c) {
              EXPECT_EQ(c.m_aspectWidth, 3);
              EXPECT_EQ(c.m_aspectHeight, 2);
              // Both parts differ from the 1 set beforehand, so there is one call for each.
              EXPECT_EQ(Toy(c).m_layoutDirtyCalls, 2);
          }},
         m_target},
        {{503, 1912, {{3, 2}}, 0, {}, nullptr, [](ui::Component& c) { Toy(c).m_layoutDirtyCalls = 0; },
          [](ui::Component& c) { EXPECT_EQ(Toy(c).m_layoutDirtyCalls, 0); }},
         m_target},
        {{275, 2178, {{1}}, 0, {}, nullptr, [](ui::Component& c) { c.m_flags = 0x01; },
          [](ui::Component& c) { EXPECT_EQ(c.m_flags, 0x11); }},
         m_target},
        {{275, 2178, {{2}}, 0, {}, nullptr, [](ui::Component& c) { c.m_flags = 0x11; },
          [](ui::Component& c) { EXPECT_EQ(c.m_flags, 0x01); }},
         m_target},
        {{288, 419, {{1}}, 0, {}, nullptr, nullptr, [](ui::Component& c) { EXPECT_TRUE(c.m_subtractParentMargins); }},
         m_target},
        {{288, 419, {{2}}, 0, {}, nullptr, nullptr, [](ui::Component& c) { EXPECT_FALSE(c.m_subtractParentMargins); }},
         m_target},
        {{579, 875, {{1}}, 0, {}, nullptr, nullptr, [&](ui::Component&) { EXPECT_TRUE(rectangle->m_filled); }},
         rectangle},
        {{1819, 1266, {{1}}, 0, {}, nullptr, nullptr, [&](ui::Component&) { EXPECT_TRUE(line->m_risingDiagonal); }},
         line},
        {{1762, 86, {{7}}, 0, {}, nullptr, nullptr, [&](ui::Component&) { EXPECT_EQ(line->m_thickness, 7); }}, line},
        // The shape setters leave other shapes alone.
        {{1762, 86, {{7}}, 0, {}, nullptr, nullptr, [&](ui::Component&) { EXPECT_EQ(line->m_thickness, 7); }},
         rectangle},
        {{579, 875, {{0}}, 0, {}, nullptr, nullptr, [&](ui::Component&) { EXPECT_TRUE(rectangle->m_filled); }}, line},
        // Active: bit 0 set, bit 5 clear.
        {{1241, 1720, {{1}}, 0, {}, nullptr, [](ui::Component& c) { c.m_flags = 0; },
          [](ui::Component& c) { EXPECT_EQ(c.m_flags, ui::Component::kFlagActive); }},
         m_target},
        {{1374, 750, {}, 0, {{1}}, nullptr, [](ui::Component& c) { c.m_flags = ui::Component::kFlagActive; }, nullptr},
         m_target},
        {{1374, 750, {}, 0, {{0}}, nullptr,
          [](ui::Component& c) { c.m_flags = ui::Component::kFlagActive | ui::Component::kFlagInputSuppressed; },
          nullptr},
         m_target},
        {{1374, 750, {}, 0, {{0}}, nullptr, [](ui::Component& c) { c.m_flags = 0; }, nullptr}, m_target},
    };
    for (const auto& [row, target] : rows) {
        SCOPED_TRACE("opcode " + std::to_string(row.byId));
        RunComponentRow(row, target);
    }
    // Type bytes 9 (line) and 2 (no class) both give type code 0.
    EXPECT_EQ(ui::TypeByteToTypeCode(9), 0);
    EXPECT_EQ(ui::TypeByteToTypeCode(2), 0);
}

TEST_F(TargetOptionNameComponentPropertyCommandsTest, GraphicAndStylesheet)
{
    const shared_ptr<ui::Button> button = Install(MakeShared<ui::Button>(nullptr));
    // Builds the step that gives the button its linked id and amount before a row runs.
    const auto linked = [&](std::int32_t id, std::int64_t source) {
        // The id and the amount are captured by value, because the outer call's parameters are
        // gone by the time the row runs this step.
        return [&, id, source](ui::Component&) {
            button->m_linkedId = id;
            button->m_linkedAmount = static_cast<std::uint64_t>(source);
        };
    };
    // Opcode 1235 gives 0 when the linked id is -1, even with an amount of 5 stored. Larger
    // amounts are capped: 5000000000 is pushed as 2147483647, not as its low 32 bits.
    const std::vector<ComponentRow> graphicRows = {
        {69, 1493, {}, 0, {{42}}, nullptr, linked(42, 5), nullptr},
        {1235, 848, {}, 0, {{5}}, nullptr, linked(42, 5), nullptr},
        {1235, 848, {}, 0, {{0}}, nullptr, linked(-1, 5), nullptr},
        {1235, 848, {}, 0, {{2147483647}}, nullptr, linked(42, 5000000000), nullptr},
        {1235, 848, {}, 0, {{2147483647}}, nullptr, linked(42, 2147483647), nullptr},
    };
    for (const ComponentRow& row : graphicRows) {
        SCOPED_TRACE("opcode " + std::to_string(row.byId));
        RunComponentRow(row, button);
    }

    // Must come before the rows: without sheet 7 in the registry, its id would be stored but not
    // applied, as happens with 8.
    ui::GetStylesheets().Insert(MakeShared<ui::Stylesheet>(7, -1, std::vector<ui::StyleProperty>{}));
    // The log of applied sheets is cleared before the setter rows, so what they see comes from
    // their own opcode and not from an earlier row.
    const std::vector<ComponentRow> styleRows = {
        {1274, 860, {{7}}, 0, {}, nullptr, [](ui::Component& c) { Toy(c).m_appliedSheets.clear(); },
         [](ui::Component& c) {
             EXPECT_EQ(c.m_stylesheetId, 7);
             ASSERT_EQ(Toy(c).m_appliedSheets.size(), 1u);
             EXPECT_EQ(Toy(c).m_appliedSheets[0]->GetId(), 7);
         }},
        // -1 stores none and leaves the applied style; an id the registry lacks is kept unapplied.
        {1274, 860, {{-1}}, 0, {}, nullptr, [](ui::Component& c) { Toy(c).m_appliedSheets.clear(); },
         [](ui::Component& c) {
             EXPECT_EQ(c.m_stylesheetId, -1);
             EXPECT_TRUE(Toy(c).m_appliedSheets.empty());
         }},
        {1274, 860, {{8}}, 0, {}, nullptr, [](ui::Component& c) { Toy(c).m_appliedSheets.clear(); },
         [](ui::Component& c) {
             EXPECT_EQ(c.m_stylesheetId, 8);
             EXPECT_TRUE(Toy(c).m_appliedSheets.empty());
         }},
        // 16 bits: 65543 is 7.
        {1274, 860, {{65543}}, 0, {}, nullptr, [](ui::Component& c) { Toy(c).m_appliedSheets.clear(); },
         [](ui::Component& c) {
             // 65543 - 65536 = 7, and the cut comes before the registry lookup, since the sheet is
             // applied as well.
             EXPECT_EQ(c.m_stylesheetId, 7);
             EXPECT_EQ(Toy(c).m_appliedSheets.size(), 1u);
         }},
        {293, 272, {}, 0, {{-1}}, nullptr, [](ui::Component& c) { c.m_stylesheetId = -1; }, nullptr},
        {293, 272, {}, 0, {{7}}, nullptr, [](ui::Component& c) { c.m_stylesheetId = 7; }, nullptr},
    };
    for (const ComponentRow& row : styleRows) {
        // Many rows share an opcode, so the trace prints the input instead.
        SCOPED_TRACE(Describe(row.in));
        RunComponentRow(row, m_target);
    }
}

TEST_F(TargetOptionNameComponentPropertyCommandsTest, OptionNames)
{
    // Makes a check for the option's text and the kind stored beside it, which tells the source
    // lists apart.
    const auto named = [](const char* name, std::uint8_t kind) {
        return [name, kind](ui::Component& c) {
            EXPECT_EQ(c.m_auxText, name);
            EXPECT_EQ(c.m_auxState, kind);
        };
    };
    // Puts a known name in place first, so a refused command shows as that name kept and not as an
    // empty text.
    const auto previous = [](ui::Component& c) {
        c.m_auxText = "Before";
        c.m_auxState = 0;
    };
    const auto kept = named("Before", 0);
    struct Case {
        const char* what;
        std::uint16_t byId, active;
        std::vector<std::int32_t> ints;
        // Changes the lists or the active channel for one case, just before its command runs.
        std::function<void()> world;
        std::function<void(ui::Component&)> check;
    };
    const auto none = [] {};
    // For 121 a flag of 1 picks the members and other values the name list: index 1 with flag 2 is
    // past the single Fern, though the members have Elm there. For 2188 the active channel is
    // sought among the lists by its tag; the first one gives kind 3, the second kind 4, and an
    // unlisted one changes nothing.
    const std::vector<Case> cases = {
        {"friend", 738, 290, {1}, none, named("Birch", 0)},
        {"friend past the list", 738, 290, {2}, none, kept},
        {"friend below the list", 738, 290, {-1}, none, kept},
        {"friends not loaded", 738, 290, {0}, [this] { m_names.friendsLoaded = false; }, kept},
        {"chat member", 1903, 2209, {0}, none, named("Cedar", 5)},
        {"chat member past the list", 1903, 2209, {1}, none, kept},
        {"no chat channel", 1903, 2209, {0}, [this] { m_names.chatChannelName.clear(); }, kept},
        // Pushed: n, then the list flag.
        {"group member", 121, 1962, {1, 1}, none, named("Elm", 1)},
        {"group name list", 121, 1962, {0, 0}, none, named("Fern", 2)},
        {"group name list past the list", 121, 1962, {1, 2}, none, kept},
        {"group member past the list", 121, 1962, {2, 1}, none, kept},
        {"no group", 121, 1962, {0, 1}, [this] { m_names.hasPlayerGroup = false; }, kept},
        {"own clan channel", 2188, 743, {1}, [this] { SelectClanChannel(0); }, named("Hazel", 3)},
        {"another clan channel", 2188, 743, {0}, [this] { SelectClanChannel(1); }, named("Iris", 4)},
        {"clan user past the list", 2188, 743, {1}, [this] { SelectClanChannel(1); }, kept},
        {"no active clan channel", 2188, 743, {0}, [this] { State().m_activeClanChannel = {}; }, kept},
        {"an active channel the lists do not hold", 2188, 743, {0}, [this] { SelectClanChannel(2); }, kept},
        {"cleared", 1411, 370, {}, none, named("", 255)},
    };
    // Taken before the loop, because several cases empty or switch off parts of m_names.
    const SocialNames full = m_names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restoring must come before c.world(), or it would undo the change the case depends on.
        m_names = full;
        c.world();
        RunComponentRow({c.byId, c.active, {c.ints}, 0, {}, nullptr, previous, c.check}, m_target);
        // The active channel lives in the script state and not in m_names, so restoring the lists
        // does not reset it.
        State().m_activeClanChannel = {};
    }
    // Without the lists the client has none of them.
    m_sides.socialNames = nullptr;
    // The lists themselves are full again after the last case, and index 0 would name Ash, so the
    // kept name is due to the missing link alone.
    RunComponentRow({738, 290, {{0}}, 0, {}, nullptr, previous, kept}, m_target);
    RunComponentRow({121, 1962, {{0, 1}}, 0, {}, nullptr, previous, kept}, m_target);
}

}  // namespace
}  // namespace kor::opcode::testing
