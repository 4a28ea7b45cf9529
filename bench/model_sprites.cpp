// Model sprites and item icons. A model component's whole draw at 512 x 512 (targets, camera,
// lighting state, the stand-in scene's mesh of 968 triangles, the post-process copy, the composite)
// against the stand-in render and post-process copy alone into the same targets; and a second
// request for an icon already in the atlas against a plain sprite-cache lookup of its key. Ratios
// are printed at the end. The GL parts need a display: run scripts/bench under xvfb-run.
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "core/SharedPtr.h"
#include "game/forgeline5/config/icons/ItemIconRenderer.h"
#include "game/forgeline5/config/icons/testing/FakeIconItems.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "graphics/ui/sprites/testing/FakeSpriteBackends.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "ui/components/models/ModelRenderParts.h"
#include "ui/components/models/testing/ModelFakes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace kor;

constexpr std::int32_t kSize = 512;
constexpr std::int32_t kMeshCells = 22;  // 22 x 22 quads: 968 triangles

class BenchDisplay final : public graphics::ScalerDisplay {
public:
    Size GetBackBufferSize() const override { return {kSize, kSize}; }
    std::optional<std::int32_t> GetMainWindowDpi() const override { return std::nullopt; }
};

struct Setup {
    kor::shared_ptr<kor::bench::BenchSurface> surface;
    render::RenderDevice* device = nullptr;
    bool ok = false;
    BenchDisplay display;
    std::unique_ptr<graphics::TypeTableGuiProgramSource> programs;
    std::unique_ptr<graphics::InterfaceOwner> gui;
    std::unique_ptr<render::RenderTargetPool> pool;
    std::unique_ptr<ui::PooledModelTargets> targets;
    std::unique_ptr<ui::ModelSceneStandIn> scene;
    std::unique_ptr<ui::GuiModelCanvas> canvas;
    ui::ModelRenderOwner owner;
    std::unique_ptr<ui::ModelSpriteRenderer> renderer;
    testing::FakeModelSources sources;
    std::unique_ptr<ui::Model> model;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

bool Prepare()
{
    if (!kor::bench::StartBenchVideo()) {
        std::printf("model_sprites: no display (run scripts/bench under xvfb-run)\n");
        return true;
    }
    Setup& setup = GetSetup();
    setup.surface = kor::MakeShared<kor::bench::BenchSurface>("model_sprites", kSize);
    setup.device = render::RenderDevice::Create();
    setup.ok = setup.device->CreateContext(kor::bench::ImmediateBenchSettings(setup.surface));
    if (!setup.ok)
        return true;
    setup.programs = std::make_unique<graphics::TypeTableGuiProgramSource>(true);
    setup.gui = std::make_unique<graphics::InterfaceOwner>(setup.display, false);
    setup.ok = setup.gui->CreateGui(*setup.programs);
    setup.pool = std::make_unique<render::RenderTargetPool>("models", 16, -1, false);
    setup.targets = std::make_unique<ui::PooledModelTargets>(*setup.pool);
    setup.scene = std::make_unique<ui::ModelSceneStandIn>(*setup.device->GetContext());
    setup.scene->meshCells = kMeshCells;
    setup.canvas = std::make_unique<ui::GuiModelCanvas>(*setup.gui);
    setup.owner.viewport = {0, 0, kSize, kSize};
    setup.owner.pool = setup.targets.get();
    setup.owner.seam = setup.scene.get();
    setup.owner.canvas = setup.canvas.get();
    setup.renderer = std::make_unique<ui::ModelSpriteRenderer>(setup.owner);
    setup.model = std::make_unique<ui::Model>(&setup.sources, setup.renderer.get());
    setup.model->m_modelId = 4;
    setup.model->m_width = 256;
    setup.model->m_height = 256;
    setup.model->m_offsetMode3d = true;
    setup.model->m_zoom = 400;
    setup.model->m_offsetZ = 400;
    return true;
}

render::DrawState& Output();

// The 2-D renderer builds its programs and the pool makes its targets on the first draws: done
// before either side is timed.
void WarmUp()
{
    Setup& setup = GetSetup();
    static bool done = false;
    if (done || !setup.ok)
        return;
    done = true;
    render::RenderContext& context = *setup.device->GetContext();
    graphics::GUIManager& gui = *setup.gui->GetGui();
    for (int frame = 0; frame < 8; ++frame) {
        context.BeginFrame(false);
        gui.PushDrawState(Output());
        setup.renderer->DrawModel(*setup.model, 128, 128);
        gui.PopDrawState();
        glFinish();
        context.EndFrame();
        setup.device->NotifyFramePresented();
    }
}

render::DrawState& Output()
{
    static render::DrawState output = kor::bench::BackBufferOutput(kSize, kSize);
    return output;
}

// One frame around body, timed from its start until the GPU has finished it.
template <class Body>
double TimedFrame(Body body)
{
    Setup& setup = GetSetup();
    render::RenderContext& context = *setup.device->GetContext();
    graphics::GUIManager& gui = *setup.gui->GetGui();
    const auto start = std::chrono::steady_clock::now();
    context.BeginFrame(false);
    setup.gui->ResetFrameState();
    gui.PushDrawState(Output());
    body();
    gui.PopDrawState();
    glFinish();
    const auto end = std::chrono::steady_clock::now();
    context.EndFrame();
    setup.device->NotifyFramePresented();
    return std::chrono::duration<double>(end - start).count();
}

// The reference's draw: the stand-in render and post-process copy into targets it keeps.
struct Reference {
    ui::ModelSpriteTargets targets;
    ui::ModelSceneDraw draw;
    shared_ptr<graphics::AssetModel> model;
};

Reference& GetReference()
{
    static Reference reference = [] {
        Setup& setup = GetSetup();
        Reference r;
        r.model = setup.model->GetModel();
        r.targets.Prepare(*setup.targets, kSize, kSize, 1, false, true);
        const ui::ModelView view{kSize, kSize, 256, 256, 512, 512, 400, false, 300.0f, 900.0f};
        math::Matrix4 world;
        world.m[3][2] = 400.0f;
        r.draw.models.emplace_back(r.model.Get(), world);
        r.draw.projection = *ui::ModelProjection(view);
        r.draw.width = kSize;
        r.draw.height = kSize;
        return r;
    }();
    return reference;
}

// Both sides run in every iteration, one after the other, so that the machine's load falls on both
// alike; each benchmark reports the time of its own side.
void RunInterleaved(benchmark::State& state, bool ours)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    WarmUp();
    Reference& reference = GetReference();
    bool drew = true;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double drawTime =
            TimedFrame([&] { drew = drew && setup.renderer->DrawModel(*setup.model, 128, 128); });
        const double referenceTime = TimedFrame([&] {
            setup.scene->RenderScene(reference.targets, reference.draw);
            setup.scene->PostProcess({}, *reference.targets.shared, *reference.targets.resolve);
        });
        state.SetIterationTime(ours ? drawTime : referenceTime);
        ratios.push_back(drawTime / referenceTime);
    }
    if (!drew)
        state.SkipWithError("the model was not drawn");
    state.SetItemsProcessed(state.iterations());
    // The two sides of one iteration ran back to back under the same load: the median of their
    // ratios moves far less with the machine's load than the ratio of two runs' means.
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2), ratios.end());
        state.counters["time_ratio_median"] = ratios[ratios.size() / 2];
    }
}

// The model component's draw: everything Draw does around the scene render.
void BM_ModelComponentDraw(benchmark::State& state) { RunInterleaved(state, true); }
// The reference: the same stand-in render and post-process copy into the same targets.
void BM_StandInRenderAndCopy(benchmark::State& state) { RunInterleaved(state, false); }

BENCHMARK(BM_ModelComponentDraw)->UseManualTime()->MinTime(2.0);
BENCHMARK(BM_StandInRenderAndCopy)->UseManualTime()->MinTime(2.0);

// Icons: one rendered key asked for again, against the sprite cache's own lookup of that key.
struct IconSetup {
    testing::ModelRenderRig rig;
    graphics::testing::FakeSpriteTextures textures;
    graphics::SpriteCache cache{textures, [] { return std::int64_t{0}; }};
    int cacheOwner = 0;
    testing::FakeIconItems items;
    config::ItemIconRenderer renderer{rig.owner, &cache};
    util::AsyncModel main;
    util::AsyncModel link;
    config::ItemIconSettings settings;
    bool ready = false;

    IconSetup()
    {
        cache.Init(reinterpret_cast<graphics::TextureManager*>(&cacheOwner), nullptr, nullptr);
        items.Add(50);
        bool changed = false;
        ready = renderer.Render(main, link, settings, 50, 1, items, false, 0, 0, changed).IsReady();
    }
};

void BM_IconSecondRequest(benchmark::State& state)
{
    IconSetup setup;
    if (!setup.ready) {
        state.SkipWithError("the icon was not made");
        return;
    }
    bool changed = false;
    for (auto _ : state) {
        const LoadResult& result =
            setup.renderer.Render(setup.main, setup.link, setup.settings, 50, 1, setup.items, false, 0, 0, changed);
        benchmark::DoNotOptimize(&result);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SpriteCacheGetSprite(benchmark::State& state)
{
    IconSetup setup;
    if (!setup.ready) {
        state.SkipWithError("the icon was not made");
        return;
    }
    const std::uint64_t key = setup.settings.lastKey;
    for (auto _ : state) {
        graphics::SpriteRef sprite = setup.cache.GetSprite(key, {}, 2);
        benchmark::DoNotOptimize(sprite.Get());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_IconSecondRequest);
BENCHMARK(BM_SpriteCacheGetSprite);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs,
                                "model component draw at 512 x 512 / stand-in render and copy (draws per second; "
                                "at least 0.77 is the goal: at most 1.3 times the time)",
                                {{"BM_ModelComponentDraw", "BM_StandInRenderAndCopy"}}, "items_per_second");
    if (const auto* draw = kor::bench::FindRun(runs, "BM_ModelComponentDraw"))
        std::printf("  model component draw / stand-in render and copy, median of the same iterations: %.3f times "
                    "the time (goal at most 1.3)\n",
                    draw->Counter("time_ratio_median"));
    kor::bench::PrintRatioTable(runs,
                                "second icon request / sprite-cache lookup (requests per second; at least 0.67 is "
                                "the goal: at most 1.5 times the time)",
                                {{"BM_IconSecondRequest", "BM_SpriteCacheGetSprite"}}, "items_per_second");
    Setup& setup = GetSetup();
    if (setup.ok)
        std::printf("pooled targets %zu, shared target made %d times\n", setup.pool->GetEntries().size(),
                    setup.targets->GetSharedMade());
    const bool deviceMade = setup.device != nullptr;
    if (deviceMade) {
        if (setup.ok) {
            GetReference().targets.Release();
            GetReference().model.Reset();
        }
        setup.model.reset();
        setup.renderer.reset();
        setup.scene.reset();
        setup.targets.reset();
        setup.pool.reset();
        setup.gui.reset();
    }
    kor::bench::EndBenchVideo(deviceMade, setup.surface);
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
