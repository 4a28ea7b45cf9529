// Material atlas bookkeeping and the texture caches, without GPU textures:
// - AddMaterials of 1,000 materials into a new atlas against the same squares placed straight
//   through the atlas allocator (at most 2x asked);
// - CanFit answered by arithmetic against CanFit's placement test on the same list (at least 20x);
// - a texture-data cache hit against a mutex and a std::map lookup (at most 2x);
// - the grid's fill when the first list is refused, against stb_rect_pack on the same squares (at
//   least 0.8x; counter "fill").
#include "RatioReport.h"
#include "graphics/ui/textures/MaterialAtlas.h"
#include "graphics/ui/textures/TextureCache.h"

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace {

using kor::graphics::AtlasLayout;
using kor::graphics::MaterialAtlas;
using kor::graphics::MaterialRequest;

// Pairs each piece of atlas or cache work with a reference on the same input and prints one ratio
// table per pair. Materials and FortyFive build the atlas inputs, and fixed seeds give both sides
// of a pair the same list. Each benchmark makes its own atlas, allocator or cache, so no state
// passes between them. The fill pair goes through RunFill, whose result is a counter and not a
// time. The tables find runs by benchmark name, so renaming a benchmark function means changing
// main too.
AtlasLayout Layout() { return kor::graphics::MakeAtlasLayoutTiers()[0]; }

// Materials with one or two textures of 2^minShift to 2^maxShift texels, each texture its own.
std::vector<MaterialRequest> Materials(std::int32_t count, std::uint32_t seed, int minShift = 4, int maxShift = 6)
{
    // The same seed gives the same list on each call, which is what makes the two sides of a pair
    // comparable.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> shift(minShift, maxShift);
    std::vector<MaterialRequest> list;
    std::int32_t texture = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        MaterialRequest r;
        r.materialId = i;
        // The counter runs on across materials, so no texture is shared and each needs its own
        // square: if material 0 has two textures, they are 0 and 1, and material 1 starts at 2.
        r.textureIds[0] = texture++;
        r.sizes[0] = 1 << shift(random);
        // About half the materials get a second texture. For the others sizes[1] is left as
        // constructed, and the reference loops take a size of zero as no texture.
        if (random() % 2) {
            r.textureIds[1] = texture++;
            r.sizes[1] = 1 << shift(random);
        }
        list.push_back(r);
    }
    return list;
}

// The least an atlas can be given as owner: the definition list stays empty and each request for
// texture data gets a null pointer, so no texels are loaded during the runs.
class NoOwner final : public kor::graphics::MaterialAtlasOwner {
public:
    const kor::graphics::MaterialDefinitionList& GetMaterialDefinitions() const override { return m_definitions; }
    MaterialRequest BuildMaterialRequest(std::int32_t id, const kor::graphics::MaterialDefinition& d) const override
    {
        return kor::graphics::BuildDefaultMaterialRequest(id, d);
    }
    kor::shared_ptr<kor::graphics::TextureData> GetTextureData(kor::graphics::TextureKind, std::uint32_t,
                                                               std::uint32_t) override
    {
        return {};
    }
    std::uint32_t GetUploadBudget() override { return 4; }
    std::int32_t GetTexturing() const override { return 0; }

private:
    kor::graphics::MaterialDefinitionList m_definitions;
};

void BM_KorAddMaterials(benchmark::State& state)
{
    const auto list = Materials(1000, 3, 4, 5);
    NoOwner owner;
    std::recursive_mutex mutex;
    for (auto _ : state) {
        // The atlas is built and destroyed inside the timed loop, as the allocator is in the
        // reference. The owner and mutex are passed by pointer and so are declared outside, where
        // they outlive it.
        auto atlas = kor::MakeShared<MaterialAtlas>(&owner, 0, &mutex, Layout(), 0, 0, kor::graphics::AtlasDeviceCaps{});
        if (!atlas->AddMaterials(list))
            state.SkipWithError("the list does not fit");
        benchmark::DoNotOptimize(atlas->GetUsedSlots());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_AllocatorAddMaterials(benchmark::State& state)
{
    const auto list = Materials(1000, 3, 4, 5);
    for (auto _ : state) {
        kor::render::AtlasAllocator allocator(kor::graphics::ToAllocatorLayout(Layout()), false, false);
        // Four 64-texel squares go in before the materials. Their ids, -1 to -4, cannot clash with
        // the texture ids, which count up from 0.
        for (std::int32_t i = 0; i < 4; ++i) {
            const auto corner = allocator.FindFreeSpace(64);
            allocator.Allocate(0, -(i + 1), 64, corner);
        }
        allocator.ResetScan();
        for (const MaterialRequest& r : list)
            for (int j = 0; j < 2; ++j)
                if (r.sizes[j]) {
                    // One search serves both Allocate calls, which get the same id, size and
                    // corner and differ in the first argument.
                    const auto corner = allocator.FindFreeSpace(static_cast<std::uint32_t>(r.sizes[j]));
                    allocator.Allocate(1, r.textureIds[j], static_cast<std::uint32_t>(r.sizes[j]), corner);
                    allocator.Allocate(0, r.textureIds[j], static_cast<std::uint32_t>(r.sizes[j]), corner);
                }
        benchmark::DoNotOptimize(allocator.GetAllocations().size());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

std::vector<MaterialRequest> FortyFive()
{
    // By the cell rule in FillStb a 512-texel square is 512 / 16 + 4 = 36 cells wide, so 45 of
    // them cover 58,320 of the 65,536 cells: a nearly full grid.
    std::vector<MaterialRequest> list;
    for (std::int32_t i = 0; i < 45; ++i) {
        MaterialRequest r;
        r.materialId = i;
        r.textureIds[0] = 100 + i;
        r.sizes[0] = 512;
        list.push_back(r);
    }
    return list;
}

void BM_KorCanFitArithmetic(benchmark::State& state)
{
    const auto list = FortyFive();
    MaterialAtlas probe(nullptr, -1, nullptr, Layout(), 0, 0, kor::graphics::AtlasDeviceCaps{});
    for (auto _ : state)
        benchmark::DoNotOptimize(probe.CanFit(list.data(), list.size()));
    state.SetItemsProcessed(state.iterations());
}

void BM_RefCanFitPlacement(benchmark::State& state)
{
    const auto list = FortyFive();
    for (auto _ : state) {
        // Each placement test gets a fresh atlas, built and freed with the clock stopped so that
        // the test alone is timed. The arithmetic side reuses one probe for all its iterations.
        state.PauseTiming();
        auto probe = std::make_unique<MaterialAtlas>(nullptr, -1, nullptr, Layout(), 0, 0, kor::graphics::AtlasDeviceCaps{});
        state.ResumeTiming();
        benchmark::DoNotOptimize(probe->CanFitByPlacement(list.data(), list.size()));
        state.PauseTiming();
        probe.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
}

struct Payload {
    int value = 0;
};

void BM_KorCacheHit(benchmark::State& state)
{
    kor::graphics::TextureCache<Payload> cache;
    // The keys are multiples of 2^20, so their low 20 bits are all zero. The timed loop cycles
    // through the same 1,000 keys, so each lookup is for a key that was inserted.
    for (std::uint64_t key = 0; key < 1000; ++key)
        cache.Insert(key << 20, kor::MakeShared<Payload>());
    std::uint64_t key = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.Find((key % 1000) << 20));
        ++key;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RefCacheHit(benchmark::State& state)
{
    std::mutex mutex;
    std::map<std::uint64_t, kor::shared_ptr<Payload>> map;
    for (std::uint64_t key = 0; key < 1000; ++key)
        map.emplace(key << 20, kor::MakeShared<Payload>());
    std::uint64_t key = 0;
    for (auto _ : state) {
        // The pointer is copied under the lock, so the reference pays for taking a share in the
        // payload as well as for the search. That share is dropped after the lock is released.
        kor::shared_ptr<Payload> found;
        {
            std::lock_guard lock(mutex);
            const auto it = map.find((key % 1000) << 20);
            if (it != map.end())
                found = it->second;
        }
        benchmark::DoNotOptimize(found);
        ++key;
    }
    state.SetItemsProcessed(state.iterations());
}

// Lists of 4 materials with textures of 32 to 256 texels until the first refusal; the fill is the
// share of the grid's cells taken.
constexpr std::uint32_t kGrid = 256;

double FillOurs(const std::vector<MaterialRequest>& materials, std::size_t& placedLists)
{
    NoOwner owner;
    std::recursive_mutex mutex;
    auto atlas = kor::MakeShared<MaterialAtlas>(&owner, 0, &mutex, Layout(), 0, 0, kor::graphics::AtlasDeviceCaps{});
    placedLists = 0;
    // Only whole lists of four are tried, and the first refusal ends the loop, even if a later,
    // smaller list would still fit.
    for (std::size_t i = 0; i + 4 <= materials.size(); i += 4) {
        if (!atlas->AddMaterials(materials.data() + i, 4))
            break;
        ++placedLists;
    }
    std::uint64_t cells = 0;
    // A square's area is counted in cells, not texels. Dividing by kGrid squared gives a true
    // share only while kGrid equals the grid side of Layout().
    for (const auto& record : atlas->GetAllocator().GetAllocations()) {
        const std::uint64_t side = atlas->GetAllocator().CellsFor(record.size);
        cells += side * side;
    }
    return static_cast<double>(cells) / (kGrid * kGrid);
}

double FillStb(const std::vector<MaterialRequest>& materials, std::size_t& placedLists)
{
    std::vector<stbrp_node> nodes(kGrid);
    stbrp_context context;
    // stb_rect_pack wants at least as many nodes as the target is wide to pack at full precision.
    // The context points into the nodes vector, which must stay alive and unresized while packing
    // goes on.
    stbrp_init_target(&context, kGrid, kGrid, nodes.data(), kGrid);
    std::uint64_t cells = 0;
    // The four defaults first, as in an atlas.
    for (int i = 0; i < 4; ++i) {
        stbrp_rect rect{};
        rect.w = rect.h = 8;
        stbrp_pack_rects(&context, &rect, 1);
        cells += 64;
    }
    placedLists = 0;
    for (std::size_t i = 0; i + 4 <= materials.size(); i += 4) {
        std::vector<stbrp_rect> rects;
        for (std::size_t k = i; k < i + 4; ++k)
            for (int j = 0; j < 2; ++j)
                if (materials[k].sizes[j]) {
                    stbrp_rect rect{};
                    // Texels become cells at 16 to one, plus 4: 32 texels take 6 cells a side, 64
                    // take 8, 128 take 12 and 256 take 20.
                    rect.w = rect.h = materials[k].sizes[j] / 16 + 4;
                    rects.push_back(rect);
                }
        // The call returns 0 if any rectangle of the list found no place. The cells are added
        // after this check, so a partly packed list does not count towards the fill.
        if (!stbrp_pack_rects(&context, rects.data(), static_cast<int>(rects.size())))
            break;
        for (const auto& rect : rects)
            cells += static_cast<std::uint64_t>(rect.w) * rect.h;
        ++placedLists;
    }
    return static_cast<double>(cells) / (kGrid * kGrid);
}

template <double (*Fill)(const std::vector<MaterialRequest>&, std::size_t&)>
void RunFill(benchmark::State& state)
{
    // Enough lists to reach a refusal: even the smallest, four textures of 6 x 6 cells, takes 144
    // cells, so at most 453 of the 1,000 lists fit beside the four defaults in FillStb.
    const auto materials = Materials(4000, 11, 5, 8);
    double fill = 0;
    std::size_t lists = 0;
    for (auto _ : state)
        fill = Fill(materials, lists);
    // Each iteration repeats the same fill from an empty grid, so the last result stands for them
    // all.
    state.counters["fill"] = fill;
    state.counters["lists"] = static_cast<double>(lists);
}

void BM_KorGridFill(benchmark::State& state) { RunFill<FillOurs>(state); }
void BM_StbGridFill(benchmark::State& state) { RunFill<FillStb>(state); }

BENCHMARK(BM_KorAddMaterials)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllocatorAddMaterials)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KorCanFitArithmetic);
BENCHMARK(BM_RefCanFitPlacement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KorCacheHit);
BENCHMARK(BM_RefCacheHit);
BENCHMARK(BM_KorGridFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbGridFill)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Comes before the runs because C++ runtimes can skip locking or atomic work in a process that
    // has not yet started a second thread, which would change the cache-hit times.
    kor::bench::StartAndJoinThread();
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "AddMaterials time, atlas / allocator alone (at most 2 asked):",
                                    {{"BM_KorAddMaterials", "BM_AllocatorAddMaterials"}}, "");
        // Here the reference is divided by ours, so a larger number is better, unlike in the two
        // other time tables.
        kor::bench::PrintRatioTable(runs, "CanFit time, placement / arithmetic (at least 20 asked):",
                                    {{"BM_RefCanFitPlacement", "BM_KorCanFitArithmetic"}}, "");
        kor::bench::PrintRatioTable(runs, "cache hit time, ours / mutex + std::map (at most 2 asked):",
                                    {{"BM_KorCacheHit", "BM_RefCacheHit"}}, "");
        // Compares the counter that RunFill sets under the name "fill", so both places must use
        // the same name; a larger ratio is better.
        kor::bench::PrintRatioTable(runs, "grid fill at the first refusal, ours / stb_rect_pack (at least 0.8 asked):",
                                    {{"BM_KorGridFill", "BM_StbGridFill"}}, "fill");
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios);
}
