#include "console/DevConsole.h"

#include "console/testing/StringEchoSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace kor {
namespace {

// The window's input thread queues lines, browses and records the history and copies the output
// while the main thread prints, runs the queue and clears.
TEST(ConsoleThreadsTest, InputThreadAndMainThreadShareTheRings)
{
    DevConsole console(ConsoleSetup{{}, std::make_shared<testing::StringEchoSink>(), {}});
    std::atomic<int> ran{0};
    console.RegisterCommand("tick").handler = [&](ConsoleArgs&) { ran.fetch_add(1, std::memory_order_relaxed); };
    constexpr int kRounds = 2000;
    std::atomic<bool> done{false};
    std::thread input([&] {
        for (int i = 0; i < kRounds; ++i) {
            console.QueueCommand("tick", "window", i, true);
            console.RecordHistory("typed " + std::to_string(i));
            console.HistoryPrevious("");
            console.HistoryNext("typed");
            console.EndHistoryBrowsing();
            if (i % 50 == 0)
                console.CopyLines();
        }
        done = true;
    });
    int prints = 0;
    while (!done.load() || ran.load() < kRounds) {
        console.PrintF(2, "main %d", prints++);
        console.Update(0.02f);
        if (prints % 300 == 0)
            console.Clear();
    }
    input.join();
    EXPECT_EQ(ran.load(), kRounds);
    EXPECT_EQ(console.CopyHistory().size(), DevConsole::kMaxHistory);
}

}  // namespace
}  // namespace kor
