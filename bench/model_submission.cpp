// Model submission: 10,000 model primitives submitted to three passes (forward lighting, geometry,
// sun shadows) of a view's bucket tables, keys and program checks included, against appending the
// same precomputed keys and items to the same buckets in a plain loop. Both empty the buckets after
// each round. The ratio is printed at the end (at most 2 wanted); the submission's allocations per
// round once the draw-item pool and the buckets have grown are reported as a counter (0 wanted).
#include "AllocationScope.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include "graphics/models/ModelSubmit.h"
#include "graphics/models/PassProgramSet.h"
#include "graphics/view/DrawList.h"

#include <memory>
#include <vector>

namespace {

using namespace kor::graphics;

constexpr int kPrimitives = 10000;

// One program per program type and mask, shared by every primitive that asks for it, as the
// shader manager keeps them (the programs stay unbuilt: no GL here).
class BenchProgramSource final : public PassProgramSource {
public:
    ProgramHandle GetProgram(std::uint32_t programType, EffectRegistry*, const FeatureMask& mask,
                             const kor::render::VertexLayout&) override
    {
        for (const ProgramHandle& program : programs)
            if (program->type == programType && program->mask == mask)
                return program;
        ProgramHandle program = kor::MakeShared<ShaderProgram>(programType, mask, 0, 0);
        program->serial = static_cast<std::uint32_t>(programs.size() + 1);
        programs.push_back(program);
        return program;
    }
    std::vector<ProgramHandle> programs;
};

// A draw item that goes nowhere when released: the reference's items are made once.
class StillDrawItem final : public DrawObject {
public:
    void Release() override {}
    void Draw(Renderer&, kor::render::DrawState&, const RenderList&, std::uint32_t, EffectRegistry&) override {}
};

struct SubmissionScene {
    SubmissionScene()
    {
        view.tables = tables;
        view.programs = &programs;
        view.features = FeatureMask(~0ull, 0xFFFFFFFFull);
        view.passMask = 0xFFFFFFFFu;
        view.targets = targets;
        view.depthPlane = {0.0f, 0.0f, 1.0f, 0.0f};
        model.bounds.Grow({0.0f, 0.0f, 0.0f}, 500.0f);
        for (int i = 0; i < kPrimitives; ++i) {
            kor::shared_ptr<PrimitiveData> data = PrimitiveData::Make();
            data->geometry = PrimitiveGeometry::Make();
            data->geometry->bounds.Grow({static_cast<float>(i % 100) * 10.0f, 0.0f, static_cast<float>(i)}, 4.0f);
            auto primitive = std::make_unique<LodPrimitive>(nullptr, std::move(data));
            primitive->programSet.m_passMask = 0xFFFFFFFFu;
            primitive->programSet.m_alphaMode = static_cast<std::uint8_t>(i % 7 == 0 ? 1 : 0);
            DrawRange range;
            range.type = static_cast<std::uint8_t>(i % 5);
            primitive->drawRanges.push_back(range);
            for (PassProgramEntry& entry : primitive->programSet.m_entries)
                entry.requested = view.features;
            primitives.push_back(std::move(primitive));
        }
    }
    ~SubmissionScene() { DrawList::ClearBuckets(tables); }

    void SubmitAll()
    {
        for (std::size_t i = 0; i < primitives.size(); ++i) {
            for (const PartSubmitTarget& target : targets)
                primitives[i]->Submit(view, target, model, static_cast<std::uint8_t>(i & 0xFF));
        }
    }

    BucketTable tables[kBucketTableCount];
    BenchProgramSource programs;
    PartSubmitTarget targets[3] = {{PassType_ForwardLighting}, {PassType_Geometry}, {PassType_ShadowMap}};
    PartSubmitView view;
    PartSubmitModel model;
    std::vector<std::unique_ptr<LodPrimitive>> primitives;
};

void BM_SubmitPrimitives(benchmark::State& state)
{
    SubmissionScene scene;
    // Warm-up: programs made, pool blocks and bucket storage grown.
    scene.SubmitAll();
    DrawList::ClearBuckets(scene.tables);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        kor::bench::AllocationScope scope;
        scene.SubmitAll();
        DrawList::ClearBuckets(scene.tables);
        allocations += scope.Count();
    }
    state.counters["allocations_per_round"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPrimitives * 3);
}

void BM_AppendPrecomputed(benchmark::State& state)
{
    SubmissionScene scene;
    scene.SubmitAll();
    // The keys and buckets the submission made, with items that stay.
    struct Append {
        std::uint32_t pass;
        std::uint32_t bucket;
        std::uint64_t key;
        RenderObject* source;
    };
    std::vector<Append> appends;
    for (std::uint32_t t = 0; t < kBucketTableCount; ++t) {
        for (std::uint32_t b = 0; b < kBucketsPerTable; ++b) {
            for (const DrawEntry& e : scene.tables[t][b].entries)
                appends.push_back({t, b, e.key, e.source});
        }
    }
    DrawList::ClearBuckets(scene.tables);
    StillDrawItem item;
    for (auto _ : state) {
        for (const Append& a : appends)
            scene.tables[a.pass][a.bucket].Add(a.key, &item, a.source);
        benchmark::ClobberMemory();
        DrawList::ClearBuckets(scene.tables);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kPrimitives * 3);
}

BENCHMARK(BM_SubmitPrimitives)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendPrecomputed)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs,
                                "submission of 10,000 primitives to 3 passes (time, Submit / appending the same "
                                "keys and items; at most 2 wanted):",
                                {{"BM_SubmitPrimitives", "BM_AppendPrecomputed"}});
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios); }
