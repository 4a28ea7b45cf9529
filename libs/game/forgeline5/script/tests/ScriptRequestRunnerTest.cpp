/*
 * Drives the script runner through hook requests, direct starts and ticks, and checks what the
 * scripts saw and in which order they ran. Small scripts call test commands that copy the running
 * state into two global lists, suspend the script or start another request. Tests then compare
 * those lists with the runner's queue, its suspended scripts and its contexts. The lists are
 * cleared before each fixture test, and again inside tests that make several separate runs.
 */
#include "game/forgeline5/script/tests/ScriptTestBench.h"
#include "ui/components/Component.h"
#include "ui/components/HookProperties.h"
#include "ui/components/Interface.h"
#include "ui/components/InterfaceList.h"

#include <array>
#include <string>
#include <vector>

namespace kor::game::testing {
namespace {

// A component that only carries its identity.
class IdentityComponent final : public ui::Component {
public:
    // An index or sub-index of 0xffff means that the component has none; the placeholder tests
    // expect -1 for it.
    IdentityComponent(std::uint16_t interfaceId, std::uint16_t index, std::uint16_t subIndex)
    {
        m_interfaceId = interfaceId;
        m_componentIndex = index;
        m_subIndex = subIndex;
    }
    std::uint8_t GetType() const override { return 0; }
    void Draw(ui::DrawContext*, std::int32_t, std::int32_t, float) override {}
    void Decode(io::ByteReader&, int) override {}
};

// What commands 7 (record), 5 (suspend while int local 0 counts down) and 8 (start a hook request
// for script 30 at once, from inside the run) saw.
struct RunRecord {
    std::int32_t script;
    std::vector<std::int32_t> ints;
    std::vector<std::string> strings;
    std::vector<std::int64_t> longs;
    std::uint64_t requestValue;
    std::int32_t hookDepth;
};
// Global because the command handlers are plain functions and can reach no fixture member.
std::vector<RunRecord> g_runs;
std::vector<std::pair<std::int32_t, std::uint32_t>> g_suspendPoints;  // (pc, instruction count)

// Copies the locals as they stand when the command runs, so a local that the script has counted
// down shows its changed value. A string local that holds no string is recorded as "-".
const ScriptError& Records(Client&, ScriptState& state)
{
    RunRecord record{state.m_script->GetId(), state.m_intLocals, {}, state.m_longLocals, state.m_requestValue,
                     state.m_hookDepth};
    for (const ScriptValue& text : state.m_stringLocals)
        record.strings.push_back(text.GetType() == Variant::Type::String ? text.GetString() : std::string("-"));
    g_runs.push_back(std::move(record));
    return kScriptContinue;
}

// Suspends as many times as local 0 says. The test uses the value before the decrement: starting
// at 1, the first call leaves 0 and suspends, the second leaves -1 and goes on. A start value of n
// therefore gives n suspensions and n + 1 entries in g_suspendPoints.
const ScriptError& SuspendsWhileCounting(Client&, ScriptState& state)
{
    g_suspendPoints.emplace_back(state.m_pc, state.m_runner->m_instructionCount);
    if (state.m_intLocals[0]-- > 0)
        return kScriptSuspend;
    return kScriptContinue;
}

// Passes the depth on plus one, which is how a recorded run shows whether it was started from
// inside another. The script with id 30 must have been added by the test that uses this command.
const ScriptError& StartsNestedRequest(Client&, ScriptState& state)
{
    ScriptReference reference;
    reference.scriptId = 30;
    state.m_runner->RunHookRequest(ScriptRequest(reference, 0, {}, state.m_hookDepth + 1), 1000);
    return kScriptContinue;
}

// Registers the test commands as members, so they are in place before SetUp adds the scripts that
// call them. Bare numbers in the script texts are these opcodes.
class ScriptRequestRunnerTest : public ScriptTestBench {
protected:
    void SetUp() override
    {
        ScriptTestBench::SetUp();
        g_runs.clear();
        g_suspendPoints.clear();
        // 1: counts down int local 0 through suspensions, then records; 2: records.
        AddScript(1, ".locals 2 0 0\nconst_int 0\n5\n7\nreturn\n");
        // Two int locals, one string and one long, so that a single request can show where
        // arguments of each kind land.
        AddScript(2, ".locals 2 1 1\n7\nreturn\n");
    }

    // Builds a request at depth 0 with request value 0. The list is taken by value, so its
    // elements can be moved out without touching the caller's arguments.
    static ScriptRequest Request(std::int32_t script, std::vector<ScriptValue> arguments = {},
                                 shared_ptr<ui::Component> component = {})
    {
        ScriptReference reference;
        reference.scriptId = script;
        for (ScriptValue& value : arguments)
            reference.arguments.push_back(std::move(value));
        return ScriptRequest(reference, 0, std::move(component), 0);
    }
    // Gives the order of recording, not of starting: a script that starts another before its own
    // command 7 appears after it.
    std::vector<std::int32_t> RunOrder() const
    {
        std::vector<std::int32_t> order;
        for (const RunRecord& run : g_runs)
            order.push_back(run.script);
        return order;
    }

    ScopedCommandHandler suspend{5, &SuspendsWhileCounting};
    ScopedCommandHandler record{7, &Records};
    ScopedCommandHandler nested{8, &StartsNestedRequest};
};

// Knows at most one interface. It gives null for another id and also while none is set, so the
// handle is tested before its id is read.
class OneInterfaceList final : public ui::InterfaceList {
public:
    shared_ptr<ui::Interface> GetInterface(std::int32_t id) override { return loaded && id == loaded->m_id ? loaded : nullptr; }
    shared_ptr<ui::Component> GetComponent(std::int32_t, std::uint16_t) override { return {}; }
    shared_ptr<ui::Interface> loaded;
};

// Load hooks run in component order, only where event 36 has a hook, each with the component's key
// as the subject and budget 5,000,000.
TEST_F(ScriptRequestRunnerTest, InterfaceLoadHooksRunInComponentOrder)
{
    OneInterfaceList interfaces;
    interfaces.loaded = ui::InterfacePool::Create(12, false);
    // Gives the component one hook that runs script 2, on the given event only.
    const auto hooked = [](std::uint16_t index, std::uint8_t event, std::vector<Variant> arguments) {
        auto component = MakeShared<IdentityComponent>(12, index, 0xffff);
        component->m_hooks = std::make_unique<HookProperties>();
        component->m_hooks->m_table.Set(event, ui::ScriptHook{2, std::move(arguments)});
        return ui::ChildEntry{0, component};
    };
    // Only entries 0 and 4 should run. Entry 1 has no hooks at all, entry 2 hooks another event,
    // and entry 3 holds no component, so the walk has to step over each of these.
    interfaces.loaded->m_components = {
        hooked(0, 36, {Variant(std::int32_t(0x80000003)), Variant(std::string_view("first"))}),
        ui::ChildEntry{0, MakeShared<IdentityComponent>(12, 1, 0xffff)},
        hooked(2, 5, {Variant(std::int32_t(99))}),
        ui::ChildEntry{},
        hooked(4, 36, {Variant(std::int32_t(7))}),
    };
    runner.SetInterfaceList(&interfaces);

    runner.RunInterfaceLoadHooks(13);  // not loaded
    EXPECT_TRUE(g_runs.empty());

    // Behind a suspended script the requests wait with their budget.
    runner.RunHookRequest(Request(1, {ScriptValue(1)}), 50);
    // Script 1 has just suspended with its counter at 0, so both hooks are queued instead of run,
    // which lets the test look at their budget and depth.
    runner.RunInterfaceLoadHooks(12);
    ASSERT_EQ(runner.GetHookQueue().size(), 2u);
    for (const ScriptRunner::QueuedHookRequest& queued : runner.GetHookQueue()) {
        EXPECT_EQ(queued.budget, ScriptRunner::kLoadHookBudget);
        EXPECT_EQ(queued.request.m_hookDepth, 0);
    }
    // The subject is the interface id in the high half and the component index in the low half: 12
    // << 16 | 4 = 786436.
    EXPECT_EQ(runner.GetHookQueue()[1].request.m_requestValue, std::uint64_t{12u << 16 | 4});
    runner.Tick();
    ASSERT_EQ(RunOrder(), (std::vector<std::int32_t>{1, 2, 2}));
    // The first argument was a placeholder for the component's packed id. Component 0 of interface
    // 12 gives 786432, the same number as its subject.
    EXPECT_EQ(g_runs[1].ints[0], 12 << 16);
    EXPECT_EQ(g_runs[1].strings[0], "first");
    EXPECT_EQ(g_runs[1].requestValue, std::uint64_t{12u << 16});
    EXPECT_EQ(g_runs[2].ints[0], 7);
}

// A counter of 2 takes three calls of the suspending command: one in the request itself (2 to 1),
// one in the first tick (1 to 0) and one in the second, which goes on to record.
TEST_F(ScriptRequestRunnerTest, SuspendedScriptResumesOnLaterTicksAndRequestsWaitBehindIt)
{
    runner.RunHookRequest(Request(1, {ScriptValue(2)}), 50);
    ASSERT_EQ(runner.m_suspended.size(), 1u);
    runner.RunHookRequest(Request(2), 50);
    EXPECT_EQ(runner.GetHookQueue().size(), 1u);

    runner.Tick();  // suspends again: the request still waits
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(runner.GetHookQueue().size(), 1u);
    runner.Tick();  // ends; the queue drains in the same tick
    EXPECT_EQ(RunOrder(), (std::vector<std::int32_t>{1, 2}));
    // The same instruction each time, each run with a fresh budget (the count restarts).
    ASSERT_EQ(g_suspendPoints.size(), 3u);
    // The suspending command is instruction 1, after the const_int at 0, and a resumed script runs
    // it again instead of the one after it. A count carried over between runs would have passed 2
    // by the third stop.
    for (const auto& [pc, count] : g_suspendPoints) {
        EXPECT_EQ(pc, 1);
        EXPECT_LE(count, 2u);
    }
    EXPECT_EQ(runner.GetContextsInUse(), 0u);
}

// Two contexts run the same script with different counters. Were each resumed on its own, the
// second would end a tick before the first; the test shows that it has to wait its turn.
TEST_F(ScriptRequestRunnerTest, ScriptsBehindOneThatSuspendsAgainWaitForTheNextTick)
{
    const LoadResult* status = nullptr;
    const shared_ptr<ClientScript> script = cache.Get(status, 1);
    ScriptRunner::ExecutionContext* a = runner.AcquireContext(script);
    // A direct start takes its context as it is, with no arguments to fill the locals, so the
    // counter is set by hand before the start.
    a->m_intLocals[0] = 2;
    runner.StartScript(script, 100, a);
    ScriptRunner::ExecutionContext* b = runner.AcquireContext(script);
    ASSERT_NE(a, b);
    b->m_intLocals[0] = 1;
    runner.StartScript(script, 100, b);
    ASSERT_EQ(runner.m_suspended.size(), 2u);

    runner.Tick();
    // The first script went from 1 to 0 and suspended again, which ended the resume step. Both
    // stay listed in their old order.
    ASSERT_EQ(runner.m_suspended.size(), 2u);
    EXPECT_EQ(runner.m_suspended[0].context, a);
    EXPECT_EQ(runner.m_suspended[1].context, b);
    // The start itself had brought it from 1 to 0. A resume would have left -1 and added a record.
    EXPECT_EQ(b->m_intLocals[0], 0);  // not resumed
    EXPECT_TRUE(g_runs.empty());
    runner.Tick();
    EXPECT_EQ(g_runs.size(), 2u);
    EXPECT_TRUE(runner.m_suspended.empty());
}

// The queue is built up in two stages: first with nothing suspended but entries still waiting,
// then with a script that suspends in the middle of a drain.
TEST_F(ScriptRequestRunnerTest, HookRequestsKeepArrivalOrderAndRequestsQueuedDuringTheDrainWait)
{
    // A queued request stays ahead of later ones even once nothing is suspended.
    runner.RunHookRequest(Request(1, {ScriptValue(1)}), 50);
    runner.RunHookRequest(Request(2, {ScriptValue(21)}), 50);
    ScriptRunner::ExecutionContext* suspended = runner.m_suspended[0].context;
    // Drops the suspended script without letting it end. Its context has to be reset and marked
    // free by hand too, or it would stay taken for the rest of the test.
    runner.m_suspended.clear();
    suspended->Reset();
    suspended->m_inUse = false;
    runner.RunHookRequest(Request(2, {ScriptValue(22)}), 50);
    EXPECT_TRUE(g_runs.empty());
    EXPECT_EQ(runner.GetHookQueue().size(), 2u);

    // Drained: script 1 suspends, so the request drained after it is queued again and runs on
    // the tick whose resume step ends clear. A request made by a running script while nothing
    // waits runs at once, one level deeper.
    AddScript(3, ".locals 2 0 0\n8\n7\nreturn\n");
    AddScript(30, ".locals 1 0 0\n7\nreturn\n");
    runner.RunHookRequest(Request(1, {ScriptValue(1)}), 50);
    runner.RunHookRequest(Request(3), 50);
    // The queue now holds script 2 with 21, script 2 with 22, script 1 and script 3. The first two
    // record, script 1 suspends, and script 3 goes back to the queue.
    runner.Tick();
    EXPECT_EQ(RunOrder(), (std::vector<std::int32_t>{2, 2}));
    EXPECT_EQ(g_runs[0].ints[0], 21);
    EXPECT_EQ(g_runs[1].ints[0], 22);
    ASSERT_EQ(runner.GetHookQueue().size(), 1u);
    EXPECT_EQ(runner.GetHookQueue()[0].request.m_scriptId, 3);
    runner.Tick();
    // Script 1 resumes with its counter at 0 and ends, then script 3 is drained. Its command 8
    // runs script 30 to the end before script 3 reaches its own command 7, so 30 is recorded
    // first.
    EXPECT_EQ(RunOrder(), (std::vector<std::int32_t>{2, 2, 1, 30, 3}));
    EXPECT_EQ(g_runs[3].hookDepth, 1);
    EXPECT_TRUE(runner.GetHookQueue().empty());
}

// Each case runs script 2 with one argument and reads int local 0. A placeholder is an ordinary
// int argument with a reserved value that the runner swaps for data of the request.
TEST_F(ScriptRequestRunnerTest, ArgumentsAndPlaceholdersFillTheLocals)
{
    const auto component = MakeShared<IdentityComponent>(std::uint16_t{12}, std::uint16_t{5}, std::uint16_t{9});
    const auto noIndex = MakeShared<IdentityComponent>(std::uint16_t{12}, std::uint16_t{0xffff}, std::uint16_t{0xffff});
    // The codes lie above the int32 range and become negative when cast: 0x80000003 turns into
    // -2147483645.
    const auto p = [](std::uint32_t code) { return ScriptValue(static_cast<std::int32_t>(code)); };
    struct Case {
        const char* name;
        ScriptValue argument;
        shared_ptr<ui::Component> component;
        std::int32_t expected;
    };
    // With component 12, index 5, the packed id is 12 << 16 | 5 = 786437. A missing component,
    // index or sub-index gives -1, not 0, because 0 is a valid index. The last case shows that an
    // ordinary number passes through unchanged.
    const Case cases[] = {
        {"packed id", p(0x80000003), component, 786437},
        {"no index", p(0x80000003), noIndex, -1},
        {"no component", p(0x80000003), {}, -1},
        {"sub-index", p(0x80000005), component, 9},
        {"no sub-index", p(0x80000005), noIndex, -1},
        {"sub-index without component", p(0x80000005), {}, -1},
        {"second component missing", p(0x80000006), component, -1},
        {"event value 7", p(0x80000004), component, 7},
        {"event value 1", p(0x80000001), component, 1},
        {"event value 3", p(0x80000008), component, 3},
        {"event value 6", p(0x8000000B), component, 6},
        {"plain", ScriptValue(7), component, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_runs.clear();
        ScriptRequest request = Request(2, {c.argument}, c.component);
        // Each event value equals its own position counted from 1, so the expected number tells
        // which of the seven a placeholder read.
        request.m_eventValues = {1, 2, 3, 4, 5, 6, 7};
        runner.RunHookRequest(request, 50);
        ASSERT_EQ(g_runs.size(), 1u);
        EXPECT_EQ(g_runs[0].ints[0], c.expected);
    }

    // Mixed kinds: a coordinate uses no local; only exact texts are replaced.
    g_runs.clear();
    const ScriptValue coordinate{Variant::Coordinate{}};
    // Each kind fills its own locals in order, so the 2 lands in int local 1 although it is the
    // fourth argument. The long, 1 << 40, would not survive being cut to 32 bits.
    ScriptRequest request = Request(2, {ScriptValue(1), coordinate, ScriptValue(std::string("a")), ScriptValue(2),
                                        ScriptValue(std::int64_t{1} << 40)});
    // Wider than 32 bits, so a truncated request value would show up as 3.
    request.m_requestValue = 0x500000003ull;
    runner.RunHookRequest(request, 50);
    AddScript(4, ".locals 0 3 0\n7\nreturn\n");
    ScriptRequest texts = Request(4, {ScriptValue(std::string("event_opbase")), ScriptValue(std::string("event_text")),
                                      ScriptValue(std::string("event_opbase2"))});
    texts.m_opBase = "Take";
    texts.m_eventText = "typed";
    runner.RunHookRequest(texts, 50);
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[0].ints, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(g_runs[0].strings, std::vector<std::string>{"a"});
    EXPECT_EQ(g_runs[0].longs, std::vector<std::int64_t>{std::int64_t{1} << 40});
    EXPECT_EQ(g_runs[0].requestValue, 0x500000003ull);
    EXPECT_EQ(g_runs[1].strings, (std::vector<std::string>{"Take", "typed", "event_opbase2"}));
}

// The forms whose events carry values fill only their fields; the rest is the basic form's.
TEST(ScriptRequestFormsTest, EachFormFillsItsEventFields)
{
    ScriptReference reference;
    reference.scriptId = 4;
    reference.arguments.push_back(ScriptValue(std::int32_t{1}));
    const auto component = MakeShared<IdentityComponent>(std::uint16_t{3}, std::uint16_t{4}, std::uint16_t{0xffff});
    struct Form {
        const char* name;
        ScriptRequest request;
        std::array<std::int32_t, 7> values;
        bool flag;
        const char* text;
    };
    // Values left out of a list are zero, so these rows also check that a form leaves the other
    // event values alone. The form for 6 and 5 takes its arguments in that order: 16 lands at
    // index 5 and 15 at index 4.
    const Form forms[] = {
        {"1 and 2", ScriptRequest::WithValues1And2(reference, 9, component, 11, 12, true), {11, 12}, true, ""},
        {"3 and 4", ScriptRequest::WithValues3And4(reference, 9, component, 13, 14), {0, 0, 13, 14}, false, ""},
        {"6 and 5", ScriptRequest::WithValues6And5(reference, 9, component, 16, 15), {0, 0, 0, 0, 15, 16}, false, ""},
        {"6", ScriptRequest::WithValue6(reference, 9, component, 16), {0, 0, 0, 0, 0, 16}, false, ""},
        {"1 and text", ScriptRequest::WithValue1AndText(reference, 9, component, 11, "typed"), {11}, false, "typed"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const ScriptRequest& request = form.request;
        EXPECT_EQ(request.m_scriptId, 4);
        ASSERT_EQ(request.m_arguments.size(), 1u);
        EXPECT_EQ(request.m_requestValue, 9u);
        // Compares the addresses, so an equal but separate component would not pass.
        EXPECT_EQ(request.m_component.Get(), component.Get());
        EXPECT_FALSE(request.m_secondComponent);
        EXPECT_EQ(request.m_eventValues, form.values);
        EXPECT_EQ(request.m_eventFlag, form.flag);
        EXPECT_EQ(request.m_eventText, form.text);
        EXPECT_TRUE(request.m_opBase.empty());
        EXPECT_EQ(request.m_hookDepth, 0);
        EXPECT_FALSE(request.m_skip);
    }
}

// The two-component form (the menu's component target): the handles are shared, not taken, and
// without components the placeholders read none.
TEST_F(ScriptRequestRunnerTest, TwoComponentFormSharesItsHandles)
{
    const auto event = MakeShared<IdentityComponent>(std::uint16_t{12}, std::uint16_t{5}, std::uint16_t{9});
    const auto second = MakeShared<IdentityComponent>(std::uint16_t{13}, std::uint16_t{6}, std::uint16_t{0xffff});
    const auto p = [](std::uint32_t code) { return ScriptValue(static_cast<std::int32_t>(code)); };
    ScriptReference reference;
    reference.scriptId = 2;
    {
        // Lives in its own block so that its end can be observed: each count is 2 while the test
        // and the request both hold a handle, and 1 again once the request is gone.
        const ScriptRequest request(reference, 0x0000000A000C0005ull, event, second);
        EXPECT_EQ(event.UseCount(), 2);
        EXPECT_EQ(second.UseCount(), 2);
        EXPECT_EQ(request.m_scriptId, 2);
        EXPECT_TRUE(request.m_arguments.empty());
        EXPECT_EQ(request.m_requestValue, 0x0000000A000C0005ull);
        EXPECT_EQ(request.m_component.Get(), event.Get());
        EXPECT_EQ(request.m_secondComponent.Get(), second.Get());
        EXPECT_EQ(request.m_eventValues, (std::array<std::int32_t, 7>{}));
        EXPECT_TRUE(request.m_opBase.empty() && request.m_eventText.empty());
        EXPECT_EQ(request.m_hookDepth, 0);
        EXPECT_FALSE(request.m_eventFlag || request.m_skip);
    }
    EXPECT_EQ(event.UseCount(), 1);
    EXPECT_EQ(second.UseCount(), 1);

    // Seven arguments stay whole and in order.
    for (std::int32_t i = 0; i < 7; ++i)
        reference.arguments.push_back(ScriptValue(i));
    const ScriptRequest many(reference, 0, event, second);
    ASSERT_EQ(many.m_arguments.size(), 7u);
    for (std::int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(many.m_arguments[static_cast<std::size_t>(i)], ScriptValue(i));

    // The placeholders of both components, with and without them.
    reference.arguments.clear();
    // The first placeholder reads the event component and the second reads the other one: 12 << 16
    // | 5 = 786437 and 13 << 16 | 6 = 851974. The request without components gives -1 for both.
    reference.arguments.push_back(p(0x80000003));
    reference.arguments.push_back(p(0x80000006));
    g_runs.clear();
    ScriptRequest both(reference, 0, event, second);
    runner.RunHookRequest(both, 50);
    ScriptRequest neither(reference, 0, {}, {});
    runner.RunHookRequest(neither, 50);
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[0].ints, (std::vector<std::int32_t>{12 << 16 | 5, 13 << 16 | 6}));
    EXPECT_EQ(g_runs[1].ints, (std::vector<std::int32_t>{-1, -1}));
}

// The arguments are 10 to 17, so the last one, 17, is lost or wrong if a copy, a move or the queue
// keeps fewer than eight.
TEST_F(ScriptRequestRunnerTest, RequestsKeepEightArgumentsThroughCopyMoveAndQueue)
{
    std::vector<ScriptValue> arguments;
    for (std::int32_t i = 0; i < 8; ++i)
        arguments.emplace_back(i + 10);
    ScriptRequest request = Request(5, arguments);
    request.m_eventValues = {1, 2, 3, 4, 5, 6, 7};
    request.m_opBase = "op";
    request.m_eventText = "text";
    request.m_component = MakeShared<IdentityComponent>(std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{0xffff});
    // Made before the move below, while the request still holds its texts and component.
    const ScriptRequest copy(request);
    ScriptRequest moved(std::move(request));
    ScriptRequest assigned = Request(9);
    ScriptRequest source(copy);
    assigned = std::move(source);
    // The sources are read after their move on purpose. Plain numbers such as the script id and
    // event values must stay, while the texts and the component handle must have left.
    EXPECT_EQ(source.m_scriptId, 5);
    EXPECT_TRUE(source.m_eventText.empty());
    for (const ScriptRequest* r : std::initializer_list<const ScriptRequest*>{&copy, &moved, &assigned}) {
        ASSERT_EQ(r->m_arguments.size(), 8u);
        EXPECT_EQ(r->m_arguments[7].GetInt32(), 17);
        EXPECT_EQ(r->m_opBase, "op");
        EXPECT_TRUE(r->m_component);
    }
    EXPECT_EQ(request.m_scriptId, 5);
    EXPECT_EQ(request.m_eventValues[6], 7);
    EXPECT_TRUE(request.m_opBase.empty());
    EXPECT_TRUE(request.m_eventText.empty());
    EXPECT_FALSE(request.m_component);

    // Queued behind a suspended script, then run with all eight.
    AddScript(5, ".locals 8 0 0\n7\nreturn\n");
    // The suspended script forces the eight-argument request into the queue, so the values checked
    // at the end have also been stored and taken out again.
    runner.RunHookRequest(Request(1, {ScriptValue(1)}), 50);
    runner.RunHookRequest(moved, 50);
    runner.Tick();
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[1].ints, (std::vector<std::int32_t>{10, 11, 12, 13, 14, 15, 16, 17}));
}

// Every context in use: the 33rd nested start is queued, not dropped, and runs on the next tick.
TEST_F(ScriptRequestRunnerTest, ThirtyThreeNestedStartsQueueTheLastOne)
{
    // Script 30 starts another script 30 one level deeper until depth 32, then records.
    ScopedCommandHandler deeper{8, +[](Client&, ScriptState& state) -> const ScriptError& {
                                    // Depths 0 to 31 fill the 32 contexts, since each script is
                                    // still running while it starts the next. The request for
                                    // depth 32 is the 33rd and finds none free. When it runs
                                    // later, this test is false and the chain ends.
                                    if (state.m_hookDepth < 32) {
                                        ScriptReference reference;
                                        reference.scriptId = 30;
                                        state.m_runner->RunHookRequest(
                                            ScriptRequest(reference, 0, {}, state.m_hookDepth + 1), 1000);
                                    }
                                    return kScriptContinue;
                                }};
    AddScript(30, ".locals 1 0 0\n8\n7\nreturn\n");
    runner.RunHookRequest(Request(30), 1000);
    // The 32 scripts record while the calls unwind, deepest first. Their contexts are free again
    // by then, yet the queued request stays until a tick drains it.
    EXPECT_EQ(g_runs.size(), 32u);
    ASSERT_EQ(runner.GetHookQueue().size(), 1u);
    EXPECT_EQ(runner.GetHookQueue()[0].request.m_hookDepth, 32);
    EXPECT_EQ(runner.GetContextsInUse(), 0u);
    runner.Tick();
    EXPECT_EQ(g_runs.size(), 33u);
    EXPECT_EQ(g_runs.back().hookDepth, 32);

    // A direct starter gets no context while all are taken, and starting none does nothing.
    const LoadResult* status = nullptr;
    const shared_ptr<ClientScript> script = cache.Get(status, 2);
    // Acquiring already marks a context as taken, without a script being started on it, so this
    // loop uses up the whole pool.
    for (std::size_t slot = 0; slot < ScriptRunner::kContextCount; ++slot)
        ASSERT_NE(runner.AcquireContext(script), nullptr);
    EXPECT_EQ(runner.AcquireContext(script), nullptr);
    runner.StartScript(script, 10, nullptr);
}

// An endless loop runs out of its budget of 10 and must leave exactly one trace. The unknown
// script adds none, so the single trace is known to belong to script 6.
TEST_F(ScriptRequestRunnerTest, FailuresAreReportedAndTheContextFreed)
{
    AddScript(6, ".locals 1 0 0\ntop:\nbranch top\nreturn\n");
    runner.RunHookRequest(Request(6), 10);
    runner.RunHookRequest(Request(999), 10);  // no such script: dropped
    ASSERT_EQ(traces.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(traces[0].rfind("S 6 ", 0), 0u);
    EXPECT_EQ(traceFlags[0], 5u);
    EXPECT_EQ(runner.GetContextsInUse(), 0u);
    EXPECT_TRUE(runner.GetHookQueue().empty());
    // A freed context keeps its locals: the next script sized onto it sees them.
    runner.RunHookRequest(Request(2, {ScriptValue(4), ScriptValue(5)}), 50);
    // The script has ended and its context is free, but the two arguments can still be read. Code
    // that takes a context must therefore not expect zeroed locals.
    EXPECT_EQ(runner.GetContext(0).m_intLocals, (std::vector<std::int32_t>{4, 5}));
}

// An entry without a type still exists and has type -1, as at 9 and 28, whereas an index outside 0
// to 76 gives null. Callers have to tell these two results apart.
TEST(ScriptTriggerTable, TypesAndTwoArgumentTriggers)
{
    EXPECT_EQ(GetScriptTrigger(9)->type, -1);
    EXPECT_EQ(GetScriptTrigger(10)->type, 10);
    EXPECT_EQ(GetScriptTrigger(28)->type, -1);
    EXPECT_EQ(GetScriptTrigger(76)->type, 76);
    EXPECT_EQ(GetScriptTrigger(77), nullptr);
    EXPECT_EQ(GetScriptTrigger(-1), nullptr);
    // Only indexes 15, 16 and 17 carry the two-argument mark. The index is streamed into the
    // message because the expectation alone would not say which entry failed.
    for (std::int32_t index = 0; index < 77; ++index)
        EXPECT_EQ(GetScriptTrigger(index)->twoArgs != 0, index >= 15 && index <= 17) << index;
}

}  // namespace
}  // namespace kor::game::testing
