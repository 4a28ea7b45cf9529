/*
 * Turns a DeviceCaps value into text with one name=value line per field. DescribeDeviceCaps walks
 * the fields in a fixed order and passes each to one of three helpers: strings, integers and flags
 * go straight to Append, while floats and small arrays are formatted first and then reach Append
 * too. The result depends only on the values passed in and, for the float, on the C locale, so two
 * descriptions can be compared line by line. No GL call is made, and no context is needed.
 */
#include "hal/render/testing/DeviceCapsText.h"

#include <cstdio>
#include <initializer_list>

namespace kor::render {
namespace {

// Adds to the end of out and leaves earlier lines alone. The value is not escaped, so one that
// contains a newline would spread over two lines. Literals such as "true" are converted to a
// temporary string for the call.
void Append(std::string& out, const char* name, const std::string& value)
{
    out += name;
    out += '=';
    out += value;
    out += '\n';
}

// %g keeps six significant digits and drops trailing zeros, so 16.0f is written as 16 and 1.5f as
// 1.5, where std::to_string would give 16.000000 and 1.500000. The decimal mark follows the C
// locale of the process.
void AppendFloat(std::string& out, const char* name, float value)
{
    // The longest %g results for a float, such as -3.40282e+38, take 12 characters, so 32 leaves
    // ample room.
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    Append(out, name, text);
}

// Joins the values with commas and no spaces: {16384, 8192} becomes name=16384,8192. An empty list
// would give name= with nothing after it. The braces at the call refuse narrowing, so changing a
// passed field to an unsigned 32-bit type stops the build instead of wrapping large values.
void AppendArray(std::string& out, const char* name, std::initializer_list<std::int32_t> values)
{
    std::string text;
    // The text is empty only before the first value, because std::to_string returns at least one
    // character; that is how the leading comma is avoided.
    for (std::int32_t value : values)
        text += (text.empty() ? "" : ",") + std::to_string(value);
    Append(out, name, text);
}

}  // namespace

// The names are plain literals that the compiler does not check against the fields. Renaming a
// field means changing its literal as well, and a new field stays out of the text until a line is
// added for it. Moving a line changes the output order and so breaks comparison with text stored
// earlier.
std::string DescribeDeviceCaps(const DeviceCaps& caps)
{
    std::string out;
    // Passed on as it is, with no parsing; the numeric GLSL version on the next two lines comes
    // from its own fields.
    Append(out, "m_shadingLanguageVersion", caps.m_shadingLanguageVersion);
    // std::to_string has no overload for character types, so even an 8-bit integer field would be
    // written as a number and not as a character.
    Append(out, "m_glslMajor", std::to_string(caps.m_glslMajor));
    Append(out, "m_glslMinor", std::to_string(caps.m_glslMinor));
    Append(out, "m_maxColourAttachments", std::to_string(caps.m_maxColourAttachments));
    Append(out, "m_maxRenderbufferSize", std::to_string(caps.m_maxRenderbufferSize));
    // The one floating-point field in the list, hence the separate helper.
    AppendFloat(out, "m_maxAnisotropy", caps.m_maxAnisotropy);
    Append(out, "m_maxTextureSize", std::to_string(caps.m_maxTextureSize));
    Append(out, "m_maxCubeMapSize", std::to_string(caps.m_maxCubeMapSize));
    Append(out, "m_maxTextureImageUnits", std::to_string(caps.m_maxTextureImageUnits));
    Append(out, "m_maxComputeTextureImageUnits", std::to_string(caps.m_maxComputeTextureImageUnits));
    Append(out, "m_maxImageUnits", std::to_string(caps.m_maxImageUnits));
    Append(out, "m_maxCombinedTextureImageUnits", std::to_string(caps.m_maxCombinedTextureImageUnits));
    Append(out, "m_maxVaryingVectors", std::to_string(caps.m_maxVaryingVectors));
    Append(out, "m_maxProgramTexelOffset", std::to_string(caps.m_maxProgramTexelOffset));
    Append(out, "m_maxColourTextureSamples", std::to_string(caps.m_maxColourTextureSamples));
    Append(out, "m_maxDepthTextureSamples", std::to_string(caps.m_maxDepthTextureSamples));
    Append(out, "m_maxVertexAttribs", std::to_string(caps.m_maxVertexAttribs));
    Append(out, "m_maxVertexUniformVectors", std::to_string(caps.m_maxVertexUniformVectors));
    Append(out, "m_maxFragmentUniformVectors", std::to_string(caps.m_maxFragmentUniformVectors));
    Append(out, "m_maxVertexOutputVectors", std::to_string(caps.m_maxVertexOutputVectors));
    Append(out, "m_maxFragmentInputVectors", std::to_string(caps.m_maxFragmentInputVectors));
    // Flags are spelled out as words; std::to_string would turn them into 1 and 0.
    Append(out, "m_GLUniformBufferObject", caps.m_GLUniformBufferObject ? "true" : "false");
    Append(out, "m_maxUniformBufferBindings", std::to_string(caps.m_maxUniformBufferBindings));
    Append(out, "m_maxUniformBlockSize", std::to_string(caps.m_maxUniformBlockSize));
    Append(out, "m_GLShaderStorageBufferObject", caps.m_GLShaderStorageBufferObject ? "true" : "false");
    // Elements are listed by hand because an initializer_list cannot be made from an array
    // directly. Width comes before height, as in GL.
    AppendArray(out, "m_maxViewportDims", {caps.m_maxViewportDims[0], caps.m_maxViewportDims[1]});
    Append(out, "m_GLDepthTexture", caps.m_GLDepthTexture ? "true" : "false");
    Append(out, "m_GLTextureArray", caps.m_GLTextureArray ? "true" : "false");
    Append(out, "m_GLTextureSRGB", caps.m_GLTextureSRGB ? "true" : "false");
    Append(out, "m_renderableDepth24", caps.m_renderableDepth24 ? "true" : "false");
    Append(out, "m_renderableDepth32F", caps.m_renderableDepth32F ? "true" : "false");
    Append(out, "m_renderableDepth24Stencil8", caps.m_renderableDepth24Stencil8 ? "true" : "false");
    Append(out, "m_GLDepthBufferFloat", caps.m_GLDepthBufferFloat ? "true" : "false");
    Append(out, "m_GLPackedFloat", caps.m_GLPackedFloat ? "true" : "false");
    Append(out, "m_GLTextureHalfFloat", caps.m_GLTextureHalfFloat ? "true" : "false");
    Append(out, "m_GLTextureFloat", caps.m_GLTextureFloat ? "true" : "false");
    Append(out, "m_GLTextureNonPowerOfTwo", caps.m_GLTextureNonPowerOfTwo ? "true" : "false");
    Append(out, "m_renderableR11G11B10F", caps.m_renderableR11G11B10F ? "true" : "false");
    // Each flag is reported by itself: nothing here derives one format's support from another's.
    Append(out, "m_renderableRGBA16F", caps.m_renderableRGBA16F ? "true" : "false");
    Append(out, "m_renderableRGBA32F", caps.m_renderableRGBA32F ? "true" : "false");
    Append(out, "m_renderableR8", caps.m_renderableR8 ? "true" : "false");
    Append(out, "m_renderableRGB565", caps.m_renderableRGB565 ? "true" : "false");
    Append(out, "m_GLTextureCompressionS3TC", caps.m_GLTextureCompressionS3TC ? "true" : "false");
    Append(out, "m_GLTextureCompressionETC2", caps.m_GLTextureCompressionETC2 ? "true" : "false");
    Append(out, "m_compressedSubImageSizeQuirk", caps.m_compressedSubImageSizeQuirk ? "true" : "false");
    Append(out, "m_atlasReserveColumn", caps.m_atlasReserveColumn ? "true" : "false");
    Append(out, "m_GLTexture3D", caps.m_GLTexture3D ? "true" : "false");
    Append(out, "m_GLTextureFilterAnisotropic", caps.m_GLTextureFilterAnisotropic ? "true" : "false");
    Append(out, "m_GLTextureMultisample", caps.m_GLTextureMultisample ? "true" : "false");
    Append(out, "m_GLTextureMultisampleArray", caps.m_GLTextureMultisampleArray ? "true" : "false");
    Append(out, "m_GLShaderAtomicCounters", caps.m_GLShaderAtomicCounters ? "true" : "false");
    Append(out, "m_GL4", caps.m_GL4 ? "true" : "false");
    Append(out, "m_GLOcclusionQuery", caps.m_GLOcclusionQuery ? "true" : "false");
    Append(out, "m_canopyCutout", caps.m_canopyCutout ? "true" : "false");
    Append(out, "m_GLStandardDerivatives", caps.m_GLStandardDerivatives ? "true" : "false");
    Append(out, "m_GLTextureGather", caps.m_GLTextureGather ? "true" : "false");
    Append(out, "m_GLMapBuffer", caps.m_GLMapBuffer ? "true" : "false");
    Append(out, "m_GLMapBufferRange", caps.m_GLMapBufferRange ? "true" : "false");
    Append(out, "m_persistentReadMapping", caps.m_persistentReadMapping ? "true" : "false");
    Append(out, "m_persistentWriteMapping", caps.m_persistentWriteMapping ? "true" : "false");
    Append(out, "m_GLDepthClamp", caps.m_GLDepthClamp ? "true" : "false");
    Append(out, "m_GLMultiDraw", caps.m_GLMultiDraw ? "true" : "false");
    Append(out, "m_WGLSwapControl", caps.m_WGLSwapControl ? "true" : "false");
    Append(out, "m_WGLSwapControlTear", caps.m_WGLSwapControlTear ? "true" : "false");
    Append(out, "m_GLSync", caps.m_GLSync ? "true" : "false");
    Append(out, "m_GLSyncReadback", caps.m_GLSyncReadback ? "true" : "false");
    Append(out, "m_GLComputeShader", caps.m_GLComputeShader ? "true" : "false");
    // The three values are the x, y and z limits in that order, so a limit of 65535 on each axis
    // is written as 65535,65535,65535.
    AppendArray(out, "m_maxComputeWorkGroupCount", {caps.m_maxComputeWorkGroupCount[0], caps.m_maxComputeWorkGroupCount[1], caps.m_maxComputeWorkGroupCount[2]});
    AppendArray(out, "m_maxComputeWorkGroupSize", {caps.m_maxComputeWorkGroupSize[0], caps.m_maxComputeWorkGroupSize[1], caps.m_maxComputeWorkGroupSize[2]});
    // A single number next to the per-axis sizes: GL limits the product of the three sizes
    // separately, so it cannot be worked out from the line above.
    Append(out, "m_maxComputeWorkGroupInvocations", std::to_string(caps.m_maxComputeWorkGroupInvocations));
    Append(out, "m_GLShaderBitEncoding", caps.m_GLShaderBitEncoding ? "true" : "false");
    Append(out, "m_GLShaderImageLoadStore", caps.m_GLShaderImageLoadStore ? "true" : "false");
    Append(out, "m_GLProgramBinary", caps.m_GLProgramBinary ? "true" : "false");
    Append(out, "m_multiContext", caps.m_multiContext ? "true" : "false");
    Append(out, "m_sharedContextWork", caps.m_sharedContextWork ? "true" : "false");
    Append(out, "m_multithreadedShaderCompilation", caps.m_multithreadedShaderCompilation ? "true" : "false");
    Append(out, "m_multithreadedBufferManagement", caps.m_multithreadedBufferManagement ? "true" : "false");
    Append(out, "m_multithreadedTextureUpdates", caps.m_multithreadedTextureUpdates ? "true" : "false");
    Append(out, "m_multithreadedResourceDestruction", caps.m_multithreadedResourceDestruction ? "true" : "false");
    Append(out, "m_deferredRendering", caps.m_deferredRendering ? "true" : "false");
    Append(out, "m_keepDriverCompilerThreads", caps.m_keepDriverCompilerThreads ? "true" : "false");
    // Only reported, not acted on: when it is false, the other fields are still written with
    // whatever values they hold.
    Append(out, "m_probed", caps.m_probed ? "true" : "false");
    // Written in decimal whatever the field is used for.
    Append(out, "m_overrides", std::to_string(caps.m_overrides));
    // Separate from m_glslMajor and m_glslMinor near the top, whose names differ by only two
    // letters; the GL and GLSL version numbers need not agree.
    Append(out, "m_glMajor", std::to_string(caps.m_glMajor));
    Append(out, "m_glMinor", std::to_string(caps.m_glMinor));
    Append(out, "m_GLDebug", caps.m_GLDebug ? "true" : "false");
    Append(out, "m_GLDebugLabel", caps.m_GLDebugLabel ? "true" : "false");
    Append(out, "m_GLFramebufferObject", caps.m_GLFramebufferObject ? "true" : "false");
    Append(out, "m_GLFramebufferObjectExt", caps.m_GLFramebufferObjectExt ? "true" : "false");
    Append(out, "m_GLSeamlessCubeMap", caps.m_GLSeamlessCubeMap ? "true" : "false");
    Append(out, "m_GLVertexArrayObject", caps.m_GLVertexArrayObject ? "true" : "false");
    // The m_use fields are written independently of the m_GL fields beside them.
    // m_GLVertexArrayObject=true followed by m_useVertexArrayCache=false is a possible result and
    // shows a feature that is present while the flag for its use is off.
    Append(out, "m_useVertexArrayCache", caps.m_useVertexArrayCache ? "true" : "false");
    Append(out, "m_GLPixelBufferObject", caps.m_GLPixelBufferObject ? "true" : "false");
    Append(out, "m_usePixelUnpackBuffer", caps.m_usePixelUnpackBuffer ? "true" : "false");
    Append(out, "m_GLBufferStorage", caps.m_GLBufferStorage ? "true" : "false");
    Append(out, "m_GLIntelMapTexture", caps.m_GLIntelMapTexture ? "true" : "false");
    Append(out, "m_GLTextureBarrierNV", caps.m_GLTextureBarrierNV ? "true" : "false");
    Append(out, "m_GLInvalidateSubdata", caps.m_GLInvalidateSubdata ? "true" : "false");
    Append(out, "m_useFramebufferInvalidate", caps.m_useFramebufferInvalidate ? "true" : "false");
    Append(out, "m_GLTextureStorage", caps.m_GLTextureStorage ? "true" : "false");
    Append(out, "m_GLTextureStorageMultisample", caps.m_GLTextureStorageMultisample ? "true" : "false");
    Append(out, "m_GLCopyImage", caps.m_GLCopyImage ? "true" : "false");
    // Both m_useCopyImage flags are printed as stored, without checking them against m_GLCopyImage
    // or each other, so a contradictory set shows up in the text unchanged.
    Append(out, "m_useCopyImageSingleSample", caps.m_useCopyImageSingleSample ? "true" : "false");
    Append(out, "m_useCopyImage", caps.m_useCopyImage ? "true" : "false");
    Append(out, "m_GLParallelShaderCompile", caps.m_GLParallelShaderCompile ? "true" : "false");
    // Uniform and storage block limits are kept per shader stage, so a difference between vertex,
    // fragment and compute stays visible.
    Append(out, "m_maxVertexUniformBlocks", std::to_string(caps.m_maxVertexUniformBlocks));
    Append(out, "m_maxFragmentUniformBlocks", std::to_string(caps.m_maxFragmentUniformBlocks));
    Append(out, "m_maxComputeUniformBlocks", std::to_string(caps.m_maxComputeUniformBlocks));
    Append(out, "m_maxVertexStorageBlocks", std::to_string(caps.m_maxVertexStorageBlocks));
    Append(out, "m_maxFragmentStorageBlocks", std::to_string(caps.m_maxFragmentStorageBlocks));
    Append(out, "m_maxComputeStorageBlocks", std::to_string(caps.m_maxComputeStorageBlocks));
    Append(out, "m_cacheUniformBufferBindings", caps.m_cacheUniformBufferBindings ? "true" : "false");
    Append(out, "m_GL41", caps.m_GL41 ? "true" : "false");
    // The text ends with a newline, so splitting it on newlines gives an empty last piece.
    return out;
}

}  // namespace kor::render
