// The interface drawing on the 2-D renderer (llvmpipe under Xvfb: run scripts/bench under xvfb-run):
// a whole interface frame of 1,000 components (filled rectangles and sprite graphics on two textures)
// at 1280 x 720, interface scale 150 % (offscreen, resampled onto the back buffer) against 100 %
// (straight into the back buffer). The components' walk alone is ui_drawing_components, on the fake
// render device.
#include "BenchGLSurface.h"
#include "RatioReport.h"
#include "UiDrawingScene.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "graphics/ui/gui/testing/FakeScalerDisplay.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "ui/GuiInterfaceCanvas.h"
#include "ui/InterfaceManager.h"
#include "ui/drawing/GuiInterfaceFrame.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace kor;

// Times complete interface frames on a real GL context, once per interface scale, and sets the two
// times against each other. Prepare fills the one shared Setup with the context, GUI owner, render
// targets, textures and component tree. Both benchmarks then run FrameAtScale over that same
// scene, so the scale is what differs between them. PrintRatios prints the comparison and
// afterwards tears the scene down, so it has to come after the last frame. A failed preparation
// travels in Setup::ok, which FrameAtScale checks before touching anything else.
constexpr std::int32_t kWidth = 1280;
constexpr std::int32_t kHeight = 720;
constexpr std::int32_t kComponents = 1000;
// With 1,000 components this gives 1000 / 250 = 4 runs.
constexpr std::int32_t kRun = 250;  // components of one kind in a row

// Members are declared after the ones they refer to: frame and canvas are built on owner, and
// frame also on targets and programs. Destruction runs in reverse, so keep this order when adding
// members. The device is a plain pointer that this struct does not delete.
struct Setup {
    kor::shared_ptr<bench::BenchSurface> surface;
    render::RenderDevice* device = nullptr;
    bool ok = false;
    graphics::FakeScalerDisplay display{kWidth, kHeight};
    std::unique_ptr<graphics::TypeTableGuiProgramSource> programs;
    std::unique_ptr<graphics::InterfaceOwner> owner;
    std::unique_ptr<render::RenderTargetPool> targets;
    std::unique_ptr<ui::GuiInterfaceFrame> frame;
    std::unique_ptr<ui::GuiInterfaceCanvas> canvas;
    kor::shared_ptr<render::Texture_OGL> textures[2];
    bench::BenchSprites sprites;
    bench::BenchInterface interface;
    std::vector<ui::ChildEntry> components;
};

// Built on the first call. Without a display Prepare returns before calling this, so later callers
// find the defaults: ok false and device null.
Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

// Fills all 64 * 64 * 4 = 16,384 bytes with shade, alpha included, so 200 gives the texel (200,
// 200, 200, 200). Returns null when the texture can't be created.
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

// Returns true on failure too; the failure shows in Setup::ok, which turns into a skipped
// benchmark with an error.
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
    setup.display.SetDpi(std::nullopt);
    setup.programs = std::make_unique<graphics::TypeTableGuiProgramSource>(true);
    setup.owner = std::make_unique<graphics::InterfaceOwner>(setup.display, false);
    // A failure here does not return at once: the result is kept and joined with that of the
    // textures below.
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

    if (!setup.interface.Open()) {
        setup.ok = false;
        return true;
    }
    setup.components = bench::MakeBenchComponents(kComponents, kRun, kWidth, kHeight, setup.sprites);
    // Assigns from an lvalue, so setup.components keeps its own entries, and PrintRatios has to
    // clear them as well as the manager.
    setup.interface.manager->GetRootInterface()->m_roots = setup.components;
    ui::InterfaceDrawing& drawing = setup.interface.manager->GetDrawing();
    // The drawing context keeps raw pointers to the canvas and sprites, so both must outlive the
    // manager's last Draw.
    drawing.context.canvas = setup.canvas.get();
    drawing.context.sprites = &setup.sprites;
    return true;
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
    ui::InterfaceDrawing& drawing = setup.interface.manager->GetDrawing();
    drawing.frame = setup.frame.get();
    render::RenderContext& context = *setup.device->GetContext();
    // Read after Update, and outside the timed loop.
    const float unitsPerPixel = setup.owner->GetScaler().GetUnitsPerPixel();
    for (auto _ : state) {
        context.BeginFrame(false);
        setup.owner->ResetFrameState();
        setup.owner->BeginFrame();
        setup.interface.manager->Draw(0.016f);
        // Blocks until GL has completed the frame's commands, so their rendering falls inside the
        // measured iteration instead of spilling into a later one.
        glFinish();
        context.EndFrame();
        setup.device->NotifyFramePresented();
    }
    drawing.frame = nullptr;
    state.counters["units_per_pixel"] = unitsPerPixel;
}

void BM_Frame150Percent(benchmark::State& state) { FrameAtScale(state, 150); }
void BM_Frame100Percent(benchmark::State& state) { FrameAtScale(state, 100); }

// Wall-clock time is used because llvmpipe rasterises on worker threads, whose work the main
// thread's CPU time would miss.
BENCHMARK(BM_Frame150Percent)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Frame100Percent)->UseRealTime()->MinTime(1.0);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "1280 x 720 interface frame (time per frame, 150 % offscreen / 100 % back buffer)",
                           {{"BM_Frame150Percent", "BM_Frame100Percent"}});
    Setup& setup = GetSetup();
    // The manager goes first, while the canvas, sprites and textures its drawing context points to
    // still exist.
    setup.interface.manager.reset();
    setup.components.clear();
    const bool deviceMade = setup.device != nullptr;
    if (deviceMade) {
        setup.frame.reset();
        // Targets is still null if context creation failed, even though the device pointer is
        // already set.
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
