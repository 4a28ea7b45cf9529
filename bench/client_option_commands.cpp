// 10^7 _clientoption_get_brightness through the command table (the shorthand pushes its id and runs
// the generic read over the preferences' option table) against GetOption(5)->GetValue() pushed onto
// a vector, on the same preferences. Prints the ratio (goal: commands / calls at most 3) and the
// heap calls per dispatch (goal: none).
#include "BenchCacheRoots.h"
#include "CHeapCounter.h"
#include "RatioReport.h"

#include "game/forgeline5/script/ScriptRunner.h"
#include "sk2client/commands/opcodes/CommandSides.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/SettingsCommandSide.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace kor;

// OptionWorld connects a script runner, a settings side and a Preferences object so that one
// option command can run. BM_OptionCommands calls the command's handler on the first script
// context, and the command reaches the preferences through the settings side and its hook.
// BM_OptionCalls reads the same option directly. Both use the single World(), and both count heap
// calls around their inner loop.
constexpr std::uint16_t kGetBrightness = 960;
constexpr std::int32_t kBrightness = 5;
constexpr std::int32_t kReads = 10'000'000;

struct OptionWorld {
    OptionWorld()
    {
        // Comes before any benchmark takes a handler out of g_commandTable.
        opcode::InstallProgramCommands();
        prefs = std::make_unique<Preferences>(SettingsContext{"", "game", false}, PreferenceServices{}, false);
        prefs->SetStoreOnDestroy(false);
        PreferencesSettingsSide::Hooks hooks;
        // Captures this, so the world has to stay at one address; World() keeps it in a static.
        hooks.preferences = [this] { return prefs.get(); };
        side = std::make_unique<PreferencesSettingsSide>(std::move(hooks));
        sides.settings = side.get();
        runner = std::make_unique<ScriptRunner>(*reinterpret_cast<Client*>(clientStorage), nullptr, nullptr);
        runner->m_commandSides = &sides;
        state = &runner->GetContext(0);
        state->m_runner = runner.get();
        // Room for a full pass of results, about 40 MB. clear keeps the capacity, so push_back in
        // the timed loop never reallocates and adds no heap calls of its own.
        values.reserve(kReads);
    }

    alignas(64) unsigned char clientStorage[64] = {};  // the option commands never use the client
    // Members are built in order and destroyed in reverse, so the folders exist before the
    // preferences are made and outlast them. In the same way the runner goes before the sides it
    // points to.
    bench::BenchCacheRoots roots{"kor-bench-options-"};
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<PreferencesSettingsSide> side;
    opcode::CommandSides sides;
    std::unique_ptr<ScriptRunner> runner;
    game::ScriptState* state = nullptr;
    std::vector<std::int32_t> values;
};

OptionWorld& World()
{
    static OptionWorld world;
    return world;
}

void BM_OptionCommands(benchmark::State& run)
{
    OptionWorld& world = World();
    game::ScriptState& state = *world.state;
    Client& client = *reinterpret_cast<Client*>(world.clientStorage);
    // Fetched once, so the loop times the handler and not the table access.
    const opcode::CommandHandler handler = opcode::g_commandTable.entries[kGetBrightness].handler;
    std::uint64_t heapCalls = 0;
    for (auto _ : run) {
        const std::uint64_t before = bench::CHeapCalls();
        for (std::int32_t i = 0; i < kReads; ++i) {
            benchmark::DoNotOptimize(handler(client, state).code);
            benchmark::DoNotOptimize(state.m_intStack[0]);
            // Empties the stack by hand, so the next result lands in slot 0 again. Otherwise the
            // count would keep growing over ten million dispatches.
            state.m_intCount = 0;
        }
        heapCalls += bench::CHeapCalls() - before;
    }
    // The lower bound of 1 avoids dividing by zero if no iteration ran.
    run.counters["heap_calls_per_dispatch"] =
        static_cast<double>(heapCalls) / static_cast<double>(std::max<std::int64_t>(run.iterations(), 1) * kReads);
    run.SetItemsProcessed(run.iterations() * kReads);
}

void BM_OptionCalls(benchmark::State& run)
{
    OptionWorld& world = World();
    std::uint64_t heapCalls = 0;
    for (auto _ : run) {
        world.values.clear();
        const std::uint64_t before = bench::CHeapCalls();
        for (std::int32_t i = 0; i < kReads; ++i)
            world.values.push_back(world.prefs->GetOption(kBrightness)->GetValue());
        benchmark::DoNotOptimize(world.values.data());
        heapCalls += bench::CHeapCalls() - before;
    }
    run.counters["heap_calls_per_dispatch"] =
        static_cast<double>(heapCalls) / static_cast<double>(std::max<std::int64_t>(run.iterations(), 1) * kReads);
    run.SetItemsProcessed(run.iterations() * kReads);
}

BENCHMARK(BM_OptionCommands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptionCalls)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time, commands / calls on the option table (goal at most 3):",
                           {{"BM_OptionCommands", "BM_OptionCalls"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
