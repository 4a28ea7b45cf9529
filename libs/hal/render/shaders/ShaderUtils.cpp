/*
 * Produces GLSL text for shader sources and unpacks sources stored in encoded form. The header
 * builder turns a language version, a stage and device capabilities into defines and fallback
 * functions, so that one shader body can suit differing GL levels; the other builders return
 * blocks that rely on its macros or on a replaceable conversion fragment. That fragment's source
 * is the one piece of state kept between calls.
 */
#include "hal/render/shaders/ShaderUtils.h"

#include "core/crypto/Base64.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderDevice.h"
#include "heap/Assert.h"

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <string_view>
#include <vector>

namespace kor::render {
namespace {

constexpr std::size_t kInflateChunk = 4096;

// The conversion fragment until the shader library provides its own.
std::string BuiltInConversionFragment()
{
    // The comparison becomes 0 or 1 per component, so mix selects a branch: 0.02 gives 0.02 /
    // 12.92, about 0.0015, while 0.5 is above 0.04045 and gives about 0.214 through the power.
    return "\nvec3 SRGBToLinear(vec3 srgb)\n{\n"
           "   vec3 low = srgb / 12.92;\n"
           "   vec3 high = pow((srgb + 0.055) / 1.055, vec3(2.4));\n"
           "   return mix(low, high, vec3(greaterThan(srgb, vec3(0.04045))));\n}\n";
}

std::atomic<ShaderUtils::ConversionFragmentSource> g_conversionSource{nullptr};

// The pair is a GLSL version, not a GL context version, and must match exactly: 1 and 50 give
// version 150, while 3 and 2 give null.
const char* VersionLine(std::int32_t major, std::int32_t minor)
{
    struct Level {
        std::int32_t major;
        std::int32_t minor;
        const char* line;
    };
    static constexpr Level kLevels[] = {
        {1, 30, "#version 130\n"}, {1, 40, "#version 140\n"}, {1, 50, "#version 150\n"},
        {3, 30, "#version 330\n"}, {4, 0, "#version 400\n"},  {4, 10, "#version 410\n"},
        {4, 20, "#version 420\n"}, {4, 30, "#version 430\n"}, {4, 40, "#version 440\n"},
        {4, 50, "#version 450\n"}, {4, 60, "#version 460\n"},
    };
    for (const Level& level : kLevels)
        if (level.major == major && level.minor == minor)
            return level.line;
    return nullptr;
}

// Unpacks one zlib stream, appending to out. True means the stream's end was reached; on false,
// out may already hold part of the text, so the caller must discard it.
bool Inflate(const std::vector<std::uint8_t>& bytes, std::string& out)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    char chunk[kInflateChunk];
    int result = Z_OK;
    while (result == Z_OK) {
        // Each pass offers an empty chunk: a 10000-byte text arrives as 4096, 4096 and 1808 bytes.
        // A full chunk may leave output pending inside zlib, so the loop goes on even with the
        // input used up.
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        out.append(chunk, sizeof chunk - stream.avail_out);
        // No progress with input left means a truncated stream.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0)
            result = Z_BUF_ERROR;
    }
    // Errors break out of the loop instead of returning, so that zlib's state is freed on those
    // paths too.
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

}  // namespace

namespace ShaderUtils {

std::string BuildShaderHeader(std::int32_t major, std::int32_t minor, std::uint16_t stage, std::int32_t flags)
{
    if (RenderDevice* device = RenderDevice::Get())
        return BuildShaderHeader(device->deviceCaps, major, minor, stage, flags);
    return BuildShaderHeader(DeviceCaps{}, major, minor, stage, flags);
}

std::string BuildShaderHeader(const DeviceCaps& caps, std::int32_t major, std::int32_t minor, std::uint16_t stage,
                              std::int32_t flags)
{
    const char* version = VersionLine(major, minor);
    if (!version)
        KOR_FATAL("Unsupported GLSL shader language version");
    // GLSL wants the version line ahead of everything but comments and white space, and extension
    // lines ahead of declarations, so both precede the functions added below.
    std::string header = version;
    header += "\n/***************************************************/\n"
              "/***************** GLSL Header *********************/\n"
              "/***************************************************/\n";
    header += "#ifdef GL_EXT_gpu_shader4\n    #extension GL_EXT_gpu_shader4 : enable\n#endif\n";
    header += "#ifdef GL_ARB_gpu_shader5\n    #extension GL_ARB_gpu_shader5 : enable\n#endif\n";
    header += "#ifdef GL_ARB_derivative_control\n    #extension GL_ARB_derivative_control : enable\n#endif\n";
    if (caps.m_GLTextureGather)
        header += "\n#ifdef GL_ARB_texture_gather\n    #extension GL_ARB_texture_gather : enable\n#endif\n";
    header += "\n#define OGL_BACKEND\n";
    header += "\n#define ANGLE_BACKEND\n";
    if (caps.m_GLTextureMultisample)
        header += "\n#define MSAA_AVAILABLE\n";
    if (caps.m_maxProgramTexelOffset > 1)
        header += "\n#define TEXTURE_OFFSET_AVAILABLE\n";
    // Precision qualifiers vanish here: highp vec3 reads as plain vec3.
    header += "#define lowp\n#define mediump\n#define highp\n";
    // The precise qualifier and built-in fma arrived in GLSL 4.00; older levels get an empty macro
    // and one fma overload per type.
    if (major < 4) {
        header += "#define precise\n";
        for (const char* type : {"float", "int", "vec2", "vec3", "vec4", "uint"}) {
            const std::string t = type;
            header += t + " fma(" + t + " a, " + t + " b, " + t + " c)\n{\n   return (a * b) + c;\n}\n\n";
        }
    }
    if (stage == kGLVertexShader || stage == kGLFragmentShader) {
        // textureGather returns the texels (0,1), (1,1), (1,0), (0,0) in x, y, z, w; wzxy reorders
        // them to (0,0), (1,0), (0,1), (1,1), the order in which the fallback fills its result.
        // The macro ignores viewportScale, which the fallback uses as its step between samples.
        if (caps.m_GLTextureGather)
            header += "\n#define textureGatherCompat(sampler, texCoord, viewportScale) "
                      "textureGather(sampler, texCoord).wzxy\n";
        else
            header += "\nvec4 textureGatherCompat(sampler2D texSampler, vec2 texCoord, vec2 viewportScale)\n{\n"
                      "   vec2 uv10 = texCoord + vec2(viewportScale.x, 0.0);\n"
                      "   vec2 uv01 = texCoord + vec2(0.0, viewportScale.y);\n"
                      "   vec2 uv11 = texCoord + viewportScale.xy;\n"
                      "   vec4 gatherResult;\n"
                      "   gatherResult[0] = float(textureLod(texSampler, texCoord, 0.0));\n"
                      "   gatherResult[1] = float(textureLod(texSampler, uv10, 0.0));\n"
                      "   gatherResult[2] = float(textureLod(texSampler, uv01, 0.0));\n"
                      "   gatherResult[3] = float(textureLod(texSampler, uv11, 0.0));\n"
                      "   return gatherResult;\n}\n";
    }
    if (stage == kGLFragmentShader) {
        header += "\n#define SHADER_TYPE_PIXEL\n";
        if (flags & ShaderHeaderFlag_NoPixelOutput) {
            header += "\n#define SHADER_NO_PIXEL_OUTPUT\n";
        } else {
            // The macro also rewrites the declaration after it, so the output is really named
            // OutFragColour. Below major version 3 the location is left out, as GLSL 1.50 has no
            // layout qualifier for fragment outputs.
            header += "\n#define gl_FragColor OutFragColour";
            header += major < 3 ? "\nout vec4 gl_FragColor;\n" : "\nlayout (location = 0) out vec4 gl_FragColor;\n";
        }
    } else if (stage == kGLComputeShader) {
        header += "\n#define SHADER_TYPE_COMPUTE\n";
        header += "\n#define sampler _UNDEFINED_SAMPLER_TYPE\n";
    }
    // Uniform blocks need GLSL 1.40; at 1.30 the macros expand to nothing and the members between
    // them become separate uniforms.
    const bool blocks = caps.m_GLUniformBufferObject && (major > 1 || (major == 1 && minor >= 40));
    if (blocks)
        header += "\n#define UNIFORM_BUFFER_BEGIN(name) layout(std140) uniform name { \n#define UNIFORM_BUFFER_END }; \n";
    else
        header += "\n#define UNIFORM_BUFFER_BEGIN(name) \n#define UNIFORM_BUFFER_END\n";
    if (caps.m_GLShaderStorageBufferObject)
        header += "\n#define SSBO_BUFFER_BEGIN(name) layout (std430) buffer name { \n#define SSBO_BUFFER_END }; \n";
    else
        header += "\n#define SSBO_BUFFER_BEGIN(name) \n#define SSBO_BUFFER_END\n";
    header += "\n#define isNaN isnan";
    // Maps 0..1 to -1..1: 0.25 gives -0.5.
    header += "\n\n#define GetDepthInProjectionRange(x) (2.0 * (x) - 1.0)";
    header += "\n\n#ifndef GL_ARB_derivative_control\n    #define dFdxFine dFdx\n    #define dFdyFine dFdy\n"
              "    #define fwidthFine fwidth\n#endif\n\n";
    header += "\n/***************************************************/\n\n";
    return header;
}

std::string AppendTextureCubeSrgbHelpers(bool nativeSrgb)
{
    // Loaded once, so the test and the call use the same value; null selects the built-in text.
    // The fragment goes first because the converting helpers call SRGBToLinear, which GLSL needs
    // declared before use.
    const ConversionFragmentSource source = g_conversionSource.load(std::memory_order_acquire);
    std::string text = source ? source() : BuiltInConversionFragment();
    const char* returnLine = nativeSrgb ? " return texel;\n" : " return vec4(SRGBToLinear(texel.rgb), texel.a);\n";
    // These strings stop before the return line and closing brace, which the loop adds. The third
    // argument of texture is a bias on the automatically chosen level, which GLSL accepts only in
    // fragment shaders; textureLod takes the level itself.
    for (const char* function :
         {"\nvec4 textureCubeSRGB(samplerCube texSampler, vec3 reflDir)\n{\n   vec4 texel = texture(texSampler, reflDir);\n",
          "\nvec4 textureCubeSRGB(samplerCube texSampler, vec3 reflDir, float lod)\n{\n"
          "   vec4 texel = texture(texSampler, reflDir, lod);\n",
          "\nvec4 textureCubeLodSRGB(samplerCube texSampler, vec3 reflDir, float lod)\n{\n"
          "   vec4 texel = textureLod(texSampler, reflDir, lod);\n"}) {
        text += function;
        text += returnLine;
        text += "}\n";
    }
    return text;
}

std::string AppendViewTransformsBlock()
{
    // Members carry their own uniform keyword, which GLSL allows inside a block and needs outside
    // one, so the text works with both forms of the header's macros.
    return "\nUNIFORM_BUFFER_BEGIN(ViewTransforms)\n"
           "   uniform highp vec3 uCameraPosition;\n"
           "   uniform highp mat4 uViewMatrix;\n"
           "   uniform highp mat4 uInvViewMatrix;\n"
           "   uniform highp mat4 uProjectionMatrix;\n"
           "   uniform highp mat4 uViewProjMatrix;\n"
           "   uniform highp mat4 uInvViewProjMatrix;\n"
           "   uniform highp vec4 uZBufferParams;\n"
           "   uniform highp vec4 uViewportLookupScale;\n"
           "   uniform highp vec4 uViewportOffsetScale;\n"
           "   uniform highp vec4 uFullScreenLookupScale;\n"
           "UNIFORM_BUFFER_END\n";
}

void SetConversionFragmentSource(ConversionFragmentSource source)
{
    g_conversionSource.store(source, std::memory_order_release);
}

}  // namespace ShaderUtils

// Undoes base64, then zlib. Null, bad base64 and a broken stream all give an empty string, so the
// caller cannot tell which step failed.
std::string DecodeShaderSource(const char* base64Text)
{
    if (!base64Text)
        return {};
    std::vector<std::uint8_t> bytes;
    const std::string_view text(base64Text);
    // Four characters carry three bytes, and the extra 3 covers the rounded-down remainder: 10
    // characters reserve 9.
    bytes.reserve(text.size() / 4 * 3 + 3);
    if (!util::Base64Decode(text, bytes))
        return {};
    std::string out;
    if (!Inflate(bytes, out))
        return {};
    return out;
}

// Returns output's buffer on success, valid until output is changed or destroyed, and base64Text
// itself when decoding fails, so text that is not base64 passes through. Null clears output and
// returns null.
const char* Base64DecodeToString(std::string& output, const char* base64Text)
{
    if (!base64Text) {
        output.clear();
        return base64Text;
    }
    if (!util::Base64Decode(std::string_view(base64Text), output))
        return base64Text;
    return output.c_str();
}

}  // namespace kor::render
