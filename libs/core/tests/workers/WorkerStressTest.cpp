/*
 * Puts a worker's queue under load from eight posting threads and checks that no message is lost,
 * reordered or left waiting. Each message carries its poster's number and a running sequence
 * number, and CountingWorker compares them with what it expects next from that poster. One test
 * lets the queue run empty, the other stops the worker at a random point and balances handled
 * against queued messages.
 */
#include "core/testing/WaitFor.h"
#include "core/workers/MessageBuffer.h"
#include "core/workers/Worker.h"
#include "core/workers/WorkerManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using kor::MakeShared;
using kor::shared_ptr;
using kor::core::MessageBuffer;
using kor::core::Worker;
using kor::core::WorkerManager;
using kor::core::testing::WaitFor;

#if defined(__SANITIZE_THREAD__)
constexpr std::uint32_t kMessagesPerPoster = 20000;
#elif defined(KOR_ADDRESS_SANITIZER)
constexpr std::uint32_t kMessagesPerPoster = 60000;
#else
// With 8 posters this makes 800000 messages; sanitizer builds run far slower and get fewer.
constexpr std::uint32_t kMessagesPerPoster = 100000;
#endif
constexpr std::uint32_t kPosters = 8;

// Checks that every poster's messages arrive in its posting order and counts them.
class CountingWorker : public Worker {
public:
    CountingWorker() : Worker(0, 0), m_next(kPosters, 0) {}

    // Runs on the worker's thread. The message is 8 bytes: the poster at offset 0, the sequence at
    // offset 4. After a gap the expected number continues from the one just seen, so a single
    // missing message counts once and does not mark all that follow.
    void HandleMessage(MessageBuffer& message) override
    {
        std::uint32_t poster;
        std::uint32_t sequence;
        // The buffer is raw bytes, so the numbers are copied out instead of being read through a
        // cast pointer.
        std::memcpy(&poster, message.Data(), 4);
        std::memcpy(&sequence, message.Data() + 4, 4);
        if (poster >= kPosters || sequence != m_next[poster])
            outOfOrder.fetch_add(1);
        m_next[poster] = sequence + 1;
        handled.fetch_add(1);
    }

    std::atomic<std::uint64_t> handled{0};
    std::atomic<std::uint64_t> outOfOrder{0};

private:
    std::vector<std::uint32_t> m_next;  // worker thread only
};

shared_ptr<MessageBuffer> MakeSequencedMessage(std::uint32_t poster, std::uint32_t sequence)
{
    auto message = MakeShared<MessageBuffer>(std::size_t{8});
    std::memcpy(message->Data(), &poster, 4);
    std::memcpy(message->Data() + 4, &sequence, 4);
    return message;
}

// Runs on each poster's thread. The order is defined only within one poster; messages of different
// posters may mix freely.
void Post(Worker& worker, std::uint32_t poster)
{
    for (std::uint32_t i = 0; i < kMessagesPerPoster; ++i)
        worker.Post(MakeSequencedMessage(poster, i));
}

TEST(WorkerStressTest, EightPostersLoseNoMessageAndNoWakeUp)
{
    WorkerManager manager;
    auto worker = MakeShared<CountingWorker>();
    ASSERT_TRUE(manager.StartWorker("Stress", worker));
    std::vector<std::thread> posters;
    // std::ref is needed because std::thread copies its arguments, while Post takes the worker by
    // reference.
    for (std::uint32_t p = 0; p < kPosters; ++p)
        posters.emplace_back(Post, std::ref(*worker), p);
    for (auto& t : posters)
        t.join();
    // A lost wake-up leaves the worker asleep with messages queued: the deadline then runs out.
    const std::uint64_t total = std::uint64_t{kPosters} * kMessagesPerPoster;
    ASSERT_TRUE(WaitFor([&] { return worker->handled.load() == total; }, std::chrono::seconds(60)));
    // Stop joins the worker's thread, so the counts checked below are final.
    worker->Stop();
    EXPECT_EQ(worker->outOfOrder.load(), 0u);
    EXPECT_EQ(worker->GetQueuedCount(), 0u);
}

TEST(WorkerStressTest, StopAtRandomMomentsNeverHangsAndAccountsForEveryMessage)
{
    // The seed is fixed, so the stopping points are the same on each run; the thread timing still
    // varies.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        WorkerManager manager;
        auto worker = MakeShared<CountingWorker>();
        // Ticking workers take the timed wait; the waiting kind takes the untimed one.
        worker->SetTickIntervalMs(round % 2 ? 1 : -1);
        ASSERT_TRUE(manager.StartWorker("Stress", worker));
        // Always below the total number of messages, so the stoppers' condition can be met.
        const std::uint64_t stopAfter = rng() % (std::uint64_t{kPosters} * kMessagesPerPoster);

        std::vector<std::thread> posters;
        for (std::uint32_t p = 0; p < kPosters; ++p)
            posters.emplace_back(Post, std::ref(*worker), p);
        // Two stoppers at once: both return once the thread has been joined.
        std::thread stopper([&] {
            WaitFor([&] { return worker->handled.load() >= stopAfter; }, std::chrono::seconds(60));
            worker->Stop();
        });
        // The handled count never falls, so this condition holds even if the other stopper was
        // first and the worker is already finished.
        std::thread secondStopper([&] {
            WaitFor([&] { return worker->handled.load() >= stopAfter; }, std::chrono::seconds(60));
            worker->Stop();
        });
        // Posters carry on after the stop and their messages stay queued. They must be joined
        // before the counts are added up.
        for (auto& t : posters)
            t.join();
        stopper.join();
        secondStopper.join();

        EXPECT_TRUE(worker->IsFinished());
        EXPECT_EQ(worker->outOfOrder.load(), 0u);
        // Every message was handled or is still queued; none vanished.
        EXPECT_EQ(worker->handled.load() + worker->GetQueuedCount(), std::uint64_t{kPosters} * kMessagesPerPoster);
        // The worker has already stopped, and StopAll must cope with that.
        manager.StopAll();
    }
}

}  // namespace
