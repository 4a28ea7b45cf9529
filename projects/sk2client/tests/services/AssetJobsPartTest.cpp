/*
 * Checks that the program's content service yields an asset job part over a real pool of the
 * requested size, and that stepping jobs releases nothing without a render device.
 */
#include "sk2client/services/AssetJobsPart.h"

#include "content/assets/AssetWorkerPool.h"
#include "core/Thread.h"
#include "core/testing/WaitFor.h"
#include "sk2client/services/ClientServices.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

namespace kor {
namespace {

TEST(AssetJobsPartTest, TheProgramsContentServiceMakesTheRealPool)
{
    SubsystemHandle part = DefaultClientServices().content->CreateAssetWorkerPool(3);
    auto* jobs = dynamic_cast<AssetJobsPart*>(part.get());
    ASSERT_NE(jobs, nullptr);
    AssetWorkerPool& pool = jobs->GetPool();
    EXPECT_EQ(pool.GetWorkerCount(), 3u);

    std::mutex mutex;
    std::set<std::string> names;
    // The callback runs on the workers' own threads, so the set is filled under the mutex, and the
    // test waits for 3 releases before reading it.
    pool.RunOnEachWorker([&] {
        std::lock_guard<std::mutex> lock(mutex);
        names.insert(hal::GetThreadName());
    });
    ASSERT_TRUE(core::testing::WaitFor([&] { return pool.GetReleaseCount() == 3; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(names, (std::set<std::string>{"AssetWorker-0", "AssetWorker-1", "AssetWorker-2"}));
    }
    // Without a render device nothing is stepped or released.
    jobs->StepJobs();
    EXPECT_EQ(pool.GetReleaseCount(), 3u);
}

}  // namespace
}  // namespace kor
