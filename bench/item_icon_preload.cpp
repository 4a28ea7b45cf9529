// One preload frame of the item-icon cache: 100 listed icons that are ready at once (fresh graphics
// configured from their keys, drawn, their sprites' pins checked), against making 100 such graphics
// and drawing them directly (goal: at most 1.2).
#include "RatioReport.h"

#include "graphics/ui/sprites/Sprite.h"
#include "sk2client/services/ItemIconCache.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace kor;

// Icons answer Ready with one shared sprite, as the icon renderer does for an icon it holds.
class ReadyIconViews final : public ui::ItemViewSide {
public:
    bool GetMenuName(std::int32_t, std::int64_t, std::string&) override { return false; }
    bool RequestItemIcon(ui::ItemIconHolder& holder, std::int32_t itemId, std::int64_t, std::int32_t, std::int32_t,
                         bool) override
    {
        holder.sprite = m_sprite;
        holder.iconKey = itemId;
        holder.state = ui::SpriteLoad::Ready;
        return false;
    }
    void CancelItemIcon(ui::ItemIconHolder&) override {}
    void RecordIconUse(std::int64_t) override {}
    void GetShortAmountText(std::int32_t, std::int64_t, std::uint8_t, std::string&) override {}
    std::int32_t GetStandardFontId(std::size_t) const override { return -1; }

private:
    kor::shared_ptr<graphics::Sprite> m_sprite = ObjectPool<graphics::Sprite>::MakeShared();
};

class BenchIconGraphics final : public IconPreloadGraphics {
public:
    bool IsItemDefined(std::int32_t) override { return true; }
    ui::SpriteLoad DrawIcon(ui::Graphic& graphic) override { return graphic.RenderItemIcon(views); }
    ReadyIconViews views;
};

class BenchPins final : public IconPreloadCounts {
public:
    std::int32_t* GetPreloadCount(std::uint64_t key) override { return &pins[key % pins.size()]; }
    std::vector<std::int32_t> pins = std::vector<std::int32_t>(128, 1);
};

// count keys of items 1000 and up, outlines 0 to 3, one shadow colour.
std::vector<std::uint64_t> IconKeys(std::size_t count)
{
    std::vector<std::uint64_t> keys;
    for (std::uint64_t i = 0; i < count; ++i)
        keys.push_back((1000 + i) | (1u << 17) | ((i % 4) << 18) | (0x303030ull << 22));
    return keys;
}

// Each iteration is one preload frame of a cache over a full list (1,536 keys, 16 frames); a cache
// that has completed is replaced outside the timing.
void BM_IconPreloadFrame(benchmark::State& run)
{
    BenchIconGraphics graphics;
    BenchPins pins;
    ItemIconPreloadList list(&pins);
    const std::vector<std::uint64_t> keys = IconKeys(ItemIconPreloadList::kCapacity);
    std::vector<std::uint8_t> stored = {4, 2, static_cast<std::uint8_t>(keys.size() >> 8),
                                        static_cast<std::uint8_t>(keys.size())};
    for (const std::uint64_t key : keys)
        for (int b = 0; b < 8; ++b)
            stored.push_back(static_cast<std::uint8_t>(key >> (8 * b)));
    list.Decode(stored);
    auto cache = std::make_unique<ItemIconCache>(list, graphics, &pins);
    cache->Update(0);  // the list's keys are taken on the first frame
    std::uint64_t frame = 1;
    for (auto _ : run) {
        cache->Update(frame++);
        benchmark::DoNotOptimize(cache->GetProgress());
        if (cache->IsComplete()) {
            run.PauseTiming();
            cache = std::make_unique<ItemIconCache>(list, graphics, &pins);
            cache->Update(frame++);
            run.ResumeTiming();
        }
    }
}

void BM_DirectIconDraws(benchmark::State& run)
{
    BenchIconGraphics graphics;
    const std::vector<std::uint64_t> keys = IconKeys(ItemIconCache::kRingSize);
    for (auto _ : run) {
        std::int32_t ready = 0;
        for (const std::uint64_t key : keys) {
            const std::unique_ptr<ui::Graphic> graphic = ItemIconCache::MakeIconGraphic(key);
            ready += graphics.DrawIcon(*graphic) == ui::SpriteLoad::Ready;
        }
        benchmark::DoNotOptimize(ready);
    }
}

BENCHMARK(BM_IconPreloadFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectIconDraws)->Unit(benchmark::kMicrosecond);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "time, preload frame / direct draws (goal: at most 1.2):",
                           {{"BM_IconPreloadFrame", "BM_DirectIconDraws"}});
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunBenchmarks(argc, argv, PrintRatios);
}
