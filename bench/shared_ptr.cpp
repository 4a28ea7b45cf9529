// kor::shared_ptr against std::shared_ptr: copy and release of a handle to one object, on one
// thread and with four threads hammering the same counts. Prints kor / std time ratios.
#include "core/SharedPtr.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Payload {
    int value = 1;
};

kor::shared_ptr<Payload> g_kor = kor::MakeShared<Payload>();
std::shared_ptr<Payload> g_std = std::make_shared<Payload>();

template <class Handle>
void CopyRelease(benchmark::State& state, const Handle& source)
{
    for (auto _ : state) {
        Handle copy = source;
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_KorCopyRelease(benchmark::State& state) { CopyRelease(state, g_kor); }
void BM_StdCopyRelease(benchmark::State& state) { CopyRelease(state, g_std); }

void BM_KorWeakLock(benchmark::State& state)
{
    kor::weak_ptr<Payload> weak = g_kor;
    for (auto _ : state) {
        auto locked = weak.Lock();
        benchmark::DoNotOptimize(locked);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdWeakLock(benchmark::State& state)
{
    std::weak_ptr<Payload> weak = g_std;
    for (auto _ : state) {
        auto locked = weak.lock();
        benchmark::DoNotOptimize(locked);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_KorMakeShared(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(kor::MakeShared<Payload>());
    state.SetItemsProcessed(state.iterations());
}

void BM_StdMakeShared(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(std::make_shared<Payload>());
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_KorCopyRelease);
BENCHMARK(BM_StdCopyRelease);
BENCHMARK(BM_KorCopyRelease)->Threads(4)->UseRealTime();
BENCHMARK(BM_StdCopyRelease)->Threads(4)->UseRealTime();
BENCHMARK(BM_KorWeakLock);
BENCHMARK(BM_StdWeakLock);
BENCHMARK(BM_KorWeakLock)->Threads(4)->UseRealTime();
BENCHMARK(BM_StdWeakLock)->Threads(4)->UseRealTime();
BENCHMARK(BM_KorMakeShared);
BENCHMARK(BM_StdMakeShared);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "kor / std (time per copy; below 1 is faster):",
                                kor::bench::PairsBySubstitution(runs, "Kor", "Std"));
}

}  // namespace

int main(int argc, char** argv)
{
    // Until a thread has been started, std::shared_ptr counts without atomic instructions; ours
    // always use them, as they must once the game's threads run.
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
