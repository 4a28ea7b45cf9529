// The pending update queue: batches of 64 server updates of client variables applied on the next
// tick, against the same keys through std::map (insert, then walk and erase). Heap calls per batch
// are counted.
#include "AllocationScope.h"
#include "BenchVarDefinitions.h"
#include "RatioReport.h"

#include "game/forgeline5/config/DefinitionClasses.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/net/ChangeTracker.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "game/forgeline5/script/ScriptDefinitions.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Sixteen ranges of 64 ids give 1024 distinct variables. The table title in PrintRatios spells out
// the 64, so it has to change together with kBatch.
constexpr std::int32_t kBatch = 64;
constexpr std::int32_t kRounds = 16;

// The config tables are made before the inner block and freed after it in reverse order, so the
// definitions, store and queue inside the block are destroyed while the tables still exist.
void BM_KorPendingUpdateBatch(benchmark::State& state)
{
    kor::config::MakeValueTypeHandlers();
    kor::config::MakeScriptVarTypes();
    kor::config::MakeVarDomains();
    {
        kor::bench::BenchVarDefinitions definitions(2, kBatch * kRounds);
        kor::game::PlainVarStore clientVariables;
        kor::game::ChangeTracker changes;
        std::uint64_t now = 1000;
        // The queue reads time through a reference to now, so now is declared first and outlives
        // it. The loop moves the clock by hand, which keeps the result independent of real time.
        auto queue = std::make_unique<kor::game::PendingUpdateQueue>([&now] { return now; });
        queue->SetDefinitions(&definitions);
        queue->SetClientVariables(&clientVariables);
        queue->SetChangeLog(&changes);
        // Every variable stored once, so that the storage keeps its entries.
        for (std::int32_t id = 0; id < kBatch * kRounds; ++id)
            clientVariables.SetValue(definitions.GetVar(2, id), kor::game::ScriptValue(0));
        std::int32_t round = 0;
        std::uint64_t heapCalls = 0;
        for (auto _ : state) {
            // Opened inside the loop, so the setup above is not counted and the count is read once
            // per batch.
            kor::bench::AllocationScope allocations;
            // Walks the ranges in turn: rounds 0, 1 and 15 start at ids 0, 64 and 960, and round
            // 16 is back at 0.
            const std::int32_t base = (round++ % kRounds) * kBatch;
            for (std::int32_t i = 0; i < kBatch; ++i) {
                kor::game::PendingUpdate& record = queue->Find(1, base + i);
                queue->Mark(record, true);
                record.value1.SetInt32(i);
            }
            // The clock moves on before Apply, so the batch is applied at a later time than the
            // one it was marked at.
            now += 20;
            queue->Apply();
            benchmark::DoNotOptimize(changes.GetCount(1));
            heapCalls += allocations.Count();
        }
        // The divisor is at least 1, which avoids a division by zero when no iteration ran.
        state.counters["heap_calls_per_batch"] =
            static_cast<double>(heapCalls) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    }
    kor::config::FreeVarDomains();
    kor::config::FreeScriptVarTypes();
    kor::config::FreeValueTypeHandlers();
}

void BM_StdPendingUpdateBatch(benchmark::State& state)
{
    std::map<std::pair<std::int32_t, std::int32_t>, kor::game::ScriptValue> pending;
    std::vector<kor::game::ScriptValue> applied(static_cast<std::size_t>(kBatch * kRounds));
    std::int32_t round = 0;
    std::uint64_t heapCalls = 0;
    for (auto _ : state) {
        kor::bench::AllocationScope allocations;
        const std::int32_t base = (round++ % kRounds) * kBatch;
        for (std::int32_t i = 0; i < kBatch; ++i)
            pending[{1, base + i}].SetInt32(i);
        // erase returns the next element; advancing the erased iterator instead would be
        // undefined. The map is empty again after the walk, so the next batch allocates its nodes
        // anew.
        for (auto it = pending.begin(); it != pending.end();) {
            applied[static_cast<std::size_t>(it->first.second)] = it->second;
            it = pending.erase(it);
        }
        benchmark::DoNotOptimize(applied.data());
        heapCalls += allocations.Count();
    }
    state.counters["heap_calls_per_batch"] =
        static_cast<double>(heapCalls) / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

BENCHMARK(BM_KorPendingUpdateBatch);
BENCHMARK(BM_StdPendingUpdateBatch);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "time per batch of 64 server updates, ours / std (below 1 = ours faster):",
                                kor::bench::PairsBySubstitution(runs, "BM_Kor", "BM_Std"));
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
