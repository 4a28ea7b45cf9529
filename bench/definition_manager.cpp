// The definition manager: variable definition lookups against a hash map of shared handles, varbit
// reads from a plain store against a map lookup with shift and mask, and a synthetic start-up on the
// in-memory content client against copying the same groups into vectors and one map per list.

#include "RatioReport.h"

#include "content/kx5/Kx5ArchiveIndex.h"
#include "content/kx5/Kx5Client.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/config/testing/DefinitionWorld.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace {

using kor::config::DefinitionManager;

constexpr std::int32_t kVariables = 2000;

std::vector<std::int32_t> BenchPolicies()
{
    std::vector<std::int32_t> policies(kor::config::kConfigTypeCount, 2);
    policies[34] = 1;
    policies[83] = 3;
    return policies;
}

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A manager loaded over a definition world.
struct LoadedWorld {
    explicit LoadedWorld(const kor::config::testing::DefinitionWorldOptions& options)
    {
        archives = kor::config::RegisterArchives(std::nullopt, nullptr);
        for (const auto& archive : kor::config::testing::MakeDefinitionWorld(options))
            content.AddArchive(archive);
        content.SetMasterArchiveCount(kor::config::kArchiveGlobalCount);
        manager = std::make_unique<DefinitionManager>(content, nullptr, nullptr, 1, nullptr, BenchPolicies(), true);
    }

    // Ticks until loaded: the count and the worst tick's CPU time.
    struct Run {
        int ticks = 0;
        double worstSeconds = 0;
    };
    Run Load()
    {
        Run run;
        while (manager->GetProgress() < 75.0f && run.ticks < 100000) {
            const double start = CpuSeconds();
            manager->Update();
            const double took = CpuSeconds() - start;
            run.worstSeconds = took > run.worstSeconds ? took : run.worstSeconds;
            ++run.ticks;
        }
        return run;
    }

    std::unique_ptr<kor::config::RegisteredArchives> archives;
    kor::config::testing::FakeKx5Client content;
    std::unique_ptr<DefinitionManager> manager;
};

LoadedWorld& Lookups()
{
    static LoadedWorld* world = [] {
        kor::config::testing::DefinitionWorldOptions options;
        options.perType = kVariables;
        auto* made = new LoadedWorld(options);
        made->Load();
        return made;
    }();
    return *world;
}

struct PlainVariable {
    std::int32_t id;
};

void BM_KorGetVarType(benchmark::State& state)
{
    DefinitionManager& manager = *Lookups().manager;
    const kor::config::VarDomain* domain = kor::config::VarDomain::ById(0);
    std::int32_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.GetVarType(domain, id).Get());
        id = id + 1 == kVariables ? 0 : id + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdGetVarType(benchmark::State& state)
{
    std::unordered_map<std::uint32_t, std::shared_ptr<PlainVariable>> map;
    for (std::int32_t id = 0; id < kVariables; ++id)
        map.emplace(static_cast<std::uint32_t>(id), std::make_shared<PlainVariable>(PlainVariable{id}));
    std::uint32_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(id)->second.get());
        id = id + 1 == kVariables ? 0 : id + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_KorGetVarbit(benchmark::State& state)
{
    DefinitionManager& manager = *Lookups().manager;
    auto* varbits = manager.GetList(69)->GetPolicyOf<kor::config::VarBitType>();
    const kor::shared_ptr<kor::config::VarBitType> varbit = varbits->Get(0);
    kor::game::PlainVarStore store;
    for (std::int32_t id = 0; id < 64; ++id)
        store.SetValue(manager.GetVarType(kor::config::VarDomain::ById(0), id % 2), kor::game::ScriptValue(id));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.GetVarbit(varbit));
    state.SetItemsProcessed(state.iterations());
}

void BM_StdGetVarbit(benchmark::State& state)
{
    std::unordered_map<std::int32_t, std::int32_t> values;
    for (std::int32_t id = 0; id < 64; ++id)
        values[id % 2] = id;
    volatile std::int32_t baseId = 0;
    volatile std::int32_t low = 3;
    volatile std::int32_t high = 5;
    for (auto _ : state) {
        const std::int32_t value = values.find(static_cast<std::int32_t>(baseId))->second;
        const std::int64_t mask = (std::int64_t{1} << (high - low + 1)) - 1;
        benchmark::DoNotOptimize(static_cast<std::int32_t>((std::int64_t{value} >> low) & mask));
    }
    state.SetItemsProcessed(state.iterations());
}

kor::config::testing::DefinitionWorldOptions StartUpOptions()
{
    kor::config::testing::DefinitionWorldOptions options;
    options.perType = 2000;
    options.perOwnArchive = 2000;
    options.scripts = 5000;
    return options;
}

void BM_KorStartUp(benchmark::State& state)
{
    LoadedWorld::Run run;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<LoadedWorld>(StartUpOptions());
        state.ResumeTiming();
        run = world->Load();
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
    state.counters["ticks"] = run.ticks;
    state.counters["worst_tick_ms"] = run.worstSeconds * 1000.0;
}

// Every group the manager reads, copied into vectors, and one map per list from id to its bytes.
void BM_StdStartUp(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto world = std::make_unique<LoadedWorld>(StartUpOptions());
        state.ResumeTiming();
        std::vector<std::vector<std::uint8_t>> copies;
        std::vector<std::unordered_map<std::int32_t, std::size_t>> lists;
        for (std::uint32_t archiveId : kor::config::testing::kDefinitionWorldArchives) {
            const kor::config::ArchiveDescriptor* archive = kor::config::GetArchiveGlobal(archiveId);
            const kor::Kx5ArchiveIndex* index = nullptr;
            if (!archive || !world->content.GetArchiveIndex(index, *archive).IsReady())
                continue;
            // Archive 2 holds one list per group; every other archive is one list.
            lists.emplace_back();
            std::int32_t id = 0;
            for (std::uint32_t group : index->GetGroupIds()) {
                if (archiveId == 2) {
                    lists.emplace_back();
                    id = 0;
                }
                const std::uint32_t files = index->GetFileIdCount(group);
                for (std::uint32_t file = 0; file < files; ++file) {
                    kor::Kx5BufferRef data;
                    if (!index->IsFileValid(group, file) ||
                        !world->content.GetGroup(data, *archive, group, file, 0, 1, true, false).IsReady())
                        continue;
                    copies.emplace_back(data->Span().begin(), data->Span().end());
                    lists.back().emplace(id++, copies.size() - 1);
                }
            }
        }
        benchmark::DoNotOptimize(lists.data());
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_KorGetVarType);
BENCHMARK(BM_StdGetVarType);
BENCHMARK(BM_KorGetVarbit);
BENCHMARK(BM_StdGetVarbit);
BENCHMARK(BM_KorStartUp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);
BENCHMARK(BM_StdStartUp)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(3);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs,
                                "ours / std (time; goals: GetVarType at most 1.0, GetVarbit at most 1.25, start-up at "
                                "most 3.0 with the worst tick under 5 ms):",
                                kor::bench::PairsBySubstitution(runs, "Kor", "Std"));
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
