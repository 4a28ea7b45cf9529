// The interface drawing on the 2-D renderer (llvmpipe under Xvfb: run scripts/bench under xvfb-run).
// 1. DrawComponents over 1,000 components (filled rectangles and sprite graphics on two textures,
//    four texture changes a frame) through the interface manager against a flat loop making the same
//    renderer calls; both report draw calls and allocations per frame.
// 2. A whole interface frame of those components at 1280 x 720: interface scale 150 % (offscreen,
//    resampled onto the back buffer) against 100 % (straight into the back buffer).
#include "AllocationScope.h"
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/sprites/Sprite.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/InterfaceManager.h"
#include "ui/components/Graphic.h"
#include "ui/components/Shapes.h"
#include "ui/components/testing/ComponentRecordWriter.h"
#include "ui/drawing/GuiInterfaceFrame.h"
#include "ui/testing/InterfaceFakes.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace kor;

constexpr std::int32_t kWidth = 1280;
constexpr std::int32_t kHeight = 720;
constexpr std::int32_t kComponents = 1000;
constexpr std::int32_t kRun = 250;  // components of one kind in a row

class BenchDisplay final : public graphics::ScalerDisplay {
public:
    Size GetBackBufferSize() const override { return {kWidth, kHeight}; }
    std::optional<std::int32_t> GetMainWindowDpi() const override { return std::nullopt; }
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
    const void* textures[2] = {};
};

struct Item {
    std::int32_t x, y, w, h;
    std::uint32_t colour;
    render::Texture_OGL* texture;  // null: a fill
    float u0, v0, u1, v1;          // the sprite's place on its texture, as the sprite cache hands it out
};

struct Setup {
    kor::shared_ptr<bench::BenchSurface> surface;
    render::RenderDevice* device = nullptr;
    bool ok = false;
    BenchDisplay display;
    std::unique_ptr<graphics::TypeTableGuiProgramSource> programs;
    std::unique_ptr<graphics::InterfaceOwner> owner;
    std::unique_ptr<render::RenderTargetPool> targets;
    std::unique_ptr<ui::GuiInterfaceFrame> frame;
    std::unique_ptr<ui::GuiInterfaceCanvas> canvas;
    kor::shared_ptr<render::Texture_OGL> textures[2];
    BenchSprites sprites;
    ui::testing::FakeInterfaceClient client;
    ui::testing::RecordingHookRunner hooks;
    ui::testing::FakeRecordSource records;
    std::unique_ptr<ui::InterfaceManager> manager;
    std::vector<ui::ChildEntry> components;
    std::vector<Item> items;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

kor::shared_ptr<render::Texture_OGL> MakeTexture(std::uint8_t shade)
{
    std::vector<std::uint8_t> pixels(64 * 64 * 4, shade);
    auto texture = kor::MakeShared<render::Texture_OGL>(render::kTexture2D);
    render::TextureDesc desc;
    desc.width = 64;
    desc.height = 64;
    desc.format = render::TextureFormat_RGBA8;
    desc.mipLevels = 1;
    desc.maxLevelCount = 1;
    return texture->Create(desc, pixels.data(), pixels.size()) ? texture : nullptr;
}

// Runs of fills, graphics on texture 0, fills, graphics on texture 1; boxes on a 40-pixel grid.
void MakeComponents(Setup& setup)
{
    ui::RegisterShapeClasses();
    for (std::int32_t i = 0; i < kComponents; ++i) {
        const std::int32_t run = i / kRun;
        const std::int32_t x = (i * 40) % kWidth;
        const std::int32_t y = ((i * 40) / kWidth * 20) % kHeight;
        const std::uint32_t colour = 0x204060 + static_cast<std::uint32_t>(i);
        kor::shared_ptr<ui::Component> component;
        if (run % 2 == 0) {
            auto rectangle = kor::MakeShared<ui::Rectangle>();
            rectangle->m_filled = true;
            component = rectangle;
            setup.items.push_back({x, y, 36, 16, colour << 8 | 255, nullptr, 0.0f, 0.0f, 0.0f, 0.0f});
        } else {
            auto graphic = kor::MakeShared<ui::Graphic>();
            graphic->m_sprite.spriteId = run == 1 ? 0 : 1;
            component = graphic;
            setup.items.push_back(
                {x, y, 36, 16, colour << 8 | 255, setup.textures[run == 1 ? 0 : 1].Get(), 0.0f, 0.0f, 0.25f, 0.25f});
        }
        component->m_colour = colour;
        component->m_alpha = 255;
        component->m_layoutX = x;
        component->m_layoutY = y;
        component->m_width = 36;
        component->m_height = 16;
        setup.components.push_back({0, component});
    }
    // The graphics hold their sprite records from the first resolve on: key them by texture.
    ui::DrawContext context;
    context.sprites = &setup.sprites;
    for (ui::ChildEntry& entry : setup.components) {
        if (auto* graphic = dynamic_cast<ui::Graphic*>(entry.component.Get())) {
            graphic->m_sprite.Resolve(setup.sprites, false);
            graphic->m_sprite.sprite->m_key = static_cast<std::uint64_t>(graphic->m_sprite.spriteId);
        }
    }
}

bool Prepare()
{
    if (!bench::StartBenchVideo()) {
        std::printf("ui_drawing: no display (run scripts/bench under xvfb-run)\n");
        return true;
    }
    Setup& setup = GetSetup();
    setup.surface = kor::MakeShared<bench::BenchSurface>("ui_drawing", kWidth);
    setup.device = render::RenderDevice::Create();
    setup.ok = setup.device->CreateContext(bench::ImmediateBenchSettings(setup.surface));
    if (!setup.ok)
        return true;
    setup.programs = std::make_unique<graphics::TypeTableGuiProgramSource>(true);
    setup.owner = std::make_unique<graphics::InterfaceOwner>(setup.display, false);
    setup.ok = setup.owner->CreateGui(*setup.programs);
    setup.targets = std::make_unique<render::RenderTargetPool>("Interface", 2, -1, false);
    setup.frame = std::make_unique<ui::GuiInterfaceFrame>(*setup.owner, *setup.targets, *setup.programs);
    setup.canvas = std::make_unique<ui::GuiInterfaceCanvas>(*setup.owner);
    setup.textures[0] = MakeTexture(200);
    setup.textures[1] = MakeTexture(120);
    setup.ok = setup.ok && setup.textures[0] && setup.textures[1];
    if (!setup.ok)
        return true;
    setup.sprites.textures[0] = setup.textures[0].Get();
    setup.sprites.textures[1] = setup.textures[1].Get();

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
    static render::DrawState output = kor::bench::BackBufferOutput(kWidth, kHeight);
    return output;
}

// One frame around body: the renderer pushed onto the back buffer, the GPU finished before the next.
// The time is that of the body with its flushes (manual time): the GPU's share is the same for both.
template <class Body>
void RunFrames(benchmark::State& state, Body&& body)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    graphics::GUIManager& gui = *setup.owner->GetGui();
    render::RenderContext& context = *setup.device->GetContext();
    std::uint64_t allocations = 0;
    std::uint32_t drawCalls = 0;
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
        glFinish();
        context.EndFrame();
        setup.device->NotifyFramePresented();
    }
    state.SetItemsProcessed(state.iterations() * kComponents);
    state.counters["draw_calls"] = drawCalls;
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

void BM_FlatDrawComponents(benchmark::State& state)
{
    Setup& setup = GetSetup();
    RunFrames(state, [&](graphics::GUIManager& gui) {
        for (const Item& item : setup.items) {
            if (!item.texture)
                gui.FillRect(item.x, item.y, item.w, item.h, item.colour, 1);
            else
                gui.DrawQuadFloat(static_cast<float>(item.x), static_cast<float>(item.y),
                                  static_cast<float>(item.x + item.w), static_cast<float>(item.y + item.h),
                                  item.colour, item.u0, item.v0, item.u1, item.v1, item.texture);
        }
    });
}

// A whole frame of the manager at the interface scale given in percent.
void FrameAtScale(benchmark::State& state, std::int32_t percent)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    setup.owner->RequestInterfaceScale(percent);
    setup.owner->Update();
    ui::InterfaceDrawing& drawing = setup.manager->GetDrawing();
    drawing.frame = setup.frame.get();
    render::RenderContext& context = *setup.device->GetContext();
    const float unitsPerPixel = setup.owner->GetScaler().GetUnitsPerPixel();
    for (auto _ : state) {
        context.BeginFrame(false);
        setup.owner->ResetFrameState();
        setup.owner->BeginFrame();
        setup.manager->Draw(0.016f);
        glFinish();
        context.EndFrame();
        setup.device->NotifyFramePresented();
    }
    drawing.frame = nullptr;
    state.counters["units_per_pixel"] = unitsPerPixel;
}

void BM_Frame150Percent(benchmark::State& state) { FrameAtScale(state, 150); }
void BM_Frame100Percent(benchmark::State& state) { FrameAtScale(state, 100); }

BENCHMARK(BM_KorDrawComponents)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_FlatDrawComponents)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_Frame150Percent)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Frame100Percent)->UseRealTime()->MinTime(1.0);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "DrawComponents of 1,000 components (time per frame, manager / flat loop)",
                           {{"BM_KorDrawComponents", "BM_FlatDrawComponents"}});
    bench::PrintRatioTable(runs, "1280 x 720 interface frame (time per frame, 150 % offscreen / 100 % back buffer)",
                           {{"BM_Frame150Percent", "BM_Frame100Percent"}});
    Setup& setup = GetSetup();
    setup.manager.reset();
    setup.components.clear();
    const bool deviceMade = setup.device != nullptr;
    if (deviceMade) {
        setup.frame.reset();
        if (setup.targets)
            setup.targets->Trim(true);
        setup.targets.reset();
        setup.canvas.reset();
        setup.owner.reset();
        setup.textures[0] = {};
        setup.textures[1] = {};
    }
    kor::bench::EndBenchVideo(deviceMade, setup.surface);
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
