#pragma once

#include "core/SharedPtr.h"
#include "core/workers/MessageBuffer.h"
#include "core/workers/Worker.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kor::core {

// The registry of running workers: starts them, carries their replies to the main thread, collects
// workers whose threads ended on their own and stops them all at shutdown. One instance for the
// process (Get); tests may build their own. Lock order: the finished list before the registry.
class WorkerManager {
public:
    using Factory = std::function<shared_ptr<Worker>()>;

    WorkerManager();
    WorkerManager(const WorkerManager&) = delete;
    WorkerManager& operator=(const WorkerManager&) = delete;
    // Stops every worker still registered, so no worker thread outlives the manager it reports to.
    ~WorkerManager();

    // Any thread. The process-wide manager, made on first use and destroyed at exit.
    static WorkerManager& Get();

    // Any thread. Names the worker, starts its thread and registers it under the thread's id
    // (replacing an entry of the same id). False, with nothing registered, for an empty handle, a
    // worker that was started before or a thread the system cannot create.
    bool StartWorker(const char* name, shared_ptr<Worker> worker);

    // Main thread, once per tick. Delivers the queued replies in posting order (across all workers)
    // to their workers' OnReply, then detaches workers whose threads ended on their own, calls their
    // OnThreadFinished and drops them from the registry. Replies posted during the delivery wait for
    // the next call.
    void DispatchReplies();

    // Main thread, at shutdown. Stops and joins every registered worker in ascending thread-id
    // order, then empties the factories, the finished list and the reply queue (undelivered replies
    // are dropped). The manager can start workers again afterwards.
    void StopAll();

    // Any thread. Records a factory under a name, replacing one of the same name.
    void AddFactory(const char* name, Factory factory);
    // Any thread. A new, idle worker from the named factory; empty when there is none.
    shared_ptr<Worker> CreateWorker(const char* name) const;

    // Any thread. Number of registered workers (started and not yet collected).
    std::size_t GetWorkerCount() const;

private:
    friend class Worker;

    struct Reply {
        shared_ptr<Worker> target;  // keeps the worker alive until its reply is delivered
        shared_ptr<MessageBuffer> message;
    };

    void AddReply(shared_ptr<Worker> target, shared_ptr<MessageBuffer> message);
    void AddFinished(shared_ptr<Worker> worker);

    mutable std::mutex m_registryMutex;  // also guards the factories
    std::vector<std::pair<std::string, Factory>> m_factories;                // sorted by name
    std::vector<std::pair<std::uint32_t, shared_ptr<Worker>>> m_registry;   // sorted by thread id

    std::mutex m_finishedMutex;
    std::vector<shared_ptr<Worker>> m_finished;

    std::mutex m_replyMutex;
    std::deque<Reply> m_replies;
};

}  // namespace kor::core
