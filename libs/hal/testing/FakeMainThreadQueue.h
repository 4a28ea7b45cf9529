#pragma once

#include "hal/input/MainThreadQueue.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kor::hal {

// Keeps posted tasks until the test runs them, as the frame loop would at the start of a frame.
class FakeMainThreadQueue final : public MainThreadQueue {
public:
    void Post(std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }

    std::size_t Pending() const
    {
        std::lock_guard lock(m_mutex);
        return m_tasks.size();
    }

    // Runs every task posted so far; returns how many ran.
    std::size_t RunAll()
    {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks)
            task();
        return tasks.size();
    }

private:
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
};

}  // namespace kor::hal
