/*
 * Checks that changes to the frame statistics travel as render commands: they take effect at once
 * on an immediate context, and only when the render thread reaches them on a deferred one. Each
 * test fills a history with synthetic frames first, so that a reset has something to clear. The
 * render device is shared state and is destroyed at the end of each test.
 */
#include "sk2client/app/FrameCounterCommands.h"

#include "core/threadpool/ThreadPool.h"
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/FakeDevice.h"
#include "sk2client/app/FrameTimeHistory.h"

#include <gtest/gtest.h>

#include <thread>

namespace kor::graphics {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

void FeedFrames(FrameTimeHistory& history, int frames)
{
    std::uint64_t clock = 0;
    for (int i = 0; i < frames; ++i) {
        // Frames start 20 ms apart and end at the moment they begin, so the history sees a steady
        // interval and no draw time.
        clock += 20 * kMs;
        history.BeginDraw(clock);
        history.EndDraw(clock);
        history.Update();
    }
}

TEST(FrameCounterCommandsTest, RunAtOnceWhenImmediate)
{
    render::FakeDevice fake;
    ASSERT_TRUE(fake.Create());
    FrameTimeHistory history;
    FeedFrames(history, 5);
    // Proves there is a rate to lose; otherwise the zero after the reset would show nothing.
    ASSERT_GT(history.GetMeanFps(), 0);

    SubmitSetFpsSampleCount(*fake.device->GetContext(), history, 4);
    EXPECT_EQ(history.GetSampleCount(), 4u);
    SubmitSetFpsSampleCount(*fake.device->GetContext(), history, -3);
    EXPECT_EQ(history.GetSampleCount(), 1u);  // below 0 counts as 0, which is one sample
    SubmitResetFpsCounter(*fake.device->GetContext(), history);
    EXPECT_EQ(history.GetMeanFps(), 0);
    render::RenderDevice::Destroy();
}

// Deferred rendering: the commands wait for the render thread and run there, in order.
TEST(FrameCounterCommandsTest, RunOnTheRenderThreadWhenDeferred)
{
    render::FakeDevice fake;
    ASSERT_TRUE(fake.Create([](render::RenderContextSettings& s) {
        s.deferred = true;
        s.workerContexts = true;
    }));
    render::RenderContext& context = *fake.device->GetContext();
    ASSERT_TRUE(context.IsDeferred());
    FrameTimeHistory history;
    FeedFrames(history, 5);

    std::thread::id ranOn;
    std::uint32_t countSeen = 0;
    ASSERT_TRUE(context.BeginFrame(false));
    SubmitSetFpsSampleCount(context, history, 7);
    SubmitResetFpsCounter(context, history);
    // Queued last, so it sees the count of 7 set by the first command. It writes to locals by
    // reference, so it has to run before this function returns.
    context.Submit(render::RenderCommand::FromCallable([&](render::RenderContext&) {
        ranOn = std::this_thread::get_id();
        countSeen = history.GetSampleCount();
    }));
    EXPECT_EQ(history.GetSampleCount(), FrameTimeHistory::kDefaultSampleCount);  // not yet
    context.EndFrame();
    // Has to come before the checks below, which read what the render thread wrote.
    context.Flush();

    EXPECT_EQ(countSeen, 7u);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(history.GetMeanFps(), 0);
    render::RenderDevice::Destroy();
    ThreadPool::DestroyDefault();
}

}  // namespace
}  // namespace kor::graphics
