// Camera update cost: the game camera's per-frame update (the orbit following a moving entity, with
// one shake) and its view matrix, against the same count of bare look-at matrix builds, with the
// ratio printed at the end and the heap calls per update counted.
#include <cmath>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "CHeapCounter.h"
#include "RatioReport.h"
#include "core/math/CameraAngles.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/camera/GameCamera.h"

namespace {

using kor::game::CameraTarget;
using kor::math::Vector3d;

// Two benchmarks do kUpdates steps per iteration, one through GameCamera and one through
// LookAtMatrix, and both report items per second, from which main prints the ratio. The camera
// side is driven by hand: the loop advances a BenchClock and moves a WalkingEntity, and the camera
// sees both through its own interfaces. The matrix side shifts its eye by the same 3 units a step,
// so neither side works on constant input.
constexpr int kUpdates = 10'000;

class BenchClock final : public kor::game::CameraClock {
public:
    std::uint64_t NowMs() const override { return now; }
    // In milliseconds; the benchmark loop writes it directly between updates.
    std::uint64_t now = 1000;
};

class WalkingEntity final : public CameraTarget {
public:
    kor::math::Vector3 GetWorldPosition() const override { return position; }
    kor::math::Quaternion GetOrientation() const override { return {}; }
    std::int32_t GetLevel() const override { return 0; }
    std::int32_t GetEffectiveLevel() const override { return 0; }
    std::int32_t GetTrackableType() const override { return 0; }
    std::int32_t GetTrackableIndex() const override { return -1; }
    kor::math::Vector3 position{3200.0f, 0.0f, 3200.0f};
};

void BM_CameraUpdate(benchmark::State& state)
{
    BenchClock clock;
    auto entity = std::make_shared<WalkingEntity>();
    // The lookup gives the same entity for any pair of ids. It captures by reference, so the
    // entity has to be declared before the camera and outlive it.
    kor::game::GameCamera camera([&](std::int32_t, std::int32_t) -> std::shared_ptr<CameraTarget> { return entity; },
                                 clock);
    camera.SetFocusEntity(entity, false);
    camera.AddShake(1, 20, 8, 0, 4);
    camera.SetViewSize(384, 1024);
    kor::math::Matrix4 view;
    std::uint64_t heapCalls = 0;
    for (auto _ : state) {
        const std::uint64_t before = kor::bench::CHeapCalls();
        for (int i = 0; i < kUpdates; ++i) {
            // 20 ms on the clock and the 0.02f seconds passed to Update describe the same frame,
            // so the two have to change together.
            clock.now += 20;
            entity->position.x += 3.0f;
            camera.SetViewSize(384, 1024);
            camera.Update(0.02f, nullptr, nullptr, 384, 1024);
            camera.GetViewMatrix(view);
            benchmark::DoNotOptimize(view);
        }
        // Counted around the inner loop, which leaves the allocations of the setup above out of
        // the figure.
        heapCalls += kor::bench::CHeapCalls() - before;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kUpdates);
    state.counters["heap_calls_per_update"] =
        static_cast<double>(heapCalls) / static_cast<double>(state.iterations() * kUpdates);
}

void BM_LookAtMatrix(benchmark::State& state)
{
    kor::math::Matrix4 view;
    Vector3d eye{3200.0, 2000.0, -800.0};
    for (auto _ : state) {
        for (int i = 0; i < kUpdates; ++i) {
            eye.x += 3.0;
            // Eye and target share x, so the view direction stays (0, -1600, 4000) while the
            // position moves.
            kor::math::LookAtMatrix(view, eye, {eye.x, 400.0, 3200.0}, {0.0, 1.0, 0.0});
            benchmark::DoNotOptimize(view);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kUpdates);
}

BENCHMARK(BM_CameraUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookAtMatrix)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        // The table compares rates, not times: a ratio of 0.05 means one camera update costs as
        // much as 20 matrix builds.
        kor::bench::PrintRatioTable(runs, "camera updates per second, camera update / bare look-at matrix (at least 0.05 wanted):",
                                    {{"BM_CameraUpdate", "BM_LookAtMatrix"}}, "items_per_second");
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, [] { return true; });
}
