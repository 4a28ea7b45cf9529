// Table dispatch of component commands and a fixed answer against calling the same work with the
// component in hand: cc_if_getx by id and on the active component, and the fixed answer 100
// (10^7 dispatches a run); cc_if_setscrollpos then cc_if_getscrollx on a scrolled layer, through
// the table against the layer's setter and getter called directly (10^4 pairs a run). Prints the
// time ratios (goals: active form, fixed answer and the scroll pair at most 2, by id at most 4) and
// the heap calls per dispatch (goal 0).
#include "AllocationScope.h"
#include "CommandBenchWorld.h"
#include "RatioReport.h"

#include "ui/components/LayerBase.h"
#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/components/testing/InterfaceRecords.h"

namespace {

using namespace kor;

constexpr std::int64_t kDispatches = 10'000'000;
constexpr std::int64_t kScrollPairs = 10'000;
// Both records below are made under this interface number, and GetPackedId gives the id that the
// by-id command takes.
constexpr std::int32_t kInterface = 5;

struct DispatchWorld : bench::CommandBenchWorld {
    DispatchWorld()
        : CommandBenchWorld(kInterface, {ui::testing::WriteComponentRecord(ui::testing::LayerRecord()),
                                         ui::testing::WriteComponentRecord(ui::testing::LayerRecord(0))})
    {
        // Component 1 is the one measured; its x of 17 is what both the commands and the body in
        // hand push.
        target = owner->GetComponent(1);
        target->m_layoutX = 17;
        // A view of 100 x 100 over content of 400 x 400, so every position below 300 stays.
        auto& layer = static_cast<ui::LayerBase&>(*target);
        // The furthest position is 400 - 100 = 300 on each axis. The scroll pairs use x from 0 to
        // 255 and y 7, so none of them reaches that limit.
        layer.m_width = 100;
        layer.m_height = 100;
        layer.SetScrollSize(400, 400);
        // The active forms get no id on the stack, so the component has to be placed here before
        // any of them runs.
        state->m_activeComponents[0] = {target, owner};
        id = target->GetPackedId();
    }

    shared_ptr<ui::Component> target;
    std::int32_t id = -1;
};

// A function-local static, built by whichever benchmark asks first and then shared by all of them,
// so the stack and the scroll position carry over between benchmarks.
DispatchWorld& World()
{
    static DispatchWorld world;
    return world;
}

Client& TheClient() { return World().TheClient(); }

// The work of the bodies with the component in hand, as the bodies do it (checked push).
[[gnu::noinline]] const game::ScriptError& GetXInHand(const shared_ptr<ui::Component>& component,
                                                     game::ScriptState& state)
{
    if (state.m_intCount >= game::ScriptState::kStackSize)
        return game::kScriptError;
    state.m_intStack[state.m_intCount++] = component->m_layoutX;
    return game::kScriptContinue;
}

[[gnu::noinline]] const game::ScriptError& HundredInHand(game::ScriptState& state)
{
    if (state.m_intCount >= game::ScriptState::kStackSize)
        return game::kScriptError;
    state.m_intStack[state.m_intCount++] = 100;
    return game::kScriptContinue;
}

// Runs step(state, i) for i from 0 to dispatches - 1 in each benchmark iteration and adds up the
// heap calls. Each step starts with an empty int stack. Steps must leave the code of their result
// to DoNotOptimize, since nothing is checked here.
template <class Step>
void Measure(benchmark::State& run, Step&& step, std::int64_t dispatches = kDispatches)
{
    game::ScriptState& state = *World().state;
    std::uint64_t heapCalls = 0;
    for (auto _ : run) {
        // Opened once per batch and not once per dispatch, so its cost is spread over the whole
        // batch.
        bench::AllocationScope heap;
        for (std::int64_t i = 0; i < dispatches; ++i) {
            step(state, i);
            // Drops the answer. Without this each step would leave one more int, and after
            // kStackSize steps the bodies would return kScriptError and the loop would time the
            // failure path.
            state.m_intCount = 0;
        }
        heapCalls += heap.Count();
    }
    // Three iterations of 10^7 dispatches count as 3 x 10^7 items; the heap calls are divided by
    // the same product.
    run.SetItemsProcessed(run.iterations() * dispatches);
    run.counters["heap_calls_per_dispatch"] =
        static_cast<double>(heapCalls) / static_cast<double>(run.iterations() * dispatches);
}

void BM_DispatchIfGetX(benchmark::State& run)
{
    // Makes sure the world is built before the table is read, and outside the timed loop.
    World();
    // Fetched once, so the loop times the indirect call and the handler, not the indexing of the
    // table.
    const opcode::CommandHandler handler = opcode::g_commandTable.entries[725].handler;
    const std::int32_t id = World().id;
    Measure(run, [&](game::ScriptState& state, std::int64_t) {
        // The id is pushed in every step, because Measure empties the stack after each one. This
        // push is part of the measured time and has no counterpart in GetXInHand.
        state.m_intStack[state.m_intCount++] = id;
        state.m_secondary = false;
        benchmark::DoNotOptimize(handler(TheClient(), state).code);
    });
}

void BM_DispatchCcGetX(benchmark::State& run)
{
    World();
    const opcode::CommandHandler handler = opcode::g_commandTable.entries[1593].handler;
    Measure(run, [&](game::ScriptState& state, std::int64_t) {
        state.m_secondary = false;
        benchmark::DoNotOptimize(handler(TheClient(), state).code);
    });
}

void BM_BodyGetX(benchmark::State& run)
{
    // A reference to the world's own pointer, so no reference count changes in the loop.
    const shared_ptr<ui::Component>& target = World().target;
    Measure(run,
            [&](game::ScriptState& state, std::int64_t) { benchmark::DoNotOptimize(GetXInHand(target, state).code); });
}

void BM_DispatchFixedAnswer(benchmark::State& run)
{
    World();
    const opcode::CommandHandler handler = opcode::g_commandTable.entries[1463].handler;
    Measure(run, [&](game::ScriptState& state, std::int64_t) {
        benchmark::DoNotOptimize(handler(TheClient(), state).code);
    });
}

void BM_BodyFixedAnswer(benchmark::State& run)
{
    Measure(run, [&](game::ScriptState& state, std::int64_t) { benchmark::DoNotOptimize(HundredInHand(state).code); });
}

// The pair through the table: the active forms of cc_if_setscrollpos (x, y) and cc_if_getscrollx.
void BM_DispatchScrollPair(benchmark::State& run)
{
    World();
    const opcode::CommandHandler set = opcode::g_commandTable.entries[2127].handler;
    const opcode::CommandHandler get = opcode::g_commandTable.entries[829].handler;
    Measure(
        run,
        [&](game::ScriptState& state, std::int64_t i) {
            // x runs through 0 to 255 and starts again (i = 300 gives 44), so each pair sets
            // another position than the pair before it.
            state.m_intStack[state.m_intCount++] = static_cast<std::int32_t>(i & 255);
            // y goes on last and lies on top of x.
            state.m_intStack[state.m_intCount++] = 7;
            state.m_secondary = false;
            benchmark::DoNotOptimize(set(TheClient(), state).code);
            benchmark::DoNotOptimize(get(TheClient(), state).code);
        },
        kScrollPairs);
}

// Sets first and reads back after, in the order of the two commands, then makes the same checked
// push as the other bodies.
[[gnu::noinline]] const game::ScriptError& ScrollPairInHand(ui::LayerBase& layer, std::int32_t x, std::int32_t y,
                                                            game::ScriptState& state)
{
    layer.SetScrollPosition(x, y);
    if (state.m_intCount >= game::ScriptState::kStackSize)
        return game::kScriptError;
    state.m_intStack[state.m_intCount++] = layer.GetScrollX();
    return game::kScriptContinue;
}

void BM_BodyScrollPair(benchmark::State& run)
{
    // The cast is unchecked; it holds because component 1 is made from a layer record.
    auto& layer = static_cast<ui::LayerBase&>(*World().target);
    Measure(
        run,
        [&](game::ScriptState& state, std::int64_t i) {
            benchmark::DoNotOptimize(ScrollPairInHand(layer, static_cast<std::int32_t>(i & 255), 7, state).code);
        },
        kScrollPairs);
}

BENCHMARK(BM_DispatchIfGetX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchCcGetX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyGetX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchFixedAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyFixedAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchScrollPair)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BodyScrollPair)->Unit(benchmark::kMicrosecond);

// The names must match the registered functions exactly. Both sides of a pair do the same number
// of steps per run, so the ratio of run times is also the ratio per dispatch.
void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs,
                           "time per dispatch, table / body in hand (goals: cc, fixed answer and scroll pair at "
                           "most 2, if at most 4):",
                           {{"BM_DispatchCcGetX", "BM_BodyGetX"},
                            {"BM_DispatchIfGetX", "BM_BodyGetX"},
                            {"BM_DispatchFixedAnswer", "BM_BodyFixedAnswer"},
                            {"BM_DispatchScrollPair", "BM_BodyScrollPair"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
