#pragma once

#include "hal/render/RenderDevice.h"

// Lookups of the process's render device that the layer's sources share. Any thread; each has an
// answer for no device (none made yet, or already destroyed).
namespace kor::render {

// The device's main context; null without a device or before the context is made.
inline RenderContext* MainContext()
{
    RenderDevice* device = RenderDevice::Get();
    return device ? device->GetContext() : nullptr;
}

// The device's capabilities; null without a device.
inline const DeviceCaps* Caps()
{
    const RenderDevice* device = RenderDevice::Get();
    return device ? &device->deviceCaps : nullptr;
}

// The device's capabilities; without a device, a set that offers nothing.
inline const DeviceCaps& CapsOrNone()
{
    static const DeviceCaps none{};
    const RenderDevice* device = RenderDevice::Get();
    return device ? device->deviceCaps : none;
}

}  // namespace kor::render
