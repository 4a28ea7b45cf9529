// The screen-space passes against plain draws of the same size in the same run:
// - the ambient-occlusion pass at 640 x 360 in mode 1 (sampled) and mode 3 (two-radius horizon-based
//   occlusion with its blur) against a plain full-screen copy into a 640 x 360 target (goals: at most
//   8x and 16x);
// - the highlight pass with 20 outlined models (outline draws, blur, clears) against drawing the same
//   20 models once into a colour target (goal: at most 4x).
// Each iteration reads one pixel back so that the GL work is inside the timing. Needs a display: run
// scripts/bench under xvfb-run (without DISPLAY it prints a note and stops).
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include "graphics/shaders/Feature.h"
#include "graphics/shaders/ShaderManager.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/ViewEffects.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/ObjectHighlightPass.h"
#include "graphics/view/RenderObject.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/SSAOPass.h"
#include "graphics/view/postprocess/PostProcessQuadDraw.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/primitives/QuadGeometry.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/rendertargets/RenderTargetPool.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace kor::render;
using namespace kor::graphics;

// Every target, the picture and the uploaded depths use this one size, so each ratio compares
// passes over the same 230,400 pixels.
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kModels = 20;
constexpr std::uint32_t kTexture2D = 0x0DE1;

// A model stand-in: a full-view quad of one colour drawn with the presets the pass set.
class BenchQuadModel final : public DrawObject {
public:
    // The quad and the program are held by reference and must outlive the model; PrintScreenRatios
    // therefore clears the models before it releases either of them.
    BenchQuadModel(QuadGeometry& quad, ShaderProgram_OGL& program, kor::shared_ptr<VertexLayout> layout)
        : m_quad(quad), m_program(program), m_layout(std::move(layout))
    {
    }
    // Nothing to free: the model owns neither the quad nor the program.
    void Release() override {}
    void Draw(Renderer& renderer, DrawState& drawState, const RenderList&, std::uint32_t, EffectRegistry&) override
    {
        // Works on a state of its own built from the caller's, so that the vertex input set below
        // is attached to this local object and detached again before the draw ends.
        DrawState state(drawState);
        state.GetPipelineState()->m_program = &m_program;
        BufferInterface_OGL* streams[] = {&m_quad.GetPositionsUv()};
        m_input.SetVertexBuffers(m_layout, 1, streams);
        state.m_vertexInputState = &m_input;
        // The vertex input is a member of this model, so the state must not treat it as its own.
        // The pointer is also cleared before Release() for the same reason.
        state.m_ownsVertexInputState = false;
        renderer.context->DrawArrays(state, 5, 4);
        state.m_vertexInputState = nullptr;
        state.Release();
    }

private:
    QuadGeometry& m_quad;
    ShaderProgram_OGL& m_program;
    kor::shared_ptr<VertexLayout> m_layout;
    VertexInputState m_input;
};

// Everything the benchmarks share. PrepareScreen fills it, the benchmarks use it and
// PrintScreenRatios empties it. The context pointer stays null when GL did not come up, which is
// what each benchmark tests first. The device is the first member, so it is destroyed after all
// the others.
struct ScreenSetup {
    kor::bench::BenchGLDevice gl;
    RenderContext* context = nullptr;
    std::unique_ptr<RenderTargetPool> pool;
    std::unique_ptr<EffectRegistry> registry;
    std::unique_ptr<ShaderManager> shaders;
    AmbientOcclusionTuning tuning;
    Renderer renderer;
    std::unique_ptr<SSAOPass> ssao;
    std::unique_ptr<ObjectHighlightPass> highlight;
    std::unique_ptr<QuadGeometry> quad;
    kor::shared_ptr<ShaderProgram_OGL> modelProgram;
    std::vector<std::unique_ptr<BenchQuadModel>> models;
    // One table per pass type, each indexed by bucket. The tables hold plain pointers to the
    // models above and don't keep them alive.
    BucketTable tables[kBucketTableCount];
    RenderList list;
    kor::shared_ptr<RenderTarget_OGL> input;
    kor::shared_ptr<RenderTarget_OGL> output;
    kor::shared_ptr<RenderTarget_OGL> main;
    kor::shared_ptr<RenderTarget_OGL> copy;
    kor::shared_ptr<Texture_OGL> picture;
};

ScreenSetup& GetScreenSetup()
{
    static ScreenSetup setup;
    return setup;
}

kor::shared_ptr<RenderTarget_OGL> MakeBenchTarget(const char* name, std::int32_t colourFormat, bool depth)
{
    TextureDesc colour;
    colour.width = kWidth;
    colour.height = kHeight;
    colour.format = colourFormat;
    colour.renderTargetAttachment = 1;
    // Copied from the colour description so that both attachments have the same size; without
    // depth only the format changes, to None.
    TextureDesc depthDesc = colour;
    depthDesc.format = depth ? TextureFormat_D32F : TextureFormat_None;
    auto target = kor::MakeShared<RenderTarget_OGL>();
    target->Initialise(name, kTexture2D, &colour, 1, depthDesc, RenderTargetFlag_Synchronous);
    return target;
}

bool PrepareScreen()
{
    ScreenSetup& setup = GetScreenSetup();
    // Without a display the process ends here with code 0, so a script that runs all benches does
    // not count it as a failure.
    if (!setup.gl.Start("screen space", 256)) {
        std::printf("screen_space_passes: no display, nothing timed (run scripts/bench under xvfb-run)\n");
        std::exit(0);
    }
    // Returns true although nothing is set up: the context is still null, so each benchmark then
    // reports its own error instead of drawing.
    if (!setup.gl.ok)
        return true;
    setup.context = setup.gl.device->GetContext();
    setup.pool = std::make_unique<RenderTargetPool>("GlobalRTManager", 32, -1, false);
    constexpr auto kLookup = static_cast<std::uint32_t>(Feature::VIEWPORTLOOKUPSCALE);
    setup.registry = std::make_unique<EffectRegistry>(
        [](std::uint32_t feature) -> std::unique_ptr<Effect> {
            // Only the viewport lookup scale gets a real effect; any other feature asked of the
            // registry gets a placeholder. The lambda can use kLookup without a capture because it
            // is a compile-time constant.
            if (feature == kLookup)
                return std::make_unique<ViewportLookupScaleEffect>();
            return std::make_unique<PlaceholderEffect>();
        },
        true);
    setup.registry->SetFeature(kLookup, true);
    setup.shaders = std::make_unique<ShaderManager>();
    setup.renderer.context = setup.context;
    setup.renderer.shaders = setup.shaders.get();

    // A floor meeting a wall under a 60-degree camera: depths with creases to occlude.
    setup.input = MakeBenchTarget("GBufferNormalDepth", TextureFormat_RGBA8, true);
    setup.output = MakeBenchTarget("SSAO", TextureFormat_RGBA8, false);
    kor::math::Matrix4 projection;
    kor::math::PerspectiveMatrix(projection, 1.0471976f, static_cast<float>(kWidth) / kHeight, 10.0f, 5000.0f, true);
    std::vector<float> depths(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The pixel centre is mapped to -1..1 and divided by the projection's x scale, which
            // gives the sideways slope x / z of the ray through that pixel.
            const float rx = ((x + 0.5f) / kWidth * 2.0f - 1.0f) / projection.m[0][0];
            // With x = rx * z this is z + |x| = 500: two planes that meet in an upright crease at
            // the middle column, 500 units away. The first 120 rows are scaled to 0.8 (400 at the
            // middle), which adds a depth step between rows 119 and 120.
            const float z = 500.0f / (1.0f + std::fabs(rx)) * (y < kHeight / 3 ? 0.8f : 1.0f);
            // The z and w rows of the projection applied by hand to a point at depth z. Dividing
            // them gives a value in -1..1, which the last line moves into the 0..1 range of the
            // depth texture.
            const float clipZ = z * projection.m[2][2] + projection.m[3][2];
            const float clipW = z * projection.m[2][3] + projection.m[3][3];
            depths[static_cast<std::size_t>(y) * kWidth + x] = 0.5f * clipZ / clipW + 0.5f;
        }
    }
    // Writes the computed depths straight into the input target's depth texture, so no scene has
    // to be drawn for the occlusion pass.
    setup.input->GetDepthStencilTexture()->UploadSubImage(0, 0, 0, 0, kWidth, kHeight, 1, TextureFormat_D32F,
                                                          depths.data());
    setup.list.m_viewports.push_back({0, 0, kWidth, kHeight, 0.0f, 1.0f});
    // The same matrix that produced the depths, so that the list and the depth texture describe
    // one view.
    setup.list.m_view.projection = projection;
    setup.list.m_target = setup.output.Get();
    setup.list.m_occlusion = false;
    // The pass is given plain pointers to the tuning and the pool, so both must stay in place
    // while it is in use.
    setup.ssao = std::make_unique<SSAOPass>(&setup.tuning, setup.pool.get());
    setup.ssao->SetInputTarget(setup.input);
    setup.ssao->SetOutputTarget(setup.output);

    // The copy reference: the picture drawn into a target of the same size.
    setup.quad = std::make_unique<QuadGeometry>();
    // Used twice: as the target of the full-screen copy and as the colour target of BM_ModelsOnce.
    setup.copy = MakeBenchTarget("Copy", TextureFormat_RGBA8, false);
    TextureDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.format = TextureFormat_RGBA8;
    // Four bytes per pixel, 921,600 in all, filled with a pattern that wraps at 256: 0, 7, 14 and
    // on to 252, then 3.
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<std::uint8_t>(i * 7);
    setup.picture = kor::MakeShared<Texture_OGL>(kTexture2D);
    setup.picture->Create(desc, texels.data(), texels.size());

    // The highlight pass over a main target of the same size, with 20 outlined models.
    setup.main = MakeBenchTarget("ForwardLighting", TextureFormat_RGBA8, true);
    const ClearColourValue black{};
    setup.context->Clear(setup.main.Get(), &black, 1, 1.0f, 0, 0x4100);
    setup.highlight = std::make_unique<ObjectHighlightPass>();
    setup.highlight->InitBlur();
    setup.highlight->SetMainTarget(setup.main);
    setup.modelProgram = BuildPostQuadProgram(PostFragmentHeader() +
                                              "in vec2 vTexCoord;\nvoid main() { gl_FragColor = vec4(1.0, 0.8, "
                                              "0.2, 1.0) * vTexCoord.x; }\n");
    // The program is waited for here, so that its build does not fall into the first timed draw.
    if (setup.modelProgram)
        WaitForPostProgram(*setup.modelProgram);
    const kor::shared_ptr<VertexLayout> layout = MakePostProcessVertexLayout();
    // If the program could not be built no models are made, and the two model benchmarks skip
    // themselves on the empty list.
    for (int i = 0; i < kModels && setup.modelProgram; ++i) {
        setup.models.push_back(std::make_unique<BenchQuadModel>(*setup.quad, *setup.modelProgram, layout));
        // The bucket stores the raw pointer. It stays valid while the vector grows, because the
        // vector moves only the unique_ptrs and not the models.
        setup.tables[PassType_ObjectHighlight][ObjectHighlightPass::kOutlineBucket].Add(0, setup.models.back().get(),
                                                                                       nullptr);
    }
    return true;
}

// A single pixel is enough to make the caller wait for the drawing before it, and it keeps the
// transfer itself small. The target passed in must be the one just drawn to.
void ReadScreenPixel(ScreenSetup& setup, RenderTarget_OGL* target)
{
    std::uint8_t pixel[4];
    setup.context->ReadPixels(target, pixel, TextureFormat_RGBA8, 1, 1);
    benchmark::DoNotOptimize(pixel);
}

void BM_FullScreenCopy(benchmark::State& state)
{
    ScreenSetup& setup = GetScreenSetup();
    if (!setup.context) {
        state.SkipWithError("no GL context");
        return;
    }
    // One state serves all rounds here, while the pass benchmarks below make and release one per
    // round, as part of their timed work.
    const DrawState drawState;
    for (auto _ : state) {
        setup.quad->DrawTexture(*setup.context, drawState, setup.copy.Get(), setup.picture.Get());
        ReadScreenPixel(setup, setup.copy.Get());
    }
}

void RunSsao(benchmark::State& state, std::int32_t mode)
{
    ScreenSetup& setup = GetScreenSetup();
    if (!setup.context || !setup.ssao) {
        state.SkipWithError("no GL context");
        return;
    }
    // The mode is set through a static call and not on this pass object. Runs of mode 1 and mode 3
    // alternate, so it has to be set again at the start of each run.
    SSAOPass::SetMode(mode);
    for (auto _ : state) {
        DrawState drawState;
        // Begin decides whether there is anything to do; Render is called only after it agrees,
        // with the draw state that Begin was given.
        if (setup.ssao->Begin(drawState, setup.context, *setup.registry, setup.list, nullptr))
            setup.ssao->Render(setup.renderer, drawState, *setup.registry, setup.list, nullptr);
        drawState.Release();
        ReadScreenPixel(setup, setup.output.Get());
    }
}

void BM_SsaoSampled(benchmark::State& state) { RunSsao(state, 1); }
void BM_SsaoTwoRadiusHbao(benchmark::State& state) { RunSsao(state, 3); }

void BM_ModelsOnce(benchmark::State& state)
{
    ScreenSetup& setup = GetScreenSetup();
    if (!setup.context || setup.models.empty()) {
        state.SkipWithError("no GL context");
        return;
    }
    // Each of the 20 quads covers the full view, so a frame fills 20 * 230,400 = 4,608,000 pixels.
    // This is the cost the outlines are measured against.
    for (auto _ : state) {
        DrawState drawState;
        drawState.GetOutputState()->SetRenderTarget(setup.copy.Get());
        for (auto& model : setup.models)
            model->Draw(setup.renderer, drawState, setup.list, 0, *setup.registry);
        drawState.Release();
        ReadScreenPixel(setup, setup.copy.Get());
    }
}

void BM_HighlightOutlines(benchmark::State& state)
{
    ScreenSetup& setup = GetScreenSetup();
    if (!setup.context || setup.models.empty()) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        // Prepare comes before Begin in each frame and gets the same tables, whose outline bucket
        // holds the models that BM_ModelsOnce draws directly.
        setup.highlight->Prepare(setup.renderer, *setup.registry, setup.list, setup.tables);
        DrawState drawState;
        if (setup.highlight->Begin(drawState, setup.context, *setup.registry, setup.list, setup.tables))
            setup.highlight->Render(setup.renderer, drawState, *setup.registry, setup.list, setup.tables);
        drawState.Release();
        ReadScreenPixel(setup, setup.highlight->GetOutlineTarget());
    }
}

// Repeated and interleaved: on a busy machine whichever runs first would otherwise be favoured.
BENCHMARK(BM_FullScreenCopy)->UseRealTime()->Repetitions(4);
// Wall time is measured because GL work can run outside the calling thread, where that thread's
// CPU time would miss it.
BENCHMARK(BM_SsaoSampled)->UseRealTime()->Repetitions(4);
BENCHMARK(BM_SsaoTwoRadiusHbao)->UseRealTime()->Repetitions(4);
BENCHMARK(BM_ModelsOnce)->UseRealTime()->Repetitions(4);
BENCHMARK(BM_HighlightOutlines)->UseRealTime()->Repetitions(4);

// Prints both tables and then takes the shared setup apart, so no benchmark can run after it.
void PrintScreenRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "time per 640 x 360 frame (ambient occlusion / full-screen copy; goals <= 8 and <= 16)",
                                {{"BM_SsaoSampled", "BM_FullScreenCopy"}, {"BM_SsaoTwoRadiusHbao", "BM_FullScreenCopy"}});
    kor::bench::PrintRatioTable(runs, "time per frame of 20 models (highlight outlines / drawn once; goal <= 4)",
                                {{"BM_HighlightOutlines", "BM_ModelsOnce"}});
    ScreenSetup& setup = GetScreenSetup();
    // The buckets go first, as they point at the models destroyed on the next line. The models in
    // turn go before the program and the quad they refer to.
    DrawList::ClearBuckets(setup.tables);
    setup.models.clear();
    ReleasePostProgram(setup.modelProgram);
    setup.highlight.reset();
    setup.ssao.reset();
    setup.shaders.reset();
    setup.registry.reset();
    setup.quad.reset();
    setup.input = {};
    setup.output = {};
    setup.main = {};
    setup.copy = {};
    setup.picture = {};
    // Released after the occlusion pass that was given a pointer to it.
    setup.pool.reset();
    // Last of all, because the objects above need the GL context to free their GL resources.
    setup.gl.End();
}

}  // namespace

int main(int argc, char** argv)
{
    return kor::bench::RunInterleavedBenchmarks(argc, argv, PrintScreenRatios, PrepareScreen);
}
