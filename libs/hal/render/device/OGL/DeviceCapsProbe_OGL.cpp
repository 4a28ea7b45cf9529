// Capability probing: strings and vendor, limits, extension flags with the vendor and driver
// rules, the override bits, and the render-target format test.
#include "hal/render/RenderContext.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/RenderStateLibrary.h"
#include "hal/render/TextureFormat.h"
#include "hal/render/textures/OGL/BackBufferTexture_OGL.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace kor::render {
namespace {

// Whole space-separated tokens.
bool HasToken(std::string_view list, std::string_view name)
{
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find(' ', pos);
        if (end == std::string_view::npos)
            end = list.size();
        // Comparing the full token keeps a name from matching a longer one that starts with it:
        // "GL_EXT_texture" is not found in "GL_EXT_texture_array".
        if (list.substr(pos, end - pos) == name)
            return true;
        pos = end + 1;
    }
    return false;
}

std::int32_t GetInteger(GLDriver& gl, GLenum name)
{
    // Starts at 0 so that a query which writes nothing reads as "none". The version fallback in
    // ProbeLimits and the block counts in CheckFeatureSupport rely on this.
    std::int32_t value = 0;
    gl.GetIntegers(name, &value, 1);
    return value;
}

GLSurfaceFeatures GetSurfaceFeatures(const RenderDevice& device)
{
    RenderContext* context = device.GetContext();
    // Without a context or a surface the caller gets a default set of features instead of a null
    // dereference.
    if (!context || !context->GetGL().GetSurface())
        return {};
    return context->GetGL().GetSurface()->GetFeatures();
}

}  // namespace

// Looks in the GL extension list first and then in the surface's platform extensions, so one call
// covers both kinds of name. glMajor decides how the GL list is read.
bool RenderDevice::HasExtension(const char* name, std::int32_t glMajor)
{
    GLDriver& gl = *m_driver;
    // Core profiles reject the single GL_EXTENSIONS string, so from GL 3 on the names are fetched
    // one by one. Older contexts have no indexed query and need the string.
    if (glMajor > 2) {
        const std::int32_t count = GetInteger(gl, GL_NUM_EXTENSIONS);
        for (std::int32_t i = 0; i < count; ++i) {
            const char* extension = gl.GetStringIndexed(GL_EXTENSIONS, static_cast<std::uint32_t>(i));
            if (extension && std::strcmp(extension, name) == 0)
                return true;
        }
    } else {
        const char* all = gl.GetString(GL_EXTENSIONS);
        if (all && HasToken(all, name))
            return true;
    }
    RenderContext* context = GetContext();
    if (context && context->GetGL().GetSurface())
        return HasToken(context->GetGL().GetSurface()->GetPlatformExtensions(), name);
    return false;
}

// Reads the driver strings, derives the vendor from them, and passes both to ProbeLimits, which
// fills deviceCaps and calls onCapsReady part of the way through. The driver must already be set
// in m_driver.
void RenderDevice::ProbeCapabilities(ImmediateRenderContext_OGL& context,
                                     const std::function<void(const DeviceCaps&)>& onCapsReady)
{
    {
        // The check and the creation share one lock, so another thread holding to the same mutex
        // cannot run its check between them.
        std::lock_guard<std::mutex> lock(RenderStateLibrary::GetMutex());
        if (!RenderStateLibrary::Get())
            new RenderStateLibrary();
    }

    GLDriver& gl = *m_driver;
    auto readString = [&gl](GLenum name, std::string& out) {
        const char* text = gl.GetString(name);
        // The placeholder matches none of the rules in ClassifyGpuVendor, so a driver that returns
        // no strings ends up as Unknown.
        out = text ? text : "<unknown>";
    };
    readString(GL_RENDERER, m_renderer);
    readString(GL_VENDOR, m_vendorName);
    readString(GL_VERSION, m_version);
    m_vendor = ClassifyGpuVendor(m_renderer.c_str(), m_vendorName.c_str());

    // ProbeLimits takes references. These local copies stay alive and unchanged until it returns,
    // even if the callback replaces the originals.
    const std::function<void(const DeviceCaps&)> callback = onCapsReady;
    const std::string renderer = m_renderer;
    ProbeLimits(m_vendor, renderer, context.GetGLMajor(), context.GetGLMinor(), context.GetSettings().legacyContext,
                callback);
    EstimateMemory();
}

// Fills deviceCaps in stages that build on each other: raw limits, feature flags, versions,
// overrides, then the callback, the format tests and compute. glMajor and glMinor come from the
// context, while the caps' own version is read from the driver on the way.
void RenderDevice::ProbeLimits(GpuVendor vendor, const std::string& renderer, std::int32_t glMajor,
                               std::int32_t glMinor, bool legacyContext,
                               const std::function<void(const DeviceCaps&)>& onCapsReady)
{
    GLDriver& gl = *m_driver;
    DeviceCaps& caps = deviceCaps;

    gl.GetIntegers(GL_MAX_RENDERBUFFER_SIZE, &caps.m_maxRenderbufferSize, 1);
    gl.GetFloats(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &caps.m_maxAnisotropy, 1);
    gl.GetIntegers(GL_MAX_VERTEX_ATTRIBS, &caps.m_maxVertexAttribs, 1);
    gl.GetIntegers(GL_MAX_TEXTURE_SIZE, &caps.m_maxTextureSize, 1);
    gl.GetIntegers(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &caps.m_maxCubeMapSize, 1);
    gl.GetIntegers(GL_MAX_TEXTURE_IMAGE_UNITS, &caps.m_maxTextureImageUnits, 1);
    gl.GetIntegers(GL_MAX_COMPUTE_TEXTURE_IMAGE_UNITS, &caps.m_maxComputeTextureImageUnits, 1);
    gl.GetIntegers(GL_MAX_IMAGE_UNITS, &caps.m_maxImageUnits, 1);
    gl.GetIntegers(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &caps.m_maxCombinedTextureImageUnits, 1);
    // This query returns two values, the largest width and height, so the field must have room for
    // both.
    gl.GetIntegers(GL_MAX_VIEWPORT_DIMS, caps.m_maxViewportDims, 2);
    gl.GetIntegers(GL_MAX_VARYING_VECTORS, &caps.m_maxVaryingVectors, 1);

    // Has to come before the shading language and override steps below, which take away from the
    // flags set here.
    CheckFeatureSupport(vendor, glMajor, glMinor, legacyContext);

    caps.m_glMajor = GetInteger(gl, GL_MAJOR_VERSION);
    caps.m_glMinor = GetInteger(gl, GL_MINOR_VERSION);
    // GL_MAJOR_VERSION exists only from GL 3.0, so older contexts leave 0 here and the version
    // string is parsed instead: "2.1 Mesa" gives 2 and 1. A lone major number is accepted too,
    // with minor 0.
    if (caps.m_glMajor == 0) {
        const char* version = gl.GetString(GL_VERSION);
        int major = 0;
        int minor = 0;
        if (version && std::sscanf(version, "%d.%d", &major, &minor) >= 1) {
            caps.m_glMajor = major;
            caps.m_glMinor = minor;
        }
    }

    const char* shadingLanguage = gl.GetString(GL_SHADING_LANGUAGE_VERSION);
    caps.m_shadingLanguageVersion = shadingLanguage ? shadingLanguage : "";
    ParseShadingLanguageVersion(shadingLanguage, caps.m_glslMajor, caps.m_glslMinor);
    // An AMD driver on GL 4 that reports GLSL 4.40 is treated as 4.30. Only the parsed number
    // changes; m_shadingLanguageVersion keeps the driver's text.
    if (caps.m_glMajor == 4 && caps.m_glslMinor == 40 && vendor == GpuVendor::AMD)
        caps.m_glslMinor = 30;
    // Array samplers entered GLSL with 1.30. Version 1.20 gives 1 * 100 + 20 = 120 and loses both
    // array flags, even if the extension was announced; so does the 1.10 fallback for an
    // unreadable version.
    if (caps.m_glslMajor * 100 + caps.m_glslMinor < 130) {
        caps.m_GLTextureArray = false;
        caps.m_GLTextureMultisampleArray = false;
    }

    // Each override bit switches one feature off, and none can switch a feature on that the probe
    // ruled out.
    const std::uint8_t overrides = caps.m_overrides;
    const bool deferred = caps.m_deferredRendering && !(overrides & 0x01);
    const bool multi = caps.m_multiContext && !(overrides & 0x02);
    const bool shader = caps.m_multithreadedShaderCompilation && !(overrides & 0x04);
    const bool buffer = caps.m_multithreadedBufferManagement && !(overrides & 0x08);
    const bool texture = caps.m_multithreadedTextureUpdates && !(overrides & 0x10);
    const bool destruction = caps.m_multithreadedResourceDestruction && !(overrides & 0x20);
    // Everything below needs multi, so the single override 0x02 leaves all of these threading
    // flags false. Shader compilation and deferred rendering also need sync objects and shared
    // context work.
    caps.m_multiContext = multi;
    caps.m_sharedContextWork = caps.m_sharedContextWork && multi;
    caps.m_multithreadedShaderCompilation = shader && caps.m_sharedContextWork && multi && caps.m_GLSync;
    caps.m_multithreadedBufferManagement = buffer && multi;
    caps.m_multithreadedTextureUpdates = texture && multi;
    caps.m_multithreadedResourceDestruction = destruction && multi;
    caps.m_deferredRendering = deferred && multi && caps.m_GLSync && caps.m_sharedContextWork;

    // The callback sees settled limits and threading flags, but the render target flags are still
    // untested candidates and the compute fields are not filled in. It must hold a target, because
    // calling an empty std::function throws.
    onCapsReady(caps);

    ProbeRenderTargetFormats(vendor, renderer);

    // Compute is core from 4.3, which is 4 * 100 + 3 = 403 here. It also counts as missing without
    // image load/store, whatever the version says.
    const bool compute =
        (caps.m_glMajor * 100 + caps.m_glMinor >= 403 || HasExtension("GL_ARB_compute_shader", glMajor)) &&
        caps.m_GLShaderImageLoadStore;
    caps.m_GLComputeShader = compute;
    if (compute) {
        // The indices 0 to 2 are the x, y and z axes of a work group.
        for (std::uint32_t i = 0; i < 3; ++i) {
            gl.GetIntegerIndexed(GL_MAX_COMPUTE_WORK_GROUP_COUNT, i, &caps.m_maxComputeWorkGroupCount[i]);
            gl.GetIntegerIndexed(GL_MAX_COMPUTE_WORK_GROUP_SIZE, i, &caps.m_maxComputeWorkGroupSize[i]);
        }
        gl.GetIntegers(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS, &caps.m_maxComputeWorkGroupInvocations, 1);
    }
    // Set last, so a true value means that every stage above has run.
    caps.m_probed = true;
}

// Sets each flag from an extension or the GL version, confirms some of them by a test or a count,
// then lets the vendor rules take flags away. New rules belong after the flags they change, or the
// general assignment would overwrite them.
void RenderDevice::CheckFeatureSupport(GpuVendor vendor, std::int32_t glMajor, std::int32_t glMinor,
                                       bool legacyContext)
{
    GLDriver& gl = *m_driver;
    DeviceCaps& caps = deviceCaps;
    // Packs the version for comparison: 4.3 becomes 403 and 3.2 becomes 302.
    const std::int32_t v = glMajor * 100 + glMinor;
    auto ext = [this, glMajor](const char* name) { return HasExtension(name, glMajor); };

    gl.GetIntegers(GL_MAX_COLOR_ATTACHMENTS, &caps.m_maxColourAttachments, 1);
    // GL counts these limits in single components and the caps in four-component vectors, so 4096
    // components become 1024 vectors.
    caps.m_maxVertexUniformVectors = GetInteger(gl, GL_MAX_VERTEX_UNIFORM_COMPONENTS) / 4;
    caps.m_maxFragmentUniformVectors = GetInteger(gl, GL_MAX_FRAGMENT_UNIFORM_COMPONENTS) / 4;
    caps.m_maxVertexOutputVectors = GetInteger(gl, GL_MAX_VERTEX_OUTPUT_COMPONENTS) / 4;
    caps.m_maxFragmentInputVectors = GetInteger(gl, GL_MAX_FRAGMENT_INPUT_COMPONENTS) / 4;

    caps.m_GLDepthTexture = true;
    caps.m_GLTextureArray = ext("GL_EXT_texture_array") || glMajor >= 3;
    caps.m_GLTextureSRGB = ext("GL_EXT_texture_sRGB") || glMajor >= 3;
    // The depth flags are only requests at this point. ProbeRenderTargetFormats reads them as
    // "worth testing" and overwrites them with the test results.
    caps.m_renderableDepth24 = true;
    caps.m_renderableDepth32F = true;
    caps.m_renderableDepth24Stencil8 = ext("GL_EXT_packed_depth_stencil") || glMajor >= 3;
    caps.m_GLDepthBufferFloat = ext("GL_ARB_depth_buffer_float") || glMajor >= 3;
    caps.m_GLPackedFloat = ext("GL_EXT_packed_float") || glMajor >= 3;
    caps.m_GLTextureHalfFloat = ext("GL_ARB_texture_float") || glMajor >= 3;
    caps.m_GLTextureFloat = caps.m_GLTextureHalfFloat;
    caps.m_GLTextureNonPowerOfTwo = ext("GL_ARB_texture_non_power_of_two") || glMajor >= 2;
    caps.m_GLTexture3D = ext("GL_EXT_texture3D") || glMajor >= 3;
    caps.m_GLTextureFilterAnisotropic = ext("GL_EXT_texture_filter_anisotropic") || glMajor >= 3;
    caps.m_GLTextureMultisample = ext("GL_ARB_texture_multisample") || v >= 301;
    caps.m_GLTextureMultisampleArray = caps.m_GLTextureArray && caps.m_GLTextureMultisample;
    caps.m_GLShaderAtomicCounters = ext("GL_ARB_shader_atomic_counters") || v >= 404;
    caps.m_GL4 = glMajor > 3;
    caps.m_GLOcclusionQuery = ext("GL_ARB_occlusion_query") || glMajor >= 3;
    caps.m_GLStandardDerivatives = true;
    caps.m_GLTextureGather = ext("GL_ARB_texture_gather") || glMajor >= 4;
    caps.m_GLMapBuffer = true;
    caps.m_GLMapBufferRange = ext("GL_ARB_map_buffer_range") || glMajor >= 3;
    caps.m_GLDepthClamp = v >= 302 || ext("GL_ARB_depth_clamp") || ext("GL_NV_depth_clamp") ||
                          ext("GL_EXT_depth_clamp");
    caps.m_GLMultiDraw = true;
    // The swap-control extensions belong to the platform: its drawable reports them.
    const GLSurfaceFeatures features = GetSurfaceFeatures(*this);
    caps.m_WGLSwapControl = features.swapControl;
    caps.m_WGLSwapControlTear = features.swapControlTear;
    caps.m_GLSync = ext("GL_ARB_sync") || v >= 302;
    caps.m_GLSyncReadback = caps.m_GLSync;
    caps.m_GLShaderBitEncoding = ext("GL_ARB_shader_bit_encoding") || v >= 303;
    caps.m_GLShaderImageLoadStore = ext("GL_ARB_shader_image_load_store") || v >= 402;
    caps.m_GLDebug = ext("GL_KHR_debug") || v >= 403;
    caps.m_GLDebugLabel = ext("GL_EXT_debug_label") || v >= 403;
    caps.m_GLFramebufferObject = ext("GL_ARB_framebuffer_object") || glMajor >= 3;
    caps.m_GLFramebufferObjectExt = ext("GL_EXT_framebuffer_object");
    caps.m_GLSeamlessCubeMap = ext("GL_ARB_seamless_cube_map") || v >= 302;
    caps.m_GLVertexArrayObject = ext("GL_ARB_vertex_array_object") || glMajor >= 3;
    caps.m_useVertexArrayCache = caps.m_GLVertexArrayObject;
    caps.m_GLPixelBufferObject = ext("GL_ARB_pixel_buffer_object") || v >= 201;
    caps.m_usePixelUnpackBuffer = caps.m_GLPixelBufferObject;
    caps.m_GLBufferStorage = ext("GL_ARB_buffer_storage") || v >= 404;
    // Both parts are needed: buffer storage creates memory that may stay mapped, and the range
    // mapping call takes the persistent flag.
    caps.m_persistentReadMapping = caps.m_GLMapBufferRange && caps.m_GLBufferStorage;
    caps.m_persistentWriteMapping = caps.m_persistentReadMapping;
    caps.m_GLIntelMapTexture = ext("GL_INTEL_map_texture");
    caps.m_GLTextureBarrierNV = ext("GL_NV_texture_barrier");
    caps.m_GLInvalidateSubdata = ext("GL_ARB_invalidate_subdata") || v >= 403;
    caps.m_useFramebufferInvalidate = caps.m_GLInvalidateSubdata;
    caps.m_GLTextureStorage = ext("GL_ARB_texture_storage") || v >= 402;
    caps.m_GLTextureStorageMultisample = ext("GL_ARB_texture_storage_multisample") || v >= 403;
    caps.m_GLCopyImage = ext("GL_ARB_copy_image") || v >= 403;
    caps.m_useCopyImageSingleSample = caps.m_GLCopyImage;
    // On Intel the general flag stays off, while the single-sample one above still follows the
    // extension.
    caps.m_useCopyImage = caps.m_GLCopyImage && vendor != GpuVendor::Intel;
    caps.m_GL41 = v >= 401;

    // Compressed formats count only when an upload of one block really works.
    const bool s3tcAnnounced =
        ext("GL_EXT_texture_compression_s3tc") || ext("GL_EXT_texture_compression_dxt5") || glMajor >= 3;
    // GL 3 does not promise S3TC, so the announcement only decides whether the test upload runs.
    // The sRGB flag passed to the test must already be set.
    caps.m_GLTextureCompressionS3TC = s3tcAnnounced && TestS3TCSupport(gl, caps.m_GLTextureSRGB);
    bool etc2 = false;
    if (ext("GL_ARB_ES3_compatibility"))
        etc2 = TestETC2Support(gl, caps.m_GLTextureSRGB, caps.m_compressedSubImageSizeQuirk);
    // ETC2 is reported only where S3TC failed, so the two flags are never both true.
    caps.m_GLTextureCompressionETC2 = etc2 && !caps.m_GLTextureCompressionS3TC;

    caps.m_GLProgramBinary = false;
    if (ext("GL_ARB_get_program_binary") || v >= 401)
        caps.m_GLProgramBinary = GetInteger(gl, GL_NUM_PROGRAM_BINARY_FORMATS) >= 1;

    caps.m_GLUniformBufferObject = false;
    if (ext("GL_ARB_uniform_buffer_object") || v >= 301) {
        caps.m_maxVertexUniformBlocks = GetInteger(gl, GL_MAX_VERTEX_UNIFORM_BLOCKS);
        caps.m_maxFragmentUniformBlocks = GetInteger(gl, GL_MAX_FRAGMENT_UNIFORM_BLOCKS);
        caps.m_maxComputeUniformBlocks = GetInteger(gl, GL_MAX_COMPUTE_UNIFORM_BLOCKS);
        // One stage with blocks is enough. Compute counts stay 0 on contexts that do not know the
        // query, which does no harm here.
        caps.m_GLUniformBufferObject = caps.m_maxVertexUniformBlocks > 0 || caps.m_maxFragmentUniformBlocks > 0 ||
                                       caps.m_maxComputeUniformBlocks > 0;
    }

    caps.m_GLShaderStorageBufferObject = false;
    if ((ext("GL_ARB_shader_storage_buffer_object") && ext("GL_ARB_program_interface_query")) || v >= 403) {
        caps.m_maxVertexStorageBlocks = GetInteger(gl, GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS);
        caps.m_maxFragmentStorageBlocks = GetInteger(gl, GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS);
        caps.m_maxComputeStorageBlocks = GetInteger(gl, GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS);
        // GL allows a vertex limit of 0, so this flag does not promise storage blocks in every
        // stage. Check the count for the stage in question.
        caps.m_GLShaderStorageBufferObject = caps.m_maxVertexStorageBlocks > 0 ||
                                             caps.m_maxFragmentStorageBlocks > 0 ||
                                             caps.m_maxComputeStorageBlocks > 0;
    }

    // All the threading flags start from this one value; the vendor rules and the overrides can
    // only clear them afterwards. A legacy context gets none of them, whatever its version.
    const bool threading = (features.versionedContexts || glMajor >= 3) && !legacyContext;
    caps.m_multiContext = threading;
    caps.m_sharedContextWork = threading;
    caps.m_multithreadedShaderCompilation = threading;
    caps.m_multithreadedBufferManagement = threading;
    caps.m_multithreadedTextureUpdates = threading;
    caps.m_multithreadedResourceDestruction = threading;
    caps.m_deferredRendering = threading;
    caps.m_GLDepthTexture = true;
    caps.m_canopyCutout = true;

    // False only for Intel below GL 4; all other combinations cache the bindings.
    caps.m_cacheUniformBufferBindings = !(vendor == GpuVendor::Intel && glMajor < 4);

    gl.GetIntegers(GL_MAX_UNIFORM_BUFFER_BINDINGS, &caps.m_maxUniformBufferBindings, 1);
    gl.GetIntegers(GL_MAX_UNIFORM_BLOCK_SIZE, &caps.m_maxUniformBlockSize, 1);
    if (ext("GL_EXT_gpu_shader4") || glMajor >= 3)
        gl.GetIntegers(GL_MAX_PROGRAM_TEXEL_OFFSET, &caps.m_maxProgramTexelOffset, 1);
    // Below 3.2 these queries are skipped and the two sample limits keep the values they already
    // had.
    if (v >= 302) {
        gl.GetIntegers(GL_MAX_COLOR_TEXTURE_SAMPLES, &caps.m_maxColourTextureSamples, 1);
        gl.GetIntegers(GL_MAX_DEPTH_TEXTURE_SAMPLES, &caps.m_maxDepthTextureSamples, 1);
    }

    const std::int32_t driverYear = m_systemInfo.driverYear;

    // Vendor and driver rules, in this order.
    if (vendor == GpuVendor::Intel) {
        if (glMajor <= 3) {
            caps.m_GLTexture3D = false;
            caps.m_GLMapBufferRange = false;
            caps.m_GLSyncReadback = false;
        }
        // Clearing the shared context flag reaches further than this block: ProbeLimits requires
        // it for shader compilation and for deferred rendering.
        caps.m_sharedContextWork = false;
        caps.m_multithreadedShaderCompilation = false;
        caps.m_multithreadedBufferManagement = false;
    }
    if (vendor == GpuVendor::NVIDIA && glMajor <= 3)
        caps.m_multithreadedShaderCompilation = false;
    // Old contexts can still announce vertex array objects through the extension, so the version
    // test alone would not keep them off. The cache flag goes with the feature it depends on.
    if (vendor == GpuVendor::Intel && caps.m_GLVertexArrayObject && driverYear < 2015 && glMajor < 3) {
        caps.m_GLVertexArrayObject = false;
        caps.m_useVertexArrayCache = false;
    }
    if (vendor == GpuVendor::AMD) {
        // Clearing m_multiContext is enough to stop all threaded work, since ProbeLimits combines
        // the other flags with it. With GL 4.6 and a 2019 driver, every threading flag ends up
        // false.
        if (glMajor <= 3 || driverYear < 2020)
            caps.m_multiContext = false;
        // Applies to newer AMD drivers as well: with GL 4.6 and a 2021 driver multi-context use
        // may stay on, but threaded texture updates do not.
        caps.m_multithreadedTextureUpdates = false;
    }
    // Holds for every vendor and overrides the extension, so texture storage needs a GL 4 context.
    if (glMajor <= 3)
        caps.m_GLTextureStorage = false;
    if (vendor == GpuVendor::Intel) {
        caps.m_canopyCutout = false;
        caps.m_deferredRendering = false;
    }

    caps.m_GLParallelShaderCompile = ext("GL_KHR_parallel_shader_compile");
}

// Replaces the candidate flags with what the driver really accepts. It uses m_glMajor from the
// caps, so ProbeLimits must have read the version first.
void RenderDevice::ProbeRenderTargetFormats(GpuVendor vendor, const std::string& renderer)
{
    DeviceCaps& caps = deviceCaps;
    // A plain substring test: "ATI Radeon HD 4800 Series" matches. On such a GPU with GL 3 or
    // lower, R11G11B10F is reported as not renderable without being tried.
    const bool hd4 = caps.m_glMajor <= 3 && vendor == GpuVendor::AMD && renderer.find("HD 4") != std::string::npos;
    struct Row {
        TextureFormat format;
        bool wanted;
        bool* result;
    };
    // The wanted values are copied when the table is built. The depth rows use one field as both
    // request and result, and writing a result cannot change the request of a later row.
    const Row rows[] = {
        {TextureFormat_RGBA32F, caps.m_GLTextureFloat, &caps.m_renderableRGBA32F},
        {TextureFormat_RGBA16F, caps.m_GLTextureHalfFloat, &caps.m_renderableRGBA16F},
        {TextureFormat_R11G11B10F, caps.m_GLPackedFloat && !hd4, &caps.m_renderableR11G11B10F},
        {TextureFormat_R8, true, &caps.m_renderableR8},
        {TextureFormat_RGB565, true, &caps.m_renderableRGB565},
        {TextureFormat_D24, caps.m_renderableDepth24, &caps.m_renderableDepth24},
        {TextureFormat_D24S8, caps.m_renderableDepth24Stencil8, &caps.m_renderableDepth24Stencil8},
        {TextureFormat_D32F, caps.m_renderableDepth32F, &caps.m_renderableDepth32F},
    };
    // The driver makes a quiet 1 x 1 render target of each format.
    for (const Row& row : rows) {
        // An unwanted format never reaches the driver, but its flag is still written, so no
        // earlier value survives.
        if (!row.wanted) {
            *row.result = false;
            continue;
        }
        const TextureFormatInfo& info = GetTextureFormatInfo(row.format);
        *row.result = m_driver->TestRenderTargetFormat(info.internalFormat, info.pixelFormat, info.pixelType,
                                                       IsDepthFormat(row.format));
    }
}

}  // namespace kor::render
