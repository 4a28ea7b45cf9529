// One post-process of a 256 x 256 picture with every effect off (the controller's copy into the
// destination's viewport) against a plain copy-pass draw of the same texture into the same target.
// Each iteration reads one pixel back so that the GL work is inside the timing. The ratio
// (post-process time / copy time; goal: at most 1.2) is printed at the end.
// Needs a display: run scripts/bench under xvfb-run (without DISPLAY it prints a note and stops).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include "graphics/view/postprocess/PostProcessEffects.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace kor::render;

constexpr int kPictureSize = 256;
constexpr std::uint32_t kTexture2D = 0x0DE1;

struct PostSetup {
    kor::bench::BenchGLDevice gl;
    RenderContext* context = nullptr;
    std::unique_ptr<RenderTargetPool> pool;
    std::unique_ptr<kor::graphics::PostProcessController> controller;
    std::vector<kor::shared_ptr<kor::graphics::PostProcessEffect>> effects;
    std::unique_ptr<QuadGeometry> quad;
    kor::shared_ptr<Texture_OGL> source;
    kor::shared_ptr<RenderTarget_OGL> destination;
};

PostSetup& GetPostSetup()
{
    static PostSetup setup;
    return setup;
}

bool PreparePost()
{
    PostSetup& setup = GetPostSetup();
    if (!setup.gl.Start("post", 256)) {
        std::printf("post_process: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    if (!setup.gl.ok)
        return true;
    setup.context = setup.gl.device->GetContext();
    setup.pool = std::make_unique<RenderTargetPool>("GlobalRTManager", 32, -1, false);
    setup.controller = std::make_unique<kor::graphics::PostProcessController>(setup.pool.get());
    // The renderer's five effects, every one switched off.
    setup.effects = {kor::MakeShared<kor::graphics::ToneMapBloomEffect>(), kor::MakeShared<kor::graphics::FxaaEffect>(),
                     kor::MakeShared<kor::graphics::OutlineAndShadowEffect>(),
                     kor::MakeShared<kor::graphics::EquirectangularEffect>(),
                     kor::MakeShared<kor::graphics::DepthOfFieldEffect>()};
    for (const auto& effect : setup.effects)
        setup.controller->AddEffect(effect);
    setup.quad = std::make_unique<QuadGeometry>();

    TextureDesc desc;
    desc.width = kPictureSize;
    desc.height = kPictureSize;
    desc.format = TextureFormat_RGBA8;
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(kPictureSize) * kPictureSize * 4);
    for (std::size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<std::uint8_t>(i * 7);
    setup.source = kor::MakeShared<Texture_OGL>(kTexture2D);
    setup.source->Create(desc, texels.data(), texels.size());
    setup.destination = kor::MakeShared<RenderTarget_OGL>();
    TextureDesc none;
    setup.destination->Initialise("PostDestination", kTexture2D, &desc, 1, none, RenderTargetFlag_Synchronous);
    return true;
}

void ReadOnePixel(PostSetup& setup)
{
    std::uint8_t pixel[4];
    setup.context->ReadPixels(setup.destination.Get(), pixel, TextureFormat_RGBA8, 1, 1);
    benchmark::DoNotOptimize(pixel);
}

void BM_CopyPassDraw(benchmark::State& state)
{
    PostSetup& setup = GetPostSetup();
    if (!setup.context) {
        state.SkipWithError("no GL context");
        return;
    }
    const DrawState drawState;
    for (auto _ : state) {
        setup.quad->DrawTexture(*setup.context, drawState, setup.destination.Get(), setup.source.Get());
        ReadOnePixel(setup);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PostProcessAllOff(benchmark::State& state)
{
    PostSetup& setup = GetPostSetup();
    if (!setup.context) {
        state.SkipWithError("no GL context");
        return;
    }
    const Viewport viewport{0, 0, kPictureSize, kPictureSize, 0.0f, 1.0f};
    const ViewTransforms transforms{};
    for (auto _ : state) {
        setup.controller->Process(*setup.context, setup.destination.Get(), setup.source.Get(), nullptr, viewport,
                                  transforms, 0.0f);
        ReadOnePixel(setup);
    }
    state.SetItemsProcessed(state.iterations());
}

// Repeated and interleaved: on a busy machine whichever runs first would otherwise be favoured.
BENCHMARK(BM_CopyPassDraw)->UseRealTime()->Repetitions(6);
BENCHMARK(BM_PostProcessAllOff)->UseRealTime()->Repetitions(6);

void PrintPostRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "time per 256 x 256 picture (post-process all off / copy-pass draw; goal <= 1.2)",
                                {{"BM_PostProcessAllOff", "BM_CopyPassDraw"}});
    PostSetup& setup = GetPostSetup();
    setup.controller.reset();
    setup.effects.clear();
    setup.quad.reset();
    setup.destination = {};
    setup.source = {};
    setup.pool.reset();
    setup.gl.End();
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunInterleavedBenchmarks(argc, argv, PrintPostRatios, PreparePost);
}
