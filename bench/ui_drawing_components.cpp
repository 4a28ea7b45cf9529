// DrawComponents over 1,000 components (filled rectangles and sprite graphics on two textures) through
// the interface manager against a flat loop making the same 2-D renderer calls, on the fake render
// device: the renderer's batches are uploaded and drawn into the fake driver, so the time is the CPU
// side alone and no GPU work of either side blurs the ratio. Both report the renderer's draw calls
// (flushes), the texture and blend changes of the frame's primitives, and allocations per frame.
#include "AllocationScope.h"
#include "RatioReport.h"
#include "UiDrawingScene.h"

#include <benchmark/benchmark.h>

#include "core/threadpool/ThreadPool.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "graphics/ui/gui/testing/RecordingGuiProgramSource.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/InterfaceManager.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kor;

constexpr std::int32_t kWidth = 1280;
constexpr std::int32_t kHeight = 720;
constexpr std::int32_t kComponents = 1000;
// Components of one kind in a row: a run of graphics fits one float-quad batch of the renderer, so
// every flush of the frame is one of its texture or blend changes.
constexpr std::int32_t kRun = 125;
static_assert(kRun <= static_cast<std::int32_t>(graphics::GUIManager::kFloatQuadVertexCapacity / 4));

// A texture that only describes itself: a GL name for the fake driver's bindings, never a GL object.
class DescribedTexture final : public render::Texture_OGL {
public:
    explicit DescribedTexture(std::uint32_t name) : render::Texture_OGL(render::kTexture2D)
    {
        m_glName = name;
        m_desc.width = 64;
        m_desc.height = 64;
        m_desc.format = render::TextureFormat_RGBA8;
        m_desc.mipLevels = 1;
    }
    ~DescribedTexture() override { m_glName = 0; }
};

struct Item {
    std::int32_t x, y, w, h;
    std::uint32_t colour;
    render::Texture_OGL* texture;  // null: a fill
    float u0, v0, u1, v1;          // the sprite's place on its texture, as the sprite cache hands it out
};

struct Setup {
    std::unique_ptr<render::FakeDevice> fake;
    bool ok = false;
    graphics::FakeScalerDisplay display{kWidth, kHeight};
    graphics::RecordingGuiProgramSource programs;
    std::unique_ptr<graphics::InterfaceOwner> owner;
    std::unique_ptr<ui::GuiInterfaceCanvas> canvas;
    std::unique_ptr<DescribedTexture> textures[2];
    bench::BenchSprites sprites;
    bench::BenchInterface interface;
    std::vector<ui::ChildEntry> components;
    std::vector<Item> items;
    std::int32_t stateChanges = 0;  // texture or blend changes along the items, the first batch included
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

// The scene's components, and the same boxes as the flat loop draws them.
void MakeComponents(Setup& setup)
{
    std::vector<bench::BenchBox> boxes;
    setup.components = bench::MakeBenchComponents(kComponents, kRun, kWidth, kHeight, setup.sprites, &boxes);
    const render::Texture_OGL* previous = nullptr;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const bench::BenchBox& box = boxes[i];
        render::Texture_OGL* texture = box.texture < 0 ? nullptr : setup.textures[box.texture].get();
        setup.items.push_back({box.x, box.y, box.w, box.h, box.colour << 8 | 255, texture, 0.0f, 0.0f, 0.25f, 0.25f});
        // Fills and graphics are both drawn in blend mode 1: a change is one of texture (none for a fill).
        if (i == 0 || texture != previous)
            ++setup.stateChanges;
        previous = texture;
    }
}

bool Prepare()
{
    Setup& setup = GetSetup();
    setup.fake = std::make_unique<render::FakeDevice>();
    setup.ok = setup.fake->Create();
    if (!setup.ok)
        return true;
    setup.fake->device->deviceCaps.m_GLUniformBufferObject = true;
    // The driver counts the calls without writing them down: its record would cost more than the
    // renderer's own work and allocate on every call.
    setup.fake->driver->drawDriver.SetQuiet(true);
    setup.owner = std::make_unique<graphics::InterfaceOwner>(setup.display, false);
    setup.ok = setup.owner->CreateGui(setup.programs);
    setup.canvas = std::make_unique<ui::GuiInterfaceCanvas>(*setup.owner);
    setup.textures[0] = std::make_unique<DescribedTexture>(7001);
    setup.textures[1] = std::make_unique<DescribedTexture>(7002);
    setup.sprites.textures[0] = setup.textures[0].get();
    setup.sprites.textures[1] = setup.textures[1].get();

    if (!setup.interface.Open()) {
        setup.ok = false;
        return true;
    }
    MakeComponents(setup);
    setup.interface.manager->GetRootInterface()->m_roots = setup.components;
    ui::InterfaceDrawing& drawing = setup.interface.manager->GetDrawing();
    drawing.context.canvas = setup.canvas.get();
    drawing.context.sprites = &setup.sprites;
    return true;
}

render::DrawState& Output()
{
    static render::DrawState output = [] {
        render::DrawState state;
        state.GetOutputState()->m_viewports.push_back(render::Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        return state;
    }();
    return output;
}

// One frame of the device around body, the renderer pushed onto the back buffer. The time is that of
// the body with its flushes (manual time); the fake driver's record of the frame is dropped after it.
template <class Body>
void RunFrames(benchmark::State& state, Body&& body)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no fake render device");
        return;
    }
    graphics::GUIManager& gui = *setup.owner->GetGui();
    render::RenderContext& context = *setup.fake->device->GetContext();
    render::RecordingGLDrawDriver& driver = setup.fake->driver->drawDriver;
    driver.TakeCalls();
    std::uint64_t allocations = 0;
    std::uint32_t drawCalls = 0;
    std::size_t glCalls = 0;
    for (auto _ : state) {
        context.BeginFrame(false);
        setup.owner->ResetFrameState();
        {
            bench::AllocationScope counted;
            const auto start = std::chrono::steady_clock::now();
            gui.PushDrawState(Output());
            gui.SetTarget(2, kWidth, kHeight);
            body(gui);
            gui.PopDrawState();
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            allocations += counted.Count();
        }
        drawCalls = gui.GetDrawCallsThisFrame();
        glCalls = driver.CountCalls();
        context.EndFrame();
        context.Present();
        setup.fake->device->NotifyFramePresented();
        driver.TakeCalls();
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
    state.counters["draw_calls"] = drawCalls;
    state.counters["gl_calls"] = static_cast<double>(glCalls);
    state.counters["texture_blend_changes"] = setup.stateChanges;
    state.counters["allocations_per_frame"] =
        state.iterations() ? static_cast<double>(allocations) / static_cast<double>(state.iterations()) : 0.0;
}

void BM_KorDrawComponents(benchmark::State& state)
{
    Setup& setup = GetSetup();
    RunFrames(state, [&](graphics::GUIManager&) {
        setup.interface.manager->DrawComponents(setup.components, 0, 0, {0, 0, kWidth, kHeight}, 0.016f);
    });
}

// The same renderer calls under the same screen clip the manager's walk sets: the renderer then clips
// each primitive on both sides.
void BM_FlatDrawComponents(benchmark::State& state)
{
    Setup& setup = GetSetup();
    RunFrames(state, [&](graphics::GUIManager& gui) {
        const graphics::ClipRect saved = setup.owner->GetClipRect();
        setup.owner->SetClipRect(0, 0, kWidth, kHeight, false);
        for (const Item& item : setup.items) {
            if (!item.texture)
                gui.FillRect(item.x, item.y, item.w, item.h, item.colour, 1);
            else
                gui.DrawQuadFloat(static_cast<float>(item.x), static_cast<float>(item.y),
                                  static_cast<float>(item.x + item.w), static_cast<float>(item.y + item.h),
                                  item.colour, item.u0, item.v0, item.u1, item.v1, item.texture);
        }
        setup.owner->RestoreClipRect(saved);
    });
}

BENCHMARK(BM_KorDrawComponents)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_FlatDrawComponents)->UseManualTime()->MinTime(1.0);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "DrawComponents of 1,000 components (time per frame, manager / flat loop)",
                           {{"BM_KorDrawComponents", "BM_FlatDrawComponents"}});
    Setup& setup = GetSetup();
    setup.interface.manager.reset();
    setup.components.clear();
    setup.items.clear();
    setup.canvas.reset();
    setup.textures[0].reset();
    setup.textures[1].reset();
    setup.owner.reset();
    render::BufferPool::DestroyPools();
    setup.fake.reset();
    ThreadPool::DestroyDefault();
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
