// Model and animation building: a cached builder call against a bare map lookup with a handle
// copy, and the parallel bake of a skeletal clip against baking it on one thread.
#include "RatioReport.h"
#include "SequenceBakeTiming.h"

#include "core/ObjectPool.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/SkyBoxType.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/FakeSequenceLoaders.h"
#include "game/forgeline5/config/testing/ModelBuildHarness.h"
#include "game/forgeline5/config/testing/RecordWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint32_t kBakeFrames = 1000;
constexpr std::uint32_t kWorkPerFrame = 20000;

using kor::bench::UsableCores;

// A sky box whose model is cached: every call finds it and hands it to the slot.
void BM_KorCachedBuilderCall(benchmark::State& state)
{
    kor::testing::ModelBuildHarness h;
    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor descriptor;
    kor::config::SkyBoxTypeList list(nullptr, nullptr, content, descriptor, kor::config::TypeDescriptor{29, 0, 0});
    auto sky = kor::MakeShared<kor::config::SkyBoxType>(&list, 3);
    sky->modelId = 40;
    kor::util::AsyncModel slot;
    sky->GetModel(h.Context(), slot);
    h.Finish(0);
    kor::util::AsyncModel other;
    if (!sky->GetModel(h.Context(), other).IsReady())
        state.SkipWithError("not cached");
    for (auto _ : state) {
        const kor::LoadResult& result = sky->GetModel(h.Context(), other);
        benchmark::DoNotOptimize(&result);
        benchmark::DoNotOptimize(other.resource.Get());
    }
}

void BM_StdCachedBuilderCall(benchmark::State& state)
{
    kor::testing::ModelBuildHarness h;
    std::unordered_map<std::uint64_t, kor::shared_ptr<kor::graphics::AssetModel>> map;
    for (std::uint64_t key = 0; key < 4; ++key)
        map.emplace(key, h.renderer.CreateModel());
    kor::shared_ptr<kor::graphics::AssetModel> held;
    std::uint64_t key = 3;
    benchmark::DoNotOptimize(key);
    for (auto _ : state) {
        auto it = map.find(key);
        if (it != map.end())
            held = it->second;
        benchmark::DoNotOptimize(held.Get());
    }
}

// The bakes of a clip of 1,000 frames: on a pool with one thread per usable core (at most 8), from
// the first request until the load starts; on one thread; and on bare threads taking equal shares
// (what the machine's free cores give a plain split at the time).
struct BakeRig {
    const std::int32_t threads = std::min(UsableCores(), 8);
    kor::testing::FakeSequenceLoaders loaders{threads};
    kor::FakeAssetGpu gpu;
    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor descriptor;
    kor::config::SeqTypeList list{nullptr,
                                  nullptr,
                                  content,
                                  descriptor,
                                  kor::config::TypeDescriptor{12, 7, 0},
                                  kor::config::SeqTypeList::Setup{},
                                  nullptr};
    const std::vector<std::uint8_t> record = kor::config::testing::RecordWriter().U8(25).U16(5).End().Take();
    std::int32_t nextId = 0;
    kor::testing::FakeSkeletalClip clip{5, 0, kBakeFrames};
    std::vector<kor::shared_ptr<kor::AssetObject>> frames = std::vector<kor::shared_ptr<kor::AssetObject>>(kBakeFrames);

    BakeRig()
    {
        loaders.clipEndFrame = kBakeFrames;
        loaders.clipWorkPerFrame = kWorkPerFrame;
        list.GetResources().SetLoaders(&loaders);
        clip.workPerFrame = kWorkPerFrame;
    }

    double PoolBake() { return kor::bench::TimeSequenceBake(list, record, &gpu, nextId++); }

    void BakeFrames(std::uint32_t first, std::uint32_t step)
    {
        kor::game::BakeWorkArea work;
        for (const std::size_t keys : clip.GetChannelKeyCounts())
            work.emplace_back(keys, 0.0f);
        for (std::uint32_t j = first; j < kBakeFrames; j += step) {
            auto frame = kor::ObjectPool<kor::game::BakedFrame>::MakeShared();
            clip.BakeFrame(static_cast<std::int32_t>(j), work, std::nullopt, *frame);
            frames[j] = std::move(frame);
        }
    }

    double OneThreadBake()
    {
        const auto start = std::chrono::steady_clock::now();
        BakeFrames(0, 1);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double BareThreadsBake()
    {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (std::int32_t t = 0; t < threads; ++t)
            workers.emplace_back([this, t] { BakeFrames(static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(threads)); });
        for (std::thread& worker : workers)
            worker.join();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// Made on first use, released before the process's pools go at exit.
std::unique_ptr<BakeRig>& BakeRigHolder()
{
    static std::unique_ptr<BakeRig> rig;
    return rig;
}

BakeRig& GetBakeRig()
{
    if (!BakeRigHolder())
        BakeRigHolder() = std::make_unique<BakeRig>();
    return *BakeRigHolder();
}

enum class BakeSide { Pool, OneThread, BareThreads };

// The three bakes run in every iteration, one after the other, so that the machine's load falls on
// all alike; each benchmark reports the time of its own side.
void RunBakes(benchmark::State& state, BakeSide side)
{
    BakeRig& rig = GetBakeRig();
    std::vector<double> poolSpeedUps;
    std::vector<double> bareSpeedUps;
    for (auto _ : state) {
        const double pool = rig.PoolBake();
        const double one = rig.OneThreadBake();
        const double bare = rig.BareThreadsBake();
        state.SetIterationTime(side == BakeSide::Pool ? pool : side == BakeSide::OneThread ? one : bare);
        poolSpeedUps.push_back(one / pool);
        bareSpeedUps.push_back(one / bare);
    }
    // The bakes of one iteration ran back to back under the same load: the medians of their
    // speed-ups move far less with the machine's load than the ratio of two runs' means.
    for (auto* values : {&poolSpeedUps, &bareSpeedUps}) {
        if (values->empty())
            return;
        std::nth_element(values->begin(), values->begin() + static_cast<std::ptrdiff_t>(values->size() / 2),
                         values->end());
    }
    state.counters["speed_up_median"] = poolSpeedUps[poolSpeedUps.size() / 2];
    state.counters["bare_speed_up_median"] = bareSpeedUps[bareSpeedUps.size() / 2];
    state.counters["threads"] = rig.threads;
    if (const auto* clip = rig.loaders.ClipOf(5))
        state.counters["bake_threads"] = static_cast<double>(clip->GetBakeThreadCount());
}

void BM_KorPoolBake(benchmark::State& state) { RunBakes(state, BakeSide::Pool); }
void BM_OneThreadBake(benchmark::State& state) { RunBakes(state, BakeSide::OneThread); }
void BM_BareThreadsBake(benchmark::State& state) { RunBakes(state, BakeSide::BareThreads); }

BENCHMARK(BM_KorCachedBuilderCall);
BENCHMARK(BM_StdCachedBuilderCall);
BENCHMARK(BM_KorPoolBake)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_OneThreadBake)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);
BENCHMARK(BM_BareThreadsBake)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ours / reference (time; goal at most 3):",
                                {{"BM_KorCachedBuilderCall", "BM_StdCachedBuilderCall"}});
    const auto* pooled = kor::bench::FindRun(runs, "BM_KorPoolBake");
    const auto* single = kor::bench::FindRun(runs, "BM_OneThreadBake");
    const auto* bare = kor::bench::FindRun(runs, "BM_BareThreadsBake");
    if (pooled && single && pooled->realTime > 0) {
        const double cores = std::min(UsableCores(), 8);
        std::printf("bake speed-up on the pool: %.2f (goal at least %.2f = 0.5 x %g cores)\n",
                    single->realTime / pooled->realTime, 0.5 * cores, cores);
        if (bare && bare->realTime > 0)
            std::printf("  for scale, equal shares on bare threads: %.2f\n", single->realTime / bare->realTime);
        std::printf("  median of the same iterations: %.2f on the pool, %.2f on bare threads (goal at least %.2f)\n",
                    pooled->Counter("speed_up_median"), pooled->Counter("bare_speed_up_median"), 0.5 * cores);
    }
    BakeRigHolder().reset();
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
