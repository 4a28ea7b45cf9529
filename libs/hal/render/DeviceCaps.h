/*
 * Holds the driver's limits and features as plain values, and declares the two functions that turn
 * driver texts into a GLSL version and a vendor. The defaults describe a device that offers
 * nothing: features are off and most limits are zero, while anisotropy and the sample counts start
 * at 1. Overrides have to be stored before probing, and because readers take no lock, the record
 * must not change once other threads read it.
 */
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

// The capability record: what the driver offers, probed once when the first GL context is current
// and read without locks by every thread afterwards.
namespace kor::render {

// The values are explicit and skip 8, so they are not a dense range; Unknown is negative and
// cannot serve as an array index.
enum class GpuVendor : std::int32_t {
    Unknown = -1,
    AMD = 0,
    Intel = 1,
    NVIDIA = 2,
    Imagination = 3,
    Qualcomm = 4,
    ARM = 5,
    Broadcom = 6,
    Vivante = 7,
    Apple = 9,
};

// The device capability override bits ("DeviceCapOverrides"): each forces one capability off.
struct DeviceCapOverride {
    std::uint8_t mask;
    const char* text;
};
// A stored 0xC5 is cut to 0x05, which selects the entries 0x01 and 0x04: deferred rendering and
// multithreaded shader compilation.
inline constexpr std::uint8_t kDeviceCapOverrideMask = 0x3F;  // only the low six bits are kept
inline constexpr DeviceCapOverride kDeviceCapOverrides[] = {
    {0x01, "Disable Deferred Rendering"},
    {0x02, "Disable Multi-context"},
    {0x04, "Disable Multithreaded Shader Compilation"},
    {0x08, "Disable Multithreaded Buffer Management"},
    {0x10, "Disable Multithreaded Texture Updates"},
    {0x20, "Disable Multithreaded Resource Destruction"},
};
// Ties the table to the six bits of the mask: a seventh entry, 0x40, would be masked away unless
// kDeviceCapOverrideMask grows with it.
static_assert(std::size(kDeviceCapOverrides) == 6);

struct DeviceCaps {
    std::string m_shadingLanguageVersion;
    // GLSL minor versions have two digits: 4.60 is major 4 and minor 60, whereas GL 4.6 has minor
    // 6. Don't compare these with m_glMajor and m_glMinor directly.
    std::int32_t m_glslMajor = 0;
    std::int32_t m_glslMinor = 0;
    std::int32_t m_maxColourAttachments = 0;
    std::int32_t m_maxRenderbufferSize = 0;
    // 1 means no anisotropic filtering, so the default is usable as it stands.
    float m_maxAnisotropy = 1.0f;
    std::int32_t m_maxTextureSize = 0;
    std::int32_t m_maxCubeMapSize = 0;
    std::int32_t m_maxTextureImageUnits = 0;
    std::int32_t m_maxComputeTextureImageUnits = 0;
    std::int32_t m_maxImageUnits = 0;
    // In GL this limit covers the units of all shader stages together, not those of one stage.
    std::int32_t m_maxCombinedTextureImageUnits = 0;
    std::int32_t m_maxVaryingVectors = 0;
    std::int32_t m_maxProgramTexelOffset = 0;
    // One sample is an ordinary texture without multisampling.
    std::int32_t m_maxColourTextureSamples = 1;
    std::int32_t m_maxDepthTextureSamples = 1;
    std::int32_t m_maxVertexAttribs = 0;
    // GL counts vectors of four components: 1024 vectors hold 4096 floats.
    std::int32_t m_maxVertexUniformVectors = 0;
    std::int32_t m_maxFragmentUniformVectors = 0;
    std::int32_t m_maxVertexOutputVectors = 0;
    std::int32_t m_maxFragmentInputVectors = 0;
    bool m_GLUniformBufferObject = false;
    std::int32_t m_maxUniformBufferBindings = 0;
    // In bytes: a block of 65536 bytes has room for 4096 four-float vectors.
    std::int32_t m_maxUniformBlockSize = 0;
    bool m_GLShaderStorageBufferObject = false;
    // Width, then height.
    std::int32_t m_maxViewportDims[2] = {0, 0};
    bool m_GLDepthTexture = false;
    bool m_GLTextureArray = false;
    bool m_GLTextureSRGB = false;
    // Kept apart from the texture format flags, since GL can offer a format for sampling without
    // allowing it as a render target.
    bool m_renderableDepth24 = false;
    bool m_renderableDepth32F = false;
    bool m_renderableDepth24Stencil8 = false;
    bool m_GLDepthBufferFloat = false;
    bool m_GLPackedFloat = false;
    bool m_GLTextureHalfFloat = false;
    bool m_GLTextureFloat = false;
    bool m_GLTextureNonPowerOfTwo = false;
    bool m_renderableR11G11B10F = false;
    bool m_renderableRGBA16F = false;
    bool m_renderableRGBA32F = false;
    bool m_renderableR8 = false;
    bool m_renderableRGB565 = false;
    bool m_GLTextureCompressionS3TC = false;
    bool m_GLTextureCompressionETC2 = false;
    bool m_compressedSubImageSizeQuirk = false;
    bool m_atlasReserveColumn = false;  // never probed; the atlas allocator leaves a column free
    bool m_GLTexture3D = false;
    bool m_GLTextureFilterAnisotropic = false;
    bool m_GLTextureMultisample = false;
    bool m_GLTextureMultisampleArray = false;
    bool m_GLShaderAtomicCounters = false;
    bool m_GL4 = false;
    bool m_GLOcclusionQuery = false;
    bool m_canopyCutout = false;
    bool m_GLStandardDerivatives = false;
    bool m_GLTextureGather = false;
    bool m_GLMapBuffer = false;
    bool m_GLMapBufferRange = false;
    // A persistent mapping stays in place while GL uses the buffer, so the code using it has to
    // order its accesses itself, usually with fences.
    bool m_persistentReadMapping = false;
    bool m_persistentWriteMapping = false;
    bool m_GLDepthClamp = false;
    bool m_GLMultiDraw = false;
    // The platform's swap-control extensions (named after the first platform's).
    bool m_WGLSwapControl = false;
    // With tearing control a swap that missed the refresh happens at once instead of waiting for
    // the next one.
    bool m_WGLSwapControlTear = false;
    bool m_GLSync = false;
    bool m_GLSyncReadback = false;
    bool m_GLComputeShader = false;
    std::int32_t m_maxComputeWorkGroupCount[3] = {0, 0, 0};
    std::int32_t m_maxComputeWorkGroupSize[3] = {0, 0, 0};
    // Limits the product of the three sizes, apart from the limit on each: a 16 x 16 x 4 group
    // needs 1024.
    std::int32_t m_maxComputeWorkGroupInvocations = 0;
    bool m_GLShaderBitEncoding = false;
    bool m_GLShaderImageLoadStore = false;
    bool m_GLProgramBinary = false;
    // The override table has an entry for this flag and for those down to m_deferredRendering,
    // except m_sharedContextWork.
    bool m_multiContext = false;
    bool m_sharedContextWork = false;
    bool m_multithreadedShaderCompilation = false;
    bool m_multithreadedBufferManagement = false;
    bool m_multithreadedTextureUpdates = false;
    bool m_multithreadedResourceDestruction = false;
    bool m_deferredRendering = false;
    bool m_keepDriverCompilerThreads = false;  // never probed; leaves the driver's compiler threads alone
    // While this is false, the values in the record are only defaults and say nothing about the
    // device.
    bool m_probed = false;
    std::uint8_t m_overrides = 0;  // DeviceCapOverride bits, written before probing
    std::int32_t m_glMajor = 0;
    std::int32_t m_glMinor = 0;
    bool m_GLDebug = false;
    bool m_GLDebugLabel = false;
    bool m_GLFramebufferObject = false;
    // Separate from the core flag because the EXT entry points have names of their own.
    bool m_GLFramebufferObjectExt = false;
    bool m_GLSeamlessCubeMap = false;
    bool m_GLVertexArrayObject = false;
    // The m_use flags stand beside the m_GL ones: a feature can be offered and still not be used,
    // so code choosing a path needs the m_use flag.
    bool m_useVertexArrayCache = false;
    bool m_GLPixelBufferObject = false;
    bool m_usePixelUnpackBuffer = false;
    bool m_GLBufferStorage = false;
    bool m_GLIntelMapTexture = false;
    bool m_GLTextureBarrierNV = false;
    bool m_GLInvalidateSubdata = false;
    bool m_useFramebufferInvalidate = false;
    bool m_GLTextureStorage = false;
    bool m_GLTextureStorageMultisample = false;
    bool m_GLCopyImage = false;
    bool m_useCopyImageSingleSample = false;
    bool m_useCopyImage = false;
    // The extension lets a program ask whether a compile has finished without blocking on it.
    bool m_GLParallelShaderCompile = false;
    // Per-stage limits on blocks; m_maxUniformBufferBindings counts the binding points they all
    // share.
    std::int32_t m_maxVertexUniformBlocks = 0;
    std::int32_t m_maxFragmentUniformBlocks = 0;
    std::int32_t m_maxComputeUniformBlocks = 0;
    std::int32_t m_maxVertexStorageBlocks = 0;
    std::int32_t m_maxFragmentStorageBlocks = 0;
    std::int32_t m_maxComputeStorageBlocks = 0;
    bool m_cacheUniformBufferBindings = false;
    bool m_GL41 = false;
};

// Parses a GL_SHADING_LANGUAGE_VERSION text: "%d.%d", else the same after a non-digit prefix;
// 1.10 when neither yields two numbers or the major is 0.
void ParseShadingLanguageVersion(const char* text, std::int32_t& major, std::int32_t& minor);

// The vendor from the GL_RENDERER and GL_VENDOR texts (case-sensitive substrings, first match).
GpuVendor ClassifyGpuVendor(const char* renderer, const char* vendor);

}  // namespace kor::render
