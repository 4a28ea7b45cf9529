#pragma once

#include "core/SharedPtr.h"
#include "core/workers/MessageBuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kor::core {

class WorkerClock;
class WorkerManager;

// A long-lived named thread with a message inbox and an optional periodic tick. Other threads talk
// to it only through Post; it answers with PostToMain, and the main thread delivers the answers in
// WorkerManager::DispatchReplies. Derived workers override Tick, HandleMessage, OnReply and
// OnThreadFinished; owners create them with MakeShared, start them with WorkerManager::StartWorker
// and call Stop before they drop their handle.
class Worker : public EnableSharedFromThis<Worker> {
public:
    // priorityValue kPriorityBelowNormal lowers the thread at start; realTime 1 asks for
    // time-critical scheduling (which, when granted, wins over the lowering). The worker starts
    // idle, waiting for messages only (tick interval -1).
    Worker(std::int32_t priorityValue, std::int32_t realTime);
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // Releases the messages still queued. The thread no longer uses the worker by then; a thread
    // that ended on its own and was never joined is detached.
    virtual ~Worker();

    // The thread's main loop: handles messages in arrival order and ticks as the interval asks,
    // until Stop. A replacement that returns on its own ends the thread.
    virtual void Run();
    // Worker thread. Periodic work: seconds since the previous tick (since the clock's origin for
    // the first) and the clock's reading for this tick.
    virtual void Tick(float elapsedSeconds, std::uint64_t nowNs);
    // Worker thread. One inbox message, position 0.
    virtual void HandleMessage(MessageBuffer& message);
    // Main thread. The worker's thread ended on its own and has been detached.
    virtual void OnThreadFinished();
    // Main thread, inside DispatchReplies. One reply this worker posted, position 0.
    virtual void OnReply(MessageBuffer& reply);

    // Any thread. Queues the message and wakes the worker; never waits for the worker. An empty
    // handle is ignored.
    void Post(shared_ptr<MessageBuffer> message);

    // Worker thread. Queues a reply for the main thread's next DispatchReplies; wakes nobody. An
    // empty handle is ignored.
    void PostToMain(shared_ptr<MessageBuffer> reply);

    // Any thread but the worker's own. Asks the loop to stop, wakes it and joins the thread; the
    // thread handle is dropped. A worker without a running thread only records the request.
    // Raises std::system_error (resource deadlock would occur) when called on the worker's thread.
    void Stop();

    // Any thread. -1 waits for messages only, 0 ticks on every pass, n > 0 ticks every n ms.
    // Usually set by the worker itself (in its constructor or when its work changes).
    void SetTickIntervalMs(std::int32_t intervalMs) { m_tickIntervalMs.store(intervalMs, std::memory_order_relaxed); }
    std::int32_t GetTickIntervalMs() const { return m_tickIntervalMs.load(std::memory_order_relaxed); }

    // Before the worker starts. Replaces the clock of the tick rule and of the wait.
    void SetClock(WorkerClock& clock) { m_clock = &clock; }

    // Set by StartWorker before the thread starts; read-only afterwards.
    const std::string& GetName() const { return m_name; }
    // The system id of the worker's thread; 0 until started.
    std::uint32_t GetThreadId() const { return m_threadId.load(std::memory_order_acquire); }
    bool IsStarted() const { return m_started.load(std::memory_order_acquire); }
    bool IsFinished() const { return m_finished.load(std::memory_order_acquire); }
    bool IsStopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }
    // Any thread. Messages queued and not yet taken by the worker.
    std::size_t GetQueuedCount() const;

protected:
    // Worker thread, for Run. One pass of the tick rule: waits as the interval asks, ticks when
    // due, then takes the first queued message (empty when none).
    shared_ptr<MessageBuffer> WaitNext();
    // Worker thread. True when the worker runs on the operating system's clock (not one a test moves
    // by hand): only then may a worker wait on real time outside the clock's wait.
    bool HasSystemClock() const;

private:
    friend class WorkerManager;
    struct StartRecord;

    struct InboxNode {
        InboxNode* next = nullptr;
        shared_ptr<MessageBuffer> message;
    };

    // Starting thread. Creates the thread and waits until it has reported its id; false when no
    // thread can be created (the worker stays idle).
    bool StartThread(WorkerManager& manager, const shared_ptr<Worker>& self);
    static void ThreadMain(StartRecord* record);
    void ApplyPriority();

    InboxNode* TakeNode();
    void GiveNodeBack(InboxNode* node);

    std::string m_name;
    std::atomic<std::uint32_t> m_threadId{0};
    std::mutex m_threadMutex;  // guards m_thread against concurrent Stop and detach
    std::thread m_thread;
    WorkerManager* m_manager = nullptr;
    WorkerClock* m_clock;

    // One mutex guards the inbox and the stop request, and the wait tests both under it, so no
    // message and no stop request can slip in between the test and the wait.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    InboxNode* m_head = nullptr;
    InboxNode* m_tail = nullptr;
    InboxNode m_innerNode;  // one node inside the worker: one message at a time never allocates
    bool m_innerNodeInUse = false;
    std::size_t m_queuedCount = 0;

    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_finished{false};
    // Touched only by the worker's thread.
    bool m_notYetRun = true;
    bool m_tickedInLastWait = false;
    std::uint64_t m_lastTickNs = 0;
    std::uint64_t m_nextTickNs = 0;

    std::atomic<std::int32_t> m_tickIntervalMs{-1};
    const std::int32_t m_priorityValue;
    const std::int32_t m_realTime;
};

}  // namespace kor::core
