#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"

#include <atomic>
#include <cstdint>

namespace kor::config {
class DefinitionManager;
}

namespace kor {

class AssetGpu;
class Kx5Client;

// Base of everything a task hands between the main thread and a worker (inputs, requests, result
// holders), so that one handle type carries them all.
class AssetObject {
public:
    virtual ~AssetObject() = default;
};

// Job states of an asset task (AssetTask::m_state).
enum AssetJobState : std::int32_t {
    kAssetCreated = 0,   // made by its loader
    kAssetPreparing = 1, // Prepare runs on the main thread each tick
    kAssetReadyForWork = 2,
    kAssetQueued = 3,    // its work item waits in the heap
    kAssetRunning = 4,   // a worker runs it (again after Pending)
    kAssetWorkDone = 5,  // Finish runs at the next main-thread step
    kAssetFinished = 6,  // the owner may take m_result
};

// m_resultCode values.
enum AssetResultCode : std::int32_t {
    kAssetNoResultYet = -1,
    kAssetResultPresent = 0,
    kAssetResultEmpty = 1,
    kAssetResultFailed = 2,
};

// Kind tags of the task families (diagnostics only).
enum AssetKind : std::uint8_t {
    kAssetKindSequenceAnimation = 0,
    kAssetKindMapSquareScenery = 10,
    kAssetKindGroundFit = 12,
    kAssetKindTerrain = 30,
    kAssetKindModelBuild = 50,
    kAssetKindPerWorker = 60,
};

// The worker-side half of a task, made by AssetTask::CreateWork on the main thread and run on one
// asset worker. Its last reference is always dropped on the main thread.
class AssetWorkItem : public AssetObject {
public:
    ~AssetWorkItem() override;
    // Any thread. The kind tag of the task family.
    virtual void GetKind(std::uint8_t& kind) const = 0;
    // Worker. Ready with a non-empty m_workResult is a result, Ready with an empty one an empty
    // result, Failed a failure, Pending asks to be run again.
    virtual const LoadResult& Run(std::uint32_t workerIndex) = 0;

    // A copy of the task's m_input, taken when a worker first picks the item up.
    shared_ptr<AssetObject> m_input;
    // Filled by Run.
    shared_ptr<AssetObject> m_workResult;
};

// Base of every asynchronous asset task. Made on the main thread, held through shared handles,
// submitted to AssetWorkerPool; the owner polls m_state and takes m_result once it reads 6.
// Destroyed on the main thread only.
class AssetTask : public AssetObject {
public:
    AssetTask(std::uint8_t kind, std::int32_t priority) : m_kind(kind), m_priority(priority) {}
    ~AssetTask() override;

    // Main thread, state 1. Checks that what the task needs is available and stores the object to
    // work on in m_input on Ready (an empty m_input means nothing to do). Pending: ask next tick.
    virtual const LoadResult& Prepare(Kx5Client* contentClient, config::DefinitionManager* definitions) = 0;
    // Main thread, state 2. A new work item of the task's kind.
    virtual shared_ptr<AssetWorkItem> CreateWork() = 0;
    // Main thread, state 5 with result code 0: the final result from the work result (main-thread
    // only work may complete it first). The base returns its argument.
    virtual shared_ptr<AssetObject> Finish(const shared_ptr<AssetObject>& workResult) { return workResult; }
    // The address of the task's request handle; null for a task without one.
    virtual const void* GetRequest() const { return nullptr; }

    // Any thread. The job state with acquire order: a task read in state 5 or 6 has its result and
    // code visible.
    std::int32_t GetState() const { return m_state.load(std::memory_order_acquire); }
    void SetState(std::int32_t state) { m_state.store(state, std::memory_order_release); }
    // The render device seam of the pool the task was submitted to; the process's one before that.
    AssetGpu& GetGpu() const;

    std::int32_t m_id = -1;       // submission number 0 to 65535 once submitted
    std::uint8_t m_kind;          // AssetKind
    std::int32_t m_priority;      // heap key: a larger value is taken first
    std::atomic<std::int32_t> m_state{kAssetCreated};
    std::int32_t m_affinity = -1; // -1 any worker, else the one worker index that must run it
    std::int32_t m_resultCode = kAssetNoResultYet;
    shared_ptr<AssetObject> m_input;
    shared_ptr<AssetObject> m_workResult;
    shared_ptr<AssetObject> m_result;
    AssetGpu* m_gpu = nullptr;
};

}  // namespace kor
