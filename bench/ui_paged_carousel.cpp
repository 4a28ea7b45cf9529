// The paged carousel while it slides: a carousel of 50 pages of 20 children each, laid out and drawn
// every frame of a slide (a step starts whenever the last one ended) against a counting host, versus
// a flat loop placing the same children in the same boxes and making the same DrawComponents calls.
// Both report heap allocations per frame.
#include "AllocationScope.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include "ui/components/DrawContext.h"
#include "ui/components/InterfaceHost.h"
#include "ui/components/PagedCarousel.h"
#include "ui/components/testing/NullInterfaceCanvas.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace kor;

constexpr std::size_t kPages = 50;
constexpr std::size_t kChildren = 20;
constexpr float kFrame = 1.0f / 60.0f;

// A child with nothing of its own to draw.
class BenchChild final : public ui::Component {
public:
    std::uint8_t GetType() const override { return 2; }
    void Draw(ui::DrawContext*, std::int32_t, std::int32_t, float) override {}
    void Decode(io::ByteReader&, int) override {}
};

// Stands for the device: every list drawn folds its entries' boxes into a sum.
class CountingHost final : public ui::InterfaceHost {
public:
    void DrawMountedInterface(std::int32_t, std::int32_t, std::int32_t, const Clip&, float) override {}
    void DrawComponents(const std::vector<ui::ChildEntry>& list, std::int32_t x, std::int32_t y, const Clip& clip,
                        float) override
    {
        for (const ui::ChildEntry& entry : list) {
            const ui::Component& c = *entry.component;
            sum += static_cast<std::uint64_t>(x + c.m_layoutX) + static_cast<std::uint64_t>(y + c.m_layoutY) +
                   static_cast<std::uint64_t>(c.m_width + clip.width);
        }
        ++calls;
    }
    void LayoutContainerContent(ui::LayerBase&, bool) override {}

    std::uint64_t sum = 0;
    std::uint64_t calls = 0;
};

void AddChildren(std::vector<ui::ChildEntry>& list, std::uint8_t page)
{
    for (std::size_t i = 0; i < kChildren; ++i) {
        auto child = kor::MakeShared<BenchChild>();
        child->m_componentIndex = static_cast<std::uint16_t>(page * kChildren + i);
        child->m_auxByte = page;
        child->m_widthMode = 2;
        child->m_widthValue = 8192;  // half the page
        child->m_heightValue = 12;
        child->m_xMode = 1;          // centred
        child->m_y = static_cast<std::int32_t>(i * 14);
        list.push_back({0, child});
    }
}

void BM_KorCarouselSlide(benchmark::State& state)
{
    CountingHost host;
    ui::testing::NullInterfaceCanvas canvas;
    ui::DrawContext context;
    context.canvas = &canvas;
    ui::PagedCarousel carousel(&host);
    carousel.m_width = 1000;
    carousel.m_height = 300;
    carousel.m_staticPageCount = kPages;
    carousel.m_pages.resize(kPages);
    carousel.PageCountChanged();
    std::vector<ui::ChildEntry> children;
    for (std::size_t page = 0; page < kPages; ++page)
        AddChildren(children, static_cast<std::uint8_t>(page));
    for (const ui::ChildEntry& entry : children)
        carousel.AddStaticChild(entry);
    carousel.Relayout(true);
    std::uint64_t allocations = 0;
    {
        bench::AllocationScope scope;
        for (auto _ : state) {
            if (carousel.m_slideOffset == 0) {
                carousel.SetActivePage(static_cast<std::uint8_t>((carousel.m_activePage + 1) % kPages));
                carousel.m_slideOffset = 1;
            }
            carousel.Draw(&context, 0, 0, kFrame);
            benchmark::DoNotOptimize(host.sum);
        }
        allocations = scope.Count();
    }
    state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["draw_calls_per_frame"] = static_cast<double>(host.calls) / static_cast<double>(state.iterations());
}

// One axis of a child by its size mode, as the carousel places children: the value, the page
// length less the value, or the value in 16384ths of the page length.
inline std::int32_t FlatLength(std::uint8_t mode, std::int32_t value, std::int32_t length)
{
    switch (mode) {
    case 0:
        return value;
    case 1:
        return length - value;
    case 2:
        return static_cast<std::int32_t>(static_cast<float>(length) * (static_cast<float>(value) * (1.0f / 16384.0f)));
    default:
        return 0;
    }
}

// The reference: the pages' lists in a flat array; each frame the same boxes are placed (active
// and side sizes blended by the slide) and the visible ones drawn.
void BM_FlatCarouselSlide(benchmark::State& state)
{
    CountingHost host;
    std::vector<std::vector<ui::ChildEntry>> pages(kPages);
    for (std::size_t page = 0; page < kPages; ++page)
        AddChildren(pages[page], static_cast<std::uint8_t>(page));
    struct Box {
        std::int32_t x, y, width, height;
    };
    std::vector<Box> boxes(kPages);
    const std::int32_t s = 10;
    const float v = 1.25f;
    const float c = 0.8f;
    const std::int32_t W = 1000;
    const std::int32_t H = 300;
    const std::int32_t n = 2;
    const auto a = static_cast<std::int32_t>(static_cast<float>(W - 2 * n * s) / ((2 * v + 1) * c));
    const auto b = static_cast<std::int32_t>(static_cast<float>(W - 2 * n * s - a) / (2 * v));
    const auto sideHeight = static_cast<std::int32_t>(static_cast<float>(H) * c);
    std::size_t active = 0;
    float offset = 0;
    std::uint64_t allocations = 0;
    {
        bench::AllocationScope scope;
        for (auto _ : state) {
            if (offset == 0) {
                active = (active + 1) % kPages;
                offset = 1;
            }
            offset = std::max(0.0f, offset - kFrame / 0.2f);
            // Place every page and its children.
            std::int64_t x = static_cast<std::int32_t>(static_cast<float>(b) * offset) +
                             static_cast<std::int32_t>(static_cast<float>(b) * 0.25f) - b;
            for (std::size_t i = 0; i < kPages; ++i) {
                const std::size_t k = (i + kPages - n + active) % kPages;
                const float d = std::fabs(offset + static_cast<float>(static_cast<std::int64_t>(k) -
                                                                      static_cast<std::int64_t>(active)));
                const std::int32_t width = d >= 1 ? b : a + static_cast<std::int32_t>(static_cast<float>(b - a) * d);
                const std::int32_t height =
                    d >= 1 ? sideHeight : H + static_cast<std::int32_t>(static_cast<float>(sideHeight - H) * d);
                const Box box{static_cast<std::int32_t>(x), (H - height) / 2, width, height};
                boxes[k] = box;
                for (const ui::ChildEntry& entry : pages[k]) {
                    ui::Component& child = *entry.component;
                    child.m_width = FlatLength(child.m_widthMode, child.m_widthValue, width);
                    child.m_height = FlatLength(child.m_heightMode, child.m_heightValue, height);
                    const ui::Anchor anchor = child.GetAnchor();
                    child.m_layoutX = static_cast<std::int32_t>(static_cast<float>(width) * anchor.fractionX) +
                                      anchor.offsetX + box.x;
                    child.m_layoutY = static_cast<std::int32_t>(static_cast<float>(height) * anchor.fractionY) +
                                      anchor.offsetY + box.y;
                }
                x += width + s;
            }
            // Draw the visible pages, left to right: the strip starts where its first page still
            // shows, one page further left while the offset pushes it right.
            const std::int32_t step = s + b;
            std::int32_t x0 = static_cast<std::int32_t>(offset * static_cast<float>(step)) +
                              static_cast<std::int32_t>(static_cast<float>(b) * 0.25f) - b;
            std::int32_t first = -n;
            const std::int32_t last = n + (offset < 0 ? static_cast<std::int32_t>(std::ceil(-offset)) : 0);
            if (x0 > s) {
                const auto k = static_cast<std::int32_t>(std::ceil(static_cast<float>(x0) / static_cast<float>(step)));
                x0 -= k * step;
                first -= k;
            }
            std::int32_t drawX = x0;
            for (std::int32_t j = first; j <= last; ++j) {
                const std::size_t p = (active + kPages * 4 + static_cast<std::size_t>(j + 2 * n) - 2 * n) % kPages;
                const Box& box = boxes[p];
                const ui::InterfaceHost::Clip clip{drawX - box.x, box.y, box.width + box.x, box.height};
                host.DrawComponents(pages[p], drawX - box.x, 0, clip, kFrame);
                drawX += s + box.width;
            }
            benchmark::DoNotOptimize(host.sum);
        }
        allocations = scope.Count();
    }
    state.counters["allocations_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["draw_calls_per_frame"] = static_cast<double>(host.calls) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_KorCarouselSlide);
BENCHMARK(BM_FlatCarouselSlide);

void PrintRatios(const bench::RecordedRuns& runs)
{
    bench::PrintRatioTable(runs, "Paged carousel slide, 50 pages of 20 children (time per frame, carousel / flat loop)",
                           {{"BM_KorCarouselSlide", "BM_FlatCarouselSlide"}});
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios); }
