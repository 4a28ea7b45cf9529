/*
 * Drives 100,000 small tasks through a pool of eight workers while the main thread submits, steps
 * and drops references. A task's Prepare makes an object, its work item answers pending up to two
 * times and then passes that object on, and Finish counts the call before it returns the object.
 * Both classes write to one shared ledger by reference, so the ledger has to outlive the pool and
 * the held tasks. At the end the counts must show one finish and one destruction per task, with no
 * destruction away from the main thread.
 */
#include "content/assets/AssetWorkerPool.h"

#include "content/assets/testing/FakeAssetGpu.h"
#include "content/assets/testing/GatedSleeper.h"
#include "core/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace kor {
namespace {

// Per task: how often it finished, how often it was destroyed, and on which thread.
struct StressLedger {
    // The vectors get their full size here because atomics can be neither copied nor moved, so the
    // vectors could not grow later.
    explicit StressLedger(std::size_t count) : finishes(count), destroyed(count), foreignDestructions(0) {}
    std::vector<std::atomic<int>> finishes;
    std::vector<std::atomic<int>> destroyed;
    std::atomic<int> foreignDestructions;
    // Taken from the thread that constructs the ledger, so the ledger must be made on the main
    // thread.
    std::thread::id main = std::this_thread::get_id();
};

class StressItem final : public AssetWorkItem {
public:
    StressItem(std::int32_t pendings, StressLedger& ledger) : m_pendings(pendings), m_ledger(ledger) {}
    ~StressItem() override
    {
        if (std::this_thread::get_id() != m_ledger.main)
            m_ledger.foreignDestructions.fetch_add(1);
    }
    void GetKind(std::uint8_t& kind) const override { kind = 98; }
    const LoadResult& Run(std::uint32_t) override
    {
        // The decrement comes after the comparison: starting at 2, the calls see 2, 1 and 0, which
        // gives two pending answers and then a ready one.
        if (m_pendings-- > 0)
            return LoadResult::Pending();
        m_workResult = m_input;
        return LoadResult::Ready();
    }

private:
    std::int32_t m_pendings;
    StressLedger& m_ledger;
};

class StressTask final : public AssetTask {
public:
    StressTask(std::size_t index, std::int32_t priority, std::int32_t pendings, StressLedger& ledger)
        : AssetTask(98, priority), m_index(index), m_pendings(pendings), m_ledger(ledger)
    {
    }
    ~StressTask() override
    {
        m_ledger.destroyed[m_index].fetch_add(1);
        if (std::this_thread::get_id() != m_ledger.main)
            m_ledger.foreignDestructions.fetch_add(1);
    }
    const LoadResult& Prepare(Kx5Client*, config::DefinitionManager*) override
    {
        m_input = MakeShared<AssetObject>();
        return LoadResult::Ready();
    }
    shared_ptr<AssetWorkItem> CreateWork() override { return MakeShared<StressItem>(m_pendings, m_ledger); }
    shared_ptr<AssetObject> Finish(const shared_ptr<AssetObject>& result) override
    {
        m_ledger.finishes[m_index].fetch_add(1);
        return result;
    }

private:
    std::size_t m_index;
    std::int32_t m_pendings;
    StressLedger& m_ledger;
};

TEST(AssetWorkerStressTest, EveryTaskFinishesOnceAndEndsOnTheMainThread)
{
    constexpr std::size_t kTasks = 100'000;
    StressLedger ledger(kTasks);
    FakeAssetGpu gpu;
    GatedSleeper sleeper;
    // The fixed seed repeats the same draws on each run, so what varies between runs is the thread
    // timing.
    std::mt19937 random(8);
    std::vector<shared_ptr<StressTask>> held;
    {
        AssetWorkerPool pool(8, &gpu, &sleeper);
        for (std::size_t i = 0; i < kTasks; ++i) {
            // Priorities run from -1000 to 18999, so negative ones occur too, and pendings from 0
            // to 2.
            auto task = MakeShared<StressTask>(i, static_cast<std::int32_t>(random() % 20000) - 1000,
                                               static_cast<std::int32_t>(random() % 3), ledger);
            pool.Submit(task);
            // A third of the owners let go at once.
            if (random() % 3 != 0)
                held.push_back(task);
            // Steps between submissions, so that workers run while tasks still come in.
            if (i % 1000 == 999)
                pool.StepJobs();
        }
        ASSERT_TRUE(core::testing::WaitFor(
            [&] {
                pool.StepJobs();
                return pool.GetJobCount() == 0;
            },
            std::chrono::minutes(5)));
        for (const shared_ptr<StressTask>& task : held) {
            ASSERT_EQ(task->GetState(), kAssetFinished);
            ASSERT_EQ(task->m_resultCode, kAssetResultPresent);
        }
    }
    // The pool is already gone at this point. Dropping the held references must come before the
    // counts are read, or the held tasks would still show 0 destructions.
    held.clear();
    for (std::size_t i = 0; i < kTasks; ++i) {
        ASSERT_EQ(ledger.finishes[i].load(), 1) << "task " << i;
        ASSERT_EQ(ledger.destroyed[i].load(), 1) << "task " << i;
    }
    EXPECT_EQ(ledger.foreignDestructions.load(), 0);
}

}  // namespace
}  // namespace kor
