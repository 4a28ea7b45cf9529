// The view's shadow-light selection over 1,000 scored candidates with a cap of 16 (sort, caster
// leases, flags, levels and records) against a partial sort of the same keys with the 16 leases done
// in a plain loop. Both give their casters back after each run.

#include "RatioReport.h"

#include "core/math/Matrix.h"
#include "graphics/lighting/shadows/PointLightShadowCasterPool.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/PointLightShadowEffects.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneView.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Builds one static scene and times two ways of taking 16 out of 1,000 shadow lights in it. The
// scene's constructor connects a view, an effect registry, a caster pool and a render list, then
// scores each light once and keeps the lights and a separate copy of their keys. The gathering
// benchmark works on the lights themselves, the reference on a fresh copy of the keys in each run.
// Both lease from the same pool, so each has to hand its casters back before the next iteration.
constexpr std::size_t kBenchLights = 1000;
constexpr std::uint32_t kBenchCap = 16;

// A light that only holds its position, radius and caster.
class BenchShadowLight final : public kor::graphics::ShadowLight {
public:
    BenchShadowLight(kor::math::Vector3 position, float radius) : m_position(position), m_radius(radius) {}
    kor::math::Vector3 UpdateShadowPosition() override { return m_position; }
    float GetShadowRadius() const override { return m_radius; }
    float GetShadowIntensity() const override { return 1.0f; }
    // This and the enabled flag are true for every light, so neither test can thin out the 1,000
    // candidates.
    bool CastsShadows() const override { return true; }
    bool IsLightEnabled() const override { return true; }
    bool IsVolumetric() const override { return false; }
    float GetScatteringAmount() const override { return 0.0f; }
    void GetShaderParameters(std::array<kor::math::Vector4, 6>& out) const override { out = {}; }
    kor::graphics::PointLightShadowCaster* GetShadowCaster() const override { return m_caster; }
    // Gives the old caster back to the pool it came from before taking the new one, so passing
    // null is how a light returns its lease. On a light that holds none, null does nothing.
    void SetShadowCaster(kor::graphics::PointLightShadowCaster* caster) override
    {
        if (m_caster != nullptr)
            m_caster->pool->Release(m_caster);
        m_caster = caster;
    }

private:
    kor::math::Vector3 m_position;
    float m_radius;
    // Null while the light holds no lease. The light does not own the caster; the pool does.
    kor::graphics::PointLightShadowCaster* m_caster = nullptr;
};

// The scene: a view looking along +z and 1,000 scored lights spread in front of it.
struct ShadowBenchScene {
    ShadowBenchScene()
    {
        view = std::make_unique<kor::graphics::SceneView>(renderer, kor::graphics::ViewPasses{}, 16, 1,
                                                          kor::graphics::SceneView::kMainBuckets,
                                                          kor::graphics::SceneView::kShadowBuckets);
        constexpr auto shadows = static_cast<std::uint32_t>(kor::graphics::Feature::POINT_LIGHT_SHADOWS);
        registry.SetFeature(shadows, true);
        // The cast is valid because the registry's factory makes a PointLightShadowsEffect for
        // exactly this feature.
        effect = static_cast<kor::graphics::PointLightShadowsEffect*>(registry.GetEffect(shadows));
        pool.Init(kor::graphics::PointLightShadowSettings{});
        effect->SetCasterPool(&pool);
        // The same number as the benchmark loop gives back; a larger cap here would leave casters
        // leased after each run.
        effect->m_settings.casterCount = kBenchCap;
        kor::graphics::ViewRecord record;
        kor::math::PerspectiveMatrix(record.projection, std::numbers::pi_v<float> / 2.0f, 1.0f, 1.0f, 100000.0f, true);
        // Has to come before the scoring below, which is handed this list.
        list.SetView(record);
        std::uint32_t state = 12345;
        // A linear congruential generator whose 32-bit state wraps around, started from a fixed
        // value. Dropping the low 8 bits leaves 24, which a float holds exactly, and dividing by
        // 2^24 gives 0 up to just under 1: the largest result is 16777215 / 16777216.
        const auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>(state >> 8) / 16777216.0f;
        };
        for (std::size_t i = 0; i < kBenchLights; ++i) {
            // x runs from -10,000 to 10,000, y from 0 to 2,000 and z from 500 to 40,500, which
            // keeps the centres in front of the view; the radius runs from 256 to 2,304.
            auto light = kor::MakeShared<BenchShadowLight>(
                kor::math::Vector3{next() * 20000.0f - 10000.0f, next() * 2000.0f, next() * 40000.0f + 500.0f},
                256.0f + next() * 2048.0f);
            // Stored first because scoring gets the light itself, then writes the key and distance
            // back into it.
            light->m_shadowPosition = light->UpdateShadowPosition();
            view->ScoreShadowLight(*light, list, light->m_shadowKey, light->m_shadowDistance);
            lights.push_back(light);
            // Kept apart from the lights, so the reference sorts the same values however the other
            // benchmark has reordered them.
            keys.push_back(light->m_shadowKey);
        }
    }

    // Declared before view, which is constructed with it, so it is also destroyed after view.
    kor::graphics::Renderer renderer;
    kor::graphics::EffectRegistry registry{[](std::uint32_t feature) -> std::unique_ptr<kor::graphics::Effect> {
                                               if (feature ==
                                                   static_cast<std::uint32_t>(kor::graphics::Feature::POINT_LIGHT_SHADOWS))
                                                   return std::make_unique<kor::graphics::PointLightShadowsEffect>();
                                               return std::make_unique<kor::graphics::PlaceholderEffect>();
                                           },
                                           false};
    kor::graphics::PointLightShadowCasterPool pool;
    kor::graphics::PointLightShadowsEffect* effect = nullptr;
    kor::graphics::RenderList list;
    std::unique_ptr<kor::graphics::SceneView> view;
    std::vector<kor::shared_ptr<kor::graphics::ShadowLight>> lights;
    std::vector<std::uint64_t> keys;
};

ShadowBenchScene& Scene()
{
    // Built on the first call. Both benchmarks call this ahead of their timed loops, so the
    // construction is not measured.
    static ShadowBenchScene scene;
    return scene;
}

void BM_KorGatherShadowLights(benchmark::State& state)
{
    ShadowBenchScene& scene = Scene();
    // Sorted in place: each run starts from the order the last one left.
    std::vector<kor::shared_ptr<kor::graphics::ShadowLight>>& candidates = scene.lights;
    for (auto _ : state) {
        scene.view->GatherShadowLights(scene.registry, candidates, *scene.effect, scene.list);
        benchmark::DoNotOptimize(scene.view->GetFrameShadowLights().data());
        // Relies on the sort having put the chosen lights in the first 16 places. Without these
        // returns the next run would start with casters still leased.
        for (std::size_t i = 0; i < kBenchCap; ++i)
            candidates[i]->SetShadowCaster(nullptr);
    }
    // Taken from the last run, to show whether the selection really reached the cap of 16.
    state.counters["chosen"] = static_cast<double>(scene.view->GetFrameShadowLights().size());
}

void BM_PartialSortAndLease(benchmark::State& state)
{
    ShadowBenchScene& scene = Scene();
    // Declared outside the loop so that its storage is reused: only the first copy of the keys has
    // to allocate.
    std::vector<std::uint64_t> keys;
    std::vector<kor::graphics::PointLightShadowCaster*> casters(kBenchCap);
    for (auto _ : state) {
        keys = scene.keys;
        // std::greater brings the 16 largest keys to the front in descending order; the other 984
        // are left in no particular order.
        std::partial_sort(keys.begin(), keys.begin() + kBenchCap, keys.end(), std::greater<>());
        for (std::size_t i = 0; i < kBenchCap; ++i)
            casters[i] = scene.pool.Lease();
        benchmark::DoNotOptimize(keys.data());
        benchmark::DoNotOptimize(casters.data());
        // Inside the timed loop, because the other side also pays for its returns there.
        for (kor::graphics::PointLightShadowCaster* caster : casters)
            scene.pool.Release(caster);
    }
}

BENCHMARK(BM_KorGatherShadowLights)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartialSortAndLease)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "ours / reference (time):",
                                {{"BM_KorGatherShadowLights", "BM_PartialSortAndLease"}});
    const kor::bench::RecordedRun* ours = kor::bench::FindRun(runs, "BM_KorGatherShadowLights");
    const kor::bench::RecordedRun* reference = kor::bench::FindRun(runs, "BM_PartialSortAndLease");
    // Either run can be absent, for instance when a benchmark filter leaves it out, and then there
    // is no ratio to print. Above 1 the selection took longer than the reference.
    if (ours && reference)
        kor::bench::PrintSummaryRow("shadow-light selection / partial sort and leases",
                                    ours->realTime / reference->realTime, 1.5, false);
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
