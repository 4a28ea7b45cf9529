#include "game/forgeline5/script/tests/ScriptTestBench.h"

#include <memory>
#include <tuple>

namespace kor::game::testing {
namespace {

constexpr std::uint16_t kCellsAddOpcode = 4;

std::int32_t WrappingAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Test command: pops b and a, pushes a + b; its int function is WrappingAdd.
const ScriptError& AddThroughTheState(Client&, ScriptState& state)
{
    if (state.m_intCount < 2)
        return MakeScriptError("%s: Stack underflow", "add");
    --state.m_intCount;
    state.m_intStack[state.m_intCount - 1] =
        WrappingAdd(state.m_intStack[state.m_intCount - 1], state.m_intStack[state.m_intCount]);
    return kScriptContinue;
}

// Everything a run leaves that can be seen.
struct SeenRun {
    std::int32_t code = 0;
    std::string message;
    std::uint32_t instructionCount = 0;
    std::int32_t pc = 0;
    std::uint32_t intCount = 0;
    std::vector<std::int32_t> slots;
    std::vector<std::int32_t> locals;
    std::uint32_t opcode = 0;
    bool secondary = false;
    std::vector<std::string> traces;

    auto Tie() const
    {
        return std::tie(code, message, instructionCount, pc, intCount, slots, locals, opcode, secondary, traces);
    }
    bool operator==(const SeenRun& other) const { return Tie() == other.Tie(); }
};

std::ostream& operator<<(std::ostream& out, const SeenRun& run)
{
    out << "code " << run.code << " '" << run.message << "' count " << run.instructionCount << " pc " << run.pc
        << " ints " << run.intCount << " opcode " << run.opcode << " secondary " << run.secondary << " locals";
    for (std::int32_t local : run.locals)
        out << ' ' << local;
    return out;
}

// The scripts below, run by the interpreter as it is and with every instruction through its handler.
class InterpreterCellsTest : public ScriptTestBench {
protected:
    // Runs script 1 from a stack of startInts marked entries; the slots above the count show what the
    // instructions wrote there.
    SeenRun RunSeen(std::uint32_t budget, std::uint32_t startInts)
    {
        const LoadResult* status = nullptr;
        const shared_ptr<ClientScript> script = cache.Get(status, 1);
        Start(script);
        std::fill(context.m_intLocals.begin(), context.m_intLocals.end(), 0);
        for (std::uint32_t i = 0; i < ScriptState::kStackSize; ++i)
            context.m_intStack[i] = -7000 - static_cast<std::int32_t>(i);
        context.m_intCount = startInts;
        traces.clear();
        runner.m_currentCommand = nullptr;
        const ScriptError& result = runner.Execute(context, budget);
        SeenRun seen;
        seen.code = result.code;
        seen.message = result.message;
        seen.instructionCount = runner.m_instructionCount;
        seen.pc = context.m_pc;
        seen.intCount = context.m_intCount;
        seen.slots.assign(context.m_intStack.begin(), context.m_intStack.begin() + 12);
        seen.slots.insert(seen.slots.end(), context.m_intStack.end() - 6, context.m_intStack.end());
        seen.locals = context.m_intLocals;
        seen.opcode = runner.m_currentCommand ? runner.m_currentCommand->opcode : 0xFFFFu;
        seen.secondary = context.m_secondary;
        seen.traces = traces;
        return seen;
    }

    // Every budget up to one past the run's end, from each start count.
    std::vector<SeenRun> RunAll()
    {
        std::vector<SeenRun> runs;
        for (const std::uint32_t startInts : {0u, 3u, 997u, 998u, 999u}) {
            const SeenRun whole = RunSeen(100000, startInts);
            const std::uint32_t last = std::min(whole.instructionCount + 1, 2000u);
            for (std::uint32_t budget = 0; budget <= last; ++budget)
                runs.push_back(RunSeen(budget, startInts));
            runs.push_back(whole);
        }
        return runs;
    }
};

TEST_F(InterpreterCellsTest, InPlaceAndFusedRunsLeaveWhatTheHandlersLeave)
{
    const std::vector<std::string> scripts = {
        // The counting loop (n = 6) and its fused runs.
        ".locals 3 0 0\nconst_int 6\npop_int_local 2\ntop:\npush_int_local 0\npush_int_local 2\n"
        "branch_greater_than_or_equals end\npush_int_local 0\nconst_int 1\n4\npop_int_local 0\npush_int_local 1\n"
        "push_int_local 0\n4\npop_int_local 1\nbranch top\nend:\nreturn\n",
        // Recursion through gosub: fib(5) (script 2).
        "const_int 5\ngosub_with_params 2\nreturn\n",
        // Every comparison in both fused forms, taken and not, and the plain branches.
        ".locals 2 0 0\nconst_int 3\npop_int_local 0\nconst_int 5\npop_int_local 1\n"
        "push_int_local 0\npush_int_local 1\nbranch_not a\na:\npush_int_local 0\npush_int_local 1\nbranch_equals b\n"
        "b:\npush_int_local 0\nconst_int 3\nbranch_less_than c\nc:\npush_int_local 1\nconst_int 3\n"
        "branch_greater_than d\nd:\npush_int_local 0\npush_int_local 1\nbranch_less_than_or_equals e\ne:\n"
        "push_int_local 1\nconst_int 9\nbranch_greater_than_or_equals f\nf:\nconst_int 1\nbranch_if_true g\ng:\n"
        "const_int 0\nbranch_if_false h\nh:\npush_int_local 1\nconst_int 2\n4\nreturn\n",
        // A jump into the middle of a fused run.
        ".locals 1 0 0\nbranch mid\npush_int_local 0\nmid:\nconst_int 4\npush_int_local 0\n4\npop_int_local 0\n"
        "push_int_local 0\nreturn\n",
        // An index beyond the locals inside a run, a jump out of the script inside a run.
        ".locals 1 0 0\npush_int_local 0\npush_int_local 1\nbranch_less_than x\nx:\nreturn\n",
        ".locals 1 0 0\npush_int_local 0\nconst_int 0\nbranch_equals 40\nreturn\n",
        ".locals 1 0 0\npush_int_local 0\nconst_int 1\n4\npop_int_local 3\nreturn\n",
        // The int function short of values, stepping past the last instruction, an empty callee.
        "const_int 1\n4\nreturn\n",
        ".locals 1 0 0\npush_int_local 0\nconst_int 1\n4\npop_int_local 0\n",
        "gosub_with_params 3\nreturn\n",
    };
    AddScript(2, ".locals 1 0 0\n.args 1 0 0\npush_int_local 0\nconst_int 2\nbranch_less_than small\n"
                 "push_int_local 0\nconst_int -1\n4\ngosub_with_params 2\npush_int_local 0\nconst_int -2\n4\n"
                 "gosub_with_params 2\n4\nreturn\nsmall:\npush_int_local 0\nreturn\n");
    AddScript(3, "");
    for (const std::string& text : scripts) {
        SCOPED_TRACE(text);
        AddScript(1, text);
        cache.Clear();
        std::vector<SeenRun> inPlace;
        {
            ScopedCommandHandler add(kCellsAddOpcode, &AddThroughTheState, false, &WrappingAdd);
            inPlace = RunAll();
        }
        std::vector<SeenRun> handlers;
        {
            // The same handlers, none run in place.
            std::vector<std::unique_ptr<ScopedCommandHandler>> plain;
            for (const char* name : {"push_int_local", "pop_int_local", "branch", "branch_not", "branch_equals",
                                     "branch_less_than", "branch_greater_than", "branch_less_than_or_equals",
                                     "branch_greater_than_or_equals", "branch_if_true", "branch_if_false", "return"}) {
                const auto op = static_cast<std::uint16_t>(OpcodeOfName(name));
                ASSERT_LT(OpcodeOfName(name), 2236) << name;
                const opcode::CommandEntry entry = opcode::g_commandTable.entries[op];
                plain.push_back(std::make_unique<ScopedCommandHandler>(op, entry.handler, entry.wideOperand));
            }
            const opcode::CommandEntry constant = opcode::g_commandTable.entries[2229];
            plain.push_back(std::make_unique<ScopedCommandHandler>(2229, constant.handler, constant.wideOperand));
            ScopedCommandHandler add(kCellsAddOpcode, &AddThroughTheState);
            handlers = RunAll();
        }
        for (std::size_t i = 0; i < std::min(inPlace.size(), handlers.size()); ++i)
            ASSERT_EQ(inPlace[i], handlers[i]) << "run " << i;
        ASSERT_EQ(inPlace.size(), handlers.size());
    }
}

TEST_F(InterpreterCellsTest, LocalsShorterThanTheScriptsGoThroughTheHandlers)
{
    // Whoever starts a script sizes its locals; when they are short, nothing reads past them.
    AddScript(1, ".locals 4 0 0\nconst_int 5\npop_int_local 3\npush_int_local 3\nreturn\n");
    const LoadResult* status = nullptr;
    Start(cache.Get(status, 1));
    context.m_intLocals.resize(2);
    context.m_intLocals.shrink_to_fit();
    EXPECT_EQ(runner.Execute(context, 100).code, ScriptError::kError);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: Invalid local index: %i");
    EXPECT_EQ(context.m_pc, 1);
}

int g_countedPushes = 0;
const ScriptError& CountedPush(Client&, ScriptState& state)
{
    ++g_countedPushes;
    state.m_intStack[state.m_intCount++] = 11;
    return kScriptContinue;
}

TEST_F(InterpreterCellsTest, CommandsInstalledAfterARunTakeOver)
{
    // Run once so that the script's cells exist; a handler put over an instruction run in place
    // afterwards is the one that runs.
    AddScript(1, ".locals 2 0 0\npush_int_local 0\npush_int_local 1\nbranch_less_than x\nx:\npush_int_local 1\n"
                 "return\n");
    EXPECT_EQ(Run(1).code, ScriptError::kContinue);
    EXPECT_EQ(context.m_intCount, 1u);
    EXPECT_EQ(context.m_intStack[0], 0);
    {
        ScopedCommandHandler counted(static_cast<std::uint16_t>(OpcodeOfName("push_int_local")), &CountedPush);
        g_countedPushes = 0;
        EXPECT_EQ(Run(1).code, ScriptError::kContinue);
        EXPECT_EQ(g_countedPushes, 3);
        EXPECT_EQ(context.m_intStack[0], 11);
    }
    g_countedPushes = 0;
    EXPECT_EQ(Run(1).code, ScriptError::kContinue);
    EXPECT_EQ(g_countedPushes, 0);
    EXPECT_EQ(context.m_intStack[0], 0);
}

}  // namespace
}  // namespace kor::game::testing
