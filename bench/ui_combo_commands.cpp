// A combo box filled by 10,000 cc_if_combo_addentry of random texts, then told cc_if_combo_select for
// each value in random order, through the command table, against the same AddEntry, FindEntryIndex and
// Select calls on the combo box in hand. Prints the ratio (goal: commands / calls at most 1.5) and the
// heap calls per dispatch beyond those of the calls (goal: none).
#include "CHeapCounter.h"
#include "RatioReport.h"

#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "ui/components/Combo.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kor;

// Indices into the command table, used by Dispatch to pick the handler.
constexpr std::uint16_t kAddEntryActive = 1501;
constexpr std::uint16_t kSelectActive = 1794;
constexpr std::int32_t kEntries = 10'000;

// The state both benchmarks share. The command table is installed before anything can be
// dispatched, and the combo box is placed in the script state's active component slot because the
// two commands take no component argument.
struct ComboWorld {
    ComboWorld()
    {
        opcode::InstallProgramCommands();
        runner = std::make_unique<ScriptRunner>(*reinterpret_cast<Client*>(clientStorage), nullptr, nullptr);
        runner->m_commandSides = &sides;
        state = &runner->GetContext(0);
        state->m_runner = runner.get();
        combo = ui::MakeCombo(nullptr);
        state->m_activeComponents[0] = {combo, nullptr};
        // A fixed seed, so that with the same standard library every run gets the same texts and
        // the same order.
        std::mt19937 random(104);
        std::uniform_int_distribution<int> letter('a', 'z');
        for (std::int32_t i = 0; i < kEntries; ++i) {
            std::string text(12, ' ');
            for (char& c : text)
                c = static_cast<char>(letter(random));
            texts.push_back(std::move(text));
            // The values 0 to 9,999 once each, shuffled below, so every entry is selected exactly
            // once per iteration and every lookup has a match.
            order.push_back(i);
        }
        std::shuffle(order.begin(), order.end(), random);
    }

    alignas(64) unsigned char clientStorage[64] = {};  // the combo commands never use the client
    // The runner keeps a pointer to this; declared before it, it is destroyed after it.
    opcode::CommandSides sides;
    std::unique_ptr<ScriptRunner> runner;
    game::ScriptState* state = nullptr;
    shared_ptr<ui::Combo> combo;
    std::vector<std::string> texts;
    std::vector<std::int32_t> order;
};

// Built on first use, which both benchmarks do before their timed loops, and then shared, so they
// work on the same combo box, texts and order.
ComboWorld& World()
{
    static ComboWorld world;
    return world;
}

// Runs one command through its table entry. The caller must have pushed the arguments onto the
// state's stacks first.
void Dispatch(std::uint16_t opcode)
{
    game::ScriptState& state = *World().state;
    state.m_secondary = false;
    benchmark::DoNotOptimize(
        opcode::g_commandTable.entries[opcode].handler(*reinterpret_cast<Client*>(World().clientStorage), state).code);
    // Drops whatever integers the handler left behind, such as a result, so the stack does not
    // grow over the 20,000 dispatches of an iteration.
    state.m_intCount = 0;
}

void BM_ComboCommands(benchmark::State& run)
{
    ComboWorld& world = World();
    game::ScriptState& state = *world.state;
    std::uint64_t heapCalls = 0;
    for (auto _ : run) {
        // Emptying and reserving come before the heap count is read, so their allocations are left
        // out of it. They are still timed, in both benchmarks alike.
        world.combo->ClearEntries();
        world.combo->ReserveEntries(kEntries);
        const std::uint64_t before = bench::CHeapCalls();
        for (std::int32_t i = 0; i < kEntries; ++i) {
            // Dispatch resets only the integer count, so the string stack stays level only because
            // the handler takes its text off.
            state.m_stringStack[state.m_stringCount++].SetString(world.texts[static_cast<std::size_t>(i)]);
            state.m_intStack[state.m_intCount++] = i;
            Dispatch(kAddEntryActive);
        }
        for (std::int32_t value : world.order) {
            // The value goes first, then a 0 that matches the false given to Select in
            // BM_ComboCalls.
            state.m_intStack[state.m_intCount++] = value;
            state.m_intStack[state.m_intCount++] = 0;
            Dispatch(kSelectActive);
        }
        heapCalls += bench::CHeapCalls() - before;
    }
    // Each iteration makes 10,000 adds and 10,000 selects, hence the factor 2. The lower bound of
    // 1 avoids dividing by zero when no iteration ran.
    run.counters["heap_calls_per_dispatch"] =
        static_cast<double>(heapCalls) / static_cast<double>(std::max<std::int64_t>(run.iterations(), 1) * 2 * kEntries);
    // An item is one entry, covering its add and its select, so there are half as many items as
    // dispatches.
    run.SetItemsProcessed(run.iterations() * kEntries);
}

void BM_ComboCalls(benchmark::State& run)
{
    ComboWorld& world = World();
    ui::Combo& combo = *world.combo;
    std::uint64_t heapCalls = 0;
    for (auto _ : run) {
        combo.ClearEntries();
        combo.ReserveEntries(kEntries);
        const std::uint64_t before = bench::CHeapCalls();
        for (std::int32_t i = 0; i < kEntries; ++i)
            benchmark::DoNotOptimize(combo.AddEntry(world.texts[static_cast<std::size_t>(i)], i));
        // Select takes an index, so the value has to be looked up first; that search is part of
        // the work being compared.
        for (std::int32_t value : world.order)
            combo.Select(combo.FindEntryIndex(value), false);
        heapCalls += bench::CHeapCalls() - before;
    }
    run.counters["heap_calls_per_dispatch"] =
        static_cast<double>(heapCalls) / static_cast<double>(std::max<std::int64_t>(run.iterations(), 1) * 2 * kEntries);
    run.SetItemsProcessed(run.iterations() * kEntries);
}

BENCHMARK(BM_ComboCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComboCalls)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time, commands / calls on the combo box (goal at most 1.5):",
                           {{"BM_ComboCommands", "BM_ComboCalls"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
