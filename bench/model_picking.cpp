// Picking 1,000 models of about 1,000 triangles each under a pick point that lies inside every
// model's screen rectangle but on no triangle (so every triangle is tested): the picker, which
// projects the vertices itself, against a plain edge-function loop over the same triangles
// projected beforehand.
//
// Picking the members of a merged scenery batch as the world's pointer query does: the batch's
// triangles kept once, then each member's draw ranges found by its key and its own triangles
// tested under a point on them. The cost per member of a batch of 2,000 members against that of a
// batch of 20 (a walk through every member's ranges would make it grow with the batch).

#include "RatioReport.h"

#include "game/forgeline5/world/scene/OcclusionQuery.h"
#include "graphics/models/Model.h"
#include "graphics/models/StaticBatch.h"
#include "graphics/view/ModelPicker.h"
#include "sk2client/services/GameViewWorldSide.h"
#include "sk2client/services/MovingEntitySide.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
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

constexpr std::int64_t kSmallBatch = 20;
constexpr std::int64_t kBigBatch = 2000;
constexpr float kMemberSpacing = 60.0f;  // each member one triangle 40 units across
constexpr std::int32_t kViewPixels = 1000;

// A merged batch of members laid out in a square grid, one triangle each, its keys a permutation
// of the members (as scenery keys come, out of draw order), with each member's pick target made
// beforehand and a point on its triangle.
struct MemberPickBatch {
    kor::graphics::Model merged;
    kor::math::Matrix4 view;
    std::vector<std::int32_t> keys;
    std::vector<std::unique_ptr<kor::SceneryPickTarget>> targets;
    std::vector<kor::graphics::OcclusionQuery> queries;
};

std::unique_ptr<MemberPickBatch> MakeMemberPickBatch(std::int64_t members)
{
    using namespace kor;
    auto batch = std::make_unique<MemberPickBatch>();
    const auto columns = static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(members))));
    const float extent = static_cast<float>(columns) * kMemberSpacing;
    // Row vectors: the grid [0, extent) across the view's pixels.
    batch->view.m[0][0] = 2.0f / extent;
    batch->view.m[1][1] = 2.0f / extent;
    batch->view.m[2][2] = 0.001f;
    batch->view.m[3][0] = -1.0f;
    batch->view.m[3][1] = -1.0f;
    std::vector<std::unique_ptr<graphics::Model>> sources;
    graphics::StaticBatchBuilder builder;
    builder.Begin(&batch->merged);
    for (std::int64_t i = 0; i < members; ++i) {
        const float x = static_cast<float>(i % columns) * kMemberSpacing;
        const float y = static_cast<float>(i / columns) * kMemberSpacing;
        const auto key = static_cast<std::int32_t>(1000 + (i * 7919) % members);
        auto model = std::make_unique<graphics::Model>();
        model->loadState = 1;
        kor::shared_ptr<graphics::PrimitiveData> data = graphics::PrimitiveData::Make();
        data->geometry = graphics::PrimitiveGeometry::Make();
        graphics::PrimitiveGeometry& g = *data->geometry;
        for (const auto& [cx, cy] : {std::pair{x, y}, std::pair{x + 40.0f, y}, std::pair{x, y + 40.0f}}) {
            g.indices.push_back(static_cast<std::uint16_t>(g.positions.size()));
            graphics::VertexPosition p;
            p.x = cx;
            p.y = cy;
            g.positions.push_back(p);
            g.vertices.emplace_back();
        }
        g.ComputeBounds();
        model->AddLodMesh().AddPrimitive(std::move(data)).SetSingleRange(key, 0, 5);
        model->ComputeBounds();
        builder.Add(*model, nullptr);
        sources.push_back(std::move(model));
        batch->keys.push_back(key);
        const math::AABB box{{x, y, -1.0f}, {x + 40.0f, y + 40.0f, 1.0f}};
        batch->targets.push_back(std::make_unique<SceneryPickTarget>(
            12, 0, box, ProjectedBoxOutline(box, batch->view, kViewPixels, kViewPixels).value_or(PickOutline{})));
        graphics::OcclusionQuery query;
        query.mode = graphics::OcclusionQuery::kPoint;
        query.x0 = query.x1 = (x + 10.0f) / extent * static_cast<float>(kViewPixels);
        query.y0 = query.y1 = (y + 10.0f) / extent * static_cast<float>(kViewPixels);
        batch->queries.push_back(query);
    }
    builder.Finish();
    for (const graphics::LodMeshHandle& mesh : batch->merged.lodMeshes)
        for (const graphics::LodPrimitiveHandle& primitive : mesh->primitives) {
            primitive->GetGeometry()->ComputeBounds();
            primitive->GetGeometry()->QuantisePositions();
        }
    batch->merged.loadState = graphics::Model::kReady;
    return batch;
}

const MemberPickBatch& GetMemberPickBatch(std::int64_t members)
{
    static std::map<std::int64_t, std::unique_ptr<MemberPickBatch>> batches;
    std::unique_ptr<MemberPickBatch>& batch = batches[members];
    if (!batch)
        batch = MakeMemberPickBatch(members);
    return *batch;
}

void BM_BatchMemberPicks(benchmark::State& state)
{
    const std::int64_t members = state.range(0);
    const MemberPickBatch& batch = GetMemberPickBatch(members);
    std::int64_t picked = 0;
    for (auto _ : state) {
        picked = 0;
        const std::shared_ptr<const kor::KeptModelPick> pick =
            kor::KeepSceneryModelPick(batch.merged, kor::math::Matrix4{}, batch.view, kViewPixels, kViewPixels);
        for (std::int64_t i = 0; i < members; ++i) {
            kor::SceneryPickTarget& target = *batch.targets[static_cast<std::size_t>(i)];
            target.KeepModelPick(pick, batch.keys[static_cast<std::size_t>(i)]);
            picked += target.TestOcclusion(batch.queries[static_cast<std::size_t>(i)]) ? 1 : 0;
        }
        benchmark::DoNotOptimize(picked);
    }
    if (picked != members)
        state.SkipWithError("a member was not picked on its own triangle");
    state.SetItemsProcessed(state.iterations() * members);
}

BENCHMARK(BM_BatchMemberPicks)->Arg(kSmallBatch)->Arg(kBigBatch)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    const auto prepare = [] {
        GetPickScene();
        GetMemberPickBatch(kSmallBatch);
        GetMemberPickBatch(kBigBatch);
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
        // Time per member is the inverse of the members picked per second.
        const kor::bench::RecordedRun* small = kor::bench::FindRun(runs, "BM_BatchMemberPicks/20");
        const kor::bench::RecordedRun* big = kor::bench::FindRun(runs, "BM_BatchMemberPicks/2000");
        if (small && big && big->Counter("items_per_second") > 0) {
            const double ratio = small->Counter("items_per_second") / big->Counter("items_per_second");
            std::printf("\nbatch member picks, time per member, 2,000-member batch / 20-member batch: %.2f\n", ratio);
            // A member's ranges are found by a binary search: the depths of the two searches stand
            // about 2.5 : 1 (11 halvings against 4 to 5). A walk through every member's ranges
            // would make it about 100 : 1.
            kor::bench::PrintSummaryRow("batch member pick time per member, 2,000 members / 20", ratio, 3.0, false);
        }
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, prepare);
}
