#include "console/DevConsole.h"

#include "console/testing/StringEchoSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

// Lines of one length, each one letter repeated, so a copy taken while its slot is being rewritten
// would mix two letters. The reader copies the whole ring while the main thread prints; every line
// it sees is whole, and the ring ends holding the newest lines in order.
TEST(ConsoleThreadsTest, CopiesOfTheRingNeverSeeALineHalfWritten)
{
    DevConsole console(ConsoleSetup{{}, std::make_shared<testing::StringEchoSink>(), {}});
    const auto lineOf = [](int i) { return std::string(480, static_cast<char>('a' + i % 26)); };
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> copies{0};
    std::thread reader([&] {
        while (!done.load() || copies.load() == 0) {
            for (const ConsoleLine& line : console.CopyLines()) {
                if (line.text.size() != 480 || line.text.find_first_not_of(line.text[0]) != std::string::npos)
                    torn.fetch_add(1);
            }
            copies.fetch_add(1);
        }
    });
    constexpr int kPrints = 200000;
    for (int i = 0; i < kPrints; ++i)
        console.Print(2, lineOf(i));
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0) << copies.load();
    const std::vector<ConsoleLine> lines = console.CopyLines();
    ASSERT_EQ(lines.size(), DevConsole::kMaxLines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].text, lineOf(kPrints - static_cast<int>(lines.size()) + static_cast<int>(i))) << i;
}

}  // namespace
}  // namespace kor
