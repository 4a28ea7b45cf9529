// DrawComponents over 1,000 components (filled rectangles and sprite graphics on two textures) through
// the interface manager against a flat loop making the same 2-D renderer calls, on the fake render
// device: the renderer's batches are uploaded and drawn into the fake driver, so the time is the CPU
// side alone and no GPU work of either side blurs the ratio. Both report the renderer's draw calls
// (flushes), the texture and blend changes of the frame's primitives, and allocations per frame.
#include "AllocationScope.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include "core/threadpool/ThreadPool.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "graphics/ui/gui/testing/RecordingGuiProgramSource.h"
#include "graphics/ui/sprites/Sprite.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/testing/FakeDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Graphic.h"
#include "ui/components/Shapes.h"
#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/testing/InterfaceFakes.h"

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

// Sprite id 0 is on the first texture, every other id on the second; all ready.
class BenchSprites final : public ui::SpriteRequester {
public:
    kor::shared_ptr<graphics::Sprite> RequestSprite(std::uint64_t, std::int32_t) override
    {
        return kor::MakeShared<graphics::Sprite>();
    }
    bool IsSpriteReady(const kor::shared_ptr<graphics::Sprite>& sprite) const override { return sprite != nullptr; }
    bool GetSpriteImage(const kor::shared_ptr<graphics::Sprite>& sprite, ui::SpriteTexture& texture,
                        float (&rect)[4]) const override
    {
        const bool first = sprite && sprite->m_key == 0;
        texture = {first ? textures[0] : textures[1], 64, 64};
        rect[0] = 0.0f;
        rect[1] = 0.0f;
        rect[2] = 0.25f;
        rect[3] = 0.25f;
        return true;
    }
    ui::SpriteLoad GetSpriteForDraw(const kor::shared_ptr<graphics::Sprite>& sprite,
                                    ui::SpriteImage& image) const override
    {
        if (!IsSpriteReady(sprite))
            return ui::SpriteLoad::Pending;
        GetSpriteImage(sprite, image.texture, image.rect);
        return ui::SpriteLoad::Ready;
    }
    const void* textures[2] = {};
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
    BenchSprites sprites;
    ui::testing::FakeInterfaceClient client;
    ui::testing::RecordingHookRunner hooks;
    ui::testing::FakeRecordSource records;
    std::unique_ptr<ui::InterfaceManager> manager;
    std::vector<ui::ChildEntry> components;
    std::vector<Item> items;
    std::int32_t stateChanges = 0;  // texture or blend changes along the items, the first batch included
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

// Runs of fills, graphics on texture 0, fills, graphics on texture 1, and again; boxes on a 40-pixel grid.
void MakeComponents(Setup& setup)
{
    ui::RegisterShapeClasses();
    const render::Texture_OGL* previous = nullptr;
    for (std::int32_t i = 0; i < kComponents; ++i) {
        const std::int32_t run = i / kRun;
        const std::int32_t x = (i * 40) % kWidth;
        const std::int32_t y = ((i * 40) / kWidth * 20) % kHeight;
        const std::uint32_t colour = 0x204060 + static_cast<std::uint32_t>(i);
        render::Texture_OGL* texture = run % 2 == 0 ? nullptr : setup.textures[run % 4 == 1 ? 0 : 1].get();
        kor::shared_ptr<ui::Component> component;
        if (!texture) {
            auto rectangle = kor::MakeShared<ui::Rectangle>();
            rectangle->m_filled = true;
            component = rectangle;
        } else {
            auto graphic = kor::MakeShared<ui::Graphic>();
            graphic->m_sprite.spriteId = texture == setup.textures[0].get() ? 0 : 1;
            component = graphic;
        }
        setup.items.push_back({x, y, 36, 16, colour << 8 | 255, texture, 0.0f, 0.0f, 0.25f, 0.25f});
        // Fills and graphics are both drawn in blend mode 1: a change is one of texture (none for a fill).
        if (i == 0 || texture != previous)
            ++setup.stateChanges;
        previous = texture;
        component->m_colour = colour;
        component->m_alpha = 255;
        component->m_layoutX = x;
        component->m_layoutY = y;
        component->m_width = 36;
        component->m_height = 16;
        setup.components.push_back({0, component});
    }
    // The graphics hold their sprite records from the first resolve on: key them by texture.
    for (ui::ChildEntry& entry : setup.components) {
        if (auto* graphic = dynamic_cast<ui::Graphic*>(entry.component.Get())) {
            graphic->m_sprite.Resolve(setup.sprites, false);
            graphic->m_sprite.sprite->m_key = static_cast<std::uint64_t>(graphic->m_sprite.spriteId);
        }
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

    setup.client.m_mainState = ui::kStateLoginScreen;
    ui::testing::ComponentRecord layer;
    layer.typeByte = 0;
    layer.classData = {0, 0, 0, 0, 0, 0, 0, 0};
    setup.records.m_interfaces[5].push_back(ui::testing::WriteComponentRecord(layer));
    setup.manager = std::make_unique<ui::InterfaceManager>(setup.client, setup.hooks, setup.records, nullptr,
                                                           [] { return std::int64_t{0}; });
    setup.manager->SetRootInterface(5);
    setup.manager->Update(true);
    MakeComponents(setup);
    if (!setup.manager->GetRootInterface()) {
        setup.ok = false;
        return true;
    }
    setup.manager->GetRootInterface()->m_roots = setup.components;
    ui::InterfaceDrawing& drawing = setup.manager->GetDrawing();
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
        setup.manager->DrawComponents(setup.components, 0, 0, {0, 0, kWidth, kHeight}, 0.016f);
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
    setup.manager.reset();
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
