// kor::shared_ptr against std::shared_ptr: copy and release of a handle to one object, on one
// thread and with four threads hammering the same counts. Prints kor / std time ratios.
#include "core/SharedPtr.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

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

// Remembers each run's time per item so the pairs can be compared after the console output.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        std::printf("\nkor / std (time per copy; below 1 is faster):\n");
        for (const auto& [name, korTime] : m_times) {
            std::size_t at = name.find("Kor");
            if (at == std::string::npos)
                continue;
            std::string reference = name;
            reference.replace(at, 3, "Std");
            auto it = m_times.find(reference);
            if (it != m_times.end() && it->second > 0)
                std::printf("  %-40s %.2f\n", name.c_str(), korTime / it->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
