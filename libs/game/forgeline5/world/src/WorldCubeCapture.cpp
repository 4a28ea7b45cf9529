/*
 * Provides a cube-map render target with one RGBA8 colour attachment and a D32F depth buffer,
 * built on demand by EnsureTarget and reused afterwards. The object registers itself with its
 * device; once ReleaseDeviceObjects has dropped the target, the next EnsureTarget call builds
 * another.
 */
#include "game/forgeline5/world/WorldCubeCapture.h"

#include "hal/render/RenderDevice.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"

namespace kor::game {
namespace {

constexpr std::uint32_t kWorldCaptureCubeMap = 0x8513;  // GL_TEXTURE_CUBE_MAP

}  // namespace

WorldCubeCapture::WorldCubeCapture(render::RenderDevice* device) : m_device(device)
{
    if (m_device != nullptr) {
        m_device->RegisterResource(this);
        registered = true;
    }
}

// The base unregisters it from the device still there.
WorldCubeCapture::~WorldCubeCapture() = default;

render::RenderTarget_OGL* WorldCubeCapture::EnsureTarget()
{
    // Without a device this returns the existing target, or null if none was built.
    if (m_target || m_device == nullptr || render::RenderDevice::Get() == nullptr)
        return m_target.Get();
    render::TextureDesc colour;
    colour.width = colour.height = m_faceSize;
    colour.format = render::TextureFormat_RGBA8;
    colour.mipLevels = 1;
    render::TextureDesc depth = colour;
    depth.format = render::TextureFormat_D32F;
    auto target = MakeShared<render::RenderTarget_OGL>();
    // The member is set only after success, so a failed attempt leaves it empty and a later call
    // tries again.
    if (!target->Initialise("WorldCubeCapture", kWorldCaptureCubeMap, &colour, 1, depth,
                            render::RenderTargetFlag_Synchronous))
        return nullptr;
    m_target = std::move(target);
    return m_target.Get();
}

void WorldCubeCapture::ReleaseDeviceObjects() { m_target.Reset(); }

}  // namespace kor::game
