// The renderer's per-frame upkeep on an empty game frame: BeginFrame, Update and the frame-state
// reset after the present (with the frame targets of a 1280 x 720 render size), against the same
// raw frame of clear and swap alone. Frames per second, medians of interleaved repetitions; the
// ratio (goal: at least 0.9) is printed at the end.
// Needs a display: run scripts/bench under xvfb-run (without DISPLAY it prints a note and stops).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include "graphics/view/Renderer.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace kor::render;

struct FrameSetup {
    kor::shared_ptr<kor::bench::BenchSurface> surface = kor::MakeShared<kor::bench::BenchSurface>("renderer", 1280);
    RenderDevice* device = nullptr;
    RenderContext* context = nullptr;
    std::unique_ptr<kor::graphics::Renderer> renderer;
};

FrameSetup& GetFrameSetup()
{
    static FrameSetup setup;
    return setup;
}

bool PrepareFrames()
{
    if (!kor::bench::StartBenchVideo()) {
        std::printf("renderer_frame: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    FrameSetup& setup = GetFrameSetup();
    setup.device = RenderDevice::Create();
    if (!setup.device->CreateContext(kor::bench::ImmediateBenchSettings(setup.surface)))
        return true;
    setup.context = setup.device->GetContext();
    kor::graphics::RendererSetup rendererSetup;
    rendererSetup.hardwareThreads = 4;
    setup.renderer = std::make_unique<kor::graphics::Renderer>(std::move(rendererSetup));
    setup.renderer->m_followResize = false;
    setup.renderer->SetRenderSize(1280, 720);
    setup.renderer->CreateRenderTargets(1);
    return true;
}

void RawFrame(RenderContext& context)
{
    context.BeginFrame(false);
    context.EndFrame();
    context.Present();
}

void BM_RawClearSwap(benchmark::State& state)
{
    FrameSetup& setup = GetFrameSetup();
    if (!setup.context) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state)
        RawFrame(*setup.context);
    state.SetItemsProcessed(state.iterations());
}

void BM_RendererEmptyFrame(benchmark::State& state)
{
    FrameSetup& setup = GetFrameSetup();
    if (!setup.context || !setup.renderer) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        setup.renderer->BeginFrame(1.0 / 60.0);
        setup.renderer->Update();
        RawFrame(*setup.context);
        setup.device->NotifyFramePresented();  // the renderer's ResetFrameState
    }
    state.SetItemsProcessed(state.iterations());
}

// Repeated and interleaved: on a busy machine whichever runs first would otherwise be favoured.
BENCHMARK(BM_RawClearSwap)->UseRealTime()->Repetitions(6);
BENCHMARK(BM_RendererEmptyFrame)->UseRealTime()->Repetitions(6);

void PrintFrameRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "empty game frames per second (renderer upkeep / raw clear and swap; goal >= 0.9)",
                                {{"BM_RendererEmptyFrame", "BM_RawClearSwap"}}, "items_per_second");
    FrameSetup& setup = GetFrameSetup();
    if (setup.renderer)
        setup.renderer->Shutdown();
    setup.renderer.reset();
    kor::bench::EndBenchVideo(setup.device != nullptr, setup.surface);
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunInterleavedBenchmarks(argc, argv, PrintFrameRatios, PrepareFrames);
}
