// The console band's frame against its reference, same run: Draw of a full scrollback (1,024 lines,
// each wrapping over three rows) against drawing the texts of only the lines that show, taken from
// the console directly (goal: 1.5x at most). Both draw into a canvas that stands for the text renderer
// by reading every byte it is given once (a real one lays out and emits a quad per glyph), so what
// differs is the band's own work: finding the visible lines and drawing its frame around them.
#include "console/DevConsole.h"
#include "console/window/ConsoleWindow.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

class DiscardingSink final : public kor::ConsoleEchoSink {
public:
    void Write(std::string_view piece) override { benchmark::DoNotOptimize(piece.data()); }
    void Flush() override {}
};

// Fixed 8-pixel glyphs, 12-pixel lines; text calls read their bytes, the rest is counted.
class CountingCanvas final : public kor::ui::ConsoleCanvas {
public:
    bool HasFont() const override { return true; }
    std::int32_t GetScreenWidth() const override { return 1024; }
    std::int32_t GetScreenHeight() const override { return 768; }
    std::int32_t GetLineAdvance() const override { return 12; }
    std::int32_t GetAscent() const override { return 8; }
    std::int32_t GetDescent() const override { return 2; }
    std::int32_t GetTextWidth(std::string_view text, bool) const override
    {
        return static_cast<std::int32_t>(text.size()) * 8;
    }
    std::int32_t CountLines(std::string_view text, std::int32_t wrapWidth, bool) const override
    {
        const auto width = static_cast<std::int32_t>(text.size()) * 8;
        return wrapWidth > 0 && width > wrapWidth ? (width + wrapWidth - 1) / wrapWidth : 1;
    }
    std::int32_t IndexAtPoint(std::string_view, std::int32_t) const override { return 0; }
    void BeginPass() override {}
    kor::graphics::ClipRect GetClip() const override { return m_clip; }
    void RestoreClip(const kor::graphics::ClipRect& clip) override { m_clip = clip; }
    void SetClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override
    {
        m_clip = {left, top, right, bottom, right - left, bottom - top};
    }
    void NarrowClip(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) override
    {
        SetClip(left, top, right, bottom);
    }
    void FillQuad(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t) override { ++calls; }
    void DrawLine(std::string_view text, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, Align,
                  bool) override
    {
        Glyphs(text);
    }
    void DrawTextInBox(std::string_view text, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint32_t,
                       std::uint32_t, bool) override
    {
        Glyphs(text);
    }

    std::uint64_t calls = 0;

private:
    void Glyphs(std::string_view text)
    {
        std::uint32_t sum = 0;
        for (char c : text) {
            sum = sum * 31 + static_cast<unsigned char>(c);
            benchmark::DoNotOptimize(sum);
        }
        ++calls;
    }

    kor::graphics::ClipRect m_clip;
};

struct Scrollback {
    Scrollback()
        : console([] {
              kor::ConsoleSetup setup;
              setup.echoSink = std::make_shared<DiscardingSink>();
              return setup;
          }())
    {
        std::string text;
        for (int i = 0; text.size() < 250; ++i)
            text += "entry" + std::to_string(i) + " ";
        for (int i = 0; i < 1024; ++i)
            console.Print(i % 8, text);
    }
    kor::DevConsole console;
    CountingCanvas canvas;
};

void BM_WindowDraw(benchmark::State& state)
{
    Scrollback scrollback;
    kor::ui::ConsoleWindowEnv env;
    env.nowMs = [] { return std::uint64_t{250}; };
    kor::ui::ConsoleWindow window(scrollback.console, scrollback.canvas, nullptr, env);
    window.Toggle();
    window.Draw(0);
    for (auto _ : state)
        window.Draw(0);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// What the band must do at the least: the texts of the lines that reach into the output area.
void BM_VisibleTextsDirect(benchmark::State& state)
{
    Scrollback scrollback;
    CountingCanvas& canvas = scrollback.canvas;
    const std::int32_t rowHeight = 2 * 12 + 8 + 2;  // three rows
    const std::int32_t area = static_cast<std::int32_t>(0.3 * 768) - 12 - 6;
    const std::size_t visible = static_cast<std::size_t>((area + rowHeight - 1) / rowHeight);
    const std::size_t count = scrollback.console.GetLineCount();
    for (auto _ : state) {
        for (std::size_t i = count - visible; i < count; ++i) {
            const kor::ConsoleLine line = scrollback.console.CopyLine(i);
            canvas.DrawTextInBox(line.text, 4, 0, 1000, rowHeight, 0xFFFFFFFF, 0x000000FF, false);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_WindowDraw);
BENCHMARK(BM_VisibleTextsDirect);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "console band Draw / visible texts drawn directly (goal: 1.5 at most):",
                                {{"BM_WindowDraw", "BM_VisibleTextsDirect"}});
}

}  // namespace

int main(int argc, char** argv)
{
    // The console's locks would otherwise take the single-threaded fast path the game never has.
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
