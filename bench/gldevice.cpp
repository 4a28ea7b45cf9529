// Render device start-up: kor::render::RenderDevice::CreateContext (plain context, entry points,
// version ladder, capability probe with its upload and render-target tests, default objects, two
// presented frames) against a bare versioned context made and made current through SDL, the floor
// of any start-up. Both are timed on one hidden window; the ratio is printed at the end.
// Needs a display: run scripts/bench under xvfb-run (without DISPLAY it prints a note and stops).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "BenchGLSurface.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "core/SharedPtr.h"
#include "hal/render/GLSurface.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"

namespace {

using namespace kor::render;

using BenchSurface = kor::bench::BenchSurface;


kor::shared_ptr<BenchSurface>& Surface()
{
    static kor::shared_ptr<BenchSurface> surface = kor::MakeShared<BenchSurface>("gldevice", 256);
    return surface;
}

void BM_DeviceCreateAndProbe(benchmark::State& state)
{
    RenderContextSettings settings = kor::bench::ImmediateBenchSettings(Surface());
    bool ok = true;
    for (auto _ : state) {
        RenderDevice* device = RenderDevice::Create();
        ok = device->CreateContext(settings) && device->deviceCaps.m_probed && ok;
        RenderDevice::Destroy();
    }
    if (!ok)
        state.SkipWithError("the device could not be created");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_BareVersionedContext(benchmark::State& state)
{
    BenchSurface& surface = *Surface();
    GLPixelFormatRequest request;
    surface.SelectPixelFormat(request);
    GLContextRequest version;
    version.major = 4;
    version.minor = 5;
    version.coreProfile = true;
    bool ok = true;
    for (auto _ : state) {
        GLContextHandle context = surface.CreateContext(version, nullptr);
        ok = context && surface.MakeCurrent(context) && ok;
        surface.MakeCurrent(nullptr);
        surface.DeleteContext(context);
    }
    if (!ok)
        state.SkipWithError("no 4.5 core context");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_DeviceCreateAndProbe)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareVersionedContext)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's rate so that main can print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (run.run_type == Run::RT_Iteration && it != run.counters.end())
                rates[run.run_name.function_name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!kor::bench::StartBenchVideo()) {
        std::printf("gldevice: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        return 0;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Surface() = {};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    const auto ours = reporter.rates.find("BM_DeviceCreateAndProbe");
    const auto reference = reporter.rates.find("BM_BareVersionedContext");
    if (ours != reporter.rates.end() && reference != reporter.rates.end() && ours->second > 0.0 &&
        reference->second > 0.0) {
        std::printf("device start-up %.1f ms (goal: well under 1000 ms), bare 4.5 context %.1f ms, ratio %.2f\n",
                    1000.0 / ours->second, 1000.0 / reference->second, reference->second / ours->second);
    }
    return 0;
}
