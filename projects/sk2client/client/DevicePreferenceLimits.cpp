/*
 * Turns what is known of a render device into the plain value that the preferences work with. The
 * first overload copies the capability record field by field, adds the memory tier and reduces the
 * vendor to two flags; the second takes those three inputs from a device and calls the first.
 * Nothing is kept between calls, so the result is a snapshot that does not follow later changes to
 * the device.
 */
#include "sk2client/client/DevicePreferenceLimits.h"

#include "hal/render/RenderDevice.h"

namespace kor {

PreferenceLimits MakePreferenceLimits(const render::DeviceCaps& caps, render::GpuVendor vendor,
                                      std::int32_t videoMemoryTier)
{
    PreferenceLimits limits;
    limits.textureFilterAnisotropic = caps.m_GLTextureFilterAnisotropic;
    limits.textureMultisample = caps.m_GLTextureMultisample;
    limits.maxColourTextureSamples = caps.m_maxColourTextureSamples;
    limits.maxDepthTextureSamples = caps.m_maxDepthTextureSamples;
    limits.renderableR11G11B10F = caps.m_renderableR11G11B10F;
    limits.renderableRGBA16F = caps.m_renderableRGBA16F;
    limits.renderableRGBA32F = caps.m_renderableRGBA32F;
    limits.videoMemoryTier = videoMemoryTier;
    limits.standardDerivatives = caps.m_GLStandardDerivatives;
    limits.maxProgramTexelOffset = caps.m_maxProgramTexelOffset;
    // Just two vendors are told apart: for a vendor that is neither ARM nor Intel both flags are
    // false.
    limits.vendorIsArm = vendor == render::GpuVendor::ARM;
    limits.vendorIsIntel = vendor == render::GpuVendor::Intel;
    limits.textureCompressionS3TC = caps.m_GLTextureCompressionS3TC;
    limits.textureCompressionETC2 = caps.m_GLTextureCompressionETC2;
    limits.depthTexture = caps.m_GLDepthTexture;
    limits.textureArray = caps.m_GLTextureArray;
    limits.intelMapTexture = caps.m_GLIntelMapTexture;
    limits.shaderStorageBufferObject = caps.m_GLShaderStorageBufferObject;
    limits.mapBufferRange = caps.m_GLMapBufferRange;
    limits.textureFloat = caps.m_GLTextureFloat;
    limits.swapControl = caps.m_WGLSwapControl;
    limits.swapControlTear = caps.m_WGLSwapControlTear;
    limits.canopyCutout = caps.m_canopyCutout;
    limits.glMajor = caps.m_glMajor;
    limits.glMinor = caps.m_glMinor;
    return limits;
}

PreferenceLimits MakePreferenceLimits(const render::RenderDevice& device)
{
    // The members are read as they stand at this call, so the device must have been probed before.
    return MakePreferenceLimits(device.deviceCaps, device.m_vendor, device.m_videoMemoryTier);
}

}  // namespace kor
