// Static batches: finishing a batch of 300 small placed models (cubes of 24 vertices and 36 indices,
// each moved to its own place) against copying the same index, vertex and position arrays end to end
// with memcpy. Argument 1: the cubes have a merge class, so Finish smooths their normals where they
// meet; 0: they have none (joining alone). Each round records the 300 sources into a new target
// first, untimed. The ratios are printed at the end (at most 5 wanted).
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include "graphics/models/Model.h"
#include "graphics/models/StaticBatch.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kor::graphics;

// At 24 vertices and 36 indices a cube, a batch holds 7,200 vertices and 10,800 indices, so its
// vertex numbers fit the 16-bit indices.
constexpr int kSources = 300;

// A cube of half size 16 with a vertex per face corner, its normal along the face.
std::unique_ptr<Model> BenchCube(float x, float z, std::uint8_t mergeClass)
{
    // Faces are listed in the same order as kNormals. The corners of each go round so that the
    // triangles 0, 1, 2 and 0, 2, 3 have an edge cross product that points out of the cube, along
    // that normal.
    static constexpr float kCorners[6][4][3] = {
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
        {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},     {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
    };
    static constexpr std::int8_t kNormals[6][3] = {{0, 0, 127}, {0, 0, -127}, {0, 127, 0},
                                                   {0, -127, 0}, {127, 0, 0}, {-127, 0, 0}};
    auto model = std::make_unique<Model>();
    model->loadState = 3;
    LodMesh& mesh = model->AddLodMesh();
    kor::shared_ptr<PrimitiveData> data = PrimitiveData::Make();
    data->geometry = PrimitiveGeometry::Make();
    PrimitiveGeometry& g = *data->geometry;
    for (int face = 0; face < 6; ++face) {
        // Index of the face's first vertex, taken before its four are added. For face 2 it is 8,
        // which gives the indices 8, 9, 10, 8, 10, 11.
        const auto first = static_cast<std::uint16_t>(g.positions.size());
        for (const auto& corner : kCorners[face]) {
            VertexPosition p;
            // The cube's place goes straight into its positions, so the benchmark can pass a null
            // second argument to Add. Only x and z move; the cubes stand on one level.
            p.x = corner[0] * 16.0f + x;
            p.y = corner[1] * 16.0f;
            p.z = corner[2] * 16.0f + z;
            g.positions.push_back(p);
            ModelVertex v;
            std::copy(std::begin(kNormals[face]), std::end(kNormals[face]), v.normal);
            g.vertices.push_back(v);
        }
        for (std::uint16_t i : {0, 1, 2, 0, 2, 3})
            g.indices.push_back(static_cast<std::uint16_t>(first + i));
    }
    // Set while data still owns the geometry: the next statement moves data away, and g is only a
    // reference into it.
    g.mergeClass = mergeClass;
    mesh.AddPrimitive(std::move(data)).SetSingleRange(0, 0, 1);
    // Comes last, when the mesh and its positions are in place.
    model->ComputeBounds();
    return model;
}

// Both sets are built on the first call, whichever is asked for, and kept for the whole run. The
// benchmarks call this before their loops, so building is not timed.
const std::vector<std::unique_ptr<Model>>& BenchSources(std::int64_t mergeClass)
{
    static const auto made = [](std::uint8_t merge) {
        std::vector<std::unique_ptr<Model>> cubes;
        // Rows of 20 cubes, 48 apart: cube 45 stands at x = 5 * 48 = 240, z = 2 * 48 = 96. A cube
        // is 32 wide, so 16 units stay free between neighbours, and equal positions occur only
        // within a cube, where three faces share each corner. That makes 8 distinct positions a
        // cube, 2,400 in the batch.
        for (int i = 0; i < kSources; ++i)
            cubes.push_back(
                BenchCube(static_cast<float>(i % 20) * 48.0f, static_cast<float>(i / 20) * 48.0f, merge));
        return cubes;
    };
    static const std::vector<std::unique_ptr<Model>> plain = made(0);
    static const std::vector<std::unique_ptr<Model>> smoothed = made(1);
    return mergeClass != 0 ? smoothed : plain;
}

void BM_StaticBatchFinish(benchmark::State& state)
{
    const auto& sources = BenchSources(state.range(0));
    std::size_t indices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<Model>();
        // Builder and target are new in each round, as Finish must start from a freshly recorded
        // batch. The target is handed over as a raw pointer and has to live until Finish is done.
        StaticBatchBuilder builder;
        builder.Begin(target.get());
        for (const auto& source : sources)
            builder.Add(*source, nullptr);
        state.ResumeTiming();
        builder.Finish();
        state.PauseTiming();
        // Read from the target after Finish, while the clock is stopped, and before the target is
        // released. The value goes to DoNotOptimize below, so the finished geometry is used.
        indices = target->lodMeshes[0]->primitives[0]->GetGeometry()->indices.size();
        target.reset();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(indices);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSources);
}

void BM_MemcpyArrays(benchmark::State& state)
{
    // The argument changes the merge class but not the array sizes, so /0 and /1 copy the same
    // amount. It is there to give each Finish run a partner of the same name ending.
    const auto& sources = BenchSources(state.range(0));
    std::size_t indexCount = 0;
    std::size_t vertexCount = 0;
    for (const auto& source : sources) {
        // Only the first primitive of the first mesh is read, which is all that BenchCube makes.
        const PrimitiveGeometry& g = *source->lodMeshes[0]->primitives[0]->GetGeometry();
        indexCount += g.indices.size();
        vertexCount += g.vertices.size();
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::uint16_t> indices(indexCount);
        std::vector<ModelVertex> vertices(vertexCount);
        // Sized by the vertex count, which relies on BenchCube adding one position for each
        // vertex. With more positions than vertices the copy below would run past the end.
        std::vector<VertexPosition> positions(vertexCount);
        state.ResumeTiming();
        // Indices and vertices advance separately: the third cube's data starts at index 72 and
        // vertex 48. The index values are copied as they are, without adding the vertex offset, so
        // this is a bare copy and no usable joined mesh.
        std::size_t i = 0;
        std::size_t v = 0;
        for (const auto& source : sources) {
            const PrimitiveGeometry& g = *source->lodMeshes[0]->primitives[0]->GetGeometry();
            std::memcpy(indices.data() + i, g.indices.data(), g.indices.size() * sizeof(std::uint16_t));
            std::memcpy(vertices.data() + v, g.vertices.data(), g.vertices.size() * sizeof(ModelVertex));
            std::memcpy(positions.data() + v, g.positions.data(), g.positions.size() * sizeof(VertexPosition));
            i += g.indices.size();
            v += g.vertices.size();
        }
        benchmark::ClobberMemory();
        state.PauseTiming();
        indices = {};
        vertices = {};
        positions = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSources);
}

BENCHMARK(BM_StaticBatchFinish)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyArrays)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs,
                                "static batch of 300 small models (time, Finish / memcpy of the same arrays; /0 "
                                "joins only, /1 also smooths normals; at most 5 wanted):",
                                kor::bench::PairsBySubstitution(runs, "BM_StaticBatchFinish", "BM_MemcpyArrays"));
    for (const char* arg : {"0", "1"}) {
        const kor::bench::RecordedRun* finish = kor::bench::FindRun(runs, std::string("BM_StaticBatchFinish/") + arg);
        const kor::bench::RecordedRun* copy = kor::bench::FindRun(runs, std::string("BM_MemcpyArrays/") + arg);
        // A name filter can leave either run out, and a time of zero would break the division, so
        // such a row is skipped.
        if (finish == nullptr || copy == nullptr || copy->realTime <= 0)
            continue;
        const std::string row = std::string("static batch Finish / memcpy (time, ") +
                                (arg[0] == '1' ? "normals smoothed)" : "joins only)");
        // The row is held against a limit of 5, the same figure as in the table's title.
        kor::bench::PrintSummaryRow(row.c_str(), finish->realTime / copy->realTime, 5.0, false,
                                    "the position map of the normal smoothing (a node per position, from 521 buckets)");
    }
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios); }
