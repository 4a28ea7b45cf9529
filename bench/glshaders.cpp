// Program builds on the real driver: the build latency of each path (on the calling thread, as a
// default-pool job, in a program-builder process) against the raw GL compile and link of the same
// texts, and the cost of a uniform setter whose value did not change against the GL call it
// saves. Ratios are printed at the end; the builder's is its overhead over the raw compile.
// Needs a display: run scripts/bench under xvfb-run (without DISPLAY it prints a note and stops).
// Started with "--compileshader" and the pipe arguments, this program is its own program builder.
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "core/SharedPtr.h"
#include "core/pipe/FdChannel.h"
#include "core/threadpool/ThreadPool.h"
#include "hal/process/SubprocessWatchdog.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/shaders/ProgramBuilderService.h"
#include "hal/render/shaders/ProgramBuilders.h"
#include "hal/render/shaders/ShaderUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kor::render;
using BenchSurface = kor::bench::BenchSurface;

struct Setup {
    kor::shared_ptr<BenchSurface> surface = kor::MakeShared<BenchSurface>("glshaders", 64);
    RenderDevice* device = nullptr;
    bool ok = false;
    int salt = 0;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

// Every timed build compiles texts no earlier one used, so the driver's own caches miss (turning
// them off would also take the program binaries away).
bool Prepare()
{
    if (!kor::bench::StartBenchVideo()) {
        std::printf("glshaders: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    Setup& setup = GetSetup();
    RenderContextSettings settings;
    settings.deferred = false;
    settings.workerContexts = true;
    settings.asyncProgramBinaries = true;
    settings.window = setup.surface;
    setup.device = RenderDevice::Create();
    setup.ok = setup.device->CreateContext(settings);
    CreateHalCaches(512, 512, 32, 512);
    return true;
}

// A pair of texts no earlier iteration compiled (every cache misses).
struct Texts {
    std::string vertex;
    std::string fragment;
};

Texts FreshTexts()
{
    Setup& setup = GetSetup();
    const DeviceCaps& caps = setup.device->deviceCaps;
    const std::string salt = std::to_string(++setup.salt);
    Texts texts;
    texts.vertex = ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, kGLVertexShader, 0) +
                   "in vec3 aPosition;\nin vec2 aTexCoord;\nout vec2 vTexCoord;\nuniform mat4 uViewProjMatrix;\n"
                   "void main()\n{\n   vTexCoord = aTexCoord * " + salt + ".0;\n"
                   "   gl_Position = uViewProjMatrix * vec4(aPosition, 1.0);\n}\n";
    texts.fragment =
        ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, kGLFragmentShader, 0) +
        "in vec2 vTexCoord;\nuniform sampler2D uTexture;\nuniform vec4 uColour;\n"
        "void main()\n{\n   vec4 texel = texture(uTexture, vTexCoord);\n"
        "   gl_FragColor = texel * uColour + vec4(" + salt + ".0 * 1e-9);\n}\n";
    return texts;
}

const std::vector<ProgramAttribute> kAttributes = {{"aPosition", 2}, {"aTexCoord", 1}};

GLuint RawShader(GLenum type, const std::string& text)
{
    const GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The floor: glCreateShader, compile and link of the same texts with nothing around them.
void BM_RawCompileAndLink(benchmark::State& state)
{
    if (!GetSetup().ok) {
        state.SkipWithError("no context");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const Texts texts = FreshTexts();
        state.ResumeTiming();
        const GLuint vs = RawShader(GL_VERTEX_SHADER, texts.vertex);
        const GLuint fs = RawShader(GL_FRAGMENT_SHADER, texts.fragment);
        const GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        for (GLuint i = 0; i < kAttributes.size(); ++i)
            glBindAttribLocation(program, i, kAttributes[i].name.c_str());
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        benchmark::DoNotOptimize(linked);
        state.PauseTiming();
        glDeleteProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        state.ResumeTiming();
    }
}

void BM_SyncBuild(benchmark::State& state)
{
    if (!GetSetup().ok) {
        state.SkipWithError("no context");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const Texts texts = FreshTexts();
        auto program = std::make_unique<ShaderProgram_OGL>();
        state.ResumeTiming();
        const bool built = program->Build(texts.vertex, texts.fragment, kAttributes, 0);
        benchmark::DoNotOptimize(built);
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
}

void BM_PoolJobBuild(benchmark::State& state)
{
    if (!GetSetup().ok || !GetSetup().device->HasWorkerContexts()) {
        state.SkipWithError("no worker contexts");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const Texts texts = FreshTexts();
        auto program = std::make_unique<ShaderProgram_OGL>();
        state.ResumeTiming();
        program->Build(texts.vertex, texts.fragment, kAttributes, ProgramBuildFlag_Async);
        program->WaitUntilReady();
        benchmark::DoNotOptimize(program->IsReady());
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
}

// Request, compile and link in the builder, binary back, binary installed.
void BM_BuilderRoundTrip(benchmark::State& state)
{
    if (!GetSetup().ok || !GetSetup().device->deviceCaps.m_GLProgramBinary) {
        state.SkipWithError("no program binaries");
        return;
    }
    {
        // The builder's start-up is not timed.
        ShaderProgram_OGL warm;
        const Texts texts = FreshTexts();
        warm.SetSource(ShaderProgram_OGL::kVertex, texts.vertex);
        warm.SetSource(ShaderProgram_OGL::kFragment, texts.fragment);
        warm.SetAttributes(kAttributes);
        if (!warm.CompileInSubprocess()) {
            state.SkipWithError("the builder did not answer");
            return;
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        const Texts texts = FreshTexts();
        auto program = std::make_unique<ShaderProgram_OGL>();
        program->SetSource(ShaderProgram_OGL::kVertex, texts.vertex);
        program->SetSource(ShaderProgram_OGL::kFragment, texts.fragment);
        program->SetAttributes(kAttributes);
        state.ResumeTiming();
        program->CompileInSubprocess();
        benchmark::DoNotOptimize(program->IsReady());
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
}

// A setter whose value is what was sent last: a name lookup and a compare, no command.
void BM_UnchangedUniformSetter(benchmark::State& state)
{
    if (!GetSetup().ok) {
        state.SkipWithError("no context");
        return;
    }
    const Texts texts = FreshTexts();
    ShaderProgram_OGL program;
    program.Build(texts.vertex, texts.fragment, kAttributes, 0);
    const HashedName colour("uColour");
    program.SetUniform4fByName(colour, 0.5f, 0.25f, 1.0f, 1.0f);
    for (auto _ : state)
        program.SetUniform4fByName(colour, 0.5f, 0.25f, 1.0f, 1.0f);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The GL call the unchanged setter saves.
void BM_DirectGLUniform(benchmark::State& state)
{
    if (!GetSetup().ok) {
        state.SkipWithError("no context");
        return;
    }
    const Texts texts = FreshTexts();
    ShaderProgram_OGL program;
    program.Build(texts.vertex, texts.fragment, kAttributes, 0);
    const GLint location = program.GetUniformLocation(HashedName("uColour"));
    glUseProgram(program.GetGLName());
    for (auto _ : state)
        glUniform4f(location, 0.5f, 0.25f, 1.0f, 1.0f);
    glUseProgram(0);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_SyncBuild)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawCompileAndLink)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoolJobBuild)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuilderRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnchangedUniformSetter);
BENCHMARK(BM_DirectGLUniform);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "build latency against the raw GL compile and link (the builder's is its overhead)",
                                {{"BM_SyncBuild", "BM_RawCompileAndLink"},
                                 {"BM_PoolJobBuild", "BM_RawCompileAndLink"},
                                 {"BM_BuilderRoundTrip", "BM_RawCompileAndLink"}});
    kor::bench::PrintRatioTable(runs, "unchanged uniform setter against the GL call it saves",
                                {{"BM_UnchangedUniformSetter", "BM_DirectGLUniform"}});
    StopProgramBuilders();
    DestroyHalCaches();
    if (GetSetup().device)
        RenderDevice::Destroy();
    kor::ThreadPool::DestroyDefault();
    GetSetup().surface = {};
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The builder side: answers requests on a hidden window until the parent closes the pipe.
int RunProgramBuilder(char** argv)
{
    kor::hal::SubprocessWatchdog watchdog(std::strtoll(argv[2], nullptr, 10));
    kor::hal::FdChannel replies = kor::hal::FdChannel::FromArguments(argv[3], argv[4]);
    kor::hal::FdChannel requests = kor::hal::FdChannel::FromArguments(argv[5], argv[6]);
    if (!kor::bench::StartBenchVideo())
        return 3;
    kor::shared_ptr<BenchSurface> surface = kor::MakeShared<BenchSurface>("glshaders builder", 16);
    RenderDevice* device = RenderDevice::Create();
    RenderContextSettings settings = kor::bench::ImmediateBenchSettings(surface);
    settings.skipDefaultObjects = true;
    if (!device->CreateContext(settings))
        return 4;
    CreateHalCaches(512, 512, 32, 512);
    while (ServeProgramBuildRequest(requests, replies)) {
    }
    DestroyHalCaches();
    RenderDevice::Destroy();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::strcmp(argv[1], "--compileshader") == 0)
        return RunProgramBuilder(argv);
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare);
}
