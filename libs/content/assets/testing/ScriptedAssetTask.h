#pragma once

#include "content/assets/AssetTask.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kor {

// Where task and work-item destructors ran. Any thread.
class DestructorLog {
public:
    void Note()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::thread::id> Get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::thread::id> m_threads;
};

// A task whose answers are set by the test: Prepare's answer and whether it leaves an input, the
// work item's answers run by run (Ready once the list is used up) and whether Ready carries a
// result, and whether Finish drops the result. Destructors of the task, its work items and its
// results note their thread in the log. Configure before submitting.
class ScriptedAssetTask final : public AssetTask {
public:
    struct Script {
        Script() {}
        Script& Prepare(const LoadResult& answer)
        {
            prepare = &answer;
            return *this;
        }
        Script& NoInput()
        {
            withInput = false;
            return *this;
        }
        Script& Runs(std::vector<const LoadResult*> answers)
        {
            runs = std::move(answers);
            return *this;
        }
        Script& NoResult()
        {
            runProducesResult = false;
            return *this;
        }
        Script& FinishDrops()
        {
            finishDropsResult = true;
            return *this;
        }
        Script& OnRun(std::function<void(std::uint32_t)> f)
        {
            onRun = std::move(f);
            return *this;
        }
        Script& OnPrepare(std::function<void()> f)
        {
            onPrepare = std::move(f);
            return *this;
        }

        const LoadResult* prepare = &LoadResult::Ready();
        bool withInput = true;
        std::vector<const LoadResult*> runs;
        bool runProducesResult = true;
        bool finishDropsResult = false;
        // Called on the worker at the start of every run.
        std::function<void(std::uint32_t workerIndex)> onRun;
        // Called on the main thread at the start of every Prepare.
        std::function<void()> onPrepare;
    };

    ScriptedAssetTask(std::int32_t priority, Script script, std::shared_ptr<DestructorLog> log = {});
    ~ScriptedAssetTask() override;

    const LoadResult& Prepare(Kx5Client* contentClient, config::DefinitionManager* definitions) override;
    shared_ptr<AssetWorkItem> CreateWork() override;
    shared_ptr<AssetObject> Finish(const shared_ptr<AssetObject>& workResult) override;

    std::int32_t GetRunCount() const { return m_runs.load(); }
    std::int32_t GetPrepareCount() const { return m_prepares; }
    // Job states the work item saw at its runs (on the worker).
    std::vector<std::int32_t> GetStatesSeenInRuns() const;
    // Index of the worker of the last run, -1 before any.
    std::int32_t GetLastWorker() const { return m_lastWorker.load(); }

    // Worker side.
    const LoadResult& RunOnce(std::uint32_t workerIndex, shared_ptr<AssetObject>& result);

private:
    Script m_script;
    std::shared_ptr<DestructorLog> m_log;
    std::int32_t m_prepares = 0;
    std::atomic<std::int32_t> m_runs{0};
    std::atomic<std::int32_t> m_lastWorker{-1};
    mutable std::mutex m_mutex;
    std::vector<std::int32_t> m_statesSeen;
};

}  // namespace kor
