/*
 * Keeps a list of worker hooks apart from any device, so that the hooks can be added before one
 * exists. Adding and removing also reach the current device at once, and attaching copies the
 * whole list into a given device. Hooks are not owned and must be removed before they die.
 */
#include "hal/render/StandingWorkerHooks.h"

#include "hal/render/RenderDevice.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kor::render {
namespace {

struct StandingHooks {
    std::mutex mutex;
    std::vector<DeviceWorkerHook*> hooks;
};

StandingHooks& GetStandingHooks()
{
    static StandingHooks standing;
    return standing;
}

}  // namespace

void AddStandingWorkerHook(DeviceWorkerHook* hook)
{
    if (!hook)
        return;
    StandingHooks& standing = GetStandingHooks();
    {
        std::lock_guard<std::mutex> lock(standing.mutex);
        if (std::find(standing.hooks.begin(), standing.hooks.end(), hook) == standing.hooks.end())
            standing.hooks.push_back(hook);
    }
    // Called after the list's lock is released, so the two are never nested.
    if (RenderDevice* device = RenderDevice::Get())
        device->AddWorkerHook(hook);
}

void RemoveStandingWorkerHook(DeviceWorkerHook* hook)
{
    StandingHooks& standing = GetStandingHooks();
    {
        std::lock_guard<std::mutex> lock(standing.mutex);
        standing.hooks.erase(std::remove(standing.hooks.begin(), standing.hooks.end(), hook), standing.hooks.end());
    }
    if (RenderDevice* device = RenderDevice::Get())
        device->RemoveWorkerHook(hook);
}

void AttachStandingWorkerHooks(RenderDevice& device)
{
    std::vector<DeviceWorkerHook*> hooks;
    {
        std::lock_guard<std::mutex> lock(GetStandingHooks().mutex);
        // Copied under the lock; duplicates are harmless because AddWorkerHook skips a hook it
        // has.
        hooks = GetStandingHooks().hooks;
    }
    for (DeviceWorkerHook* hook : hooks)
        device.AddWorkerHook(hook);
}

}  // namespace kor::render
