#pragma once

#include "content/assets/AssetTask.h"

#include <cstdint>
#include <functional>

namespace kor {

class AssetWorkerPool;

// A task that always has something to do: Prepare gives it a fresh input, and its work item runs
// a function on the worker whose answer is the work result (Ready, with that result).
class FunctionAssetTask final : public AssetTask {
public:
    using Work = std::function<shared_ptr<AssetObject>(AssetTask& task, std::uint32_t workerIndex)>;

    FunctionAssetTask(std::int32_t priority, Work work) : AssetTask(97, priority), m_work(std::move(work)) {}

    const LoadResult& Prepare(Kx5Client* contentClient, config::DefinitionManager* definitions) override;
    shared_ptr<AssetWorkItem> CreateWork() override;

private:
    Work m_work;
};

// Main thread. Submits the task and steps the pool until it has finished; false when the safety
// limit passes first.
bool RunToFinish(AssetWorkerPool& pool, const shared_ptr<AssetTask>& task);

}  // namespace kor
