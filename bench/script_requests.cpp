// Starting a hook request (cache lookup, context, placeholders, bindings, a 10-instruction run,
// reset) against a bare Execute of the same script on a prepared context. Prints the time ratio
// ours / bare (goal: at most 4) and the heap calls of a start that binds domains 0, 2, 6 and 9
// (goal: none once the script is in the cache).
#include "AllocationScope.h"
#include "RatioReport.h"

#include "content/kx5/Kx5Buffer.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/VarDomainStorage.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/requests/ScriptRequest.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/script/testing/ScriptAssembler.h"

#include <vector>

namespace {

using namespace kor;

constexpr std::uint32_t kRequestScript = 1;
// Ten instructions with the ending return; the first two int arguments land in the locals.
constexpr const char* kRequestText = ".locals 2 0 0\n.args 2 0 0\n"
                                     "push_int_local 0\npop_int_local 1\npush_int_local 1\npop_int_local 0\n"
                                     "const_int 3\npop_int_local 1\nconst_int 4\npop_int_local 0\n"
                                     "const_int 5\nreturn\n";

// Every store a start binds (the subject's aside).
class BoundStores final : public game::ScriptStorageSource {
public:
    game::VarDomainStorage* GetPlayerVariables() override { return &stores[0]; }
    game::VarDomainStorage* GetClientVariables() override { return &stores[1]; }
    game::VarDomainStorage* GetServerMadeVariables() override { return &stores[2]; }
    game::VarDomainStorage* GetGroupVariables() override { return &stores[3]; }
    game::VarDomainStorage* GetSubjectVariables(game::Entity&, std::int32_t& kind) override
    {
        kind = 0;
        return nullptr;
    }
    game::PlainVarStore stores[4];
};

struct RequestMachine {
    RequestMachine()
    {
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        config::MakeVarDomains();
        opcode::RegisterCommands();
        files.resize(2);
        files[kRequestScript] = MakeKx5Buffer(game::testing::AssembleScript(kRequestText).bytes);
        game::ScriptReference reference;
        reference.scriptId = kRequestScript;
        reference.arguments.push_back(game::ScriptValue(static_cast<std::int32_t>(0x80000001u)));
        reference.arguments.push_back(game::ScriptValue(7));
        request = game::ScriptRequest(reference, 0, {}, 0);
        request.m_eventValues[0] = 11;
        runner.SetStorageSource(&stores);
    }

    alignas(64) unsigned char clientStorage[64] = {};  // commands here never use the client
    std::vector<Kx5BufferRef> files;
    game::ScriptCache cache{&files, nullptr, nullptr, nullptr};
    ScriptRunner runner{*reinterpret_cast<Client*>(clientStorage), &cache, nullptr};
    ScriptRunner::ExecutionContext context;
    game::ScriptRequest request;
    BoundStores stores;
};

RequestMachine& GetRequestMachine()
{
    static RequestMachine machine;
    return machine;
}

void BM_HookRequestStart(benchmark::State& state)
{
    RequestMachine& machine = GetRequestMachine();
    for (auto _ : state) {
        machine.runner.RunHookRequest(machine.request, 500000);
        benchmark::DoNotOptimize(machine.runner.GetContext(0).m_intLocals.data());
    }
    // Outside the timed loop: the heap calls of further starts.
    constexpr int kCounted = 64;
    std::uint64_t heapCalls = 0;
    {
        kor::bench::AllocationScope allocations;
        for (int i = 0; i < kCounted; ++i)
            machine.runner.RunHookRequest(machine.request, 500000);
        heapCalls = allocations.Count();
    }
    state.counters["heap_calls_per_start"] = static_cast<double>(heapCalls) / kCounted;
}

void BM_BareExecute(benchmark::State& state)
{
    RequestMachine& machine = GetRequestMachine();
    const LoadResult* status = nullptr;
    const shared_ptr<game::ClientScript> script = machine.cache.Get(status, kRequestScript);
    ScriptRunner::ExecutionContext& context = machine.context;
    context.SizeLocals(*script);
    for (auto _ : state) {
        context.m_inUse = true;
        context.m_script = script;
        context.m_intLocals[0] = 11;
        context.m_intLocals[1] = 7;
        context.m_intCount = 0;
        context.m_depth = 0;
        context.m_pc = -1;
        benchmark::DoNotOptimize(machine.runner.Execute(context, 500000).code);
    }
}

BENCHMARK(BM_HookRequestStart);
BENCHMARK(BM_BareExecute);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "time per start, hook request / bare Execute (goal: at most 4):",
                                {{"BM_HookRequestStart", "BM_BareExecute"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
