// Program source building: both stages of every variant of the compile matrix built by the type's
// providers, against appending the same finished pieces to a reserved string, and against the
// driver's compile and link of the same texts. Ratios are printed at the end.
// Needs a display: run scripts/bench under xvfb-run (without DISPLAY it prints a note and stops).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "core/SharedPtr.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/tests/ProgramSourceTesting.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace kor::graphics;

// One variant with what it is built from and what it gives.
struct PreparedVariant {
    ProgramVariant variant;
    // The pieces of each stage in the order the provider added them, recorded during Prepare.
    // BM_ReservedAppend joins them again without doing any of the provider's work.
    std::vector<std::string> vertexPieces;
    std::vector<std::string> fragmentPieces;
    // Length of the finished text, kept so that the append benchmark can reserve exactly once.
    std::size_t vertexSize = 0;
    std::size_t fragmentSize = 0;
    // The finished texts, which BM_DriverCompileAndLink hands to the driver so that no source
    // building falls into its time.
    std::string vertex;
    std::string fragment;
};

// Shared by all three benchmarks and filled once by Prepare. The surface is held here because the
// device's context is created on it, so it must last until the device is destroyed.
struct Setup {
    kor::shared_ptr<kor::bench::BenchSurface> surface = kor::MakeShared<kor::bench::BenchSurface>("sources", 64);
    kor::render::RenderDevice* device = nullptr;
    SourceContext context;
    std::vector<PreparedVariant> variants;
    bool ok = false;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

// The order matters: the cache variable is set before the driver starts, the context exists before
// the source context is read from the device, and the shader texts are installed before any source
// is built.
bool Prepare()
{
    // The driver's disk cache would turn repeated compiles into look-ups.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    if (!kor::bench::StartBenchVideo()) {
        std::printf("program_sources: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    Setup& setup = GetSetup();
    setup.device = kor::render::RenderDevice::Create();
    // A failed context is only recorded. The driver benchmark tests the flag and skips, while the
    // two text benchmarks run without asking.
    setup.ok = setup.device->CreateContext(kor::bench::ImmediateBenchSettings(setup.surface));
    InstallStoredShaderTexts();
    setup.context = SourceContext::FromDevice();
    for (const ProgramVariant& variant : MatrixVariants()) {
        // The reference holds only until the next emplace_back, which may move the entries, so it
        // is not kept beyond this pass of the loop.
        PreparedVariant& prepared = setup.variants.emplace_back();
        prepared.variant = variant;
        // The result is dereferenced at once, so every type in the matrix has to be a registered
        // one.
        const ProgramTypeEntry& entry = *FindProgramType(variant.type);
        // Recording is switched on in a copy. The shared context stays as it was, so the timed
        // builds in BM_ProviderBuild do not pay for collecting pieces.
        SourceContext context = setup.context;
        context.pieceTexts = &prepared.vertexPieces;
        entry.vertex->BuildSource(prepared.vertex, variant.mask, 0, context);
        // Redirected between the two builds, or the fragment pieces would land in the vertex list.
        context.pieceTexts = &prepared.fragmentPieces;
        entry.fragment->BuildSource(prepared.fragment, variant.mask, 0, context);
        prepared.vertexSize = prepared.vertex.size();
        prepared.fragmentSize = prepared.fragment.size();
    }
    return true;
}

// Both stages of one variant per iteration, through the variants in turn.
void BM_ProviderBuild(benchmark::State& state)
{
    Setup& setup = GetSetup();
    std::size_t next = 0;
    std::string vertex;
    std::string fragment;
    for (auto _ : state) {
        const PreparedVariant& prepared = setup.variants[next];
        // Wraps round after the last variant: with 3 variants the order is 0, 1, 2, 0. All three
        // benchmarks step this way, so the time per iteration is a mean over the same mix of short
        // and long sources.
        next = (next + 1) % setup.variants.size();
        const ProgramTypeEntry& entry = *FindProgramType(prepared.variant.type);
        entry.vertex->BuildSource(vertex, prepared.variant.mask, 0, setup.context);
        entry.fragment->BuildSource(fragment, prepared.variant.mask, 0, setup.context);
        benchmark::DoNotOptimize(vertex.data());
        benchmark::DoNotOptimize(fragment.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The floor: the finished pieces appended to strings reserved at the final sizes.
void BM_ReservedAppend(benchmark::State& state)
{
    Setup& setup = GetSetup();
    std::size_t next = 0;
    for (auto _ : state) {
        const PreparedVariant& prepared = setup.variants[next];
        next = (next + 1) % setup.variants.size();
        // The strings are made anew in each iteration, so the floor includes the allocation for
        // each stage as well as the copying.
        std::string vertex;
        vertex.reserve(prepared.vertexSize);
        for (const std::string& piece : prepared.vertexPieces)
            vertex += piece;
        std::string fragment;
        fragment.reserve(prepared.fragmentSize);
        for (const std::string& piece : prepared.fragmentPieces)
            fragment += piece;
        benchmark::DoNotOptimize(vertex.data());
        benchmark::DoNotOptimize(fragment.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The driver copies the text during glShaderSource, so the string need not outlive the call. The
// null length array means that the text ends at its terminating zero. The caller deletes the
// shader.
GLuint CompiledShader(GLenum type, const std::string& text)
{
    const GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The driver's compile and link of the same variant's texts.
void BM_DriverCompileAndLink(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no context");
        return;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const PreparedVariant& prepared = setup.variants[next];
        next = (next + 1) % setup.variants.size();
        const GLuint vs = CompiledShader(GL_VERTEX_SHADER, prepared.vertex);
        const GLuint fs = CompiledShader(GL_FRAGMENT_SHADER, prepared.fragment);
        const GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint linked = 0;
        // A driver may put off compiling and linking or do it on other threads. Asking for the
        // link status makes it finish, so the work falls inside the timing.
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        benchmark::DoNotOptimize(linked);
        // Clean-up is kept out of the time, yet done in every iteration so that programs and
        // shaders do not pile up in the driver.
        state.PauseTiming();
        glDeleteProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Wall time is used because compile work on the driver's own threads would not show in this
// thread's CPU time.
BENCHMARK(BM_ProviderBuild)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReservedAppend)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverCompileAndLink)->UseRealTime()->Unit(benchmark::kMillisecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    std::printf("\n%zu variants\n", GetSetup().variants.size());
    kor::bench::PrintRatioTable(runs, "source building per variant (both stages) against appending the finished pieces",
                                {{"BM_ProviderBuild", "BM_ReservedAppend"}});
    kor::bench::PrintRatioTable(runs, "source building per variant against the driver's compile and link",
                                {{"BM_ProviderBuild", "BM_DriverCompileAndLink"}});
    // Taken down in reverse order of creation: the device with its context, then the surface it
    // drew to, then SDL's video.
    if (GetSetup().device)
        kor::render::RenderDevice::Destroy();
    GetSetup().surface = {};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare);
}
