/*
 * Keeps one process-wide registry of callbacks to run before and after a graphics reload. Get
 * creates it on first use, and again after a null Replace. One mutex guards the registry pointer,
 * and each registry's own mutex guards its two lists. A reference from Get is valid only until the
 * next Replace.
 */
#include "core/GraphicsReloadHooks.h"

#include <utility>

namespace kor {
namespace {

std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<GraphicsReloadHooks>& Registry()
{
    static std::unique_ptr<GraphicsReloadHooks> registry;
    return registry;
}

}  // namespace

GraphicsReloadHooks& GraphicsReloadHooks::Get()
{
    std::lock_guard lock(RegistryMutex());
    std::unique_ptr<GraphicsReloadHooks>& registry = Registry();
    if (!registry)
        registry = std::make_unique<GraphicsReloadHooks>();
    return *registry;
}

void GraphicsReloadHooks::Replace(std::unique_ptr<GraphicsReloadHooks> registry)
{
    // Declared outside the locked scope, so the old registry is destroyed after its hooks have run
    // and with the mutex free.
    std::unique_ptr<GraphicsReloadHooks> old;
    {
        std::lock_guard lock(RegistryMutex());
        old = std::exchange(Registry(), std::move(registry));
    }
    // Outside the lock: a hook may reach the registry again.
    if (old)
        old->RunBefore();
}

void GraphicsReloadHooks::AddBefore(Hook hook)
{
    std::lock_guard lock(m_mutex);
    m_before.push_back(std::move(hook));
}

void GraphicsReloadHooks::AddAfter(Hook hook)
{
    std::lock_guard lock(m_mutex);
    m_after.push_back(std::move(hook));
}

void GraphicsReloadHooks::RunBefore() { Run(m_before); }

void GraphicsReloadHooks::RunAfter() { Run(m_after); }

// The list must be one of this object's own, since m_mutex guards the read.
void GraphicsReloadHooks::Run(const std::vector<Hook>& list)
{
    // A copy is run, so that a hook may add hooks without breaking the walk.
    std::vector<Hook> hooks;
    {
        std::lock_guard lock(m_mutex);
        hooks = list;
    }
    for (const Hook& hook : hooks) {
        if (hook)
            hook();
    }
}

}  // namespace kor
