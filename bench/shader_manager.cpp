// The program manager, the effect registry and the constant-buffer cache on their hot paths:
// - a program request that hits the cache (build flags 1) against a std::unordered_map find with
//   the same key computation; the rate ratio is printed (the aim: at least 0.9);
// - ApplyEffects over a mask of 20 enabled effects whose ApplyToProgram does nothing against 20
//   virtual calls through an array of the same effects; the rate ratio is printed (the aim: at
//   least 0.8);
// - a content-hash cache upload of an unchanged 400-byte block against hashing the block alone;
//   the time ratio is printed (the aim: at most 1.2). Such an upload makes no GL call.
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchGLSurface.h"
#include "RatioReport.h"
#include "core/threadpool/ThreadPool.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/vertex/VertexLayout.h"

namespace {

using namespace kor::graphics;
using kor::render::RenderDevice;

// An effect that sets nothing; its ApplyToProgram is a real virtual call.
class EmptyEffect final : public Effect {
public:
    void ApplyToProgram(kor::render::DrawState&, kor::render::RenderContext&, ShaderProgram&) override
    {
        // A compiler barrier that emits no work of its own but keeps the body from counting as
        // empty, so the calls cannot be dropped. Both sides of the effects comparison pay for it
        // equally.
        benchmark::ClobberMemory();
    }
};

// The first twelve bits, 2 to 59, fall in the mask's first 64-bit word and the other eight, 65 to
// 95, in its second, so a mask that holds them all needs both words.
constexpr std::uint32_t kEffectBits[20] = {2, 9, 10, 16, 17, 25, 29, 31, 33, 36, 38, 59, 65, 73, 77, 78, 79, 80, 84, 95};

// State shared by Prepare, the benchmarks and PrintRatios. Prepare fills it in dependency order,
// and PrintRatios takes it down by hand while the device still exists, not leaving it to static
// destruction after main.
struct Setup {
    kor::shared_ptr<kor::bench::BenchSurface> surface = kor::MakeShared<kor::bench::BenchSurface>("shader_manager", 64);
    RenderDevice* device = nullptr;
    std::unique_ptr<EffectRegistry> registry;
    std::unique_ptr<ShaderManager> manager;
    // Holds a handle of its own to each program, under the key that ProgramKey computes; it has to
    // be emptied before the manager goes.
    std::unordered_map<std::uint64_t, ShaderManager::ProgramHandle> reference;
    std::vector<VertexAttribute> attributes = {{"aVertexPosition2D", 0, 2}, {"aVertexColour", 0, 11}, {"aTextureUV", 0, 1}};
    std::unique_ptr<kor::render::VertexLayout> layout;
    FeatureMask mask;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

bool Prepare()
{
    // Ends with exit code 0, so a machine without a display does not count as a failed benchmark.
    if (!kor::bench::StartBenchVideo()) {
        std::printf("shader_manager: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    // The first call to GetSetup, which creates the surface, so it comes after video has started.
    Setup& setup = GetSetup();
    setup.device = RenderDevice::Create();
    if (!setup.device->CreateContext(kor::bench::ImmediateBenchSettings(setup.surface)))
        return false;
    kor::render::CreateHalCaches(512, 512, 32, 512);
    // Makes an EmptyEffect for the twenty listed bits and returns null for any other feature.
    setup.registry = std::make_unique<EffectRegistry>(
        [](std::uint32_t feature) -> std::unique_ptr<Effect> {
            for (std::uint32_t bit : kEffectBits)
                if (bit == feature)
                    return std::make_unique<EmptyEffect>();
            return nullptr;
        },
        true);
    // Registry and mask get the same twenty bits, so the effects that are enabled are exactly
    // those the mask asks for.
    for (std::uint32_t bit : kEffectBits) {
        setup.registry->SetFeature(bit, true);
        setup.mask.Set(bit);
    }
    // Small texts of the program's own per type and mask: the benchmark times the cache, not GLSL.
    const kor::render::DeviceCaps& caps = setup.device->deviceCaps;
    ShaderManagerHooks hooks;
    // Holds caps by reference. They live in the device, which PrintRatios destroys only after the
    // manager that keeps this hook.
    hooks.buildSources = [&caps](std::uint32_t type, const FeatureMask& mask, std::uint8_t, std::string& vertex,
                                 std::string& fragment) {
        vertex = kor::render::ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor,
                                                              kor::render::kGLVertexShader, 0) +
                 "in vec2 aVertexPosition2D;\nvoid main() { gl_Position = vec4(aVertexPosition2D, 0.0, 1.0); }\n";
        // The trailing GLSL comment carries the type and the mask's hash, so the fragment text
        // differs between programs although the code in it is the same.
        fragment = kor::render::ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor,
                                                                kor::render::kGLFragmentShader, 0) +
                   "void main() { gl_FragColor = vec4(1.0); } // " + std::to_string(type) + " " +
                   std::to_string(mask.Hash()) + "\n";
        return true;
    };
    setup.manager = std::make_unique<ShaderManager>(std::string(), hooks);
    setup.layout = std::make_unique<kor::render::VertexLayout>(setup.attributes.data(), setup.attributes.size());
    // A map of the size a scene keeps: 29 types x 4 masks.
    for (std::uint32_t type = 0; type < kProgramTypeCount; ++type) {
        for (std::uint64_t word : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, setup.mask.words[0]}) {
            // Only type 15 also gets the second word. Its fourth mask is therefore equal to
            // setup.mask, the one that both lookup benchmarks ask for; without this the manager
            // would have to build that program during the timed loop, and the map would not hold
            // its key.
            const FeatureMask mask(word, type == 15 ? setup.mask.words[1] : 0);
            ShaderManager::ProgramHandle& program = setup.manager->GetProgram(type, setup.registry.get(), mask,
                                                                              *setup.layout, 0, 0);
            // emplace keeps the first entry when two keys are equal, so the map counts distinct
            // keys.
            setup.reference.emplace(ShaderManager::ProgramKey(type, mask, *setup.layout), program);
        }
    }
    // Equal sizes show that the manager holds one program for each distinct key, so both lookups
    // search the same number of entries.
    return setup.manager->GetPrograms().size() == setup.reference.size();
}

void BM_KorGetProgramHit(benchmark::State& state)
{
    Setup& setup = GetSetup();
    const FeatureMask mask(setup.mask.words[0], setup.mask.words[1]);
    for (auto _ : state) {
        // Prepare already requested this type, mask and layout, so the loop measures finding a
        // program and not building one.
        ShaderManager::ProgramHandle& program =
            setup.manager->GetProgram(15, setup.registry.get(), mask, *setup.layout, kBuildAsync, 0);
        benchmark::DoNotOptimize(program.Get());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_StdMapFind(benchmark::State& state)
{
    Setup& setup = GetSetup();
    const FeatureMask mask(setup.mask.words[0], setup.mask.words[1]);
    for (auto _ : state) {
        // The key is computed inside the loop because the manager's side has to compute it for
        // each request too. The result is used without a test against end(), which relies on
        // Prepare having stored this very key.
        const auto found = setup.reference.find(ShaderManager::ProgramKey(15, mask, *setup.layout));
        benchmark::DoNotOptimize(found->second.Get());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_KorApplyEffects(benchmark::State& state)
{
    Setup& setup = GetSetup();
    kor::render::DrawState drawState;
    ShaderProgram program(0, setup.mask, 0, 0);
    // Needs the context that Prepare created.
    kor::render::RenderContext& context = *kor::render::MainContext();
    for (auto _ : state) {
        // A fresh copy for each pass, so nothing done to the mask in one call can carry over into
        // the next.
        FeatureMask mask = setup.mask;
        setup.registry->ApplyEffects(drawState, context, program, mask);
        benchmark::DoNotOptimize(mask);
    }
    // One item is a pass over all twenty effects, as in BM_VirtualCallArray, so the two rates
    // compare directly.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_VirtualCallArray(benchmark::State& state)
{
    Setup& setup = GetSetup();
    kor::render::DrawState drawState;
    ShaderProgram program(0, setup.mask, 0, 0);
    kor::render::RenderContext& context = *kor::render::MainContext();
    // The pointers are looked up before timing starts, which leaves only the array walk and the
    // virtual calls in the loop. The registry keeps ownership.
    Effect* effects[20];
    for (int i = 0; i < 20; ++i)
        effects[i] = setup.registry->GetEffect(kEffectBits[i]);
    // Hides the array's contents from the optimizer, so it cannot work out the effects' type and
    // inline the calls.
    benchmark::DoNotOptimize(effects);
    for (auto _ : state) {
        for (Effect* effect : effects)
            effect->ApplyToProgram(drawState, context, program);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_KorUploadUnchanged(benchmark::State& state)
{
    // Local to the function, so each time the library calls it with a new iteration count the
    // cache starts empty.
    kor::ContentHashCache cache;
    std::vector<std::uint8_t> block(400);
    // The low byte of i x 7: byte 37 is 259 - 256 = 3. BM_HashAlone fills its block the same way,
    // so both hash equal content.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 7);
    // The first upload is the one that has to create the buffer. Done here, it stays out of the
    // timing, and the loop repeats content already known.
    if (!cache.Upload(400, block.data())) {
        state.SkipWithError("no uniform buffer");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.Upload(400, block.data()));
        // Makes the compiler assume that the block may have changed, so the hash cannot be
        // computed once and reused across iterations.
        benchmark::ClobberMemory();
    }
    // Still one entry after the loop means that every timed upload matched the first; otherwise
    // the figure would include making buffers, and the run is marked as an error.
    if (cache.GetEntryCount() != 1)
        state.SkipWithError("an unchanged block made another buffer");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_HashAlone(benchmark::State& state)
{
    std::vector<std::uint8_t> block(400);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kor::ContentHash(block.data(), 400));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_KorGetProgramHit)->MinTime(0.5);
BENCHMARK(BM_StdMapFind)->MinTime(0.5);
BENCHMARK(BM_KorApplyEffects)->MinTime(0.5);
BENCHMARK(BM_VirtualCallArray)->MinTime(0.5);
BENCHMARK(BM_KorUploadUnchanged)->MinTime(0.5);
BENCHMARK(BM_HashAlone)->MinTime(0.5);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "cached program requests per second, ours / std::unordered_map find (aim: at least 0.9):",
                                {{"BM_KorGetProgramHit", "BM_StdMapFind"}}, "items_per_second");
    kor::bench::PrintRatioTable(runs, "draws through 20 empty effects per second, ours / virtual calls from an array (aim: at least 0.8):",
                                {{"BM_KorApplyEffects", "BM_VirtualCallArray"}}, "items_per_second");
    // With no metric named this table compares times, so lower is better here, while in the two
    // rate tables above higher is better.
    kor::bench::PrintRatioTable(runs, "unchanged 400-byte upload, time ours / the hash alone (aim: at most 1.2):",
                                {{"BM_KorUploadUnchanged", "BM_HashAlone"}});
    Setup& setup = GetSetup();
    // The order matters from here on: the map's handles go before the manager, the manager before
    // the registry it was given, and the pools and caches before the device whose context they
    // were made under. The surface and SDL's video come last.
    setup.reference.clear();
    setup.manager.reset();
    setup.registry.reset();
    kor::render::BufferPool::DestroyPools();
    kor::render::DestroyHalCaches();
    if (setup.device)
        RenderDevice::Destroy();
    kor::ThreadPool::DestroyDefault();
    // Drops the static's reference now; otherwise it would last until after main, when video has
    // already been shut down.
    setup.surface = {};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
