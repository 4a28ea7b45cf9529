#include "core/workers/WorkerManager.h"

#include <algorithm>
#include <cstring>

namespace kor::core {

WorkerManager::WorkerManager()
{
    m_factories.reserve(16);
    m_registry.reserve(16);
    m_finished.reserve(16);
}

WorkerManager::~WorkerManager() { StopAll(); }

WorkerManager& WorkerManager::Get()
{
    static WorkerManager manager;
    return manager;
}

bool WorkerManager::StartWorker(const char* name, shared_ptr<Worker> worker)
{
    if (!worker || worker->IsStarted())
        return false;
    {
        std::lock_guard threadLock(worker->m_threadMutex);
        if (worker->m_thread.joinable())
            return false;
    }
    worker->m_name = name ? name : "";
    if (!worker->StartThread(*this, worker))
        return false;

    const std::uint32_t id = worker->GetThreadId();
    std::lock_guard lock(m_registryMutex);
    auto at = std::lower_bound(m_registry.begin(), m_registry.end(), id,
                               [](const auto& entry, std::uint32_t key) { return entry.first < key; });
    // The system reuses the id of a thread that has ended; the newer worker takes the entry.
    if (at != m_registry.end() && at->first == id)
        at->second = std::move(worker);
    else
        m_registry.emplace(at, id, std::move(worker));
    return true;
}

void WorkerManager::AddReply(shared_ptr<Worker> target, shared_ptr<MessageBuffer> message)
{
    std::lock_guard lock(m_replyMutex);
    m_replies.push_back(Reply{std::move(target), std::move(message)});
}

void WorkerManager::AddFinished(shared_ptr<Worker> worker)
{
    std::lock_guard lock(m_finishedMutex);
    Worker* raw = worker.Get();
    m_finished.push_back(std::move(worker));
    raw->m_finished.store(true, std::memory_order_release);
}

void WorkerManager::DispatchReplies()
{
    // The queue is taken whole and delivered without the lock: a worker posting meanwhile never
    // waits on the main thread, and a reply hook that stops a worker cannot deadlock with it.
    std::deque<Reply> replies;
    {
        std::lock_guard lock(m_replyMutex);
        replies.swap(m_replies);
    }
    while (!replies.empty()) {
        Reply reply = std::move(replies.front());
        replies.pop_front();
        reply.message->SetPosition(0);
        reply.target->OnReply(*reply.message);
    }

    // The list is taken whole as well: OnThreadFinished and the destructors run without the
    // manager's locks, so they may stop or start workers; a worker that ends meanwhile is collected
    // by the next call.
    std::vector<shared_ptr<Worker>> finished;
    {
        std::lock_guard lock(m_finishedMutex);
        finished.swap(m_finished);
    }
    std::vector<shared_ptr<Worker>> dropped;
    for (const shared_ptr<Worker>& worker : finished) {
        {
            std::lock_guard threadLock(worker->m_threadMutex);
            if (worker->m_thread.joinable())
                worker->m_thread.detach();
        }
        worker->OnThreadFinished();

        const std::uint32_t id = worker->GetThreadId();
        std::lock_guard registryLock(m_registryMutex);
        auto at = std::lower_bound(m_registry.begin(), m_registry.end(), id,
                                   [](const auto& entry, std::uint32_t key) { return entry.first < key; });
        // An entry of the same id may already belong to a newer worker on a reused thread id.
        if (at != m_registry.end() && at->first == id && at->second == worker) {
            dropped.push_back(std::move(at->second));
            m_registry.erase(at);
        }
    }
}

void WorkerManager::StopAll()
{
    // Stopped workers are released after the registry is unlocked, so their destructors may use
    // the manager.
    std::vector<shared_ptr<Worker>> stopped;
    {
        std::lock_guard lock(m_registryMutex);
        while (!m_registry.empty()) {
            stopped.push_back(std::move(m_registry.front().second));
            m_registry.erase(m_registry.begin());
            // Joins while the registry stays locked; an ending worker thread only takes the
            // finished list's lock, which is never taken under this one.
            stopped.back()->Stop();
        }
    }

    std::vector<std::pair<std::string, Factory>> factories;
    std::vector<shared_ptr<Worker>> finished;
    std::deque<Reply> replies;
    {
        std::lock_guard lock(m_registryMutex);
        factories.swap(m_factories);
    }
    {
        std::lock_guard lock(m_finishedMutex);
        finished.swap(m_finished);
    }
    {
        std::lock_guard lock(m_replyMutex);
        replies.swap(m_replies);
    }
    m_factories.reserve(16);
    m_finished.reserve(16);
}

void WorkerManager::AddFactory(const char* name, Factory factory)
{
    std::string key = name ? name : "";
    std::lock_guard lock(m_registryMutex);
    auto at = std::lower_bound(m_factories.begin(), m_factories.end(), key,
                               [](const auto& entry, const std::string& k) { return entry.first < k; });
    if (at != m_factories.end() && at->first == key)
        at->second = std::move(factory);
    else
        m_factories.emplace(at, std::move(key), std::move(factory));
}

shared_ptr<Worker> WorkerManager::CreateWorker(const char* name) const
{
    Factory factory;
    {
        std::string key = name ? name : "";
        std::lock_guard lock(m_registryMutex);
        auto at = std::lower_bound(m_factories.begin(), m_factories.end(), key,
                                   [](const auto& entry, const std::string& k) { return entry.first < k; });
        if (at == m_factories.end() || at->first != key || !at->second)
            return {};
        factory = at->second;
    }
    return factory();
}

std::size_t WorkerManager::GetWorkerCount() const
{
    std::lock_guard lock(m_registryMutex);
    return m_registry.size();
}

}  // namespace kor::core
