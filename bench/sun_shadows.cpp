// Sun shadows: fitting a cascade to its casters and receivers against one plain pass over the same
// items' light-space bounds, and the sun's node test against a plain frustum-box test.
#include "RatioReport.h"

#include "core/math/Frustum.h"
#include "core/math/Matrix.h"
#include "core/math/OBB.h"
#include "graphics/view/Bucket.h"
#include "graphics/view/PassType.h"
#include "graphics/view/RenderObject.h"
#include "graphics/view/SunShadowCasterList.h"
#include "graphics/view/SunShadowPass.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kBenchItems = 50000;
constexpr std::size_t kBenchNodes = 100000;

// Drawing and releasing do nothing: the scene sets only a box and kind flags, and the items belong
// to its vector.
class BenchShadowItem final : public kor::graphics::DrawObject {
public:
    void Release() override {}
    void Draw(kor::graphics::Renderer&, kor::render::DrawState&, const kor::graphics::RenderList&, std::uint32_t,
              kor::graphics::EffectRegistry&) override
    {
    }
};

// Centres spread over 4,000 units in x and z but only 200 in y, as y is scaled by 0.05, which
// gives a flat scene. The braces fix the order of the draws, so one seed gives the same boxes each
// time.
kor::math::OBB BenchBox(std::mt19937& random)
{
    std::uniform_real_distribution<float> place(-2000.0f, 2000.0f);
    std::uniform_real_distribution<float> size(0.5f, 20.0f);
    kor::math::OBB box;
    box.centre = {place(random), place(random) * 0.05f, place(random)};
    box.halfExtents = {size(random), size(random), size(random)};
    return box;
}

// A cascade fitted to a slice of a camera over a scattered scene, its table filled with the items.
struct BenchCascadeScene {
    BenchCascadeScene()
    {
        std::mt19937 random(7);
        // Sized in full before the loop, because the table keeps the address of each item; growing
        // the vector later would leave those pointers dangling.
        items.resize(kBenchItems);
        for (std::size_t i = 0; i < kBenchItems; ++i) {
            items[i].m_worldBox = BenchBox(random);
            // Every item is a receiver, every third also a caster (16,667 of 50,000) and every
            // 17th also moving (2,942). Item 51 is all three, item 1 a receiver only.
            items[i].m_kind = (i % 3 == 0 ? kor::graphics::kDrawKind_Caster : 0u) | kor::graphics::kDrawKind_Receiver |
                              (i % 17 == 0 ? kor::graphics::kDrawKind_Moving : 0u);
            // All items go into bucket 1, the one BM_LightSpaceBoundsPass walks, so both
            // benchmarks see the same entries.
            table[1].Add(i, &items[i], nullptr);
        }
        kor::graphics::ViewRecord camera;
        kor::math::LookAtMatrix(camera.view, {0.0f, 50.0f, -100.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
        kor::math::PerspectiveMatrix(camera.projection, 1.2f, 1.6f, 1.0f, 20000.0f, true);
        kor::math::LookAtMatrix(light, {0.0f, 50.0f, -100.0f}, kor::math::Normalised({0.3f, -0.9f, 0.2f}),
                                {0.0f, 1.0f, 0.0f}, 500.0f);
        // The settings come before the fit to the split, so that the cascade is fitted with them
        // in place.
        pass.GetSettings().fitMode = {1, 1, 1, 1};
        cascade().FitToSplit(camera.view, camera.projection, 0.0f, 3000.0f, light);
        // Saved right after the fit to the split and before any fit to casters, as the starting
        // box for each round of BM_KorFitToCasters.
        fitted = cascade();
    }
    kor::graphics::SunShadowCascadePass& cascade() { return pass.GetCascade(0); }

    kor::graphics::SunShadowPass pass{nullptr, nullptr};
    std::vector<BenchShadowItem> items;
    kor::graphics::BucketTable table;
    kor::math::Matrix4 light;
    // Keeps only the two corners of the cascade's box. The assignment takes a whole cascade pass,
    // so the constructor can save them in one statement.
    struct Fitted {
        kor::math::Vector4 boxMin, boxMax;
        Fitted& operator=(const kor::graphics::SunShadowCascadePass& c)
        {
            boxMin = c.m_boxMin;
            boxMax = c.m_boxMax;
            return *this;
        }
    } fitted;
};

// Built on the first call and then shared by both cascade benchmarks. They fetch it before their
// loops, so the building is not timed.
BenchCascadeScene& CascadeScene()
{
    static BenchCascadeScene scene;
    return scene;
}

void BM_KorFitToCasters(benchmark::State& state)
{
    BenchCascadeScene& scene = CascadeScene();
    for (auto _ : state) {
        // Puts the box back to its state after the fit to the split. Without this, each round
        // would start from the box the round before had left, and the rounds would not measure the
        // same work.
        scene.cascade().m_boxMin = scene.fitted.boxMin;
        scene.cascade().m_boxMax = scene.fitted.boxMax;
        scene.cascade().FitToCasters(&scene.table);
        benchmark::DoNotOptimize(scene.cascade().m_boxMax);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBenchItems));
}

// One pass over the same items: each box into light space, its bounds grown into one box.
void BM_LightSpaceBoundsPass(benchmark::State& state)
{
    BenchCascadeScene& scene = CascadeScene();
    // The cascade's own view matrix, so the boxes are measured in the space the cascade was set up
    // with.
    const kor::math::Matrix4& view = scene.cascade().m_view.uViewMatrix;
    for (auto _ : state) {
        // Starts from the empty box, which the first item's bounds replace through min and max.
        kor::math::AABB all = kor::math::AABB::Empty();
        for (const kor::graphics::DrawEntry& entry : scene.table[1].entries) {
            // A copy, since Transform changes the box in place and the item must keep its
            // world-space one for the next round.
            kor::math::OBB box = entry.item->m_worldBox;
            box.Transform(view);
            kor::math::AABB bounds;
            box.ToAABB(bounds);
            all.min = {std::min(all.min.x, bounds.min.x), std::min(all.min.y, bounds.min.y),
                       std::min(all.min.z, bounds.min.z)};
            all.max = {std::max(all.max.x, bounds.max.x), std::max(all.max.y, bounds.max.y),
                       std::max(all.max.z, bounds.max.z)};
        }
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBenchItems));
}

// The scene of the two visibility benchmarks: one set of boxes, the cascade's frustum that both
// test against, and the camera frustum and class bytes that only BM_KorSunVisibility uses.
struct BenchNodeScene {
    BenchNodeScene()
    {
        std::mt19937 random(11);
        boxes.resize(kBenchNodes);
        for (kor::math::OBB& box : boxes)
            box = BenchBox(random);
        kor::graphics::ViewRecord camera;
        kor::math::LookAtMatrix(camera.view, {0.0f, 50.0f, -100.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 1.0f);
        kor::math::PerspectiveMatrix(camera.projection, 1.2f, 1.6f, 1.0f, 5000.0f, true);
        cameraFrustum.SetFromMatrix(camera.view, camera.projection);
        kor::math::Matrix4 light, ortho;
        kor::math::LookAtMatrix(light, {0.0f, 500.0f, 0.0f}, kor::math::Normalised({0.3f, -0.9f, 0.2f}),
                                {0.0f, 1.0f, 0.0f}, 500.0f);
        // The volume is 3,000 units across while the boxes spread over 4,000, so part of the nodes
        // lie outside it and the tests do not all end the same way.
        kor::math::Matrix4::Orthographic(ortho, -1500.0f, 1500.0f, -1500.0f, 1500.0f, -10000.0f, 3000.0f, true);
        cascadeFrustum.SetFromMatrix(light, ortho);
        // Eight bytes for each node, 800,000 in all, set to zero once here and not again between
        // iterations.
        classes.assign(kBenchNodes * 8, 0);
    }

    std::vector<kor::math::OBB> boxes;
    std::vector<std::uint8_t> classes;
    kor::math::Frustum cameraFrustum;
    kor::math::Frustum cascadeFrustum;
};

BenchNodeScene& NodeScene()
{
    static BenchNodeScene scene;
    return scene;
}

void BM_KorSunVisibility(benchmark::State& state)
{
    BenchNodeScene& scene = NodeScene();
    kor::graphics::SunShadowVisibility test;
    test.camera = &scene.cameraFrustum;
    // The same direction as the one given to the light's matrix in BenchNodeScene; the two have to
    // be changed together.
    test.sunDirection = kor::math::Normalised({0.3f, -0.9f, 0.2f});
    test.cascade = 1;
    const kor::math::AABB unused;
    for (auto _ : state) {
        std::size_t kept = 0;
        // Each node passes its own eight class bytes, found at i * 8: node 3 starts at byte 24.
        for (std::size_t i = 0; i < kBenchNodes; ++i)
            kept += test(&scene.classes[i * 8], nullptr, scene.cascadeFrustum, 3, unused, scene.boxes[i]) ? 1 : 0;
        // Handing over the count keeps the compiler from dropping the loop, whose result is
        // otherwise unused.
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBenchNodes));
}

// Tests the same boxes against the same cascade planes, without the camera or the sun's direction.
// A box that only crosses a plane counts as kept, since just Outside is turned away.
void BM_PlainFrustumBoxTest(benchmark::State& state)
{
    BenchNodeScene& scene = NodeScene();
    for (auto _ : state) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < kBenchNodes; ++i)
            kept += kor::math::TestBoxAgainstPlanes(scene.cascadeFrustum.planes, scene.boxes[i]) !=
                            kor::math::IntersectionType::Outside
                        ? 1
                        : 0;
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBenchNodes));
}

BENCHMARK(BM_KorFitToCasters)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LightSpaceBoundsPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KorSunVisibility)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFrustumBoxTest)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    // The pairs are written out, because the names in each have no common pattern that a
    // substitution could match.
    kor::bench::PrintRatioTable(runs, "ours / reference (time):",
                                {{"BM_KorFitToCasters", "BM_LightSpaceBoundsPass"},
                                 {"BM_KorSunVisibility", "BM_PlainFrustumBoxTest"}});
    const kor::bench::RecordedRun* fit = kor::bench::FindRun(runs, "BM_KorFitToCasters");
    const kor::bench::RecordedRun* bounds = kor::bench::FindRun(runs, "BM_LightSpaceBoundsPass");
    // Printed only if both runs took place, as a name filter may leave one out. Fitting may take
    // up to twice the time of the plain bounds pass.
    if (fit && bounds)
        kor::bench::PrintSummaryRow("cascade fitting / light-space bounds pass", fit->realTime / bounds->realTime, 2.0,
                                    false);
    const kor::bench::RecordedRun* sun = kor::bench::FindRun(runs, "BM_KorSunVisibility");
    const kor::bench::RecordedRun* plain = kor::bench::FindRun(runs, "BM_PlainFrustumBoxTest");
    // The limit is 3 here, against 2 for the fitting: the sun's test is given the camera frustum
    // and sun direction on top of the cascade's planes.
    if (sun && plain)
        kor::bench::PrintSummaryRow("sun node test / frustum-box test", sun->realTime / plain->realTime, 3.0, false);
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
