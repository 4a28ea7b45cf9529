#include "game/forgeline5/script/tests/ScriptTestBench.h"

#include "game/forgeline5/config/tests/CountingAllocator.h"

#include <stdexcept>

namespace kor::game::testing {
namespace {

class ScriptRunnerTest : public ScriptTestBench {};

TEST_F(ScriptRunnerTest, BudgetRunsExactlyThatManyInstructions)
{
    for (std::uint32_t budget : {1u, 2u, 3u, 4u, 1000u}) {
        AddScript(2, ".locals 1 0 0\ntop:\npush_instruction_count\npop_int_local 0\nbranch top\nreturn\n");
        cache.Clear();
        traces.clear();
        EXPECT_EQ(Run(2, budget).code, ScriptError::kBudgetExceeded);
        EXPECT_EQ(runner.m_instructionCount, budget + 1);
        // Pushes run as instructions 1, 4, 7, ...: budget 4 and 1000 end right after one, which
        // saw its own number (stack slots outlive the run).
        if (budget == 4 || budget == 1000) {
            EXPECT_EQ(context.m_intStack[0], static_cast<std::int32_t>(budget));
        }
        EXPECT_FALSE(context.m_inUse);
        EXPECT_EQ(context.m_script, nullptr);
        ASSERT_EQ(traces.size(), 1u);
        EXPECT_EQ(traces[0].rfind("S 2 ", 0), 0u) << traces[0];
    }
    AddScript(3, ".locals 1 0 0\npush_instruction_count\npush_instruction_count\nreturn\n");
    EXPECT_EQ(Run(3, 3).code, ScriptError::kContinue);  // two instructions and the return
    EXPECT_EQ(context.m_intStack[0], 1);
    EXPECT_EQ(context.m_intStack[1], 2);
}

TEST_F(ScriptRunnerTest, TracesNameTheScriptsAndTheOpcode)
{
    // Script 12 is called from 7 and fails at push_array_int (1573).
    AddScript(7, "gosub_with_params 12\nreturn\n");
    AddScript(12, "const_int 0\npush_array_int 0\nreturn\n");
    EXPECT_EQ(Run(7).code, ScriptError::kError);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "S 12 7 1573");
    EXPECT_EQ(traceFlags[0], 5u);
    EXPECT_GT(traceStacks[0], 0);  // the error record's capture

    // A script that calls itself is named in each of its frames: 7 calls 13 (1), which calls itself
    // (0), which calls 14, which fails.
    traces.clear();
    AddScript(7, "const_int 1\ngosub_with_params 13\nreturn\n");
    AddScript(13, ".locals 1 0 0\n.args 1 0 0\npush_int_local 0\nbranch_if_false last\nconst_int 0\n"
                  "gosub_with_params 13\nreturn\nlast:\ngosub_with_params 14\nreturn\n");
    AddScript(14, "const_int 0\npush_array_int 0\nreturn\n");
    cache.Clear();
    EXPECT_EQ(Run(7).code, ScriptError::kError);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "S 14 13 13 7 1573");

    // No script and no frames: "N", and 2236 before any fetch.
    ScriptRunner fresh(client, &cache, &definitions);
    std::vector<std::string> freshTraces;
    fresh.SetErrorSink([&](std::string_view text, const core::CallStackBlock*, std::uint32_t) {
        freshTraces.emplace_back(text);
    });
    ScriptRunner::ExecutionContext empty;
    fresh.ReportError(empty, kScriptNoHandler, "S", nullptr, 7);
    fresh.ReportError(empty, kScriptNoHandler, "S", nullptr, 8 | 7);  // bit 3: not sent
    EXPECT_EQ(freshTraces, std::vector<std::string>{"N 2236"});

    // Quiet ends and finished scripts report nothing.
    traces.clear();
    AddScript(3, "return\n");
    EXPECT_EQ(Run(3).code, ScriptError::kContinue);
    EXPECT_TRUE(traces.empty());
}

const ScriptError& Suspends(Client&, ScriptState&) { return kScriptSuspend; }
const ScriptError& Stops(Client&, ScriptState&) { return MakeScriptStop("%s", "stop"); }
const ScriptError& Throws(Client&, ScriptState&) { throw std::runtime_error("broken command"); }

TEST_F(ScriptRunnerTest, SuspendKeepsTheContextAndOtherEndsRelease)
{
    ScopedCommandHandler suspend(5, &Suspends);
    ScopedCommandHandler stop(6, &Stops);
    ScopedCommandHandler raise(9, &Throws);
    AddScript(1, "const_int 3\n5\nreturn\n");
    EXPECT_EQ(Run(1, 77).code, ScriptError::kSuspend);
    EXPECT_TRUE(context.m_inUse);
    EXPECT_EQ(context.m_pc, 0);  // the suspending instruction runs again on resumption
    ASSERT_EQ(runner.m_suspended.size(), 1u);
    EXPECT_EQ(runner.m_suspended[0].context, &context);
    EXPECT_EQ(runner.m_suspended[0].budget, 77u);
    EXPECT_TRUE(traces.empty());

    AddScript(2, "6\nreturn\n");
    EXPECT_EQ(Run(2).code, ScriptError::kStopQuietly);
    EXPECT_FALSE(context.m_inUse);
    EXPECT_TRUE(traces.empty());

    AddScript(3, "const_int 1\n9\nreturn\n");
    EXPECT_EQ(Run(3).code, ScriptError::kStopQuietly);
    EXPECT_FALSE(context.m_inUse);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "E 3 9");
    EXPECT_GT(traceStacks[0], 0);  // the fault's own stack
}

// A command that runs script 20 at once on a second context, as opening an interface would.
ScriptRunner::ExecutionContext* g_nestedContext = nullptr;
ScriptCache* g_nestedCache = nullptr;
int g_nestedRuns = 0;
const ScriptError& RunsNested(Client&, ScriptState& state)
{
    // Far more calls than the outer budget allows mean the outer count restarted.
    if (++g_nestedRuns > 1000)
        return MakeScriptError("%s: outer budget lost", "test");
    const LoadResult* status = nullptr;
    const shared_ptr<ClientScript> script = g_nestedCache->Get(status, 20);
    g_nestedContext->m_inUse = true;
    g_nestedContext->SizeLocals(*script);
    g_nestedContext->m_script = script;
    g_nestedContext->m_pc = -1;
    state.m_runner->Execute(*g_nestedContext, 1000000);
    return kScriptContinue;
}

TEST_F(ScriptRunnerTest, NestedRunDoesNotRestartTheOuterBudget)
{
    ScopedCommandHandler nested(10, &RunsNested);
    ScriptRunner::ExecutionContext second;
    g_nestedContext = &second;
    g_nestedCache = &cache;
    g_nestedRuns = 0;
    AddScript(20, ".locals 1 0 0\nconst_int 0\npop_int_local 0\nconst_int 0\npop_int_local 0\nreturn\n");
    // The outer loop calls the nested script for ever; its own budget must still end it.
    AddScript(1, "top:\n10\nbranch top\nreturn\n");
    EXPECT_EQ(Run(1, 100).code, ScriptError::kBudgetExceeded);
    EXPECT_EQ(runner.m_instructionCount, 101u);
    EXPECT_FALSE(second.m_inUse);
}

TEST_F(ScriptRunnerTest, CacheEvictsBeyondCapacityAndExpiresAfter500Ticks)
{
    scriptBytes.assign(1100, MakeKx5Buffer(AssembleScript("return\n").bytes));
    const LoadResult* status = nullptr;
    for (std::uint32_t id = 0; id < 1024; ++id)
        cache.Get(status, id);
    EXPECT_EQ(cache.GetSize(), 1024u);
    EXPECT_EQ(cache.GetFree(), 0);
    cache.Get(status, 1);      // used again: no longer the oldest
    cache.Get(status, 1024);   // the 1,025th
    EXPECT_EQ(cache.GetSize(), 1024u);
    EXPECT_FALSE(cache.Contains(0));
    EXPECT_TRUE(cache.Contains(1));
    EXPECT_TRUE(cache.Contains(2));

    // The entries' nodes and buckets are the cache's own: filling it and evicting never allocates.
    std::vector<shared_ptr<ClientScript>> made;
    for (std::int32_t id = 0; id < 1100; ++id)
        made.push_back(MakeShared<ClientScript>(id));
    cache.Clear();
    {
        config::testing::ScopedHeapCount heap;
        for (std::uint32_t id = 0; id < 1100; ++id)
            cache.Insert(made[id], id);
        cache.Insert(made[3], 1099);  // replaces the entry of its id
        EXPECT_EQ(heap.Count(), 0);
    }
    EXPECT_EQ(cache.GetSize(), 1024u);
    EXPECT_FALSE(cache.Contains(75));
    EXPECT_TRUE(cache.Contains(76));
    EXPECT_EQ(cache.Get(status, 1099), made[3]);

    cache.Clear();
    EXPECT_EQ(cache.GetFree(), ScriptCache::kCapacity);
    cache.Get(status, 5);                                 // stamped at tick t
    const shared_ptr<ClientScript> held = cache.Get(status, 6);  // held by a running state
    const std::uint64_t t = cache.GetTick();
    while (cache.GetTick() < t + 499)
        cache.Expire();
    EXPECT_TRUE(cache.Contains(5));
    cache.Expire();  // tick t + 500
    EXPECT_FALSE(cache.Contains(5));
    EXPECT_TRUE(cache.Contains(6));
    cache.Get(status, 7);
    while (cache.GetTick() < t + 1100)
        cache.Expire();
    EXPECT_TRUE(cache.Contains(6));   // still held elsewhere: passed over
    EXPECT_FALSE(cache.Contains(7));  // newer, and dropped behind it
}

}  // namespace
}  // namespace kor::game::testing

namespace kor::game::testing {
namespace {

class ScriptStateTest : public ScriptTestBench {};

TEST_F(ScriptStateTest, NewStateAndReset)
{
    ScriptRunner::ExecutionContext fresh;
    EXPECT_EQ(fresh.m_pc, -1);
    EXPECT_EQ(fresh.m_intCount + fresh.m_stringCount + fresh.m_longCount + fresh.m_depth, 0u);
    for (const ScriptValue& slot : fresh.m_stringStack)
        ASSERT_TRUE(slot.IsEmpty());
    for (const ScriptCallFrame& frame : fresh.m_frames)
        ASSERT_EQ(frame.pc, -1);

    // Reset empties the script, the bindings, the chat phrase and the context's filters; stacks,
    // their counts and the pc stay.
    AddScript(1, "return\n");
    const LoadResult* status = nullptr;
    Start(cache.Get(status, 1));
    PlainVarStore store;
    context.m_bindings[0].Bind(2, &store);
    context.m_bindings[1].Bind(2, &store);
    context.m_activeChatPhrase = std::make_unique<ScriptChatPhrase>();
    context.m_dbFilters.resize(2);
    context.m_intStack[0] = 42;
    context.m_intCount = 1;
    context.m_pc = 7;
    context.Reset();
    EXPECT_EQ(context.m_script, nullptr);
    EXPECT_EQ(context.m_bindings[0].Find(2), nullptr);
    EXPECT_EQ(context.m_bindings[1].Find(2), nullptr);
    EXPECT_EQ(context.m_activeChatPhrase, nullptr);
    EXPECT_TRUE(context.m_dbFilters.empty());
    EXPECT_EQ(context.m_subject, nullptr);
    EXPECT_EQ(context.m_intStack[0], 42);
    EXPECT_EQ(context.m_intCount, 1u);
    EXPECT_EQ(context.m_pc, 7);
}

TEST_F(ScriptStateTest, BindingTablesHoldTenDomains)
{
    PlainVarStore stores[12];
    VarDomainBinding& table = context.m_bindings[1];
    for (std::int32_t domain = 0; domain < 10; ++domain)
        EXPECT_TRUE(table.Bind(domain * 3, &stores[domain]));
    EXPECT_FALSE(table.Bind(31, &stores[10]));  // an eleventh domain finds no room
    EXPECT_TRUE(table.Bind(9, &stores[11]));     // a bound domain is replaced
    EXPECT_EQ(table.GetSize(), 10u);
    EXPECT_EQ(table.Find(31), nullptr);
    EXPECT_EQ(table.Find(9), &stores[11]);
    for (std::int32_t domain : {0, 1, 2, 4, 5, 6, 7, 8, 9})
        EXPECT_EQ(table.Find(domain * 3), &stores[domain == 3 ? 11 : domain]) << domain;
    EXPECT_EQ(context.m_bindings[0].Find(0), nullptr);
    table.Clear();
    EXPECT_EQ(table.Find(0), nullptr);
    EXPECT_TRUE(table.Bind(31, &stores[10]));
}

TEST_F(ScriptStateTest, ChatPhraseHasAValueForEachDynamicPart)
{
    auto phrase = MakeShared<config::QuickChatPhraseType>(14, nullptr);
    phrase->commands = {4, 6, 0};
    context.m_activeChatPhrase = std::make_unique<ScriptChatPhrase>(14, phrase);
    EXPECT_EQ(context.m_activeChatPhrase->phraseId, 14);
    EXPECT_EQ(context.m_activeChatPhrase->values, (std::vector<std::int32_t>{0, 0, 0}));
    EXPECT_EQ(context.m_activeChatPhrase->definition, phrase);
    phrase = {};
    ASSERT_TRUE(context.m_activeChatPhrase->definition);  // the record keeps it
    EXPECT_EQ(context.m_activeChatPhrase->definition->commands, (std::vector<std::int32_t>{4, 6, 0}));
}

bool g_secondarySeen = false;
const ScriptError& RecordsSecondary(Client&, ScriptState& state)
{
    g_secondarySeen = state.m_secondary;
    return kScriptContinue;
}

TEST_F(ScriptStateTest, OperandFlagOnlyForOne)
{
    ScopedCommandHandler narrow(11, &RecordsSecondary);
    ScopedCommandHandler wide(12, &RecordsSecondary, true);
    for (const auto& [text, expected] : std::vector<std::pair<std::string, bool>>{
             {"11 1", true}, {"11 2", false}, {"11 255", false}, {"12 -1", false}, {"12 1", true}, {"11 0", false}}) {
        SCOPED_TRACE(text);
        AddScript(1, text + "\nreturn\n");
        cache.Clear();
        g_secondarySeen = !expected;
        EXPECT_EQ(Run(1).code, ScriptError::kContinue);
        EXPECT_EQ(g_secondarySeen, expected);
    }
}

}  // namespace
}  // namespace kor::game::testing
