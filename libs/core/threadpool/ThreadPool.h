#pragma once

#include "core/threadpool/PoolTask.h"
#include "heap/Memory.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kor {

// Storage of the futures' shared result states: the process-wide block pools, since a state is made
// by the submitting thread and released by whichever thread drops the last reference.
template <class T>
struct FutureStateAllocator {
    using value_type = T;
    FutureStateAllocator() = default;
    template <class U>
    FutureStateAllocator(const FutureStateAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        constexpr std::size_t kAlign = alignof(T) > 16 ? alignof(T) : 16;
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        void* p = memory::SmallAlloc(n * sizeof(T), kAlign);
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { memory::Free(p); }
    template <class U>
    bool operator==(const FutureStateAllocator<U>&) const noexcept
    {
        return true;
    }
};

// Short tasks on a fixed set of named threads. Each thread owns a queue; submissions go to the
// queues in turn, a thread runs its own queue from the front, and an idle thread steals stealable
// tasks from the back of another queue. A thread sleeps when it finds nothing it may run. The
// process has one default pool ("TPSingleton", Instance); owners may build further pools.
//
// Tasks run without any pool lock held. A task may submit further tasks, but must not wait on
// them from a pool thread when every thread could be waiting likewise.
class ThreadPool {
public:
    // A half-open index range [begin, end).
    struct Range {
        std::uint64_t begin;
        std::uint64_t end;
        bool operator==(const Range&) const = default;
    };

    // Starts max(threadCount, 1) threads named "<name>-<index>". Raises std::system_error when
    // the system cannot create a thread (the threads already started are stopped first).
    ThreadPool(std::int32_t threadCount, const char* name);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Not from one of its own threads. Runs every task still queued, then joins the threads;
    // submissions that arrive meanwhile are dropped (their futures report a broken promise).
    ~ThreadPool();

    // Any thread. Queues the callable as a stealable task; the future gives its result or rethrows
    // its exception. A pool that is being destroyed drops the task: the future then reports a
    // broken promise.
    template <class F>
    auto Submit(F&& callable) -> std::future<std::invoke_result_t<std::decay_t<F>&>>
    {
        using Result = std::invoke_result_t<std::decay_t<F>&>;
        std::promise<Result> promise(std::allocator_arg, FutureStateAllocator<char>());
        std::future<Result> future = promise.get_future();
        Enqueue(PoolTask(Job<Result, std::decay_t<F>>{std::move(promise), std::forward<F>(callable)}, true),
                NextQueue(), WakeKind::One);
        return future;
    }

    // Any thread but this pool's own. Runs a copy of job exactly once on every thread of the pool
    // (the tasks cannot be stolen) and returns when all have run; an exception of a job is rethrown
    // (the first in thread order) once all have finished.
    template <class F>
    void RunOnEachWorker(const F& job)
    {
        CheckNotOwnThread();
        const std::size_t count = m_threadCount;
        std::vector<std::future<void>> futures;
        futures.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::promise<void> promise(std::allocator_arg, FutureStateAllocator<char>());
            futures.push_back(promise.get_future());
            Enqueue(PoolTask(Job<void, F>{std::move(promise), job}, false), i, WakeKind::None);
        }
        Wake(WakeKind::All);
        for (std::future<void>& future : futures)
            future.wait();
        for (std::future<void>& future : futures)
            future.get();
    }

    // The chunking of the parallel loops: ranges covering [0, count) in order. chunks = thread
    // count + extra, limited to maxChunks when that is not 0. One range when chunks is 1 or
    // count <= minChunk; else chunks ranges whose first count % chunks are one longer, or, when
    // that makes ranges shorter than minChunk, ranges of minChunk with a shorter last one.
    std::vector<Range> PartitionRange(std::uint64_t count, std::uint64_t minChunk, std::uint64_t maxChunks = 0,
                                      std::uint8_t extra = 0) const;

    std::int32_t GetThreadCount() const { return static_cast<std::int32_t>(m_threadCount); }
    const std::string& GetName() const { return m_name; }
    // The calling thread's index in this pool, or the thread count for a thread of no pool or of
    // another pool.
    std::int32_t GetCurrentThreadIndex() const;

    // Any thread. The default pool, created on first use under GetLazyMutex and published only once
    // it is fully built.
    static ThreadPool* Instance();
    // Any thread (the caller may hold GetLazyMutex). Builds a new default pool of
    // DefaultThreadCount(hardware threads) threads named "TPSingleton", publishes it, then destroys
    // the previous one (after running its queued tasks).
    static void CreateDefault();
    // Main thread, at shutdown. Takes the default pool out of use and destroys it; none is fine.
    static void DestroyDefault();
    // min(hardwareThreads, 16), and at least 1 when the system reports 0 (unknown).
    static std::int32_t DefaultThreadCount(unsigned hardwareThreads);
    // The per-thread job of pools that run below normal priority: lowers the calling thread when
    // argument is kPriorityBelowNormal (4), and does nothing for any other value.
    static void LowerPriorityJob(std::int32_t argument);

private:
    struct Queue;
    enum class WakeKind { None, One, All };

    // Runs a callable and fills its promise with the result or the exception.
    template <class Result, class F>
    struct Job {
        std::promise<Result> promise;
        F callable;
        void operator()()
        {
            try {
                if constexpr (std::is_void_v<Result>) {
                    callable();
                    promise.set_value();
                } else {
                    promise.set_value(callable());
                }
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        }
    };

    std::size_t NextQueue() { return m_nextQueue.fetch_add(1, std::memory_order_relaxed) % m_threadCount; }
    // Queues the task on queue q unless the pool is stopping (then the task is destroyed unrun).
    void Enqueue(PoolTask&& task, std::size_t q, WakeKind wake);
    void Wake(WakeKind wake);
    void CheckNotOwnThread() const;
    void ThreadMain(std::size_t index);
    bool TakeOwn(std::size_t index, PoolTask& task);
    // Try-locks queue victim and takes its back task when that one is stealable. busy is set when
    // the queue was locked by another thread.
    bool TrySteal(PoolTask& task, std::size_t victim, bool& busy);
    void OnTaken();

    std::string m_name;
    std::size_t m_threadCount;
    std::vector<std::thread> m_threads;
    std::unique_ptr<Queue[]> m_queues;
    std::atomic<std::uint32_t> m_nextQueue{0};
    std::atomic<std::int32_t> m_pendingCount{0};  // tasks in any queue (not counting running ones)
    std::atomic<bool> m_stopRequested{false};

    // Sleeping and waking: a thread that found nothing to run notes the wake count before it looked
    // and sleeps until the count changes; every change that may give work bumps it first.
    std::mutex m_poolMutex;
    std::condition_variable m_workAvailable;
    std::atomic<std::uint64_t> m_wakeCount{0};
    std::atomic<std::int32_t> m_sleepers{0};
    std::atomic<std::int32_t> m_searching{0};  // threads awake and looking for a task
};

}  // namespace kor
