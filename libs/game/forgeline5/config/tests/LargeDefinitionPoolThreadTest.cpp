#include "game/forgeline5/config/tests/LargeListFixture.h"

#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/tests/LargeTypeWorld.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

template <class Def>
std::uint64_t LiveSlotsOf()
{
    auto& pool = kor::ObjectPool<Def>::GetBlockList();
    std::lock_guard lock(pool.GetMutex());
    std::uint64_t live = 0;
    for (std::size_t block = 0; block < pool.GetBlockCount(); ++block)
        live += pool.GetBlock(block).live;
    return live;
}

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

// Items merged from a template and a link (both held by the merged item's list only) and released on
// another thread give every slot back.
TEST(LargeDefinitionPoolThreadTest, ItemsReleasedOnAnotherThreadReturnTheirSlots)
{
    using kor::config::ItemType;
    const std::uint64_t before = LiveSlotsOf<ItemType>();
    {
        const std::vector<std::vector<std::uint8_t>> records = {
            {2, 'a', 0, 0}, {2, 'b', 0, 0}, {98, 0, 0, 97, 0, 1, 0}, {122, 0, 0, 121, 0, 2, 0}};
        kor::config::testing::LargeTypeWorld<kor::config::ItemTypeList> world(19, 10, 8, records);
        std::vector<kor::shared_ptr<ItemType>> held;
        for (std::int32_t id : {0, 1, 2, 3, -1})
            held.push_back(world.list->Get(id));
        for (const auto& item : held)
            ASSERT_TRUE(item);
        world.list->Clear();
        std::thread([handles = std::move(held)]() mutable { handles.clear(); }).join();
        EXPECT_EQ(LiveSlotsOf<ItemType>(), before + 1);  // the table keeps its default item
    }
    EXPECT_EQ(LiveSlotsOf<ItemType>(), before);
}

}  // namespace
