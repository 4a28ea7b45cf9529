// The player-variable store: batches of 128 server values made visible by the drain, against the
// same keys through std::unordered_map (insert, walk, erase). Heap calls per batch are counted.
#include "AllocationScope.h"
#include "BenchVarDefinitions.h"
#include "RatioReport.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/script/ClientVarStore.h"
#include "game/forgeline5/script/ScriptDefinitions.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// The round counters below wrap at 16, so 16 batches of 128 cover ids 0 to 2047, the 2048
// variables that are defined. Changing one of these numbers means changing the others and the
// table's title.
constexpr std::int32_t kBatch = 128;

// Times setting a batch and draining it. The store and its definitions live in the inner block so
// that they are destroyed before the config tables are freed.
void BM_KorPlayerVarBatch(benchmark::State& state)
{
    kor::config::MakeValueTypeHandlers();
    kor::config::MakeScriptVarTypes();
    kor::config::MakeVarDomains();
    {
        kor::bench::BenchVarDefinitions definitions(0, 2048);
        std::uint64_t now = 1000;
        // The store asks this function for the time and holds a reference to now, which is
        // therefore declared before it.
        auto store = std::make_unique<kor::game::ClientVarStore>([&now] { return now; });
        store->SetDefinitions(&definitions);
        std::int32_t round = 0;
        std::uint64_t heapCalls = 0;
        for (auto _ : state) {
            kor::bench::AllocationScope allocations;
            const std::int32_t base = (round++ % 16) * kBatch;
            for (std::int32_t i = 0; i < kBatch; ++i)
                store->Set(base + i, kor::game::ScriptValue(i));
            // Time moves on between setting and draining, so the drain runs later than the moment
            // the values arrived.
            now += 20;
            std::int64_t sum = 0;
            // Drains until NextChanged answers -1, which cannot be mistaken for a variable because
            // the ids start at 0. Leaving early would carry changes into the next batch.
            for (std::int32_t id = store->NextChanged(); id != -1; id = store->NextChanged())
                sum += id;
            benchmark::DoNotOptimize(sum);
            heapCalls += allocations.Count();
        }
        state.counters["heap_calls_per_batch"] =
            static_cast<double>(heapCalls) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    }
    kor::config::FreeVarDomains();
    kor::config::FreeScriptVarTypes();
    kor::config::FreeValueTypeHandlers();
}

// The reference keeps two maps: the batch is inserted into server, copied to visible and then
// cleared. After 16 rounds visible holds its 2048 keys and gains no more, while server needs new
// nodes for each batch.
void BM_StdPlayerVarBatch(benchmark::State& state)
{
    std::unordered_map<std::int32_t, kor::game::ScriptValue> server;
    std::unordered_map<std::int32_t, kor::game::ScriptValue> visible;
    std::int32_t round = 0;
    std::uint64_t heapCalls = 0;
    for (auto _ : state) {
        kor::bench::AllocationScope allocations;
        const std::int32_t base = (round++ % 16) * kBatch;
        for (std::int32_t i = 0; i < kBatch; ++i)
            server[base + i] = kor::game::ScriptValue(i);
        std::int64_t sum = 0;
        for (auto& [id, value] : server) {
            visible[id] = value;
            // Summing the ids gives the walk a result to keep; for the first batch it is 0 + 1 +
            // ... + 127 = 8128.
            sum += id;
        }
        server.clear();
        benchmark::DoNotOptimize(sum);
        heapCalls += allocations.Count();
    }
    // The same counter name and the same divisor, kept at 1 or more, as in the other benchmark, so
    // the two columns can be compared.
    state.counters["heap_calls_per_batch"] =
        static_cast<double>(heapCalls) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

BENCHMARK(BM_KorPlayerVarBatch);
BENCHMARK(BM_StdPlayerVarBatch);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "time per batch of 128 server values, ours / std (below 1 = ours faster):",
                                kor::bench::PairsBySubstitution(runs, "BM_Kor", "BM_Std"));
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
