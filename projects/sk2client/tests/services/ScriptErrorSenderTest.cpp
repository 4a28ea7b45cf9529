#include "sk2client/services/ScriptErrorSender.h"

#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kor {
namespace {

struct SentTrace {
    std::string text;
    std::int32_t frames = -1;
    std::uint64_t secondAddress = 0;
    std::uint32_t flags = 0;
    std::thread::id thread;
};

// A send function that blocks like a slow transfer until the test opens it, and records what it got.
struct RecordingSend {
    void operator()(std::string_view text, const core::CallStackBlock* stack, std::uint32_t flags)
    {
        ++started;
        // A safety net only: a sender that sends on the caller's thread would never see it open.
        core::testing::WaitFor([this] { return open.load(); }, std::chrono::seconds(5));
        std::lock_guard lock(mutex);
        sent.push_back({std::string(text), stack ? stack->frameCount : -1, stack ? stack->addresses[1] : 0, flags,
                        std::this_thread::get_id()});
    }
    std::size_t Count()
    {
        std::lock_guard lock(mutex);
        return sent.size();
    }

    std::atomic<int> started{0};
    std::atomic<bool> open{false};
    std::mutex mutex;
    std::vector<SentTrace> sent;
};

TEST(ScriptErrorSenderTest, SendsCopiesFromItsOwnThreadWhileTheCallerGoesOn)
{
    RecordingSend send;
    ScriptErrorSender sender([&send](std::string_view text, const core::CallStackBlock* stack, std::uint32_t flags) {
        send(text, stack, flags);
    });
    {
        std::string text = "S 12 40 2236";
        core::CallStackBlock stack;
        stack.frameCount = 2;
        stack.addresses[0] = 0x10;
        stack.addresses[1] = 0x20;
        EXPECT_TRUE(sender.Queue(text, &stack, 5));
        // The caller's buffers change at once; the queued copies must not.
        text = "overwritten";
        stack.addresses[1] = 0;
        EXPECT_TRUE(sender.Queue("N 2236", nullptr, 1));
    }
    EXPECT_EQ(send.Count(), 0u);
    send.open = true;
    ASSERT_TRUE(core::testing::WaitFor([&] { return send.Count() == 2; }));
    std::lock_guard lock(send.mutex);
    EXPECT_EQ(send.sent[0].text, "S 12 40 2236");
    EXPECT_EQ(send.sent[0].frames, 2);
    EXPECT_EQ(send.sent[0].secondAddress, 0x20u);
    EXPECT_EQ(send.sent[0].flags, 5u);
    EXPECT_EQ(send.sent[1].text, "N 2236");
    EXPECT_EQ(send.sent[1].frames, -1);
    for (const SentTrace& trace : send.sent)
        EXPECT_NE(trace.thread, std::this_thread::get_id());
}

TEST(ScriptErrorSenderTest, BoundsWhatWaitsAndSendsTheRestOnDestruction)
{
    RecordingSend send;
    {
        ScriptErrorSender sender([&send](std::string_view text, const core::CallStackBlock* stack,
                                         std::uint32_t flags) { send(text, stack, flags); });
        ASSERT_TRUE(sender.Queue("first", nullptr, 0));
        // The first is taken off the queue and blocks in its send; then the queue fills.
        ASSERT_TRUE(core::testing::WaitFor([&] { return send.started.load() == 1; }));
        std::size_t queued = 0;
        while (queued <= ScriptErrorSender::kMaxQueued && sender.Queue("more " + std::to_string(queued), nullptr, 0))
            ++queued;
        EXPECT_EQ(queued, ScriptErrorSender::kMaxQueued);
        send.open = true;
    }
    // Everything queued went out before the destructor returned, in order.
    ASSERT_EQ(send.Count(), 1 + ScriptErrorSender::kMaxQueued);
    EXPECT_EQ(send.sent.back().text, "more " + std::to_string(ScriptErrorSender::kMaxQueued - 1));
}

}  // namespace
}  // namespace kor
