/*
 * Checks generated GLSL as plain strings, from the luminance helpers and compute preamble to the
 * tone map and FXAA defines. Each test calls a builder with an encoding, format code, operator or
 * quality, some with device caps as well, and then looks for exact pieces of the result.
 * PostTextHas finds a piece anywhere, while rfind with position 0 accepts it only at the very
 * start. The last test covers the lookup from fragment ids to stored names and from name endings
 * to shader stages. The tests share no state, so they can run in any order.
 */
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "hal/render/DeviceCaps.h"
#include "hal/render/shaders/ShaderUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace kor::graphics {
namespace {

// The match is exact, so spaces and line breaks in the expected piece count: reformatting a shader
// fragment can fail a test even when its meaning is unchanged.
bool PostTextHas(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Sets only the GLSL version and the gather flag; other caps keep their DeviceCaps defaults. The
// minor number is given in two digits, so 3 and 30 lead to "#version 330".
render::DeviceCaps PostTextCaps(std::int32_t major, std::int32_t minor, bool gather = false)
{
    render::DeviceCaps caps;
    caps.m_glslMajor = major;
    caps.m_glslMinor = minor;
    caps.m_GLTextureGather = gather;
    return caps;
}

TEST(PostProcessShaderTextTest, LuminanceFunctionsFollowTheEncoding)
{
    const std::string floats = BuildLuminanceOutputSource(LuminanceEncoding_Float);
    // The float encoding carries the value unchanged in the red channel, with no scale or offset
    // in either direction.
    EXPECT_TRUE(PostTextHas(floats, "highp float UnpackLuminanceLogFloat(highp vec4 value) { return value.r; }"));
    EXPECT_TRUE(PostTextHas(floats, "void OutputLuminanceExpFloat(highp float value) { gl_FragColor.r = value; }"));

    const std::string packed = BuildLuminanceOutputSource(LuminanceEncoding_PackedRGBA8);
    // This must stay the inverse of the packing line checked next. A log value of 4 is stored as 4
    // * 0.03125 + 0.5 = 0.625 and read back as (0.625 - 0.5) * 32 = 4, so -16 to 16 maps onto 0 to
    // 1.
    EXPECT_TRUE(PostTextHas(packed, "return (UnpackRGBAToFloat(value) - 0.5) * 32; }"));
    EXPECT_TRUE(PostTextHas(packed, "gl_FragColor = PackFloatToRGBA(value * 0.03125 + 0.5); }"));
    // A second output packs the value as it is, without the scale and offset used above.
    EXPECT_TRUE(PostTextHas(packed, "gl_FragColor = PackFloatToRGBA(value); }"));
    // The packing fragments come first, the luminance fragment before them.
    EXPECT_LT(packed.find("LUMINANCE_UTILS_INC"), packed.find("PACK_UTILS_INC"));
    // GLSL wants a function declared before it is called, so the unpack helpers have to stand
    // ahead of the luminance function that uses them.
    EXPECT_LT(packed.find("UNPACK_UTILS_INC"), packed.find("UnpackLuminanceLogFloat"));

    // Values that match neither encoding still get the packing helpers but no luminance functions,
    // so a shader calling those would not find them.
    for (std::int32_t other : {1, 3, -1}) {
        SCOPED_TRACE(other);
        const std::string unpack = BuildLuminanceUnpackSource(other);
        EXPECT_TRUE(PostTextHas(unpack, "PackFloatToRGBA"));
        EXPECT_FALSE(PostTextHas(unpack, "UnpackLuminanceLogFloat"));
        EXPECT_FALSE(PostTextHas(BuildLuminanceOutputSource(other), "OutputLuminance"));
    }
}

TEST(PostProcessShaderTextTest, LogLuminanceStageAndComputePreamble)
{
    const render::DeviceCaps caps = PostTextCaps(3, 30);
    const std::string exp = BuildLogLuminance4x4Source(LuminanceEncoding_Float, true, caps);
    // With position 0, rfind can match only at the start, which makes it a prefix test. GLSL
    // allows nothing but white space and comments before the version line.
    EXPECT_EQ(exp.rfind("#version 330", 0), 0u);
    EXPECT_TRUE(PostTextHas(exp, "#define OUTPUT_LUMINANCE_EXP 1\n\n"));
    EXPECT_TRUE(PostTextHas(BuildLogLuminance4x4Source(LuminanceEncoding_PackedRGBA8, false, caps),
                    "#define OUTPUT_LUMINANCE_EXP 0\n\n"));

    // Code 16 is the one that selects r16f here; zero, negative and large codes fall back to r32f
    // like code 9. The three images are checked together because they have to agree on the format.
    for (const auto& [code, format] : {std::pair{16, "r16f"}, std::pair{9, "r32f"}, std::pair{0, "r32f"},
                                       std::pair{-3, "r32f"}, std::pair{1000, "r32f"}}) {
        SCOPED_TRACE(code);
        const std::string text = BuildLuminanceComputeSource(code, 8);
        EXPECT_TRUE(PostTextHas(text, std::string("layout(") + format + ") readonly uniform highp image2D uPrevAdaptedLumTex;"));
        EXPECT_TRUE(PostTextHas(text, std::string("layout(") + format + ") writeonly uniform highp image2D uTargetAvgLumTex;"));
        EXPECT_TRUE(
            PostTextHas(text, std::string("layout(") + format + ") writeonly uniform highp image2D uTargetAdaptedLumTex;"));
    }
    // The second argument feeds both the shared dimension and the local group size. With 16 the
    // shared array holds 16 * 16 = 256 samples, one for each invocation of the group, so the two
    // numbers must change together.
    const std::string compute = BuildLuminanceComputeSource(16, 16);
    EXPECT_TRUE(PostTextHas(compute, "#define AVG_LUMINANCE_FILTER_COMPUTE_DOWNSAMPLE_LOG_ENCODE 1\n"));
    EXPECT_TRUE(PostTextHas(compute, "const uint cGroupSharedDim = 16u;"));
    EXPECT_TRUE(PostTextHas(compute, "shared highp float gsLogLuminanceSamples[cGroupSharedDim * cGroupSharedDim];"));
    EXPECT_TRUE(PostTextHas(compute, "layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;"));
}

TEST(PostProcessShaderTextTest, ToneMapOperatorDefines)
{
    // The position in this array is the operator value passed to the builder, so the order of the
    // names is part of the check.
    const char* defines[] = {"REINHARD_ADVANCED_RGB", "REINHARD_ADVANCED_LUM", "FILMIC_HEJL_DAWSON",
                             "FILMIC_UNCHARTED2", "FILMIC_HABLE"};
    for (std::int32_t op = 0; op < 5; ++op)
        EXPECT_EQ(BuildToneMapOperatorSource(op).rfind(std::string("#define ") + defines[op] + "\n", 0), 0u) << op;
    // Values outside 0 to 4 add no define, so the text opens directly with the include guard
    // instead of failing or choosing a default operator.
    for (std::int32_t op : {5, -1, 42}) {
        const std::string text = BuildToneMapOperatorSource(op);
        EXPECT_EQ(text.rfind("#ifndef TONE_MAP_OPERATORS_INC", 0), 0u) << op;
        for (const char* define : defines)
            EXPECT_FALSE(PostTextHas(text, std::string("#define ") + define)) << op;
    }
}

TEST(PostProcessShaderTextTest, FxaaPresetAndLanguageDefines)
{
    // Qualities 0, 1 and 2 have presets of their own. Quality 3 gives 39, and so do the out of
    // range values 7 and -1. The line break in the expected text stops "10" from matching a longer
    // number.
    for (const auto& [quality, preset] : {std::pair{0, "10"}, std::pair{1, "15"}, std::pair{2, "25"},
                                          std::pair{3, "39"}, std::pair{7, "39"}, std::pair{-1, "39"}}) {
        EXPECT_TRUE(PostTextHas(BuildFxaaSource(quality, PostTextCaps(3, 30)), std::string("#define FXAA_QUALITY_PRESET ") +
                                                                        preset + "\n"))
            << quality;
    }
    struct Case {
        std::int32_t family, version;
        const char* defines;
    };
    // Exactly one of the three defines is 1 in each row. Both numbers matter: 30 selects the WebGL
    // path under family 0 but GLSL 130 under family 1, and within family 1 versions 10, 20 and 30
    // each select a different path.
    const Case cases[] = {
        {1, 20, "#define FXAA_GLSL_130 0\n#define FXAA_GLSL_120 1\n#define FXAA_WebGL 0\n"},
        {1, 10, "#define FXAA_GLSL_130 0\n#define FXAA_GLSL_120 0\n#define FXAA_WebGL 1\n"},
        {1, 30, "#define FXAA_GLSL_130 1\n#define FXAA_GLSL_120 0\n#define FXAA_WebGL 0\n"},
        {0, 30, "#define FXAA_GLSL_130 0\n#define FXAA_GLSL_120 0\n#define FXAA_WebGL 1\n"},
        {3, 30, "#define FXAA_GLSL_130 1\n#define FXAA_GLSL_120 0\n#define FXAA_WebGL 0\n"},
        {4, 50, "#define FXAA_GLSL_130 1\n#define FXAA_GLSL_120 0\n#define FXAA_WebGL 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + "." + std::to_string(c.version));
        const std::string text = BuildFxaaDefines(1, PostTextCaps(c.family, c.version));
        EXPECT_TRUE(PostTextHas(text, std::string("#define FXAA_PC 1\n\n") + c.defines));
    }
    // The gather define and the preset define are searched as one piece, so the first must come
    // directly before the second. With gather support that pair must be absent.
    EXPECT_TRUE(PostTextHas(BuildFxaaSource(1, PostTextCaps(3, 30, false)), "#define FXAA_GATHER4_ALPHA 0\n#define FXAA_QUALITY"));
    EXPECT_FALSE(PostTextHas(BuildFxaaSource(1, PostTextCaps(3, 30, true)), "#define FXAA_GATHER4_ALPHA 0\n#define FXAA_QUALITY"));
    // Only families above 3 look at the shader-model extensions.
    EXPECT_TRUE(PostTextHas(BuildFxaaDefines(1, PostTextCaps(4, 50)), "defined(GL_ARB_gpu_shader5)"));
    EXPECT_FALSE(PostTextHas(BuildFxaaDefines(1, PostTextCaps(3, 30)), "defined(GL_ARB_gpu_shader5)"));
}

TEST(PostProcessShaderTextTest, FragmentStagesComeFromTheNameEnding)
{
    EXPECT_EQ(StoredFragmentName(PostProcessFragment_Vertex), "PostProcess.vs");
    EXPECT_EQ(StoredFragmentName(PostProcessFragment_ToneMapOperators), "ToneMapOperators.inc");
    EXPECT_EQ(StoredFragmentName(PostProcessFragment_Fxaa), "FXAA.fs");
    EXPECT_EQ(StoredFragmentName(PostProcessFragment_LogLuminance4x4), "LogLuminance4x4.fs");
    EXPECT_EQ(StoredFragmentName(PostProcessFragment_LuminanceUtils), "LuminanceUtils.inc");
    EXPECT_EQ(StoredFragmentName(PostProcessFragment_LuminanceCompute), "RGBLogLuminanceCompute.inc");
    EXPECT_EQ(StoredFragmentName(PostProcessFragment_PackUtils), "PackUtils.inc");
    EXPECT_EQ(StoredFragmentName(PostProcessFragment_UnpackUtils), "UnpackUtils.inc");
    // An unknown id answers an empty name rather than failing.
    EXPECT_EQ(StoredFragmentName(100000), "");

    EXPECT_EQ(ShaderStageOfFragmentName("Blur.fs"), 0x8B30);
    EXPECT_EQ(ShaderStageOfFragmentName("PostProcess.vs"), 0x8B31);
    EXPECT_EQ(ShaderStageOfFragmentName("Pass1.cs"), 0x91B9);
    EXPECT_EQ(ShaderStageOfFragmentName("ToneMapOperators.inc"), -1);
    // The dot belongs to the ending: a bare "fs" has no stage, just like an include fragment, and
    // both answer -1.
    EXPECT_EQ(ShaderStageOfFragmentName("fs"), -1);

    const render::DeviceCaps caps = PostTextCaps(3, 30);
    // A fragment whose name has a stage gets the version line from the caps in front of its text.
    EXPECT_EQ(LoadShaderFragmentStage(PostProcessFragment_Vertex, caps).rfind("#version 330", 0), 0u);
    // No stage: the text alone.
    EXPECT_EQ(LoadShaderFragmentStage(PostProcessFragment_ToneMapOperators, caps).rfind("#ifndef TONE_MAP_OPERATORS_INC", 0), 0u);
}

}  // namespace
}  // namespace kor::graphics
