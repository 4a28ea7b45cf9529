#pragma once

#include "core/SharedPtr.h"
#include "core/workers/Worker.h"

#include <functional>
#include <string>

namespace kor {

// The engine facilities the client object reaches through one seam, so that tests see their
// order: the worker manager's factories, the default thread pool and the system's URL handler.
class EngineServices {
public:
    using WorkerFactory = std::function<shared_ptr<core::Worker>()>;

    virtual ~EngineServices() = default;
    // Records a named worker factory (the worker manager's AddFactory).
    virtual void AddWorkerFactory(const char* name, WorkerFactory factory) = 0;
    // Creates the default thread pool "TPSingleton" when it does not exist yet.
    virtual void EnsureDefaultThreadPool() = 0;
    // Hands an address to the system's URL handler; false when there is none or it failed.
    virtual bool OpenUrl(const std::string& url) = 0;
};

}  // namespace kor
