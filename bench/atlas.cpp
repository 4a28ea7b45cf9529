// Atlas search throughput: kor::render::AtlasAllocator::FindFreeSpace, which tests 64 cells per
// word operation, against a per-cell search written here that follows the same placement rules,
// on a 256 x 256-cell atlas that is 90% full. Both must give the same positions; the ratio of
// their rates is printed at the end.
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "hal/render/atlas/AtlasAllocator.h"
#include "RatioReport.h"

namespace {

using kor::render::AtlasAllocator;
using kor::render::AtlasLayout;
using kor::render::AtlasPosition;

constexpr std::uint32_t kSide = 256;
constexpr std::uint32_t kCell = 16;
// Square sizes searched in turn: 1 to 4 cells. Each differs from the one before, so no search
// resumes from the previous one.
constexpr std::uint32_t kSizes[] = {16, 32, 48, 64};

// The same atlas as free flags, one byte per cell.
struct CellGrid {
    std::vector<std::uint8_t> free = std::vector<std::uint8_t>(kSide * kSide, 1);

    // Columns past the grid count as free, as the bitmap's spare bits do.
    bool IsFree(std::uint32_t c, std::uint32_t r) const { return c >= kSide || free[r * kSide + c] != 0; }
    bool RunFree(std::uint32_t r, std::uint32_t from, std::uint32_t to) const
    {
        for (std::uint32_t c = from; c < to; ++c)
            if (!IsFree(c, r))
                return false;
        return true;
    }
};

// The allocator's placement rules, one cell at a time: per row, the first free cell at or after
// the scan column within its 64-cell group is the only corner tried, and a failed try moves on
// to the group where it failed.
AtlasPosition NaiveFind(const CellGrid& grid, std::uint32_t size)
{
    const std::uint32_t n = size / kCell;
    const std::uint32_t groups = (kSide + 63) / 64;
    if (n >= kSide)
        return {};
    for (std::uint32_t row = 0; row + n < kSide; ++row) {
        std::uint32_t c = 0;
        while (c < kSide) {
            if (c + n >= kSide || row + n >= kSide) {
                c += 64;
                continue;
            }
            const std::uint32_t w = c / 64;
            std::uint32_t g = c;
            while (g < (w + 1) * 64 && !grid.IsFree(g, row))
                ++g;
            if (g == (w + 1) * 64 || g + n > kSide) {
                c = (w + 1) * 64;
                continue;
            }
            const std::uint32_t k = std::min(n, 64 - g % 64);
            const std::uint32_t m = n - k;
            const std::uint32_t x = (m + 63) / 64;
            std::uint32_t next = 0;
            for (std::uint32_t i = 0; i < n && next == 0; ++i) {
                const std::uint32_t r = row + i;
                if (w + x >= groups || !grid.RunFree(r, g, g + k)) {
                    next = (w + 1) * 64;
                    break;
                }
                for (std::uint32_t j = w + 1; j < w + x && next == 0; ++j)
                    if (!grid.RunFree(r, 64 * j, 64 * j + 64))
                        next = 64 * j;
                if (next == 0 && x > 0 && !grid.RunFree(r, 64 * (w + x), 64 * (w + x) + (m % 64 == 0 ? 64 : m % 64)))
                    next = (w + x) * 64;
            }
            if (next == 0)
                return {static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(row), static_cast<std::uint16_t>(size)};
            c = next;
        }
    }
    return {};
}

struct Scene {
    AtlasAllocator atlas{[] {
        AtlasLayout layout;
        layout.cellSize = kCell;
        layout.gridSide = kSide;
        return layout;
    }(), false, false};
    CellGrid grid;
};

Scene& GetScene()
{
    static Scene* scene = [] {
        auto* s = new Scene;
        // Tile the atlas with 2 x 2-cell squares and take 90% of them, at random.
        std::vector<std::pair<std::uint16_t, std::uint16_t>> tiles;
        for (std::uint16_t r = 0; r < kSide; r += 2)
            for (std::uint16_t c = 0; c < kSide; c += 2)
                tiles.emplace_back(c, r);
        std::mt19937 rng(12345);
        std::shuffle(tiles.begin(), tiles.end(), rng);
        tiles.resize(tiles.size() * 9 / 10);
        std::int32_t id = 0;
        for (const auto& [c, r] : tiles) {
            s->atlas.Allocate(0, id++, 2 * kCell, {c, r, static_cast<std::uint16_t>(2 * kCell)});
            for (std::uint32_t dr = 0; dr < 2; ++dr)
                for (std::uint32_t dc = 0; dc < 2; ++dc)
                    s->grid.free[(r + dr) * kSide + c + dc] = 0;
        }
        return s;
    }();
    return *scene;
}

void BM_AtlasFindFreeSpace(benchmark::State& state)
{
    Scene& scene = GetScene();
    std::size_t query = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const AtlasPosition p = scene.atlas.FindFreeSpace(kSizes[query++ % 4]);
        found += p.IsEmpty() ? 0 : 1;
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["found"] = static_cast<double>(found);
}

void BM_NaivePerCellSearch(benchmark::State& state)
{
    const Scene& scene = GetScene();
    std::size_t query = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        const AtlasPosition p = NaiveFind(scene.grid, kSizes[query++ % 4]);
        found += p.IsEmpty() ? 0 : 1;
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["found"] = static_cast<double>(found);
}

BENCHMARK(BM_AtlasFindFreeSpace)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_NaivePerCellSearch)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv)
{
    const auto searchesAgree = [] {
        Scene& scene = GetScene();
        for (std::uint32_t size : kSizes) {
            const AtlasPosition ours = scene.atlas.FindFreeSpace(size);
            const AtlasPosition naive = NaiveFind(scene.grid, size);
            std::printf("size %u: (%u, %u) and (%u, %u)\n", size, ours.column, ours.row, naive.column, naive.row);
            if (!(ours == naive)) {
                std::printf("the searches disagree for size %u\n", size);
                return false;
            }
        }
        return true;
    };
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        kor::bench::PrintRatioTable(runs, "atlas searches per second, ours / per-cell search (above 1 is faster):",
                                    {{"BM_AtlasFindFreeSpace", "BM_NaivePerCellSearch"}}, "items_per_second");
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, searchesAgree);
}
