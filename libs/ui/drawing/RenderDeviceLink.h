#pragma once

#include "hal/render/DeviceResource.h"
#include "hal/render/buffers/ContentHashCache.h"
#include "ui/InterfaceDeviceLink.h"

#include <cstddef>

namespace kor::ui {

// The interface manager's tie to the render device: listens to the device's presented frames (when
// a device exists as it is made) and ages the uniform-buffer cache once per frame. Main thread.
class RenderDeviceLink final : public InterfaceDeviceLink, public render::DeviceListener {
public:
    // Entries the cache has room for before it allocates: the resampling constants change only with
    // the interface size.
    static constexpr std::size_t kUniformCacheCapacity = 32;

    RenderDeviceLink();
    ~RenderDeviceLink() override;
    RenderDeviceLink(const RenderDeviceLink&) = delete;
    RenderDeviceLink& operator=(const RenderDeviceLink&) = delete;

    kor::ContentHashCache& GetUniformCache() override { return m_cache; }
    // The device of the registration may be gone already, and with it the listener list.
    void Unregister() override;
    // One ageing step of the cache.
    void OnFramePresented() override;

private:
    kor::ContentHashCache m_cache;
};

}  // namespace kor::ui
