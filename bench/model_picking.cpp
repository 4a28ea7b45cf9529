// Picking 1,000 models of about 1,000 triangles each under a pick point that lies inside every
// model's screen rectangle but on no triangle (so every triangle is tested): the picker, which
// projects the vertices itself, against a plain edge-function loop over the same triangles
// projected beforehand.

#include "RatioReport.h"

#include "graphics/view/ModelPicker.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using kor::graphics::ModelPicker;
using kor::graphics::PickMesh;

constexpr int kModels = 1000;
constexpr int kGrid = 23;  // 22 x 22 cells of two triangles, one cell left open: 966 triangles

struct PickBenchVertex {
    std::int16_t x, y, z;
    std::uint8_t bone, label;
};

struct PickScene {
    std::vector<PickBenchVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<kor::math::Matrix4> models;
    kor::math::Matrix4 camera;
    // The triangles of every model projected as the picker projects them: x, y of a, b, c.
    std::vector<float> projected;
    float pickX = 0.0f;
    float pickY = 0.0f;
};

const PickScene& GetPickScene()
{
    static const PickScene scene = [] {
        PickScene s;
        for (int y = 0; y < kGrid; ++y) {
            for (int x = 0; x < kGrid; ++x)
                s.vertices.push_back({static_cast<std::int16_t>(x * 10), static_cast<std::int16_t>(y * 10), 0, 0, 0});
        }
        const int open = (kGrid / 2) * (kGrid - 1) + kGrid / 2;
        for (int y = 0; y + 1 < kGrid; ++y) {
            for (int x = 0; x + 1 < kGrid; ++x) {
                if (y * (kGrid - 1) + x == open)
                    continue;
                const auto v = [](int cx, int cy) { return static_cast<std::uint16_t>(cy * kGrid + cx); };
                s.indices.insert(s.indices.end(), {v(x, y), v(x + 1, y), v(x + 1, y + 1)});
                s.indices.insert(s.indices.end(), {v(x, y), v(x + 1, y + 1), v(x, y + 1)});
            }
        }
        // Model i stands at the origin nudged by a hundredth of a unit; the camera shows the grid
        // (0..220 units) across the screen.
        for (int i = 0; i < kModels; ++i) {
            kor::math::Matrix4 m;
            m.m[3][0] = static_cast<float>(i % 7) * 0.01f;
            m.m[3][1] = static_cast<float>(i % 5) * 0.01f;
            s.models.push_back(m);
        }
        s.camera.m[0][0] = 2.0f / 220.0f;
        s.camera.m[1][1] = 2.0f / 220.0f;
        s.camera.m[2][3] = 0.01f;
        s.camera.m[3][0] = -1.0f;
        s.camera.m[3][1] = -1.0f;
        s.camera.m[3][3] = 1.0f;
        // The open cell's centre.
        s.pickX = 1024.0f * ((kGrid / 2) * 10 + 5) / 220.0f;
        s.pickY = 768.0f * ((kGrid / 2) * 10 + 5) / 220.0f;
        for (const kor::math::Matrix4& model : s.models) {
            for (std::uint16_t index : s.indices) {
                const PickBenchVertex& v = s.vertices[index];
                const float p[3] = {v.x + model.m[3][0], v.y + model.m[3][1], 0.0f};
                const float cx = p[0] * s.camera.m[0][0] + s.camera.m[3][0];
                const float cy = p[1] * s.camera.m[1][1] + s.camera.m[3][1];
                s.projected.push_back(1024.0f * 0.5f * (cx + 1.0f));
                s.projected.push_back(768.0f * 0.5f * (cy + 1.0f));
            }
        }
        return s;
    }();
    return scene;
}

void BM_ModelPicker(benchmark::State& state)
{
    const PickScene& scene = GetPickScene();
    PickMesh mesh;
    mesh.vertexData = reinterpret_cast<const std::uint8_t*>(scene.vertices.data());
    mesh.vertexStride = sizeof(PickBenchVertex);
    mesh.vertexCount = scene.vertices.size();
    mesh.indices = scene.indices;
    ModelPicker picker;
    picker.SetCamera(scene.camera, 1024.0f, 768.0f);
    picker.SetPickPoint(scene.pickX, scene.pickY);
    int picked = 0;
    for (auto _ : state) {
        picked = 0;
        for (const kor::math::Matrix4& model : scene.models)
            picked += picker.IsModelPicked(model, std::span(&mesh, 1), false, false, -1) ? 1 : 0;
        benchmark::DoNotOptimize(picked);
    }
    if (picked != 0)
        state.SkipWithError("a model was picked");
    state.SetItemsProcessed(state.iterations() * kModels * static_cast<std::int64_t>(scene.indices.size() / 3));
}

void BM_EdgeFunctionLoop(benchmark::State& state)
{
    const PickScene& scene = GetPickScene();
    const float x = scene.pickX, y = scene.pickY;
    const std::size_t perModel = scene.indices.size() * 2;
    int picked = 0;
    for (auto _ : state) {
        picked = 0;
        for (int m = 0; m < kModels; ++m) {
            const float* t = scene.projected.data() + m * perModel;
            for (std::size_t i = 0; i < perModel; i += 6) {
                const float ax = t[i], ay = t[i + 1], bx = t[i + 2], by = t[i + 3], cx = t[i + 4], cy = t[i + 5];
                const float e0 = (x - ax) * (by - ay) - (y - ay) * (bx - ax);
                const float e1 = (x - bx) * (cy - by) - (y - by) * (cx - bx);
                const float e2 = (x - cx) * (ay - cy) - (y - cy) * (ax - cx);
                if ((e0 > 0 && e1 > 0 && e2 > 0) || (e0 < 0 && e1 < 0 && e2 < 0)) {
                    ++picked;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(picked);
    }
    if (picked != 0)
        state.SkipWithError("a model was picked");
    state.SetItemsProcessed(state.iterations() * kModels * static_cast<std::int64_t>(scene.indices.size() / 3));
}

BENCHMARK(BM_ModelPicker)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_EdgeFunctionLoop)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    const auto prepare = [] {
        GetPickScene();
        return true;
    };
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        const kor::bench::RecordedRun* ours = kor::bench::FindRun(runs, "BM_ModelPicker");
        const kor::bench::RecordedRun* reference = kor::bench::FindRun(runs, "BM_EdgeFunctionLoop");
        kor::bench::PrintRatioTable(runs, "triangles tested per second, picker / pre-projected edge loop:",
                                    {{"BM_ModelPicker", "BM_EdgeFunctionLoop"}}, "items_per_second");
        if (ours && reference && ours->realTime > 0)
            kor::bench::PrintSummaryRow("model picking time per triangle, picker / pre-projected edge loop",
                                        ours->realTime / reference->realTime, 1.5, false);
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, prepare);
}
