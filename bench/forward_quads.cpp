// 2,000 small opaque quads a frame into a 1280 x 720 target: through the forward pass's bucket
// draw (draw-state copies, presets, the render context's draws) against the same draws issued raw
// (one program bound once, one uniform and one draw call per quad). Needs a display (xvfb-run).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include "BenchDrawTarget.h"
#include "BenchGLSurface.h"
#include "RatioReport.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/Renderer.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/state/DrawState.h"

namespace {

using namespace kor::graphics;

// The number of items, the offset pairs and the raw loop all follow this count, and both
// benchmarks report it as the items per iteration.
constexpr int kQuads = 2000;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// An 8 x 8 pixel quad (two triangles from the vertex id) at the uniform offset, in one colour; the
// winding keeps it under front-face culling.
const char* const kQuadVertexText =
    "#version 330 core\n"
    "uniform vec2 uOffset;\n"
    "void main() {\n"
    "  vec2 p[6] = vec2[6](vec2(0, 0), vec2(0, 1), vec2(1, 0), vec2(1, 0), vec2(0, 1), vec2(1, 1));\n"
    "  gl_Position = vec4(uOffset + p[gl_VertexID] * vec2(16.0 / 1280.0, 16.0 / 720.0), 0.5, 1.0);\n"
    "}\n";
const char* const kQuadFragmentText =
    "#version 330 core\nout vec4 colour;\nvoid main() { colour = vec4(0.8, 0.4, 0.2, 1.0); }\n";

class QuadProgram final : public kor::render::DrawProgram {
public:
    // Compile errors are not checked one by one: a shader that failed to compile also makes the
    // link fail, and that shows in the return value. The program also counts as unusable if
    // uOffset is not found, since no quad could be placed.
    bool Build()
    {
        const GLuint vs = Compile(GL_VERTEX_SHADER, kQuadVertexText);
        const GLuint fs = Compile(GL_FRAGMENT_SHADER, kQuadFragmentText);
        m_name = glCreateProgram();
        glAttachShader(m_name, vs);
        glAttachShader(m_name, fs);
        glLinkProgram(m_name);
        // The linked program no longer needs the shader objects. GL only marks them while they are
        // attached and frees them along with the program.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = 0;
        glGetProgramiv(m_name, GL_LINK_STATUS, &linked);
        offset = glGetUniformLocation(m_name, "uOffset");
        return linked != 0 && offset >= 0;
    }
    std::uint32_t GetGLName() const override { return m_name; }
    // -1 is what GL returns for a uniform that does not exist, so the value reads as not found
    // until Build has run.
    GLint offset = -1;

private:
    static GLuint Compile(GLenum kind, const char* text)
    {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    }
    GLuint m_name = 0;
};

struct QuadSetup {
    kor::bench::BenchGLDevice gl;
    QuadProgram program;
    kor::shared_ptr<kor::render::RenderTarget_OGL> target;
    // Two floats per quad: quad i has its x at 2 * i and its y at 2 * i + 1. Both benchmarks read
    // the same list, so they draw the same picture.
    std::vector<float> offsets;
};

QuadSetup& GetQuadSetup()
{
    static QuadSetup setup;
    return setup;
}

// One quad: its offset set on the program, then the render context's draw on the pass's state.
class QuadItem final : public DrawObject {
public:
    void Release() override {}
    void Draw(Renderer& renderer, kor::render::DrawState& drawState, const RenderList&, std::uint32_t,
              EffectRegistry&) override
    {
        QuadSetup& setup = GetQuadSetup();
        // Sets the uniform on the named program without binding it, so this works before the
        // context has made the program current and leaves the context's cached binding correct.
        glProgramUniform2f(setup.program.GetGLName(), setup.program.offset, x, y);
        // The program goes on the pipeline state before the draw call, because DrawArrays takes
        // its state from drawState.
        drawState.GetPipelineState()->m_program = &setup.program;
        renderer.context->DrawArrays(drawState, GL_TRIANGLES, 6);
    }
    float x = 0.0f;
    float y = 0.0f;
};

bool PrepareQuads()
{
    QuadSetup& setup = GetQuadSetup();
    if (!kor::bench::StartDrawBenchOrExit(setup.gl, "forward_quads"))
        return false;
    kor::render::CreateHalCaches(512, 512, 32, 512);
    if (!setup.program.Build())
        return false;
    setup.target = kor::bench::MakeDrawTarget("ForwardQuads", kWidth, kHeight);
    if (!setup.target)
        return false;
    for (int i = 0; i < kQuads; ++i) {
        // The quads fall on a grid of 160 by 90 cells, each 8 pixels wide and high, which is the
        // size of a quad. For i = 5, 185 % 160 = 25 gives x = -0.6875 and 265 % 90 = 85 gives y of
        // about 0.889. Positions repeat after 1,440 quads, so quad 1440 lies exactly on quad 0.
        setup.offsets.push_back(-1.0f + 2.0f * static_cast<float>((i * 37) % 160) / 160.0f);
        setup.offsets.push_back(-1.0f + 2.0f * static_cast<float>((i * 53) % 90) / 90.0f);
    }
    return true;
}

void BM_ForwardPassQuads(benchmark::State& state)
{
    QuadSetup& setup = GetQuadSetup();
    kor::render::RenderContext& context = *kor::render::MainContext();
    Renderer renderer;
    // QuadItem::Draw issues its draw through this pointer, so it must be set before the pass
    // renders.
    renderer.context = &context;
    EffectRegistry registry(nullptr, false);
    // Created at full size before the loop and not resized afterwards, as the bucket entries point
    // at its elements.
    std::vector<QuadItem> items(kQuads);
    for (int i = 0; i < kQuads; ++i) {
        items[static_cast<std::size_t>(i)].x = setup.offsets[static_cast<std::size_t>(2 * i)];
        items[static_cast<std::size_t>(i)].y = setup.offsets[static_cast<std::size_t>(2 * i + 1)];
    }
    RenderList list;
    list.m_target = setup.target.Get();
    list.m_viewports.push_back({0, 0, kWidth, kHeight, 0.0f, 1.0f});
    ForwardLightingPass pass;
    BucketTable tables[kBucketTableCount];
    for (auto _ : state) {
        // Filling the bucket is part of the timed frame. The equal keys give the sort nothing to
        // reorder, so this measures the cost of the draw path more than that of sorting.
        for (QuadItem& item : items)
            tables[PassType_ForwardLighting][0].Add(0, &item, nullptr);
        kor::render::DrawState drawState;
        pass.Begin(drawState, &context, registry, list, tables);
        pass.Render(renderer, drawState, registry, list, tables);
        drawState.Release();
        // Waits until the GPU has finished, so an iteration covers the drawing itself and not just
        // the queuing of commands. The raw loop ends the same way.
        glFinish();
        // Without this the next iteration would add its 2,000 entries to the old ones and draw
        // 4,000 quads.
        DrawList::ClearBuckets(tables);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kQuads);
}

void BM_RawQuads(benchmark::State& state)
{
    QuadSetup& setup = GetQuadSetup();
    kor::render::RenderContext& context = *kor::render::MainContext();
    RenderList list;
    list.m_target = setup.target.Get();
    list.m_viewports.push_back({0, 0, kWidth, kHeight, 0.0f, 1.0f});
    GLuint vertexArray = 0;
    // The shader makes its corners from gl_VertexID and reads no attributes, but a core profile
    // still requires a bound vertex array for a draw, so an empty one is used.
    glGenVertexArrays(1, &vertexArray);
    for (auto _ : state) {
        // The target is cleared through the context first, and the state is then set directly with
        // GL calls, so nothing the clear changed is left in force for the raw draws.
        ScenePass::ClearTarget(context, list);
        glBindFramebuffer(GL_FRAMEBUFFER, setup.target->GetFramebuffer());
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        // Bound once for the whole frame, which is why the loop can use glUniform2f, a call that
        // acts on the current program.
        glUseProgram(setup.program.GetGLName());
        glBindVertexArray(vertexArray);
        for (int i = 0; i < kQuads; ++i) {
            glUniform2f(setup.program.offset, setup.offsets[static_cast<std::size_t>(2 * i)],
                        setup.offsets[static_cast<std::size_t>(2 * i + 1)]);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
        glFinish();
        // The context's cached state no longer matches what was set by hand.
        context.GetState().ResetState(64, 64);
    }
    glDeleteVertexArrays(1, &vertexArray);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kQuads);
}

BENCHMARK(BM_ForwardPassQuads)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RawQuads)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        // The rates are quads per second, so a forward pass that takes twice as long as the raw
        // draws prints 0.5.
        kor::bench::PrintRatioTable(runs, "quads per second, forward pass / raw draws (above 1 is faster):",
                                    {{"BM_ForwardPassQuads", "BM_RawQuads"}}, "items_per_second");
    };
    const int status = kor::bench::RunBenchmarks(argc, argv, printRatios, PrepareQuads);
    QuadSetup& setup = GetQuadSetup();
    // The target is a GL object held by a static setup, so it is let go while the device still
    // exists. Left to process exit, it would be released after gl.End().
    setup.target = {};
    setup.gl.End();
    return status;
}
