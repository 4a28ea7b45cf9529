#pragma once

// Worker hooks whose owners may be made before the render device: each is put on the device that
// exists when it is added and on every device made afterwards, until it is removed. Main thread.
namespace kor::render {

class DeviceWorkerHook;
class RenderDevice;

// Adds the hook to the standing list and to the current device (if any). Null is ignored.
void AddStandingWorkerHook(DeviceWorkerHook* hook);
// Removes the hook from the standing list and from the current device (if any).
void RemoveStandingWorkerHook(DeviceWorkerHook* hook);
// The creator of a device calls this before the device makes its contexts, so that every
// standing hook is told when the worker contexts exist.
void AttachStandingWorkerHooks(RenderDevice& device);

}  // namespace kor::render
