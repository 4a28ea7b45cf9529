// A static view of 25 terrain squares (one 64 x 64-tile ground level each, about 8,200 triangles)
// drawn into a 1280 x 720 target with depth: through the terrain pass (each patch submitted to the
// forward lighting pass, the bucket sorted and drawn through the renderer's terrain program: effects,
// constants by content, vertex input and draw from the draw state) against the same 25 draws issued
// raw with the same program (bound once with the view block, then one constant upload and one
// vertex array and draw per patch). Both clear colour and depth each frame. The two pictures are
// compared once before timing. Needs a display (xvfb-run).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include "BenchDrawTarget.h"
#include "BenchGLSurface.h"
#include "RatioReport.h"
#include "graphics/forgeline7/terrain/TerrainDrawCall.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"
#include "graphics/forgeline7/terrain/TerrainProgram.h"
#include "graphics/forgeline7/terrain/TerrainTileShape.h"
#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderProgram.h"
#include "graphics/shaders/effects/Effect.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/ScenePass.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/shaders/HashedName.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/vertex/VertexArrayCache.h"
#include "hal/render/view/ViewTransforms.h"

namespace {

using namespace kor::graphics;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSquaresPerSide = 5;
constexpr int kTilesPerSide = 64;
constexpr int kTileSize = 512;
// 64 * 512 = 32,768 units along one side of a square, so the five by five field is 163,840 units
// wide.
constexpr float kSquareSize = kTilesPerSide * kTileSize;

// The lit terrain program built at once for what the submission asks, the view block bound at 0.
class BenchTerrainSource final : public TerrainProgramSource {
public:
    ProgramHandle GetProgram(std::uint32_t programType, EffectRegistry*, const FeatureMask& mask,
                             const kor::render::VertexLayout& layout, std::uint8_t flags, std::uint8_t pass) override
    {
        // A program is found by type and mask alone. The layout, flags and pass of the first
        // request are the ones it was built with, which suits a bench where the terrain patches
        // are the only users.
        for (const ProgramHandle& built : m_built)
            if (built->type == programType && built->mask == mask)
                return built;
        auto program = kor::MakeShared<ShaderProgram>(programType, mask, pass, flags);
        const ProgramTypeEntry* entry = FindProgramType(programType);
        const SourceContext sources = SourceContext::FromDevice();
        std::string vertex, fragment;
        entry->vertex->BuildSource(vertex, mask, 0, sources);
        entry->fragment->BuildSource(fragment, mask, 0, sources);
        // A failed build returns an empty handle and stores nothing, so the next request tries
        // again.
        if (!BuildProgramWithLayout(program->gl, vertex, fragment, layout, 0))
            return {};
        // Slot 0 must agree with the uniform buffer set in DrawPassFrame and with the first
        // glBindBufferBase in RawDraws::Draw; both supply the view block there.
        Effect::BindBlockToProgram(*program, kor::render::HashedName("ViewTransforms"), 0);
        // Serials count from 1 in build order, so no two programs from this source share one.
        program->serial = static_cast<std::uint32_t>(m_built.size() + 1);
        m_built.push_back(program);
        return program;
    }

private:
    std::vector<ProgramHandle> m_built;
};

// Supplies the forward lighting pass type for the render list. Render is empty because
// DrawPassFrame calls DrawBucket itself, one bucket at a time.
class TerrainForwardPass final : public ScenePass {
public:
    TerrainForwardPass() : ScenePass(PassType_ForwardLighting) {}
    void Render(Renderer&, kor::render::DrawState&, EffectRegistry&, const RenderList&, BucketTable*) override {}
    const char* GetName() const override { return "TerrainForward"; }
};

// Everything both sides share. Several members hold plain pointers to others (the renderer to
// drawer, the view to tables, list, source and registry), so the object must not move once
// PrepareFrames has filled it. GL objects in it need the context, which is why main takes it apart
// by hand before ending the device.
struct FrameSetup {
    kor::bench::BenchGLDevice gl;
    kor::shared_ptr<kor::render::RenderTarget_OGL> target;
    std::unique_ptr<TerrainProgram> drawer;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<EffectRegistry> registry;
    std::unique_ptr<TerrainForwardPass> pass;
    RenderList list;
    BenchTerrainSource source;
    TerrainSubmitView view;
    BucketTable tables[kBucketTableCount];
    kor::ContentHashCache viewBlock;
    kor::render::ViewTransforms transforms;
    std::vector<std::unique_ptr<TerrainPatch>> patches;
    std::uint32_t trianglesPerPatch = 0;
    // What each patch's draw sets as its constants, taken from the pass's first frame.
    std::vector<TerrainConsts> rawConstants;
};

FrameSetup& GetFrameSetup()
{
    // Constructed empty on the first call; PrepareFrames has to succeed before a frame can be
    // drawn from it.
    static FrameSetup setup;
    return setup;
}

// Rolling hills in two floor colours by tile parity, every tile a plain two-triangle tile.
kor::shared_ptr<kor::game::TerrainVertexGrid> HillGrid()
{
    auto grid = kor::MakeShared<kor::game::TerrainVertexGrid>();
    for (int row = 0; row < kor::game::kTerrainGridSize; ++row)
        for (int column = 0; column < kor::game::kTerrainGridSize; ++column) {
            kor::game::TerrainVertex& v = (*grid)[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
            // The colours alternate in blocks of four by four grid points. Row 3, column 4 gives 0
            // + 1, which is odd and takes the second colour; row 4, column 4 gives 1 + 1 and takes
            // the first.
            const bool even = ((row / 4) + (column / 4)) % 2 == 0;
            v.a.colour = v.a.rawColour = even ? 0x5E8C3AFFu : 0x7A9A48FFu;
            v.a.present = 1;
            v.group = 0;
            v.shape = GetTileShape(0);
            // Heights stay between -600 and 600. A full wave takes about 31 rows or 42 columns, so
            // one square holds roughly two waves one way and one and a half the other.
            v.height = static_cast<std::int32_t>(600.0 * std::sin(row * 0.2) * std::cos(column * 0.15));
        }
    return grid;
}

// Both sides' start of a frame: the target bound over the whole frame, colour and depth cleared.
void ClearTarget(const FrameSetup& setup)
{
    glBindFramebuffer(GL_FRAMEBUFFER, setup.target->GetFramebuffer());
    glViewport(0, 0, kWidth, kHeight);
    // glClear obeys the depth mask, so a mask left off by earlier draws would keep the last
    // frame's depth and reject new ground.
    glDepthMask(GL_TRUE);
    glClearColor(0.4f, 0.5f, 0.7f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The pass's frame: clear, submit every patch to the forward pass, sort and draw its bucket.
void DrawPassFrame(FrameSetup& setup)
{
    kor::render::RenderContext& context = *kor::render::MainContext();
    ClearTarget(setup);
    // ClearTarget calls GL directly, behind the context's cached state, so the cache is reset
    // before the pass relies on it.
    context.GetState().ResetState(kWidth, kHeight);
    // Submit adds entries to the tables the view points at. They must be empty here, or patches
    // left from an earlier frame would be drawn again.
    for (const auto& patch : setup.patches)
        patch->Submit(setup.view);
    kor::render::DrawState state = kor::bench::TargetOutput(setup.target.Get(), kWidth, kHeight);
    kor::render::PipelineState* pipeline = state.GetPipelineState();
    kor::render::RasterState culling;
    culling.cullFace = 0x0404;  // front faces culled, as the scene passes do
    // The raw side culls the same faces with glCullFace(GL_FRONT). The two settings must change
    // together or the pictures will differ.
    pipeline->SetRasterOverride(culling);
    // Both this block and the raw side's buffer are filled from setup.transforms, so the two sides
    // see the same camera.
    pipeline->m_bindingGroups[0].uniformBuffers.Set(0, setup.viewBlock.GetCurrent());
    for (std::uint32_t bucket = 0; bucket < kBucketsPerTable; ++bucket)
        if (!setup.tables[PassType_ForwardLighting][bucket].entries.empty())
            setup.pass->DrawBucket(*setup.renderer, state, *setup.registry, setup.list, setup.tables, bucket, false);
    // Waits until the drawing is done, so the time covers the rasterising and not just the issuing
    // of commands. RawDraws::Draw ends the same way.
    glFinish();
    // Cleared only after the draws, which read these entries, and ready for the next frame's
    // submissions.
    DrawList::ClearBuckets(setup.tables);
}

bool PrepareFrames()
{
    FrameSetup& setup = GetFrameSetup();
    // The device comes first because the caches, target, patches and programs created below all
    // need its context.
    if (!kor::bench::StartDrawBenchOrExit(setup.gl, "terrain_frames"))
        return false;
    setup.gl.device->deviceCaps.m_useVertexArrayCache = true;
    kor::render::CreateHalCaches(512, 512, 32, 512);
    kor::render::VertexArrayCache::Create();
    InstallStoredShaderTexts();
    setup.target = kor::bench::MakeDrawTarget("TerrainFrames", kWidth, kHeight, true);
    if (!setup.target)
        return false;

    // One square's ground built once; every square draws its own copy of the streams.
    TerrainPatch built(0, {}, HillGrid(), kTilesPerSide, kTileSize);
    float centre[3];
    // A square is 32,768 units wide, one more than a signed 16-bit position can hold; measured
    // from its centre it reaches only 16,384 each way. The centre is added to each patch's origin
    // to put the ground back in place, and the copies below must be taken after this call.
    built.CentreVertices(centre);
    setup.trianglesPerPatch = built.GetTriangleCount();
    for (int square = 0; square < kSquaresPerSide * kSquaresPerSide; ++square) {
        // Squares fill rows along x first. Square 7 has column 2 and row 1, so its origin is
        // (65,536 + centre[0], centre[1], 32,768 + centre[2]).
        const float origin[3] = {static_cast<float>(square % kSquaresPerSide) * kSquareSize + centre[0], centre[1],
                                 static_cast<float>(square / kSquaresPerSide) * kSquareSize + centre[2]};
        // Copies, because the patch constructor takes its streams by move and built must stay
        // whole for the squares that follow.
        std::vector<TerrainGpuVertex> vertices = built.GetVertexData();
        std::vector<TerrainPositionVertex> positions = built.GetPositionData();
        TerrainBatchTable batches = built.GetBatches();
        auto patch = std::make_unique<TerrainPatch>(0, built.GetLocalBounds(), std::move(vertices),
                                                    std::move(positions), kTilesPerSide, kTileSize,
                                                    std::move(batches), origin);
        patch->StartUpload();
        // A patch without GPU data would leave one side drawing less than the other, so
        // preparation stops here.
        if (!patch->HasGpuData())
            return false;
        setup.patches.push_back(std::move(patch));
    }

    setup.drawer = std::make_unique<TerrainProgram>(nullptr, true);
    setup.renderer = std::make_unique<Renderer>();
    setup.renderer->context = kor::render::MainContext();
    // A plain pointer; drawer must outlive the renderer, and main resets them in that order.
    setup.renderer->terrainProgram = setup.drawer.get();
    setup.registry = std::make_unique<EffectRegistry>(nullptr, false);
    setup.pass = std::make_unique<TerrainForwardPass>();
    setup.list.AddPass(setup.pass.get());
    // Half the field, 81,920. The camera stands 70,000 up and 30,000 before the near edge, looking
    // at a point 73,728 into the field. The farthest ground corner is about 222,000 away, well
    // inside the far plane at 400,000.
    const float middle = kSquaresPerSide * kSquareSize * 0.5f;
    kor::math::Matrix4 projection;
    kor::math::LookAtMatrix(setup.list.m_view.view, {middle, 70000.0f, -30000.0f}, {middle, 0.0f, middle * 0.9f},
                            {0.0f, 1.0f, 0.0f}, 0.0f);
    kor::math::PerspectiveMatrix(projection, 1.0f, static_cast<float>(kWidth) / kHeight, 100.0f, 400000.0f, true);
    kor::render::ViewTransforms::SetFromMatrices(setup.transforms, setup.list.m_view.view, projection);
    // Uploaded once, since the camera never moves; each pass frame only binds the block again.
    if (!setup.viewBlock.Upload(sizeof setup.transforms, &setup.transforms))
        return false;
    setup.view.tables = setup.tables;
    setup.view.list = &setup.list;
    setup.view.features.Set(Feature::VIEW_TRANSFORMS);
    setup.view.choice.source = &setup.source;
    setup.view.choice.registry = setup.registry.get();
    setup.view.choice.binder = setup.drawer.get();

    // The raw draws' constants: what the pass's draw calls set, patch by patch.
    for (const auto& patch : setup.patches)
        patch->Submit(setup.view);
    // Read before any DrawBucket call has sorted the bucket. Pairing constants with vertex arrays
    // by index relies on the entries still being in the order the patches were submitted.
    for (const DrawEntry& entry : setup.tables[PassType_ForwardLighting][0].entries) {
        // The cast holds because only terrain patches have been submitted to these tables.
        const auto* call = static_cast<const TerrainDrawCall*>(entry.item);
        const PassProgramEntry& programEntry = call->patch->GetMaterial().m_entries[PassType_ForwardLighting];
        // Uses the features the submission settled on for this patch's program, so the constants
        // match the program the raw side borrows. Each FillConstants call overwrites the drawer's
        // single set, hence the copy straight after.
        setup.drawer->FillConstants(*call, PassType_ForwardLighting, programEntry.effective,
                                    setup.registry->GetEnabled(), nullptr, setup.list.m_clipPlaneFade);
        setup.rawConstants.push_back(setup.drawer->GetConstants());
    }
    // Leaves the tables empty, as the first DrawPassFrame expects.
    DrawList::ClearBuckets(setup.tables);
    // RawDraws::Draw reads one set of constants per patch, so a shorter list would be read past
    // its end. A patch that landed in another bucket or was not submitted shows up here.
    if (setup.rawConstants.size() != setup.patches.size()) {
        std::printf("terrain_frames: %zu of %zu patches in the forward pass's first bucket\n",
                    setup.rawConstants.size(), setup.patches.size());
        return false;
    }
    return true;
}

// The raw side's GL objects: the pass's program, a view block, a constant block and one vertex
// array per patch over the patch's own buffer.
struct RawDraws {
    GLuint program = 0;
    // The first holds the view block, the second the constants rewritten before each draw.
    GLuint buffers[2] = {};
    std::vector<GLuint> vertexArrays;
    std::vector<GLsizei> vertexCounts;

    // Borrows the program from the first patch's material, so a patch must have been submitted
    // beforehand. Call Make once, then Draw for each frame, then Destroy.
    bool Make(FrameSetup& setup)
    {
        ShaderProgram* shader =
            setup.patches[0]->GetMaterial().m_entries[PassType_ForwardLighting].program.Get();
        // The only failure, and it comes before any GL object is generated, so a caller that gets
        // false has nothing to destroy.
        if (shader == nullptr || !shader->gl.IsReady())
            return false;
        program = shader->gl.GetGLProgram();
        glGenBuffers(2, buffers);
        glBindBuffer(GL_UNIFORM_BUFFER, buffers[0]);
        glBufferData(GL_UNIFORM_BUFFER, sizeof setup.transforms, &setup.transforms, GL_STATIC_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, buffers[1]);
        // Storage only: the null pointer leaves the contents undefined until Draw writes them.
        glBufferData(GL_UNIFORM_BUFFER, sizeof(TerrainConsts), nullptr, GL_DYNAMIC_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        // The terrain vertex: stride 32; the attributes the program has, by name.
        const struct {
            const char* name;
            GLint size;
            GLenum type;
            GLboolean normalised;
            bool integer;
            std::uintptr_t offset;
        } attributes[] = {
            {"aVertexPosition", 3, GL_SHORT, GL_FALSE, false, 0},
            {"aMaterialSettingsSlotXY_MaterialSettingsSlotXY2", 4, GL_UNSIGNED_BYTE, GL_FALSE, false, 8},
            {"aMaterialSettingsSlotXY3", 2, GL_UNSIGNED_SHORT, GL_FALSE, false, 12},
            {"aVertexNormal_FogProportion", 4, GL_BYTE, GL_TRUE, false, 16},
            {"aTextureScale_Weight", 4, GL_UNSIGNED_BYTE, GL_FALSE, false, 20},
            {"aVertexColour", 4, GL_UNSIGNED_BYTE, GL_TRUE, false, 24},
            {"aMaterialProperties", 4, GL_UNSIGNED_BYTE, GL_FALSE, false, 28},
        };
        for (const auto& patch : setup.patches) {
            GLuint vertexArray = 0;
            glGenVertexArrays(1, &vertexArray);
            glBindVertexArray(vertexArray);
            // glVertexAttribPointer records the buffer bound at the time of the call, so each
            // patch's buffer must be bound before its attributes are set.
            glBindBuffer(GL_ARRAY_BUFFER, patch->GetBufferName(0));
            for (const auto& a : attributes) {
                const GLint location = glGetAttribLocation(program, a.name);
                // GL reports -1 for an attribute the linked program does not use; passing that on
                // as an index would be an error.
                if (location < 0)
                    continue;
                glEnableVertexAttribArray(static_cast<GLuint>(location));
                glVertexAttribPointer(static_cast<GLuint>(location), a.size, a.type, a.normalised, 32,
                                      reinterpret_cast<const void*>(a.offset));
            }
            vertexArrays.push_back(vertexArray);
            // The draws use no index buffer, so each triangle takes three vertices of its own.
            vertexCounts.push_back(static_cast<GLsizei>(patch->GetTriangleCount() * 3));
        }
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return true;
    }
    void Draw(FrameSetup& setup) const
    {
        ClearTarget(setup);
        // State is set outright on every frame, because pass frames run in between and may leave
        // other values behind.
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glUseProgram(program);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[0]);
        glBindBufferBase(GL_UNIFORM_BUFFER, TerrainProgram::kConstsBinding, buffers[1]);
        // glBufferSubData below writes to whatever this target holds, so it must be the constant
        // block and not the view block.
        glBindBuffer(GL_UNIFORM_BUFFER, buffers[1]);
        for (std::size_t i = 0; i < vertexArrays.size(); ++i) {
            // GL keeps commands in order, so each draw sees the constants written just before it
            // even though all patches share one buffer.
            glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(TerrainConsts), &setup.rawConstants[i]);
            glBindVertexArray(vertexArrays[i]);
            glDrawArrays(GL_TRIANGLES, 0, vertexCounts[i]);
        }
        glFinish();
        glBindVertexArray(0);
        // The context's cached state no longer matches what was set by hand.
        kor::render::MainContext()->GetState().ResetState(kWidth, kHeight);
    }
    void Destroy()
    {
        if (!vertexArrays.empty())
            glDeleteVertexArrays(static_cast<GLsizei>(vertexArrays.size()), vertexArrays.data());
        // The program is left alone, since it belongs to the patch's material.
        glDeleteBuffers(2, buffers);
        vertexArrays.clear();
    }
};

std::vector<std::uint8_t> ReadTarget(FrameSetup& setup)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, setup.target->GetFramebuffer());
    // Rows are packed without padding, matching the vector's size of 1280 * 720 * 4 = 3,686,400
    // bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // The framebuffer was bound by hand above, so the cached state is reset before other drawing.
    kor::render::MainContext()->GetState().ResetState(kWidth, kHeight);
    return pixels;
}

void BM_TerrainPassFrame(benchmark::State& state)
{
    FrameSetup& setup = GetFrameSetup();
    for (auto _ : state)
        DrawPassFrame(setup);
    // Taken once after the loop, so the counts cover all its frames and are divided by the
    // iterations below. The minimum of 1 avoids dividing by zero.
    const TerrainDrawCounts counts = setup.drawer->TakeCounts();
    const double frames = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations());
    state.counters["draws_per_frame"] = counts.drawsPerPass[PassType_ForwardLighting] / frames;
    state.counters["blocks_uploaded_per_frame"] = counts.blocksUploaded / frames;
    state.counters["blocks_reused_per_frame"] = counts.blocksReused / frames;
}

void BM_RawTerrainFrame(benchmark::State& state)
{
    FrameSetup& setup = GetFrameSetup();
    RawDraws raw;
    // Making and destroying the GL objects stays outside the timed loop; only Draw is measured.
    if (!raw.Make(setup)) {
        state.SkipWithError("the terrain program did not build");
        return;
    }
    for (auto _ : state)
        raw.Draw(setup);
    raw.Destroy();
    state.SetItemsProcessed(state.iterations());
}

// Both sides' pictures once: they should be the same frame.
void ComparePictures()
{
    FrameSetup& setup = GetFrameSetup();
    DrawPassFrame(setup);
    // Both sides draw into the same target, so this picture must be read before the raw draws
    // replace it.
    const std::vector<std::uint8_t> pass = ReadTarget(setup);
    RawDraws raw;
    if (!raw.Make(setup)) {
        std::printf("terrain_frames: the terrain program did not build\n");
        return;
    }
    raw.Draw(setup);
    const std::vector<std::uint8_t> direct = ReadTarget(setup);
    raw.Destroy();
    std::size_t ground = 0, differing = 0;
    for (std::size_t i = 0; i < pass.size(); i += 4) {
        // The clear colour is (102, 128, 178).
        if (std::abs(pass[i + 2] - 178) > 3 || std::abs(pass[i] - 102) > 3)
            ++ground;
        // Compares red, green and blue exactly and ignores alpha, so a difference of one level in
        // one channel counts the pixel. The total is only printed; it does not stop the run.
        if (!std::equal(pass.begin() + static_cast<std::ptrdiff_t>(i), pass.begin() + static_cast<std::ptrdiff_t>(i + 3),
                        direct.begin() + static_cast<std::ptrdiff_t>(i)))
            ++differing;
    }
    // Discards the counts of the comparison frame so that they do not enter the first benchmark's
    // per-frame figures.
    setup.drawer->TakeCounts();
    std::printf("terrain_frames: %zu patches of %u triangles; ground covers %.1f%% of the frame; "
                "%zu pixels differ between the pass and the raw draws\n",
                setup.patches.size(), setup.trianglesPerPatch,
                100.0 * static_cast<double>(ground) / (static_cast<double>(pass.size()) / 4.0), differing);
}

// Frames per second in wall time (llvmpipe rasterises on its own threads), three rounds of each
// side taken in turn with the other's, so that load from elsewhere falls on both.
BENCHMARK(BM_TerrainPassFrame)->Unit(benchmark::kMillisecond)->MinTime(1.5)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_RawTerrainFrame)->Unit(benchmark::kMillisecond)->MinTime(1.5)->UseRealTime()->Repetitions(3);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        // Both sides count one frame per iteration, so 0.7 means a pass frame may take about 1.43
        // times as long as a raw one.
        kor::bench::PrintRatioTable(runs,
                                    "frames per second, terrain pass / raw draws (goal: at least 0.7):",
                                    {{"BM_TerrainPassFrame", "BM_RawTerrainFrame"}}, "items_per_second");
    };
    const int status = kor::bench::RunInterleavedBenchmarks(argc, argv, printRatios, [] {
        if (!PrepareFrames())
            return false;
        // Runs within the preparation step, so neither the comparison frames nor the pixel reads
        // are timed.
        ComparePictures();
        return true;
    });
    FrameSetup& setup = GetFrameSetup();
    // The entries hold plain pointers to draw calls that refer to patches, so they are dropped
    // before the patches.
    DrawList::ClearBuckets(setup.tables);
    setup.patches.clear();
    setup.pass.reset();
    setup.registry.reset();
    // The renderer goes before the drawer it points to.
    setup.renderer.reset();
    setup.drawer.reset();
    setup.viewBlock.ReleaseDeferred();
    setup.target = {};
    kor::render::VertexArrayCache::Destroy();
    // The device ends last, after the patches, view block, target and vertex array cache have been
    // let go while the context still exists.
    setup.gl.End();
    return status;
}
