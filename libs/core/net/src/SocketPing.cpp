/*
 * Keeps one ping service for the whole process, made for the first user and shut down with the
 * last. The functions at the end take the registry's mutex themselves, while the Locked methods
 * expect the caller to hold it.
 */
#include "core/net/src/SocketPing.h"

#include "core/net/Socket.h"

namespace kor::hal {
namespace detail {

namespace {
constexpr int32_t kSocketPingTimeoutMs = 5000;
}

PingService* SocketPingRegistry::AcquireLocked()
{
    ++users;
    // The factory runs with the mutex held, so it must not call GetSocketPingService or
    // SetSocketPingFactory, which lock the same non-recursive mutex.
    if (!service)
        service = factory ? factory() : net::MakePinger(kSocketPingTimeoutMs);
    return service.get();
}

void SocketPingRegistry::ReleaseLocked()
{
    if (users > 0)
        --users;
    if (users == 0 && service) {
        service->Shutdown();
        service.reset();
    }
}

SocketPingRegistry& SocketPingRegistry::Get()
{
    static SocketPingRegistry registry;
    return registry;
}

}  // namespace detail

// Null while no user is counted. A returned pointer keeps the object alive, but not running, after
// the last release.
std::shared_ptr<PingService> GetSocketPingService()
{
    detail::SocketPingRegistry& registry = detail::SocketPingRegistry::Get();
    std::lock_guard lock(registry.mutex);
    return registry.service;
}

// Takes effect at the next creation; a service already running stays in place.
void SetSocketPingFactory(std::function<std::shared_ptr<PingService>()> factory)
{
    detail::SocketPingRegistry& registry = detail::SocketPingRegistry::Get();
    std::lock_guard lock(registry.mutex);
    registry.factory = std::move(factory);
}

}  // namespace kor::hal
