#pragma once

#include "core/workers/WorkerClock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kor::core::testing {

// A worker clock that only moves when the test advances it, so that ticks, idle limits and
// expiry times pass without real waiting. A wait blocks on its caller's own condition until the
// caller's code wakes it (a post, a stop, a new request) or an Advance past its deadline does. The
// clock counts its readings and the waits begun, so a test can tell a waiting thread from a
// spinning one and knows when a thread has done everything the time so far allows.
class ManualWorkerClock final : public WorkerClock {
public:
    static constexpr std::uint64_t kNsPerMs = 1'000'000;

    explicit ManualWorkerClock(std::uint64_t startNs = 1'000'000'000u) : m_now(startNs) {}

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
            ++m_waitEntries;
        }
        m_changed.notify_all();
        // Advance moves the time first and then notifies under the waiter's mutex, which is held
        // here from this test to the wait, so an advance is never missed.
        if (m_now.load() < deadlineNs)
            wake.wait(lock);
        {
            std::lock_guard guard(m_mutex);
            m_waiters.erase(std::find(m_waiters.begin(), m_waiters.end(), self));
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

    void AdvanceMs(std::uint64_t ms) { Advance(ms * kNsPerMs); }

    std::uint64_t GetNow() const { return m_now.load(); }
    std::uint64_t GetReads() const { return m_reads.load(); }

    std::uint64_t GetWaitEntries() const
    {
        std::lock_guard guard(m_mutex);
        return m_waitEntries;
    }

    // Waits (up to a generous real-time limit, as a safety net only) until at least `entries` waits
    // have begun and a thread is blocked in one. False on time-out.
    bool WaitForBlocked(std::uint64_t entries)
    {
        std::unique_lock guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::seconds(30),
                                  [&] { return m_waitEntries >= entries && !m_waiters.empty(); });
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
    std::uint64_t m_waitEntries = 0;
};

}  // namespace kor::core::testing
