// The terrain build and the ground query against plain loops over the same data: the busiest square
// of the test world built on one thread (decode, corner records, roof regions, the level geometry
// and the water bodies) against a plain mesh of its level-0 tiles (two triangles a tile, 32-byte
// vertices, heights read from the grid); a million ground heights through the world's ground query
// against direct bilinear reads of the same grids.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "RatioReport.h"
#include "game/forgeline5/world/TerrainBuilder.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "test-world/RegionTerrain.h"

namespace {

using namespace kor::game;

// Used for both arguments of MakeSquareTerrain, and so the single square that all four benchmarks
// read.
constexpr std::int32_t kBusiest = kor::testworld::kBuildingSquare;
constexpr int kQueries = 1000000;

struct FloorInput {
    kor::shared_ptr<TerrainBuildInput> input = kor::MakeShared<TerrainBuildInput>();
    FloorInput()
    {
        input->terrainFiles.push_back(kor::testworld::MakeSquareTerrain(kBusiest, kBusiest));
        // Ids run 0 to 2 and match the position in each list, so a floor can be found by index.
        // Underlays and overlays share one grey; only overlay 1 differs, with ownBlend set to 0
        // below.
        for (std::int32_t id = 0; id < 3; ++id) {
            TerrainFloorDefinition floor;
            floor.id = id;
            floor.colour = 0x808080FF;
            input->underlays.push_back(floor);
            input->overlays.push_back(floor);
        }
        input->overlays[1].ownBlend = 0;
    }
};

const FloorInput& GetInput()
{
    // Made on the first call and shared from then on. Each build gets this same object, so
    // iterations repeat the same work only while Run leaves its input unchanged.
    static const FloorInput input;
    return input;
}

kor::shared_ptr<TerrainBuildResult> BuildOnce()
{
    auto builder = kor::MakeShared<TerrainBuilder>();
    builder->m_input = GetInput().input;
    // Run is called directly, so the whole build happens on the calling thread and m_workResult
    // can be read as soon as it returns.
    builder->Run(0);
    auto* result = dynamic_cast<TerrainBuildResult*>(builder->m_workResult.Get());
    // The returned pointer shares ownership with m_workResult, so the result outlives the local
    // builder. A result of another type gives null.
    return result ? kor::shared_ptr<TerrainBuildResult>(builder->m_workResult, result) : nullptr;
}

void BM_TerrainBuild(benchmark::State& state)
{
    for (auto _ : state) {
        // The result goes out of scope inside the loop, so the time covers releasing a built
        // square as well as building it.
        kor::shared_ptr<TerrainBuildResult> result = BuildOnce();
        benchmark::DoNotOptimize(result.Get());
    }
    state.SetItemsProcessed(state.iterations());
}

struct PlainVertex {
    float x, y, z;
    float nx, ny, nz;
    std::uint32_t colour;
    std::uint32_t pad;
};
// Six floats (24 bytes) and two 32-bit words (8 bytes) make the 32; pad is there to fill the last
// word.
static_assert(sizeof(PlainVertex) == 32);

void BM_PlainGridMesh(benchmark::State& state)
{
    // Built outside the timed loop. It must stay alive through the loop because heights refers
    // into it.
    const kor::shared_ptr<TerrainBuildResult> built = BuildOnce();
    const TerrainHeightGrid& heights = *built->levels[0]->heights;
    for (auto _ : state) {
        std::vector<PlainVertex> vertices;
        // 64 * 64 * 6 is 24,576 vertices. Reserving them keeps regrowth out of the measurement,
        // though the one allocation per mesh is timed.
        vertices.reserve(64 * 64 * 6);
        for (int x = 1; x <= 64; ++x)
            for (int z = 1; z <= 64; ++z) {
                // The two triangles share the diagonal from (1, 0) to (0, 1). The grid has a
                // border row and column at index 0, so tiles start at 1 and corners reach 65; the
                // - 1 below puts corner 1 at 0 and corner 65 at 32,768.
                const int corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
                for (const auto& c : corners) {
                    const int r = x + c[0], col = z + c[1];
                    vertices.push_back({static_cast<float>((r - 1) * 512), static_cast<float>(heights[r][col]),
                                        static_cast<float>((col - 1) * 512), 0.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 0});
                }
            }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// Every built square gets the busiest square's terrain.
class BuiltTerrainStep final : public SquareLoadStep {
public:
    // Terrain is made only on a square's first update. Setting the load state to the target on
    // each call leaves the square with no step outstanding.
    std::int32_t Update(MapSquare& square, const SquareUpdateArgs&) override
    {
        if (!square.GetTerrain()) {
            auto terrain = std::make_unique<MapSquareTerrain>(kor::graphics::SceneNode::Create(0),
                                                              square.GetOwnerWorld());
            terrain->TakeBuildResult(result.Get());
            terrain->SetLoadState(0);
            terrain->SetTargetLoadState(0);
            square.SetTerrain(std::move(terrain));
        }
        square.SetLoadState(square.GetTargetLoadState());
        return 0;
    }
    void Unload(MapSquare&) override {}
    void OnChunkMapChanged(MapSquare&, const kor::shared_ptr<SquareChunkTable>&, std::int32_t) override {}

    // Built once with the step. BM_DirectBilinear reads this same result, so both query benchmarks
    // work on identical heights.
    kor::shared_ptr<TerrainBuildResult> result = BuildOnce();
};

struct QueryWorld {
    // The world's context keeps a plain pointer to this step. Declared before world, it is
    // destroyed after it, and the static instance keeps its address fixed.
    BuiltTerrainStep step;
    kor::shared_ptr<World> world;
    std::vector<std::pair<std::int32_t, std::int32_t>> points;

    QueryWorld()
    {
        WorldContext context;
        context.loadStep = &step;
        world = World::Create(context, {}, 3, 10, 10, 20, 20, {});
        // 15.5 * 32,768 is 507,904, the middle of square (15, 15), where all the query points lie.
        world->UpdateFocus(false, {15.5f * 32768.0f, 0.0f, 15.5f * 32768.0f}, nullptr, 0);
        std::mt19937 random(7);
        // Offsets 1 to 32,766 keep the points off the square's edges: x and z run from 491,521 to
        // 524,286. The fixed seed repeats the same points on each run.
        std::uniform_int_distribution<std::int32_t> offset(1, 32766);
        for (int i = 0; i < 4096; ++i)
            points.emplace_back(15 * 32768 + offset(random), 15 * 32768 + offset(random));
    }
};

QueryWorld& GetQueryWorld()
{
    static QueryWorld world;
    return world;
}

void BM_GroundQuery(benchmark::State& state)
{
    QueryWorld& w = GetQueryWorld();
    const WorldGroundQuery& query = w.world->GetGround();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int i = 0; i < kQueries; ++i) {
            // The mask wraps the index over the 4,096 points, so that count must stay a power of
            // two. A million queries pass over the list about 244 times.
            const auto& [x, z] = w.points[static_cast<std::size_t>(i) & 4095];
            // Cleared for each query, so a height left unset adds 0 rather than the previous
            // answer.
            std::int32_t h = 0;
            query.GetGroundHeight(h, 0, x, z, 0, 0);
            sum += h;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_DirectBilinear(benchmark::State& state)
{
    QueryWorld& w = GetQueryWorld();
    const TerrainHeightGrid& grid = *w.step.result->levels[0]->heights;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int i = 0; i < kQueries; ++i) {
            const auto& [x, z] = w.points[static_cast<std::size_t>(i) & 4095];
            const std::int32_t ox = x & 32767, oz = z & 32767;
            // A tile is 512 units, so the shift gives the tile and the mask the place within it.
            // Offset 1,000 gives r = 2 (tile 1 plus the border) and fx = 488.
            const std::int32_t r = (ox >> 9) + 1, c = (oz >> 9) + 1, fx = ox & 511, fz = oz & 511;
            // Blends along x at column c, then at c + 1, then between the two along z. With fx =
            // 488 and heights 100 and 200, this gives (488 * 200 + 24 * 100) / 512 = 195, the
            // fraction dropped.
            const std::int64_t near = (fx * grid[r + 1][c] + (512 - fx) * grid[r][c]) / 512;
            const std::int64_t far = (fx * grid[r + 1][c + 1] + (512 - fx) * grid[r][c + 1]) / 512;
            sum += (fz * far + (512 - fz) * near) / 512;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kQueries);
}

BENCHMARK(BM_TerrainBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainGridMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroundQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectBilinear)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    const auto build = [] {
        // Touching both statics here keeps their construction out of whichever benchmark would
        // otherwise use them first.
        GetInput();
        GetQueryWorld();
        return true;
    };
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        // Both sides count one square per iteration, so the ratio compares like with like: 1/8
        // lets the build take eight times as long as the plain mesh.
        kor::bench::PrintRatioTable(runs, "squares per second, terrain build / plain grid mesh (above 1/8 meets the bound):",
                                    {{"BM_TerrainBuild", "BM_PlainGridMesh"}}, "items_per_second");
        kor::bench::PrintRatioTable(runs, "heights per second, ground query / direct reads (above 1/3 meets the bound):",
                                    {{"BM_GroundQuery", "BM_DirectBilinear"}}, "items_per_second");
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, build);
}
