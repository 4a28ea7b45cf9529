// Sprite page packing: random rectangles of 10 to 258 pixels placed one at a time into 4096 pages,
// each tried on the existing pages in creation order before a new page is made (as the sprite
// cache's page choice does), against the same loop over stb_rect_pack pages. Counters: pages used
// and the first page's fill; the ratio table compares time per rectangle.
#include "RatioReport.h"
#include "graphics/ui/sprites/SpriteCache.h"

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// Side of the stb_rect_pack pages in pixels, and the divisor of both fills. The sprite cache is
// not handed this value, so its first-page fill is right only while its own pages have this side
// too.
constexpr int kPage = 4096;

struct Size {
    int width;
    int height;
};

// The seed is fixed, so equal counts give equal lists and both packers meet the same rectangles in
// the same order. A side averages 134 pixels, a rectangle about 17,956, so a page of 16,777,216
// pixels holds at most about 934 of them: 5,000 need about 5.4 pages' worth of area, 20,000 about
// 21.4.
std::vector<Size> Rectangles(std::int64_t count)
{
    std::mt19937 random(17);
    std::uniform_int_distribution<int> side(10, 258);
    std::vector<Size> sizes;
    for (std::int64_t i = 0; i < count; ++i)
        sizes.push_back({side(random), side(random)});
    return sizes;
}

// Answers the cache without a graphics device: the page texture it returns is an empty pointer, so
// the timed loop creates no real texture.
class NullPageTextures final : public kor::graphics::SpriteTextures {
public:
    bool IsContextReady() const override { return true; }
    std::int32_t GetMaxTextureSize() const override { return 16384; }
    std::int32_t GetTextureQualityLevel() const override { return 1; }
    kor::shared_ptr<kor::graphics::SpritePageTexture> CreatePageTexture(std::int32_t) override { return {}; }
};

struct Outcome {
    std::size_t pages = 0;
    double firstFill = 0;
};

Outcome PackOurs(const std::vector<Size>& sizes)
{
    NullPageTextures textures;
    kor::graphics::SpriteCache cache(textures, [] { return std::int64_t{0}; });
    std::int64_t firstArea = 0;
    std::uint64_t key = 0;
    for (const Size& size : sizes) {
        // The key grows with each rectangle, so no two share one and none can pass for a repeat of
        // an earlier upload.
        const auto placed = cache.UploadToAtlasPage(key++, size.width, size.height, {});
        if (placed.m_placement.m_added && placed.m_page->GetIndex() == 0)
            firstArea += std::int64_t{size.width} * size.height;
    }
    Outcome outcome{cache.GetPages().size(), static_cast<double>(firstArea) / (double(kPage) * kPage)};
    cache.Clear();
    return outcome;
}

// An initialised stb context holds pointers into its own extra nodes and into the node array, so a
// page must stay at one address; PackStb therefore keeps pages behind unique_ptr. With as many
// nodes as the page is wide, stb does not round widths up.
struct StbPage {
    stbrp_context context;
    std::vector<stbrp_node> nodes = std::vector<stbrp_node>(kPage);
};

Outcome PackStb(const std::vector<Size>& sizes)
{
    std::vector<std::unique_ptr<StbPage>> pages;
    std::int64_t firstArea = 0;
    for (const Size& size : sizes) {
        stbrp_rect rect{};
        rect.w = size.width;
        rect.h = size.height;
        // The page count stands for "not placed yet"; the loop ends at the first page that takes
        // the rectangle.
        std::size_t placedIn = pages.size();
        for (std::size_t p = 0; p < pages.size() && placedIn == pages.size(); ++p)
            if (stbrp_pack_rects(&pages[p]->context, &rect, 1) && rect.was_packed)
                placedIn = p;
        if (placedIn == pages.size()) {
            pages.push_back(std::make_unique<StbPage>());
            stbrp_init_target(&pages.back()->context, kPage, kPage, pages.back()->nodes.data(), kPage);
            // An empty page of 4096 takes a rectangle of at most 258 pixels a side, so the result
            // is not checked.
            stbrp_pack_rects(&pages.back()->context, &rect, 1);
        }
        // After a new page is made, placedIn still holds the old page count, which is the new
        // page's index. The first rectangle thus has 0 here and is counted in the first page's
        // fill.
        if (placedIn == 0)
            firstArea += std::int64_t{size.width} * size.height;
    }
    return {pages.size(), static_cast<double>(firstArea) / (double(kPage) * kPage)};
}

template <Outcome (*Pack)(const std::vector<Size>&)>
void RunPacking(benchmark::State& state)
{
    const auto sizes = Rectangles(state.range(0));
    Outcome outcome;
    for (auto _ : state)
        outcome = Pack(sizes);
    state.counters["pages"] = static_cast<double>(outcome.pages);
    state.counters["first_fill"] = outcome.firstFill;
    // This yields the items_per_second counter that the last ratio table reads.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_KorSpritePages(benchmark::State& state) { RunPacking<PackOurs>(state); }
void BM_StbSpritePages(benchmark::State& state) { RunPacking<PackStb>(state); }

BENCHMARK(BM_KorSpritePages)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbSpritePages)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    const auto printRatios = [](const kor::bench::RecordedRuns& runs) {
        // The two names must differ only in this part, so that runs with the same count, such as
        // /5000, are paired.
        const auto pairs = kor::bench::PairsBySubstitution(runs, "BM_KorSpritePages", "BM_StbSpritePages");
        kor::bench::PrintRatioTable(runs, "pages used, ours / stb_rect_pack (at most 1.1 asked):", pairs, "pages");
        kor::bench::PrintRatioTable(runs, "first page fill, ours / stb_rect_pack (at least 0.85 asked):", pairs,
                                    "first_fill");
        kor::bench::PrintRatioTable(runs, "rectangles per second, ours / stb_rect_pack:", pairs, "items_per_second");
    };
    return kor::bench::RunBenchmarks(argc, argv, printRatios, nullptr);
}
