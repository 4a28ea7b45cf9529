// The per-tick work of 2,000 moving entities walking their routes in a flat world (ground and tile
// flags answered at once, no model: the animation player plays nothing): Tick, UpdateAnimation and
// UpdateTransform each, against the bare route step and glide evaluation of as many entities.
// Prints the share of the 20 ms tick the entities take on one core.
#include "RatioReport.h"

#include "game/forgeline5/entities/moving/PathingEntity.h"
#include "game/forgeline5/entities/testing/GroundedWorld.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <memory>
#include <vector>

namespace {

using kor::game::CoordFine;
using kor::game::MoveSpeed;

constexpr std::size_t kEntities = 2000;
constexpr std::uint64_t kTickMs = 20;

kor::shared_ptr<kor::game::WorldServices> MakeFlatWorld()
{
    auto world = kor::game::testing::GroundedWorld::Make();
    world->recordQuestions = false;
    return world;
}

struct BenchContext final : kor::game::PathingContext {
    // Both clocks come from this one field, which the benchmark loop moves on by kTickMs before
    // the entities run. They therefore agree, and stand still within a tick: 1,000 ms reads as
    // 1,000,000,000 ns for all entities.
    std::uint64_t ms = 1000;
    kor::shared_ptr<kor::game::WorldServices> world = MakeFlatWorld();
    std::uint64_t GetMilliseconds() const override { return ms; }
    std::uint64_t GetNanoseconds() const override { return ms * 1000000; }
    kor::shared_ptr<kor::game::WorldServices> GetCurrentWorld() const override { return world; }
};

// Each entity walks east along its own row, a tile ahead whenever its route runs short.
float RowZ(std::size_t i) { return 10240.0f + 512.0f * static_cast<float>(i % 200); }
// The remainder picks one of 200 rows and the quotient a column, so 2,000 entities fill ten
// columns of 200 with no two starting at the same spot. Entity 450 is in column 2 and row 50: x =
// 10240 + 2 * 2048 = 14336 and z = 10240 + 50 * 512 = 35840.
float StartX(std::size_t i) { return 10240.0f + 2048.0f * static_cast<float>(i / 200); }

void BM_MovingEntityTick(benchmark::State& state)
{
    BenchContext context;
    std::vector<std::unique_ptr<kor::game::PathingEntity>> entities;
    std::vector<float> nextX(kEntities);
    for (std::size_t i = 0; i < kEntities; ++i) {
        entities.push_back(std::make_unique<kor::game::PathingEntity>(
            context, kor::graphics::SceneNode::Create(0), context.world, static_cast<std::int8_t>(1), 0,
            static_cast<std::int32_t>(i)));
        entities.back()->MoveTo({0, StartX(i), 0.0f, RowZ(i)}, false);
        // nextX holds the x of the last step queued, not of the entity. It has to begin at the x
        // given to MoveTo, so that the first step lies one tile of 512 ahead.
        nextX[i] = StartX(i);
    }
    std::int32_t cycle = 0;
    for (auto _ : state) {
        ++cycle;
        context.ms += kTickMs;
        for (std::size_t i = 0; i < kEntities; ++i) {
            kor::game::PathingEntity& entity = *entities[i];
            // At most one step is added per entity and tick, and only below three, so the route
            // neither runs dry nor grows with the number of iterations.
            if (entity.GetFollower().GetCount() < 3) {
                nextX[i] += 512.0f;
                entity.AddRouteStep({0, nextX[i], 0.0f, RowZ(i)}, &MoveSpeed::Walk, false);
            }
            entity.Tick(cycle);
            entity.UpdateAnimation(cycle);
            entity.UpdateTransform(cycle);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntities));
}

// The reference walks the same rows with the same top-up rule and tick length. It keeps in its own
// arrays what an entity would hold, so the ratio shows what the rest of the entity costs. A change
// to the route in one benchmark has to be made in the other too.
void BM_FollowerAndGlide(benchmark::State& state)
{
    std::vector<std::unique_ptr<kor::game::RouteFollower>> followers;
    std::vector<kor::game::PositionLerp> glides(kEntities);
    std::vector<CoordFine> at(kEntities);
    std::vector<float> nextX(kEntities);
    for (std::size_t i = 0; i < kEntities; ++i) {
        followers.push_back(kor::game::RouteFollower::Create());
        at[i] = {0, StartX(i), 0.0f, RowZ(i)};
        nextX[i] = StartX(i);
    }
    std::uint64_t ms = 1000;
    double sink = 0.0;
    for (auto _ : state) {
        ms += kTickMs;
        for (std::size_t i = 0; i < kEntities; ++i) {
            if (followers[i]->GetCount() < 3) {
                nextX[i] += 512.0f;
                followers[i]->AddStep(at[i], {0, nextX[i], 0.0f, RowZ(i)}, &MoveSpeed::Walk);
            }
            kor::game::RouteAdvance result;
            float turn = 1.0f;
            followers[i]->NextPosition(result, at[i], turn, 1, ms);
            // The new position is fed back as the start of the next tick's step. Only x and z are
            // taken over; y stays 0 in the flat world.
            at[i].x = result.position.x;
            at[i].z = result.position.z;
            // These times are in nanoseconds, while the follower above takes milliseconds. The
            // evaluation is asked for 10 ms after the retarget, half a tick on, so it falls
            // between two retargets.
            glides[i].Retarget({at[i].x, at[i].y, at[i].z}, 40000000, ms * 1000000);
            sink += glides[i].Evaluate(ms * 1000000 + 10000000).x;
        }
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntities));
}

BENCHMARK(BM_MovingEntityTick)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_FollowerAndGlide)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "2,000 entities a tick, whole entity step / route step and glide alone:",
                                {{"BM_MovingEntityTick", "BM_FollowerAndGlide"}});
    if (const kor::bench::RecordedRun* tick = kor::bench::FindRun(runs, "BM_MovingEntityTick/real_time")) {
        // The multiplier is the number of units in a second, so the division gives seconds
        // whatever unit the benchmark was registered with. A tick of 1,500 microseconds is 1500 /
        // 1e6 = 0.0015 s, a share of 0.075.
        const double seconds = tick->realTime / benchmark::GetTimeUnitMultiplier(tick->unit);
        std::printf("share of the 20 ms tick: %.4f (budget 0.1)\n", seconds / 0.020);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
