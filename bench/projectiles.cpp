// The projectile list's turnover: each round spawns 100 projectiles, steps them once (their
// cycles become absolute) and expires them all on the next step, for 10,000 rounds. The list takes
// its entities from the projectile pool and its nodes from a fixed block; the reference keeps the
// same entities in a std::list of unique_ptr made with new and destroyed with delete. Prints the
// ratio pool / reference (at most 1 wanted) and the heap calls per round of the pooled list once
// warm (0 wanted).
#include "CHeapCounter.h"
#include "RatioReport.h"

#include "game/forgeline5/entities/PlacedNode.h"
#include "game/forgeline5/entities/Projectile.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <list>
#include <memory>

namespace {

using kor::shared_ptr;
using kor::game::ProjectileEntity;
using kor::game::ProjectileLaunch;

constexpr int kPerRound = 100;
constexpr int kRounds = 10000;

// A flat world without roofs, entities or graphics: the flight alone.
struct FlatEnvironment final : kor::game::ProjectileEnvironment {
    shared_ptr<kor::game::WorldServices> world = kor::game::testing::RootedWorld::Make();

    kor::game::Entity* FindNpc(std::uint16_t) override { return nullptr; }
    kor::game::Entity* FindPlayer(std::uint16_t) override { return nullptr; }
    shared_ptr<kor::game::WorldServices> GetCurrentWorld() override { return world; }
    std::int32_t GetGroundHeight(std::int32_t, float, float) override { return 0; }
    std::int32_t GetGroundLevelAt(const kor::game::SceneObject& object, const kor::math::Vector3&) override
    {
        return object.GetLevel();
    }
    std::int32_t FindRoofLevelBelow(std::int32_t, std::int32_t, std::int32_t) override { return 4; }
    bool IsRoofSearchOn() override { return false; }
    std::int32_t GetVisibleLevelLimit() override { return 3; }
    bool IsInRoofArea(std::int32_t, std::int32_t, std::int32_t) override { return false; }
    kor::game::SpotAnimServices* GetGraphicServices() override { return &graphics; }

    // A graphic without a sequence whose model fails: the projectile flies without one.
    struct ModelLessGraphics final : kor::game::SpotAnimServices {
        struct NoSequences final : kor::game::SequenceSource {
            Lookup FindSequence(std::int32_t, kor::game::SequenceInfo&) override { return Lookup::Missing; }
            void LoadFrames(std::int32_t, const shared_ptr<kor::AssetObject>&, std::optional<std::uint8_t>,
                            kor::game::FrameLoad&) override
            {
            }
            void AgeCaches(std::int32_t) override {}
        };
        const kor::LoadResult& FindEffectAnim(std::int32_t, kor::game::EffectAnimInfo& info) override
        {
            info = {};
            return kor::LoadResult::Ready();
        }
        const kor::LoadResult& BuildModel(std::int32_t, shared_ptr<kor::game::AnimatedModel>&) override
        {
            return kor::LoadResult::Failed();
        }
        kor::game::SequenceSource& GetSequences() override { return sequences; }
        kor::game::SequenceGroupRegistry* GetGroups() override { return nullptr; }
        std::int32_t FindRoofLevelBelow(std::int32_t, std::int32_t, std::int32_t) override { return 4; }
        bool IsRoofSearchOn() override { return false; }
        std::int32_t GetVisibleLevelLimit() override { return 3; }
        bool IsInRoofArea(std::int32_t, std::int32_t, std::int32_t) override { return false; }
        void PlaySound(const kor::game::SpotAnimSoundPlay&) override {}

        NoSequences sequences;
    } graphics;
};

// Launch i of a round: from one point toward another, lasting one cycle.
ProjectileLaunch LaunchOf(int i)
{
    ProjectileLaunch launch;
    launch.graphic = 7;
    launch.startCycle = 0;
    launch.endCycle = 0;
    launch.startX = 3200 + i * 16;
    launch.startZ = 3200;
    launch.endX = 4200 + i * 16;
    launch.endZ = 4800;
    launch.startHeight = 40;
    launch.endHeight = 60;
    return launch;
}

void BM_PooledProjectileList(benchmark::State& state)
{
    FlatEnvironment environment;
    kor::game::ProjectileList list(environment);
    std::int32_t cycle = 0;
    std::uint64_t heapCalls = 0;
    bool warm = false;
    for (auto _ : state) {
        const std::uint64_t before = kor::bench::CHeapCalls();
        for (int i = 0; i < kPerRound; ++i)
            list.Spawn(LaunchOf(i));
        list.Tick(cycle, 0);
        list.Tick(cycle + 1, 0);
        cycle += 2;
        benchmark::DoNotOptimize(list.Size());
        // The first round fills the pools; from then on no round may reach the heap.
        if (warm)
            heapCalls += kor::bench::CHeapCalls() - before;
        warm = true;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPerRound);
    state.counters["heap_calls_per_round"] =
        state.iterations() > 1 ? static_cast<double>(heapCalls) / static_cast<double>(state.iterations() - 1) : 0.0;
}

// The reference: the same entities and steps, each made with new and kept in a std::list.
void BM_StdListProjectiles(benchmark::State& state)
{
    FlatEnvironment environment;
    struct Release {
        void operator()(ProjectileEntity* projectile) const
        {
            projectile->ReleaseFromWorld();
            delete projectile;
        }
    };
    std::list<std::unique_ptr<ProjectileEntity, Release>> list;
    auto tick = [&](std::int32_t at) {
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->HasExpired(at)) {
                it = list.erase(it);
                continue;
            }
            (*it)->Load(at);
            (*it)->Step(at, 0);
            ++it;
        }
    };
    std::int32_t cycle = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPerRound; ++i) {
            if (list.size() >= kor::game::ProjectileList::kMaxProjectiles)
                list.pop_front();
            kor::graphics::SceneNode* node = kor::game::CreateNodeUnder(environment.world->GetRootNode(), 0);
            auto* projectile = new ProjectileEntity(environment, node, environment.world, LaunchOf(i));
            node->SetOwner(projectile);
            list.emplace_back(projectile);
        }
        tick(cycle);
        tick(cycle + 1);
        cycle += 2;
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPerRound);
}

BENCHMARK(BM_PooledProjectileList)->Iterations(kRounds)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StdListProjectiles)->Iterations(kRounds)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs,
                                "100 projectile spawns and expiries a round (time, pooled list / std::list with new "
                                "and delete; at most 1 wanted):",
                                {{"BM_PooledProjectileList", "BM_StdListProjectiles"}});
    if (const kor::bench::RecordedRun* pooled = kor::bench::FindRun(runs, "BM_PooledProjectileList"))
        std::printf("pooled list heap calls per round once warm: %.2f (0 wanted)\n",
                    pooled->Counter("heap_calls_per_round"));
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
