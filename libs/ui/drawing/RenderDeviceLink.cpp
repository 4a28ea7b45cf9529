/*
 * Keeps the uniform-buffer cache ageing in step with presented frames by listening to the render
 * device for as long as it is registered.
 */
#include "ui/drawing/RenderDeviceLink.h"

#include "hal/render/RenderDevice.h"

namespace kor::ui {

RenderDeviceLink::RenderDeviceLink()
{
    m_cache.m_entries.reserve(kUniformCacheCapacity);
    if (render::RenderDevice* device = render::RenderDevice::Get()) {
        device->AddListener(this);
        registered = true;
    }
}

RenderDeviceLink::~RenderDeviceLink() { Unregister(); }

void RenderDeviceLink::Unregister()
{
    // Makes a second call harmless, as when the destructor runs after an explicit Unregister.
    if (!registered)
        return;
    if (render::RenderDevice* device = render::RenderDevice::Get())
        device->RemoveListener(this);
    registered = false;
}

void RenderDeviceLink::OnFramePresented() { m_cache.Age(); }

}  // namespace kor::ui
