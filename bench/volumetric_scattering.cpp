// The volumetric scattering effect over a 1280 x 720 scene: its passes at level 1 (half resolution,
// temporal) against the same number of full-screen quad passes with the copy program at the same
// sizes (five at half size, one at full size), and level 1 against level 4 (full resolution).
// Needs a display (xvfb-run).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include "BenchGLSurface.h"
#include "RatioReport.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectHost.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/shaders/effects/SunlightShadowsEffect.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/VolumetricScatteringEffect.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/state/DrawState.h"

namespace {

using namespace kor::graphics;

// Times whole frames of the scattering effect at two quality levels, and a reference frame made of
// plain texture copies, all drawing off screen. The benchmarks share one ScatterSetup:
// PrepareScatter fills it, RunLevel and BM_CopyPasses draw with it, and main empties it before the
// GL device ends. An iteration is one frame that ends in glFinish and counts as one item, so the
// final table can compare frames per second.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr std::uint32_t kScattering = static_cast<std::uint32_t>(Feature::VOLUMETRIC_SCATTERING);

// The pool, registry, quad and targets are held through pointers so that they can be created after
// the device has started and released before it ends, while the object itself is static.
struct ScatterSetup {
    kor::bench::BenchGLDevice gl;
    BindingSlotTable units{16, 0};
    EffectHost host;
    std::unique_ptr<kor::render::RenderTargetPool> pool;
    std::unique_ptr<EffectRegistry> registry;
    std::unique_ptr<kor::render::QuadGeometry> quad;
    kor::shared_ptr<kor::render::RenderTarget_OGL> scene;
    kor::shared_ptr<kor::render::RenderTarget_OGL> halfCopy;
    kor::shared_ptr<kor::render::RenderTarget_OGL> fullCopy;
    kor::render::Viewport viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
};

ScatterSetup& GetScatterSetup()
{
    static ScatterSetup setup;
    return setup;
}

// Gives an empty pointer when initialisation fails, which PrepareScatter tests for all three
// targets at its end. The depth description copies the colour one, so both have the same size;
// without depth it keeps its defaults.
kor::shared_ptr<kor::render::RenderTarget_OGL> MakeScatterTarget(const char* name, int width, int height, bool depth)
{
    kor::render::TextureDesc colour;
    colour.width = width;
    colour.height = height;
    colour.format = kor::render::TextureFormat_RGBA8;
    kor::render::TextureDesc depthDesc;
    if (depth) {
        depthDesc = colour;
        depthDesc.format = kor::render::TextureFormat_D32F;
    }
    auto target = kor::MakeShared<kor::render::RenderTarget_OGL>();
    if (!target->Initialise(name, GL_TEXTURE_2D, &colour, 1, depthDesc, kor::render::RenderTargetFlag_Synchronous))
        return {};
    return target;
}

bool PrepareScatter()
{
    ScatterSetup& setup = GetScatterSetup();
    // Having no display ends the process with status 0, so a script running the benchmarks doesn't
    // see a failure. A device that started but isn't ok returns false instead.
    if (!setup.gl.Start("volumetric_scattering")) {
        std::printf("volumetric_scattering: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    if (!setup.gl.ok)
        return false;
    kor::render::CreateHalCaches(512, 512, 32, 512);
    setup.pool = std::make_unique<kor::render::RenderTargetPool>("bench", 32, -1, false);
    // The host keeps bare pointers to the pool and the units, and effects are given the host, so
    // the pool has to outlive the registry.
    setup.host.targets = setup.pool.get();
    setup.host.textureUnits = &setup.units;
    // The types made here are what the static casts further down rely on: a different class for
    // VIEW_TRANSFORMS or VOLUMETRIC_SCATTERING would make them invalid. Features not listed get no
    // effect.
    setup.registry = std::make_unique<EffectRegistry>(
        [&setup](std::uint32_t feature) -> std::unique_ptr<Effect> {
            switch (static_cast<Feature>(feature)) {
            case Feature::VIEW_TRANSFORMS: return std::make_unique<ViewTransformsEffect>();
            case Feature::VIEWPORTLOOKUPSCALE: return std::make_unique<ViewportLookupScaleEffect>();
            case Feature::SUNLIGHT_DIRECT_LIGHTING: return std::make_unique<SunlightEffect>(setup.host);
            case Feature::SUNLIGHT_SHADOWS: return std::make_unique<SunlightShadowsEffect>(&setup.host);
            case Feature::VOLUMETRIC_SCATTERING: return std::make_unique<VolumetricScatteringEffect>(&setup.host);
            case Feature::VOLUMETRIC_SCATTERING_POINT_LIGHTS: return std::make_unique<PlaceholderEffect>();
            default: return nullptr;
            }
        },
        true);
    for (Feature f : {Feature::VIEW_TRANSFORMS, Feature::VIEWPORTLOOKUPSCALE, Feature::SUNLIGHT_DIRECT_LIGHTING,
                      Feature::SUNLIGHT_SHADOWS, Feature::VOLUMETRIC_SCATTERING})
        setup.registry->SetFeature(static_cast<std::uint32_t>(f), true);
    kor::render::CameraTransform camera;
    // The cast keeps this from being an integer division, which would give 1 instead of about
    // 1.78.
    camera.aspect = static_cast<float>(kWidth) / kHeight;
    camera.nearPlane = 10.0f;
    camera.farPlane = 10000.0f;
    auto* transforms = static_cast<ViewTransformsEffect*>(
        setup.registry->GetEffect(static_cast<std::uint32_t>(Feature::VIEW_TRANSFORMS)));
    // The camera is written once and never moved, so all frames at both levels show the same view.
    kor::render::ViewTransforms::SetFromCamera(transforms->m_block, camera);
    auto* effect = static_cast<VolumetricScatteringEffect*>(setup.registry->GetEffect(kScattering));
    VolumetricEnvironment values;
    values.density = 100.0f;
    effect->SetEnvironmentParameters(values, 0, 0);
    setup.quad = std::make_unique<kor::render::QuadGeometry>();
    setup.scene = MakeScatterTarget("Scene", kWidth, kHeight, true);
    setup.halfCopy = MakeScatterTarget("HalfCopy", kWidth / 2, kHeight / 2, false);
    setup.fullCopy = MakeScatterTarget("FullCopy", kWidth, kHeight, false);
    return effect->CanEnable() && setup.scene && setup.halfCopy && setup.fullCopy;
}

void RunLevel(benchmark::State& state, std::int32_t level)
{
    ScatterSetup& setup = GetScatterSetup();
    kor::render::RenderContext& context = *kor::render::MainContext();
    auto* effect = static_cast<VolumetricScatteringEffect*>(setup.registry->GetEffect(kScattering));
    // The level is set before the loop, so building programs isn't timed. After an error is
    // reported the function has to return without entering the loop.
    if (!effect->OnQualityChanged(level)) {
        state.SkipWithError("the effect's programs did not build");
        return;
    }
    for (auto _ : state) {
        if (effect->Prepare(*setup.registry, context, setup.scene.Get(), setup.scene.Get(), setup.viewport))
            effect->Render(*setup.registry, context, setup.scene.Get(), setup.viewport, *setup.quad);
        // Waits until the GPU has finished the frame. Without it the loop would mostly time the
        // issuing of commands.
        glFinish();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_ScatterLevel1(benchmark::State& state) { RunLevel(state, 1); }
void BM_ScatterLevel4(benchmark::State& state) { RunLevel(state, 4); }

// The passes of level 1 as copies: five half-size quads (downsample, march, reprojection, two blur
// passes) and one full-size quad (the composite).
void BM_CopyPasses(benchmark::State& state)
{
    ScatterSetup& setup = GetScatterSetup();
    kor::render::RenderContext& context = *kor::render::MainContext();
    kor::render::Texture_OGL* source = setup.scene->GetColourTextures()[0];
    // The viewport must match the size of halfCopy. Five passes of 640 x 360 and one of 1280 x 720
    // fill 1,152,000 + 921,600 = 2,073,600 pixels a frame.
    const kor::render::Viewport half{0, 0, kWidth / 2, kHeight / 2, 0.0f, 1.0f};
    for (auto _ : state) {
        kor::render::DrawState drawState;
        for (int i = 0; i < 5; ++i)
            setup.quad->DrawTexture(context, drawState, setup.halfCopy.Get(), source, nullptr, &half);
        setup.quad->DrawTexture(context, drawState, setup.fullCopy.Get(), source, nullptr, &setup.viewport);
        drawState.Release();
        glFinish();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Wall-clock time is used because CPU time would leave out the waiting in glFinish, and with it
// most of the GPU's work.
BENCHMARK(BM_ScatterLevel1)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_CopyPasses)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_ScatterLevel4)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        // The table compares items per second and not times, so the ratio reads the other way
        // round: 900 frames against 1,000 gives 0.9, which is slower.
        kor::bench::PrintRatioTable(runs, "frames per second, scattering / reference (above 1 is faster):",
                                    {{"BM_ScatterLevel1", "BM_CopyPasses"}, {"BM_ScatterLevel1", "BM_ScatterLevel4"}},
                                    "items_per_second");
    };
    const int status = kor::bench::RunBenchmarks(argc, argv, printRatios, PrepareScatter);
    ScatterSetup& setup = GetScatterSetup();
    // GL objects have to be deleted while the context still exists, and the static setup is
    // destroyed only after main returns. So everything is released here by hand, with the registry
    // before the pool its effects reach through the host, and the device last.
    setup.scene = {};
    setup.halfCopy = {};
    setup.fullCopy = {};
    setup.registry.reset();
    setup.quad.reset();
    setup.pool.reset();
    setup.gl.End();
    return status;
}
