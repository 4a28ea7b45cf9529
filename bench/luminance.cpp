// Scene luminance measurement: one measurement and adaptation step of a 1280 x 720 half-float
// source by the compute variant against the fragment variant on the same context, both also against
// a plain 1280 x 720 copy draw. Every iteration waits for the GPU, so the times include its work.
// Needs a display: run scripts/bench under xvfb-run (without DISPLAY it prints a note and stops).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include "core/SharedPtr.h"
#include "graphics/view/postprocess/LuminanceAdaptation.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace kor;

// Times the two measurement variants and a copy draw on one shared GL setup, then prints the
// ratios and frees that setup. PrepareLuminance fills the static LuminanceSetup before the runs;
// both benchmarks read it and skip with an error unless its ok flag is set. PrintLuminanceRatios
// comes last and tears everything down while the GL context still exists, so no benchmark may use
// the setup after it.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Members are destroyed in reverse order, so the variants go before the pool and quad whose raw
// pointers they were given. Keep gl first, so that it is destroyed last.
struct LuminanceSetup {
    bench::BenchGLDevice gl;
    std::unique_ptr<render::RenderTargetPool> pool;
    std::unique_ptr<render::QuadGeometry> quad;
    kor::shared_ptr<render::Texture_OGL> source;
    kor::shared_ptr<render::RenderTarget_OGL> copyTarget;
    std::unique_ptr<graphics::LuminanceAdaptation> variants[2];  // compute, fragment
    bool ok = false;
};

LuminanceSetup& GetLuminanceSetup()
{
    static LuminanceSetup setup;
    return setup;
}

bool PrepareLuminance()
{
    LuminanceSetup& setup = GetLuminanceSetup();
    if (!setup.gl.Start("luminance")) {
        std::printf("luminance: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    // A started device whose ok is false leaves setup.ok false too, so the benchmarks report an
    // error instead of using null objects.
    if (!setup.gl.ok)
        return true;
    setup.pool = std::make_unique<render::RenderTargetPool>("GlobalRTManager", 32, -1, false);
    setup.quad = std::make_unique<render::QuadGeometry>();
    std::vector<std::uint16_t> texels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    // The multiplier scatters the values over the half-float bit patterns 0x3000 to 0x3BFF, all
    // positive and finite, so no infinity or NaN can spoil an average. For i = 1 the shifted
    // product is 2531, which gives 0x39E3, about 0.74.
    for (std::size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<std::uint16_t>(0x3000 + (i * 2654435761u >> 20) % 0x0C00);  // 0.125 .. 1.5
    setup.source = kor::MakeShared<render::Texture_OGL>(GL_TEXTURE_2D);
    render::TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.format = render::TextureFormat_RGBA16F;
    const bool source = setup.source->Create(desc, texels.data(), texels.size() * sizeof(std::uint16_t));
    const render::TextureDesc none;
    setup.copyTarget = setup.pool->Acquire("Copy", GL_TEXTURE_2D, &desc, 1, none, 0, false);

    setup.variants[0] = std::make_unique<graphics::ComputeLuminanceAdaptation>(setup.pool.get(), setup.quad.get());
    // The fragment variant creates its resources with the compute capability switched off, the
    // compute variant after the probed caps are back. Restoring the saved copy, rather than
    // writing true, keeps a device without compute shaders marked as such.
    const render::DeviceCaps probed = setup.gl.device->deviceCaps;
    setup.gl.device->deviceCaps.m_GLComputeShader = false;
    setup.variants[1] = std::make_unique<graphics::FragmentLuminanceAdaptation>(setup.pool.get(), setup.quad.get());
    const bool fragment = setup.variants[1]->CreateResources();
    setup.gl.device->deviceCaps = probed;
    const bool compute = setup.variants[0]->CreateResources();
    // One failed step disables the copy draw as well, since it checks the same flag.
    setup.ok = source && setup.copyTarget && compute && fragment;
    return true;
}

void BM_LuminanceMeasure(benchmark::State& state)
{
    LuminanceSetup& setup = GetLuminanceSetup();
    if (!setup.ok) {
        state.SkipWithError("no luminance variants");
        return;
    }
    graphics::LuminanceAdaptation& variant = *setup.variants[state.range(0)];
    render::RenderContext& context = *setup.gl.device->GetContext();
    for (auto _ : state) {
        variant.Adapt(context, setup.source.Get(), 0.016f, 1.0f, nullptr);
        glFinish();
    }
}
// The argument indexes variants: 0 is compute, 1 is fragment. UseRealTime goes by wall time, as a
// thread waiting in glFinish may use little CPU time, and adds /real_time to the run names, which
// the lookups in PrintLuminanceRatios need.
BENCHMARK(BM_LuminanceMeasure)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyDraw(benchmark::State& state)
{
    LuminanceSetup& setup = GetLuminanceSetup();
    if (!setup.ok) {
        state.SkipWithError("no luminance variants");
        return;
    }
    render::RenderContext& context = *setup.gl.device->GetContext();
    render::DrawState drawState;
    for (auto _ : state) {
        setup.quad->DrawTexture(context, drawState, setup.copyTarget.Get(), setup.source.Get());
        glFinish();
    }
}
BENCHMARK(BM_CopyDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintLuminanceRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "1280 x 720 luminance measurement, time (compute / fragment)",
                           {{"BM_LuminanceMeasure/0/real_time", "BM_LuminanceMeasure/1/real_time"}});
    bench::PrintRatioTable(runs, "Against a plain 1280 x 720 copy draw, time (variant / copy)",
                           {{"BM_LuminanceMeasure/0/real_time", "BM_CopyDraw/real_time"},
                            {"BM_LuminanceMeasure/1/real_time", "BM_CopyDraw/real_time"}});
    const bench::RecordedRun* compute = bench::FindRun(runs, "BM_LuminanceMeasure/0/real_time");
    const bench::RecordedRun* fragment = bench::FindRun(runs, "BM_LuminanceMeasure/1/real_time");
    if (compute != nullptr && fragment != nullptr && fragment->realTime > 0)
        bench::PrintSummaryRow("luminance compute / fragment", compute->realTime / fragment->realTime, 1.0, false);

    LuminanceSetup& setup = GetLuminanceSetup();
    // The order matters: the variants go before the pool and quad they were given, the copy target
    // returns to its pool before the pool goes, and the GL objects go before End.
    for (auto& variant : setup.variants)
        variant.reset();
    if (setup.pool) {
        setup.pool->Release(setup.copyTarget);
        setup.pool.reset();
    }
    setup.source = {};
    setup.quad.reset();
    setup.gl.End();
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintLuminanceRatios, PrepareLuminance);
}
