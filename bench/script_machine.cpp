// The client-script interpreter against the reference interpreter (Lua 5.4, run as a subprocess):
// a counting loop (i = i + 1, s = s + i while i < n) in core instructions plus a registered int add,
// run by Execute with the instruction budget on, and a recursive fib(32) through gosub. Lua's time
// is its run with n less its run with n = 0 (start-up); the runs are interleaved. Prints ns per loop
// iteration (or per fib call tree) and the speed ratio reference / ours (above 1: ours is faster).
#include "RatioReport.h"

#include "content/kx5/Kx5Buffer.h"
#include "game/forgeline5/config/ScriptVarType.h"
#include "game/forgeline5/config/ValueTypeHandler.h"
#include "game/forgeline5/config/VarDomain.h"
#include "game/forgeline5/script/ScriptCache.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/script/testing/ScriptAssembler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kor;

// KOR_SCRIPT_BENCH_LOOPS shortens the loop for instruction counting under a simulator.
const std::int64_t kLoopCount = [] {
    // Text that is no number reads as 0 and, like a negative value, becomes 1. The loop script
    // takes n as a 32-bit int, so the value must not exceed 2147483647.
    const char* text = std::getenv("KOR_SCRIPT_BENCH_LOOPS");
    return text ? std::max<std::int64_t>(1, std::atoll(text)) : 100000000;
}();
constexpr std::int32_t kFibArgument = 32;
// The lines holding a bare 4 in the script texts call this opcode, so the number and the texts
// must change together.
constexpr std::uint16_t kAddOpcode = 4;
constexpr std::uint32_t kLoopScript = 1;
// Written out as gosub_with_params 2 in the fib text and in its caller, so this id cannot change
// alone.
constexpr std::uint32_t kFibScript = 2;
constexpr std::uint32_t kFibCaller = 3;

// Wrapping int add: the registered handler, and the int function the interpreter may call in its
// place.
std::int32_t AddIntValues(std::int32_t a, std::int32_t b)
{
    // Added as unsigned because signed overflow is undefined. 2147483647 + 1 gives -2147483648,
    // and the loop needs this: the sum up to 10^8 is far beyond 32 bits.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

const game::ScriptError& AddInts(Client&, game::ScriptState& state)
{
    if (state.m_intCount < 2) [[unlikely]]
        return game::MakeScriptError("%s: Stack underflow", "add");
    // After the decrement the old top lies at m_intCount and the lower operand just below it. With
    // 5 and 3 on the stack the count goes from 2 to 1 and slot 0 becomes 8.
    --state.m_intCount;
    state.m_intStack[state.m_intCount - 1] =
        AddIntValues(state.m_intStack[state.m_intCount - 1], state.m_intStack[state.m_intCount]);
    return game::kScriptContinue;
}

// The test stands at the top, so n = 0 leaves at once; n = 3 takes i through 1, 2, 3 and s through
// 1, 3, 6. One pass is 12 instructions, and the int stack is empty again at the end.
constexpr const char* kLoopText = R"(
    .locals 3 0 0          # i, s, n
top:
    push_int_local 0
    push_int_local 2
    branch_greater_than_or_equals end
    push_int_local 0
    const_int 1
    4
    pop_int_local 0
    push_int_local 1
    push_int_local 0
    4
    pop_int_local 1
    branch top
end:
    return
)";

// Answers k itself below 2, otherwise fib(k - 1) + fib(k - 2), subtracting by adding a negative
// constant. The first result waits on the int stack while the second call runs, and the final 4
// adds the two: fib(2) = 1 + 0 = 1.
constexpr const char* kFibText = R"(
    .locals 1 0 0
    .args 1 0 0
    push_int_local 0
    const_int 2
    branch_less_than small
    push_int_local 0
    const_int -1
    4
    gosub_with_params 2
    push_int_local 0
    const_int -2
    4
    gosub_with_params 2
    4
    return
small:
    push_int_local 0
    return
)";

// The script machine with the three scripts, made once.
struct Machine {
    Machine()
    {
        config::MakeValueTypeHandlers();
        config::MakeScriptVarTypes();
        config::MakeVarDomains();
        opcode::RegisterCommands();
        // Set after RegisterCommands so that this entry is the one that stands, and before
        // NoteCommandsChanged, which has to follow the change to the table.
        opcode::g_commandTable.entries[kAddOpcode] =
            opcode::CommandEntry{&AddInts, kAddOpcode, false, 0, &AddIntValues};
        opcode::NoteCommandsChanged();
        // A script's id is its index here; slot 0 stays empty because the ids start at 1.
        files.resize(4);
        files[kLoopScript] = MakeKx5Buffer(game::testing::AssembleScript(kLoopText).bytes);
        files[kFibScript] = MakeKx5Buffer(game::testing::AssembleScript(kFibText).bytes);
        // Pushes 32 and calls fib, so the argument comes from the stack and the result is left
        // there as the top int for Run to return.
        files[kFibCaller] = MakeKx5Buffer(
            game::testing::AssembleScript("const_int " + std::to_string(kFibArgument) + "\ngosub_with_params 2\nreturn\n")
                .bytes);
    }

    // Runs a script with int local 2 set; answers the status code and the top int.
    std::pair<std::int32_t, std::int32_t> Run(std::uint32_t id, std::int32_t local2)
    {
        const LoadResult* status = nullptr;
        const shared_ptr<game::ClientScript> script = cache.Get(status, id);
        context.m_inUse = true;
        // One context serves all runs, so the locals are sized for this script first and then
        // cleared of what the last run left.
        context.SizeLocals(*script);
        std::fill(context.m_intLocals.begin(), context.m_intLocals.end(), 0);
        // The fib caller declares no locals; for such a script local2 is dropped.
        if (context.m_intLocals.size() > 2)
            context.m_intLocals[2] = local2;
        context.m_script = script;
        context.m_intCount = context.m_stringCount = context.m_longCount = 0;
        context.m_depth = 0;
        context.m_pc = -1;
        // The default loop needs about 12 x 10^8 = 1.2 x 10^9 instructions, which fits in this
        // budget of 4294967295.
        const std::int32_t code = runner.Execute(context, 0xFFFFFFFFu).code;
        // An empty int stack answers 0, as after the loop script.
        return {code, context.m_intCount ? context.m_intStack[context.m_intCount - 1] : 0};
    }

    alignas(64) unsigned char clientStorage[64] = {};  // commands here never use the client
    std::vector<Kx5BufferRef> files;
    // Takes the address of files while the vector is still empty; the constructor body fills it
    // before the first Get. The runner below takes the cache's address in turn, so these members
    // must keep their order and the machine must stay in place.
    game::ScriptCache cache{&files, nullptr, nullptr, nullptr};
    ScriptRunner runner{*reinterpret_cast<Client*>(clientStorage), &cache, nullptr};
    ScriptRunner::ExecutionContext context;
};

Machine& GetMachine()
{
    static Machine machine;
    return machine;
}

// Seconds the reference interpreter takes for the program (a Lua chunk reading n from the global N).
double TimeLua(const char* program, std::int64_t n)
{
    // The program stands between single quotes for the shell, so it must not contain one itself.
    // For n = 0 the first part reads -e 'N = 0'.
    const std::string command =
        "lua5.4 -e 'N = " + std::to_string(n) + "' -e '" + std::string(program) + "' > /dev/null";
    // The span includes starting the shell and the interpreter, which the callers take off with a
    // run at n = 0.
    const auto start = std::chrono::steady_clock::now();
    const int result = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    // A negative time marks failure; the callers test for it before they subtract.
    if (result != 0)
        return -1;
    return std::chrono::duration<double>(end - start).count();
}

constexpr const char* kLuaLoop =
    "local n = N local i, s = 0, 0 while i < n do i = i + 1 s = s + i end "
    "print(s)";
// The n > 0 guard leaves the n = 0 run with only the start-up and the definition of fib.
constexpr const char* kLuaFib =
    "local n = N local function fib(k) if k < 2 then return k end "
    "return fib(k - 1) + fib(k - 2) end if n > 0 then print(fib(n)) end";

void BM_ScriptLoop(benchmark::State& state)
{
    Machine& machine = GetMachine();
    for (auto _ : state) {
        // Only Run lies between the two clock reads; making the machine happens before the loop.
        const auto start = std::chrono::steady_clock::now();
        const auto [code, top] = machine.Run(kLoopScript, static_cast<std::int32_t>(kLoopCount));
        const auto end = std::chrono::steady_clock::now();
        // The loop script leaves no int, so top is 0 and the code alone tells whether the run
        // succeeded.
        if (code != 0) {
            state.SkipWithError("the loop script failed");
            return;
        }
        benchmark::DoNotOptimize(top);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_LuaLoop(benchmark::State& state)
{
    for (auto _ : state) {
        const double full = TimeLua(kLuaLoop, kLoopCount);
        const double empty = TimeLua(kLuaLoop, 0);
        if (full < 0 || empty < 0) {
            state.SkipWithError("lua5.4 did not run (scripts/deps installs it)");
            return;
        }
        // A full run of 2.50 s and an empty one of 0.02 s give 2.48 s. If noise makes the empty
        // run as long as the full one, a tiny positive time is reported in place of zero or less.
        state.SetIterationTime(full > empty ? full - empty : 1e-9);
    }
}

void BM_ScriptFib(benchmark::State& state)
{
    Machine& machine = GetMachine();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto [code, top] = machine.Run(kFibCaller, 0);
        const auto end = std::chrono::steady_clock::now();
        // The expected value belongs to kFibArgument = 32 and must change with it.
        if (code != 0 || top != 2178309) {
            state.SkipWithError("fib(32) went wrong");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void BM_LuaFib(benchmark::State& state)
{
    for (auto _ : state) {
        const double full = TimeLua(kLuaFib, kFibArgument);
        const double empty = TimeLua(kLuaFib, 0);
        if (full < 0 || empty < 0) {
            state.SkipWithError("lua5.4 did not run (scripts/deps installs it)");
            return;
        }
        state.SetIterationTime(full > empty ? full - empty : 1e-9);
    }
}

// Each repetition is one whole script or subprocess run, timed by the value given to
// SetIterationTime.
BENCHMARK(BM_ScriptLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_LuaLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ScriptFib)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_LuaFib)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void PrintRatios(const bench::RecordedRuns& runs)
{
    std::printf("\nspeed of the script machine against the reference interpreter (reference time / ours; goal >= 1.0 "
                "for the loop, >= 0.5 for fib)\n");
    for (const auto& [ours, reference, per] : {std::tuple{"BM_ScriptLoop", "BM_LuaLoop", true},
                                               std::tuple{"BM_ScriptFib", "BM_LuaFib", false}}) {
        const bench::RecordedRun* a = bench::FindRun(runs, ours);
        const bench::RecordedRun* b = bench::FindRun(runs, reference);
        // A benchmark that was filtered out or did not finish may have no record; its pair is then
        // left out, and the ratio never divides by zero.
        if (!a || !b || a->realTime <= 0)
            continue;
        if (per)
            std::printf("  loop: %.2f ns/iteration vs %.2f ns/iteration  ratio %.3f\n",
                        a->realTime * 1e6 / kLoopCount, b->realTime * 1e6 / kLoopCount, b->realTime / a->realTime);
        else
            std::printf("  fib(%d): %.1f ms vs %.1f ms  ratio %.3f\n", kFibArgument, a->realTime, b->realTime,
                        b->realTime / a->realTime);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunInterleavedBenchmarks(argc, argv, PrintRatios);
}
