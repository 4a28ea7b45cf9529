/*
 * Pins the opcode table, the handlers shared between commands and the shared status objects that
 * runs return. RegisterCommands fills a table that is compared with a list of wide opcodes, and
 * one-line scripts then run single opcodes through the bench's cache, runner and context. Those
 * tests replace script 1, clear the cache, call Start, put values on the stacks and only then
 * Execute. The last error format is shared between runs, so it is read right after the failure it
 * belongs to.
 */
#include "game/forgeline5/script/tests/ScriptTestBench.h"

#include <set>

namespace kor::game::testing {
namespace {

// Kept in ascending order for reading only, since the test copies it into a set. An opcode that
// gains or loses its wide operand must be changed here too.
constexpr std::uint16_t kWide[] = {82,   207,  301,  371,  413,  484,  558,  591,  606,  618,  742,  759,  769,
                                   781,  895,  904,  906,  1098, 1112, 1207, 1294, 1346, 1366, 1379, 1438, 1573,
                                   1600, 1726, 1748, 1796, 1879, 1904, 2074, 2082, 2146, 2214, 2229};

TEST(CommandTableTest, FreshTableIsUnregisteredAndRegistrationFillsEveryOpcode)
{
    opcode::CommandTable table;
    for (const opcode::CommandEntry& entry : table.entries) {
        EXPECT_EQ(entry.opcode, 0xFFFF);
        EXPECT_FALSE(entry.wideOperand);
        EXPECT_EQ(entry.handler, nullptr);
    }
    opcode::RegisterCommands(table);
    opcode::RegisterCommands(table);  // again: same values
    std::set<std::uint16_t> wide;
    // A handler is expected for opcodes such as 80 and 1782 as well, although running those ends
    // with kNoHandler in a later test.
    for (std::uint32_t n = 0; n < opcode::kOpcodeCount; ++n) {
        EXPECT_EQ(table.entries[n].opcode, n);
        EXPECT_NE(table.entries[n].handler, nullptr) << n;
        if (table.entries[n].wideOperand)
            wide.insert(static_cast<std::uint16_t>(n));
    }
    // Comparing whole sets fails both for a wide opcode that the list lacks and for a listed one
    // that is registered as narrow.
    EXPECT_EQ(wide, std::set<std::uint16_t>(std::begin(kWide), std::end(kWide)));
    EXPECT_TRUE(table.entries[2229].wideOperand);
    EXPECT_FALSE(table.entries[1927].wideOperand);
    // The pairs of one command share a handler; distinct shared effects do not.
    EXPECT_EQ(table.entries[8].handler, table.entries[2061].handler);
    EXPECT_EQ(table.entries[1248].handler, table.entries[1968].handler);
    // These two must stay apart because their effects differ: in the cases below, 8 pushes 0 and
    // 177 pushes 1.
    EXPECT_NE(table.entries[8].handler, table.entries[177].handler);
}

class SharedEffectTest : public ScriptTestBench {};

TEST_F(SharedEffectTest, SharedHandlersChangeOnlyTheirStacks)
{
    struct Case {
        std::uint16_t opcode;
        std::vector<std::int32_t> intsAfter;  // from 10, 20, 30 on the int stack
        std::uint32_t stringsAfter;           // from "a", "b" on the string stack
    };
    // Each row gives the net effect. Opcode 1842 drops the 30, 783 pushes -1 and takes one string,
    // and 1019 replaces 20 and 30 with five times -1, so the count goes from 3 to 6.
    const Case cases[] = {
        {8, {10, 20, 30, 0}, 2},         {2061, {10, 20, 30, 0}, 2},  {1842, {10, 20}, 2},
        {145, {10, 20, 30}, 2},          {177, {10, 20, 30, 1}, 2},   {355, {10, 20, 30, -1}, 2},
        {536, {10, 20, 3}, 2},           {233, {10, 20, -1}, 2},      {701, {10}, 2},
        {22, {10, 20}, 3},               {1248, {10, 20, 30}, 1},     {411, {}, 2},
        {1090, {10, 20, 0}, 2},          {251, {10, 0}, 2},           {1019, {10, -1, -1, -1, -1, -1}, 2},
        {783, {10, 20, 30, -1}, 1},      {51, {10, 20, 30}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opcode);
        AddScript(1, std::to_string(c.opcode) + "\nreturn\n");
        // Script id 1 is reused for each row, so the cached script of the row before has to go.
        cache.Clear();
        const LoadResult* status = nullptr;
        const shared_ptr<ClientScript> script = cache.Get(status, 1);
        ASSERT_TRUE(script);
        Start(script);
        // Filled after Start, because a new run begins with empty stacks.
        context.m_intStack[0] = 10;
        context.m_intStack[1] = 20;
        context.m_intStack[2] = 30;
        context.m_intCount = 3;
        context.m_stringStack[0].SetString("a");
        context.m_stringStack[1].SetString("b");
        context.m_stringCount = 2;
        EXPECT_EQ(runner.Execute(context, 10).code, ScriptError::kContinue);
        EXPECT_EQ(std::vector<std::int32_t>(context.m_intStack.begin(), context.m_intStack.begin() + context.m_intCount),
                  c.intsAfter);
        EXPECT_EQ(context.m_stringCount, c.stringsAfter);
    }
}

TEST_F(SharedEffectTest, NoHandlerOpcodesAndPlaceholdersEndTheScript)
{
    for (std::uint16_t op : {80, 1782}) {
        AddScript(1, std::to_string(op) + "\nreturn\n");
        cache.Clear();
        EXPECT_EQ(Run(1).code, ScriptError::kNoHandler) << op;
    }
    AddScript(1, "0\nreturn\n");  // a command whose family is not built yet
    cache.Clear();
    EXPECT_EQ(Run(1).code, ScriptError::kError);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: Command %d is not available");
    // A shared handler never reads below its stack.
    AddScript(1, "1842\nreturn\n");
    cache.Clear();
    EXPECT_EQ(Run(1).code, ScriptError::kError);
    // The count stays at 0, so a failed pop leaves the stack as it was.
    EXPECT_EQ(context.m_intCount, 0u);
    AddScript(1, "51\nreturn\n");  // the top string entry must hold a string
    cache.Clear();
    const LoadResult* status = nullptr;
    Start(cache.Get(status, 1));
    // One entry is enough for opcode 51, which takes a single string in the cases above, so the
    // failure here comes from the integer in the slot and not from the count.
    context.m_stringStack[0] = ScriptValue(std::int32_t{4});
    context.m_stringCount = 1;
    EXPECT_EQ(runner.Execute(context, 10).code, ScriptError::kError);
}

TEST(ScriptErrorTest, TwoFailuresLeaveOneCaptureRecord)
{
    EXPECT_EQ(&MakeScriptError("%s: first", "x"), &kScriptError);
    ASSERT_NE(kScriptError.callStack, nullptr);
    // A borrowed pointer, read only until the next failure replaces the capture it points into.
    const core::CallStackBlock* first = kScriptError.callStack.get();
    EXPECT_GT(first->frameCount, 0);
    EXPECT_LE(first->frameCount, core::kMaxCallStackFrames);
    MakeScriptError("%s: second %d", "x", 2);
    ASSERT_NE(kScriptError.callStack, nullptr);
    EXPECT_STREQ(GetLastScriptErrorFormat(), "%s: second %d");
    // The arguments "x" and 2 are not formatted into a message at this point; only the format is
    // kept.
    EXPECT_TRUE(kScriptError.message.empty());
    EXPECT_EQ(&MakeScriptStop("%s", "x"), &kScriptStopQuietly);
    // These statuses are expected to carry no capture, even after the failures and the stop made
    // above.
    for (const ScriptError* other : {&kScriptContinue, &kScriptSuspend, &kScriptBudgetExceeded, &kScriptNoHandler,
                                     &kScriptStopQuietly})
        EXPECT_EQ(other->callStack, nullptr);
    EXPECT_EQ(kScriptBudgetExceeded.code, 2);
    EXPECT_EQ(kScriptStopQuietly.code, 4);
}

}  // namespace
}  // namespace kor::game::testing
