// The pending update queue: batches of 64 server updates of client variables applied on the next
// tick, against the same keys through std::map (insert, then walk and erase). Heap calls per batch
// are counted.
#include "AllocationScope.h"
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

constexpr std::int32_t kBatch = 64;
constexpr std::int32_t kRounds = 16;

// Int client variables 0 .. 1023 of domain 2, made in memory.
class BenchClientVarDefinitions final : public kor::game::ScriptDefinitions {
public:
    BenchClientVarDefinitions()
    {
        for (std::int32_t id = 0; id < kBatch * kRounds; ++id) {
            auto variable = kor::MakeShared<kor::config::VarType>(nullptr, id, kor::config::VarDomain::ById(2));
            std::vector<std::uint8_t> opcodes{3, 0, 0};
            kor::io::ByteReader reader(opcodes);
            variable->DecodeAll(reader);
            m_vars.push_back(variable);
        }
    }
    kor::shared_ptr<kor::config::VarType> GetVar(std::int32_t domain, std::int32_t id) override
    {
        if (domain != 2 || id < 0 || id >= static_cast<std::int32_t>(m_vars.size()))
            return {};
        return m_vars[static_cast<std::size_t>(id)];
    }
    kor::shared_ptr<kor::config::VarBitType> GetVarBit(std::int32_t) override { return {}; }

private:
    std::vector<kor::shared_ptr<kor::config::VarType>> m_vars;
};

void BM_KorPendingUpdateBatch(benchmark::State& state)
{
    kor::config::MakeValueTypeHandlers();
    kor::config::MakeScriptVarTypes();
    kor::config::MakeVarDomains();
    {
        BenchClientVarDefinitions definitions;
        kor::game::PlainVarStore clientVariables;
        kor::game::ChangeTracker changes;
        std::uint64_t now = 1000;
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
            kor::bench::AllocationScope allocations;
            const std::int32_t base = (round++ % kRounds) * kBatch;
            for (std::int32_t i = 0; i < kBatch; ++i) {
                kor::game::PendingUpdate& record = queue->Find(1, base + i);
                queue->Mark(record, true);
                record.value1.SetInt32(i);
            }
            now += 20;
            queue->Apply();
            benchmark::DoNotOptimize(changes.GetCount(1));
            heapCalls += allocations.Count();
        }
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
