#pragma once

#include "core/net/PingService.h"

#include <functional>
#include <memory>
#include <mutex>

namespace kor::hal::detail {

// The ping service that all sockets share, counted by the sockets that use it: it lives while
// one of them does. The mutex also guards every socket's round-trip time.
struct SocketPingRegistry {
    std::mutex mutex;
    std::shared_ptr<PingService> service;
    int users = 0;
    std::function<std::shared_ptr<PingService>()> factory;

    // With mutex held. Counts a user and makes the service when missing.
    PingService* AcquireLocked();
    // With mutex held. Drops a user; the last one stops and drops the service.
    void ReleaseLocked();

    static SocketPingRegistry& Get();
};

}  // namespace kor::hal::detail
