#pragma once

#include <functional>

namespace kor::hal {

// The application's queue of tasks for the main thread, which runs them at the start of a frame.
class MainThreadQueue {
public:
    virtual ~MainThreadQueue() = default;
    // Any thread; returns at once without waiting for the task to run.
    virtual void Post(std::function<void()> task) = 0;
};

}  // namespace kor::hal
