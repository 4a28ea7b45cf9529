// The feature effects on the per-draw path: ApplyEffects over a mask of 12 active effects (view,
// viewport scales, clip plane, time, viewport map, the four water effects, stipple cutout, debug and
// simple scattering) against the same uploads and bindings written out by hand in a loop, with the
// same effects' buffers and caches and the same program. Each iteration is 100,000 draws; the time
// ratio is printed (the aim: at most 1.3). Blocks that do not change between draws lease no buffer:
// a run that grew any holder fails.
#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "BenchGLSurface.h"
#include "RatioReport.h"
#include "core/threadpool/ThreadPool.h"
#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/DebugEffect.h"
#include "graphics/shaders/effects/FeatureEffects.h"
#include "graphics/shaders/effects/SimpleScatteringEffect.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/shaders/effects/WaterEffects.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/vertex/VertexLayout.h"

namespace {

using namespace kor::graphics;
using kor::render::RenderDevice;

// Many draws make up one iteration, so the loop's own overhead is small beside the work. Both
// benchmarks use the same number, and their iteration times can be divided directly.
constexpr int kDraws = 100000;
// Prepare switches these on and builds the draw mask from the same list. Adding a feature also
// means writing its uploads into BM_HandWrittenUploads, or the two sides stop doing equal work,
// and adding its holder, if it has one, to HeldBuffers.
constexpr Feature kActive[12] = {Feature::VIEW_TRANSFORMS, Feature::VIEWPORTLOOKUPSCALE, Feature::CLIP_PLANE,
                                 Feature::TIME, Feature::VIEWPORTMAP, Feature::WATER_COMMON,
                                 Feature::WATER_NORMAL_MAPS, Feature::WATER_EXTINCTION_FOAM,
                                 Feature::WATER_EMISSIVE, Feature::STIPPLE_TRANSPARENCY_CUTOUT, Feature::DEBUG_MODE,
                                 Feature::LIGHT_SCATTERING};

// Shared by both benchmarks, filled by Prepare and emptied by PrintRatios. The slot table and the
// host come before the registry because the effects are made from the host, which points at the
// table, and so must not outlive either.
struct Setup {
    kor::shared_ptr<kor::bench::BenchSurface> surface = kor::MakeShared<kor::bench::BenchSurface>("feature_effects", 64);
    bool deviceMade = false;
    BindingSlotTable units{10, 5};
    EffectHost host;
    std::unique_ptr<EffectRegistry> registry;
    std::unique_ptr<ShaderProgram> program;
    FeatureMask mask;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

// The result of the lookup is dereferenced unchecked. Call this only after Prepare has made the
// registry and switched the feature on, and with the effect class that belongs to that feature.
template <class T>
T& EffectOf(Feature feature)
{
    return *FindEffect<T>(*GetSetup().registry, static_cast<std::uint32_t>(feature));
}

// Buffers the effects' holders hold, all together.
std::size_t HeldBuffers()
{
    // Ten holders from nine effects, as the water normal maps have two. The other three active
    // effects have no holder to count: the view transforms bind from a ring, time is a plain
    // uniform and the viewport map is a texture.
    return EffectOf<ViewportLookupScaleEffect>(Feature::VIEWPORTLOOKUPSCALE).m_holder.m_holder.GetEntryCount() +
           EffectOf<ClipPlaneEffect>(Feature::CLIP_PLANE).m_holder.m_holder.GetEntryCount() +
           EffectOf<WaterCommonEffect>(Feature::WATER_COMMON).m_holder.m_holder.GetEntryCount() +
           EffectOf<WaterNormalMapEffect>(Feature::WATER_NORMAL_MAPS).m_texCoordHolder.m_holder.GetEntryCount() +
           EffectOf<WaterNormalMapEffect>(Feature::WATER_NORMAL_MAPS).m_samplingHolder.m_holder.GetEntryCount() +
           EffectOf<WaterExtinctionFoamEffect>(Feature::WATER_EXTINCTION_FOAM).m_holder.m_holder.GetEntryCount() +
           EffectOf<WaterEmissiveEffect>(Feature::WATER_EMISSIVE).m_holder.m_holder.GetEntryCount() +
           EffectOf<StippleCutoutEffect>(Feature::STIPPLE_TRANSPARENCY_CUTOUT).m_holder.m_holder.GetEntryCount() +
           EffectOf<DebugEffect>(Feature::DEBUG_MODE).m_holder.m_holder.GetEntryCount() +
           EffectOf<SimpleScatteringEffect>(Feature::LIGHT_SCATTERING).m_holder.m_holder.GetEntryCount();
}

bool Prepare()
{
    // Having no display is not treated as a failure: the process ends here with status 0. The
    // later checks return false instead.
    if (!kor::bench::StartBenchVideo()) {
        std::printf("feature_effects: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    Setup& setup = GetSetup();
    InstallStoredShaderTexts();
    RenderDevice* device = RenderDevice::Create();
    // Recorded as soon as the device exists, before the context is tried, because the teardown
    // passes it to EndBenchVideo.
    setup.deviceMade = true;
    if (!device->CreateContext(kor::bench::ImmediateBenchSettings(setup.surface)))
        return false;
    kor::render::CreateHalCaches(512, 512, 32, 512);
    if (!device->deviceCaps.m_GLUniformBufferObject) {
        std::printf("feature_effects: no uniform buffers\n");
        return false;
    }
    // The host must point at the slot table before the factory is made from it on the next line,
    // as effects are created through that factory.
    setup.host.textureUnits = &setup.units;
    setup.registry = std::make_unique<EffectRegistry>(MakeFeatureEffectFactory(setup.host));
    for (Feature feature : kActive) {
        setup.registry->SetFeature(static_cast<std::uint32_t>(feature), true);
        setup.mask.Set(static_cast<std::uint32_t>(feature));
    }
    // Checks that the wanted features are a subset of the active ones. With bits 1 and 4 wanted
    // and only 1 active, the intersection is 1 and the test fails; further active features do no
    // harm.
    if ((setup.registry->GetActive() & setup.mask) != setup.mask) {
        std::printf("feature_effects: not every effect came on\n");
        return false;
    }
    EffectOf<DebugEffect>(Feature::DEBUG_MODE).m_mode = kDebugTexelDensity;
    // A water program declares the view and water blocks: binding is looked up as in a frame.
    FeatureMask water;
    // The program is built for these five features only, while the draws apply twelve. The other
    // seven effects still go through their apply path against a program that was not built with
    // their features.
    for (Feature feature : {Feature::VIEW_TRANSFORMS, Feature::WATER_COMMON, Feature::WATER_NORMAL_MAPS,
                            Feature::WATER_EXTINCTION_FOAM, Feature::WATER_EMISSIVE})
        water.Set(static_cast<std::uint32_t>(feature));
    setup.program = std::make_unique<ShaderProgram>(static_cast<std::uint32_t>(ProgramType::Water), water, 0, 0);
    const ProgramTypeEntry* entry = FindProgramType(static_cast<std::uint32_t>(ProgramType::Water));
    const SourceContext context = SourceContext::FromDevice();
    std::string vertex, fragment;
    entry->vertex->BuildSource(vertex, water, 0, context);
    entry->fragment->BuildSource(fragment, water, 0, context);
    const VertexAttribute position[] = {{"aWaterPosition", 0, 3}};
    const kor::render::VertexLayout layout(position, 1);
    // The build call succeeding is not enough: the program must also report ready, since the block
    // binding below and each timed draw work on the finished GL program.
    if (!BuildProgramWithLayout(setup.program->gl, vertex, fragment, layout, 0) || !setup.program->gl.IsReady()) {
        std::printf("feature_effects: the water program did not build\n");
        return false;
    }
    // Has to follow the build, because the blocks are those of the built program. The mask is the
    // water one, matching the features its sources were generated with.
    setup.registry->BindEffectBlocks(*setup.program, water);
    return true;
}

void BM_KorApplyFeatureEffects(benchmark::State& state)
{
    Setup& setup = GetSetup();
    kor::render::DrawState drawState;
    kor::render::RenderContext& context = *kor::render::MainContext();
    FeatureMask first = setup.mask;
    // One untimed apply lets the holders take the buffers they need for the first upload. The
    // count read after it is the baseline for the check at the end.
    setup.registry->ApplyEffects(drawState, context, *setup.program, first);
    const std::size_t before = HeldBuffers();
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            // Each draw hands over its own copy, so whatever ApplyEffects does to the mask, the
            // next draw starts again with the twelve features.
            FeatureMask mask = setup.mask;
            setup.registry->ApplyEffects(drawState, context, *setup.program, mask);
            benchmark::DoNotOptimize(mask);
        }
    }
    // The effects' values stay the same during the loop, so repeated uploads should find their
    // block unchanged. A different count means a holder leased another buffer for the same data,
    // and the run is reported as an error instead of a time.
    if (HeldBuffers() != before)
        state.SkipWithError("unchanged blocks leased buffers");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDraws);
}

// The same work written out: each effect's block built, uploaded through its holder and bound, the
// plain uniform and the textures set, effect by effect.
void BM_HandWrittenUploads(benchmark::State& state)
{
    Setup& setup = GetSetup();
    ShaderProgram& program = *setup.program;
    kor::render::DrawState drawState;
    // The effects are looked up once, ahead of the timing, so the loop pays only for the uploads
    // and bindings. They are the same objects ApplyEffects uses, with the same holders and
    // textures.
    auto& view = EffectOf<ViewTransformsEffect>(Feature::VIEW_TRANSFORMS);
    auto& lookup = EffectOf<ViewportLookupScaleEffect>(Feature::VIEWPORTLOOKUPSCALE);
    auto& clip = EffectOf<ClipPlaneEffect>(Feature::CLIP_PLANE);
    auto& time = EffectOf<TimeEffect>(Feature::TIME);
    auto& map = EffectOf<ViewportMapEffect>(Feature::VIEWPORTMAP);
    auto& common = EffectOf<WaterCommonEffect>(Feature::WATER_COMMON);
    auto& normals = EffectOf<WaterNormalMapEffect>(Feature::WATER_NORMAL_MAPS);
    auto& foam = EffectOf<WaterExtinctionFoamEffect>(Feature::WATER_EXTINCTION_FOAM);
    auto& emissive = EffectOf<WaterEmissiveEffect>(Feature::WATER_EMISSIVE);
    auto& stipple = EffectOf<StippleCutoutEffect>(Feature::STIPPLE_TRANSPARENCY_CUTOUT);
    auto& debug = EffectOf<DebugEffect>(Feature::DEBUG_MODE);
    auto& scattering = EffectOf<SimpleScatteringEffect>(Feature::LIGHT_SCATTERING);
    // Static, so each name is hashed once and not per draw.
    static const kor::render::HashedName seconds{"uSecondsSinceStart"};
    static const kor::render::HashedName viewportMap{"uViewportMap"};
    static const kor::render::HashedName foamTexture{"uWaterTextureFoam"};
    static const kor::render::HashedName emissiveMap{"uWaterEmissiveMapTexture"};
    static const kor::render::HashedName layers[3] = {kor::render::HashedName{"uWaterNormalMapTexture0"},
                                                      kor::render::HashedName{"uWaterNormalMapTexture1"},
                                                      kor::render::HashedName{"uWaterNormalMapTexture2"}};
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            // The view block is only bound: the ring's current buffer already holds the data, and
            // nothing is uploaded for it here.
            Effect::BindBufferIntoDraw(drawState, program, ViewTransformsEffect::kBlockName,
                                       ViewTransformsEffect::kBinding, view.m_ring.Current());
            // Holders without an Upload before them, such as this one and the clip plane's, are
            // only bound, with the contents they already have. Those with one get a freshly built
            // block in each draw.
            lookup.m_holder.ApplyTo(drawState, program);
            clip.m_holder.ApplyTo(drawState, program);
            Effect::SetFloat(program, seconds, time.m_seconds);
            // With no cache there is nothing to look the id up in, so a null texture is set and
            // the draw goes on.
            kor::render::Texture_OGL* texture = map.GetCache() ? map.GetCache()->Find(map.m_textureId) : nullptr;
            drawState.GetPipelineState()->SetTexture(static_cast<std::uint32_t>(map.GetTextureUnit()), texture,
                                                     program.gl.GetUniformLocation(viewportMap));
            // The order is build, upload, apply. The block is built afresh for every draw although
            // its values do not change, so the holder's check for unchanged data is part of the
            // measured cost; applying last binds the buffer that the upload settled on.
            const WaterCommonBlock commonBlock = common.BuildBlock();
            common.m_holder.Upload(&commonBlock, sizeof commonBlock);
            common.m_holder.ApplyTo(drawState, program);
            // Layer n pairs the n-th sampler name with the n-th unit and texture, so the three
            // arrays must stay in the same order.
            for (int layer = 0; layer < 3; ++layer)
                Effect::BindTextureIntoDraw(drawState, program, layers[layer], normals.m_units[layer],
                                            normals.m_textures[layer].Get());
            normals.m_texCoordHolder.ApplyTo(drawState, program);
            normals.m_samplingHolder.ApplyTo(drawState, program);
            const WaterExtinctionFoamBlock foamBlock = foam.BuildBlock();
            foam.m_holder.Upload(&foamBlock, sizeof foamBlock);
            foam.m_holder.ApplyTo(drawState, program);
            Effect::BindTextureIntoDraw(drawState, program, foamTexture, foam.m_foamUnit, foam.m_foamTexture.Get());
            Effect::BindTextureIntoDraw(drawState, program, emissiveMap, emissive.m_unit, emissive.m_map.Get());
            const WaterEmissiveBlock emissiveBlock = emissive.BuildBlock();
            emissive.m_holder.Upload(&emissiveBlock, sizeof emissiveBlock);
            emissive.m_holder.ApplyTo(drawState, program);
            stipple.m_holder.ApplyTo(drawState, program);
            const DebugBlock debugBlock = debug.BuildBlock();
            debug.m_holder.Upload(&debugBlock, sizeof debugBlock);
            debug.m_holder.ApplyTo(drawState, program);
            scattering.m_holder.ApplyTo(drawState, program);
            // Makes the pipeline state count as used, so the compiler cannot discard the texture
            // and binding changes that nothing else reads.
            benchmark::DoNotOptimize(drawState.m_pipelineState);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDraws);
}

BENCHMARK(BM_KorApplyFeatureEffects)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HandWrittenUploads)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    // A time ratio, so lower is better: 130 ms against 100 ms by hand prints 1.3.
    kor::bench::PrintRatioTable(runs,
                                "100,000 draws through 12 effects, time ours / the same uploads by hand "
                                "(aim: at most 1.3):",
                                {{"BM_KorApplyFeatureEffects", "BM_HandWrittenUploads"}});
    Setup& setup = GetSetup();
    // The program and the registry's effects own GL objects, so they go before EndBenchVideo ends
    // the video. Setup is static and would otherwise destroy them at process exit, after the
    // context is gone. EffectOf must not be called from here on.
    setup.program.reset();
    setup.registry.reset();
    kor::bench::EndBenchVideo(setup.deviceMade, setup.surface);
    kor::ThreadPool::DestroyDefault();
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
