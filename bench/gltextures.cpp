// Texture uploads: Texture_OGL::UpdateRegion of a 1024 x 1024 RGBA8 region against a raw
// glTexSubImage2D of the same region on the same context, both finished before the next round,
// in MB/s; the ratio is printed at the end. Needs a display: run scripts/bench under xvfb-run
// (without DISPLAY it prints a note and stops).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "core/SharedPtr.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace kor::render;

constexpr int kSize = 1024;
// The cast comes first so the product is computed in std::size_t: 1024 * 1024 * 4 = 4,194,304
// bytes. It sizes the source pixels and is also the byte count per iteration in both benchmarks.
constexpr std::size_t kBytes = std::size_t(kSize) * kSize * 4;

// State shared by both benchmarks: Prepare fills it, and PrintRatios releases it by hand, because
// the static holding it outlives main.
struct Setup {
    kor::shared_ptr<kor::bench::BenchSurface> surface = kor::MakeShared<kor::bench::BenchSurface>("gltextures", 64);
    RenderDevice* device = nullptr;
    std::unique_ptr<Texture_OGL> texture;
    GLuint rawTexture = 0;
    std::vector<unsigned char> pixels = std::vector<unsigned char>(kBytes);
    // Stays false when the context or the texture can't be created; both benchmarks then skip with
    // an error instead of making GL calls.
    bool ok = false;
};

Setup& GetSetup()
{
    // Built on the first call, which Prepare makes only after video has started, so the surface
    // member is not constructed before then.
    static Setup setup;
    return setup;
}

bool Prepare()
{
    if (!kor::bench::StartBenchVideo()) {
        std::printf("gltextures: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    Setup& setup = GetSetup();
    RenderContextSettings settings = kor::bench::ImmediateBenchSettings(setup.surface);
    setup.device = RenderDevice::Create();
    if (!setup.device->CreateContext(settings))
        return true;
    for (std::size_t i = 0; i < setup.pixels.size(); ++i)
        setup.pixels[i] = static_cast<unsigned char>(i * 31);
    TextureDesc desc;
    desc.width = kSize;
    desc.height = kSize;
    desc.format = TextureFormat_RGBA8;
    desc.mipLevels = 1;
    setup.texture = std::make_unique<Texture_OGL>(GL_TEXTURE_2D);
    setup.ok = setup.texture->Create(desc, nullptr, 0);
    glGenTextures(1, &setup.rawTexture);
    glBindTexture(GL_TEXTURE_2D, setup.rawTexture);
    // Storage must exist before glTexSubImage2D can fill it; one RGBA8 level of the same size
    // matches the description above.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kSize, kSize);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

void BM_UpdateRegion(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no texture");
        return;
    }
    for (auto _ : state) {
        setup.texture->UpdateRegion(0, 0, 0, 0, kSize, kSize, 1, TextureFormat_RGBA8, setup.pixels.data());
        // Inside the timed loop, so an iteration includes the wait for the GPU; UseRealTime counts
        // that wait, which CPU time could miss.
        glFinish();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_UpdateRegion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawTexSubImage2D(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no texture");
        return;
    }
    for (auto _ : state) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, setup.rawTexture);
        // Rows are 1024 * 4 = 4096 bytes, so they are tightly packed under any alignment GL
        // allows.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, setup.pixels.data());
        glFinish();
    }
    // Leave unit 0 as the context's cache believes it is.
    glBindTexture(GL_TEXTURE_2D, setup.device->GetContext()->GetState().GetDefaultTexture());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_RawTexSubImage2D)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    // UseRealTime appends "/real_time" to the run names, so the names here must carry it too.
    kor::bench::PrintRatioTable(runs, "1024 x 1024 RGBA8 upload, bytes per second (UpdateRegion / raw glTexSubImage2D)",
                                {{"BM_UpdateRegion/real_time", "BM_RawTexSubImage2D/real_time"}},
                                "bytes_per_second");
    Setup& setup = GetSetup();
    // GL textures have to go while their context still exists, hence before the device is
    // destroyed.
    setup.texture.reset();
    // The name is nonzero only if Prepare got past context creation, so no GL call is made without
    // a context.
    if (setup.device && setup.rawTexture)
        glDeleteTextures(1, &setup.rawTexture);
    if (setup.device)
        RenderDevice::Destroy();
    // Dropped after the device and before SDL's video subsystem is shut down.
    setup.surface = {};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
