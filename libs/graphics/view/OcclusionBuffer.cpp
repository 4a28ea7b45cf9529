#include "graphics/view/OcclusionBuffer.h"

#include "hal/render/TextureFormat.h"

namespace kor::graphics {

namespace {
std::atomic<bool> g_cpuOcclusionAvailable{true};
}

bool IsCpuOcclusionAvailable()
{
    return g_cpuOcclusionAvailable.load();
}

void SetCpuOcclusionAvailable(bool available)
{
    g_cpuOcclusionAvailable.store(available);
}

OcclusionReadbackFormat ChooseOcclusionReadbackFormat(render::GpuVendor vendor, const render::DeviceCaps& caps,
                                                      std::uint32_t width)
{
    if (vendor == render::GpuVendor::Intel)
        return {render::TextureFormat_RGBA8, width >> 1};
    if (caps.m_GLShaderStorageBufferObject)
        return {render::TextureFormat_R32F, width};
    return {render::TextureFormat_BGRA8, width >> 1};
}

}  // namespace kor::graphics
