/*
 * Runs the 2D cutscene script commands against a real Cutscene2DPlayer that sits on fake services.
 * The fixture hands the player to the commands through m_sides.cutscenes, gives it cutscenes 4 and
 * 9, and collects what its layer callback reports in m_finished. Each row loads the script stacks,
 * runs one opcode and compares the result code, the stacks and the error format; the tests then
 * look at the player itself. The rows of a test share that one player, so most depend on what the
 * rows before them played, paused or stopped.
 */
#include "sk2client/commands/testing/CommandHarness.h"
#include "sk2client/commands/tests/OpcodeManifestRows.h"
#include "ui/Cutscene2DPlayer.h"
#include "ui/testing/Cutscene2DFakes.h"
#include "ui/testing/Cutscene2DWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;
// Prefixed because tests compiled in one unity batch share this unnamed namespace, where a plain
// name such as kRan could be defined twice.
constexpr std::int32_t kCutDone = ScriptError::kContinue;
constexpr std::int32_t kCutFail = ScriptError::kError;
using ui::Cutscene2DPlayer;

constexpr std::uint16_t kCutPlay = 406;
constexpr std::uint16_t kCutStop = 137;
constexpr std::uint16_t kCutPreload = 547;
constexpr std::uint16_t kCutGetParam = 1345;
constexpr std::uint16_t kCutSetParam = 1680;

class CutsceneCommandsTest : public CommandFixture {
protected:
    CutsceneCommandsTest()
    {
        // Keeps (cutscene id, reason) pairs in the order they are reported, so a test can check
        // both which cutscene ended and why.
        m_player.SetLayerCallback([this](std::uint32_t id, std::uint32_t reason) { m_finished.emplace_back(id, reason); });
        m_sides.cutscenes = [this] { return &m_player; };
        // Cutscene 4: layers "a" 0-1.5 s, "" 1-2.25 s, "b" 0.5-3 s, then "a" again; cutscene 9: one layer.
        Define(4, {{"a", 0.0f, 1.5f}, {"", 1.0f, 2.25f}, {"b", 0.5f, 3.0f}, {"a", 2.0f, 2.5f}});
        Define(9, {{"x", 0.0f, 1.0f}});
    }
    // The function captures this and m_player dies before the base fixture does, so it is taken
    // out first.
    ~CutsceneCommandsTest() override { m_sides.cutscenes = nullptr; }

    struct CutSceneSpan {
        std::string name;
        float start, end;
    };
    // Passes the spans through the written form and the decoder instead of placing the definition
    // in the player directly. ASSERT_TRUE needs a void function to return from, which the
    // constructor is not; a failure leaves only Define, not the test.
    void Define(std::uint32_t id, const std::vector<CutSceneSpan>& spans)
    {
        ui::Cutscene2DDefinition definition;
        for (const CutSceneSpan& span : spans) {
            ui::Cutscene2DScene& scene = definition.scenes.emplace_back();
            scene.name = span.name;
            scene.start = span.start;
            scene.end = span.end;
        }
        ASSERT_TRUE(ui::testing::DecodeWrittenCutscene2D(m_player.GetDefinitions(), id, definition));
    }
    // One client frame: a definition waiting to be drawn is marked as drawn before the time
    // advances.
    void Frame(float seconds)
    {
        if (m_player.GetDrawnDefinition())
            m_player.MarkDrawn();
        m_player.Update(seconds);
    }

    ui::testing::FakeCutsceneServices m_services;
    // Declared after m_services, which it is built on, so it is also destroyed before it.
    Cutscene2DPlayer m_player{m_services};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_finished;
};

TEST_F(CutsceneCommandsTest, PlayStopAndServerCutscenes)
{
    const char* const cannotPlay =
        "%s: Unable to play cutscene %d - it may not exist or we're already playing a server-controlled cutscene";
    const char* const badReason = "%s: invalid stop reason, expected 0..%d but got %d";
    RunRow({kCutStop, 0, {{3}}, kCutDone, {}});  // nothing plays: nothing to stop
    // The reason is checked before the player: -1 and 4 fail although nothing plays, while 3, the
    // largest valid reason, passes.
    RunRow({kCutStop, 0, {{-1}}, kCutFail, {}, badReason});
    RunRow({kCutStop, 0, {{4}}, kCutFail, {}, badReason});
    RunRow({kCutPlay, 0, {{77}}, kCutFail, {}, cannotPlay});
    RunRow({kCutPlay, 0, {{-1}}, kCutFail, {}, cannotPlay});
    RunRow({kCutPlay, 0, {{4}}, kCutDone, {}});
    EXPECT_EQ(m_player.GetCurrentId(), 4);
    RunRow({kCutPlay, 0, {{9}}, kCutDone, {}});  // replaces 4 with reason 2
    RunRow({kCutStop, 0, {{3}}, kCutDone, {}});
    // Cutscene 4 ended with reason 2 when 9 replaced it; 9 ended with the 3 given to the stop
    // command.
    EXPECT_EQ(m_finished, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, 2}, {9, 3}}));
    EXPECT_EQ(m_player.GetCurrentId(), -1);

    ASSERT_TRUE(m_player.Play(9, true));  // the server's: no script replaces it
    RunRow({kCutPlay, 0, {{4}}, kCutFail, {}, cannotPlay});
    RunRow({kCutPlay, 0, {{9}}, kCutFail, {}, cannotPlay});
    EXPECT_EQ(m_player.GetCurrentId(), 9);
}

TEST_F(CutsceneCommandsTest, PlaybackParametersAndLayers)
{
    const char* const badGet = "%s: invalid cutscene param %d on scene %d";
    const char* const badSet = "%s: could not set cutscene param %d on scene %d to %d - invalid cutscene param";
    RunRow({kCutGetParam, 0, {{0, 0}}, kCutFail, {}, badGet});  // nothing plays
    RunRow({kCutSetParam, 0, {{0, 0, 1}}, kCutFail, {}, badSet});
    RunRow({365, 0, {{}, {"a"}}, kCutDone, {{-1}}});

    RunRow({kCutPlay, 0, {{4}}, kCutDone, {}});
    // Pops are (parameter, layer) and times are in milliseconds. Layer 1 runs from 1 to 2.25 s, so
    // its length is 1250; layer 2 starts at 500 and ends at 3000, which is also the whole
    // duration. Layer 256 keeps only its low 8 bits and reads layer 0, but 4 is one past the last
    // layer and fails. The text "a\0" is built from a C string, which ends at the zero, so it is
    // the same name as "a".
    const std::vector<CommandRow> rows = {
        {kCutGetParam, 0, {{2, 0}}, kCutDone, {{3000}}},    // duration: the largest end
        {kCutGetParam, 0, {{3, 1}}, kCutDone, {{1250}}},    // layer 1's length
        {kCutGetParam, 0, {{4, 2}}, kCutDone, {{500}}},
        {kCutGetParam, 0, {{5, 2}}, kCutDone, {{3000}}},
        {kCutGetParam, 0, {{3, 256}}, kCutDone, {{1500}}},  // the layer's low 8 bits: layer 0
        {kCutGetParam, 0, {{3, 4}}, kCutFail, {}, badGet},  // past the layers
        {kCutGetParam, 0, {{6, 0}}, kCutFail, {}, badGet},
        {kCutGetParam, 0, {{-1, 0}}, kCutFail, {}, badGet},
        {kCutGetParam, 0, {{0, 0}}, kCutDone, {{0}}},
        {kCutSetParam, 0, {{1, 0, 1}}, kCutFail, {}, badSet},  // only the pause can be set
        {365, 0, {{}, {"a"}}, kCutDone, {{0}}},          // the first of equal names
        {365, 0, {{}, {"b"}}, kCutDone, {{2}}},
        {365, 0, {{}, {""}}, kCutDone, {{1}}},           // an empty name matches an empty name
        {365, 0, {{}, {"A"}}, kCutDone, {{-1}}},
        {365, 0, {{}, {"a\0"}}, kCutDone, {{0}}},
    };
    for (const CommandRow& row : rows)
        RunRow(row);

    Frame(0.5f);
    Frame(0.25f);
    RunRow({kCutSetParam, 0, {{0, 99, 5}}, kCutDone, {}});  // pauses; the scene is not used
    EXPECT_TRUE(m_player.IsPaused());
    RunRow({kCutGetParam, 0, {{0, 0}}, kCutDone, {{1}}});
    // Run by hand because the answer is needed later: the time is whatever the frames so far
    // produced, and the row after the next frame expects exactly that value.
    Load({{1, 0}});
    ASSERT_EQ(Run(kCutGetParam).code, kCutDone);
    const std::int32_t frozen = Stacks().ints.at(0);
    Frame(0.5f);
    RunRow({kCutGetParam, 0, {{1, 0}}, kCutDone, {{frozen}}});  // the frozen time while paused
    RunRow({kCutSetParam, 0, {{0, 0, 0}}, kCutDone, {}});
    EXPECT_FALSE(m_player.IsPaused());

    RunRow({1340, 0, {}, kCutDone, {}});  // _cutscene2d_restart
    RunRow({kCutGetParam, 0, {{1, 0}}, kCutDone, {{0}}});
    RunRow({352, 0, {{0x105, 12}}, kCutDone, {}});  // _cutscene2d_setvalue: key's low 8 bits
    RunRow({352, 0, {{5, 13}}, kCutDone, {}});
    // 0x105 and 5 name the same key, so the second value replaces the first and one entry is left.
    EXPECT_EQ(m_player.GetSubtitleStyle(), (std::vector<std::pair<std::uint8_t, std::int32_t>>{{5, 13}}));
}

TEST_F(CutsceneCommandsTest, Preloads)
{
    RunRow({kCutPlay, 0, {{4}}, kCutDone, {}});
    RunRow({kCutPreload, 0, {{4}}, kCutDone, {}});  // the playing one is ignored
    RunRow({kCutPreload, 0, {{77}}, kCutDone, {}});  // so is an id without a definition
    EXPECT_EQ(m_player.GetPreloadCount(), 0u);
    RunRow({kCutPreload, 0, {{9}}, kCutDone, {}});
    // Asking again for a cutscene that is already preloaded adds nothing to the count.
    RunRow({kCutPreload, 0, {{9}}, kCutDone, {}});
    EXPECT_EQ(m_player.GetPreloadCount(), 1u);
    RunRow({813, 0, {}, kCutDone, {}});  // _cutscene2d_clearpreloaded
    EXPECT_EQ(m_player.GetPreloadCount(), 0u);

    // Without a player the commands answer as with nothing playing.
    m_sides.cutscenes = nullptr;
    RunRow({365, 0, {{}, {"a"}}, kCutDone, {{-1}}});
    RunRow({kCutStop, 0, {{0}}, kCutDone, {}});
    RunRow({kCutPreload, 0, {{9}}, kCutDone, {}});
}

// The counts of every row, with cutscene 4 playing (zeros name its first layer and the pause) and
// "a" for a layer name.
TEST_F(CutsceneCommandsTest, StackEffectsOfTheFamily)
{
    std::size_t swept = 0;
    for (const ManifestRow& row : ReadManifest()) {
        if (row.family != "game/2DCutsceneCommands")
            continue;
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.hasCounts && !row.pending);
        // Started anew for each row, since an earlier one may have stopped, paused or replaced it.
        ASSERT_TRUE(m_player.Play(4, false));
        StackImage in;
        // One value more than the row pops lies at the bottom of each stack, so a command that
        // takes too many shows up in the sizes instead of running into an empty stack.
        in.ints.assign(static_cast<std::size_t>(row.pops[0]) + 1, 0);
        // Play needs an id that has a definition, and 0 has none here.
        in.ints.back() = row.name == "_cutscene2d_play" ? 4 : 0;
        in.strings.assign(static_cast<std::size_t>(row.pops[1]) + 1, "a");
        Load(in);
        EXPECT_EQ(Run(static_cast<std::uint16_t>(row.opcode)).code, kCutDone);
        EXPECT_EQ(Stacks().ints.size(), in.ints.size() - row.pops[0] + row.pushes[0]);
        EXPECT_EQ(Stacks().strings.size(), in.strings.size() - row.pops[1] + row.pushes[1]);
        ++swept;
    }
    // Guards the loop itself: if the family name matched no row, the test would otherwise pass
    // without running anything.
    EXPECT_EQ(swept, 9u);
}

}  // namespace
}  // namespace kor::opcode::testing
