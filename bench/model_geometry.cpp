// Model geometry containers: the bone-id unification of a 200,000-vertex mesh through the
// position maps (nodes from the thread's vertex map pool) against std::unordered_map with the same
// hash and equality, and the rebuild of the bone vertex groups of 65,536 vertices against a plain
// counting sort into std::vectors. Ratios are printed at the end.
#include "CHeapCounter.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include "graphics/models/GeometryTables.h"
#include "graphics/models/PositionMaps.h"
#include "heap/Pools.h"

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

using kor::graphics::PositionBoneMap;
using kor::graphics::VertexPosition;
using kor::math::Vector3;

constexpr int kMeshVertices = 200000;
// Distinct positions of the mesh: each is shared by about 16 vertices of its primitives, and all
// fit the vertex map pool.
constexpr int kDistinctPositions = 12500;
// The largest count whose vertex numbers, 0 to 65,535, still fit the std::uint16_t lists of the
// counting sort.
constexpr int kGroupVertices = 65536;

// The two vectors run in parallel: bones[i] belongs to positions[i], so they must keep the same
// length.
struct Mesh {
    std::vector<Vector3> positions;
    std::vector<std::uint16_t> bones;
};

const Mesh& GetMesh()
{
    static const Mesh mesh = [] {
        Mesh made;
        // The fixed seed gives the same mesh in every run, so timings can be compared. Coordinates
        // are multiples of 0.25 from 0 to 1023.75, which a float holds exactly.
        std::mt19937 random(20);
        std::vector<Vector3> distinct;
        for (int i = 0; i < kDistinctPositions; ++i)
            distinct.push_back({static_cast<float>(random() % 4096) * 0.25f, static_cast<float>(random() % 4096) * 0.25f,
                                static_cast<float>(random() % 4096) * 0.25f});
        for (int i = 0; i < kMeshVertices; ++i) {
            made.positions.push_back(distinct[random() % kDistinctPositions]);
            // The bone is drawn independently of the position, so vertices at one place mostly
            // disagree and the unification has real work to do.
            made.bones.push_back(static_cast<std::uint16_t>(random() % 60));
        }
        return made;
    }();
    return mesh;
}

// The pools are enabled and configured before GetVertexMapPool is first called here. Building the
// mesh and the pool now keeps both out of the benchmarks.
bool Prepare()
{
    kor::memory::SetPoolsEnabled(true);
    kor::memory::ConfigureStartupPools();
    GetMesh();
    kor::graphics::GetVertexMapPool();
    return true;
}

// Every vertex takes the bone of the first vertex at its position.
void BM_UnifyPositionMap(benchmark::State& state)
{
    const Mesh& mesh = GetMesh();
    std::vector<std::uint16_t> unified(mesh.bones.size());
    kor::memory::BlockPool& pool = kor::graphics::GetVertexMapPool();
    std::uint64_t heapCalls = 0;
    for (auto _ : state) {
        // The count is read before the map is made and again after the inner scope has destroyed
        // it, so heap calls made while freeing nodes are included.
        const std::uint64_t before = kor::bench::CHeapCalls();
        {
            PositionBoneMap map{kor::memory::BlockPoolAllocator(&pool)};
            // Insert hands back the node already stored when the position is known. If vertices 3
            // and 9 share a place with bones 12 and 40, both end with 12.
            for (std::size_t i = 0; i < mesh.positions.size(); ++i)
                unified[i] = map.Insert(mesh.positions[i], mesh.bones[i]).node->value;
            benchmark::DoNotOptimize(unified.data());
        }
        heapCalls += kor::bench::CHeapCalls() - before;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kMeshVertices);
    state.counters["heap_calls_per_mesh"] = static_cast<double>(heapCalls) / static_cast<double>(state.iterations());
}

void BM_UnifyStdUnorderedMap(benchmark::State& state)
{
    const Mesh& mesh = GetMesh();
    std::vector<std::uint16_t> unified(mesh.bones.size());
    for (auto _ : state) {
        // The map is built and destroyed in every iteration, like the position map, but takes its
        // nodes from the default allocator. emplace leaves an existing entry alone, so the first
        // bone wins here too.
        std::unordered_map<Vector3, std::uint16_t, kor::graphics::PositionHash, kor::graphics::PositionEqual> map;
        for (std::size_t i = 0; i < mesh.positions.size(); ++i)
            unified[i] = map.emplace(mesh.positions[i], mesh.bones[i]).first->second;
        benchmark::DoNotOptimize(unified.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kMeshVertices);
}

// Only the bone is set, one of 40 values; the groups are formed from it.
const std::vector<VertexPosition>& GetGroupVertices()
{
    static const std::vector<VertexPosition> vertices = [] {
        std::vector<VertexPosition> made(kGroupVertices);
        std::mt19937 random(21);
        for (VertexPosition& vertex : made)
            vertex.bone = static_cast<std::uint8_t>(random() % 40);
        return made;
    }();
    return vertices;
}

void BM_RebuildBoneGroups(benchmark::State& state)
{
    const std::vector<VertexPosition>& vertices = GetGroupVertices();
    // The groups object outlives the iterations, so Rebuild runs on one that is already filled
    // from the second iteration on. The counting sort below makes its lists anew each time.
    kor::graphics::BoneVertexGroups groups;
    for (auto _ : state) {
        groups.Rebuild(vertices);
        benchmark::DoNotOptimize(groups.begin());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kGroupVertices);
}

void BM_CountingSortIntoVectors(benchmark::State& state)
{
    const std::vector<VertexPosition>& vertices = GetGroupVertices();
    for (auto _ : state) {
        // Counting first lets each list reserve its exact size, so the push_back calls never
        // reallocate. With 40 bones in use, the other 216 lists stay empty and allocate nothing.
        std::uint32_t counts[256] = {};
        for (const VertexPosition& vertex : vertices)
            ++counts[vertex.bone];
        std::vector<std::vector<std::uint16_t>> lists(256);
        for (int bone = 0; bone < 256; ++bone)
            if (counts[bone])
                lists[bone].reserve(counts[bone]);
        // Vertices are visited in rising order, so each bone's list comes out sorted by vertex
        // number.
        for (std::size_t i = 0; i < vertices.size(); ++i)
            lists[vertices[i].bone].push_back(static_cast<std::uint16_t>(i));
        benchmark::DoNotOptimize(lists.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kGroupVertices);
}

BENCHMARK(BM_UnifyPositionMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnifyStdUnorderedMap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildBoneGroups)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountingSortIntoVectors)->Unit(benchmark::kMicrosecond);

// Both tables divide the first run's time by the second's, so lower is better: 0.8 means the
// position map needs four fifths of the std::unordered_map's time.
void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs,
                                "bone-id unification of 200,000 vertices (time, position map / std::unordered_map; "
                                "at most 0.8 wanted):",
                                {{"BM_UnifyPositionMap", "BM_UnifyStdUnorderedMap"}});
    kor::bench::PrintRatioTable(runs,
                                "bone vertex groups of 65,536 vertices (time, Rebuild / counting sort into "
                                "std::vectors; at most 1.2 wanted):",
                                {{"BM_RebuildBoneGroups", "BM_CountingSortIntoVectors"}});
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios, Prepare); }
