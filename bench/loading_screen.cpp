// The loading screen: one settled frame at 1920 x 1080 (backdrop, bar track, bar background, fill,
// shine, bar frame) drawn by the owner through its GL device, against the same six quads with the
// same textures, rectangles and blending drawn bare through the quad geometry's primitive program.
// The GPU finishes each frame before the next. Needs a display: run scripts/bench under xvfb-run.
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "content/kx5/ByteBufferView.h"
#include "core/SharedPtr.h"
#include "graphics/ui/sprites/DecodePng.h"
#include "graphics/ui/sprites/Image.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/primitives/PrimitiveShaders.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "ui/LoadingPictures.h"
#include "ui/LoadingScreen.h"
#include "ui/LoadingScreenDevice_OGL.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace kor;

// Draws the same loading frame two ways and compares the time per frame. Prepare makes the GL
// context, brings the owner to a settled state and loads the bare side's textures, all into one
// shared Setup that both benchmarks read. Each benchmark begins a frame, draws it into its own
// offscreen target and ends it through Finish. PrintRatios runs last and also tears down the GL
// objects, so nothing may use Setup's contents after it.
constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

// Lives in a function static and so outlasts main; its GL objects must therefore be released by
// hand while the context still exists. If ok is false, both benchmarks skip.
struct Setup {
    kor::shared_ptr<kor::bench::BenchSurface> surface;
    render::RenderDevice* device = nullptr;
    bool ok = false;
    // A hand-set clock in milliseconds that the owner reads through a lambda. It stands still
    // during the benchmarks, so animation cannot change the picture between iterations.
    std::uint64_t now = 0;
    std::optional<ui::OffscreenLoadingTarget> target;
    std::optional<ui::LoadingScreenDevice_OGL> loadingDevice;
    std::optional<ui::LoadingScreenOwner> owner;
    // The reference's objects.
    std::optional<ui::OffscreenLoadingTarget> bareTarget;
    std::unique_ptr<render::QuadGeometry> quads;
    kor::shared_ptr<render::Texture_OGL> backdrop, track, frame, white;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

// Expects tightly packed RGBA pixels, four bytes each: 1920 x 1080 makes 8,294,400 bytes. The
// width is widened before multiplying so the product is formed in 64 bits. A failed creation gives
// back an empty pointer, which Prepare turns into a skip.
kor::shared_ptr<render::Texture_OGL> MakeTexture(std::int32_t width, std::int32_t height, const std::uint8_t* pixels)
{
    auto texture = kor::MakeShared<render::Texture_OGL>(render::kTexture2D);
    render::TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = render::TextureFormat_RGBA8;
    desc.mipLevels = 1;
    desc.maxLevelCount = 1;
    if (!texture->Create(desc, pixels, static_cast<std::uint64_t>(width) * height * 4))
        return {};
    return texture;
}

kor::shared_ptr<render::Texture_OGL> PictureTexture(ui::LoadingPictureId id)
{
    const ui::LoadingPicture picture = ui::GetLoadingPicture(id);
    ByteBufferView view;
    // The view only points at the PNG bytes; the decoder reads them from there, and the texture
    // takes its size from the decoded image.
    view.m_data = picture.png.data();
    view.m_size = picture.png.size();
    graphics::Image image;
    if (!graphics::DecodePng(image, view))
        return {};
    return MakeTexture(image.Width(), image.Height(), image.Pixels());
}

// Returns true even when the display or context is missing: the failure is carried by ok, which
// stays false and makes the benchmarks report an error instead of drawing.
bool Prepare()
{
    if (!kor::bench::StartBenchVideo()) {
        std::printf("loading_screen: no display (run scripts/bench under xvfb-run)\n");
        return true;
    }
    Setup& setup = GetSetup();
    setup.surface = kor::MakeShared<kor::bench::BenchSurface>("loading_screen", 64);
    setup.device = render::RenderDevice::Create();
    setup.ok = setup.device->CreateContext(kor::bench::ImmediateBenchSettings(setup.surface));
    if (!setup.ok)
        return true;
    render::RenderContext& context = *setup.device->GetContext();
    setup.ok = render::PrimitiveShaders::Get() != nullptr && context.BeginFrame(false);
    setup.target.emplace(kWidth, kHeight);
    setup.loadingDevice.emplace(context, *setup.target);
    setup.owner.emplace(*setup.loadingDevice, [] { return GetSetup().now; }, [] { return 0; });
    setup.owner->Show(4, 4);
    setup.owner->SetProgress(40.0f);
    // The first frame starts the fade; 500 ms on it is over and the bar has settled.
    setup.owner->DrawFrame();
    // The clock jumps from 0 to 1000, well past the 500 ms the fade needs, and is not moved again.
    // Both DrawFrame calls are needed: the first starts the fade at time 0, the second sees it
    // finished.
    setup.now = 1000;
    setup.owner->DrawFrame();

    setup.bareTarget.emplace(kWidth, kHeight);
    setup.quads = std::make_unique<render::QuadGeometry>();
    setup.backdrop = PictureTexture(ui::LoadingPictureId::Backdrop);
    setup.track = PictureTexture(ui::LoadingPictureId::BarTrack);
    setup.frame = PictureTexture(ui::LoadingPictureId::BarFrame);
    // One white pixel is enough for the bar's plain areas, since it is stretched over whatever
    // rectangle it is drawn into.
    const std::uint8_t white[4] = {255, 255, 255, 255};
    setup.white = MakeTexture(1, 1, white);
    setup.ok = setup.ok && setup.backdrop && setup.track && setup.frame && setup.white;
    context.EndFrame();
    return true;
}

void Finish(Setup& setup, render::RenderContext& context)
{
    // glFinish blocks until the GPU has done all submitted work, so the measured time includes the
    // drawing itself and no frame's work spills into the next one.
    glFinish();
    context.EndFrame();
    setup.device->NotifyFramePresented();
}

void BM_LoadingScreenFrame(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    render::RenderContext& context = *setup.device->GetContext();
    for (auto _ : state) {
        context.BeginFrame(false);
        setup.owner->DrawFrame();
        Finish(setup, context);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same six quads: clear, then each through the primitive textured-quad program at its
// rectangle (the viewport places it), blended where the loading screen blends.
void BM_BareQuadFrame(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    render::RenderContext& context = *setup.device->GetContext();
    render::RenderStateLibrary& library = *render::RenderStateLibrary::Get();
    render::RenderTarget_OGL* target = nullptr;
    std::int32_t width = 0, height = 0;
    // The texture pointer is borrowed from Setup, which keeps the textures until PrintRatios
    // releases them.
    struct Quad {
        render::Texture_OGL* texture;
        render::Viewport viewport;
        bool blend;
        bool scissored;
    };
    // Listed from back to front, since later quads cover earlier ones. The fill matches the 40
    // percent progress set in Prepare: 0.4 of 1228 is 491 pixels. The shine starts at -700 and is
    // 1228 wide, so it ends at 528; the scissor starts at 346, which leaves 182 pixels of it
    // visible. Changing the progress or the clock means changing these numbers too.
    const Quad quads[] = {
        {setup.backdrop.Get(), {0, 0, 1920, 1080, 0.0f, 1.0f}, false, false},
        {setup.track.Get(), {343, 290, 1234, 70, 0.0f, 1.0f}, true, false},
        {setup.white.Get(), {346, 294, 1228, 62, 0.0f, 1.0f}, false, false},
        {setup.white.Get(), {346, 294, 491, 62, 0.0f, 1.0f}, false, false},
        {setup.white.Get(), {-700, 294, 1228, 62, 0.0f, 1.0f}, true, true},
        {setup.frame.Get(), {279, 269, 1363, 112, 0.0f, 1.0f}, true, false},
    };
    const render::ClearColourValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
    for (auto _ : state) {
        context.BeginFrame(false);
        setup.bareTarget->Begin(context, target, width, height);
        context.Clear(target, &black, 1, 1.0f, 0, 0x4000);
        for (const Quad& quad : quads) {
            // A new state for each quad keeps the shine's scissor rectangle from also clipping the
            // bar frame drawn after it.
            render::DrawState draw;
            render::PipelineState* pipeline = draw.GetPipelineState();
            pipeline->m_blend = &library.m_blendStates[quad.blend ? 2 : 0];
            pipeline->m_raster = &library.m_rasterStates[3];
            if (quad.scissored)
                draw.GetOutputState()->m_scissorRects.push_back(render::ScissorRect{346, 294, 491, 62});
            setup.quads->DrawTexture(context, draw, target, quad.texture, nullptr, &quad.viewport);
        }
        Finish(setup, context);
    }
    state.SetItemsProcessed(state.iterations());
}

// Real time counts the wait for the GPU, which CPU time would largely miss.
BENCHMARK(BM_LoadingScreenFrame)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BareQuadFrame)->UseRealTime()->MinTime(1.0);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "a 1920 x 1080 loading frame (time per frame, owner and device / bare quads)",
                                {{"BM_LoadingScreenFrame", "BM_BareQuadFrame"}}, "");
    Setup& setup = GetSetup();
    const bool deviceMade = setup.device != nullptr;
    // Objects go before what they were built on: the owner before its device, the device before
    // its target. The shared shaders follow, and only then does EndBenchVideo run. Without a
    // device there is nothing to release, but the video shutdown is still called.
    if (deviceMade) {
        setup.owner.reset();
        setup.loadingDevice.reset();
        setup.target.reset();
        setup.bareTarget.reset();
        setup.quads.reset();
        setup.backdrop = setup.track = setup.frame = setup.white = {};
        render::PrimitiveShaders::DestroyShared();
    }
    kor::bench::EndBenchVideo(deviceMade, setup.surface);
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
