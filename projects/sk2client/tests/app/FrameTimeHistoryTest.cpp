#include "sk2client/app/FrameTimeHistory.h"
#include "sk2client/app/RenderThreadFrameStats.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <numeric>

namespace {

using kor::FrameTimeHistory;

constexpr std::uint64_t kMs = 1'000'000;

// Feeds one drawn frame that started frameNs after the previous one and drew for drawNs.
void Feed(FrameTimeHistory& stats, std::uint64_t& clock, std::uint64_t frameNs, std::uint64_t drawNs = 0,
          std::uint32_t ticks = 0)
{
    clock += frameNs;
    for (std::uint32_t i = 0; i < ticks; ++i)
        stats.CountTick();
    stats.BeginDraw(clock);
    stats.EndDraw(clock + drawNs);
    stats.Update();
    stats.UpdateTickRate();
}

TEST(FrameTimeHistoryTest, SteadySixtyHertz)
{
    FrameTimeHistory stats;
    std::uint64_t clock = 0;
    for (int i = 0; i < 15; ++i)
        Feed(stats, clock, 16'666'667, 2 * kMs);
    EXPECT_NEAR(stats.GetFps(), 59.9999988, 1e-5);
    EXPECT_FLOAT_EQ(stats.GetAvgDrawMs(), 2.0f);
    // The first idle time runs from 0, where no draw had ended.
    EXPECT_FLOAT_EQ(stats.GetAvgIdleMs(), 14.8f);
    // The extremes count from the first frame, while the ring still held zeros: 1e9 / (16,666,667
    // / 15) is 900. The minimum stays 0 until a reset.
    EXPECT_EQ(stats.GetMaxFps(), 900);
    EXPECT_EQ(stats.GetMinFps(), 0);
    EXPECT_EQ(stats.GetMeanFps(), 59);

    // After a reset the extremes truncate the steady rate of 59.99999...
    stats.Reset();
    EXPECT_EQ(stats.GetMinFps(), INT_MAX);
    Feed(stats, clock, 16'666'667, 2 * kMs);
    EXPECT_EQ(stats.GetMinFps(), 59);
    EXPECT_EQ(stats.GetMaxFps(), 59);
    EXPECT_EQ(stats.GetMeanFps(), 59);
    EXPECT_EQ(stats.GetWindowFps(), 60);
}

TEST(FrameTimeHistoryTest, WindowKeepsFramesUpToTheOneThatFillsIt)
{
    FrameTimeHistory stats;
    std::uint64_t clock = 0;
    for (int i = 0; i < 60; ++i)
        Feed(stats, clock, 100 * kMs);
    // 50 frames make exactly 5000 ms, which does not exceed the window; the 51st does.
    EXPECT_EQ(stats.GetWindowFrameCount(), 51u);
    EXPECT_EQ(stats.GetWindowFps(), 10);

    // A shorter window drops the older frames on the next update.
    stats.SetWindowMs(250);
    Feed(stats, clock, 100 * kMs);
    EXPECT_EQ(stats.GetWindowFrameCount(), 3u);

    // More frames than the window's first storage holds, each a millisecond long.
    stats.SetWindowMs(5000);
    for (int i = 0; i < 6000; ++i)
        Feed(stats, clock, 1 * kMs);
    EXPECT_EQ(stats.GetWindowFrameCount(), 5001u);
    EXPECT_EQ(stats.GetWindowFps(), 1000);

    stats.Reset();
    EXPECT_EQ(stats.GetWindowFrameCount(), 0u);
    EXPECT_EQ(stats.GetWindowFps(), 0);
    EXPECT_EQ(stats.GetMeanFps(), 0);
}

TEST(FrameTimeHistoryTest, TickRateOverTheRing)
{
    FrameTimeHistory stats;
    std::uint64_t clock = 0;
    const std::uint64_t frames[15] = {20, 25, 18, 30, 22, 17, 40, 21, 19, 23, 26, 16, 20, 24, 29};
    Feed(stats, clock, frames[0] * kMs, 0, 100);
    for (int i = 1; i < 15; ++i)
        Feed(stats, clock, frames[i] * kMs);
    std::uint64_t total = std::accumulate(std::begin(frames), std::end(frames), std::uint64_t{0}) * kMs;
    EXPECT_NEAR(stats.GetTicksPerSecond(), 1e9 * 100 / static_cast<double>(total), 1e-3);
    EXPECT_EQ(stats.GetTicksThisFrame(), 0u);
}

TEST(FrameTimeHistoryTest, SampleCountSpreadsTheMeans)
{
    FrameTimeHistory stats;
    std::uint64_t clock = 0;
    stats.SetSampleCount(2);
    EXPECT_EQ(stats.GetFrameRing(), (std::vector<std::uint64_t>{0, 0}));
    for (int i = 0; i < 4; ++i)
        Feed(stats, clock, 20 * kMs, 5 * kMs, i % 2 ? 3 : 2);

    stats.SetSampleCount(4);
    EXPECT_EQ(stats.GetSampleCount(), 4u);
    EXPECT_EQ(stats.GetTickRing(), (std::vector<std::uint32_t>{2, 3, 2, 3}));
    EXPECT_EQ(stats.GetFrameRing(), std::vector<std::uint64_t>(4, 20 * kMs));
    EXPECT_FLOAT_EQ(stats.GetAvgDrawMs(), 5.0f);

    // Carries on from the spread values.
    Feed(stats, clock, 20 * kMs, 5 * kMs, 2);
    EXPECT_FLOAT_EQ(stats.GetFps(), 50.0f);
    EXPECT_NEAR(stats.GetTicksPerSecond(), 1e9 * 10 / (80.0 * kMs), 1e-3);

    // Zero counts as one sample.
    stats.SetSampleCount(0);
    EXPECT_EQ(stats.GetSampleCount(), 1u);
    Feed(stats, clock, 10 * kMs);
    EXPECT_FLOAT_EQ(stats.GetFps(), 100.0f);
}

TEST(FrameTimeHistoryTest, NothingMeasuredKeepsRatesAtZero)
{
    FrameTimeHistory stats;
    stats.SetSampleCount(4);
    EXPECT_EQ(stats.GetFrameRing(), std::vector<std::uint64_t>(4, 0));
    EXPECT_FLOAT_EQ(stats.GetFps(), 0.0f);
    std::uint64_t clock = 0;
    Feed(stats, clock, 0);
    EXPECT_FLOAT_EQ(stats.GetFps(), 0.0f);
    EXPECT_FLOAT_EQ(stats.GetTicksPerSecond(), 0.0f);
}

}  // namespace

namespace {

TEST(RenderThreadFrameStatsTest, TheFirstFrameOnlyStartsTheCountAndLaterFramesRunFromTheLastStart)
{
    kor::RenderThreadFrameStats stats;
    // A render thread started long after the clock's origin: its first frame has no duration.
    std::uint64_t start = 5'000'000 * kMs;
    stats.AddFrame(start, start + 4 * kMs);
    EXPECT_EQ(stats.With([](FrameTimeHistory& history) { return history.GetWindowFrameCount(); }), 0u);
    for (int i = 0; i < 15; ++i) {
        start += 20 * kMs;
        stats.AddFrame(start, start + 5 * kMs);
    }
    stats.With([](FrameTimeHistory& history) {
        EXPECT_FLOAT_EQ(history.GetFps(), 50.0f);
        // The lifetime mean holds no frame of the thread's start-up.
        EXPECT_EQ(history.GetMeanFps(), 50);
        EXPECT_EQ(history.GetWindowFrameCount(), 15u);
        EXPECT_EQ(history.GetFrameNs(), 20 * kMs);
        EXPECT_FLOAT_EQ(history.GetAvgDrawMs(), 5.0f);
    });
}

}  // namespace
