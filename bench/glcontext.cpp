// The deferred render context: the recording thread's cost of one draw (ApplyDrawState plus
// DrawArrays into the open frame; goal well under 1 microsecond a draw) against a
// plain copy of two records of the same size, the render thread's rate of empty commands
// against calling the same bodies directly on one thread, and recording plus running of draws
// whose program and buffers the render thread checks (empty draws, so that the GL work is small).
// Ratios of the first two pairs are printed at the end.
// Needs a display: run scripts/bench under xvfb-run (without DISPLAY it prints a note and stops).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "core/SharedPtr.h"
#include "hal/render/GLSurface.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/OGL/BufferInterface_OGL.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/shaders/ShaderUtils.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kor::render;

constexpr int kDrawsPerFrame = 256;



// The device (immediate) and one deferred context on a hidden window, made once.
struct Setup {
    kor::bench::BenchGLDevice gl;
    RenderContext* deferred = nullptr;
    bool ok = false;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

bool Prepare()
{
    Setup& setup = GetSetup();
    if (!setup.gl.Start("glcontext")) {
        std::printf("glcontext: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    if (!setup.gl.ok)
        return true;
    CreateHalCaches(512, 512, 32, 512);
    setup.deferred = new RenderContext();
    RenderContextSettings settings = kor::bench::ImmediateBenchSettings(setup.gl.surface);
    settings.deferred = true;
    setup.ok = setup.deferred->Start(settings);
    return true;
}

// A program still building: the render thread skips its draws, so the frames cost it little and
// the recording side is what is timed.
class BuildingProgram final : public DrawProgram {
public:
    std::uint32_t GetGLName() const override { return 0; }
};

void BM_RecordDraw(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no deferred context");
        return;
    }
    RenderContext& context = *setup.deferred;
    BuildingProgram program;
    DrawState draw;
    draw.GetPipelineState()->m_program = &program;
    draw.GetOutputState()->m_viewports.push_back(Viewport{0, 0, 64, 64});
    context.BeginFrame(false);
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerFrame; ++i)
            context.DrawArrays(draw, 4, 3);
        state.PauseTiming();
        context.EndFrame();
        context.BeginFrame(false);
        state.ResumeTiming();
    }
    context.EndFrame();
    context.Flush();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDrawsPerFrame);
}

// The floor: copying two records of a recorded draw's size into reserved storage.
void BM_PlainRecordCopy(benchmark::State& state)
{
    struct alignas(16) Record {
        unsigned char bytes[sizeof(RenderCommand)];
    };
    std::vector<Record> records;
    records.reserve(2 * kDrawsPerFrame);
    Record source{};
    for (auto _ : state) {
        for (int i = 0; i < kDrawsPerFrame; ++i) {
            source.bytes[0] = static_cast<unsigned char>(i);
            records.push_back(source);
            records.push_back(source);
        }
        benchmark::DoNotOptimize(records.data());
        records.clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDrawsPerFrame);
}

constexpr int kCommandsPerFrame = 4096;

void BM_RenderThreadEmptyCommands(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no deferred context");
        return;
    }
    RenderContext& context = *setup.deferred;
    for (auto _ : state) {
        context.BeginFrame(false);
        for (int i = 0; i < kCommandsPerFrame; ++i)
            context.InsertMarker();
        context.Flush();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kCommandsPerFrame);
}

// The floor: the same empty bodies called in a loop on this thread.
void BM_DirectEmptyCommands(benchmark::State& state)
{
    std::vector<RenderCommand> commands(kCommandsPerFrame, RenderCommand::FromCallable([](RenderContext&) {}));
    RenderContext* context = GetSetup().gl.device ? GetSetup().gl.device->GetContext() : nullptr;
    if (!context) {
        state.SkipWithError("no context");
        return;
    }
    for (auto _ : state) {
        for (RenderCommand& command : commands)
            command.Run(*context);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kCommandsPerFrame);
}

// A program and two uniform buffers made on the render thread (its GL context owns them), and
// frames of empty draws that use them: every draw's apply checks all three.
void BM_RecordAndRunCheckedDraws(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no deferred context");
        return;
    }
    RenderContext& context = *setup.deferred;
    const DeviceCaps& caps = setup.gl.device->deviceCaps;
    const std::string vertex = ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor,
                                                              kGLVertexShader, 0) +
                               "void main()\n{\n   gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n}\n";
    const std::string fragment = ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor,
                                                                kGLFragmentShader, 0) +
                                 "void main()\n{\n   gl_FragColor = vec4(1.0);\n}\n";
    ShaderProgram_OGL program;
    BufferInterface_OGL buffers[2];
    context.WaitIdle([&](RenderContext&) {
        program.Build(vertex, fragment, std::vector<ProgramAttribute>{}, 0);
        for (BufferInterface_OGL& buffer : buffers)
            buffer.Create("checked", 0x8A11, 0x88E4, 0x88E8, 256, 0, nullptr);
    });
    if (program.GetGLName() == 0) {
        state.SkipWithError("program did not build");
    } else {
        DrawState draw;
        draw.GetPipelineState()->m_program = &program;
        draw.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(0, &buffers[0]);
        draw.GetPipelineState()->m_bindingGroups[0].uniformBuffers.Set(1, &buffers[1]);
        draw.GetOutputState()->m_viewports.push_back(Viewport{0, 0, 64, 64});
        for (auto _ : state) {
            context.BeginFrame(false);
            for (int i = 0; i < kDrawsPerFrame; ++i)
                context.DrawArrays(draw, 0, 0);
            context.Flush();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kDrawsPerFrame);
    }
    context.WaitIdle([&](RenderContext&) {
        for (BufferInterface_OGL& buffer : buffers)
            buffer.Release(0x8A11);
        program.Release();
    });
}

BENCHMARK(BM_RecordDraw)->UseRealTime();
BENCHMARK(BM_PlainRecordCopy)->UseRealTime();
BENCHMARK(BM_RenderThreadEmptyCommands)->UseRealTime();
BENCHMARK(BM_DirectEmptyCommands)->UseRealTime();
BENCHMARK(BM_RecordAndRunCheckedDraws)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "recording one draw (time per frame of 256 draws; goal: well under 1 us a draw)",
                                {{"BM_RecordDraw", "BM_PlainRecordCopy"}});
    kor::bench::PrintRatioTable(runs, "empty commands per second (render thread / direct calls)",
                                {{"BM_RenderThreadEmptyCommands", "BM_DirectEmptyCommands"}}, "items_per_second");
    Setup& setup = GetSetup();
    delete setup.deferred;
    setup.deferred = nullptr;
    setup.gl.End();
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
