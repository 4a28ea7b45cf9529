// Overhead texts drawn with the wave motion (per-character offsets) against the same texts drawn
// without offsets, both into the same canvas recording a glyph quad per character: 100 texts of 80
// characters a frame.
// Prints the ratio (goal: at most 1.5) and the heap calls a frame of the motion side makes once warm.
#include "CHeapCounter.h"
#include "RatioReport.h"

#include "game/forgeline5/entities/moving/OverheadTextDraw.h"

#include <string>
#include <vector>

namespace {

using kor::game::OverheadCharOffset;
using kor::game::OverheadClip;
using kor::game::OverheadText;
using kor::game::OverheadTextCanvas;
using kor::game::OverheadTextDrawer;

constexpr std::size_t kTexts = 100;
constexpr std::size_t kCharacters = 80;
const kor::game::OverheadTextFont kBenchFont{12, 3, 12};

// Records one glyph quad per character, and one for its shadow, as the text renderer emits them
// (fixed advance of 7), into room reserved once.
class GlyphRecordingCanvas final : public OverheadTextCanvas {
public:
    struct Quad {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::uint32_t colour = 0;
        char code = 0;
    };
    GlyphRecordingCanvas() { quads.reserve(2 * kTexts * kCharacters); }

    void DrawShadowedText(std::string_view text, std::int32_t x, std::int32_t y, std::uint32_t colour,
                          std::span<const OverheadCharOffset> offsets) override
    {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const OverheadCharOffset offset = i < offsets.size() ? offsets[i] : OverheadCharOffset{};
            const std::int32_t gx = x + 7 * static_cast<std::int32_t>(i) + offset.dx;
            const std::int32_t gy = y + offset.dy;
            quads.push_back({gx + 1, gy + 1, 0x000000FFu, text[i]});
            quads.push_back({gx, gy, colour, text[i]});
        }
    }
    OverheadClip GetClip() const override { return m_clip; }
    void SetClip(const OverheadClip& clip) override { m_clip = clip; }

    std::vector<Quad> quads;

private:
    OverheadClip m_clip;
};

std::vector<OverheadText> MakeTexts(std::int32_t motion)
{
    std::vector<OverheadText> texts(kTexts);
    for (std::size_t i = 0; i < kTexts; ++i) {
        texts[i].text = std::string(kCharacters, static_cast<char>('a' + i % 26));
        texts[i].colourCode = 9;
        texts[i].motionCode = motion;
        texts[i].startTime = 1000;
        texts[i].expiry = 6000;
    }
    return texts;
}

void DrawFrames(benchmark::State& state, std::int32_t motion)
{
    std::vector<OverheadText> texts = MakeTexts(motion);
    OverheadTextDrawer drawer;
    GlyphRecordingCanvas canvas;
    std::int32_t frame = 0;
    const auto drawFrame = [&] {
        ++frame;
        canvas.quads.clear();
        for (std::size_t i = 0; i < kTexts; ++i)
            drawer.Draw(texts[i], canvas, nullptr, 400, static_cast<std::int32_t>(i * 16), 480, kBenchFont, true,
                        frame, 2000 + static_cast<std::uint64_t>(frame));
    };
    drawFrame();  // warm: the offset list has its room
    const std::uint64_t heapBefore = kor::bench::CHeapCalls();
    for (auto _ : state)
        drawFrame();
    state.counters["heap_calls_per_frame"] =
        static_cast<double>(kor::bench::CHeapCalls() - heapBefore) / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(canvas.quads.data());
}

void BM_OverheadTextWave(benchmark::State& state) { DrawFrames(state, 2); }
void BM_OverheadTextPlain(benchmark::State& state) { DrawFrames(state, 0); }

BENCHMARK(BM_OverheadTextWave)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OverheadTextPlain)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "100 overhead texts of 80 characters, wave motion / no offsets (goal <= 1.5):",
                                {{"BM_OverheadTextWave/real_time", "BM_OverheadTextPlain/real_time"}});
    if (const kor::bench::RecordedRun* wave = kor::bench::FindRun(runs, "BM_OverheadTextWave/real_time"))
        std::printf("heap calls a frame with the wave motion: %.3g\n", wave->Counter("heap_calls_per_frame"));
}

}  // namespace

int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios); }
