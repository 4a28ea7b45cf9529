#pragma once

#include "core/SharedPtr.h"
#include "hal/render/DeviceResource.h"

#include <array>
#include <cstdint>

namespace kor::render {
class RenderDevice;
class RenderTarget_OGL;
}  // namespace kor::render

namespace kor::game {

// The world-instance holder's cube capture: a request renders the world into the six faces of its
// cube target (1,024 a side, made at the first capture) at the next world-view draw, each face
// whose flag is set. Registered with the render device, which can ask it to drop the target; the
// next capture makes it again. Main thread.
class WorldCubeCapture final : public render::DeviceResource {
public:
    static constexpr std::int32_t kFaceSize = 1024;

    // Registered with device when there is one.
    explicit WorldCubeCapture(render::RenderDevice* device);
    ~WorldCubeCapture() override;
    WorldCubeCapture(const WorldCubeCapture&) = delete;
    WorldCubeCapture& operator=(const WorldCubeCapture&) = delete;

    void Request() { m_requested = true; }
    bool IsRequested() const { return m_requested; }
    // Clears the request; true when there was one.
    bool TakeRequest()
    {
        const bool requested = m_requested;
        m_requested = false;
        return requested;
    }
    // Indexed by face code - 0x8515; all on at first.
    std::array<std::uint8_t, 6>& GetFaceFlags() { return m_faceFlags; }
    std::int32_t GetFaceSize() const { return m_faceSize; }
    // The cube target, made on first use; null without a render device or when it cannot be made.
    render::RenderTarget_OGL* EnsureTarget();
    render::RenderTarget_OGL* GetTarget() const { return m_target.Get(); }

    void ReleaseDeviceObjects() override;

private:
    render::RenderDevice* m_device;
    bool m_requested = false;
    std::int32_t m_faceSize = kFaceSize;
    std::array<std::uint8_t, 6> m_faceFlags{1, 1, 1, 1, 1, 1};
    shared_ptr<render::RenderTarget_OGL> m_target;
};

}  // namespace kor::game
