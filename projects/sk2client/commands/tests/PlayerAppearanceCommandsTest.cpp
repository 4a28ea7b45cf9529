/*
 * Drives the commands that edit the local player's look and those that read its facing angle and
 * the tracked entity's kind. The fixture owns a real appearance object and hands it to the
 * commands through a hook returning m_look, so a test changes what the next command sees by
 * editing m_look. Edits are checked on the appearance itself, since those commands push nothing.
 * Values outside a list are ignored without an error, whereas a missing player, entity or model
 * makes an edit fail.
 */
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/PlayerAppearance.h"
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/tests/FamilyCountSweep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace kor::opcode::testing {
// Named apart: the tests share unity batches.
namespace appearance_commands_test {
namespace {

using game::AppearanceSlot;
using game::ScriptError;
constexpr std::int32_t kRan = ScriptError::kContinue;
constexpr std::int32_t kFailed = ScriptError::kError;

// Appearances over a layout of twelve slots; no kit or item models (nothing is built).
class DesignSources final : public game::AppearanceSources {
public:
    // Twelve slots, the same number the fixture fills; the slot tests rely on 12 being the first
    // index outside.
    DesignSources() { layout.slotKinds.assign(12, 0); }
    const config::AppearanceLayout& GetLayout() override { return layout; }
    const config::GameplayDefaults* GetPalettes() override { return nullptr; }
    shared_ptr<config::BodyKitType> GetKit(std::int32_t, const LoadResult*& status) override
    {
        // The status is an out-parameter by reference, so a failed load has to set it as well as
        // return an empty pointer.
        status = &LoadResult::Failed();
        return {};
    }
    shared_ptr<config::NpcType> GetNpc(std::int32_t, const LoadResult*& status) override
    {
        status = &LoadResult::Failed();
        return {};
    }
    config::WornItemModels* GetItemModels() override { return nullptr; }
    const config::VariableProvider* GetVariables() override { return nullptr; }
    config::DefinitionSource* GetDefinitionSource() override { return nullptr; }
    std::int64_t NowMs() override { return 0; }

    config::AppearanceLayout layout;
};

// The local player: information, entity and an appearance of twelve slots (slot 0 kit 3, slot 8
// kit 5 with item 40), colours {1, 2, 3}, materials {4}, gender 1.
class PlayerAppearanceCommandsTest : public CommandFixture {
protected:
    PlayerAppearanceCommandsTest()
    {
        // Slot 8 gets both a kit and an item, so a test can tell whether changing the one disturbs
        // the other.
        std::vector<AppearanceSlot> slots(12);
        slots[0].kit = 3;
        slots[8] = {5, 40};
        m_appearance.Set(slots, {}, {1, 2, 3}, {4}, 1, -1);
        m_look = {true, true, &m_appearance, 0.0f};
        // Reads m_look when called, not when installed, so later edits to its flags, pointer or
        // yaw reach the commands.
        m_sides.localPlayerLook = [this] { return m_look; };
    }

    const std::vector<AppearanceSlot>& Slots() const { return m_appearance.GetSlots(); }

    DesignSources m_sources;
    // Built from m_sources, which therefore has to stay declared above it.
    game::PlayerAppearance m_appearance{m_sources};
    LocalPlayerLook m_look;
};

TEST_F(PlayerAppearanceCommandsTest, StackCountsOfEveryRow)
{
    // Eight is also the number of different opcodes run by the other tests here; a command added
    // to the family changes the count.
    EXPECT_EQ(SweepFamilyCounts(*this, {"game/PlayerAppearanceCommands"}), 8u);
}

TEST_F(PlayerAppearanceCommandsTest, KitsByBodyPart)
{
    // Body parts 7 and 0 both address slot 8; 15 and 14 slot 0; 16 and -1 nothing.
    RunRow({1077, 0, {{7, 9}}, kRan, {}});
    // Only the kit changes; item 40 in the same slot stays.
    EXPECT_EQ(Slots()[8], (AppearanceSlot{9, 40}));
    RunRow({1077, 0, {{0, 6}}, kRan, {}});
    EXPECT_EQ(Slots()[8].kit, 6);
    RunRow({1077, 0, {{15, 2}}, kRan, {}});
    EXPECT_EQ(Slots()[0].kit, 2);
    RunRow({1077, 0, {{1, 1}}, kRan, {}});
    // Body part 1 addresses slot 11, so a body part is not a slot number, unlike the argument of
    // 1091 below.
    EXPECT_EQ(Slots()[11].kit, 1);
    // The whole list is copied, so that a stray write to any slot by the two rows below would
    // show.
    const std::vector<AppearanceSlot> before = Slots();
    RunRow({1077, 0, {{16, 7}}, kRan, {}});
    RunRow({1077, 0, {{-1, 7}}, kRan, {}});
    EXPECT_EQ(Slots(), before);
}

TEST_F(PlayerAppearanceCommandsTest, ObjectsColoursMaterialsAndGender)
{
    RunRow({1091, 0, {{3, 77}}, kRan, {}});  // the slot number as it stands
    EXPECT_EQ(Slots()[3].item, 77);
    RunRow({1091, 0, {{12, 77}}, kRan, {}});  // beyond the slots: nothing
    RunRow({1091, 0, {{-1, 77}}, kRan, {}});
    EXPECT_EQ(Slots().size(), 12u);
    // 256 is 0x100, so its low byte is 0; 0x1FF in the next row leaves 0xFF. Colour 0 is not
    // touched and keeps its 1.
    RunRow({913, 0, {{1, 256}}, kRan, {}});  // the low 8 bits
    RunRow({913, 0, {{2, 0x1FF}}, kRan, {}});
    RunRow({913, 0, {{3, 9}}, kRan, {}});   // beyond the colours
    RunRow({913, 0, {{-1, 9}}, kRan, {}});
    EXPECT_EQ(m_appearance.GetColourChoices(), (std::vector<std::uint8_t>{1, 0, 0xFF}));
    // 260 is 0x104 and leaves 4. Index 1 in the next row is beyond the single material and changes
    // nothing.
    RunRow({455, 0, {{0, 260}}, kRan, {}});
    RunRow({455, 0, {{1, 7}}, kRan, {}});
    EXPECT_EQ(m_appearance.GetTextureChoices(), (std::vector<std::uint8_t>{4}));
    // Only 1 gives gender 1. The values alternate so that each row has to change the gender,
    // starting from the fixture's 1; a command that did nothing would fail at once.
    const std::vector<std::pair<std::int32_t, std::int32_t>> genders = {{2, 0}, {1, 1}, {-1, 0}, {1, 1}, {0, 0}};
    for (const auto& [value, gender] : genders) {
        RunRow({1156, 0, {{value}}, kRan, {}});
        EXPECT_EQ(m_appearance.GetGender(), gender) << value;
    }
}

TEST_F(PlayerAppearanceCommandsTest, FailuresInOrderWithTheValuesTaken)
{
    // Runs the five editing commands against one expected error. Their arguments must be gone from
    // the stack even though they fail.
    const auto failAll = [this](const char* error) {
        for (const CommandRow& row : std::vector<CommandRow>{{1077, 0, {{0, 1}}, kFailed, {}, error},
                                                             {913, 0, {{0, 1}}, kFailed, {}, error},
                                                             {455, 0, {{0, 1}}, kFailed, {}, error},
                                                             {1156, 0, {{1}}, kFailed, {}, error},
                                                             {1091, 0, {{0, 1}}, kFailed, {}, error}}) {
            RunRow(row);
            EXPECT_EQ(Stacks().ints.size(), 0u) << row.opcode;
        }
    };
    // The conditions are removed from the innermost outwards and stay removed. The changing
    // message thus shows the order of the checks: player first, then entity, then model.
    m_look.appearance = nullptr;
    failAll("%s: No player model");
    m_look.hasEntity = false;
    failAll("%s: No player entity");
    m_look.hasInfo = false;
    failAll("%s: No player");
    EXPECT_EQ(Slots()[0].kit, 3);
}

TEST_F(PlayerAppearanceCommandsTest, FacingAngle)
{
    // A full turn is 16384 units, wrapped into 0 to 16383: a quarter turn is 4096, and minus a
    // quarter wraps to 12288. 100 radians are about 15.9155 turns, whose fraction gives 14999.4,
    // cut to 14999. NaN answers 0.
    const std::vector<std::pair<float, std::int32_t>> cases = {
        {-1.5707964f, 12288}, {0.0f, 0}, {1.5707964f, 4096}, {3.1415927f, 8192}, {-3.1415927f, 8192},
        {6.2831855f, 0}, {100.0f, 14999}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& [yaw, angle] : cases) {
        m_look.yaw = yaw;
        RunRow({1409, 0, {}, kRan, {{angle}}});
        // The same angle in 2048 units a turn, divided as integers: 12288 gives 1536 and 14999
        // gives 1874.
        RunRow({811, 0, {}, kRan, {{angle / 8}}});
    }
    // This yaw would answer 12288, so the zeros below come from the missing entity or player,
    // which is no error here.
    m_look.yaw = -1.5707964f;
    m_look.hasEntity = false;
    RunRow({1409, 0, {}, kRan, {{0}}});
    m_look.hasInfo = false;
    // The entity is put back so that the missing player alone accounts for the 0.
    m_look.hasEntity = true;
    RunRow({811, 0, {}, kRan, {{0}}});
}

TEST_F(PlayerAppearanceCommandsTest, TrackedEntityKind)
{
    // Without a hook the answer is 0, the same as for a hook that tracks nothing.
    RunRow({1343, 0, {}, kRan, {{0}}});
    std::optional<std::int32_t> kind;
    m_sides.trackedEntityKind = [&kind] { return kind; };
    // Kinds 0, 1 and 2 answer 1; kind 3 and no entity answer 0.
    const std::vector<std::pair<std::optional<std::int32_t>, std::int32_t>> cases = {
        {std::nullopt, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 0}};
    for (const auto& [tracked, answer] : cases) {
        kind = tracked;
        RunRow({1343, 0, {}, kRan, {{answer}}});
    }
    // The hook refers to the local variable above, so it is removed before that variable goes out
    // of scope.
    m_sides.trackedEntityKind = {};
}

}  // namespace
}  // namespace appearance_commands_test
}  // namespace kor::opcode::testing
