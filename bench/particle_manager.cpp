// Particle manager: one frame's update of 2,000 systems holding about 200 particles each, on a worker
// pool of at least 4 threads against the single-thread switch (at most 0.4x on 4 or more cores); and
// the per-view sort of 10,000 particles in place against std::sort of an index array followed by
// gathering the twelve arrays into new ones (at most 1.2x).
#include "RatioReport.h"

#include "core/io/ByteReader.h"
#include "core/threadpool/ThreadPool.h"
#include "graphics/forgeline7/particles/ParticleEnvironment.h"
#include "graphics/forgeline7/particles/ParticleSystem.h"
#include "graphics/forgeline7/particles/ParticleSystemManager.h"
#include "graphics/forgeline7/particles/testing/ParticleDefinitionWriter.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>
#include <thread>

namespace {

using namespace kor;
using namespace kor::graphics;

// Times two particle jobs, each against a reference. ManagerWorld fills a manager with systems,
// runs it to a steady particle count and then steps it one frame per iteration, with the
// single-thread switch as the one difference between the two runs. SortWorld keeps an unsorted
// copy of one emitter's arrays, which both sort benchmarks restore with the clock paused, so each
// iteration sorts the same input. The first pair is compared by wall-clock time.
constexpr int kBenchSystems = 2000;
constexpr float kBenchFrame = 1.0f / 60.0f;

// 200 particles a second living one second, spawned in a box: about 200 alive at steady state.
std::vector<std::uint8_t> BenchSystemDefinition()
{
    testing::EmitterSpec spec;
    spec.duration = 1.0f;
    testing::SpawnSpec spawn;
    spawn.start = {3, 0, {}, {}, {50.0f, 50.0f, 50.0f}};
    // 200 a second with a life of one second settles at about 200 alive, or some 400,000 over the
    // 2,000 systems. A frame of 1/60 s spawns between three and four per system.
    spawn.count = 200.0f;
    spawn.period = 1.0f;
    spawn.lifetimeMin = 1.0f;
    spawn.lifetimeMax = 1.0f;
    spec.operators = {testing::SpawnOperator(8, spawn), testing::GravityOperator(-10.0f, -20.0f)};
    return testing::ParticleDefinitionFile(8, "bench", 0, {spec});
}

std::int32_t BenchPoolThreads()
{
    // hardware_concurrency may return 0 when the count is unknown; the lower bound of 4 covers
    // that case as well as small machines.
    return std::max<std::int32_t>(4, static_cast<std::int32_t>(std::thread::hardware_concurrency()));
}

struct ManagerWorld {
    explicit ManagerWorld(bool singleThread) : pool(BenchPoolThreads(), "BenchParticles"), manager(&pool)
    {
        // Set before the systems are created and warmed up, so the warm-up already runs in the
        // mode to be timed. The pool exists in both modes.
        manager.SetSingleThread(singleThread);
        // The id 1 is the link to the systems: each record below names its definition by the same
        // number.
        manager.LoadDefinition(1, BenchSystemDefinition());
        for (int i = 0; i < kBenchSystems; ++i) {
            ParticleAttachmentState record;
            record.m_attachment = MakeShared<ParticleAttachmentRecord>();
            record.m_attachment->definitionId = 1;
            // Lays the systems out 50 to a row, 200 units apart. System 123 is in column 23 of row
            // 2, at x = 4600 and z = 400.
            record.m_transform.SetGroup(3, {static_cast<float>(i % 50) * 200.0f, 0.0f,
                                            static_cast<float>(i / 50) * 200.0f, 1.0f});
            systems.push_back(manager.CreateSystem(std::move(record)));
        }
        // Steady state: a second and a half of frames.
        for (int frame = 0; frame < 90; ++frame)
            Step();
    }
    // Moves the clock on and publishes it before the update, so the update runs with the time of
    // its own frame.
    void Step()
    {
        seconds += kBenchFrame;
        SetParticleFrameSeconds(seconds);
        manager.Update(kBenchFrame);
    }
    // Declared before the manager, which takes its address: members are built in this order and
    // destroyed in reverse, so the pool outlives the manager.
    ThreadPool pool;
    ParticleSystemManager manager;
    std::vector<shared_ptr<ParticleSystem>> systems;
    float seconds = 0.0f;
};

void RunManagerUpdates(benchmark::State& state, bool singleThread)
{
    // Built outside the timed loop, which keeps loading, creation and the 90 warm-up frames out of
    // the result.
    ManagerWorld world(singleThread);
    for (auto _ : state)
        world.Step();
    // Lets a reader check that both modes carried a similar load.
    state.counters["particles"] = static_cast<double>(world.manager.CountParticles());
}

void BM_ManagerUpdatePool(benchmark::State& state) { RunManagerUpdates(state, false); }
void BM_ManagerUpdateSingleThread(benchmark::State& state) { RunManagerUpdates(state, true); }

// ---- Sorting --------------------------------------------------------------------------------------

constexpr std::size_t kSortParticles = 10000;

struct SortWorld {
    SortWorld()
    {
        const std::vector<std::uint8_t> bytes = testing::ParticleDefinitionFile(8, "sort", 0, {testing::EmitterSpec{}});
        shared_ptr<ParticleSystemDefinition> definition = MakeShared<ParticleSystemDefinition>();
        io::ByteReader reader(bytes.data(), bytes.size());
        definition->Decode(reader);
        system = std::make_unique<ParticleSystem>(std::move(definition), ParticleAttachmentState{});
        std::mt19937 random(3);
        std::uniform_real_distribution<float> place(-1000.0f, 1000.0f);
        ParticleArrays& p = system->m_emitters[0].m_particles;
        for (std::size_t i = 0; i < kSortParticles; ++i) {
            const float t = static_cast<float>(i);
            // The index t goes into several attributes, so the particles differ in more than
            // position. Their z lies between 2000 and 4000.
            p.AddParticle(t, 0.5f, 2.0f, {place(random), place(random), place(random) + 3000.0f}, {t, 0.0f, 0.0f},
                          {0.0f, 1.0f, 0.0f}, 10.0f, 10.0f, 0xFFFFFFFFu, 0, t, 0, t);
        }
        original = p;
        view.SetGroup(3, {0.0f, 0.0f, 100.0f, 1.0f});
    }
    std::unique_ptr<ParticleSystem> system;
    ParticleArrays original;
    math::Matrix4 view;
};

void BM_SortInPlace(benchmark::State& state)
{
    SortWorld world;
    ParticleArrays& p = world.system->m_emitters[0].m_particles;
    for (auto _ : state) {
        state.PauseTiming();
        p = world.original;
        // The arrays were replaced behind the system's back. With a sort result still cached for
        // this unchanged view, the next SortForView could return without sorting.
        world.system->InvalidateSortCache();
        state.ResumeTiming();
        benchmark::DoNotOptimize(world.system->SortForView(world.view));
    }
}

// Puts the elements in the given order through a new array: order {2, 0, 1} turns {a, b, c} into
// {c, a, b}. The allocation on each call is part of the reference's cost.
template <class T>
void GatherBenchArray(kor::graphics::ParticleVector<T>& array, const std::vector<std::uint32_t>& order)
{
    kor::graphics::ParticleVector<T> out(array.size());
    for (std::size_t j = 0; j < order.size(); ++j)
        out[j] = array[order[j]];
    array.swap(out);
}

// The same keys, then std::sort of an index array and a new array per attribute.
void BM_SortIndicesAndGather(benchmark::State& state)
{
    SortWorld world;
    ParticleArrays& p = world.system->m_emitters[0].m_particles;
    // The view's third column: its dot product with (x, y, z, 1) is the view-space depth of a
    // point.
    const math::Vector4 plane{world.view.m[0][2], world.view.m[1][2], world.view.m[2][2], world.view.m[3][2]};
    std::vector<float> keys(kSortParticles);
    std::vector<std::uint32_t> order(kSortParticles);
    for (auto _ : state) {
        state.PauseTiming();
        p = world.original;
        state.ResumeTiming();
        for (std::size_t i = 0; i < p.Count(); ++i) {
            const ParticleVec4& v = p.m_positionsAndCreationTimes[i][0];
            keys[i] = std::fabs(plane.x * v.x + plane.y * v.y + plane.z * v.z + plane.w);
        }
        // Refilled each time, because the previous iteration left the indices sorted and std::sort
        // would start from that order.
        std::iota(order.begin(), order.end(), 0u);
        // Largest key first, so the farthest particle leads: keys {5, 9, 7} give the order {1, 2,
        // 0}. Equal keys may land in either order.
        std::sort(order.begin(), order.end(), [&keys](std::uint32_t a, std::uint32_t b) { return keys[a] > keys[b]; });
        GatherBenchArray(p.m_seeds, order);
        GatherBenchArray(p.m_normalisedAges, order);
        GatherBenchArray(p.m_ageRates, order);
        GatherBenchArray(p.m_velocitiesAndUVScrollOffsets, order);
        GatherBenchArray(p.m_rotations, order);
        GatherBenchArray(p.m_positionsAndCreationTimes, order);
        GatherBenchArray(p.m_offsets, order);
        GatherBenchArray(p.m_colours, order);
        GatherBenchArray(p.m_materialSlotsAndRotations, order);
        GatherBenchArray(p.m_uvAnimationData, order);
        GatherBenchArray(p.m_upAxes, order);
        // This array can be empty, and gathering it would then index past its end, since order
        // still has an entry per particle.
        if (!p.m_forwardAxes.empty())
            GatherBenchArray(p.m_forwardAxes, order);
        benchmark::DoNotOptimize(p.m_seeds.data());
    }
}

}  // namespace

// Wall-clock time is needed because the pool's work happens on other threads, which the main
// thread's CPU time leaves out. It also adds the "/real_time" suffix that the names in main carry.
BENCHMARK(BM_ManagerUpdatePool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ManagerUpdateSingleThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortInPlace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortIndicesAndGather)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs,
                                    "time per frame, pool / single thread (at most 0.4 meets the bound on 4 or more cores):",
                                    {{"BM_ManagerUpdatePool/real_time", "BM_ManagerUpdateSingleThread/real_time"}});
        kor::bench::PrintRatioTable(runs, "time per sort of 10,000, in place / index sort and gather (at most 1.2):",
                                    {{"BM_SortInPlace", "BM_SortIndicesAndGather"}});
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios);
}
