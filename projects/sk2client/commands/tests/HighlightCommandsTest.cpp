/*
 * Tests the highlight commands: the eight category entries, the silhouette mode, alphas and
 * switches, and the important marks on subject entities. Commands write to live tables that
 * outlast a test, so the fixture swaps in fresh ones and restores the old afterwards. Rows run in
 * order and often come as a setter followed by its getter, so moving one changes what the next
 * reads. One test goes past the getters and evaluates a highlight, to show that the alphas set by
 * command reach the output colour.
 */
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/EntityHighlight.h"
#include "game/forgeline5/entities/HighlightCategories.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/tests/FamilyCountSweep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kor::opcode::testing {
// Named apart: the tests share unity batches.
namespace highlight_commands {
namespace {

using game::HighlightCategories;
using game::HighlightSettings;
using game::ScriptError;
constexpr std::int32_t kRan = ScriptError::kContinue;
constexpr std::int32_t kFailed = ScriptError::kError;
constexpr const char* kBadCategory = "%s: invalid highlight category specified (category=%d)";

// The live table and settings are the client's: each test starts from fresh ones and puts the old
// ones back.
class HighlightCommandsTest : public CommandFixture {
protected:
    // The live values are copied in the initialiser list, before the body overwrites them with
    // fresh ones.
    HighlightCommandsTest() : m_saved(HighlightCategories::Live()), m_savedSettings(HighlightSettings::Live())
    {
        HighlightCategories::Live() = HighlightCategories();
        HighlightSettings::Live() = HighlightSettings();
    }
    // Restoring in the destructor also covers a test that stops early at a failed ASSERT.
    ~HighlightCommandsTest() override
    {
        HighlightCategories::Live() = m_saved;
        HighlightSettings::Live() = m_savedSettings;
    }

    // Runs the rows in the order given; later rows may rely on what earlier ones set.
    void RunRows(const std::vector<CommandRow>& rows)
    {
        for (const CommandRow& row : rows)
            RunRow(row);
    }

    HighlightCategories m_saved;
    HighlightSettings m_savedSettings;
};

TEST_F(HighlightCommandsTest, EveryRowKeepsItsCounts)
{
    // The important-mark setters need a subject: with empty slots they fail.
    const std::size_t swept = SweepFamilyCounts(*this, {"game/HighlightCommands"}, [](const ManifestRow& row) {
        // Names the rows whose commands are expected to fail in the sweep.
        return row.name == "highlight_set_npc_show_as_important" || row.name == "highlight_set_loc_show_as_important";
    });
    // Pins the number of rows swept, so a family name that matched nothing would not pass unseen.
    EXPECT_EQ(swept, 21u);
}

TEST_F(HighlightCommandsTest, CategoriesAndTheirDefaults)
{
    // The defaults of all eight categories: mode, scale and colour as script ints (0.7 reads 178).
    const std::int32_t modes[] = {3, 0, 0, 0, 0, 0, 0, 2};
    const std::int32_t scales[] = {0, 4, 4, 4, 4, 4, 6, 4};
    // Channels are kept as fractions and read as 0 to 255 with the rest cut off: 0.7 times 255 is
    // 178.5, which reads 178.
    const std::int32_t colours[][3] = {{20, 43, 56},  {0, 178, 89},   {114, 114, 153}, {239, 198, 0},
                                       {196, 12, 21}, {19, 232, 219}, {224, 165, 89},  {239, 198, 0}};
    // The category count must agree with the loop's upper limit and with the refused category 8
    // below.
    RunRow({989, 0, {}, kRan, {{8}}});
    for (std::int32_t category = 0; category < 8; ++category) {
        SCOPED_TRACE(category);
        const auto* colour = colours[category];
        // Mode, scale and colour each have two getters; on an untouched table both must give the
        // default.
        RunRows({{1610, 0, {{category}}, kRan, {{modes[category]}}},
                 {1621, 0, {{category}}, kRan, {{modes[category]}}},
                 {1571, 0, {{category}}, kRan, {{scales[category]}}},
                 {337, 0, {{category}}, kRan, {{scales[category]}}},
                 {1609, 0, {{category}}, kRan, {{colour[0], colour[1], colour[2]}}},
                 {1507, 0, {{category}}, kRan, {{colour[0], colour[1], colour[2]}}}});
    }
    // 8 is the first category past the end and -1 the first below the start. The list also holds
    // 279, the reset, which checks its category like the getters.
    for (const std::uint16_t opcode : {1610, 1621, 1571, 337, 1609, 1507, 279})
        RunRows({{opcode, 0, {{8}}, kFailed, {}, kBadCategory}, {opcode, 0, {{-1}}, kFailed, {}, kBadCategory}});
}

TEST_F(HighlightCommandsTest, SettersCheckTheirValuesAndTheResetRestoresAll)
{
    // Each refused row has one bad argument, so the expected message shows which check failed:
    // mode 4 in the valid category 3, or the valid mode 1 in category 8. The scales 256 and -1 lie
    // just outside both ends of the range.
    RunRows({{466, 0, {{3, 4}}, kFailed, {}, "%s: invalid highlight mode specified (mode=%d)"},
             {466, 0, {{8, 1}}, kFailed, {}, kBadCategory},
             {1731, 0, {{3, 256}}, kFailed, {},
              "%s: invalid highlight scale specified (scale=%d), expected a value between 0 and 255"},
             {1731, 0, {{3, -1}}, kFailed, {},
              "%s: invalid highlight scale specified (scale=%d), expected a value between 0 and 255"},
             {2173, 0, {{-1, 1, 2, 3}}, kFailed, {}, kBadCategory}});
    // The refused calls aimed at category 3 must not have changed any part of it.
    EXPECT_EQ(HighlightCategories::Live().Get(3), HighlightCategories::Defaults()[3]);
    // Colours are stored as they come: 300 reads back as 300.
    RunRows({{466, 0, {{3, 1}}, kRan, {}},
             {1731, 0, {{3, 200}}, kRan, {}},
             {2173, 0, {{3, 300, 0, 0}}, kRan, {}},
             {1610, 0, {{3}}, kRan, {{1}}},
             {1571, 0, {{3}}, kRan, {{200}}},
             {1609, 0, {{3}}, kRan, {{300, 0, 0}}},
             {279, 0, {{3}}, kRan, {}}});
    // The reset undoes mode, scale and colour together, so the whole category is compared and not
    // one field.
    EXPECT_EQ(HighlightCategories::Live().Get(3), HighlightCategories::Defaults()[3]);
}

TEST_F(HighlightCommandsTest, SilhouetteAlphasAndSwitches)
{
    constexpr const char* kBadAlpha =
        "%s: invalid alpha values specified (outline=%d silhouette=%d), expected values between -1 and 255";
    // A refused mode or alpha pair leaves the old one in place: after 256, 0 and 0, -2 the getter
    // still gives 51, 102. The pair -1, -1 goes back to the defaults 216 and 127. The two switches
    // treat numbers differently: 1211 turns on for 1 and off for 2, while 1694 turns on for 5.
    RunRows({{2212, 0, {}, kRan, {{1}}},
             {1021, 0, {{3}}, kFailed, {}, "%s: invalid silhouette mode specified (mode=%d), expected a value between 0 and %d"},
             {1021, 0, {{-1}}, kFailed, {}, "%s: invalid silhouette mode specified (mode=%d), expected a value between 0 and %d"},
             {1021, 0, {{2}}, kRan, {}},
             {2212, 0, {}, kRan, {{2}}},
             {1262, 0, {}, kRan, {{216, 127}}},
             {1115, 0, {{51, 102}}, kRan, {}},
             {1262, 0, {}, kRan, {{51, 102}}},
             {1115, 0, {{256, 0}}, kFailed, {}, kBadAlpha},
             {1115, 0, {{0, -2}}, kFailed, {}, kBadAlpha},
             {1262, 0, {}, kRan, {{51, 102}}},
             {1115, 0, {{-1, -1}}, kRan, {}},
             {1262, 0, {}, kRan, {{216, 127}}},
             {699, 0, {}, kRan, {{0}}},
             {1211, 0, {{1}}, kRan, {}},
             {699, 0, {}, kRan, {{1}}},
             {1211, 0, {{2}}, kRan, {}},
             {699, 0, {}, kRan, {{0}}},
             {513, 0, {}, kRan, {{0}}},
             {1694, 0, {{5}}, kRan, {}},
             {513, 0, {}, kRan, {{1}}},
             {1694, 0, {{0}}, kRan, {}},
             {513, 0, {}, kRan, {{0}}}});
}

TEST_F(HighlightCommandsTest, BaseAlphasReachTheDrawnOutline)
{
    // An idle, fully lit state shows the outline alpha with a scale, the silhouette alpha without.
    game::HighlightContext context;
    context.enable[0] = context.enable[1] = context.enable[2] = 1;
    game::HighlightState lit;
    // Full intensity leaves the alpha unfaded, so it can be compared directly with the value the
    // command set.
    lit.intensity = 1.0f;
    // A copy of category 1, whose default scale is 4, so changing its mode and scale here leaves
    // the table alone.
    game::HighlightCategories::Category outlined = HighlightCategories::Defaults()[1];
    outlined.mode = 2;
    game::HighlightOutput out;
    RunRow({1115, 0, {{51, 102}}, kRan, {}});
    // Asserted because the colour is worth reading only once the evaluation reports something to
    // draw.
    ASSERT_TRUE(game::EvaluateHighlight(outlined, lit, context, out, 1.0f));
    // The outline alpha 51 becomes 0.2 as a fraction.
    EXPECT_FLOAT_EQ(out.colour[3], 51.0f / 255.0f);
    // Without a scale the same category takes the second alpha, and 102 becomes 0.4.
    outlined.scale = 0;
    ASSERT_TRUE(game::EvaluateHighlight(outlined, lit, context, out, 1.0f));
    EXPECT_FLOAT_EQ(out.colour[3], 102.0f / 255.0f);
}

// An entity of a kind, as the subject slots hold them.
class MarkedEntity final : public game::Entity {
public:
    explicit MarkedEntity(game::EntityKind kind) : Entity(nullptr, nullptr, static_cast<std::int8_t>(kind), 0) {}
};

TEST_F(HighlightCommandsTest, ImportantMarksOnlyOnTheSubjectOfTheirKind)
{
    // The two messages differ only in the space at the end of the NPC one, so they are kept apart.
    constexpr const char* kNpcKind = "%s unsupported entity type ";
    constexpr const char* kLocKind = "%s unsupported entity type";
    // No subjects: the set forms fail, the get forms read 0.
    RunRows({{1645, 0, {{1}}, kFailed, {}, kNpcKind},
             {1685, 0, {{1}}, kFailed, {}, kLocKind},
             {2078, 0, {}, kRan, {{0}}},
             {126, 0, {}, kRan, {{0}}}});

    const auto npc = MakeShared<MarkedEntity>(game::EntityKind::Npc);
    const auto door = MakeShared<MarkedEntity>(game::EntityKind::Scenery);
    const auto player = MakeShared<MarkedEntity>(game::EntityKind::Player);
    const auto pile = MakeShared<MarkedEntity>(game::EntityKind::GroundItemPile);
    // Subjects of the wrong kind: failures and 0, nothing marked.
    State().m_subject = player;
    // A player and a ground pile fill both slots, so the failures come from the kind and not from
    // an empty slot.
    State().m_subjectScenery = pile;
    RunRows({{1645, 0, {{1}}, kFailed, {}, kNpcKind},
             {1685, 0, {{1}}, kFailed, {}, kLocKind},
             {2078, 0, {}, kRan, {{0}}},
             {126, 0, {}, kRan, {{0}}}});
    EXPECT_FALSE(player->IsShownAsImportant());
    EXPECT_FALSE(pile->IsShownAsImportant());

    // The NPC slot marks the NPC only, the location slot the location only; values <= 0 clear.
    State().m_subject = npc;
    State().m_subjectScenery = door;
    // Setting 2 reads back as 1, since the mark is a yes or no. The location getter staying at 0
    // shows that the two slots do not mix.
    RunRows({{1645, 0, {{2}}, kRan, {}}, {2078, 0, {}, kRan, {{1}}}, {126, 0, {}, kRan, {{0}}}});
    EXPECT_TRUE(npc->IsShownAsImportant());
    EXPECT_FALSE(door->IsShownAsImportant());
    // The clears use -3 for the NPC and 0 for the location, to cover both sides of the limit.
    RunRows({{1685, 0, {{1}}, kRan, {}}, {126, 0, {}, kRan, {{1}}},
             {1645, 0, {{-3}}, kRan, {}}, {2078, 0, {}, kRan, {{0}}},
             {1685, 0, {{0}}, kRan, {}}, {126, 0, {}, kRan, {{0}}}});
    EXPECT_FALSE(npc->IsShownAsImportant());
    EXPECT_FALSE(door->IsShownAsImportant());
    // A member of a scenery batch is a location too.
    const auto batched = MakeShared<MarkedEntity>(game::EntityKind::SceneryGroupInstance);
    State().m_subjectScenery = batched;
    RunRows({{1685, 0, {{1}}, kRan, {}}, {126, 0, {}, kRan, {{1}}}});
    EXPECT_TRUE(batched->IsShownAsImportant());
    // Both slots are emptied so that the state does not go on referring to this test's entities.
    State().m_subject = {};
    State().m_subjectScenery = {};
}

}  // namespace
}  // namespace highlight_commands
}  // namespace kor::opcode::testing
