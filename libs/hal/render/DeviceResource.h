#pragma once

#include <cstdint>

// Base classes of objects that work with the render device.
namespace kor::render {

// The back buffer's rectangle as resources are told of a resize.
struct DeviceRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;   // width
    std::int32_t bottom = 0;  // height
};

// An owner of GL objects that the device can ask to release them. The owner registers it
// (RenderDevice::RegisterResource) and sets registered; destruction then unregisters it.
class DeviceResource {
public:
    virtual ~DeviceResource();
    // Drops every GL object; called by RenderDevice::ReleaseAllResources.
    virtual void ReleaseDeviceObjects() {}
    virtual void OnBackBufferResized(const DeviceRect& /*rect*/) {}

    bool registered = false;
    // Release order: 0 render contexts, 1 application-level owners, 3 buffer pools.
    std::int32_t kind = 1;
};

// An object told once per presented frame. The owner adds it (RenderDevice::AddListener) and sets
// registered; destruction then removes it.
class DeviceListener {
public:
    virtual ~DeviceListener();
    // Main thread, under the device's listener lock; may add or remove listeners.
    virtual void OnFramePresented() {}

    bool registered = false;
};

// An object told when the worker threads have their contexts and when the device shuts down. The
// owner adds it (RenderDevice::AddWorkerHook); destruction removes it.
class DeviceWorkerHook {
public:
    virtual ~DeviceWorkerHook();
    // Returns whether the owner's own per-worker set-up succeeded.
    virtual bool OnWorkerContextsCreated() = 0;
    virtual void OnDeviceShutdown() = 0;
};

}  // namespace kor::render
