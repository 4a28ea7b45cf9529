// The fps_info console command over a main frame-time history of 10,000 samples (the command read,
// the four statistics printed into the console's ring) against computing the same four values -
// rolling mean, lifetime mean, worst and best frame rate - in a plain loop over the 10,000 frame
// times (goal: 1.5x at most).
#include "console/DevConsole.h"
#include "sk2client/app/FrameTimeHistory.h"
#include "sk2client/console/FpsCommands.h"
#include "sk2client/testing/FakeConsoleHost.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint32_t kFpsBenchSamples = 10000;

// Discards what the console echoes, so no terminal or file output enters the timing; DoNotOptimize
// only keeps each piece's pointer alive.
class FpsBenchSink final : public kor::ConsoleEchoSink {
public:
    void Write(std::string_view piece) override { benchmark::DoNotOptimize(piece.data()); }
    void Flush() override {}
};

// Frame times between 10 and 20 ms, in nanoseconds.
std::vector<std::uint64_t> FpsBenchFrameTimes()
{
    std::vector<std::uint64_t> frames(kFpsBenchSamples);
    // The fixed seed gives both benchmarks the same frame times. The first step wraps at 32 bits
    // to 87628868; shifted right by 8 that is 342300, so the first frame lasts 10,342,300 ns.
    // Results run from 10,000,000 to 19,999,999.
    std::uint32_t seed = 12345;
    for (std::uint64_t& frame : frames) {
        seed = seed * 1664525u + 1013904223u;
        frame = 10000000u + (seed >> 8) % 10000000u;
    }
    return frames;
}

void BM_FpsInfoCommand(benchmark::State& state)
{
    kor::FrameTimeHistory history;
    history.SetSampleCount(kFpsBenchSamples);
    std::uint64_t now = 1000000000;
    for (std::uint64_t frame : FpsBenchFrameTimes()) {
        // Each BeginDraw comes exactly one generated frame time after the previous one. The draw
        // ends 1,000 ns later, far less than the shortest frame, so the timestamps never run
        // backwards.
        now += frame;
        history.BeginDraw(now);
        history.EndDraw(now + 1000);
        history.Update();
    }
    kor::testing::FakeConsoleHost host;
    // The host only points at the history. Both are declared before the console, so they outlive
    // it and the command registered on it.
    host.mainHistory = &history;
    kor::ConsoleSetup setup;
    setup.echoSink = std::make_shared<FpsBenchSink>();
    kor::DevConsole console(setup);
    kor::RegisterFpsCommands(console, host);
    for (auto _ : state)
        console.Execute("fps_info main", false, "bench", 0, false);
    benchmark::DoNotOptimize(console.GetLineCount());
    state.SetItemsProcessed(state.iterations());
}

void BM_FpsValuesLoop(benchmark::State& state)
{
    const std::vector<std::uint64_t> frames = FpsBenchFrameTimes();
    for (auto _ : state) {
        std::uint64_t total = 0;
        // Starting from the two extremes lets the first frame replace both. Rates are cut to whole
        // numbers, so these frame times give values from 50 to 100.
        std::int32_t worst = INT_MAX;
        std::int32_t best = 0;
        for (std::uint64_t frame : frames) {
            total += frame;
            const auto fps = static_cast<std::int32_t>(1e9 / static_cast<double>(frame));
            worst = std::min(worst, fps);
            best = std::max(best, fps);
        }
        // The mean rate is frames divided by total time, not the average of the rates: 10 ms and
        // 20 ms give 2 / 0.03 s, cut to 66, where averaging 100 and 50 would give 75.
        const auto mean = static_cast<std::int32_t>(1e9 * static_cast<double>(frames.size()) / static_cast<double>(total));
        benchmark::DoNotOptimize(mean);
        benchmark::DoNotOptimize(worst);
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FpsInfoCommand);
BENCHMARK(BM_FpsValuesLoop);

void PrintFpsInfoRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "fps_info / the four values in a plain loop (goal: 1.5 at most):",
                                {{"BM_FpsInfoCommand", "BM_FpsValuesLoop"}});
    const kor::bench::RecordedRun* command = kor::bench::FindRun(runs, "BM_FpsInfoCommand");
    const kor::bench::RecordedRun* loop = kor::bench::FindRun(runs, "BM_FpsValuesLoop");
    // The summary needs both runs and a loop time above zero, as the ratio divides by it.
    if (command && loop && loop->realTime > 0)
        kor::bench::PrintSummaryRow("fps_info over 10,000 samples / plain loop (time)", command->realTime / loop->realTime,
                                    1.5, false);
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintFpsInfoRatios);
}
