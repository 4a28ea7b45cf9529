/*
 * Lets a test run its own function as an asset job. The task creates a work item that refers back
 * to the task and its stored function, and RunToFinish drives the pool until the job is done.
 */
#include "content/assets/testing/FunctionAssetTask.h"

#include "content/assets/AssetWorkerPool.h"
#include "core/testing/WaitFor.h"

namespace kor {
namespace {

class FunctionWorkItem final : public AssetWorkItem {
public:
    // The task outlives its work item's runs: the heap entry holds both.
    FunctionWorkItem(AssetTask& task, const FunctionAssetTask::Work& work) : m_task(task), m_work(work) {}
    void GetKind(std::uint8_t& kind) const override { kind = 97; }
    const LoadResult& Run(std::uint32_t workerIndex) override
    {
        // A null answer is stored as the result and still reported as Ready.
        m_workResult = m_work(m_task, workerIndex);
        return LoadResult::Ready();
    }

private:
    AssetTask& m_task;
    const FunctionAssetTask::Work& m_work;
};

}  // namespace

const LoadResult& FunctionAssetTask::Prepare(Kx5Client*, config::DefinitionManager*)
{
    m_input = MakeShared<AssetObject>();
    return LoadResult::Ready();
}

shared_ptr<AssetWorkItem> FunctionAssetTask::CreateWork() { return MakeShared<FunctionWorkItem>(*this, m_work); }

bool RunToFinish(AssetWorkerPool& pool, const shared_ptr<AssetTask>& task)
{
    pool.Submit(task);
    return core::testing::WaitFor([&] {
        // The wait condition itself steps the pool, so the job advances each time the condition is
        // checked.
        pool.StepJobs();
        return task->GetState() == kAssetFinished;
    });
}

}  // namespace kor
