// Pool allocation against the C heap and mimalloc: alloc+free pairs of an 8-256 byte mix, with a
// window of 64 live blocks per thread, on one thread and on eight; on one thread also with one block
// live, where each free waits for the allocation just before it (the pair's latency rather than its
// throughput), and at alignment 8 beside alignment 16. mimalloc is loaded at run time
// (linking it would take over malloc for the whole binary, the reference included). Prints the
// ratios ours/glibc and ours/mimalloc at the end (below 1 = ours faster).
#include "heap/Memory.h"
#include "heap/Pools.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kWindow = 64;
constexpr std::size_t kSizeCount = 4096;

const std::array<std::size_t, kSizeCount>& Sizes()
{
    static const std::array<std::size_t, kSizeCount> sizes = [] {
        std::array<std::size_t, kSizeCount> values{};
        std::mt19937 random(42);
        std::uniform_int_distribution<std::size_t> size(8, 256);
        for (std::size_t& value : values)
            value = size(random);
        return values;
    }();
    return sizes;
}

struct Mimalloc {
    void* (*allocate)(std::size_t) = nullptr;
    void (*free)(void*) = nullptr;
};

const Mimalloc& LoadMimalloc()
{
    static const Mimalloc functions = [] {
        Mimalloc loaded;
        if (void* library = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL)) {
            loaded.allocate = reinterpret_cast<void* (*)(std::size_t)>(dlsym(library, "mi_malloc"));
            loaded.free = reinterpret_cast<void (*)(void*)>(dlsym(library, "mi_free"));
        }
        return loaded;
    }();
    return functions;
}

template <std::size_t Window = kWindow, typename Allocate, typename Release>
void RunPairs(benchmark::State& state, Allocate allocate, Release release)
{
    const auto& sizes = Sizes();
    std::array<void*, Window> live{};
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 977;
    for (auto _ : state) {
        void*& slot = live[i % Window];
        release(slot);
        slot = allocate(sizes[i % kSizeCount]);
        benchmark::DoNotOptimize(slot);
        ++i;
    }
    for (void* p : live)
        release(p);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The pairs on the pools, each request at alignment Alignment.
template <std::size_t Alignment, std::size_t Window = kWindow>
void RunPoolPairs(benchmark::State& state)
{
    // Every thread gets the main thread's size classes (the shared pools stay with the main thread).
    kor::memory::SetPoolsEnabled(true);
    kor::memory::ConfigureStartupPools();
    RunPairs<Window>(
        state, [](std::size_t size) { return kor::memory::PoolAllocate(size, Alignment); },
        [](void* p) { kor::memory::Free(p); });
}

void Pools(benchmark::State& state)
{
    RunPoolPairs<16>(state);
}

// The same pairs at alignment 8, what objects of 8-byte alignment ask.
void PoolsAlignedTo8(benchmark::State& state)
{
    RunPoolPairs<8>(state);
}

void Glibc(benchmark::State& state)
{
    RunPairs(state, [](std::size_t size) { return std::malloc(size); }, [](void* p) { std::free(p); });
}

void Mimalloc(benchmark::State& state)
{
    const auto& mimalloc = LoadMimalloc();
    if (!mimalloc.allocate || !mimalloc.free) {
        state.SkipWithError("libmimalloc.so.2 not found");
        return;
    }
    RunPairs(
        state, [&](std::size_t size) { return mimalloc.allocate(size); },
        [&](void* p) {
            if (p)
                mimalloc.free(p);
        });
}

// The same pairs with one block live at a time: each pair frees the block the pair before it took,
// so the pairs run one after another instead of overlapping.
void PoolsOneLive(benchmark::State& state)
{
    RunPoolPairs<16, 1>(state);
}

void MimallocOneLive(benchmark::State& state)
{
    const auto& mimalloc = LoadMimalloc();
    if (!mimalloc.allocate || !mimalloc.free) {
        state.SkipWithError("libmimalloc.so.2 not found");
        return;
    }
    RunPairs<1>(
        state, [&](std::size_t size) { return mimalloc.allocate(size); },
        [&](void* p) {
            if (p)
                mimalloc.free(p);
        });
}

BENCHMARK(Pools)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(PoolsAlignedTo8)->Threads(1)->UseRealTime();
BENCHMARK(PoolsOneLive)->Threads(1)->UseRealTime();
BENCHMARK(MimallocOneLive)->Threads(1)->UseRealTime();
BENCHMARK(Glibc)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(Mimalloc)->Threads(1)->Threads(8)->UseRealTime();

// The thread counts sit in the names (the order of their parts depends on the library's version).
void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "time per alloc+free pair, ours / glibc (below 1 = ours faster):",
                                kor::bench::PairsBySubstitution(runs, "Pools/", "Glibc/"));
    kor::bench::PrintRatioTable(runs, "time per alloc+free pair, ours / mimalloc (below 1 = ours faster):",
                                kor::bench::PairsBySubstitution(runs, "Pools/", "Mimalloc/"));
    kor::bench::PrintRatioTable(runs, "time per alloc+free pair, alignment 8 / alignment 16 (1 = as fast):",
                                kor::bench::PairsBySubstitution(runs, "PoolsAlignedTo8/", "Pools/"));
    // The one-thread pair, by the name its run has (the median's, with repetitions).
    for (const kor::bench::RecordedRun& run : runs) {
        if (run.function != "Pools" || run.name.find("threads:1") == std::string::npos)
            continue;
        const kor::bench::RecordedRun* pools = kor::bench::FindRun(runs, run.name);
        const kor::bench::RecordedRun* mimalloc = kor::bench::FindRun(runs, "Mimalloc" + run.name.substr(5));
        const kor::bench::RecordedRun* poolsOne = kor::bench::FindRun(runs, "PoolsOneLive" + run.name.substr(5));
        const kor::bench::RecordedRun* mimallocOne = kor::bench::FindRun(runs, "MimallocOneLive" + run.name.substr(5));
        if (mimalloc && mimalloc->realTime > 0) {
            // The order freed blocks are handed out in (the first cached block, the last moving into
            // its place) measured no slower than handing out the block freed last: it is no floor.
            std::string shortfall = "the pool's own fast path";
            if (poolsOne && mimallocOne && mimallocOne->realTime > 0) {
                char line[160];
                std::snprintf(line, sizeof line, "%s (one block live, pairs one after another: %.2f of mimalloc)",
                              shortfall.c_str(), poolsOne->realTime / mimallocOne->realTime);
                shortfall = line;
            }
            kor::bench::PrintSummaryRow("block pools, alloc + free, 1 thread / mimalloc (time)",
                                        pools->realTime / mimalloc->realTime, 1.2, false, shortfall);
        }
        break;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
