#include "core/workers/Worker.h"

#include "core/Thread.h"
#include "core/workers/ThreadPriority.h"
#include "core/workers/WorkerClock.h"
#include "core/workers/WorkerManager.h"
#include "heap/Pools.h"

#include <future>
#include <system_error>
#include <utility>

namespace kor::core {

// Handed to the new thread; the thread frees it when it ends. Its worker handle keeps the worker
// alive for as long as the thread uses it.
struct Worker::StartRecord {
    WorkerManager* manager;
    shared_ptr<Worker> worker;
    std::promise<std::uint32_t> threadId;
};

Worker::Worker(std::int32_t priorityValue, std::int32_t realTime)
    : m_clock(&WorkerClock::System()), m_priorityValue(priorityValue), m_realTime(realTime)
{
}

Worker::~Worker()
{
    // The thread drops its own handle only after its last use of the worker, so a thread still
    // joinable here has nothing left to do with this object; joining could wait on a thread that is
    // itself running this destructor.
    if (m_thread.joinable())
        m_thread.detach();
    while (m_head) {
        InboxNode* node = m_head;
        m_head = node->next;
        GiveNodeBack(node);
    }
    m_tail = nullptr;
}

void Worker::Run()
{
    m_notYetRun = false;
    while (!m_stopRequested.load(std::memory_order_acquire)) {
        shared_ptr<MessageBuffer> message = WaitNext();
        if (message) {
            message->SetPosition(0);
            HandleMessage(*message);
        }
    }
}

void Worker::Tick(float, std::uint64_t) {}
void Worker::HandleMessage(MessageBuffer&) {}
void Worker::OnThreadFinished() {}
void Worker::OnReply(MessageBuffer&) {}

Worker::InboxNode* Worker::TakeNode()
{
    if (!m_innerNodeInUse) {
        m_innerNodeInUse = true;
        return &m_innerNode;
    }
    return new InboxNode;
}

void Worker::GiveNodeBack(InboxNode* node)
{
    node->message = nullptr;
    node->next = nullptr;
    if (node == &m_innerNode)
        m_innerNodeInUse = false;
    else
        delete node;
}

void Worker::Post(shared_ptr<MessageBuffer> message)
{
    if (!message)
        return;
    {
        std::lock_guard lock(m_mutex);
        InboxNode* node = TakeNode();
        node->message = std::move(message);
        if (m_tail)
            m_tail->next = node;
        else
            m_head = node;
        m_tail = node;
        ++m_queuedCount;
    }
    m_wake.notify_one();
}

std::size_t Worker::GetQueuedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_queuedCount;
}

void Worker::PostToMain(shared_ptr<MessageBuffer> reply)
{
    if (!reply)
        return;
    // While the thread runs, its start record holds a handle, so this is never empty there.
    shared_ptr<Worker> self = SharedFromThis();
    if (!self)
        return;
    WorkerManager& manager = m_manager ? *m_manager : WorkerManager::Get();
    manager.AddReply(std::move(self), std::move(reply));
}

void Worker::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopRequested.store(true, std::memory_order_release);
    }
    m_wake.notify_all();

    std::lock_guard threadLock(m_threadMutex);
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    m_thread.join();
    m_thread = std::thread();
}

bool Worker::HasSystemClock() const
{
    return m_clock == &WorkerClock::System();
}

shared_ptr<MessageBuffer> Worker::WaitNext()
{
    WorkerClock& clock = *m_clock;
    const std::uint64_t now = clock.NowNanoseconds();
    const std::int32_t interval = m_tickIntervalMs.load(std::memory_order_relaxed);

    {
        std::unique_lock lock(m_mutex);
        auto isWoken = [this] { return m_queuedCount != 0 || m_stopRequested.load(std::memory_order_relaxed); };
        if (!isWoken()) {
            if (interval < 0) {
                while (!isWoken())
                    clock.WaitUntil(lock, m_wake, WorkerClock::kNoDeadline);
            } else if (interval == 0 || now >= m_nextTickNs) {
                lock.unlock();
                std::this_thread::yield();
            } else {
                // Both the deadline and a wake-up end the wait; the tick itself comes on the next
                // pass, with a fresh reading of the clock.
                while (!isWoken() && clock.NowNanoseconds() < m_nextTickNs)
                    clock.WaitUntil(lock, m_wake, m_nextTickNs);
            }
        }
    }

    m_tickedInLastWait = false;
    if (interval > 0 && now >= m_nextTickNs) {
        m_nextTickNs = now + static_cast<std::uint64_t>(interval) * 1000000u;
        Tick(static_cast<float>(static_cast<double>(now - m_lastTickNs) / 1e9), now);
        m_tickedInLastWait = true;
        m_lastTickNs = now;
    } else if (interval == 0) {
        const std::uint64_t now2 = clock.NowNanoseconds();
        Tick(static_cast<float>(static_cast<double>(now2 - m_lastTickNs) / 1e9), now2);
        m_tickedInLastWait = true;
        m_lastTickNs = now2;
    }

    std::lock_guard lock(m_mutex);
    InboxNode* node = m_head;
    if (!node)
        return {};
    m_head = node->next;
    if (!m_head)
        m_tail = nullptr;
    --m_queuedCount;
    shared_ptr<MessageBuffer> message = std::move(node->message);
    GiveNodeBack(node);
    return message;
}

bool Worker::StartThread(WorkerManager& manager, const shared_ptr<Worker>& self)
{
    m_finished.store(false, std::memory_order_release);
    m_manager = &manager;

    auto* record = new StartRecord{&manager, self, {}};
    std::future<std::uint32_t> threadId = record->threadId.get_future();
    std::lock_guard threadLock(m_threadMutex);
    try {
        m_thread = std::thread(&Worker::ThreadMain, record);
    } catch (const std::system_error&) {
        delete record;
        return false;
    }
    m_threadId.store(threadId.get(), std::memory_order_release);
    return true;
}

void Worker::ApplyPriority()
{
    // A granted time-critical request wins; when it is refused the priority value still applies.
    if (m_realTime == 1 && RaiseCurrentThreadToTimeCritical())
        return;
    if (m_priorityValue == kPriorityBelowNormal)
        LowerCurrentThreadPriority();
}

void Worker::ThreadMain(StartRecord* record)
{
    Worker& worker = *record->worker;
    hal::SetThreadName(worker.m_name.c_str());
    worker.m_started.store(true, std::memory_order_release);
    record->threadId.set_value(static_cast<std::uint32_t>(hal::GetCurrentThreadId()));

    memory::ConfigureThreadPools(memory::PoolProfile::Worker);

    worker.ApplyPriority();

    while (!worker.m_stopRequested.load(std::memory_order_acquire)) {
        worker.Run();
        if (worker.m_notYetRun || worker.m_tickedInLastWait)
            break;
    }

    record->manager->AddFinished(record->worker);
    // Last use of the worker: the handle released here may be the last one.
    delete record;
    memory::OnThreadPoolsExit();
}

}  // namespace kor::core
