/*
 * Plays back a Script as an asset task. Prepare answers first and may leave an input, CreateWork
 * makes the item whose Run calls back into RunOnce, and Finish passes the result on or drops it.
 * The task, its work items, inputs and results all note their destruction in the same optional
 * log.
 */
#include "content/assets/testing/ScriptedAssetTask.h"

namespace kor {
namespace {

class LoggedObject final : public AssetObject {
public:
    explicit LoggedObject(std::shared_ptr<DestructorLog> log) : m_log(std::move(log)) {}
    ~LoggedObject() override
    {
        // The log is optional; without one the object ends silently.
        if (m_log)
            m_log->Note();
    }

private:
    std::shared_ptr<DestructorLog> m_log;
};

class ScriptedWorkItem final : public AssetWorkItem {
public:
    ScriptedWorkItem(ScriptedAssetTask* task, std::shared_ptr<DestructorLog> log) : m_task(task), m_log(std::move(log)) {}
    ~ScriptedWorkItem() override
    {
        if (m_log)
            m_log->Note();
    }
    void GetKind(std::uint8_t& kind) const override { kind = 99; }
    // Hands over the item's own result slot, so RunOnce fills it while script and counters stay in
    // the task.
    const LoadResult& Run(std::uint32_t workerIndex) override { return m_task->RunOnce(workerIndex, m_workResult); }

private:
    // The task outlives its work item's runs: the heap entry holds both.
    ScriptedAssetTask* m_task;
    std::shared_ptr<DestructorLog> m_log;
};

}  // namespace

ScriptedAssetTask::ScriptedAssetTask(std::int32_t priority, Script script, std::shared_ptr<DestructorLog> log)
    : AssetTask(99, priority), m_script(std::move(script)), m_log(std::move(log))
{
}

ScriptedAssetTask::~ScriptedAssetTask()
{
    if (m_log)
        m_log->Note();
}

const LoadResult& ScriptedAssetTask::Prepare(Kx5Client*, config::DefinitionManager*)
{
    ++m_prepares;
    if (m_script.onPrepare)
        m_script.onPrepare();
    // Only a Ready answer leaves an input; Pending and Failed do not, whatever withInput says.
    if (m_script.prepare->IsReady() && m_script.withInput)
        m_input = MakeShared<LoggedObject>(m_log);
    return *m_script.prepare;
}

shared_ptr<AssetWorkItem> ScriptedAssetTask::CreateWork() { return MakeShared<ScriptedWorkItem>(this, m_log); }

shared_ptr<AssetObject> ScriptedAssetTask::Finish(const shared_ptr<AssetObject>& workResult)
{
    if (m_script.finishDropsResult)
        return {};
    return workResult;
}

std::vector<std::int32_t> ScriptedAssetTask::GetStatesSeenInRuns() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statesSeen;
}

const LoadResult& ScriptedAssetTask::RunOnce(std::uint32_t workerIndex, shared_ptr<AssetObject>& result)
{
    // Called before the run is counted, so a run held inside the hook is not yet in GetRunCount.
    if (m_script.onRun)
        m_script.onRun(workerIndex);
    // fetch_add gives the count before this run, which is its index in the script. With two
    // scripted answers, runs 0 and 1 use them and run 2 answers Ready.
    const std::int32_t run = m_runs.fetch_add(1);
    m_lastWorker.store(static_cast<std::int32_t>(workerIndex));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_statesSeen.push_back(GetState());
    }
    const LoadResult& answer =
        static_cast<std::size_t>(run) < m_script.runs.size() ? *m_script.runs[run] : LoadResult::Ready();
    if (answer.IsReady() && m_script.runProducesResult)
        result = MakeShared<LoggedObject>(m_log);
    return answer;
}

}  // namespace kor
