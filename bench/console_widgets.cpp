// The completion pop-up's list against its reference, same run: a panel drawing a 1,000-item list in a
// 10-row view against drawing the texts of its 10 shown rows directly (goal: 1.5x at most). Both draw
// into a canvas that batches one quad per glyph and per filled rectangle, as the 2-D renderer does, so
// what differs is the panel's own work: layout, frame, title, highlight and scrollbar, with the rows
// outside the view never visited.
#include "console/widgets/ConsoleGroup.h"
#include "console/widgets/ConsoleList.h"
#include "console/widgets/ConsolePanel.h"
#include "CountingConsoleCanvas.h"
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kItems = 1000;
constexpr int kFirstShown = 495;

std::vector<std::string> Items()
{
    std::vector<std::string> items;
    for (int i = 0; i < kItems; ++i)
        items.push_back("console_command_" + std::to_string(i));
    return items;
}

void BM_PanelListDraw(benchmark::State& state)
{
    kor::bench::CountingConsoleCanvas canvas(true);
    kor::ui::ConsolePanelEnv env;
    std::uint64_t frame = 2;
    env.frameNumber = [&frame] { return frame; };
    env.postToMainThread = [](std::function<void()>) {};
    auto panel = kor::ui::MakeConsolePanel(canvas, env);
    auto list = kor::ui::MakeConsoleList(Items());
    panel->AddWidget(list);
    panel->SetFixedSize(-1, 400);
    panel->Draw(0, 0, 0, 0);
    kor::ui::ConsoleWidgetState middle;
    middle.text = std::to_string(kFirstShown + 9);
    list->RestoreState(middle);
    for (auto _ : state) {
        canvas.BeginFrame();
        ++frame;
        panel->Draw(0, 0, 0, 0);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// What the list must do at the least: the texts of the rows that show.
void BM_VisibleRowsDirect(benchmark::State& state)
{
    kor::bench::CountingConsoleCanvas canvas(true);
    const std::vector<std::string> items = Items();
    for (auto _ : state) {
        canvas.BeginFrame();
        for (int row = kFirstShown; row < kFirstShown + 10; ++row)
            canvas.DrawLine(items[static_cast<std::size_t>(row)], 9, 14 + 19 * (row - kFirstShown), 0xE0E0E0FF,
                            0x20202080, kor::ui::ConsoleCanvas::Align::Left, true);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_PanelListDraw);
BENCHMARK(BM_VisibleRowsDirect);

void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "1,000-item list drawn by its panel / its 10 shown rows drawn directly (goal: 1.5 at most):",
                                {{"BM_PanelListDraw", "BM_VisibleRowsDirect"}});
}

}  // namespace

int main(int argc, char** argv)
{
    kor::bench::StartAndJoinThread();
    return kor::bench::RunBenchmarks(argc, argv, PrintRatios);
}
