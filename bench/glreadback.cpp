// GPU read-back: a 512 x 512 RGBA8 target brought back through the storage-buffer pass against the
// pixel-buffer copy on the same context. Throughput: one-slot request, map and copy-out per round,
// in bytes per second. Latency: presented frames from a four-slot request until its slot may be
// read (fences where the device has them). The ratios are printed at the end. Needs a display: run
// scripts/bench under xvfb-run (without DISPLAY it prints a note and stops).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "core/SharedPtr.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/readback/GpuReadback.h"
#include "hal/render/shaders/HalCaches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace kor::render;

constexpr std::uint32_t kSize = 512;
constexpr int kStorage = 0;
constexpr int kPixelBuffer = 1;
// A request that never becomes readable is not waited for beyond this.
constexpr int kMaxFrames = 100;

struct Setup {
    kor::shared_ptr<kor::bench::BenchSurface> surface = kor::MakeShared<kor::bench::BenchSurface>("glreadback", 64);
    RenderDevice* device = nullptr;
    // One-slot and four-slot read-backs per path.
    std::unique_ptr<GpuReadback> single[2];
    std::unique_ptr<GpuReadback> rotating[2];
    std::vector<unsigned char> out = std::vector<unsigned char>(kSize * kSize * 4);
    bool ok = false;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

std::unique_ptr<GpuReadback> MakeReadback(Setup& setup, std::uint32_t slots, int path)
{
    const DeviceCaps probed = setup.device->deviceCaps;
    if (path == kPixelBuffer)
        setup.device->deviceCaps.m_GLShaderStorageBufferObject = false;
    auto readback = std::make_unique<GpuReadback>(slots, kSize, kSize, TextureFormat_RGBA8);
    setup.device->deviceCaps = probed;
    const ReadbackPath wanted = path == kStorage ? ReadbackPath::Storage : ReadbackPath::PixelBuffer;
    if (readback->GetPath() != wanted || !readback->CreateTargets(0))
        return nullptr;
    return readback;
}

bool Prepare()
{
    if (!kor::bench::StartBenchVideo()) {
        std::printf("glreadback: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    Setup& setup = GetSetup();
    RenderContextSettings settings = kor::bench::ImmediateBenchSettings(setup.surface);
    setup.device = RenderDevice::Create();
    if (!setup.device->CreateContext(settings))
        return true;
    setup.ok = true;
    for (int path : {kStorage, kPixelBuffer}) {
        setup.single[path] = MakeReadback(setup, 1, path);
        setup.rotating[path] = MakeReadback(setup, 4, path);
        setup.ok = setup.ok && setup.single[path] && setup.rotating[path];
    }
    return true;
}

void BM_Throughput(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no read-back");
        return;
    }
    GpuReadback& readback = *setup.single[state.range(0)];
    for (auto _ : state) {
        readback.Request();
        ReadbackMapping mapping;
        readback.Map(mapping);
        if (mapping.data)
            std::memcpy(setup.out.data(), mapping.data, mapping.byteSize);
        readback.Unmap(mapping);
        benchmark::DoNotOptimize(setup.out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * readback.GetByteSize());
}
BENCHMARK(BM_Throughput)->Arg(kStorage)->Arg(kPixelBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LatencyFrames(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no read-back");
        return;
    }
    GpuReadback& readback = *setup.rotating[state.range(0)];
    double frames = 0;
    for (auto _ : state) {
        const std::uint32_t slot = readback.GetWriteSlot();
        readback.Request();
        int waited = 0;
        while (readback.GetSlotCountdown(slot) > 0 && waited < kMaxFrames) {
            // A presented frame: the GPU moves on, then the listeners run.
            glFlush();
            readback.OnFramePresented();
            ++waited;
        }
        frames += waited;
    }
    state.counters["latency_frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LatencyFrames)->Arg(kStorage)->Arg(kPixelBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "512 x 512 RGBA8 read-back, bytes per second (storage pass / pixel buffer)",
                                {{"BM_Throughput/0/real_time", "BM_Throughput/1/real_time"}}, "bytes_per_second");
    kor::bench::PrintRatioTable(runs, "Frames until readable (storage pass / pixel buffer)",
                                {{"BM_LatencyFrames/0/real_time", "BM_LatencyFrames/1/real_time"}},
                                "latency_frames");
    Setup& setup = GetSetup();
    for (int path : {kStorage, kPixelBuffer}) {
        setup.single[path].reset();
        setup.rotating[path].reset();
    }
    if (setup.device) {
        GpuReadback::ReleaseDefaults();
        DestroyHalCaches();
        RenderDevice::Destroy();
    }
    setup.surface = {};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
