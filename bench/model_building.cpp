// Model and animation building: a cached builder call against a bare map lookup with a handle
// copy, and the parallel bake of a skeletal clip against baking it on one thread.
#include "RatioReport.h"

#include "core/ObjectPool.h"
#include "game/forgeline5/config/SeqType.h"
#include "game/forgeline5/config/SkyBoxType.h"
#include "game/forgeline5/config/testing/FakeKx5Client.h"
#include "game/forgeline5/config/testing/FakeSequenceLoaders.h"
#include "game/forgeline5/config/testing/ModelBuildHarness.h"
#include "game/forgeline5/config/testing/RecordWriter.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <unordered_map>

namespace {

constexpr std::uint32_t kBakeFrames = 1000;
constexpr std::uint32_t kWorkPerFrame = 20000;

std::int32_t UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    return CPU_COUNT(&set);
}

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

// Bakes a clip of 1,000 frames on a pool with one thread per usable core (at most 8), from the
// first request until the load starts.
void BM_KorPoolBake(benchmark::State& state)
{
    const std::int32_t threads = std::min(UsableCores(), 8);
    kor::testing::FakeSequenceLoaders loaders(threads);
    loaders.clipEndFrame = kBakeFrames;
    loaders.clipWorkPerFrame = kWorkPerFrame;
    kor::FakeAssetGpu gpu;
    kor::AssetWorkerPool pool(0, &gpu);
    kor::config::testing::FakeKx5Client content;
    kor::config::ArchiveDescriptor descriptor;
    kor::config::SeqTypeList::Setup setup;
    kor::config::SeqTypeList list(nullptr, nullptr, content, descriptor, kor::config::TypeDescriptor{12, 7, 0}, setup,
                                  nullptr);
    list.GetResources().SetLoaders(&loaders);
    const std::vector<std::uint8_t> record = kor::config::testing::RecordWriter().U8(25).U16(5).End().Take();
    std::int32_t id = 0;
    for (auto _ : state) {
        auto sequence = kor::MakeShared<kor::config::SeqType>(&list, id++);
        kor::io::ByteReader reader(record);
        sequence->DecodeAll(reader);
        kor::util::AsyncAnimation request;
        while (!request.task) {
            kor::config::GetSequenceAnimation(*sequence, pool, request, 0, {}, std::nullopt);
            std::this_thread::sleep_for(std::chrono::microseconds(200));  // leave the cores to the bake
        }
    }
    state.counters["threads"] = threads;
    if (const auto* clip = loaders.ClipOf(5))
        state.counters["bake_threads"] = static_cast<double>(clip->GetBakeThreadCount());
}

void BM_OneThreadBake(benchmark::State& state)
{
    kor::testing::FakeSkeletalClip clip(5, 0, kBakeFrames);
    clip.workPerFrame = kWorkPerFrame;
    std::vector<kor::shared_ptr<kor::AssetObject>> frames(kBakeFrames);
    for (auto _ : state) {
        kor::game::BakeWorkArea work;
        for (const std::size_t keys : clip.GetChannelKeyCounts())
            work.emplace_back(keys, 0.0f);
        for (std::uint32_t j = 0; j < kBakeFrames; ++j) {
            auto frame = kor::ObjectPool<kor::game::BakedFrame>::MakeShared();
            clip.BakeFrame(static_cast<std::int32_t>(j), work, std::nullopt, *frame);
            frames[j] = std::move(frame);
        }
    }
}

BENCHMARK(BM_KorCachedBuilderCall);
BENCHMARK(BM_StdCachedBuilderCall);
BENCHMARK(BM_KorPoolBake)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OneThreadBake)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ours / reference (time; goal at most 3):",
                                {{"BM_KorCachedBuilderCall", "BM_StdCachedBuilderCall"}});
    const auto* pooled = kor::bench::FindRun(runs, "BM_KorPoolBake");
    const auto* single = kor::bench::FindRun(runs, "BM_OneThreadBake");
    if (pooled && single && pooled->realTime > 0) {
        const double cores = std::min(UsableCores(), 8);
        std::printf("bake speed-up on the pool: %.2f (goal at least %.2f = 0.5 x %g cores)\n",
                    single->realTime / pooled->realTime, 0.5 * cores, cores);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
