#pragma once

#include "core/testing/WaitFor.h"
#include "core/workers/WorkerClock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kor::core::testing {

// A worker clock that only moves when the test advances it. Waits block on the worker's own
// condition until a post, a stop or an Advance past their deadline wakes them. It also counts clock
// readings (one per pass of the tick rule) and entries into a wait, so a test can tell a waiting
// worker from a spinning one.
class ManualClock final : public WorkerClock {
public:
    explicit ManualClock(std::uint64_t startNs = 1000000000u) : m_now(startNs) {}

    std::uint64_t NowNanoseconds() override
    {
        m_reads.fetch_add(1);
        return m_now.load();
    }

    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::uint64_t deadlineNs) override
    {
        Waiter self{lock.mutex(), &wake};
        {
            std::lock_guard guard(m_mutex);
            m_waiters.push_back(self);
            ++m_blocked;
            ++m_waitEntries;
        }
        m_changed.notify_all();
        // Advance moves the time first and then notifies under the worker's mutex, which is held
        // here from this test to the wait, so an advance is never missed.
        if (m_now.load() < deadlineNs)
            wake.wait(lock);
        {
            std::lock_guard guard(m_mutex);
            m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), self));
            --m_blocked;
        }
        m_changed.notify_all();
    }

    void Advance(std::uint64_t ns)
    {
        m_now.fetch_add(ns);
        std::vector<Waiter> waiters;
        {
            std::lock_guard guard(m_mutex);
            waiters = m_waiters;
        }
        for (const Waiter& waiter : waiters) {
            std::lock_guard guard(*waiter.mutex);
            waiter.wake->notify_all();
        }
    }

    std::uint64_t GetNow() const { return m_now.load(); }
    std::uint64_t GetReads() const { return m_reads.load(); }

    // Waits (up to a generous real-time limit, as a safety net only) until at least `entries` waits
    // have begun and a worker is blocked in one. False on time-out.
    bool WaitForBlocked(std::uint64_t entries)
    {
        std::unique_lock guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::seconds(30),
                                  [&] { return m_waitEntries >= entries && m_blocked > 0; });
    }

    std::uint64_t GetWaitEntries() const
    {
        std::lock_guard guard(m_mutex);
        return m_waitEntries;
    }

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* wake;
        bool operator==(const Waiter&) const = default;
    };

    std::atomic<std::uint64_t> m_now;
    std::atomic<std::uint64_t> m_reads{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Waiter> m_waiters;
    int m_blocked = 0;
    std::uint64_t m_waitEntries = 0;
};

}  // namespace kor::core::testing
