// Model materials: ApplyMaterials of a 200-primitive model with 20 materials against building the
// same slot map with a plain std::map (the ids of every draw range, the records gathered, each
// textured material's slot looked up).
#include "RatioReport.h"

#include "graphics/models/Model.h"
#include "graphics/models/ModelMaterials.h"
#include "graphics/view/MaterialList.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace {

using namespace kor::graphics;

constexpr int kPrimitives = 200;
constexpr int kMaterials = 20;

// Packs id / 42 into the high byte and the remainder into the low one: id 45 gives (1 << 8) | 3 =
// 259. The 20 ids used here are below 42, so each slot equals its id.
std::uint16_t BenchSlotOf(std::int32_t id) { return static_cast<std::uint16_t>(((id / 42) << 8) | (id % 42)); }

// One shared set over an atlas that holds everything; slots by arrival index.
class BenchSlotProvider final : public MaterialSlotProvider {
public:
    bool UpdateAtlasEntries(std::span<const MaterialRecord> records) override
    {
        benchmark::DoNotOptimize(records.data());
        return true;
    }
    kor::shared_ptr<ModelMaterialSet> BuildSet(std::span<const std::int32_t> sortedIds) override
    {
        auto set = ModelMaterialSet::Make();
        // The ids are copied because the span only borrows the caller's storage, while the set is
        // handed back and may outlive it.
        set->materialIds.assign(sortedIds.begin(), sortedIds.end());
        return set;
    }
    bool GetSlot(const ModelMaterialSet&, std::int32_t materialId, std::uint16_t& slot) override
    {
        slot = BenchSlotOf(materialId);
        return true;
    }
};

// Each benchmark builds its own scene, so what ApplyMaterials changes in one model never reaches
// the reference run.
struct MaterialBenchScene {
    std::unique_ptr<Model> model = std::make_unique<Model>();
    MaterialList list;
    BenchSlotProvider provider;

    MaterialBenchScene()
    {
        std::vector<RenderMaterial> entries(kMaterials);
        for (int i = 0; i < kMaterials; ++i) {
            RenderMaterial& m = entries[static_cast<std::size_t>(i)];
            m.present = 1;
            m.index = i;
            // Zero for materials 0, 4, 8, 12 and 16 and one for the other 15, so the list holds
            // both kinds.
            m.flagsA[0] = i % 4 != 0;
            m.textureA = i;
            m.textureSize = 128;
            m.valueK[1] = 1.0f;
        }
        list.SetRenderMaterials(std::move(entries), RenderMaterial{});
        LodMesh& mesh = model->AddLodMesh();
        // Each primitive gets two different materials: primitive 15 takes 15 and (15 + 7) % 20 =
        // 2. That makes 400 ranges, with every material named by 20 of them.
        for (int k = 0; k < kPrimitives; ++k) {
            LodPrimitive& primitive = mesh.AddPrimitive(PrimitiveData::Make());
            primitive.drawRanges.push_back({0, k % kMaterials, -1});
            primitive.drawRanges.push_back({0, (k + 7) % kMaterials, -1});
        }
        // Comes last because it needs both the filled list and the finished draw ranges.
        model->ResolveMaterials(&list);
    }
};

void BM_ApplyMaterials(benchmark::State& state)
{
    MaterialBenchScene scene;
    for (auto _ : state) {
        // The model is kept between iterations, so from the second one on this runs on a model
        // that has had its materials applied before.
        scene.model->ApplyMaterials(scene.list, scene.provider, false);
        benchmark::DoNotOptimize(scene.model->materialSets.data());
    }
}

void BM_StdMapSlotMap(benchmark::State& state)
{
    MaterialBenchScene scene;
    for (auto _ : state) {
        std::map<std::int32_t, const RenderMaterial*> materials;
        std::vector<MaterialRecord> records;
        for (const LodPrimitiveHandle& primitive : scene.model->lodMeshes.front()->primitives) {
            // emplace keeps the first entry for an id, so 400 ranges leave 20 entries. The stored
            // pointers lead into the scene's list, which outlives the map.
            for (const DrawRange& range : primitive->drawRanges)
                materials.emplace(range.materialId, &scene.list.Lookup(range.materialId));
            records.insert(records.end(), primitive->materialRecords.begin(), primitive->materialRecords.end());
        }
        benchmark::DoNotOptimize(records.data());
        std::map<std::int32_t, std::uint16_t> slots;
        // std::map walks its ids in rising order, so the slots are also inserted in that order.
        for (const auto& [id, material] : materials) {
            if (MaterialHasTexture(*material))
                slots.emplace(id, BenchSlotOf(id));
        }
        benchmark::DoNotOptimize(&slots);
    }
}

BENCHMARK(BM_ApplyMaterials)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdMapSlotMap)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs,
                                "material slots of a 200-primitive model with 20 materials (time, ApplyMaterials / "
                                "std::map slot map; at most 1.5 wanted):",
                                {{"BM_ApplyMaterials", "BM_StdMapSlotMap"}});
}

}  // namespace

// No prepare step is passed, since each benchmark builds its scene before its timed loop.
int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios); }
