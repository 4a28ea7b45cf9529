#include "core/threadpool/ThreadPool.h"

#include "core/Thread.h"
#include "core/Time.h"
#include "core/workers/ThreadPriority.h"
#include "heap/Assert.h"
#include "heap/Pools.h"

#include <cstdio>
#include <system_error>

namespace kor {
namespace {

std::atomic<ThreadPool*> g_defaultPool{nullptr};

thread_local const ThreadPool* t_pool = nullptr;
thread_local std::int32_t t_index = 0;

constexpr std::uint32_t kMaxDefaultThreads = 16;
// Passes over the queues that an idle thread makes before it sleeps.
constexpr int kIdlePassesBeforeSleep = 16;

}  // namespace

// A growable ring of tasks: pushed at the back, taken from the front by the owner and from the
// back by thieves. Its storage only grows, so a busy queue stops allocating once it is warm.
struct alignas(64) ThreadPool::Queue {
    std::mutex mutex;
    std::vector<PoolTask> ring;  // capacity a power of two
    std::size_t head = 0;
    std::size_t count = 0;
    // count, readable without the mutex: a thread looking for work skips empty queues unlocked.
    std::atomic<std::size_t> size{0};

    void PushBack(PoolTask&& task)
    {
        if (count == ring.size())
            Grow();
        ring[(head + count) & (ring.size() - 1)] = std::move(task);
        size.store(++count, std::memory_order_relaxed);
    }

    PoolTask& Front() { return ring[head]; }
    PoolTask& Back() { return ring[(head + count - 1) & (ring.size() - 1)]; }

    void PopFront()
    {
        head = (head + 1) & (ring.size() - 1);
        size.store(--count, std::memory_order_relaxed);
    }
    void PopBack() { size.store(--count, std::memory_order_relaxed); }

    void Grow()
    {
        std::vector<PoolTask> grown(ring.empty() ? 16 : ring.size() * 2);
        for (std::size_t i = 0; i < count; ++i)
            grown[i] = std::move(ring[(head + i) & (ring.size() - 1)]);
        ring.swap(grown);
        head = 0;
    }
};

ThreadPool::ThreadPool(std::int32_t threadCount, const char* name)
    : m_name(name ? name : ""), m_threadCount(threadCount > 0 ? static_cast<std::size_t>(threadCount) : 1)
{
    const std::size_t count = m_threadCount;
    m_queues = std::make_unique<Queue[]>(count);
    m_threads.reserve(count);
    try {
        for (std::size_t i = 0; i < count; ++i)
            m_threads.emplace_back(&ThreadPool::ThreadMain, this, i);
    } catch (...) {
        // No task can be queued yet; the started threads see the stop at once and end.
        {
            std::lock_guard lock(m_poolMutex);
            m_stopRequested.store(true);
            m_wakeCount.fetch_add(1);
        }
        m_workAvailable.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        throw;
    }
}

ThreadPool::~ThreadPool()
{
    CheckNotOwnThread();
    // The stop is set with every queue locked: a submission either is queued (and counted) before
    // it, or sees it and drops its task, so no thread leaves while a queued task is left behind.
    const std::size_t count = m_threadCount;
    for (std::size_t i = 0; i < count; ++i)
        m_queues[i].mutex.lock();
    m_stopRequested.store(true);
    for (std::size_t i = count; i-- > 0;)
        m_queues[i].mutex.unlock();
    Wake(WakeKind::All);
    for (std::thread& thread : m_threads)
        thread.join();
}

void ThreadPool::Enqueue(PoolTask&& task, std::size_t q, WakeKind wake)
{
    {
        Queue& queue = m_queues[q];
        std::lock_guard lock(queue.mutex);
        if (m_stopRequested.load(std::memory_order_relaxed))
            return;  // the task, and with it its promise, is destroyed by the caller's temporary
        queue.PushBack(std::move(task));
        m_pendingCount.fetch_add(1);
    }
    Wake(wake);
}

void ThreadPool::Wake(WakeKind wake)
{
    if (wake == WakeKind::None)
        return;
    // The bump comes before the tests of searchers and sleepers, and a thread stops searching and
    // registers as a sleeper before it tests the count (all sequentially consistent): either this
    // side sees the thread, or the thread sees the bump and looks again instead of sleeping.
    m_wakeCount.fetch_add(1);
    // A thread that is looking for work will find a new stealable task; when it finds some other
    // task first, it wakes a successor itself (ThreadMain). Skipping the wake-up here keeps
    // submitters out of the kernel while the pool is busy.
    if (wake == WakeKind::One && m_searching.load() > 0)
        return;
    if (m_sleepers.load() == 0)
        return;
    {
        // Passing through the mutex makes sure a sleeper that tested the count is inside its wait.
        std::lock_guard lock(m_poolMutex);
    }
    if (wake == WakeKind::One)
        m_workAvailable.notify_one();
    else
        m_workAvailable.notify_all();
}

void ThreadPool::CheckNotOwnThread() const
{
    KOR_ASSERT(t_pool != this, "thread pool \"%s\": waiting on the pool from its own thread %d would never end",
               m_name.c_str(), t_index);
}

std::int32_t ThreadPool::GetCurrentThreadIndex() const
{
    return t_pool == this ? t_index : GetThreadCount();
}

void ThreadPool::OnTaken()
{
    // A stopping pool's sleepers wait for the last queued task to be taken before they leave.
    if (m_pendingCount.fetch_sub(1) == 1 && m_stopRequested.load())
        Wake(WakeKind::All);
}

bool ThreadPool::TakeOwn(std::size_t index, PoolTask& task)
{
    Queue& queue = m_queues[index];
    if (queue.size.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard lock(queue.mutex);
    if (queue.count == 0)
        return false;
    task = std::move(queue.Front());
    queue.PopFront();
    OnTaken();
    return true;
}

bool ThreadPool::TrySteal(PoolTask& task, std::size_t victim, bool& busy)
{
    Queue& queue = m_queues[victim];
    // An empty queue is skipped unlocked; a push after this test bumps the wake count, so the
    // caller does not sleep through it.
    if (queue.size.load(std::memory_order_relaxed) == 0)
        return false;
    std::unique_lock lock(queue.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        busy = true;
        return false;
    }
    // A task that may not move blocks stealing from its queue, even with stealable ones before it.
    if (queue.count == 0 || !queue.Back().IsStealable())
        return false;
    task = std::move(queue.Back());
    queue.PopBack();
    OnTaken();
    return true;
}

void ThreadPool::ThreadMain(std::size_t index)
{
    char threadName[96];
    std::snprintf(threadName, sizeof threadName, "%s-%d", m_name.c_str(), static_cast<int>(index));
    hal::SetThreadName(threadName);
    t_pool = this;
    t_index = static_cast<std::int32_t>(index);

    memory::ConfigureThreadPools(memory::PoolProfile::ThreadPool);

    const std::size_t count = m_threadCount;
    PoolTask task;
    std::size_t cursor = 0;
    int idlePasses = 0;
    m_searching.fetch_add(1);
    for (;;) {
        const std::uint64_t seen = m_wakeCount.load();
        bool busy = false;
        bool found = TakeOwn(index, task);
        for (std::size_t k = 0; !found && k < count; ++k) {
            const std::size_t victim = (cursor + k) % count;
            if (victim != index)
                found = TrySteal(task, victim, busy);
        }
        cursor = (cursor + 1) % count;
        if (found) {
            // The last searcher hands its role on while work is left, so tasks whose submitters
            // skipped the wake-up are not left to wait for this one.
            if (m_searching.fetch_sub(1) == 1 && m_pendingCount.load() > 0)
                Wake(WakeKind::One);
            task.Run();
            task.Reset();
            idlePasses = 0;
            m_searching.fetch_add(1);
            continue;
        }
        // A queue locked by someone else may hold work: look again. A few more passes before
        // sleeping spare a sleep and a wake-up when tasks come in quick succession.
        if (busy || idlePasses < kIdlePassesBeforeSleep) {
            ++idlePasses;
            std::this_thread::yield();
            continue;
        }
        idlePasses = 0;
        // Nothing this thread may run: sleep until something changes. Only non-stealable tasks of
        // busy owners may be queued now; sleeping then is what keeps idle threads off the CPU.
        std::unique_lock lock(m_poolMutex);
        if (m_stopRequested.load() && m_pendingCount.load() == 0)
            break;
        m_sleepers.fetch_add(1);
        m_searching.fetch_sub(1);
        m_workAvailable.wait(lock, [&] { return m_wakeCount.load() != seen; });
        m_sleepers.fetch_sub(1);
        m_searching.fetch_add(1);
    }
    m_searching.fetch_sub(1);
    t_pool = nullptr;
    memory::OnThreadPoolsExit();
}

std::vector<ThreadPool::Range> ThreadPool::PartitionRange(std::uint64_t count, std::uint64_t minChunk,
                                                          std::uint64_t maxChunks, std::uint8_t extra) const
{
    std::vector<Range> ranges;
    std::uint64_t chunks = m_threadCount + extra;
    if (maxChunks != 0 && maxChunks < chunks)
        chunks = maxChunks;
    if (chunks <= 1 || count <= minChunk) {
        ranges.push_back({0, count});
        return ranges;
    }
    std::uint64_t size = count / chunks;
    std::uint64_t remainder;
    if (size < minChunk) {
        size = minChunk;
        remainder = 0;
        chunks = (count + minChunk - 1) / minChunk;
    } else {
        remainder = count % chunks;
    }
    ranges.reserve(chunks);
    for (std::uint64_t begin = 0; begin != count;) {
        std::uint64_t end = begin + size + (remainder > 0 ? 1 : 0);
        if (end > count)
            end = count;
        ranges.push_back({begin, end});
        if (remainder > 0)
            --remainder;
        begin = end;
    }
    return ranges;
}

std::int32_t ThreadPool::DefaultThreadCount(unsigned hardwareThreads)
{
    if (hardwareThreads == 0)
        return 1;
    return static_cast<std::int32_t>(hardwareThreads < kMaxDefaultThreads ? hardwareThreads : kMaxDefaultThreads);
}

void ThreadPool::LowerPriorityJob(std::int32_t argument)
{
    if (argument == core::kPriorityBelowNormal)
        core::LowerCurrentThreadPriority();
}

ThreadPool* ThreadPool::Instance()
{
    ThreadPool* pool = g_defaultPool.load(std::memory_order_acquire);
    if (pool)
        return pool;
    std::lock_guard lock(GetLazyMutex());
    pool = g_defaultPool.load(std::memory_order_acquire);
    if (!pool) {
        CreateDefault();
        pool = g_defaultPool.load(std::memory_order_acquire);
    }
    return pool;
}

void ThreadPool::CreateDefault()
{
    std::lock_guard lock(GetLazyMutex());
    // Built completely before it is published: Instance reads the pointer without the mutex.
    auto* fresh = new ThreadPool(DefaultThreadCount(std::thread::hardware_concurrency()), "TPSingleton");
    ThreadPool* previous = g_defaultPool.exchange(fresh, std::memory_order_acq_rel);
    delete previous;
}

void ThreadPool::DestroyDefault()
{
    std::lock_guard lock(GetLazyMutex());
    delete g_defaultPool.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace kor
