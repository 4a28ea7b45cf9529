// The blurs and the post-process effects on a 256 x 256 float picture against a plain copy-pass draw
// of the same texture into a target of the same size: Gaussian (2 passes), Kawase (quality 5,
// 10 draws), dual filtering (3 passes), tone mapping with bloom and depth of field (both through
// the controller). Each iteration reads one pixel back so that the GL work is inside the timing.
// The ratios (effect time / copy time; goal: at most 12) are printed at the end.
// Needs a display: run scripts/bench under xvfb-run (without DISPLAY it prints a note and stops).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include "core/math/Matrix.h"
#include "graphics/view/postprocess/LuminanceAdaptation.h"
#include "graphics/view/postprocess/PostProcessBlurs.h"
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
using namespace kor::graphics;

// Window, textures, destination and viewports all take this one size, so every effect is compared
// with a copy of the same number of pixels, 256 x 256 = 65,536.
constexpr int kEffectsSize = 256;
constexpr std::uint32_t kEffectsTexture2D = 0x0DE1;

// Everything the benchmarks draw with, filled once by PrepareEffects, only read while timing, and
// emptied by PrintEffectsRatios.
struct EffectsSetup {
    kor::bench::BenchGLDevice gl;
    // Borrowed from gl.device, not owned. It stays null when the device could not be brought up,
    // and TimeEffect takes null as the sign to skip.
    RenderContext* context = nullptr;
    // Both chains are built with a raw pointer to this pool, so it has to outlive them. Being
    // declared before them, it is also destroyed after them.
    std::unique_ptr<RenderTargetPool> pool;
    // One controller per chain: tone mapping with bloom alone, depth of field alone.
    std::unique_ptr<PostProcessController> toneMapChain;
    std::unique_ptr<PostProcessController> depthChain;
    kor::shared_ptr<ToneMapBloomEffect> toneMap;
    kor::shared_ptr<DepthOfFieldEffect> depthOfField;
    std::unique_ptr<QuadGeometry> quad;
    kor::shared_ptr<Texture_OGL> source;
    kor::shared_ptr<Texture_OGL> depth;
    kor::shared_ptr<RenderTarget_OGL> destination;
};

// The setup is built on the first call and lives until the process exits, which is later than the
// GL context. That is why PrintEffectsRatios empties it by hand instead of leaving it to the
// destructor.
EffectsSetup& GetEffectsSetup()
{
    static EffectsSetup setup;
    return setup;
}

// The size is in bytes and has to cover a full picture: the depth picture, for example, passes
// 65,536 floats as 262,144 bytes.
kor::shared_ptr<Texture_OGL> MakeEffectsTexture(std::int32_t format, const void* data, std::size_t size)
{
    TextureDesc desc;
    desc.width = kEffectsSize;
    desc.height = kEffectsSize;
    desc.format = format;
    auto texture = kor::MakeShared<Texture_OGL>(kEffectsTexture2D);
    texture->Create(desc, data, size);
    return texture;
}

// Returns true even when GL failed to start, so the run goes on and each benchmark reports its own
// skip. Without a display the process ends with status 0, so a script calling it does not see a
// failure.
bool PrepareEffects()
{
    EffectsSetup& setup = GetEffectsSetup();
    if (!setup.gl.Start("post effects", kEffectsSize)) {
        std::printf("post_effects: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    if (!setup.gl.ok)
        return true;
    setup.context = setup.gl.device->GetContext();
    setup.pool = std::make_unique<RenderTargetPool>("GlobalRTManager", 32, -1, false);
    setup.quad = std::make_unique<QuadGeometry>();

    std::vector<float> texels(static_cast<std::size_t>(kEffectsSize) * kEffectsSize * 4);
    std::vector<float> depths(static_cast<std::size_t>(kEffectsSize) * kEffectsSize);
    // Both pictures are fixed patterns, so every run filters the same data. Colours run from 0 to
    // 96 * 0.03 = 2.88, which includes values above 1: texel 1, channel 2 gives (7 + 26) % 97 =
    // 33, so 0.99. Depth is a ramp along each row, from 0 in the first column to 255 / 256 in the
    // last.
    for (std::size_t i = 0; i < depths.size(); ++i) {
        for (std::size_t c = 0; c < 4; ++c)
            texels[i * 4 + c] = static_cast<float>((i * 7 + c * 13) % 97) * 0.03f;
        depths[i] = static_cast<float>(i % kEffectsSize) / static_cast<float>(kEffectsSize);
    }
    setup.source = MakeEffectsTexture(TextureFormat_RGBA16F, texels.data(), texels.size() * sizeof(float));
    setup.depth = MakeEffectsTexture(TextureFormat_D32F, depths.data(), depths.size() * sizeof(float));
    TextureDesc desc;
    desc.width = kEffectsSize;
    desc.height = kEffectsSize;
    desc.format = TextureFormat_RGBA16F;
    setup.destination = kor::MakeShared<RenderTarget_OGL>();
    TextureDesc none;
    setup.destination->Initialise("EffectsDestination", kEffectsTexture2D, &desc, 1, none,
                                  RenderTargetFlag_Synchronous);

    setup.toneMapChain = std::make_unique<PostProcessController>(setup.pool.get());
    setup.toneMapChain->CreateEffects();
    // The effect is constructed with the encoding of its own chain's luminance adaptation, so that
    // the two agree on how luminance is stored. This has to follow CreateEffects on the chain; a
    // chain without adaptation falls back to the float encoding.
    const LuminanceEncoding encoding = setup.toneMapChain->GetLuminanceAdaptation()
                                           ? setup.toneMapChain->GetLuminanceAdaptation()->GetEncoding()
                                           : LuminanceEncoding_Float;
    setup.toneMap = kor::MakeShared<ToneMapBloomEffect>(encoding);
    setup.toneMap->CreateResources();
    setup.toneMap->m_enabled = true;
    PostProcessSettings toneRecord;
    toneRecord.toneMap.toneMapOperator = 3;
    setup.toneMap->ApplySettings(toneRecord);
    setup.toneMapChain->AddEffect(setup.toneMap);

    setup.depthChain = std::make_unique<PostProcessController>(setup.pool.get());
    setup.depthChain->CreateEffects();
    // No settings are applied here, unlike for tone mapping, so depth of field is timed with the
    // values it is constructed with.
    setup.depthOfField = kor::MakeShared<DepthOfFieldEffect>();
    setup.depthOfField->CreateResources();
    setup.depthOfField->m_enabled = true;
    setup.depthChain->AddEffect(setup.depthOfField);
    return true;
}

// Eight bytes hold one RGBA16F pixel, four channels of two bytes. The copy pass pays for this read
// too, so its cost sits in both the numerator and the denominator of each ratio.
void ReadEffectsPixel(EffectsSetup& setup)
{
    std::uint8_t pixel[8];
    setup.context->ReadPixels(setup.destination.Get(), pixel, TextureFormat_RGBA16F, 1, 1);
    benchmark::DoNotOptimize(pixel);
}

// Runs draw once per iteration with the pixel read-back; skipped without GL.
template <class Draw>
void TimeEffect(benchmark::State& state, Draw draw)
{
    EffectsSetup& setup = GetEffectsSetup();
    // PrepareEffects sets the context before it makes the quad, the textures and the chains, so a
    // null context means that none of them exist and draw must not be called.
    if (!setup.context) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        draw(setup);
        ReadEffectsPixel(setup);
    }
    state.SetItemsProcessed(state.iterations());
}

// The denominator of every ratio. The draw state is built outside the timed loop, so only the draw
// and the read-back count.
void BM_CopyPass(benchmark::State& state)
{
    const DrawState drawState;
    TimeEffect(state, [&drawState](EffectsSetup& s) {
        s.quad->DrawTexture(*s.context, drawState, s.destination.Get(), s.source.Get());
    });
}

// This and the next two benchmarks borrow a blur from the tone mapping chain and call its Render
// directly. Process is not involved, so none of the chain's effects add to the time.
void BM_GaussianTwoPasses(benchmark::State& state)
{
    TimeEffect(state, [](EffectsSetup& s) {
        if (GaussianBlur* blur = s.toneMapChain->GetGaussianBlur())
            blur->Render(*s.context, s.destination.Get(), s.source.Get(), 5.0f, 2, -1);
    });
}

void BM_KawaseQualityFive(benchmark::State& state)
{
    TimeEffect(state, [](EffectsSetup& s) {
        if (KawaseBlur* blur = s.toneMapChain->GetKawaseBlur())
            blur->Render(*s.context, s.destination.Get(), s.source.Get(), 5);
    });
}

void BM_DualFilteringThreePasses(benchmark::State& state)
{
    TimeEffect(state, [](EffectsSetup& s) {
        if (DualFilteringBlur* blur = s.toneMapChain->GetDualFilteringBlur())
            blur->Render(*s.context, s.destination.Get(), s.source.Get(), 3);
    });
}

void BM_ToneMapWithBloom(benchmark::State& state)
{
    // The viewport covers the whole destination, as the copy draw's target does. The lambda may
    // hold it by reference because TimeEffect has finished with the lambda when it returns.
    const Viewport viewport{0, 0, kEffectsSize, kEffectsSize, 0.0f, 1.0f};
    TimeEffect(state, [&viewport](EffectsSetup& s) {
        s.toneMapChain->Process(*s.context, s.destination.Get(), s.source.Get(), nullptr, viewport, ViewTransforms{},
                                0.016f);
    });
}

void BM_DepthOfField(benchmark::State& state)
{
    const Viewport viewport{0, 0, kEffectsSize, kEffectsSize, 0.0f, 1.0f};
    ViewTransforms transforms{};
    // The projection is the one transform filled in; the others stay zero. It is computed once
    // before the loop, so its cost is not timed.
    kor::math::PerspectiveMatrix(transforms.uProjectionMatrix, 1.0f, 1.0f, 10.0f, 60000.0f, true);
    TimeEffect(state, [&](EffectsSetup& s) {
        s.depthChain->Process(*s.context, s.destination.Get(), s.source.Get(), s.depth.Get(), viewport, transforms,
                              0.0f);
    });
}

// Repeated and interleaved: on a busy machine whichever runs first would otherwise be favoured.
BENCHMARK(BM_CopyPass)->UseRealTime()->Repetitions(6);
BENCHMARK(BM_GaussianTwoPasses)->UseRealTime()->Repetitions(6);
BENCHMARK(BM_KawaseQualityFive)->UseRealTime()->Repetitions(6);
BENCHMARK(BM_DualFilteringThreePasses)->UseRealTime()->Repetitions(6);
BENCHMARK(BM_ToneMapWithBloom)->UseRealTime()->Repetitions(6);
BENCHMARK(BM_DepthOfField)->UseRealTime()->Repetitions(6);

// Runs after the last benchmark, because besides printing it takes the whole setup apart. After a
// failed start the pointers are already null and the resets do nothing.
void PrintEffectsRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "time per 256 x 256 picture (effect / copy-pass draw; goal <= 12)",
                                {{"BM_GaussianTwoPasses", "BM_CopyPass"},
                                 {"BM_KawaseQualityFive", "BM_CopyPass"},
                                 {"BM_DualFilteringThreePasses", "BM_CopyPass"},
                                 {"BM_ToneMapWithBloom", "BM_CopyPass"},
                                 {"BM_DepthOfField", "BM_CopyPass"}});
    EffectsSetup& setup = GetEffectsSetup();
    setup.toneMap = {};
    setup.depthOfField = {};
    // The chains go before the pool they point to.
    setup.toneMapChain.reset();
    setup.depthChain.reset();
    setup.quad.reset();
    setup.destination = {};
    setup.source = {};
    setup.depth = {};
    setup.pool.reset();
    // This comes last: the textures, the target and the quad release GL objects, which needs the
    // context to be still there.
    setup.gl.End();
}

}  // namespace

// PrepareEffects has to run before the first benchmark, since the benchmarks only read the setup,
// and PrintEffectsRatios after the last one.
int main(int argc, char** argv)
{
    return kor::bench::RunInterleavedBenchmarks(argc, argv, PrintEffectsRatios, PrepareEffects);
}
