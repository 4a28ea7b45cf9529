// A scene view's frame over 10,000 drawables reached through the world's cull: collection into
// the forward buckets 0-5 (and the geometry buckets 0 and 1 in step), program-depth ordering, the
// sorts and the forward pass's bucket walks (draw items only count), no GL; against std::sort of
// the same keys and one linear walk over them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "RatioReport.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/view/ForwardLightingPass.h"
#include "graphics/view/GeometryPass.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneView.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

namespace {

using namespace kor::graphics;

// Times a whole SceneView::Render over 10,000 drawables against a bare sort and walk of their
// keys. GetViewScene builds the drawables once, and both benchmarks read that same set. In the
// render path BenchWorld hands all of them to the view, each ViewDrawable adds itself to the
// bucket tables, and the draws end in ViewCountingItem, which only counts. Items and passes are
// handed over by pointer, so they must outlive the frames that use them.
constexpr std::size_t kViewEntryCount = 10'000;
constexpr std::uint32_t kViewBuckets = 6;
constexpr std::uint32_t kViewPrograms = 64;

class ViewCountingItem final : public DrawObject {
public:
    // Empty because the items are members of a ViewDrawable and go when it does.
    void Release() override {}
    void Draw(Renderer&, kor::render::DrawState&, const RenderList&, std::uint32_t, EffectRegistry&) override
    {
        ++draws;
    }
    std::uint64_t draws = 0;
};

// One drawable: an entry in its forward bucket, and in the geometry bucket of the same index for
// the opaque buckets.
class ViewDrawable final : public RenderObject {
public:
    void CollectDrawEntries(BucketTable* tables, Renderer&, CollectNode*, const RenderList&, EffectRegistry&) override
    {
        // The table gets the item's address, so a drawable must not move or be destroyed while a
        // frame is under way. The tables are indexed by pass first, then by bucket.
        tables[PassType_ForwardLighting][bucket].Add(key, &item, this);
        if (bucket < 2)
            tables[PassType_Geometry][bucket].Add(key, &geometryItem, this);
    }
    std::uint32_t bucket = 0;
    std::uint64_t key = 0;
    ViewCountingItem item;
    ViewCountingItem geometryItem;
};

struct ViewScene {
    std::vector<std::unique_ptr<ViewDrawable>> drawables;
};

const ViewScene& GetViewScene()
{
    // Built on the first call and never deleted, so no destructor runs at exit and the reference
    // stays valid for the whole program.
    static ViewScene* scene = [] {
        auto* s = new ViewScene();
        std::mt19937_64 rng(91);
        std::uniform_int_distribution<std::uint32_t> bucket(0, kViewBuckets - 1);
        std::uniform_int_distribution<std::uint64_t> program(0, kViewPrograms - 1);
        std::uniform_int_distribution<std::uint64_t> low(0, (1ull << 40) - 1);
        std::uniform_real_distribution<float> depth(1.0f, 5000.0f);
        for (std::size_t i = 0; i < kViewEntryCount; ++i) {
            auto drawable = std::make_unique<ViewDrawable>();
            drawable->bucket = bucket(rng);
            // The program number sits above 40 random bits, so sorting by key groups the entries
            // by program first. Program 3 with low bits 5 gives 0x30000000005.
            drawable->key = (program(rng) << 40) | low(rng);
            drawable->item.m_depth = depth(rng);
            drawable->geometryItem.m_depth = drawable->item.m_depth;
            s->drawables.push_back(std::move(drawable));
        }
        return s;
    }();
    return *scene;
}

class BenchWorld final : public WorldScene {
public:
    // Ignores the frustum and the visibility test: every drawable goes out on every call, so each
    // frame carries the full load.
    void CollectVisible(std::vector<CulledDrawable>& out, std::uint32_t, const kor::math::Frustum&, std::int32_t,
                        const NodeVisibilityTest&) override
    {
        for (const auto& drawable : GetViewScene().drawables)
            out.push_back({drawable.get(), nullptr});
    }
    kor::math::Vector4 GetFogColour() const override { return {0.2f, 0.3f, 0.4f, 1.0f}; }
    float GetSunShadowFactor() const override { return 1.0f; }
};

void BM_SceneViewRender(benchmark::State& state)
{
    GetViewScene();
    Renderer renderer;
    renderer.programCount = kViewPrograms;
    EffectRegistry registry([](std::uint32_t) { return std::make_unique<PlaceholderEffect>(); }, false);
    GeometryPass geometry;
    ForwardLightingPass forward;
    ViewPasses passes;
    passes.geometry = &geometry;
    passes.forward = &forward;
    // Works on a copy, so the static configuration stays unchanged. The bucket of a drawable is
    // random, so each bucket gets room for all 10,000 entries.
    std::vector<BucketConfigEntry> main = SceneView::kMainBuckets;
    for (BucketConfigEntry& entry : main)
        entry.capacity = kViewEntryCount;
    SceneView view(renderer, std::move(passes), 16, 1, main, SceneView::kShadowBuckets);
    // A colour target that only describes its size.
    auto target = kor::MakeShared<kor::render::RenderTarget_OGL>();
    kor::render::Texture_OGL colour(0x0DE1);
    colour.m_desc.width = 1280;
    colour.m_desc.height = 720;
    kor::render::Texture_OGL* colours[] = {&colour};
    target->SetColourTextures(colours, 1);
    BenchWorld world;
    const kor::render::Viewport viewport{0, 0, 1280, 720, 0.0f, 1.0f};
    const float clear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::uint32_t frame = 1;
    for (auto _ : state) {
        view.Render(target.Get(), nullptr, &world, frame++, -1, registry, nullptr, nullptr, false, ViewRecord{},
                    &viewport, clear, 0x4000, 2);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kViewEntryCount));
    // The target was declared before colour and so is destroyed after it; this takes the texture
    // off while it still exists.
    target->DetachAll();
}

void BM_StdSortWalkView(benchmark::State& state)
{
    const ViewScene& scene = GetViewScene();
    std::vector<std::uint64_t> keys[kViewBuckets];
    // Room for every key up front, and clear() keeps it, so the timed loop does not have to grow
    // the vectors.
    for (auto& bucket : keys)
        bucket.reserve(kViewEntryCount);
    // Carried over all iterations; unsigned overflow simply wraps, and the value serves only to
    // keep the walk from being removed.
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (auto& bucket : keys)
            bucket.clear();
        for (const auto& drawable : scene.drawables)
            keys[drawable->bucket].push_back(drawable->key);
        for (auto& bucket : keys) {
            std::sort(bucket.begin(), bucket.end());
            for (std::uint64_t key : bucket)
                sum += key;
        }
        benchmark::DoNotOptimize(sum);
    }
    // Counts drawables, as the render run does, although that run also files geometry entries for
    // buckets 0 and 1.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kViewEntryCount));
}

BENCHMARK(BM_SceneViewRender)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_StdSortWalkView)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "drawables per second, scene view / std::sort and walk (above 1 is faster):",
                                    {{"BM_SceneViewRender", "BM_StdSortWalkView"}}, "items_per_second");
    };
    // The scene build is passed as the preparation step, so that whichever benchmark runs first
    // does not pay for it.
    return kor::bench::RunBenchmarks(argc, argv, printRatios, [] {
        GetViewScene();
        return true;
    });
}
