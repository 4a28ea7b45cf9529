#pragma once

#include "core/workers/WorkerClock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace kor::content::testing {

// A worker clock that moves only when the test advances it, so that a worker's 5 ms ticks, its
// 1,000 ms reconnection delay and its 30,000 ms silence limit pass without real waiting. A waiting
// worker wakes on a post, a stop, or an Advance past its deadline.
class ManualWorkerClock final : public core::WorkerClock {
public:
    explicit ManualWorkerClock(std::uint64_t startNs = 1'000'000'000u) : m_now(startNs) {}

    std::uint64_t NowNanoseconds() override { return m_now.load(); }

    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::uint64_t deadlineNs) override
    {
        {
            std::lock_guard guard(m_mutex);
            m_waiters.push_back({lock.mutex(), &wake});
            ++m_waitEntries;
        }
        m_changed.notify_all();
        // Advance moves the time first and then notifies under the worker's mutex, held here from
        // this test to the wait, so no advance is missed.
        if (m_now.load() < deadlineNs)
            wake.wait(lock);
        std::lock_guard guard(m_mutex);
        for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
            if (it->wake == &wake) {
                m_waiters.erase(it);
                break;
            }
        }
    }

    // Waits until more than `entries` waits have begun and the worker sits in one, that is until it
    // has done everything the time so far allows. False after a real-time safety limit.
    bool WaitForIdle(std::uint64_t entries)
    {
        std::unique_lock guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::seconds(30),
                                  [&] { return m_waitEntries > entries && !m_waiters.empty(); });
    }

    std::uint64_t GetWaitEntries()
    {
        std::lock_guard guard(m_mutex);
        return m_waitEntries;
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

    void AdvanceMs(std::uint64_t ms) { Advance(ms * 1'000'000u); }
    std::uint64_t GetNow() const { return m_now.load(); }

private:
    struct Waiter {
        std::mutex* mutex;
        std::condition_variable* wake;
    };

    std::atomic<std::uint64_t> m_now;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Waiter> m_waiters;
    std::uint64_t m_waitEntries = 0;
};

}  // namespace kor::content::testing
