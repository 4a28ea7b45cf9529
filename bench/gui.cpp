// The 2-D interface renderer: 16,384 textured 8 x 8 quads a frame at 1280 x 720 through the
// renderer against a raw GL loop with the same vertex format (orphaned buffer, static indices, one
// draw per 4,096 quads), and DrawQuad into the batch against a loop writing the same 128 bytes per
// quad, with the floor under DrawQuad: the per-quad checks and region it must make, done plainly
// behind a call with the same arguments. Each pair runs in alternating short rounds and its ratio
// is the median of the rounds' ratios (load from elsewhere on the machine then falls on both sides
// of a round). The renderer's side also counts the vertex and index buffers its flushes take from
// the device's pools once warm and the heap allocations its frames make (goal: none of either). The
// GL parts need a display: run scripts/bench under xvfb-run.
#include "AllocationScope.h"
#include "BenchGLSurface.h"
#include "RatioReport.h"

#include <GL/glew.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include "core/SharedPtr.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/ui/gui/GuiProgramSource.h"
#include "graphics/ui/gui/InterfaceOwner.h"
#include "hal/render/GLEnums.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/BufferPool.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace kor;
using namespace kor::graphics;

constexpr std::int32_t kWidth = 1280;
constexpr std::int32_t kHeight = 720;
constexpr std::int32_t kQuadsPerFrame = 16384;
constexpr std::int32_t kQuadsPerDraw = 4096;

// The screen size the scaler sees: the target itself.
class BenchDisplay final : public ScalerDisplay {
public:
    Size GetBackBufferSize() const override { return {kWidth, kHeight}; }
    std::optional<std::int32_t> GetMainWindowDpi() const override { return std::nullopt; }
};

struct Setup {
    kor::shared_ptr<kor::bench::BenchSurface> surface;
    render::RenderDevice* device = nullptr;
    bool ok = false;
    BenchDisplay display;
    std::unique_ptr<TypeTableGuiProgramSource> programs;
    std::unique_ptr<InterfaceOwner> owner;
    kor::shared_ptr<render::Texture_OGL> texture;
};

Setup& GetSetup()
{
    static Setup setup;
    return setup;
}

bool Prepare()
{
    if (!kor::bench::StartBenchVideo()) {
        std::printf("gui: no display (run scripts/bench under xvfb-run)\n");
        return true;
    }
    Setup& setup = GetSetup();
    setup.surface = kor::MakeShared<kor::bench::BenchSurface>("gui", kWidth);
    setup.device = render::RenderDevice::Create();
    setup.ok = setup.device->CreateContext(kor::bench::ImmediateBenchSettings(setup.surface));
    if (!setup.ok)
        return true;
    setup.programs = std::make_unique<TypeTableGuiProgramSource>(true);
    setup.owner = std::make_unique<InterfaceOwner>(setup.display, false);
    setup.ok = setup.owner->CreateGui(*setup.programs);
    std::vector<std::uint8_t> pixels(64 * 64 * 4, 200);
    setup.texture = kor::MakeShared<render::Texture_OGL>(render::kTexture2D);
    render::TextureDesc desc;
    desc.width = 64;
    desc.height = 64;
    desc.format = render::TextureFormat_RGBA8;
    desc.mipLevels = 1;
    desc.maxLevelCount = 1;
    setup.ok = setup.ok && setup.texture->Create(desc, pixels.data(), pixels.size());
    return true;
}

render::DrawState& Output()
{
    static render::DrawState output = kor::bench::BackBufferOutput(kWidth, kHeight);
    return output;
}

// Buffers the renderer's flushes took from the device's pools so far.
std::uint64_t PoolTakes(const GUIManager& gui)
{
    std::uint64_t takes = gui.GetTriangleBatch().vertexQueue.GetPoolTakes() +
                          gui.GetTriangleBatch().indexQueue.GetPoolTakes();
    for (const std::int32_t kind : {GUIManager::kFloatQuads, GUIManager::kQuads, GUIManager::kLines})
        takes += gui.GetBatch(kind).queue.GetPoolTakes();
    return takes;
}

// One frame of quads through the renderer; the GPU finishes it before the next.
void DrawRendererFrame(Setup& setup, GUIManager& gui, render::RenderContext& context)
{
    context.BeginFrame(false);
    setup.owner->ResetFrameState();
    gui.PushDrawState(Output());
    gui.SetTarget(2, kWidth, kHeight);
    for (std::int32_t i = 0; i < kQuadsPerFrame; ++i) {
        const std::int32_t x = (i * 8) % kWidth;
        const std::int32_t y = ((i * 8) / kWidth * 8) % kHeight;
        gui.DrawQuad(x, y, x + 8, y + 8, 0xFFFFFFFF, 0.0f, 0.0f, 0.125f, 0.125f, setup.texture.Get(), nullptr,
                     false, 1, 1, 1);
    }
    gui.PopDrawState();
    glFinish();
    context.EndFrame();
    // The per-presented-frame step that ages the buffer pools, so that given-back buffers serve again.
    setup.device->NotifyFramePresented();
}

void BM_GuiManagerQuads(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    GUIManager& gui = *setup.owner->GetGui();
    render::RenderContext& context = *setup.device->GetContext();
    // Warm: more frames than a flush's buffer stays in flight.
    for (int frame = 0; frame < 8; ++frame)
        DrawRendererFrame(setup, gui, context);
    const std::uint64_t takesBefore = PoolTakes(gui);
    const kor::bench::AllocationScope allocations;
    for (auto _ : state)
        DrawRendererFrame(setup, gui, context);
    // Read before the counters below are made: their entries are allocations of the benchmark's own.
    const std::uint64_t allocated = allocations.Count();
    const auto frames = static_cast<double>(state.iterations());
    state.counters["pool takes/frame"] = static_cast<double>(PoolTakes(gui) - takesBefore) / frames;
    state.counters["allocations/frame"] = static_cast<double>(allocated) / frames;
    state.SetItemsProcessed(state.iterations() * kQuadsPerFrame);
}

// The reference: the same vertices written by a plain loop, uploaded into an orphaned buffer and
// drawn 4,096 quads at a time with static indices and the same program.
void BM_RawGLQuads(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    GUIManager& gui = *setup.owner->GetGui();
    FeatureMask mask = gui.GetFeatureMask();
    mask.Set(42);
    mask.Clear(51);
    const kor::shared_ptr<GuiProgram> program =
        setup.programs->GetProgram(kGuiProgramType, mask, gui.GetBatch(GUIManager::kQuads).layout);
    if (!program || !program->glProgram || !program->drawProgram->GetGLName()) {
        state.SkipWithError("no program");
        return;
    }
    render::RenderContext& context = *setup.device->GetContext();
    std::vector<GuiVertex> vertices(kQuadsPerDraw * 4);
    std::vector<std::uint16_t> indices(kQuadsPerDraw * 6);
    for (std::int32_t q = 0; q < kQuadsPerDraw; ++q) {
        const std::uint16_t f = static_cast<std::uint16_t>(q * 4);
        const std::uint16_t quad[6] = {static_cast<std::uint16_t>(f + 2), static_cast<std::uint16_t>(f + 1), f,
                                       static_cast<std::uint16_t>(f + 3), static_cast<std::uint16_t>(f + 2), f};
        std::memcpy(&indices[q * 6], quad, sizeof quad);
    }
    GLuint vao = 0, vbo = 0, ibo = 0, ubo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    glGenBuffers(1, &ubo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indices.size() * 2, indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    const GLsizei stride = sizeof(GuiVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_SHORT, GL_FALSE, stride, reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(4));
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexAttribArray(2 + i);
        glVertexAttribPointer(2 + i, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(8 + 8 * i));
    }
    // The renderer's projection for the same target: read before any renderer frame set it, it
    // would place the quads elsewhere and the reference would draw other pixels.
    gui.SetTarget(2, kWidth, kHeight);
    GuiConstants constants{};
    std::memcpy(constants.projection, gui.GetProjection().m, sizeof constants.projection);
    glBindBuffer(GL_UNIFORM_BUFFER, ubo);
    glBufferData(GL_UNIFORM_BUFFER, sizeof constants, &constants, GL_STATIC_DRAW);
    const GLuint name = program->drawProgram->GetGLName();
    for (auto _ : state) {
        context.BeginFrame(false);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(name);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo);
        glActiveTexture(GL_TEXTURE15);
        glBindTexture(GL_TEXTURE_2D, setup.texture->GetGLName());
        glUniform1i(glGetUniformLocation(name, "uDiffuseMap"), 15);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        for (std::int32_t first = 0; first < kQuadsPerFrame; first += kQuadsPerDraw) {
            for (std::int32_t q = 0; q < kQuadsPerDraw; ++q) {
                const std::int32_t i = first + q;
                const std::int16_t x = static_cast<std::int16_t>((i * 8) % kWidth);
                const std::int16_t y = static_cast<std::int16_t>(kHeight - ((i * 8) / kWidth * 8) % kHeight);
                const float region[4] = {0.0f, 0.0f, -0.125f, -0.125f};
                GuiVertex* v = &vertices[q * 4];
                v[0] = {x, y, 0xFFFFFFFF, 0.0f, 0.0f, region[0], region[1], region[2], region[3]};
                v[1] = {static_cast<std::int16_t>(x + 8), y, 0xFFFFFFFF, 0.125f, 0.0f, region[0], region[1],
                        region[2], region[3]};
                v[2] = {static_cast<std::int16_t>(x + 8), static_cast<std::int16_t>(y - 8), 0xFFFFFFFF, 0.125f,
                        0.125f, region[0], region[1], region[2], region[3]};
                v[3] = {x, static_cast<std::int16_t>(y - 8), 0xFFFFFFFF, 0.0f, 0.125f, region[0], region[1],
                        region[2], region[3]};
            }
            glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(GuiVertex), nullptr, GL_STREAM_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, 0, vertices.size() * sizeof(GuiVertex), vertices.data());
            glDrawElements(GL_TRIANGLES, kQuadsPerDraw * 6, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
        glBindVertexArray(0);
        context.EndFrame();
    }
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ibo);
    glDeleteBuffers(1, &ubo);
    glDeleteVertexArrays(1, &vao);
    state.SetItemsProcessed(state.iterations() * kQuadsPerFrame);
}

// DrawQuad into the batch only: 4,096 quads, then the batch is dropped undrawn.
void BM_DrawQuadIntoBatch(benchmark::State& state)
{
    Setup& setup = GetSetup();
    if (!setup.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    GUIManager& gui = *setup.owner->GetGui();
    gui.PushDrawState(Output());
    gui.SetTarget(2, kWidth, kHeight);
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kQuadsPerDraw; ++i) {
            const std::int32_t x = (i * 8) % kWidth;
            gui.DrawQuad(x, 16, x + 8, 24, 0xFFFFFFFF, 0.0f, 0.0f, 0.125f, 0.125f, setup.texture.Get(), nullptr,
                         false, 1, 1, 1);
        }
        benchmark::DoNotOptimize(gui.GetPrimitiveCount());
        gui.ResetBatches();
    }
    gui.PopDrawState();
    state.SetItemsProcessed(state.iterations() * kQuadsPerDraw);
}

// The reference: the same 128 bytes per quad written by a plain loop.
void BM_WriteQuadBytes(benchmark::State& state)
{
    std::vector<GuiVertex> vertices(kQuadsPerDraw * 4);
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kQuadsPerDraw; ++i) {
            const std::int16_t x = static_cast<std::int16_t>((i * 8) % kWidth);
            GuiVertex* v = &vertices[i * 4];
            v[0] = {x, 704, 0xFFFFFFFF, 0.0f, 0.0f, 0.0f, 0.0f, -0.125f, -0.125f};
            v[1] = {static_cast<std::int16_t>(x + 8), 704, 0xFFFFFFFF, 0.125f, 0.0f, 0.0f, 0.0f, -0.125f, -0.125f};
            v[2] = {static_cast<std::int16_t>(x + 8), 696, 0xFFFFFFFF, 0.125f, 0.125f, 0.0f, 0.0f, -0.125f, -0.125f};
            v[3] = {x, 696, 0xFFFFFFFF, 0.0f, 0.125f, 0.0f, 0.0f, -0.125f, -0.125f};
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuadsPerDraw);
}

// The floor under DrawQuad: the steps each quad needs beyond writing its bytes, done plainly behind
// a call taking the same arguments (the bench's constants are not folded into it): the owner's clip
// test, the open batch's checks (room, kind, texture, mask, transition, and blend mode with an opaque
// mode-0 quad taking the batch's), the one-tile region from the coordinates (the lower end of each
// span and its size, negated to say clamp) and the y flip. A quad the open batch does not take goes
// to a call with the same arguments that starts another, as DrawQuad's does; the bench never takes
// it. It writes the same bytes as DrawQuad.
struct PlainClip {
    bool set = false;
};

struct PlainQuadBatch {
    const PlainClip* owner = nullptr;
    std::int32_t kind = 2;
    const void* texture = nullptr;
    const void* mask = nullptr;
    bool maskTransition = false;
    std::int32_t blendMode = 1;
    std::uint32_t primitives = 0;
    std::uint32_t capacity = 0;
    std::int32_t targetHeight = kHeight;
    std::vector<GuiVertex> vertices;
    std::uint32_t vertexCount = 0;
};

void PlainStartQuadBatch(PlainQuadBatch& batch, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::uint32_t colour, float s0, float t0, float s1, float t1, const void* diffuse,
                         const void* mask, bool maskTransition, std::int32_t blendMode, std::uint32_t tilesU,
                         std::uint32_t tilesV);

[[gnu::noipa]] void PlainDrawQuad(PlainQuadBatch& batch, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                  std::int32_t y1, std::uint32_t colour, float s0, float t0, float s1, float t1,
                                  const void* diffuse, const void* mask, bool maskTransition, std::int32_t blendMode,
                                  std::uint32_t tilesU, std::uint32_t tilesV)
{
    const std::int32_t mode = blendMode == 0 && (colour & 0xFF) == 0xFF ? batch.blendMode : blendMode;
    if (batch.owner->set || batch.primitives >= batch.capacity || batch.kind != 2 ||
        (diffuse && diffuse != batch.texture) || mask != batch.mask || maskTransition != batch.maskTransition ||
        mode != batch.blendMode || tilesU > 1 || tilesV > 1) {
        PlainStartQuadBatch(batch, x0, y0, x1, y1, colour, s0, t0, s1, t1, diffuse, mask, maskTransition, blendMode,
                            tilesU, tilesV);
        return;
    }
    if (batch.vertexCount + 4 > batch.vertices.size())
        return;
    float minU = s0;
    float extentU = s1 - s0;
    if (extentU < 0.0f) {
        minU = s1;
        extentU = -extentU;
    }
    float minV = t0;
    float extentV = t1 - t0;
    if (extentV < 0.0f) {
        minV = t1;
        extentV = -extentV;
    }
    if (!diffuse)
        s0 = t0 = s1 = t1 = GUIManager::kUntextured;
    const auto left = static_cast<std::int16_t>(x0);
    const auto right = static_cast<std::int16_t>(x1);
    const auto top = static_cast<std::int16_t>(batch.targetHeight - y0);
    const auto bottom = static_cast<std::int16_t>(batch.targetHeight - y1);
    GuiVertex* v = &batch.vertices[batch.vertexCount];
    v[0] = {left, top, colour, s0, t0, minU, minV, -extentU, -extentV};
    v[1] = {right, top, colour, s1, t0, minU, minV, -extentU, -extentV};
    v[2] = {right, bottom, colour, s1, t1, minU, minV, -extentU, -extentV};
    v[3] = {left, bottom, colour, s0, t1, minU, minV, -extentU, -extentV};
    batch.vertexCount += 4;
    ++batch.primitives;
}

[[gnu::noipa]] void PlainStartQuadBatch(PlainQuadBatch& batch, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                        std::int32_t y1, std::uint32_t colour, float s0, float t0, float s1,
                                        float t1, const void* diffuse, const void* mask, bool maskTransition,
                                        std::int32_t blendMode, std::uint32_t tilesU, std::uint32_t tilesV)
{
    if (batch.owner->set || tilesU > 1 || tilesV > 1)
        return;  // clipping and tiling are not measured here
    batch.primitives = batch.vertexCount = 0;
    batch.kind = 2;
    batch.texture = diffuse;
    batch.mask = mask;
    batch.maskTransition = maskTransition;
    batch.blendMode = blendMode;
    PlainDrawQuad(batch, x0, y0, x1, y1, colour, s0, t0, s1, t1, diffuse, mask, maskTransition, blendMode, tilesU,
                  tilesV);
}

void BM_FloorDrawQuadSteps(benchmark::State& state)
{
    Setup& setup = GetSetup();
    const PlainClip clip;
    PlainQuadBatch batch;
    batch.owner = &clip;
    batch.texture = setup.texture.Get();
    batch.capacity = kQuadsPerDraw;
    batch.vertices.resize(kQuadsPerDraw * 4);
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kQuadsPerDraw; ++i) {
            const std::int32_t x = (i * 8) % kWidth;
            PlainDrawQuad(batch, x, 16, x + 8, 24, 0xFFFFFFFF, 0.0f, 0.0f, 0.125f, 0.125f, setup.texture.Get(),
                          nullptr, false, 1, 1, 1);
        }
        benchmark::DoNotOptimize(batch.primitives);
        benchmark::ClobberMemory();
        batch.primitives = batch.vertexCount = 0;
    }
    state.SetItemsProcessed(state.iterations() * kQuadsPerDraw);
}

constexpr int kRounds = 7;

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRoundRateRatio(runs, "16,384 textured quads a frame, quads per second, renderer / raw GL loop",
                    "BM_GuiManagerQuads", "BM_RawGLQuads", 0.8);
    const std::vector<double> takesPerRound =
        kor::bench::CounterPerRound(runs, "BM_GuiManagerQuads", "pool takes/frame");
    const double takes = takesPerRound.empty() ? 0 : *std::max_element(takesPerRound.begin(), takesPerRound.end());
    std::printf("  buffers taken from the pools per frame once warm, worst round: %.3f (goal: 0)  %s\n", takes,
                takes == 0 ? "met" : "not met");
    const std::vector<double> allocationsPerRound =
        kor::bench::CounterPerRound(runs, "BM_GuiManagerQuads", "allocations/frame");
    const double allocations =
        allocationsPerRound.empty() ? 0 : *std::max_element(allocationsPerRound.begin(), allocationsPerRound.end());
    std::printf("  heap allocations per frame once warm, worst round: %.3f (goal: 0)  %s\n", allocations,
                allocations == 0 ? "met" : "not met");
    kor::bench::PrintRoundRateRatio(runs, "quads into the batch, quads per second, DrawQuad / writing the bytes",
                                    "BM_DrawQuadIntoBatch", "BM_WriteQuadBytes", 0.5, "items_per_second",
                                    "BM_FloorDrawQuadSteps", "the per-quad checks and region behind a call");
    Setup& setup = GetSetup();
    const bool deviceMade = setup.device != nullptr;
    if (deviceMade) {
        setup.owner.reset();
        setup.texture = {};
    }
    kor::bench::EndBenchVideo(deviceMade, setup.surface);
}

}  // namespace

int main(int argc, char** argv)
{
    for (int round = 0; round < kRounds; ++round) {
        benchmark::RegisterBenchmark("BM_GuiManagerQuads", BM_GuiManagerQuads)->UseRealTime()->MinTime(0.3);
        benchmark::RegisterBenchmark("BM_RawGLQuads", BM_RawGLQuads)->UseRealTime()->MinTime(0.3);
    }
    for (int round = 0; round < kRounds; ++round) {
        benchmark::RegisterBenchmark("BM_DrawQuadIntoBatch", BM_DrawQuadIntoBatch)->UseRealTime()->MinTime(0.1);
        benchmark::RegisterBenchmark("BM_WriteQuadBytes", BM_WriteQuadBytes)->UseRealTime()->MinTime(0.1);
        benchmark::RegisterBenchmark("BM_FloorDrawQuadSteps", BM_FloorDrawQuadSteps)->UseRealTime()->MinTime(0.1);
    }
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare);
}
