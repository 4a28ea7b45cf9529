// Square loading against what it must at least do: 10,000 placements sorted into the 16 scenery
// containers of a square (detail groups chosen with roof scans through the tile-flag interface, the
// containers' scene nodes made) against a bucket pass over the same records with the flags read
// from a flat array; and the ticks a 3 x 3 region with instant content takes to load fully through
// the square load step against the calls the step's design needs (three a square: the terrain build
// started; taken, with the containers made; done), with the main-thread time per tick.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "RatioReport.h"
#include "content/assets/AssetWorkerPool.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/SquareLoader.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"

namespace {

using namespace kor::game;

constexpr int kPlacements = 10000;
constexpr std::int32_t kSquareX = 50;
constexpr std::int32_t kSquareZ = 51;

// Tile flags of one square's level 0 from a flat array, answered through the interface (-1 outside).
class FlatTileFlags final : public WorldTileFlags {
public:
    FlatTileFlags()
    {
        std::mt19937 random(7);
        for (auto& flag : flags)
            flag = random() % 3 == 0 ? 0 : kRoofed;
    }
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const override
    {
        const std::int32_t x = tileX - kSquareX * 64;
        const std::int32_t z = tileZ - kSquareZ * 64;
        if (level != 0 || x < 0 || z < 0 || x >= 64 || z >= 64)
            return -1;
        return flags[static_cast<std::size_t>(x * 64 + z)];
    }
    std::int32_t flags[64 * 64];
};

struct PlacementSet {
    PlacementList placements;
    PlacementSet()
    {
        std::mt19937 random(11);
        const std::uint8_t shapes[] = {10, 10, 10, 11, 0, 4, 22, 12};
        for (int i = 0; i < kPlacements; ++i) {
            auto placement = kor::MakeShared<SceneryPlacement>();
            placement->locationId = i;
            placement->level = 0;
            placement->tileX = static_cast<std::int32_t>(random() % 64);
            placement->tileZ = static_cast<std::int32_t>(random() % 64);
            placement->shape = shapes[random() % 8];
            placement->rotation = static_cast<std::uint8_t>(random() % 4);
            SceneryPlacementDefinition definition;
            definition.sizeX = 1 + static_cast<std::int32_t>(random() % 3);
            definition.sizeZ = 1 + static_cast<std::int32_t>(random() % 2);
            placement->definition = kor::MakeShared<SceneryPlacementDefinition>(definition);
            placements.push_back(placement);
        }
    }
};

const PlacementSet& GetPlacements()
{
    static const PlacementSet set;
    return set;
}

const FlatTileFlags& GetFlags()
{
    static const FlatTileFlags flags;
    return flags;
}

void BM_KorDistributePlacements(benchmark::State& state)
{
    SceneryServices services;
    services.tileFlags = &GetFlags();
    const PlacementList& placements = GetPlacements().placements;
    for (auto _ : state) {
        // As the square load step does: one pass splitting the placements by cell, then the
        // containers.
        const std::vector<PlacementList> cells = SceneryContainer::SplitByCell(placements, 16, 4);
        std::vector<std::unique_ptr<SceneryContainer>> containers;
        containers.reserve(16);
        for (std::int32_t i = 0; i < 4; ++i)
            for (std::int32_t j = 0; j < 4; ++j)
                containers.push_back(std::make_unique<SceneryContainer>(
                    services, kor::graphics::SceneNode::Create(8), kor::shared_ptr<WorldServices>(), kSquareX, kSquareZ,
                    i * 16, j * 16, i * 16 + 15, j * 16 + 15, cells[static_cast<std::size_t>(i * 4 + j)]));
        benchmark::DoNotOptimize(containers.back()->GetGroup(0).entries.size());
    }
    state.SetItemsProcessed(state.iterations() * kPlacements);
}

// The same records into 16 buckets of five groups, the group rule inline over the flat flags.
void BM_BucketPlacements(benchmark::State& state)
{
    const PlacementList& placements = GetPlacements().placements;
    const std::int32_t* flags = GetFlags().flags;
    struct Entry {
        kor::shared_ptr<SceneryPlacement> location;
        std::int32_t height;
        std::uint8_t footprint;
        std::uint8_t contour;
    };
    for (auto _ : state) {
        std::vector<std::vector<Entry>> buckets(16 * 5);
        for (const auto& placement : placements) {
            const SceneryPlacementDefinition& d = *placement->definition;
            std::uint8_t group = 0;
            const std::uint8_t shape = placement->shape;
            if (shape <= 3 || shape == 9 || shape == 23 || (shape >= 12 && shape <= 21)) {
                group = 2;
            } else if (!((shape >= 4 && shape <= 8) || shape == 22 || shape == 24)) {
                const bool single = d.sizeX == 1 && d.sizeZ == 1;
                const bool odd = placement->rotation & 1;
                const std::int32_t sx = odd ? d.sizeZ : d.sizeX, sz = odd ? d.sizeX : d.sizeZ;
                const std::int32_t x1 = std::min(placement->tileX + sx, 63), z1 = std::min(placement->tileZ + sz, 63);
                for (std::int32_t x = std::max(placement->tileX - 1, 0); x <= x1 && group == 0; ++x)
                    for (std::int32_t z = std::max(placement->tileZ - 1, 0); z <= z1; ++z)
                        if ((flags[x * 64 + z] & WorldTileFlags::kRoofed) == 0) {
                            group = single ? 0 : 2;
                            break;
                        }
            }
            placement->detailGroup = group;
            const std::int32_t cell = (placement->tileX / 16) * 4 + placement->tileZ / 16;
            buckets[static_cast<std::size_t>(cell * 5 + group)].push_back({placement, SceneryGroupEntry::kHeightUnknown, 0, 255});
        }
        benchmark::DoNotOptimize(buckets[0].size());
    }
    state.SetItemsProcessed(state.iterations() * kPlacements);
}

// A terrain whose build is taken on the second call, as a real one's is at the earliest.
class InstantTerrain final : public MapSquareTerrain {
public:
    using MapSquareTerrain::MapSquareTerrain;
    bool ScheduleBuild(kor::AssetWorkerPool&, std::int32_t, kor::config::DefinitionManager*) override
    {
        return ++m_calls >= 2;
    }

private:
    std::int32_t m_calls = 0;
};

class NullRenderer final : public WorldRendererSide {
public:
    bool IsLightProbeFeatureOn() const override { return false; }
    void QueueSquareLightProbes(std::uint8_t, std::uint8_t) override {}
    std::size_t GetLightProbeBacklog() const override { return 0; }
    void ClearDrawLists() override {}
    void DropSky() override {}
    void ClearLightProbeQueue() override {}
    void ClearPointLights() override {}
    void ReleaseLightingEnvironment() override {}
};

// Three calls a square (the build started; the build taken and the containers made, which report
// their areas as changed; done): the wanted squares step together, so the design needs three ticks.
constexpr double kDesignTicks = 3.0;

void BM_KorRegionTicksToLoaded(benchmark::State& state)
{
    kor::AssetWorkerPool pool(1);
    NullRenderer renderer;
    SquareLoaderContext context;
    context.jobs = &pool;
    context.makeTerrain = [](MapSquare& square, kor::graphics::SceneNode* node, const MapSquareTerrainInput& input) {
        return std::make_unique<InstantTerrain>(node, square.GetOwnerWorld(), input);
    };
    SquareLoader loader(context);
    WorldContext worldContext;
    worldContext.renderer = &renderer;
    worldContext.loadStep = &loader;
    const kor::math::Vector3 focus{51.5f * 32768, 0, 51.5f * 32768};
    double ticks = 0;
    double runs = 0;
    for (auto _ : state) {
        kor::shared_ptr<World> world = World::Create(worldContext, {}, 3, 50, 50, 52, 52, {});
        world->SetDrawDistanceSetting(0);
        std::int32_t tick = 0;
        // The scene manager empties the changed areas after every tick.
        while (tick < 100 && world->UpdateFocus(true, focus, nullptr, 0) < 100) {
            world->GetChangedAreas().clear();
            ++tick;
        }
        ticks += tick + 1;
        runs += 1;
        state.PauseTiming();
        world->ResetFrameLists();
        state.ResumeTiming();
    }
    state.counters["ticks"] = ticks / runs;
}

BENCHMARK(BM_KorDistributePlacements)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BucketPlacements)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KorRegionTicksToLoaded)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ours / reference (time; goal at most 4):",
                                {{"BM_KorDistributePlacements", "BM_BucketPlacements"}});
    if (const kor::bench::RecordedRun* run = kor::bench::FindRun(runs, "BM_KorRegionTicksToLoaded")) {
        const double ticks = run->Counter("ticks");
        std::printf("3 x 3 region: %.0f ticks to 100 %% (design %.0f), %.3f ms main thread a tick\n", ticks,
                    kDesignTicks, run->realTime / 1000.0 / ticks);
        kor::bench::PrintSummaryRow("square load ticks / design ticks", ticks / kDesignTicks, 1.5, false);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
