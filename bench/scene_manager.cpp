// The scene manager's per-draw tile stacking and the pick under the pointer against plain forms of
// the same work: stacking 2,000 players and 1,024 NPCs on four levels against the same counting and
// resolving in std::unordered_map; picking over 2,048 drawn entities (half of them occluders) spread
// over the pool against the single-thread switch. A steady in-game tick counts its allocations
// (none is the bound).
#include <cstdio>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "AllocationScope.h"
#include "RatioReport.h"
#include "core/threadpool/ThreadPool.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/entities/manager/TileStacking.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "sk2client/services/MovingEntitySide.h"
#include "game/forgeline5/world/WorldObjectQuery.h"
#include "game/forgeline5/world/scene/OcclusionQuery.h"

namespace {

using kor::StackableEntity;
using kor::math::Vector3;

// Times tile stacking and pointer picking, each in two versions fed the same data, and counts the
// allocations of a steady tick. Standing, Drawn and SteadySceneSides implement the interfaces that
// the measured code calls, with answers held in fields or fixed in the code. Both stacking runs
// build a Crowd from one seed and both pick runs go through Pick, so the two rates in a ratio
// cover the same entities. Setup is done before each timed loop, and main prints the results from
// the recorded runs.
class Standing final : public StackableEntity {
public:
    Standing(Vector3 position, std::int32_t level, std::int16_t priority)
        : m_position(position), m_level(level), m_priority(priority)
    {
    }
    std::int32_t GetLevel() const override { return m_level; }
    Vector3 GetWorldPosition() const override { return m_position; }
    std::int32_t GetSizeTiles() const override { return 1; }
    std::int16_t GetStackPriority() const override { return m_priority; }
    void SetStackPriority(std::int16_t priority) override { m_priority = priority; }
    bool IsStackingExempt() const override { return false; }
    bool HasRouteAhead() const override { return false; }
    void SetStackedHidden(bool hidden) override { m_hidden = hidden; }
    bool IsHidden() const { return m_hidden; }

private:
    Vector3 m_position;
    std::int32_t m_level;
    std::int16_t m_priority;
    bool m_hidden = false;
};

// 2,000 players and 1,024 NPCs standing on tile centres of a 40 x 40 area around the player, on
// four levels, priorities 0 to 2.
struct Crowd {
    Crowd()
    {
        std::mt19937 random(91);
        // Forty tiles each way around tile 3200, where local stands: 1,600 tiles on each of four
        // levels for 3,024 entities, so some tiles hold several.
        std::uniform_int_distribution<int> tile(3180, 3219);
        std::uniform_int_distribution<int> level(0, 3);
        std::uniform_int_distribution<int> priority(0, 2);
        for (int i = 0; i < 3024; ++i)
            entities.emplace_back(Vector3{(static_cast<float>(tile(random)) + 0.5f) * 512.0f, 0.0f,
                                          (static_cast<float>(tile(random)) + 0.5f) * 512.0f},
                                  level(random), static_cast<std::int16_t>(priority(random)));
        // Pointers are taken only after the last emplace_back, because growth of the vector moves
        // its elements. For the same reason nothing may be added later, and a copied Crowd would
        // still point into the original.
        for (std::size_t i = 0; i < entities.size(); ++i)
            (i < 2000 ? players : npcs).push_back(&entities[i]);
    }
    std::vector<Standing> entities;
    std::vector<StackableEntity*> players;
    std::vector<StackableEntity*> npcs;
    const Vector3 local{3200.5f * 512.0f, 0.0f, 3200.5f * 512.0f};
};

void BM_TileStacking(benchmark::State& state)
{
    Crowd crowd;
    kor::TileStacking stacking;
    for (auto _ : state) {
        stacking.Update(&crowd.local, 1, crowd.players, crowd.npcs);
        benchmark::DoNotOptimize(crowd.entities.front().IsHidden());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(crowd.entities.size()));
}

// The same counting and resolving with the tile's priority and count in a hash map.
void BM_UnorderedMapStacking(benchmark::State& state)
{
    Crowd crowd;
    // Maps a tile to the highest priority seen there and the number of entities that have it. The
    // level is not part of the key, so the map is cleared for each level.
    std::unordered_map<std::uint32_t, std::pair<std::int16_t, std::int16_t>> tiles;
    tiles.reserve(1024);
    auto key = [&](const StackableEntity& e) {
        const Vector3 p = e.GetWorldPosition();
        // Taking off half a tile (256) turns a centre into the tile's corner before the division.
        // Tile 3180 gives x = -20; with z = 19 for tile 3219 the key is 339 * 641 + 300 = 217,599.
        // A row of 641 holds x from -320 to 320 without two tiles sharing a key.
        const std::int32_t x = static_cast<std::int32_t>(p.x - 256.0f) / 512 - 3200;
        const std::int32_t z = static_cast<std::int32_t>(p.z - 256.0f) / 512 - 3200;
        return static_cast<std::uint32_t>((z + 320) * 641 + (x + 320));
    };
    for (auto _ : state) {
        for (std::int32_t level = 0; level < 4; ++level) {
            tiles.clear();
            // The whole level is counted before any entity is resolved, players and NPCs together,
            // since a later one can still raise a tile's priority.
            for (const auto* list : {&crowd.players, &crowd.npcs})
                for (StackableEntity* e : *list) {
                    if (e->GetLevel() != level)
                        continue;
                    auto& tile = tiles[key(*e)];
                    // A new tile starts as {0, 0}, so an entity of priority 0 takes the second
                    // branch and makes the count 1. Priorities 1, 2, 2 on one tile give {1, 1},
                    // {2, 1}, {2, 2}.
                    if (tile.first < e->GetStackPriority())
                        tile = {e->GetStackPriority(), 1};
                    else if (tile.first == e->GetStackPriority())
                        ++tile.second;
                }
            for (const auto* list : {&crowd.players, &crowd.npcs})
                for (StackableEntity* e : *list) {
                    if (e->GetLevel() != level)
                        continue;
                    auto& tile = tiles[key(*e)];
                    // With {2, 2} from the example above, the entity of priority 1 is hidden, the
                    // first of priority 2 is hidden and lowers the count to 1, and the second is
                    // shown. So one entity per tile stays visible: the last of the top priority in
                    // list order, with NPCs after players.
                    const bool hidden = tile.first != e->GetStackPriority() || tile.second > 1;
                    if (tile.first == e->GetStackPriority() && tile.second > 1)
                        --tile.second;
                    e->SetStackedHidden(hidden);
                }
        }
        benchmark::DoNotOptimize(crowd.entities.front().IsHidden());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(crowd.entities.size()));
}

// A drawn entity with a circle on screen; occluders answer their precise test after a little work.
class Drawn final : public kor::game::SceneObject {
public:
    Drawn(float x, float y, bool occluder) : SceneObject(nullptr, 1, 0), m_x(x), m_y(y), m_occluder(occluder) {}
    bool GetScreenShape(ScreenShape& out) const override
    {
        out = {false, m_x, m_y, 0.0f, 0.0f, 40.0f};
        return true;
    }
    Vector3 GetPosition() const override { return {}; }
    bool IsOccluder() const override { return m_occluder; }
    bool TestOcclusion(const kor::graphics::OcclusionQuery& query) override
    {
        // The sum depends on the query, so the loop cannot be worked out beforehand, and it writes
        // no member, so calls on several pool threads do not affect each other. The i & 7 terms
        // add up to 7,000, so the answer is true when 7,000 * x0 exceeds 2,000 * y1, rounding
        // aside.
        float sum = 0.0f;
        for (int i = 0; i < 2000; ++i)
            sum += query.x0 * static_cast<float>(i & 7) - query.y1;
        return sum > 0.0f;
    }

private:
    float m_x;
    float m_y;
    bool m_occluder;
};

// The seed is fixed, so both variants pick from the same 2,048 entities in the same order, with
// every second one an occluder.
void Pick(benchmark::State& state, bool single)
{
    kor::game::WorldContext context;
    auto world = kor::game::World::Create(context, {}, 3, 0, 0, 0, 0, {});
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(380.0f, 620.0f);
    for (int i = 0; i < 2048; ++i)
        world->GetFrameObjects().push_back(
            kor::MakeShared<Drawn>(coordinate(random), coordinate(random), i % 2 == 0));
    kor::ThreadPool& pool = kor::game::WorldObjectQuery::GetPool();
    // The switch is static and outlasts this run, so it is set back below for whatever uses the
    // query next.
    kor::game::WorldObjectQuery::SetSingleThread(single);
    kor::game::PickList out;
    for (auto _ : state) {
        kor::game::WorldObjectQuery::CollectInRect(out, 1, *world, 500, 500, 3, 1000, 1000, {0, 0, 1000, 1000}, {},
                                                   pool);
        benchmark::DoNotOptimize(out.size());
    }
    kor::game::WorldObjectQuery::SetSingleThread(false);
    world->GetFrameObjects().clear();
    world->ResetFrameLists();
    state.SetItemsProcessed(state.iterations() * 2048);
}

void BM_PickOverPool(benchmark::State& state) { Pick(state, false); }
void BM_PickSingleThread(benchmark::State& state) { Pick(state, true); }

// The scene manager's sides of a steady in-game tick: the local player stands still, the entity
// step animates 256 models (each lists itself in the tick's animated models, which the tick's first
// step releases), the other steps have nothing to do.
class SteadySceneSides final : public kor::SceneManagerSides {
public:
    SteadySceneSides()
    {
        for (int i = 0; i < 256; ++i)
            models.push_back(kor::MakeShared<kor::EntityAnimatedModel>());
        // The middle of square 51, counted in squares of 64 tiles of 512 units: 51.5 * 64 is tile
        // 3296. This lies between the 50 and 52 that the benchmark passes to CreateWorld.
        player.position = {51.5f * 64.0f * 512.0f, 0.0f, 51.5f * 64.0f * 512.0f};
        player.hasEntity = true;
    }
    void ReleaseAnimatedModels() override { kor::TickAnimatedModels().Release(); }
    float GetFrameSeconds() override { return 0.02f; }
    void TickPlayers(std::uint32_t, bool) override {}
    void TickNpcs(std::uint32_t) override
    {
        // The one Tick step with work: on every tick it refills the list that
        // ReleaseAnimatedModels emptied, which gives the allocation count something to catch.
        for (const kor::shared_ptr<kor::EntityAnimatedModel>& model : models)
            model->SetSharedResource({});
    }
    void TickProjectiles(std::uint32_t, std::uint32_t) override {}
    void TickGroundItems() override {}
    void TickSpotAnims(std::uint32_t) override {}
    void ApplyLocationChanges() override {}
    void TickHintsAndPaths() override {}
    void TickWorldMarkers() override {}
    void UpdateWorldScene(kor::game::World&, std::uint32_t) override {}
    void FinishWorldTick(kor::game::World&) override {}
    std::optional<kor::SceneLocalPlayer> GetLocalPlayer() override { return player; }
    bool IsCameraFollowingEntity() override { return true; }
    bool IsRenderDeviceReady() override { return true; }
    std::int32_t GetMainState() override { return kor::kSceneStateInGame; }
    std::uint64_t NowMs() override { return 0; }
    void RebuildCameras() override {}
    void RebaseAreas(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    const kor::LoadResult& GetZoneValue(kor::shared_ptr<kor::game::RegionChunkMap>&,
                                        const kor::game::TilePosition&) override
    {
        return kor::LoadResult::Failed();
    }
    kor::shared_ptr<kor::game::Entity> GetNpcHandle(std::int32_t) override { return {}; }
    kor::shared_ptr<kor::game::Entity> GetPlayerHandle(std::int32_t) override { return {}; }
    bool IsCameraOptionOn() override { return false; }
    void ResetDefinitionLoaders() override {}
    void DropGameStream() override {}

    std::vector<kor::shared_ptr<kor::EntityAnimatedModel>> models;
    kor::SceneLocalPlayer player;
};

// The scene manager's tick in state 30 over a current world, after enough ticks to settle.
void BM_SteadyInGameTick(benchmark::State& state)
{
    kor::game::WorldContext context;
    kor::game::WorldInstanceHolder holder(context);
    holder.CreateWorld({}, 50, 50, 52, 52);
    SteadySceneSides sides;
    // The manager gets the sides by reference and the holder by address; both are declared first
    // and so are destroyed after it.
    kor::ClientSceneManager manager(sides, &holder);
    manager.OnMainStateChanged(20, kor::kSceneStateInGame);
    std::uint32_t tick = 1;
    // The first 100 ticks run before the allocation scope opens, so one-time growth is not
    // counted; the timed loop goes on from tick 101.
    for (; tick <= 100; ++tick)
        manager.Tick(tick, tick, true);
    std::uint64_t ticks = 0;
    kor::bench::AllocationScope allocations;
    for (auto _ : state) {
        manager.Tick(tick, tick, true);
        ++tick;
        ++ticks;
    }
    state.counters["allocs/tick"] = static_cast<double>(allocations.Count()) / static_cast<double>(ticks);
    // The list is released at the start of a tick, so the last tick's 256 models are still in it
    // and would stay listed after this function.
    kor::TickAnimatedModels().Release();
    holder.Reset();
}

BENCHMARK(BM_TileStacking);
BENCHMARK(BM_UnorderedMapStacking);
// Wall time, because work done on the pool's threads does not show in the CPU time of the calling
// thread.
BENCHMARK(BM_PickOverPool)->UseRealTime();
BENCHMARK(BM_PickSingleThread)->UseRealTime();
BENCHMARK(BM_SteadyInGameTick);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs,
                                    "entities per second, tile stacking / unordered_map (at least 1 meets the bound):",
                                    {{"BM_TileStacking", "BM_UnorderedMapStacking"}}, "items_per_second");
        kor::bench::PrintRatioTable(runs,
                                    "entities per second, pick over the pool / single thread (at least 1/0.6 = 1.67 "
                                    "meets the bound on four or more cores):",
                                    {{"BM_PickOverPool", "BM_PickSingleThread"}}, "items_per_second");
        // The pointer is null when the run is not among the records, for example after a filter on
        // the command line; the line is then left out.
        if (const kor::bench::RecordedRun* tick = kor::bench::FindRun(runs, "BM_SteadyInGameTick"))
            std::printf("allocations per steady in-game tick (0 meets the bound): %g\n", tick->Counter("allocs/tick"));
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios);
}
