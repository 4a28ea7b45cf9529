// A view's bucket pass over 10,000 entries: the draw list refilling FORWARD_LIGHTING buckets 0-5,
// ordering programs by depth, sorting each bucket and drawing it, against std::sort of the same
// keys and a linear walk over them. Heap calls per frame after the first are reported as well.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "CHeapCounter.h"
#include "RatioReport.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/ScenePass.h"

namespace {

using namespace kor::graphics;

// The distributions in GetScene, the forward pass's bucket loop and the key vectors in
// BM_StdSortWalk take their sizes from these three constants, so both benchmarks go on covering
// the same load when one is changed.
constexpr std::size_t kEntryCount = 10'000;
constexpr std::uint32_t kBuckets = 6;
constexpr std::uint32_t kPrograms = 64;

// Draw only bumps a counter, so the timed frames hold the list's own work and no rendering.
// Release does nothing because the items belong to the Scene's vector.
class CountingItem final : public DrawObject {
public:
    void Release() override {}
    void Draw(Renderer&, kor::render::DrawState&, const RenderList&, std::uint32_t, EffectRegistry&) override
    {
        ++draws;
    }
    std::uint64_t draws = 0;
};

struct Source {
    std::uint32_t bucket;
    std::uint64_t key;
};

// The two vectors run in parallel: sources[i] gives the bucket and key under which items[i] is
// added, so they must keep the same length and order.
struct Scene {
    std::vector<Source> sources;
    std::vector<CountingItem> items;
};

const Scene& GetScene()
{
    // Built once, on the first call, from a fixed seed, so both benchmarks see the same entries.
    // It is never deleted, which keeps item pointers valid for the whole process.
    static Scene* scene = [] {
        auto* s = new Scene();
        std::mt19937_64 rng(77);
        std::uniform_int_distribution<std::uint32_t> bucket(0, kBuckets - 1);
        std::uniform_int_distribution<std::uint64_t> program(0, kPrograms - 1);
        std::uniform_int_distribution<std::uint64_t> low(0, (1ull << 40) - 1);
        std::uniform_real_distribution<float> depth(1.0f, 5000.0f);
        // Sized once, up front. The bucket tables are given addresses of these items, and a later
        // resize could move them.
        s->items.resize(kEntryCount);
        for (std::size_t i = 0; i < kEntryCount; ++i) {
            // The program number sits in bits 40 to 45 and random bits fill the lower 40, so
            // comparing keys compares programs first. Program 3 with low bits 5 gives 3 * 2^40 + 5
            // = 3298534883333.
            s->sources.push_back({bucket(rng), (program(rng) << 40) | low(rng)});
            s->items[i].m_depth = depth(rng);
        }
        return s;
    }();
    return *scene;
}

// Adds the scene's entries to the forward buckets each frame.
class SceneObject final : public RenderObject {
public:
    void CollectDrawEntries(BucketTable* tables, Renderer&, CollectNode*, const RenderList&, EffectRegistry&) override
    {
        // Drawing writes to the items (the draws counter), so a mutable pointer is needed. The
        // Scene was created non-const, so the cast is allowed.
        Scene& scene = const_cast<Scene&>(GetScene());
        for (std::size_t i = 0; i < kEntryCount; ++i)
            tables[PassType_ForwardLighting][scene.sources[i].bucket].Add(scene.sources[i].key, &scene.items[i], this);
    }
};

class ForwardBuckets final : public ScenePass {
public:
    ForwardBuckets() : ScenePass(PassType_ForwardLighting) {}
    void Render(Renderer& renderer, kor::render::DrawState& drawState, EffectRegistry& registry,
                const RenderList& list, BucketTable* tables) override
    {
        for (std::uint32_t b = 0; b < kBuckets; ++b)
            DrawBucket(renderer, drawState, registry, list, tables, b, false);
    }
    const char* GetName() const override { return "ForwardOcclusion"; }
};

void BM_DrawListRender(benchmark::State& state)
{
    GetScene();
    Renderer renderer;
    renderer.programCount = kPrograms;
    EffectRegistry registry(nullptr, false);
    DrawList drawList(renderer, {{PassType_ForwardLighting, kEntryCount, 2}}, 1, 1);
    SceneObject object;
    drawList.AddObject(&object);
    ForwardBuckets pass;
    RenderList list;
    list.AddPass(&pass);
    // One frame is rendered before the heap count is read, so what the list allocates to grow its
    // storage the first time stays out of heap_calls_per_frame.
    drawList.Render({}, list, registry, 0);
    const std::uint64_t heapBefore = kor::bench::CHeapCalls();
    for (auto _ : state) {
        drawList.Render({}, list, registry, 0);
        benchmark::ClobberMemory();
    }
    const std::uint64_t heapCalls = kor::bench::CHeapCalls() - heapBefore;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntryCount));
    // Heap calls spread over the timed frames: 1,000 calls in 500 iterations would report 2. The
    // max keeps the divisor at 1 or more.
    state.counters["heap_calls_per_frame"] =
        static_cast<double>(heapCalls) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    // The entries were added with a pointer to object. Locals are destroyed in reverse order, so
    // object goes before drawList; emptying the tables here means none of its entries outlive it.
    DrawList::ClearBuckets(drawList.GetTables());
}

void BM_StdSortWalk(benchmark::State& state)
{
    const Scene& scene = GetScene();
    std::vector<std::uint64_t> keys[kBuckets];
    // Each vector can hold the full entry count, so however the entries are spread, push_back does
    // not reallocate inside the timed loop. The clear at the start of an iteration keeps that
    // capacity.
    for (auto& bucket : keys)
        bucket.reserve(kEntryCount);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (auto& bucket : keys)
            bucket.clear();
        for (const Source& source : scene.sources)
            keys[source.bucket].push_back(source.key);
        for (auto& bucket : keys) {
            std::sort(bucket.begin(), bucket.end());
            for (std::uint64_t key : bucket)
                sum += key;
        }
        // The running sum is the only result of the walk. Without this use of it the compiler
        // could drop the additions.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntryCount));
}

BENCHMARK(BM_DrawListRender)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_StdSortWalk)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        // Both benchmarks count kEntryCount items per iteration, so the ratio of their rates is
        // the inverse of the ratio of their frame times: half the time per frame prints as 2.
        kor::bench::PrintRatioTable(runs, "bucket entries per second, draw list / std::sort and walk (above 1 is faster):",
                                    {{"BM_DrawListRender", "BM_StdSortWalk"}}, "items_per_second");
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, [] {
        GetScene();
        return true;
    });
}
