#pragma once

#include "hal/input/MainThreadQueue.h"

namespace kor {

class Application;

// The input router's view of an application's main-thread task queue. The application must
// outlive it. Post: any thread; returns at once.
class AppMainThreadQueue final : public hal::MainThreadQueue {
public:
    explicit AppMainThreadQueue(Application& app) : m_app(app) {}
    void Post(std::function<void()> task) override;

private:
    Application& m_app;
};

}  // namespace kor
