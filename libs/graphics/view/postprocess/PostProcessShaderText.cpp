/*
 * Assembles the GLSL text of the post-process programs by joining generated defines and helper
 * functions with fragments stored in the shader library. The builders nest: the luminance output
 * text contains the unpack text, and the log-luminance stage contains the output text. Order
 * inside a string matters, because GLSL needs a macro or function to appear before its use. Texts
 * for a whole stage start with a header made from the device capabilities; the partial ones need a
 * caller to put a header in front. Overloads without capabilities fetch them from
 * PostProcessShaderCaps and forward.
 */
#include "graphics/view/postprocess/PostProcessShaderText.h"

#include "graphics/shaders/ShaderLibrary.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/vertex/VertexAttribute.h"
#include "hal/render/vertex/VertexFormat.h"
#include "hal/render/vertex/VertexLayout.h"

#include <sstream>

namespace kor::graphics {

namespace {

std::string PostFragmentText(std::uint32_t index) { return std::string(ShaderLibrary::Get().GetFragment(index)); }

std::string PostStageHeader(const render::DeviceCaps& caps, std::uint16_t stage, std::int32_t flags)
{
    // The GLSL level comes from the caps passed in, so a caller with its own caps decides the
    // version of the whole stage.
    return render::ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, stage, flags);
}

// Numbers as the standard stream writes them (0.03125, 32).
std::string PostNumber(double value)
{
    // Default stream precision keeps six significant digits, enough for 0.03125, 0.5 and 32. A
    // constant with more digits would be rounded in the shader text.
    std::ostringstream out;
    out << value;
    return out.str();
}

// The operator table of the tone-map programs.
constexpr const char* kToneMapOperatorDefines[] = {
    "#define REINHARD_ADVANCED_RGB\n", "#define REINHARD_ADVANCED_LUM\n", "#define FILMIC_HEJL_DAWSON\n",
    "#define FILMIC_UNCHARTED2\n",     "#define FILMIC_HABLE\n",
};

// The quad's streams as the full-screen passes feed them (position usage 1, texture usage 6).
const VertexAttribute kPostProcessAttributes[] = {
    {kPostProcessPositionAttribute, 0, static_cast<std::uint8_t>(render::VertexFormat::Float3), false, 1, 0},
    {kPostProcessTexCoordAttribute, 0, static_cast<std::uint8_t>(render::VertexFormat::Float2), false, 6, 0},
};

}  // namespace

kor::shared_ptr<render::VertexLayout> MakePostProcessVertexLayout()
{
    return kor::MakeShared<render::VertexLayout>(kPostProcessAttributes, std::size(kPostProcessAttributes));
}

render::DeviceCaps PostProcessShaderCaps()
{
    if (const render::RenderDevice* device = render::RenderDevice::Get()) {
        // A device whose GLSL major version is still 0 is treated like no device, so callers get
        // the 3.30 level below instead of an unusable version. The other fields then keep the
        // defaults of DeviceCaps.
        if (device->deviceCaps.m_glslMajor > 0)
            return device->deviceCaps;
    }
    render::DeviceCaps caps;
    caps.m_glslMajor = 3;
    caps.m_glslMinor = 30;
    return caps;
}

// Both encodings yield the same two function names, so the fragments that call them need no
// knowledge of the storage. An encoding outside the two handled here gets the packing fragments
// and no unpack functions.
std::string BuildLuminanceUnpackSource(std::int32_t encoding)
{
    std::string text = PostFragmentText(PostProcessFragment_PackUtils);
    text += "\n";
    text += PostFragmentText(PostProcessFragment_UnpackUtils);
    text += "\n";
    if (encoding == LuminanceEncoding_Float) {
        text += "highp float UnpackLuminanceLogFloat(highp vec4 value) { return value.r; }\n"
                "highp float UnpackLuminanceExpFloat(highp vec4 value) { return value.r; }\n";
    } else if (encoding == LuminanceEncoding_PackedRGBA8) {
        // Inverse of the packed log output in BuildLuminanceOutputSource: a stored 0.625 gives
        // (0.625 - 0.5) * 32 = 4. Change the two formulas together.
        text += "highp float UnpackLuminanceLogFloat(highp vec4 value) { return (UnpackRGBAToFloat(value) - " +
                PostNumber(0.5) + ") * " + PostNumber(32.0) + "; }\n";
        text += "highp float UnpackLuminanceExpFloat(highp vec4 value) { return UnpackRGBAToFloat(value); }\n";
    }
    return text;
}

std::string BuildLuminanceOutputSource(std::int32_t encoding)
{
    std::string text = PostFragmentText(PostProcessFragment_LuminanceUtils);
    text += "\n";
    // The unpack text is already included here, so a program that uses this text must not add
    // BuildLuminanceUnpackSource again; GLSL rejects a second definition of the same function.
    text += BuildLuminanceUnpackSource(encoding);
    if (encoding == LuminanceEncoding_Float) {
        text += "void OutputLuminanceLogFloat(highp float value) { gl_FragColor.r = value; }\n"
                "void OutputLuminanceExpFloat(highp float value) { gl_FragColor.r = value; }\n";
    } else if (encoding == LuminanceEncoding_PackedRGBA8) {
        // Scales by 1/32 and shifts by a half, which maps log values from -16 to 16 onto 0 to 1. A
        // log value of 4 is stored as 4 * 0.03125 + 0.5 = 0.625. The exp variant below packs its
        // value unscaled.
        text += "void OutputLuminanceLogFloat(highp float value) { gl_FragColor = PackFloatToRGBA(value * " +
                PostNumber(0.03125) + " + " + PostNumber(0.5) + "); }\n";
        text += "void OutputLuminanceExpFloat(highp float value) { gl_FragColor = PackFloatToRGBA(value); }\n";
    }
    return text;
}

std::string BuildLogLuminance4x4Source(std::int32_t encoding, bool expOutput)
{
    return BuildLogLuminance4x4Source(encoding, expOutput, PostProcessShaderCaps());
}

std::string BuildLogLuminance4x4Source(std::int32_t encoding, bool expOutput, const render::DeviceCaps& caps)
{
    std::string text = PostStageHeader(caps, render::kGLFragmentShader, 0);
    text += BuildLuminanceOutputSource(encoding);
    // The define is written as 0 or 1 rather than left out, and it has to stand before the
    // fragment that follows.
    text += expOutput ? "#define OUTPUT_LUMINANCE_EXP 1\n\n" : "#define OUTPUT_LUMINANCE_EXP 0\n\n";
    text += PostFragmentText(PostProcessFragment_LogLuminance4x4);
    return text;
}

std::string BuildLuminanceComputeSource(std::int32_t formatCode, std::uint32_t groupDim)
{
    constexpr std::int32_t kR16F = 16;
    const char* format = formatCode == kR16F ? "r16f" : "r32f";
    const std::string n = std::to_string(groupDim);
    std::string text = PostFragmentText(PostProcessFragment_LuminanceUtils);
    text += "\nuniform highp sampler2D sSourceTex;\n";
    // The layout qualifier has to match the format of the bound images, so the three image
    // declarations share one format string.
    text += std::string("layout(") + format + ") readonly uniform highp image2D uPrevAdaptedLumTex;\n";
    text += std::string("layout(") + format + ") writeonly uniform highp image2D uTargetAvgLumTex;\n";
    text += std::string("layout(") + format + ") writeonly uniform highp image2D uTargetAdaptedLumTex;\n";
    text += "#define AVG_LUMINANCE_FILTER_COMPUTE_DOWNSAMPLE_DEBUG 0\n"
            "#define AVG_LUMINANCE_FILTER_COMPUTE_DOWNSAMPLE_LOG_ENCODE 1\n"
            "#define AVG_LUMINANCE_FILTER_LINEAR_ATTEN_APPROX 0\n";
    text += "const uint cGroupSharedDim = " + n + "u;\n";
    // Holds one float per invocation of a group: a groupDim of 16 gives 256 entries. That is why
    // the local size below uses the same number, and why cGroupSharedDim is declared first.
    text += "shared highp float gsLogLuminanceSamples[cGroupSharedDim * cGroupSharedDim];\n";
    text += "layout(local_size_x = " + n + ", local_size_y = " + n + ", local_size_z = 1) in;\n";
    text += PostFragmentText(PostProcessFragment_LuminanceCompute);
    return text;
}

std::string BuildToneMapOperatorSource(std::int32_t toneMapOperator)
{
    std::string text;
    // The table has as many entries as ToneMapSettings::kOperatorCount; a new operator needs both
    // extended. Operator 2 selects FILMIC_HEJL_DAWSON.
    if (toneMapOperator >= 0 && toneMapOperator < static_cast<std::int32_t>(std::size(kToneMapOperatorDefines)))
        text = kToneMapOperatorDefines[toneMapOperator];
    text += PostFragmentText(PostProcessFragment_ToneMapOperators);
    return text;
}

std::string BuildFxaaSource(std::int32_t quality) { return BuildFxaaSource(quality, PostProcessShaderCaps()); }

std::string BuildFxaaSource(std::int32_t quality, const render::DeviceCaps& caps)
{
    std::string text = PostStageHeader(caps, render::kGLFragmentShader, 0);
    text += BuildFxaaDefines(quality, caps);
    text += PostFragmentText(PostProcessFragment_Fxaa);
    return text;
}

std::string BuildFxaaDefines(std::int32_t quality, const render::DeviceCaps& caps)
{
    const std::int32_t family = caps.m_glslMajor;
    const std::int32_t version = caps.m_glslMinor;
    int glsl130 = 0;
    int glsl120 = 0;
    int webGl = 0;
    // Exactly one of the three switches ends up 1. Version 3.30 or 1.30 picks FXAA_GLSL_130, 1.20
    // picks FXAA_GLSL_120, and 1.10 or an unset version picks FXAA_WebGL.
    if (family <= 0)
        webGl = 1;
    else if (family >= 2 || version > 20)
        glsl130 = 1;
    else if (version == 20)
        glsl120 = 1;
    else
        webGl = 1;

    std::string text = "#define FXAA_PC 1\n";
    text += "\n#define FXAA_GLSL_130 " + std::to_string(glsl130) + "\n";
    text += "#define FXAA_GLSL_120 " + std::to_string(glsl120) + "\n";
    text += "#define FXAA_WebGL " + std::to_string(webGl) + "\n";
    // Defined early so that the #ifndef block at the end cannot turn gather on. With gather
    // support nothing is written here and that block decides.
    if (!caps.m_GLTextureGather)
        text += "#define FXAA_GATHER4_ALPHA 0\n";
    const char* preset = quality == 0 ? "10" : quality == 1 ? "15" : quality == 2 ? "25" : "39";
    text += std::string("#define FXAA_QUALITY_PRESET ") + preset + "\n";

    // Defaults for every switch not set above.
    static constexpr const char* kDefaults[][2] = {
        {"FXAA_PC", "0"},       {"FXAA_PC_CONSOLE", "0"},    {"FXAA_GLSL_120", "0"},   {"FXAA_GLSL_130", "0"},
        {"FXAA_HLSL_3", "0"},   {"FXAA_HLSL_4", "0"},        {"FXAA_HLSL_5", "0"},     {"FXAA_GREEN_AS_LUMA", "1"},
        {"FXAA_EARLY_EXIT", "1"}, {"FXAA_DISCARD", "0"},
    };
    // The #ifndef guards let the values written above win, so FXAA_PC stays 1. This loop also has
    // to run before the gather block, whose #if reads FXAA_HLSL_5.
    for (const auto& [name, value] : kDefaults)
        text += std::string("#ifndef ") + name + "\n#define " + name + " " + value + "\n#endif\n";
    // Extension macros are consulted from major version 4 on; a 3.30 device gets 0 for the fast
    // pixel offset.
    const bool modernFamily = family > 3;
    text += "#ifndef FXAA_FAST_PIXEL_OFFSET\n";
    if (modernFamily) {
        text += "#if defined(GL_EXT_gpu_shader4) || defined(GL_NV_gpu_shader5) || defined(GL_ARB_gpu_shader5)\n"
                "#define FXAA_FAST_PIXEL_OFFSET 1\n#else\n#define FXAA_FAST_PIXEL_OFFSET 0\n#endif\n";
    } else {
        text += "#define FXAA_FAST_PIXEL_OFFSET 0\n";
    }
    text += "#endif\n#ifndef FXAA_GATHER4_ALPHA\n#if (FXAA_HLSL_5 == 1)\n#define FXAA_GATHER4_ALPHA 1\n";
    if (modernFamily)
        text += "#elif defined(GL_ARB_gpu_shader5) || defined(GL_NV_gpu_shader5)\n#define FXAA_GATHER4_ALPHA 1\n";
    // The first #endif closes the #if on FXAA_HLSL_5, the second the #ifndef around it. The
    // optional #elif above must stay between them.
    text += "#else\n#define FXAA_GATHER4_ALPHA 0\n#endif\n#endif\n";
    return text;
}

std::int32_t ShaderStageOfFragmentName(std::string_view name)
{
    const auto endsWith = [name](std::string_view ending) {
        // The size test comes first because the subtraction would wrap for a name shorter than the
        // ending, and substr would then throw.
        return name.size() >= ending.size() && name.substr(name.size() - ending.size()) == ending;
    };
    if (endsWith(".fs"))
        return render::kGLFragmentShader;
    if (endsWith(".vs"))
        return render::kGLVertexShader;
    if (endsWith(".cs"))
        return render::kGLComputeShader;
    return -1;
}

std::string StoredFragmentName(std::uint32_t index)
{
    if (index >= ShaderLibrary::kFragmentCount)
        return {};
    std::string name;
    // The library keeps the names in Base64, so they are decoded before their ending can be
    // compared.
    render::Base64DecodeToString(name, ShaderLibrary::Get().GetFragmentName(index));
    return name;
}

std::string BuildShaderStageSource(std::uint32_t index, std::int32_t stage, std::int32_t flags)
{
    return BuildShaderStageSource(index, stage, flags, PostProcessShaderCaps());
}

std::string BuildShaderStageSource(std::uint32_t index, std::int32_t stage, std::int32_t flags,
                                   const render::DeviceCaps& caps)
{
    std::string text;
    // Other stage values get no header. The cast keeps the compute code intact: 0x91B9 is 37305,
    // which fits in 16 unsigned bits.
    if (stage == render::kGLFragmentShader || stage == render::kGLVertexShader || stage == render::kGLComputeShader)
        text = PostStageHeader(caps, static_cast<std::uint16_t>(stage), flags);
    text += PostFragmentText(index);
    return text;
}

std::string LoadShaderFragmentStage(std::uint32_t index)
{
    return LoadShaderFragmentStage(index, PostProcessShaderCaps());
}

std::string LoadShaderFragmentStage(std::uint32_t index, const render::DeviceCaps& caps)
{
    // Fragment 66, "PostProcess.vs", gets a vertex header; a name ending in ".inc" gives stage -1
    // and so the bare text.
    return BuildShaderStageSource(index, ShaderStageOfFragmentName(StoredFragmentName(index)), 0, caps);
}

}  // namespace kor::graphics
