/*
 * Checks that HapticState::Get hands the same object to eight threads calling it at nearly the
 * same moment.
 */
#include "sk2client/client/OptionWiring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kor {
namespace {

TEST(HapticStateTest, MadeOnceUnderRacingThreads)
{
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<HapticState*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            // Holds the threads until the last has started, so that their Get calls overlap.
            while (ready.load() < kThreads) {
            }
            seen[i] = &HapticState::Get();
            seen[i]->value.fetch_add(1);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (HapticState* state : seen)
        EXPECT_EQ(state, &HapticState::Get());
    // At least, because the process-wide object may already hold a count.
    EXPECT_GE(HapticState::Get().value.load(), kThreads);
}

}  // namespace
}  // namespace kor
