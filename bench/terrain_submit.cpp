// A view of 25 squares: 4 level patches each plus 5 water bodies submitted to five passes (shadow,
// reflection, geometry, forward lighting, minimap) every frame, against appending the same keys and
// items precomputed. Heap calls per frame after the first are reported for the submission.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>

#include "CHeapCounter.h"
#include "RatioReport.h"
#include "graphics/forgeline7/terrain/TerrainPatch.h"
#include "graphics/forgeline7/terrain/WaterPatch.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/RenderList.h"
#include "graphics/view/ScenePass.h"

namespace {

using namespace kor::graphics;

// The origins below lay the squares out five to a row with square % 5 and square / 5, so 25 fills
// a 5 by 5 grid.
constexpr std::uint32_t kSquares = 25;
constexpr std::uint32_t kLevels = 4;
constexpr std::uint32_t kWaterBodies = 5;
constexpr std::uint32_t kPasses[] = {PassType_ShadowMap, PassType_Reflection, PassType_Geometry,
                                     PassType_ForwardLighting, PassType_Minimap};

// Answers one program per type, mask, build flags and pass, as the program manager does, finished
// as a built program is (the steady state's polls return at once).
class OneProgramSource final : public TerrainProgramSource {
public:
    // The first request for a key builds a program, and later requests return the stored handle.
    // The registry and the vertex layout are ignored, so requests that differ in nothing else
    // share one program.
    ProgramHandle GetProgram(std::uint32_t type, EffectRegistry*, const FeatureMask& mask, const kor::render::VertexLayout&,
                             std::uint8_t flags, std::uint8_t pass) override
    {
        const auto key = std::make_tuple(type, mask.words[0], mask.words[1], flags, pass);
        // Indexing inserts an empty handle for a new key, so the map's size below already counts
        // this entry and the first program gets serial 0x41.
        ProgramHandle& program = m_programs[key];
        if (!program) {
            program = kor::MakeShared<ShaderProgram>(type, mask, pass, flags);
            program->serial = 0x40 + static_cast<std::uint32_t>(m_programs.size());
            program->effectsBound = true;
            program->setupDone = true;
        }
        return program;
    }

private:
    std::map<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t, std::uint8_t, std::uint8_t>, ProgramHandle>
        m_programs;
};

// Rendering does nothing, because the benchmarks fill the tables and clear them without drawing.
class NamedPass final : public ScenePass {
public:
    explicit NamedPass(std::uint32_t pass) : ScenePass(pass) {}
    void Render(Renderer&, kor::render::DrawState&, EffectRegistry&, const RenderList&, BucketTable*) override {}
    const char* GetName() const override { return "Pass"; }
};

// These items live by value in a vector in BM_AppendPrecomputed, so Release must not free them.
class NoReleaseItem final : public DrawObject {
public:
    void Release() override {}
    void Draw(Renderer&, kor::render::DrawState&, const RenderList&, std::uint32_t, EffectRegistry&) override {}
};

// The view points at this object's own tables, list and source, so a scene has to stay at one
// address. The passes are declared before the list that holds raw pointers to them, and so are
// destroyed after it.
struct TerrainScene {
    std::vector<std::unique_ptr<NamedPass>> passes;
    RenderList list;
    OneProgramSource source;
    TerrainSubmitView view;
    std::vector<std::unique_ptr<TerrainPatch>> patches;
    std::vector<std::unique_ptr<WaterPatch>> water;
    BucketTable tables[kBucketTableCount];

    TerrainScene()
    {
        for (std::uint32_t pass : kPasses) {
            // Each pass has its own allocation, so the pointer handed to the list stays valid when
            // the vector grows.
            passes.push_back(std::make_unique<NamedPass>(pass));
            list.AddPass(passes.back().get());
        }
        kor::math::LookAtMatrix(list.m_view.view, {80000.0f, 6000.0f, 60000.0f}, {80000.0f, 0.0f, 80000.0f},
                                {0.0f, 1.0f, 0.0f}, 0.0f);
        view.tables = tables;
        view.list = &list;
        view.features.Set(Feature::VIEW_TRANSFORMS);
        view.features.Set(Feature::SUNLIGHT_DIRECT_LIGHTING);
        view.choice.source = &source;
        // The box is 32768 wide in x and z, the same as the step between squares. One box serves
        // every patch, and the origin tells them apart.
        kor::math::AABB bounds;
        bounds.min = {-16384.0f, 0.0f, -16384.0f};
        bounds.max = {16384.0f, 2000.0f, 16384.0f};
        for (std::uint32_t square = 0; square < kSquares; ++square) {
            // The origin is the middle of the square: square 7 is column 2, row 1, which gives x =
            // 2 * 32768 + 16384 = 81920 and z = 49152.
            const float origin[3] = {static_cast<float>(square % 5) * 32768.0f + 16384.0f, 0.0f,
                                     static_cast<float>(square / 5) * 32768.0f + 16384.0f};
            for (std::uint32_t level = 0; level < kLevels; ++level) {
                // The table is made anew for each patch because the constructor call below moves
                // it away.
                TerrainBatchTable batches;
                batches[0] = TerrainBatch{0, 0, 64, 128, 0, 7, 0, 7};
                auto patch = std::make_unique<TerrainPatch>(static_cast<std::int32_t>(level), bounds,
                                                            std::vector<TerrainGpuVertex>(384),
                                                            std::vector<TerrainPositionVertex>(384), 64, 512,
                                                            std::move(batches), origin);
                // This has to come before the push_back, which leaves the local pointer empty.
                patch->StartUpload();
                patches.push_back(std::move(patch));
            }
        }
        for (std::uint32_t body = 0; body < kWaterBodies; ++body) {
            // The five bodies lie in a row along x, from 0 to 131072, and each is two triangles
            // over four vertices.
            const float origin[3] = {static_cast<float>(body) * 32768.0f, 0.0f, 65536.0f};
            water.push_back(std::make_unique<WaterPatch>(bounds, WaterSettingsInput{},
                                                         std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3},
                                                         std::vector<WaterGpuVertex>(4), origin));
        }
    }
    // The body runs before the members are destroyed, so the entries are dropped while the patches
    // and water they came from still exist.
    ~TerrainScene() { DrawList::ClearBuckets(tables); }

    // This adds to the tables without emptying them. The caller clears them after each frame, or
    // the entries of successive frames would pile up.
    void Submit()
    {
        for (const auto& patch : patches)
            patch->Submit(view);
        for (const auto& body : water)
            body->Submit(view);
    }
};

TerrainScene& GetTerrainScene()
{
    // The scene is built on the first call and never deleted, so nothing is torn down at exit.
    // Both benchmarks share it, and each must leave the tables empty for the next.
    static TerrainScene* scene = new TerrainScene();
    return *scene;
}

void BM_TerrainSubmit(benchmark::State& state)
{
    TerrainScene& scene = GetTerrainScene();
    // One frame is submitted and cleared before the heap counter is read, which keeps first-time
    // allocations out of the count.
    scene.Submit();
    DrawList::ClearBuckets(scene.tables);
    std::size_t entries = 0;
    const std::uint64_t heapBefore = kor::bench::CHeapCalls();
    for (auto _ : state) {
        scene.Submit();
        // The count restarts each frame, so after the loop it holds one frame's entries, and the
        // total is that number times the iterations. It must be taken before the tables are
        // cleared.
        entries = 0;
        for (const BucketTable& table : scene.tables)
            entries += table.CountEntries();
        DrawList::ClearBuckets(scene.tables);
    }
    const std::uint64_t heapCalls = kor::bench::CHeapCalls() - heapBefore;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(entries));
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["heap_calls_per_frame"] =
        static_cast<double>(heapCalls) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

// The same entries with their keys worked out beforehand: only the appends remain.
void BM_AppendPrecomputed(benchmark::State& state)
{
    TerrainScene& scene = GetTerrainScene();
    scene.Submit();
    // An entry keeps where it went and its key, but not the object it drew, which a NoReleaseItem
    // replaces.
    struct Entry {
        std::uint32_t table;
        std::uint32_t bucket;
        std::uint64_t key;
    };
    std::vector<Entry> entries;
    // The entries are gathered table by table and bucket by bucket, so the replay appends them in
    // that order and not in the order the patches submitted them.
    for (std::uint32_t t = 0; t < kBucketTableCount; ++t)
        for (std::uint32_t b = 0; b < kBucketsPerTable; ++b)
            for (const DrawEntry& entry : scene.tables[t][b].entries)
                entries.push_back({t, b, entry.key});
    DrawList::ClearBuckets(scene.tables);
    // The vector is sized once, before the timed loop, so the item addresses put into the tables
    // stay valid.
    std::vector<NoReleaseItem> items(entries.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            scene.tables[entries[i].table][entries[i].bucket].Add(entries[i].key, &items[i], nullptr);
        // Clearing is timed here as it is in BM_TerrainSubmit, so both sides pay for it.
        DrawList::ClearBuckets(scene.tables);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(entries.size()));
}

// The ratio table in main finds the runs by these function names, so a rename has to be made there
// too.
BENCHMARK(BM_TerrainSubmit)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_AppendPrecomputed)->Unit(benchmark::kMicrosecond)->MinTime(0.3);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs,
                                    "draw entries per second, terrain and water submission / precomputed appends "
                                    "(at least 0.5 is within 2x):",
                                    {{"BM_TerrainSubmit", "BM_AppendPrecomputed"}}, "items_per_second");
    };
    // The callback builds the scene through GetTerrainScene, so a benchmark that runs after it
    // does not pay for the construction.
    return kor::bench::RunBenchmarks(argc, argv, printRatios, [] {
        GetTerrainScene();
        return true;
    });
}
