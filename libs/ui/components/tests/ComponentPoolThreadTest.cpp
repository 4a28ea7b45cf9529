/*
 * Measures how many pooled Layer slots are in use before, during and after components are shared
 * with other threads. The main thread makes 400 components and hands copies of the handles to four
 * workers, which also churn short-lived components and interfaces. After the join, the live count
 * must be back at its starting value.
 */
#include "ui/components/ComponentFactory.h"
#include "ui/components/Interface.h"
#include "ui/components/Layer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kor::ui {
namespace {

// Holds the pool's mutex across the whole sum, so blocks and counts can't change between two
// reads.
std::uint64_t LiveSlots(ObjectPoolBase& pool)
{
    std::lock_guard lock(pool.GetMutex());
    std::uint64_t live = 0;
    for (std::size_t i = 0; i < pool.GetBlockCount(); ++i)
        live += pool.GetBlock(i).live;
    return live;
}

// Components made on one thread and released on others return their slots; threads that create
// and release at once keep the pool consistent.
TEST(ComponentPoolThreadTest, ReleaseOnOtherThreadsReturnsSlots)
{
    auto& pool = ObjectPool<Layer>::GetBlockList();
    // Later counts are compared with this baseline, not with zero.
    const std::uint64_t before = LiveSlots(pool);
    const ComponentEnvironment environment;
    std::vector<kor::shared_ptr<Component>> made;
    for (int i = 0; i < 400; ++i)
        made.push_back(CreateComponent(environment, 0, 0));
    EXPECT_EQ(LiveSlots(pool), before + 400);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Worker t copies handles t * 100 up to t * 100 + 99, so worker 3 takes 300 to 399.
        std::vector<kor::shared_ptr<Component>> share(made.begin() + t * 100, made.begin() + (t + 1) * 100);
        threads.emplace_back([share = std::move(share)]() mutable {
            const ComponentEnvironment local;
            for (int round = 0; round < 50; ++round) {
                auto extra = CreateComponent(local, 0, 0);
                auto iface = InterfacePool::Create(round, false);
                ASSERT_TRUE(extra && iface);
            }
            share.clear();
        });
    }
    // The last reference to a component goes with this clear or with its worker's, whichever runs
    // later.
    made.clear();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(LiveSlots(pool), before);
}

}  // namespace
}  // namespace kor::ui
