// Table dispatch of component commands and a fixed answer against calling the same work with the
// component in hand: cc_if_getx by id and on the active component, and the fixed answer 100.
// 10^7 dispatches a run; prints the time ratios (goals: active form and fixed answer at most 2,
// by id at most 4) and the heap calls per dispatch (goal 0).
#include "AllocationScope.h"
#include "CommandBenchWorld.h"
#include "RatioReport.h"

#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/components/testing/InterfaceRecords.h"

namespace {

using namespace kor;

constexpr std::int64_t kDispatches = 10'000'000;
constexpr std::int32_t kInterface = 5;

struct DispatchWorld : bench::CommandBenchWorld {
    DispatchWorld()
        : CommandBenchWorld(kInterface, {ui::testing::WriteComponentRecord(ui::testing::LayerRecord()),
                                         ui::testing::WriteComponentRecord(ui::testing::LayerRecord(0))})
    {
        target = owner->GetComponent(1);
        target->m_layoutX = 17;
        state->m_activeComponents[0] = {target, owner};
        id = target->GetPackedId();
    }

    shared_ptr<ui::Component> target;
    std::int32_t id = -1;
};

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

template <class Step>
void Measure(benchmark::State& run, Step&& step)
{
    game::ScriptState& state = *World().state;
    std::uint64_t heapCalls = 0;
    for (auto _ : run) {
        bench::AllocationScope heap;
        for (std::int64_t i = 0; i < kDispatches; ++i) {
            step(state);
            state.m_intCount = 0;
        }
        heapCalls += heap.Count();
    }
    run.SetItemsProcessed(run.iterations() * kDispatches);
    run.counters["heap_calls_per_dispatch"] =
        static_cast<double>(heapCalls) / static_cast<double>(run.iterations() * kDispatches);
}

void BM_DispatchIfGetX(benchmark::State& run)
{
    World();
    const opcode::CommandHandler handler = opcode::g_commandTable.entries[725].handler;
    const std::int32_t id = World().id;
    Measure(run, [&](game::ScriptState& state) {
        state.m_intStack[state.m_intCount++] = id;
        state.m_secondary = false;
        benchmark::DoNotOptimize(handler(TheClient(), state).code);
    });
}

void BM_DispatchCcGetX(benchmark::State& run)
{
    World();
    const opcode::CommandHandler handler = opcode::g_commandTable.entries[1593].handler;
    Measure(run, [&](game::ScriptState& state) {
        state.m_secondary = false;
        benchmark::DoNotOptimize(handler(TheClient(), state).code);
    });
}

void BM_BodyGetX(benchmark::State& run)
{
    const shared_ptr<ui::Component>& target = World().target;
    Measure(run, [&](game::ScriptState& state) { benchmark::DoNotOptimize(GetXInHand(target, state).code); });
}

void BM_DispatchFixedAnswer(benchmark::State& run)
{
    World();
    const opcode::CommandHandler handler = opcode::g_commandTable.entries[1463].handler;
    Measure(run, [&](game::ScriptState& state) { benchmark::DoNotOptimize(handler(TheClient(), state).code); });
}

void BM_BodyFixedAnswer(benchmark::State& run)
{
    Measure(run, [&](game::ScriptState& state) { benchmark::DoNotOptimize(HundredInHand(state).code); });
}

BENCHMARK(BM_DispatchIfGetX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchCcGetX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyGetX)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchFixedAnswer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodyFixedAnswer)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time per dispatch, table / body in hand (goals: cc and fixed answer at most 2, if at most 4):",
                           {{"BM_DispatchCcGetX", "BM_BodyGetX"},
                            {"BM_DispatchIfGetX", "BM_BodyGetX"},
                            {"BM_DispatchFixedAnswer", "BM_BodyFixedAnswer"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
