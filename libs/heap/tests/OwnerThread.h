#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kor::memory::testing {

// A thread that runs the test's steps one at a time, so that a test can act as a pool's owner
// and as another thread in a fixed order.
class OwnerThread {
public:
    OwnerThread() : m_thread([this] { Loop(); }) {}
    ~OwnerThread() { Stop(); }
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;

    // Runs step on the thread and waits for it; false when it did not finish within the deadline.
    bool Run(std::function<void()> step)
    {
        std::unique_lock lock(m_mutex);
        m_step = std::move(step);
        m_done = false;
        m_changed.notify_all();
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_done; });
    }

    // Ends the thread (its pools are released as it ends) and waits for it.
    void Stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void Loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || m_step; });
            if (m_step) {
                auto step = std::move(m_step);
                m_step = nullptr;
                lock.unlock();
                step();
                lock.lock();
                m_done = true;
                m_changed.notify_all();
                continue;
            }
            return;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_step;
    bool m_done = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace kor::memory::testing
