// CPU occlusion: the grid test over 10^6 random boxes against a scan of each box's whole projected
// rectangle without early exit, and one reprojection job against a plain copy of the same cells.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "graphics/view/OcclusionBuffer.h"
#include "graphics/view/OcclusionReprojector.h"
#include "graphics/view/RenderList.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/view/ViewTransforms.h"
#include "RatioReport.h"

namespace {

using kor::graphics::OcclusionBuffer;
using kor::graphics::OcclusionReprojector;
using kor::graphics::RenderList;

// Times a box visibility test and a grid reprojection, each beside a simpler loop over the same
// data. GetScene builds one static scene: a camera, a million boxes and a 96 x 54 depth grid that
// enters the buffer through ConvertReadback. The two box loops share that buffer, while GetJob
// builds a static job whose source pointer leads into the scene's own grid, so the scene has to
// exist first. The loops report items per second, and main prints the ratios from those rates.
constexpr std::uint32_t kW = 96;
constexpr std::uint32_t kH = 54;
constexpr std::size_t kBoxCount = 1'000'000;

RenderList MakeCamera(const kor::math::Vector3& eye, const kor::math::Vector3& target)
{
    kor::graphics::ViewRecord record;
    kor::math::LookAtMatrix(record.view, eye, target, {0, 1, 0}, 0.0f);
    kor::math::PerspectiveMatrix(record.projection, 1.0f, 16.0f / 9.0f, 0.5f, 400.0f, true);
    kor::render::ViewTransforms block;
    kor::render::ViewTransforms::SetFromMatrices(block, record.view, record.projection);
    record.viewProjection = block.uViewProjMatrix;
    RenderList list;
    list.SetView(record);
    return list;
}

struct Scene {
    RenderList camera = MakeCamera({0, 10, -50}, {0, 5, 50});
    OcclusionBuffer buffer;
    std::vector<kor::math::AABB> boxes;
    std::vector<float> grid;
};

void Fill(Scene& s)
{
    s.buffer.Resize(kW, kH);
    // A box of no size a million units out on each axis, which none of the boxes generated below
    // can reach.
    s.buffer.SetNearBox({{1e6f, 1e6f, 1e6f}, {1e6f, 1e6f, 1e6f}});
    // Open sky (the far plane) over walls some 24 units away across the lower two thirds of the
    // view, with gaps of 4 columns between them.
    s.grid.assign(kW * kH, 0.0f);
    // Rows 18 to 53 get walls. Depth is larger when nearer: with near 0.5 and far 400, 0.5 * (400
    // - d) / (399.5 * d) = 0.02 gives d of about 23.6.
    for (std::uint32_t r = kH / 3; r < kH; ++r) {
        for (std::uint32_t c = 0; c < kW; ++c) {
            if (c % 24 < 20)
                s.grid[r * kW + c] = 0.02f;
        }
    }
    s.buffer.ConvertReadback(s.grid.data(), s.grid.size() * sizeof(float), kor::render::TextureFormat_R32F, 1);
    if (!s.buffer.HasGrid())
        std::fprintf(stderr, "the scene's grid was not accepted\n");
    // The fixed seed repeats the same boxes on each run of a build, so timings and visible counts
    // can be compared.
    std::mt19937 rng(12345);
    // Objects spread over the view in front of the camera, from near to far, as a scene draws them.
    std::uniform_real_distribution<float> across(-0.9f, 0.9f);
    std::uniform_real_distribution<float> depth(-40.0f, 150.0f);
    std::uniform_real_distribution<float> size(1.0f, 25.0f);
    s.boxes.resize(kBoxCount);
    for (kor::math::AABB& box : s.boxes) {
        const float z = depth(rng);
        // The camera stands at z = -50, so this runs from 10 to 200. Scaling the sideways spread
        // by it keeps the centres within the same angle at each depth: at 100 units x stays within
        // 81 of the axis and y within 50 of 10.
        const float distance = z + 50.0f;
        const kor::math::Vector3 centre{across(rng) * distance * 0.9f, 10.0f + across(rng) * distance * 0.5f, z};
        const kor::math::Vector3 half{size(rng), size(rng), size(rng)};
        box = {centre - half, centre + half};
    }
}

// The buffer holds atomics, so the scene is built in place.
Scene& GetScene()
{
    static Scene scene;
    // The comma expression runs Fill and yields true, so the static's initialisation fills the
    // scene exactly once, after its construction.
    static const bool filled = (Fill(scene), true);
    (void)filled;
    return scene;
}

void BM_GridTest(benchmark::State& state)
{
    Scene& scene = GetScene();
    std::size_t visible = 0;
    for (auto _ : state) {
        // Restarted on each pass, so the counter shows the boxes visible in one pass and not a sum
        // over the iterations.
        visible = 0;
        for (const kor::math::AABB& box : scene.boxes)
            visible += scene.buffer.IsVisible(box, scene.camera, nullptr, 1.0f) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBoxCount));
    state.counters["visible"] = static_cast<double>(visible);
}

// The reference: the same projection, then every cell of the clamped rectangle compared.
void BM_FullRectangleScan(benchmark::State& state)
{
    Scene& scene = GetScene();
    const float* grid = scene.buffer.GetCurrentGrid();
    std::size_t visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const kor::math::AABB& box : scene.boxes) {
            OcclusionBuffer::Projected rect{};
            // A box that Project turns down counts as visible without a look at the grid.
            if (!scene.buffer.Project(box, scene.camera.m_view.viewProjection, rect)) {
                ++visible;
                continue;
            }
            // Turns the rectangle into half-open cell ranges held inside the grid. With x0 = 10.2
            // and x1 = 12.7, c0 is 10 and c1 is 13, so columns 10, 11 and 12 are read.
            const int c0 = std::clamp(static_cast<int>(rect.x0), 0, static_cast<int>(kW) - 1);
            const int c1 = std::clamp(static_cast<int>(rect.x1) + 1, 0, static_cast<int>(kW));
            const int r0 = std::clamp(static_cast<int>(rect.y0), 0, static_cast<int>(kH) - 1);
            const int r1 = std::clamp(static_cast<int>(rect.y1) + 1, 0, static_cast<int>(kH));
            // Open cells are counted to the end instead of stopping at the first, so the cost
            // follows the rectangle's area. A wall cell of 0.02 is closed to a box whose nearest
            // depth is 0.015 and open to one at 0.03.
            int open = 0;
            for (int r = r0; r < r1; ++r) {
                for (int c = c0; c < c1; ++c)
                    open += grid[r * kW + c] <= rect.nearest ? 1 : 0;
            }
            visible += open > 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBoxCount));
    state.counters["visible"] = static_cast<double>(visible);
}

// The job holds raw pointers into work and output. Moving the struct keeps them valid, since a
// moved vector hands over its storage; a copy would still point into the original's vectors.
struct JobData {
    std::vector<float> work = std::vector<float>(kW * kH);
    std::vector<float> output = std::vector<float>(kW * kH);
    OcclusionReprojector::Job job;
};

JobData& GetJob()
{
    static JobData data = [] {
        JobData d;
        const Scene& scene = GetScene();
        // A camera moved and turned a little from the scene's, so the cells have to be projected
        // to new places.
        const RenderList target = MakeCamera({8, 12, -48}, {4, 5, 50});
        d.job.source = scene.grid.data();
        d.job.sourceWidth = d.job.width = kW;
        d.job.sourceHeight = d.job.height = kH;
        // Both fields first receive the plain matrices and become the inverses their names promise
        // only through the two in-place Matrix4Inverse calls below.
        d.job.sourceInverseProjection = scene.camera.m_view.projection;
        d.job.sourceInverseView = scene.camera.m_view.view;
        kor::math::Matrix4Inverse(d.job.sourceInverseProjection);
        kor::math::Matrix4Inverse(d.job.sourceInverseView);
        d.job.targetViewProjection = target.m_view.viewProjection;
        d.job.filterSize = 3;
        d.job.work = d.work.data();
        d.job.output = d.output.data();
        return d;
    }();
    return data;
}

void BM_ReprojectionJob(benchmark::State& state)
{
    JobData& data = GetJob();
    for (auto _ : state)
        benchmark::DoNotOptimize(OcclusionReprojector::Reproject(data.job));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kW * kH));
}

void BM_CellCopy(benchmark::State& state)
{
    JobData& data = GetJob();
    const float* source = GetScene().grid.data();
    for (auto _ : state) {
        for (std::size_t i = 0; i < kW * kH; ++i)
            data.output[i] = source[i];
        // Makes the compiler treat the written cells as read, so the copy is not dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kW * kH));
}

BENCHMARK(BM_GridTest)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FullRectangleScan)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The unit matters beyond display: main prints this run's realTime as microseconds.
BENCHMARK(BM_ReprojectionJob)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_CellCopy)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    // Builds both statics; the getter calls in the benchmarks then only return references.
    const auto prepare = [] {
        GetScene();
        GetJob();
        return true;
    };
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "boxes tested per second, grid test / whole-rectangle scan (2 or more: at most half the time):",
                                    {{"BM_GridTest", "BM_FullRectangleScan"}}, "items_per_second");
        kor::bench::PrintRatioTable(runs, "cells per second, reprojection job / plain copy (tracked for regressions):",
                                    {{"BM_ReprojectionJob", "BM_CellCopy"}}, "items_per_second");
        if (const kor::bench::RecordedRun* job = kor::bench::FindRun(runs, "BM_ReprojectionJob"))
            std::printf("one reprojection job of %u x %u cells: %.1f us (a frame at 60 Hz is 16667 us)\n", kW, kH,
                        job->realTime);
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, prepare);
}
