// Box-against-frustum culling throughput: kor::math::TestBoxAgainstPlanes over 10^7 oriented
// boxes against a plain scalar loop written here, with the ratio printed at the end.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/math/Frustum.h"
#include "core/math/OBB.h"
#include "RatioReport.h"

namespace {

using kor::math::Frustum;
using kor::math::IntersectionType;
using kor::math::OBB;

constexpr size_t kBoxCount = 10'000'000;

struct Scene {
    Frustum frustum;
    std::vector<OBB> boxes;
};

// Builds the scene on the first call and hands out the same one afterwards, so both benchmarks
// test identical boxes and nothing is copied. main makes that first call, which keeps the long
// build out of the timings.
const Scene& GetScene() {
    static const Scene scene = [] {
        Scene s;
        kor::math::Matrix4 view, projection;
        kor::math::LookAtMatrix(view, {0, 10, -50}, {0.2f, -0.1f, 1.0f}, {0, 1, 0}, 1.0f);
        kor::math::PerspectiveMatrix(projection, 1.0f, 16.0f / 9.0f, 0.5f, 400.0f, true);
        s.frustum.SetFromMatrix(view, projection);
        // A field around the camera, so boxes fall inside, across and outside the frustum.
        std::mt19937 rng(12345);
        std::uniform_real_distribution<float> position(-400.0f, 400.0f);
        std::uniform_real_distribution<float> size(0.5f, 8.0f);
        std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
        s.boxes.resize(kBoxCount);
        for (OBB& box : s.boxes) {
            // The braces fix the order of the random draws from left to right. Height is scaled to
            // a tenth, so the field is a flat slab: 800 units wide and deep but 80 high.
            box.centre = {position(rng), position(rng) * 0.1f, position(rng)};
            box.halfExtents = {size(rng), size(rng), size(rng)};
            kor::math::Matrix3::FromEuler(box.axes, angle(rng), angle(rng) * 0.2f, 0.0f);
        }
        return s;
    }();
    return scene;
}

// The reference: the same plane test written as a plain loop over floats.
int ScalarTest(const float (*planes)[4], const OBB& box) {
    int inside = 0;
    for (int p = 0; p < 6; ++p) {
        const float* n = planes[p];
        // s is the centre's signed distance from the plane and r the box's reach along the normal.
        // Only signs are tested and both scale with the normal, so it need not have unit length.
        // For normal (0, 0, 1), offset -0.5 and an upright box of half size 1, centre z = 2 gives
        // s = 1.5, r = 1: inside. Centre z = -1 gives s + r = -0.5: outside.
        const float s = n[0] * box.centre.x + n[1] * box.centre.y + n[2] * box.centre.z + n[3];
        float r = 0.0f;
        for (int a = 0; a < 3; ++a) {
            const float* axis = box.axes.m[a];
            r += std::fabs(n[0] * axis[0] + n[1] * axis[1] + n[2] * axis[2]) * box.halfExtents[a];
        }
        if (s + r < 0.0f) return 0;
        // A box that just touches the plane is neither outside nor counted as inside, so it ends
        // up as crossing. The result is 1 only if all six planes agree.
        if (s - r > 0.0f) ++inside;
    }
    return inside == 6 ? 1 : 2;
}

void BM_TestBoxAgainstPlanes(benchmark::State& state) {
    const Scene& scene = GetScene();
    size_t counts[3] = {};
    for (auto _ : state) {
        // Cleared on every pass, so the reported counters describe one pass and add up to
        // kBoxCount. Comparing them with the other benchmark's shows whether the two tests agree.
        counts[0] = counts[1] = counts[2] = 0;
        for (const OBB& box : scene.boxes) {
            ++counts[static_cast<int>(kor::math::TestBoxAgainstPlanes(scene.frustum.planes, box))];
        }
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBoxCount));
    state.counters["outside"] = static_cast<double>(counts[0]);
    state.counters["inside"] = static_cast<double>(counts[1]);
    state.counters["crossing"] = static_cast<double>(counts[2]);
}

void BM_ScalarLoop(benchmark::State& state) {
    const Scene& scene = GetScene();
    // The planes are copied into plain floats before timing, so the reference loop does not pay
    // for the conversion.
    float planes[6][4];
    for (int p = 0; p < 6; ++p) {
        const auto& plane = scene.frustum.planes[p];
        planes[p][0] = plane.a, planes[p][1] = plane.b, planes[p][2] = plane.c, planes[p][3] = plane.d;
    }
    size_t counts[3] = {};
    for (auto _ : state) {
        counts[0] = counts[1] = counts[2] = 0;
        for (const OBB& box : scene.boxes) {
            ++counts[ScalarTest(planes, box)];
        }
        benchmark::DoNotOptimize(counts);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBoxCount));
    state.counters["outside"] = static_cast<double>(counts[0]);
    state.counters["inside"] = static_cast<double>(counts[1]);
    state.counters["crossing"] = static_cast<double>(counts[2]);
}

BENCHMARK(BM_TestBoxAgainstPlanes)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ScalarLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    const auto buildBoxes = [] {
        GetScene();  // before timing
        return true;
    };
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        // Uses items per second rather than time, which is why a ratio above 1 means faster here.
        kor::bench::PrintRatioTable(runs, "box-vs-frustum tests per second, ours / scalar loop (above 1 is faster):",
                                    {{"BM_TestBoxAgainstPlanes", "BM_ScalarLoop"}}, "items_per_second");
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, buildBoxes);
}
