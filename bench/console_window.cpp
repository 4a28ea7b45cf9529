// The console band's frame against its reference, same run: Draw of a full scrollback (1,024 lines,
// each wrapping over three rows) against drawing the texts of only the lines that show, taken from
// the console directly (goal: 1.5x at most). Both draw into a canvas that stands for the text renderer
// by reading every byte it is given once (a real one lays out and emits a quad per glyph), so what
// differs is the band's own work: finding the visible lines and drawing its frame around them.
#include "console/DevConsole.h"
#include "console/window/ConsoleWindow.h"
#include "CountingConsoleCanvas.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

class DiscardingSink final : public kor::ConsoleEchoSink {
public:
    void Write(std::string_view piece) override { benchmark::DoNotOptimize(piece.data()); }
    void Flush() override {}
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
    kor::bench::CountingConsoleCanvas canvas;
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
    kor::bench::CountingConsoleCanvas& canvas = scrollback.canvas;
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
