#include "game/forgeline5/config/tests/LargeListFixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

using kor::config::large::LargeListFixture;
using kor::config::large::LargeToyType;

// Definitions made by the list on the main thread and released last on other threads give their
// slots back to the type's pool (under its lock), while the main thread keeps making new ones.
TEST(LargeDefinitionPoolThreadTest, DefinitionsReleasedOnOtherThreadsReturnTheirSlots)
{
    auto& pool = kor::ObjectPool<LargeToyType>::GetBlockList();
    const auto liveSlots = [&pool] {
        std::lock_guard lock(pool.GetMutex());
        std::uint64_t live = 0;
        for (std::size_t block = 0; block < pool.GetBlockCount(); ++block)
            live += pool.GetBlock(block).live;
        return live;
    };
    const std::uint64_t before = liveSlots();
    {
        LargeListFixture fixture(2);
        ASSERT_GT(fixture.Load(), 0);
        std::vector<std::thread> releasers;
        for (int round = 0; round < 4; ++round) {
            std::vector<kor::shared_ptr<LargeToyType>> batch;
            for (std::int32_t id : {0, 7, 256, 517, 712})
                batch.push_back(fixture.list->Get(id));
            for (int copy = 0; copy < 50; ++copy) {
                kor::shared_ptr<LargeToyType> fetched;
                fixture.list->Fetch(fetched, 517);
                batch.push_back(fetched);
            }
            // The table lets go of its own holds; the batch's are the last ones.
            fixture.list->Clear();
            releasers.emplace_back([handles = std::move(batch)]() mutable { handles.clear(); });
        }
        for (std::thread& releaser : releasers)
            releaser.join();
        EXPECT_EQ(liveSlots(), before);
    }
    EXPECT_EQ(liveSlots(), before);
}

}  // namespace
