/*
 * Checks that the two clocks never run backwards and share one time base, and that every thread
 * gets the same recursive mutex.
 */
#include "core/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(TimeTest, ClocksAreMonotonicAndAgree)
{
    std::uint64_t lastMs = kor::GetMilliseconds();
    std::uint64_t lastNs = kor::MonotonicNanoseconds();
    for (int i = 0; i < 10000; ++i) {
        const std::uint64_t ms = kor::GetMilliseconds();
        const std::uint64_t ns = kor::MonotonicNanoseconds();
        ASSERT_GE(ms, lastMs);
        ASSERT_GE(ns, lastNs);
        lastMs = ms;
        lastNs = ns;
    }
    // Nanoseconds are read first, so the later millisecond reading cannot be smaller; a second of
    // slack allows for the thread being suspended in between.
    const std::uint64_t ns = kor::MonotonicNanoseconds();
    const std::uint64_t ms = kor::GetMilliseconds();
    EXPECT_LE(ns / 1000000, ms);
    EXPECT_LE(ms - ns / 1000000, 1000u);
}

TEST(TimeTest, LazyMutexIsOneRecursiveMutexForAllThreads)
{
    std::vector<std::recursive_mutex*> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &kor::GetLazyMutex(); });
    for (auto& t : threads)
        t.join();
    for (auto* m : seen)
        EXPECT_EQ(m, &kor::GetLazyMutex());
    std::lock_guard outer(kor::GetLazyMutex());
    // The same thread locks again while still holding the mutex, which only a recursive one
    // permits.
    std::lock_guard inner(kor::GetLazyMutex());
}

}  // namespace
