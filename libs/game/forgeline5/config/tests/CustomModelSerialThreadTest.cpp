/*
 * Takes serials from CustomModel records on four threads at once and checks that no value turns up
 * twice. Each thread fills its own vector, and the vectors are read only after every thread has
 * been joined, so collecting the results needs no lock.
 */
#include "game/forgeline5/config/NpcModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using kor::config::CustomModel;

// Records made on several threads at once (as model builds make them) never share a serial.
TEST(CustomModelSerialThreadTest, SerialsTakenOnManyThreadsAreDistinct)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    std::vector<std::vector<std::int32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The outer vector already has its final size, so these references stay valid.
        threads.emplace_back([&seen = taken[static_cast<std::size_t>(t)]] {
            CustomModel record({1}, {1.0f}, {CustomModel::Vector3{}}, {CustomModel::Vector3{}}, {{}}, {{}}, {}, {},
                               false, {});
            seen.reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) {
                record.TakeSerial();
                seen.push_back(record.GetSerial());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::vector<std::int32_t> all;
    for (const auto& seen : taken)
        all.insert(all.end(), seen.begin(), seen.end());
    std::sort(all.begin(), all.end());
    // After sorting, equal serials would be neighbours.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
