/*
 * Checks how the wrappers ByIdForm, ActiveForm and HookByIdForm find a component before they call
 * a command's body. Two small bodies note their calls in g_seen, and scoped handlers seat them on
 * an opcode while a test needs them. One test takes an assembled script through a suspension and
 * the next tick; the others load the stacks and run single opcodes. g_seen outlives a test and
 * decides whether SuspendsOnce suspends, so a test that uses it must clear it first.
 */
#include "content/kx5/Kx5Buffer.h"
#include "core/io/ByteReader.h"
#include "game/forgeline5/script/ClientScript.h"
#include "game/forgeline5/script/testing/ScriptAssembler.h"
#include "sk2client/commands/opcodes/ComponentForms.h"
#include "sk2client/commands/testing/CommandHarness.h"

#include <gtest/gtest.h>

namespace kor::opcode::testing {
namespace {

using game::ScriptError;

class CommandFormsTest : public CommandFixture {};

std::vector<const ui::Component*> g_seen;

// Suspends the first time (popping nothing), then pushes 1000 + its component's x.
const ScriptError& SuspendsOnce(const shared_ptr<ui::Component>& component, const shared_ptr<ui::Interface>&, Client&,
                                game::ScriptState& state)
{
    g_seen.push_back(component.Get());
    // The entry just added is counted, so size 1 means the first call since g_seen was cleared.
    if (g_seen.size() == 1)
        return game::kScriptSuspend;
    state.m_intStack[state.m_intCount++] = 1000 + component->m_layoutX;
    return game::kScriptContinue;
}

const ScriptError& NotesHookCall(const shared_ptr<ui::Component>&, game::HookProperties*, Client&, game::ScriptState&)
{
    // The null entry only marks the call: the test that seats this body expects g_seen to stay
    // empty.
    g_seen.push_back(nullptr);
    return game::kScriptContinue;
}

TEST_F(CommandFormsTest, SuspendingBodyRunsAgainNextTickWithTheIdOnTop)
{
    // A plain, narrow opcode; the seam sets its own command aside for the test and puts it back.
    constexpr std::uint16_t kTestOpcode = 126;
    ASSERT_FALSE(g_commandTable.entries[kTestOpcode].wideOperand);
    game::testing::ScopedCommandHandler seam(kTestOpcode, &ByIdForm<&SuspendsOnce>);
    const shared_ptr<ui::Component> target = ToyOfType(9);
    target->m_layoutX = 7;
    std::string error;
    // The instructions stand at 0 (push 99), 1 (push the id), 2 (the opcode) and 3 (return). The
    // 99 lies under the id to show that the form touches nothing below its own argument.
    const game::testing::AssembledScript assembled = game::testing::AssembleScript(
        "const_int 99\nconst_int " + std::to_string(IdOf(*target)) + "\n" + std::to_string(kTestOpcode) +
            "\nreturn\n",
        &error);
    ASSERT_TRUE(error.empty()) << error;
    auto script = MakeShared<game::ClientScript>(1);
    io::ByteReader reader(assembled.bytes);
    ASSERT_TRUE(script->Decode(reader, nullptr).IsReady());

    g_seen.clear();
    ScriptRunner::ExecutionContext& context = State();
    // The context is filled by hand as for a script about to start: locals sized for it, empty
    // stacks, and m_pc at -1 so that pc + 1 is the first instruction.
    context.m_inUse = true;
    context.SizeLocals(*script);
    context.m_script = script;
    context.m_intCount = context.m_stringCount = context.m_longCount = 0;
    context.m_pc = -1;
    ASSERT_EQ(m_runner->Execute(context, 1000).code, ScriptError::kSuspend);
    // The id has to be back on the stack, because the same instruction pops it again when it is
    // rerun.
    EXPECT_EQ((std::vector<std::int32_t>(context.m_intStack.begin(), context.m_intStack.begin() + context.m_intCount)),
              (std::vector<std::int32_t>{99, IdOf(*target)}));
    EXPECT_EQ(context.m_pc, 1);  // resumption runs from pc + 1, the suspended instruction
    m_runner->Tick();
    EXPECT_EQ(g_seen, (std::vector<const ui::Component*>{target.Get(), target.Get()}));
    // The id is gone and 1000 + 7 stands in its place, above the untouched 99.
    EXPECT_EQ((std::vector<std::int32_t>(context.m_intStack.begin(), context.m_intStack.begin() + context.m_intCount)),
              (std::vector<std::int32_t>{99, 1007}));
    EXPECT_FALSE(context.m_inUse);
}

TEST_F(CommandFormsTest, OperandOneSelectsTheSecondarySlot)
{
    const shared_ptr<ui::Component> primary = ToyOfType(9);
    const shared_ptr<ui::Component> secondary = ToyOfType(8);
    primary->m_layoutX = 1;
    secondary->m_layoutX = 2;
    SetActive(0, primary);
    SetActive(1, secondary);
    // Only 1 picks the secondary slot: 2 and 255 read the primary's x, so the operand is not
    // treated as a plain non-zero flag.
    for (std::int32_t operand : {0, 1, 2, 255}) {
        Load({});
        ASSERT_EQ(Run(1593, operand).code, ScriptError::kContinue);
        EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{operand == 1 ? 2 : 1}) << operand;
    }
    SetActive(0, {});
    SetActive(1, {});
}

// No component: id -1 (not looked up), an index past the table, an interface without components,
// an empty table entry, an empty slot. Each ends with status 5 before the body runs.
TEST_F(CommandFormsTest, NoComponentEndsTheScriptBeforeTheBody)
{
    game::testing::ScopedCommandHandler byId(5, &ByIdForm<&SuspendsOnce>);
    game::testing::ScopedCommandHandler active(6, &ActiveForm<&SuspendsOnce>);
    game::testing::ScopedCommandHandler hookById(7, &HookByIdForm<&NotesHookCall>);
    // Interface 103 has one empty record: it loads with an empty table entry.
    m_records.m_interfaces[103].push_back({});
    m_records.m_interfaces[103].push_back(ui::testing::WriteComponentRecord(ui::testing::LayerRecord()));
    g_seen.clear();
    // Taken after the setup, so that only lookups made by the command itself can change the count.
    const std::int32_t lookups = m_records.m_lookups;
    Load({{-1}});
    EXPECT_EQ(Run(5).code, ScriptError::kError);
    EXPECT_EQ(m_records.m_lookups, lookups) << "id -1 looks nothing up";
    const std::int32_t ids[] = {-1, ui::PackComponentId(kMounted, 500), ui::PackComponentId(4000, 0),
                                ui::PackComponentId(103, 0)};
    for (std::uint16_t opcode : {5, 7}) {
        for (std::int32_t id : ids) {
            Load({{42, id}});
            EXPECT_EQ(Run(opcode).code, ScriptError::kError) << id;
            // The id stays popped when the script ends in an error, unlike on a suspension, where
            // it is put back.
            EXPECT_EQ(Stacks().ints, std::vector<std::int32_t>{42});
        }
    }
    // Neither slot has been given a component here, so both operands meet an empty one.
    for (std::int32_t operand : {0, 1}) {
        Load({{42}});
        EXPECT_EQ(Run(6, operand).code, ScriptError::kError);
    }
    EXPECT_TRUE(g_seen.empty());
}

}  // namespace
}  // namespace kor::opcode::testing
