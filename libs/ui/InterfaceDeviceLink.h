#pragma once

namespace kor {
class ContentHashCache;
}

namespace kor::ui {

// The interface manager's tie to the render device, made for it by its client (none without a
// renderer): owns the uniform-buffer cache the frame side uploads the resampling constants through,
// and ages it once per presented frame of the device. The manager unregisters it, then destroys it,
// at its own end. Main thread.
class InterfaceDeviceLink {
public:
    virtual ~InterfaceDeviceLink() = default;

    // The cache of the resampling constants; lives as long as the link.
    virtual kor::ContentHashCache& GetUniformCache() = 0;
    // Stops listening to the device (no frame ages the cache afterwards); again: nothing.
    virtual void Unregister() = 0;
};

}  // namespace kor::ui
