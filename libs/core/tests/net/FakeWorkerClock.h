#pragma once

#include "core/net/WorkerClock.h"

#include <atomic>
#include <chrono>

namespace kor::test {

// Time moves only when the test advances it. Waits end after a short real slice (or a wake), so
// a worker keeps looking at the fake time without the test waiting for real time to pass.
class FakeWorkerClock final : public hal::WorkerClock {
public:
    uint64_t NowMs() override { return m_now.load(); }
    void WaitFor(std::condition_variable& wakeup, std::unique_lock<std::mutex>& lock, uint64_t) override
    {
        m_waits.fetch_add(1);
        wakeup.wait_for(lock, std::chrono::milliseconds(1));
    }

    void Advance(uint64_t ms) { m_now.fetch_add(ms); }
    uint64_t Waits() const { return m_waits.load(); }

private:
    std::atomic<uint64_t> m_now{1000};
    std::atomic<uint64_t> m_waits{0};
};

}  // namespace kor::test
