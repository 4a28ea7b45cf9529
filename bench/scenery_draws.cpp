// The test square's scenery drawn two ways in one pass into a 1280 x 720 target: 100 placed cubes as
// one model each (batching off) against the same cubes merged into one static batch (batching on).
// Reports the draw calls of a frame for each and the ratio of their frame times. Needs a display
// (xvfb-run).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include "BenchDrawTarget.h"
#include "BenchGLSurface.h"
#include "BenchModelDraws.h"
#include "RatioReport.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelScenePainter.h"
#include "graphics/models/ModelSubmit.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/models/StaticBatch.h"
#include "graphics/shaders/InstalledShaderTexts.h"
#include "hal/render/RenderContext.h"
#include "hal/render/device/DeviceLookup.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/shaders/HalCaches.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/vertex/VertexArrayCache.h"

namespace {

using namespace kor::graphics;

// Draws the same ten by ten field of cubes through ModelScenePainter in two forms and compares
// draw calls and frame time. PrepareDraws starts GL, builds the models and both item lists and
// waits for the uploads; BM_SquareScenery then draws the list that its argument picks. The one
// DrawSetup holds what they share, including the draw counts that main prints. GL objects must go
// before the context does, so main empties the setup by hand at the end.
constexpr int kSide = 10;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The items in oneByOne and batched hold bare pointers to the models in single and merged, so they
// must be cleared before those. draws[0] is the count for one model per cube, draws[1] for the
// batch.
struct DrawSetup {
    kor::bench::BenchGLDevice gl;
    kor::shared_ptr<kor::render::RenderTarget_OGL> target;
    std::vector<std::unique_ptr<Model>> single;
    std::vector<std::unique_ptr<Model>> placed;
    std::unique_ptr<Model> merged = std::make_unique<Model>();
    std::vector<ModelScenePainter::Item> oneByOne;
    std::vector<ModelScenePainter::Item> batched;
    ModelScenePainter::View view;
    kor::bench::BenchModelProgramSource programs;
    double draws[2] = {};
};

DrawSetup& GetDrawSetup()
{
    static DrawSetup setup;
    return setup;
}

// Returns false at the first check that fails. GL is started first, since the later steps create
// GL objects.
bool PrepareDraws()
{
    DrawSetup& setup = GetDrawSetup();
    if (!kor::bench::StartDrawBenchOrExit(setup.gl, "scenery_draws", true))
        return false;
    kor::render::CreateHalCaches(512, 512, 32, 512);
    kor::render::VertexArrayCache::Create();
    InstallStoredShaderTexts();
    setup.target = kor::bench::MakeDrawTarget("SceneryDraws", kWidth, kHeight);
    if (!setup.target)
        return false;

    const std::vector<std::uint8_t> bytes = kor::bench::CubeModelRecord(16);
    Model base;
    if (!base.Decode(bytes.data(), bytes.size()))
        return false;
    base.ComputeBounds();
    base.ApplyMaterials(nullptr, nullptr);
    // Ten by ten cubes 48 units apart about the origin: each its own model placed by its matrix, and
    // a moved copy of each joined into the batch.
    StaticBatchBuilder builder;
    builder.Begin(setup.merged.get());
    for (int row = 0; row < kSide; ++row)
        for (int column = 0; column < kSide; ++column) {
            // Centres the field: 9 * 48 = 432, so the offsets run from -216 to 216.
            const kor::math::Vector3 offset{static_cast<float>(column * 48 - 216), 0.0f,
                                            static_cast<float>(row * 48 - 216)};
            // Two deep copies per cube: this one stays at the origin and is placed by its matrix,
            // the other has its vertices moved for the batch. Shared vertices would let Translate
            // move the other cubes as well.
            setup.single.push_back(std::make_unique<Model>(base, ModelCopyMode::DeepCopy));
            setup.placed.push_back(std::make_unique<Model>(base, ModelCopyMode::DeepCopy));
            setup.placed.back()->Translate(offset);
            // The bounds came from the unmoved cube and must follow the shift.
            setup.placed.back()->ComputeBounds();
            builder.Add(*setup.placed.back(), nullptr);
            ModelScenePainter::Item item;
            item.model = setup.single.back().get();
            item.world.m[3][0] = offset.x;
            item.world.m[3][1] = offset.y;
            item.world.m[3][2] = offset.z;
            setup.oneByOne.push_back(item);
        }
    builder.Finish();
    setup.merged->ComputeBounds();
    // All uploads are queued before the first wait, so no wait holds up the next request, and none
    // is left to run inside a timed frame.
    for (const auto& model : setup.single)
        model->QueueUpload();
    setup.merged->QueueUpload();
    for (const auto& model : setup.single)
        model->WaitForUpload();
    setup.merged->WaitForUpload();
    if (setup.merged->GetLoadState() != ModelLoadState::Ready)
        return false;
    ModelScenePainter::Item whole;
    // No matrix is set here, as the merged vertices already lie in place.
    whole.model = setup.merged.get();
    setup.batched.push_back(whole);
    kor::math::LookAtMatrix(setup.view.view, {60.0f, 500.0f, -420.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.0f);
    kor::math::PerspectiveMatrix(setup.view.projection, 1.0f, static_cast<float>(kWidth) / kHeight, 1.0f, 2000.0f,
                                 true);
    return true;
}

// Arg 1: the batch; 0: one model per placement.
void BM_SquareScenery(benchmark::State& state)
{
    DrawSetup& setup = GetDrawSetup();
    const bool batched = state.range(0) != 0;
    const std::vector<ModelScenePainter::Item>& items = batched ? setup.batched : setup.oneByOne;
    kor::render::RenderContext& context = *kor::render::MainContext();
    ModelScenePainter painter(setup.programs, nullptr, true);
    const kor::render::DrawState target = kor::bench::TargetOutput(setup.target.Get(), kWidth, kHeight);
    std::uint64_t draws = 0;
    for (auto _ : state) {
        // The painter's count adds up over frames, so one frame's draw calls are the difference;
        // the last frame's value is kept.
        const std::uint64_t before = painter.GetCounts().batches;
        painter.Draw(context, target, setup.view, items);
        // Waits until the GPU has finished, so the time covers the drawing itself and not just the
        // issuing of commands.
        glFinish();
        painter.OnFrameEnd();
        draws = painter.GetCounts().batches - before;
    }
    // A run that drew nothing would look very fast, so it is reported as an error instead.
    if (draws == 0)
        state.SkipWithError("nothing drew");
    setup.draws[batched ? 1 : 0] = static_cast<double>(draws);
    state.counters["draw_calls"] = static_cast<double>(draws);
}

BENCHMARK(BM_SquareScenery)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        const DrawSetup& setup = GetDrawSetup();
        std::printf("draw calls per frame of the test square's 100 placements: %.0f batched, %.0f one by one\n",
                    setup.draws[1], setup.draws[0]);
        // No counter is named here, so the table compares times and lower is better.
        kor::bench::PrintRatioTable(runs, "frame time, batched / one by one (below 1 is faster):",
                                    {{"BM_SquareScenery/1", "BM_SquareScenery/0"}});
        const kor::bench::RecordedRun* batched = kor::bench::FindRun(runs, "BM_SquareScenery/1");
        const kor::bench::RecordedRun* single = kor::bench::FindRun(runs, "BM_SquareScenery/0");
        // Either run may be missing, and both divisors must be above zero. One call against 100
        // would print as 0.01.
        if (batched && single && single->realTime > 0 && setup.draws[0] > 0)
            std::printf("summary: square scenery draw calls batched / one by one: %.2f (%.0f / %.0f), frame time "
                        "%.2f\n",
                        setup.draws[1] / setup.draws[0], setup.draws[1], setup.draws[0],
                        batched->realTime / single->realTime);
    };
    const int status = kor::bench::RunBenchmarks(argc, argv, printRatios, PrepareDraws);
    DrawSetup& setup = GetDrawSetup();
    // The item lists go first, as they point at the models, then the models, the target and the
    // vertex arrays. The context ends last, so that it is still there while they are freed.
    setup.batched.clear();
    setup.oneByOne.clear();
    setup.single.clear();
    setup.placed.clear();
    setup.merged.reset();
    setup.target = {};
    kor::render::VertexArrayCache::Destroy();
    setup.gl.End();
    return status;
}
