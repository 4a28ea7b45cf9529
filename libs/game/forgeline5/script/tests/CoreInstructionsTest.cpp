/*
 * Runs short script texts and checks the status, the error format and what is left on the stacks,
 * for branches, switches, locals, constants, strings, arrays, gosubs and variables. Most tests go
 * through RunText, which replaces script 1 and runs it from a cleared cache. Others call Start and
 * Execute themselves, because locals, stack counts and variable stores have to be set between the
 * two. The context keeps its stacks after a run, so results are read from it until the next Start.
 * The error format is shared and is overwritten by the next failure.
 */
#include "game/forgeline5/script/tests/ScriptTestBench.h"

#include "core/testing/CapturedLog.h"
#include "game/forgeline5/config/VarDomainStorage.h"

#include <algorithm>

namespace kor::game::testing {
namespace {

constexpr std::uint16_t kAddOpcode = 4;

// Test command: pops a and b, pushes a + b.
const ScriptError& AddInts(Client&, ScriptState& state)
{
    // Checked before the count drops, so a failing add leaves the stack as it found it.
    if (state.m_intCount < 2)
        return MakeScriptError("%s: Stack underflow", "add");
    state.m_intCount -= 2;
    // The sum lands in the slot of a. With 3 and 5 on the stack the count goes from 2 to 0, slot 0
    // becomes 3 + 5 = 8, and the count ends at 1.
    state.m_intStack[state.m_intCount] += state.m_intStack[state.m_intCount + 1];
    ++state.m_intCount;
    return kScriptContinue;
}

class CoreInstructionsTest : public ScriptTestBench {
protected:
    // A copy of the code and of the live part of the int stack, so it stays valid when a later run
    // changes the context.
    struct Outcome {
        std::int32_t code;
        std::vector<std::int32_t> ints;
    };

    // Runs a one-off script (id 1) and answers the status and the int stack.
    Outcome RunText(const std::string& text, std::uint32_t budget = 100000)
    {
        AddScript(1, text);
        cache.Clear();
        // The status is a reference to a shared object that the next failure rewrites, so its code
        // is copied out straight away.
        const ScriptError& status = Run(1, budget);
        return {status.code, std::vector<std::int32_t>(context.m_intStack.begin(),
                                                       context.m_intStack.begin() + context.m_intCount)};
    }

    // Puts AddInts behind opcode 4 for as long as the fixture lives; the recursive script in the
    // gosub test uses it to count down.
    ScopedCommandHandler m_add{kAddOpcode, &AddInts};
};

TEST_F(CoreInstructionsTest, IntAndLongBranchFamilies)
{
    struct Family {
        const char* intName;
        const char* longName;
        // The expected result for a, pushed first, and b, pushed last and so on top of the stack.
        bool (*taken)(std::int64_t, std::int64_t);
    };
    const Family families[] = {
        {"branch_not", "long_branch_not", [](std::int64_t a, std::int64_t b) { return a != b; }},
        {"branch_equals", "long_branch_equals", [](std::int64_t a, std::int64_t b) { return a == b; }},
        {"branch_less_than", "long_branch_less_than", [](std::int64_t a, std::int64_t b) { return a < b; }},
        {"branch_greater_than", "long_branch_greater_than", [](std::int64_t a, std::int64_t b) { return a > b; }},
        {"branch_less_than_or_equals", "long_branch_less_than_or_equals",
         [](std::int64_t a, std::int64_t b) { return a <= b; }},
        {"branch_greater_than_or_equals", "long_branch_greater_than_or_equals",
         [](std::int64_t a, std::int64_t b) { return a >= b; }},
    };
    // 3, 5 and 5, 3 show a swapped operand order, 4, 4 separates the strict comparisons from those
    // that include equality, and -1, 1 needs a signed comparison.
    const std::pair<std::int64_t, std::int64_t> pairs[] = {{3, 5}, {5, 3}, {4, 4}, {-1, 1}};
    for (const Family& family : families) {
        for (const auto& [a, b] : pairs) {
            for (bool isLong : {false, true}) {
                const std::string push = isLong ? "const_long " : "const_int ";
                const std::string text = push + std::to_string(a) + "\n" + push + std::to_string(b) + "\n" +
                                         (isLong ? family.longName : family.intName) +
                                         " taken\nconst_int 0\nreturn\ntaken:\nconst_int 1\nreturn\n";
                SCOPED_TRACE(text);
                const Outcome outcome = RunText(text);
                EXPECT_EQ(outcome.code, ScriptError::kContinue);
                EXPECT_EQ(outcome.ints, std::vector<std::int32_t>{family.taken(a, b) ? 1 : 0});
                // Both longs must be popped whether or not the branch is taken.
                EXPECT_EQ(context.m_longCount, 0u);
            }
        }
    }
    EXPECT_EQ(RunText("const_int 1\nbranch_if_true t\nconst_int 0\nreturn\nt:\nconst_int 9\nreturn\n").ints,
              std::vector<std::int32_t>{9});
    // Only the value 1 counts as true: 2 falls through to const_int 0.
    EXPECT_EQ(RunText("const_int 2\nbranch_if_true t\nconst_int 0\nreturn\nt:\nconst_int 9\nreturn\n").ints,
              std::vector<std::int32_t>{0});
    EXPECT_EQ(RunText("const_int 0\nbranch_if_false t\nconst_int 0\nreturn\nt:\nconst_int 9\nreturn\n").ints,
              std::vector<std::int32_t>{9});
}

TEST_F(CoreInstructionsTest, BranchTargetsStayInsideTheScript)
{
    // From pc 0 of two instructions the next instruction may be 0 (offset -1) or 1 (offset 0).
    EXPECT_EQ(RunText("branch 0\nreturn\n").code, ScriptError::kContinue);
    // Offset -1 leads back to the branch itself, which is a valid target, so only the budget of
    // 1000 ends this run.
    EXPECT_EQ(RunText("branch -1\nreturn\n", 1000).code, ScriptError::kBudgetExceeded);
    // The next instruction is pc + 1 + offset. In a script of two, offset 1 gives 2, just past the
    // end, and offset -2 gives -1. The two extreme offsets check that the sum does not wrap round
    // to a valid index in 32 bits. The last text branches from pc 2 to 8 in a script of four.
    for (const char* text : {"branch 1\nreturn\n", "branch -2\nreturn\n", "branch 0x7FFFFFFF\nreturn\n",
                             "branch -2147483648\nreturn\n", "const_int 1\nconst_int 1\nbranch_equals 5\nreturn\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RunText(text).code, ScriptError::kError);
        EXPECT_STREQ(GetLastScriptErrorFormat(), "Invalid branch");
    }
    // Running off the end without a return fails instead of reading past the instructions.
    EXPECT_EQ(RunText("const_int 1\n").code, ScriptError::kError);
}

TEST_F(CoreInstructionsTest, Switch)
{
    const std::string text = "push_int_local 0\nswitch 1:one 2:two\nconst_int 0\nreturn\n"
                             "one:\nconst_int 10\nreturn\ntwo:\nconst_int 20\nreturn\n";
    AddScript(1, ".locals 1 0 0\n" + text);
    // The value 3 has no case, so the run falls through to the const_int 0 after the switch.
    for (const auto& [value, expected] : std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 10}, {2, 20}, {3, 0}}) {
        const LoadResult* status = nullptr;
        Start(cache.Get(status, 1));
        // Set after Start, which begins the run with fresh locals.
        context.m_intLocals[0] = value;
        EXPECT_EQ(runner.Execute(context, 100).code, ScriptError::kContinue);
        ASSERT_EQ(context.m_intCount, 1u);
        EXPECT_EQ(context.m_intStack[0], expected) << value;
    }
    // A table number the script lacks, and a case leading outside the script.
    EXPECT_EQ(RunText("const_int 1\n1904 3\nreturn\n").code, ScriptError::kError);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: Invalid switch table: %i");
    EXPECT_EQ(RunText(".table 1:40\nconst_int 1\n1904 0\nreturn\n").code, ScriptError::kError);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "Invalid branch");
}

TEST_F(CoreInstructionsTest, LocalsConstantsAndStrings)
{
    // The .locals line gives the counts of int, string and long locals in that order. Int local 1
    // gets 7 and local 0 is never written, so the two pushes leave 7 and 0.
    const Outcome ints = RunText(".locals 2 0 1\nconst_int 7\npop_int_local 1\npush_int_local 1\npush_int_local 0\n"
                                 "const_long -9\npop_long_local 0\npush_long_local 0\nreturn\n");
    EXPECT_EQ(ints.code, ScriptError::kContinue);
    EXPECT_EQ(ints.ints, (std::vector<std::int32_t>{7, 0}));
    ASSERT_EQ(context.m_longCount, 1u);
    EXPECT_EQ(context.m_longStack[0], -9);
    // push_constant_int pushes its own operand's 32 bits: all set is -1.
    EXPECT_EQ(RunText("2229 -1\n2229 2147483647\nreturn\n").ints, (std::vector<std::int32_t>{-1, 2147483647}));

    // join_string takes the given number of strings and joins them in the order they were pushed.
    // Three make "xyz", two copies of the local make "xyzxyz", and a count of 0 pushes an empty
    // string, so two entries remain.
    EXPECT_EQ(RunText(".locals 0 1 0\nconst_string x\nconst_string y\nconst_string z\njoin_string 3\n"
                      "pop_string_local 0\npush_string_local 0\npush_string_local 0\njoin_string 2\n"
                      "join_string 0\nreturn\n")
                  .code,
              ScriptError::kContinue);
    ASSERT_EQ(context.m_stringCount, 2u);
    EXPECT_EQ(context.m_stringStack[0].GetString(), "xyzxyz");
    EXPECT_EQ(context.m_stringStack[1].GetString(), "");

    struct Failure {
        const char* text;
        const char* format;
    };
    // The pop_string_local row has neither the local nor a string to pop, and the local index is
    // what gets reported, so the index is checked before the stack. The last row expects a bare
    // "%s" because the reference lookup words its own message, which is passed on as an argument.
    const Failure failures[] = {
        {".locals 1 0 0\npush_int_local 1\nreturn\n", "%s: Invalid local index: %i"},
        {".locals 1 0 0\npush_int_local -1\nreturn\n", "%s: Invalid local index: %i"},
        {".locals 0 0 0\npop_string_local 0\nreturn\n", "%s: Invalid local index: %i"},
        {".locals 1 0 0\npop_int_local 0\nreturn\n", "%s: Stack underflow"},
        {"pop_long_discard\nreturn\n", "%s: Stack underflow"},
        {"pop_string_discard\nreturn\n", "%s: Stack underflow"},
        {"const_string a\njoin_string 2\nreturn\n", "%s: Stack underflow"},
        {"const_kind 3\nreturn\n", "%s: Invalid constant"},
        {"904\nreturn\n", "%s: Invalid constant"},
        {"branch_equals 0\nreturn\n", "%s: Stack underflow"},
        {"const_long 1\nlong_branch_less_than 0\nreturn\n", "%s: Stack underflow"},
        {"push_var_via_reference\nreturn\n", "%s: Stack underflow"},
        {"const_int -1\npush_var_via_reference\nreturn\n", "%s"},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.text);
        EXPECT_EQ(RunText(failure.text).code, ScriptError::kError);
        EXPECT_STREQ(GetLastScriptErrorFormat(), failure.format);
    }
}

TEST_F(CoreInstructionsTest, StringConstantRefusedAt999)
{
    AddScript(1, "const_string s\nreturn\n");
    // With 998 entries the push succeeds and makes 999; with 999 it is refused and the count does
    // not move. Both rows therefore end at 999.
    for (const auto& [before, code] : std::vector<std::pair<std::uint32_t, std::int32_t>>{{998, 0}, {999, 5}}) {
        const LoadResult* status = nullptr;
        Start(cache.Get(status, 1));
        // Setting the count alone is enough, because pushing a constant does not depend on the
        // entries below it.
        context.m_stringCount = before;
        EXPECT_EQ(runner.Execute(context, 10).code, code) << before;
        EXPECT_EQ(context.m_stringCount, 999u);
    }
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: Stack overflow");
    // Every other push checks the full stack too.
    const LoadResult* status = nullptr;
    AddScript(2, "const_int 1\nreturn\n");
    Start(cache.Get(status, 2));
    context.m_intCount = ScriptState::kStackSize;
    EXPECT_EQ(runner.Execute(context, 10).code, ScriptError::kError);
    // The refused push must not change the count either.
    EXPECT_EQ(context.m_intCount, ScriptState::kStackSize);
}

// Scripts cannot make strings without bound: the doubling loop (five instructions a turn) stops at
// the length cap and copies of a longest string stop at the state's memory cap, each failing with
// status 5, its trace and log line, the state holding no more than the cap when the failure is
// reported; the next script on the context starts from little.
TEST_F(CoreInstructionsTest, StringMemoryStopsAtItsCaps)
{
    std::size_t heldAtReport = 0;
    std::size_t longestAtReport = 0;
    // Replaces the sink for this test and measures inside the callback, because the strings are
    // released once the run has ended. The lambda refers to locals of this test, and the sink is
    // cleared again further down.
    runner.SetErrorSink([&](std::string_view text, const core::CallStackBlock*, std::uint32_t) {
        traces.emplace_back(text);
        heldAtReport = context.CountHeldBytes();
        longestAtReport = 0;
        for (const ScriptValue* values : {context.m_stringStack.data(), context.m_stringLocals.data()}) {
            // Goes over the full arrays and not only the live entries, since a slot above the
            // count can still hold a string. Slots of another type are skipped before GetString is
            // called.
            const std::size_t count = values == context.m_stringStack.data() ? context.m_stringStack.size()
                                                                             : context.m_stringLocals.size();
            for (std::size_t i = 0; i < count; ++i)
                if (values[i].GetType() == Variant::Type::String)
                    longestAtReport = std::max(longestAtReport, values[i].GetString().size());
        }
    });
    AddScript(1, ".locals 0 1 0\nconst_string x\npop_string_local 0\nloop:\npush_string_local 0\n"
                 "push_string_local 0\njoin_string 2\npop_string_local 0\nbranch loop\n");
    EXPECT_EQ(Run(1, 500000).code, ScriptError::kError);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: String memory over the script's budget");
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "S 1 301");  // join_string, in script 1
    // 1, 2, 4, ... bytes: the 20th join makes the longest string the cap allows, the 21st is refused.
    EXPECT_EQ(runner.m_instructionCount, 2u + 20u * 5u + 3u);
    // Starting from one byte, 20 doublings make 1,048,576 bytes. The 21st would make 2,097,152 and
    // is refused before such a string exists.
    EXPECT_EQ(longestAtReport, ScriptState::kMaxStringLength);
    EXPECT_LE(heldAtReport, ScriptState::kMaxHeldBytes);
    // Measured after the run, this shows that a failed script's strings do not stay with the
    // context.
    EXPECT_LT(context.CountHeldBytes(), ScriptState::kMaxHeldBytes / 4);

    // Emptied so that the size check below counts only the failure of script 2.
    traces.clear();
    AddScript(2, ".locals 0 1 0\nloop:\npush_string_local 0\nbranch loop\n");
    const LoadResult* status = nullptr;
    Start(cache.Get(status, 2));
    // As a request's argument would fill it.
    context.m_stringLocals[0].SetString(std::string(ScriptState::kMaxStringLength, 'x'));
    // The local was filled directly and not by an instruction, so its bytes have to be reported by
    // hand to count against the memory cap.
    context.NoteHeldBytes(ScriptState::kMaxStringLength);
    EXPECT_EQ(runner.Execute(context, 500000).code, ScriptError::kError);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: String memory over the script's budget");
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "S 2 1796");  // push_string_local, in script 2
    EXPECT_LE(heldAtReport, ScriptState::kMaxHeldBytes);
    // Each turn adds one more string of the longest length, and the run stops at the first copy
    // that no longer fits. What is held is therefore less than one such length below the cap.
    EXPECT_GT(heldAtReport, ScriptState::kMaxHeldBytes - ScriptState::kMaxStringLength);

    // Without a sink the trace is a warning line; a short script then runs on the same context.
    runner.SetErrorSink({});
    // Capturing starts before the run and Take follows it, so the single expected line belongs to
    // this failure.
    core::testing::CapturedLog& log = core::testing::CapturedLog::Start();
    EXPECT_EQ(Run(1, 500000).code, ScriptError::kError);
    const std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("client script failed: S 1 301")) << lines[0];
    AddScript(3, ".locals 0 1 0\nconst_string y\npop_string_local 0\nreturn\n");
    // Script 3 stores a single byte; it would fail here if the strings of the failed run still
    // counted against the cap.
    EXPECT_EQ(Run(3).code, ScriptError::kContinue);
}

TEST_F(CoreInstructionsTest, LocalArrays)
{
    struct Case {
        const char* text;
        std::int32_t code;
        std::vector<std::int32_t> ints;
    };
    // The operand of define_array holds the array number in its high 16 bits and the element type
    // in its low 16 bits. 0x2000C is array 2 with type 12, whose elements start at -1, while type
    // 0 starts at 0. Sizes from 0 to 5000 are accepted. For pop_array_int the index is pushed
    // first and the value second. push_array_int_and_index leaves the value below the index,
    // giving 8, 2, and push_array_int_leave_index_on_stack leaves the index below the value,
    // giving 1, 0.
    const Case cases[] = {
        {"const_int 5000\ndefine_array 0\nreturn\n", 0, {}},
        {"const_int 5001\ndefine_array 0\nreturn\n", 5, {}},
        {"const_int -1\ndefine_array 0\nreturn\n", 5, {}},
        {"const_int 1\ndefine_array 0x50000\nreturn\n", 5, {}},  // array 5 does not exist
        {"const_int 3\ndefine_array 0\nconst_int 2\npush_array_int 0\nreturn\n", 0, {0}},
        {"const_int 3\ndefine_array 0x2000C\nconst_int 2\npush_array_int 2\nreturn\n", 0, {-1}},
        {"const_int 3\ndefine_array 0\nconst_int 3\npush_array_int 0\nreturn\n", 5, {}},
        {"const_int 3\ndefine_array 0\nconst_int -1\npush_array_int 0\nreturn\n", 5, {}},
        {"const_int 3\ndefine_array 0\nconst_int 0\npush_array_int 1\nreturn\n", 5, {}},  // array 1 has size 0
        {"const_int 3\ndefine_array 0\nconst_int 0\npush_array_int 7\nreturn\n", 5, {}},
        {"const_int 3\ndefine_array 0\nconst_int 1\nconst_int 42\npop_array_int 0\nconst_int 1\npush_array_int 0\n"
         "return\n",
         0, {42}},
        {"const_int 3\ndefine_array 0\nconst_int 2\nconst_int 8\npop_array_int 0\nconst_int 2\n"
         "push_array_int_and_index 0\nreturn\n",
         0, {8, 2}},
        {"const_int 3\ndefine_array 0\nconst_int 2\nconst_int 8\npop_array_int_leave_value_on_stack 0\nreturn\n", 0, {8}},
        {"const_int 3\ndefine_array 0\nconst_int 1\npush_array_int_leave_index_on_stack 0\nreturn\n", 0, {1, 0}},
        {"const_int 3\ndefine_array 0\nconst_int 5\nconst_int 8\npop_array_int 0\nreturn\n", 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome outcome = RunText(c.text);
        EXPECT_EQ(outcome.code, c.code);
        // The ints are compared only on success. For a failure the test wants an array error, so
        // an unrelated one such as an underflow does not pass.
        if (c.code == 0)
            EXPECT_EQ(outcome.ints, c.ints);
        else
            EXPECT_TRUE(std::string(GetLastScriptErrorFormat()).find("Invalid array") != std::string::npos)
                << GetLastScriptErrorFormat();
    }
    // Redefining smaller keeps the storage and refills only the new size.
    RunText("const_int 3\ndefine_array 0x30000\nconst_int 1\ndefine_array 0x30005\nreturn\n");
    // The element storage may be longer than the array, so range checks have to use this size and
    // not the length of the storage.
    EXPECT_EQ(context.m_arraySizes[3], 1);
    EXPECT_GE(context.m_arrays[3].elements.size(), 3u);
}

TEST_F(CoreInstructionsTest, GosubKeepsCallerLocalsAndStopsAtFifty)
{
    // Script 2 (n): calls itself with n - 1 until n is 1; n nested calls in all.
    AddScript(2, R"(
        .locals 2 0 0
        .args 1 0 0
        const_int 99
        pop_int_local 1          # a local of this frame, overwritten in every frame
        push_int_local 0
        const_int 1
        branch_less_than_or_equals done
        push_int_local 0
        const_int -1
        4                        # add
        gosub_with_params 2
    done:
        return
    )");
    // The calls are counted without the outer script 1. A start value of 3 would run script 2 with
    // 3, 2 and 1, so 50 gives exactly 50 nested calls and 51 asks for one too many.
    for (const auto& [calls, code] : std::vector<std::pair<int, std::int32_t>>{{50, 0}, {51, 5}}) {
        AddScript(1, ".locals 2 1 0\nconst_int 77\npop_int_local 1\nconst_string keep\npop_string_local 0\n"
                     "const_int " +
                         std::to_string(calls) +
                         "\ngosub_with_params 2\npush_int_local 1\npush_int_local 0\npush_string_local 0\nreturn\n");
        cache.Clear();
        EXPECT_EQ(Run(1).code, code) << calls;
        if (code == 0) {
            // Each call writes 99 to its own local 1, yet the caller still reads 77 and 0. The int
            // argument was taken off the stack by the call, so only these two remain.
            EXPECT_EQ(std::vector<std::int32_t>(context.m_intStack.begin(), context.m_intStack.begin() + context.m_intCount),
                      (std::vector<std::int32_t>{77, 0}));
            EXPECT_EQ(context.m_stringStack[context.m_stringCount - 1].GetString(), "keep");
        } else {
            EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: More than maximum nested gosubs reached!");
        }
    }
    EXPECT_EQ(RunText("gosub_with_params 77\nreturn\n").code, ScriptError::kError);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: Could not find client script %d for gosub");
    // A callee taking more arguments than it has locals.
    AddScript(3, ".locals 1 0 0\n.args 2 0 0\nreturn\n");
    EXPECT_EQ(RunText("const_int 1\nconst_int 2\ngosub_with_params 3\nreturn\n").code, ScriptError::kError);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: Script %d takes more arguments than it has locals");
    // A callee whose arguments the stacks do not hold.
    EXPECT_EQ(RunText("gosub_with_params 2\nreturn\n").code, ScriptError::kError);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: Stack underflow");
}

// A store whose varbit writes never fit.
class RefusingStore final : public VarDomainStorage {
public:
    const ScriptValue& GetValue(const shared_ptr<config::VarType>&) override { return m_value; }
    void SetValue(const shared_ptr<config::VarType>&, const ScriptValue& value) override { m_value = value; }
    void SetVarbit(const shared_ptr<config::VarBitType>&, std::int32_t, bool* fitted) override
    {
        if (fitted)
            *fitted = false;
    }
    ScriptValue m_value{std::int32_t{0}};
};

TEST_F(CoreInstructionsTest, VariablesUseTheTableTheFlagSelects)
{
    // AddVar takes the domain, the id and the type. Type 0 is read as an int, 36 as a string and
    // 110 as a long, while type 50 is the one the runner cannot push.
    const shared_ptr<config::VarType> number = definitions.AddVar(2, 7, 0);
    const shared_ptr<config::VarType> text = definitions.AddVar(2, 8, 36);
    const shared_ptr<config::VarType> big = definitions.AddVar(2, 9, 110);
    const shared_ptr<config::VarType> place = definitions.AddVar(2, 10, 50);
    PlainVarStore primary;
    PlainVarStore secondary;
    primary.SetValue(number, ScriptValue(std::int32_t{5}));
    secondary.SetValue(number, ScriptValue(std::int32_t{6}));
    std::vector<std::pair<std::int32_t, std::int32_t>> marks;
    runner.SetLocalChangeMarker([&](std::int32_t kind, std::int32_t id) { marks.emplace_back(kind, id); });

    // The third number of push_var and pop_var selects the binding and is 0 when left out.
    // Variable 7 thus reads 5 from the primary store and 6 from the secondary, "hi" goes to the
    // primary and the long 12 to the secondary.
    AddScript(1, "push_var 2 7 0\npush_var 2 7 1\nconst_string hi\npop_var 2 8\nconst_long 12\npop_var 2 9 1\n"
                 "push_var 2 8\nreturn\n");
    const LoadResult* status = nullptr;
    Start(cache.Get(status, 1));
    context.m_bindings[0].Bind(2, &primary);
    context.m_bindings[1].Bind(2, &secondary);
    ASSERT_EQ(runner.Execute(context, 100).code, ScriptError::kContinue);
    EXPECT_EQ(std::vector<std::int32_t>(context.m_intStack.begin(), context.m_intStack.begin() + 2),
              (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(context.m_stringStack[0].GetString(), "hi");
    EXPECT_EQ(*secondary.Find(9), ScriptValue(std::int64_t{12}));
    // The write with flag 1 must not reach the primary store as well.
    EXPECT_EQ(primary.Find(9), nullptr);
    // Only the two pops leave marks, in the order they ran; the reads leave none.
    EXPECT_EQ(marks, (std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 8}, {1, 9}}));

    // No store bound, a variable that does not exist, an unsupported base type: the run fails and
    // pop_var pops nothing.
    for (const char* text : {"push_var 2 7 1\nreturn\n", "push_var 2 99\nreturn\n", "push_var 2 10\nreturn\n",
                             "const_int 4\npop_var 2 7 1\nreturn\n"}) {
        SCOPED_TRACE(text);
        AddScript(1, text);
        cache.Clear();
        Start(cache.Get(status, 1));
        // Only binding 0 is set, so the texts with flag 1 find no store; the one bound for the
        // first run must not carry over.
        context.m_bindings[0].Bind(2, &primary);
        EXPECT_EQ(runner.Execute(context, 100).code, ScriptError::kError);
    }
    // Looks at the last text only: the 4 is still on the stack after the refused pop_var.
    EXPECT_EQ(context.m_intCount, 1u);
}

TEST_F(CoreInstructionsTest, EmptyVariableConstantIsLookedUpWhenItRuns)
{
    AddScript(1, "push_var 2 7\nreturn\n");
    const LoadResult* status = nullptr;
    // The shared pointer keeps this decoded script, which is started below without loading it
    // again. The run can only succeed if the instruction looks the variable up itself.
    const shared_ptr<ClientScript> script = cache.Get(status, 1);  // decoded before the definition exists
    EXPECT_FALSE(*script->FindConstant(0)->GetVar());
    definitions.AddVar(2, 7, 0);
    PlainVarStore store;
    store.SetValue(definitions.vars[{2, 7}], ScriptValue(std::int32_t{31}));
    Start(script);
    context.m_bindings[0].Bind(2, &store);
    EXPECT_EQ(runner.Execute(context, 10).code, ScriptError::kContinue);
    EXPECT_EQ(context.m_intStack[0], 31);
}

TEST_F(CoreInstructionsTest, VariableReferences)
{
    const shared_ptr<config::VarType> number = definitions.AddVar(2, 7, 0);
    PlainVarStore store;
    store.SetValue(number, ScriptValue(std::int32_t{12}));
    context.m_bindings[0].Bind(2, &store);
    // Starts with a value, and error with a text, so the checks can see that a failed lookup
    // empties the one and replaces the other.
    ScriptValue out(std::int32_t{1});
    std::string error = "old";
    EXPECT_FALSE(context.GetVarValueViaReference(out, &definitions, -1, &error));
    EXPECT_EQ(error, "kor::game::ScriptState::GetVarValueViaReference: Uninitialised use of variable reference");
    EXPECT_TRUE(out.IsEmpty());
    // A reference holds the domain above bit 16 and the id in the low 16 bits, so this one asks
    // for variable 7 in domain 5.
    EXPECT_FALSE(context.GetVarValueViaReference(out, &definitions, 5 << 16 | 7, &error));
    EXPECT_EQ(error, "kor::game::ScriptState::GetVarValueViaReference: Could not find var 7 in domain 5");
    // The 1 in the top byte marks a varbit reference. When the varbit is missing, the message
    // names its id as a variable of domain 0.
    EXPECT_FALSE(context.GetVarValueViaReference(out, &definitions, 0x01000003, &error));  // no varbit 3
    EXPECT_EQ(error, "kor::game::ScriptState::GetVarValueViaReference: Could not find var 3 in domain 0");
    EXPECT_TRUE(context.GetVarValueViaReference(out, &definitions, 2 << 16 | 7, &error));
    EXPECT_EQ(out, ScriptValue(std::int32_t{12}));

    // The instruction pushes the value by its own kind.
    AddScript(1, "const_int 0x20007\npush_var_via_reference\nreturn\n");
    const LoadResult* status = nullptr;
    Start(cache.Get(status, 1));
    context.m_bindings[0].Bind(2, &store);
    ASSERT_EQ(runner.Execute(context, 10).code, ScriptError::kContinue);
    ASSERT_EQ(context.m_intCount, 1u);
    EXPECT_EQ(context.m_intStack[0], 12);
    context.m_bindings[0].Bind(2, &store);

    // Typed push and pop: a coordinate travels on the string stack.
    context.m_intCount = 0;
    const ScriptValue place(Variant::Coordinate{1, 2.0f, 3.0f, 4.0f});
    EXPECT_EQ(ScriptRunner::PushValueOfType(context, GetBaseVarType(place), place).code, 0);
    ScriptValue back;
    EXPECT_EQ(ScriptRunner::PopValueOfType(context, config::GetValueTypeHandler(3), back).code, 0);
    // Comparing the whole value shows that the coordinate's fields survive the way through the
    // stack.
    EXPECT_EQ(back, place);
    EXPECT_EQ(ScriptRunner::PushValueOfType(context, nullptr, place).code, 5);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: Could not push value - no BaseVarType provided.");
    EXPECT_EQ(ScriptRunner::PopValueOfType(context, nullptr, back).code, 5);
    EXPECT_EQ(ScriptRunner::PopValueOfType(context, config::GetValueTypeHandler(0), back).code, 5);  // empty

    // Popping a run of arguments: pointers oldest first.
    context.m_intCount = 0;
    for (std::int32_t v : {10, 20, 30})
        context.m_intStack[context.m_intCount++] = v;
    std::vector<const std::int32_t*> args;
    // args receives pointers, not copies. They are read after the pop has already lowered the
    // count to 0, so the values must outlast the pop; read them before pushing anything else.
    ASSERT_TRUE(context.PopIntArgs(3, args));
    EXPECT_EQ(*args[0], 10);
    EXPECT_EQ(*args[2], 30);
    EXPECT_EQ(context.m_intCount, 0u);
    // With nothing left on the stack, asking for one argument fails instead of going below zero.
    EXPECT_FALSE(context.PopIntArgs(1, args));
}

}  // namespace
}  // namespace kor::game::testing
