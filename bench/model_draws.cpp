// 2,000 models of one primitive each drawn in one pass into a 1280 x 720 target: through the model
// painter (each model's level of detail, its draw block uploaded only when it changes, the model
// program's batch on the pass's draw state) against the same 2,000 draws issued raw with the same
// program (bound once with its blocks, then one draw-block upload and one indexed draw per model).
// The turned check of posed draws: a part's pose of 129 bones rebuilt once a frame from the frame's
// computation, then drawn in four passes, each draw asking whether the pose stands away from the rest
// pose (its bones at rest but the last, so that a scan reads them all). The state's answer, worked
// out once for each rebuilt pose, against scanning the bones on every draw.
// Needs a display (xvfb-run).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include "BenchDrawTarget.h"
#include "BenchGLSurface.h"
#include "BenchModelDraws.h"
#include "RatioReport.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelRecordDecoder.h"
#include "graphics/models/ModelScenePainter.h"
#include "graphics/models/ModelVertexLayouts.h"
#include "graphics/models/ModelSubmit.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/models/SkinningState.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderProgram.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/vertex/VertexArrayCache.h"
#include "hal/render/view/ViewTransforms.h"

namespace {

using namespace kor::graphics;

constexpr int kModels = 2000;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Holds what PrepareDraws builds, both draw benchmarks read and main tears down. Each item keeps a
// raw pointer into models, so no model may be freed or replaced while its item is still in use.
struct DrawSetup {
    kor::bench::BenchGLDevice gl;
    kor::shared_ptr<kor::render::RenderTarget_OGL> target;
    std::unique_ptr<Model> source;
    std::vector<std::unique_ptr<Model>> models;
    std::vector<ModelScenePainter::Item> items;
    ModelScenePainter::View view;
    kor::render::ViewTransforms transforms;
    kor::bench::BenchModelProgramSource programs;
};

// The static is built on the first call and would be destroyed only after main returns, when the
// GL device has already ended. That is why main empties it by hand.
DrawSetup& GetDrawSetup()
{
    static DrawSetup setup;
    return setup;
}

// Returns false at the first step that fails. The device must start first, since the caches, the
// render target and the model upload after it all need a live GL context.
bool PrepareDraws()
{
    DrawSetup& setup = GetDrawSetup();
    if (!kor::bench::StartDrawBenchOrExit(setup.gl, "model_draws", true))
        return false;
    kor::render::CreateHalCaches(512, 512, 32, 512);
    kor::render::VertexArrayCache::Create();
    InstallStoredShaderTexts();
    setup.target = kor::bench::MakeDrawTarget("ModelDraws", kWidth, kHeight);
    if (!setup.target)
        return false;

    const std::vector<std::uint8_t> bytes = kor::bench::CubeModelRecord(4);
    setup.source = std::make_unique<Model>();
    if (!setup.source->Decode(bytes.data(), bytes.size()))
        return false;
    setup.source->ComputeBounds();
    setup.source->ApplyMaterials(nullptr, nullptr);
    // The upload is waited for here because BM_RawModels reads the buffer names straight from the
    // source's geometry. It also keeps upload time out of the measured passes.
    setup.source->QueueUpload();
    setup.source->WaitForUpload();
    if (setup.source->GetLoadState() != ModelLoadState::Ready)
        return false;
    for (int i = 0; i < kModels; ++i) {
        // Only the source is decoded and uploaded. The copies take its geometry through
        // ShareGeometry, so the 2,000 models stand on one set of buffers and the raw loop can draw
        // them all from the source.
        setup.models.push_back(std::make_unique<Model>(*setup.source, ModelCopyMode::ShareGeometry));
        ModelScenePainter::Item item;
        item.model = setup.models.back().get();
        // Row 3 is the translation. Model 5 gets x = 185 % 160 * 2 - 160 = -110, y = 265 % 90 * 2
        // - 90 = 80 and z = 50. The x and y pair repeats after 1,440 models, but 1440 % 7 = 5
        // shifts z, so no two of the 2,000 stand at the same place.
        item.world.m[3][0] = static_cast<float>((i * 37) % 160) * 2.0f - 160.0f;
        item.world.m[3][1] = static_cast<float>((i * 53) % 90) * 2.0f - 90.0f;
        item.world.m[3][2] = static_cast<float>(i % 7) * 10.0f;
        setup.items.push_back(item);
    }
    // The eye stands at z = -300 and the models at z 0 to 60, so they lie 300 to 360 units deep,
    // well inside the 1 to 2000 depth range given to the projection.
    kor::math::LookAtMatrix(setup.view.view, {0.0f, 0.0f, -300.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.0f);
    kor::math::PerspectiveMatrix(setup.view.projection, 0.8f, static_cast<float>(kWidth) / kHeight, 1.0f, 2000.0f,
                                 true);
    setup.view.features.Set(Feature::MODEL_LOD);
    // Built from the same two matrices the painter gets in its view, so the raw draws use the same
    // camera.
    kor::render::ViewTransforms::SetFromMatrices(setup.transforms, setup.view.view, setup.view.projection);
    return true;
}

// The painter lives outside the loop, so whatever it keeps between frames carries over from one
// iteration to the next. The glFinish makes the measured time include the GPU's work, as in the
// raw loop.
void BM_PainterModels(benchmark::State& state)
{
    DrawSetup& setup = GetDrawSetup();
    kor::render::RenderContext& context = *kor::render::MainContext();
    ModelScenePainter painter(setup.programs, nullptr, true);
    const kor::render::DrawState target = kor::bench::TargetOutput(setup.target.Get(), kWidth, kHeight);
    for (auto _ : state) {
        const std::uint32_t drawn = painter.Draw(context, target, setup.view, setup.items);
        glFinish();
        painter.OnFrameEnd();
        // A pass that skipped models would look faster than it is, so a count other than 2,000
        // fails the run instead of giving a figure.
        if (drawn != kModels) {
            state.SkipWithError("not every model drew");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kModels);
    state.counters["draw_block_uploads"] = static_cast<double>(painter.GetCounts().drawBlockUploads);
}

void BM_RawModels(benchmark::State& state)
{
    DrawSetup& setup = GetDrawSetup();
    kor::render::RenderContext& context = *kor::render::MainContext();
    // Every raw draw uses the first primitive of level 0, so no level of detail is chosen per
    // model on this side.
    const PrimitiveGeometry& geometry = *setup.source->lodMeshes[0]->primitives[0]->data->geometry;
    const PrimitiveGpu& gpu = *geometry.gpu;
    // The painter's own program, its blocks bound by hand.
    const PassProgramSource::ProgramHandle program = setup.programs.GetProgram(
        kModelProgram_Main, nullptr, ModelScenePainter::ProgramFeatures(), *GetModelVertexLayout());
    if (!program || !program->gl.IsReady()) {
        state.SkipWithError("the model program did not build");
        return;
    }
    const GLuint name = program->gl.GetGLProgram();
    // A block the linked program does not use has no index. Passing GL_INVALID_INDEX on to
    // glUniformBlockBinding would raise a GL error, so such a block is passed over.
    const auto bindBlock = [name](const char* block, GLuint binding) {
        const GLuint index = glGetUniformBlockIndex(name, block);
        if (index != GL_INVALID_INDEX)
            glUniformBlockBinding(name, index, binding);
    };
    // These binding points must match the glBindBufferBase calls in the loop: 0 takes buffers[0],
    // 18 takes buffers[2] and 19 takes buffers[1].
    bindBlock("ViewTransforms", 0);
    bindBlock("ModelConsts", 18);
    bindBlock("BatchConsts", 19);
    GLuint buffers[3] = {};
    glGenBuffers(3, buffers);
    glBindBuffer(GL_UNIFORM_BUFFER, buffers[0]);
    glBufferData(GL_UNIFORM_BUFFER, sizeof setup.transforms, &setup.transforms, GL_STATIC_DRAW);
    BatchConsts batch;
    batch.vertexScale = geometry.positionScale;
    glBindBuffer(GL_UNIFORM_BUFFER, buffers[1]);
    glBufferData(GL_UNIFORM_BUFFER, sizeof batch, &batch, GL_STATIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, buffers[2]);
    // Only storage is reserved here; the loop fills it before each draw. The other two buffers are
    // written once, since neither changes between models.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(ModelDrawBlock), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    // The model layout's first two streams: positions, then uv, normal, tangent, colours and slots.
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.streams[0].GetGLName());
    glEnableVertexAttribArray(0);
    // Positions are four shorts, 8 bytes a vertex, and are not normalised. The batch block carries
    // the geometry's positionScale for them.
    glVertexAttribPointer(0, 4, GL_SHORT, GL_FALSE, 8, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.streams[1].GetGLName());
    // The offsets must add up to the 24-byte stride: two half floats take 4 bytes, then five
    // groups of four bytes follow at 4, 8, 12, 16 and 20. Location 6 is not normalised, so its
    // bytes reach the shader as 0 to 255 and not as 0 to 1.
    const struct {
        GLuint location;
        GLint size;
        GLenum type;
        GLboolean normalised;
        std::uintptr_t offset;
    } attributes[] = {{1, 2, GL_HALF_FLOAT, GL_FALSE, 0},        {2, 4, GL_BYTE, GL_TRUE, 4},
                      {3, 4, GL_BYTE, GL_TRUE, 8},               {4, 4, GL_UNSIGNED_BYTE, GL_TRUE, 12},
                      {5, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16},     {6, 4, GL_UNSIGNED_BYTE, GL_FALSE, 20}};
    for (const auto& a : attributes) {
        glEnableVertexAttribArray(a.location);
        glVertexAttribPointer(a.location, a.size, a.type, a.normalised, 24, reinterpret_cast<const void*>(a.offset));
    }
    // The index buffer binding is stored in the vertex array, so it has to be made while the array
    // is still bound. The loop then needs only glBindVertexArray.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer.GetGLName());
    glBindVertexArray(0);
    ModelDrawBlock block;
    for (auto _ : state) {
        glBindFramebuffer(GL_FRAMEBUFFER, setup.target->GetFramebuffer());
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glUseProgram(name);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[0]);
        glBindBufferBase(GL_UNIFORM_BUFFER, 19, buffers[1]);
        glBindBufferBase(GL_UNIFORM_BUFFER, 18, buffers[2]);
        // glBufferSubData writes to the buffer on the general GL_UNIFORM_BUFFER target, so that
        // must be the draw block's buffer before the model loop begins.
        glBindBuffer(GL_UNIFORM_BUFFER, buffers[2]);
        glBindVertexArray(vertexArray);
        for (const ModelScenePainter::Item& item : setup.items) {
            block.SetMatrix(item.world);
            // All models overwrite the same bytes of one buffer. GL runs commands in order, so
            // each draw still reads the matrix written just before it.
            glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof block, block.values);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(gpu.indexCount), GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
        glBindVertexArray(0);
        // The context's cached state no longer matches what was set by hand.
        context.GetState().ResetState(64, 64);
    }
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(3, buffers);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kModels);
}

BENCHMARK(BM_PainterModels)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RawModels)->Unit(benchmark::kMillisecond)->MinTime(1.0);

constexpr std::uint32_t kPoseBones = VertexTransformBlock::kMaxBones;
constexpr int kDrawsPerFrame = 4;
// One iteration covers 1,000 frames of 4 draws, which is 4,000 turned checks for at most 1,000
// pose rebuilds.
constexpr int kFramesPerIteration = 1000;

// A state whose computation stages the rest pose but for a moved last bone.
void PreparePose(SkinningState& state)
{
    constexpr std::size_t kFloats = kor::game::SkeletalPose::kBoneFloats;
    state.ResizePose(kPoseBones, 0, 0);
    state.boneSlots.resize(kPoseBones);
    // Slot i names bone i, so the staged bones are used in their own order.
    std::iota(state.boneSlots.begin(), state.boneSlots.end(), std::uint16_t{0});
    state.computation.staged.resize(kPoseBones * kFloats);
    for (std::uint32_t bone = 0; bone < kPoseBones; ++bone)
        kor::game::SetIdentityBone(state.computation.staged.data() + bone * kFloats);
    // This must follow the loop above, which would otherwise set the last bone back to identity
    // and leave the pose at rest.
    state.computation.staged[(kPoseBones - 1) * kFloats + 9] = 2.0f;
    // The pointer leads into the state itself. A copied or moved state would still point at the
    // old one's computation, so the caller prepares the state in place.
    state.player = &state.computation;
}

// The choice between the two checks is made at compile time, so both benchmarks run the same loop
// with no added branch for it.
template <bool kCached>
void RunPosedFrames(benchmark::State& state)
{
    SkinningState skinning;
    PreparePose(skinning);
    std::int64_t turned = 0;
    for (auto _ : state) {
        turned = 0;
        for (int frame = 0; frame < kFramesPerIteration; ++frame) {
            // Marking the state dirty once per frame, before its draws, makes the first
            // RefreshPose rebuild the pose. Marking it per draw would rebuild it four times and
            // hide the gain of the kept answer.
            skinning.dirty = 1;
            for (int draw = 0; draw < kDrawsPerFrame; ++draw) {
                skinning.RefreshPose();
                turned += (kCached ? skinning.IsPoseTurned() : PoseStandsAwayFromRest(skinning.pose)) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(turned);
    }
    // The count restarts in each iteration, so this checks the last one: all 4,000 draws must have
    // found the pose turned.
    if (turned != kFramesPerIteration * kDrawsPerFrame)
        state.SkipWithError("a draw did not see its pose turned");
    state.SetItemsProcessed(state.iterations() * kFramesPerIteration * kDrawsPerFrame);
}

void BM_TurnedOncePerPose(benchmark::State& state) { RunPosedFrames<true>(state); }
void BM_TurnedScanEveryDraw(benchmark::State& state) { RunPosedFrames<false>(state); }

BENCHMARK(BM_TurnedOncePerPose)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_TurnedScanEveryDraw)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "models per second, model painter / raw draws (above 1 is faster):",
                                    {{"BM_PainterModels", "BM_RawModels"}}, "items_per_second");
        kor::bench::PrintRatioTable(runs, "posed draws per second, answer once per pose / scan every draw:",
                                    {{"BM_TurnedOncePerPose", "BM_TurnedScanEveryDraw"}}, "items_per_second");
        const kor::bench::RecordedRun* ours = kor::bench::FindRun(runs, "BM_TurnedOncePerPose");
        const kor::bench::RecordedRun* reference = kor::bench::FindRun(runs, "BM_TurnedScanEveryDraw");
        // Both runs must be present, and the divisor above zero, before the ratio is taken. This
        // one compares times, so unlike the two tables a value below 1 is the faster one: 2
        // against 8 microseconds prints 0.25.
        if (ours && reference && reference->realTime > 0)
            std::printf("posed draw's pose refresh and turned check, time, once per pose / scan every draw: %.2f\n",
                        ours->realTime / reference->realTime);
    };
    const int status = kor::bench::RunBenchmarks(argc, argv, printRatios, PrepareDraws);
    DrawSetup& setup = GetDrawSetup();
    // Items go first because they point into models, then the models, the source they share
    // geometry with, and the target. All GL objects must be released before gl.End() takes the
    // context away.
    setup.items.clear();
    setup.models.clear();
    setup.source.reset();
    setup.target = {};
    kor::render::VertexArrayCache::Destroy();
    setup.gl.End();
    return status;
}
