/*
 * Checks the text that is put in front of shaders and the way stored shader sources are unpacked.
 * The header tests build headers for chosen language levels, stages and device caps and search
 * them for the parts that should or should not be there. The decoding tests pack a text with zlib
 * and Base64 and expect it back, and expect an empty result for damaged input. The last test joins
 * both halves: a stored source is decoded, its includes are resolved, and a header matching its
 * stage and the caps' level is placed before it.
 */
#include "hal/render/DeviceCaps.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/shaders/StoredShaderTexts.h"

#include "core/crypto/Base64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace kor::render {
namespace {

// Its bool is compared with an expected bool below, so that one line covers both presence and
// absence.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Turns the optional features on but sets no language level. Tests pass the level separately or
// fill it in, which lets them tell a limit of the level from a missing feature.
DeviceCaps ModernCaps()
{
    DeviceCaps caps;
    caps.m_GLTextureGather = true;
    caps.m_GLTextureMultisample = true;
    caps.m_maxProgramTexelOffset = 7;
    caps.m_GLUniformBufferObject = true;
    caps.m_GLShaderStorageBufferObject = true;
    return caps;
}

TEST(ShaderUtilsTest, HeaderFollowsLevelStageAndFlags)
{
    struct Case {
        std::int32_t major, minor;
        std::uint16_t stage;
        std::int32_t flags;
        const char* version;
        bool softwareFma;
        const char* output;  // the colour output line, or null when none is declared
        bool uniformBlocks;
    };
    // The rows lie on both sides of each change. Uniform blocks appear from 1.40, the output gets
    // an explicit location from 3.30, and the software fma is gone from 4.00. At 1.30 the blocks
    // are absent although the caps report them, so both level and caps have to allow them.
    const Case cases[] = {
        {1, 30, kGLFragmentShader, 0, "#version 130\n", true, "\nout vec4 gl_FragColor;\n", false},
        {1, 40, kGLFragmentShader, 0, "#version 140\n", true, "\nout vec4 gl_FragColor;\n", true},
        {1, 50, kGLVertexShader, 0, "#version 150\n", true, nullptr, true},
        {3, 30, kGLFragmentShader, 0, "#version 330\n", true, "\nlayout (location = 0) out vec4 gl_FragColor;\n", true},
        {4, 0, kGLComputeShader, 0, "#version 400\n", false, nullptr, true},
        {4, 50, kGLFragmentShader, ShaderHeaderFlag_NoPixelOutput, "#version 450\n", false, nullptr, true},
        {4, 60, kGLFragmentShader, 0, "#version 460\n", false, "\nlayout (location = 0) out vec4 gl_FragColor;\n", true},
    };
    const DeviceCaps caps = ModernCaps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string header = ShaderUtils::BuildShaderHeader(caps, c.major, c.minor, c.stage, c.flags);
        // GLSL accepts nothing but comments and white space before the version line, so it has to
        // open the header.
        EXPECT_EQ(header.rfind(c.version, 0), 0u);
        EXPECT_EQ(Has(header, "float fma(float a, float b, float c)\n{\n   return (a * b) + c;\n}\n\n"), c.softwareFma);
        EXPECT_EQ(Has(header, "uint fma(uint a, uint b, uint c)"), c.softwareFma);
        EXPECT_EQ(Has(header, "#define precise\n"), c.softwareFma);
        EXPECT_EQ(Has(header, "out vec4 gl_FragColor;"), c.output != nullptr);
        // A null output means that no line is expected, and it must not be turned into a string.
        if (c.output) {
            EXPECT_TRUE(Has(header, c.output));
        }
        EXPECT_EQ(Has(header, "layout(std140) uniform name"), c.uniformBlocks);
        EXPECT_EQ(Has(header, "\n#define SHADER_TYPE_PIXEL\n"), c.stage == kGLFragmentShader);
        EXPECT_EQ(Has(header, "\n#define SHADER_TYPE_COMPUTE\n\n#define sampler _UNDEFINED_SAMPLER_TYPE\n"),
                  c.stage == kGLComputeShader);
        EXPECT_EQ(Has(header, "\n#define SHADER_NO_PIXEL_OUTPUT\n"), (c.flags & ShaderHeaderFlag_NoPixelOutput) != 0);
        EXPECT_EQ(Has(header, "textureGatherCompat"), c.stage != kGLComputeShader);
        EXPECT_TRUE(Has(header, "\n#define OGL_BACKEND\n\n#define ANGLE_BACKEND\n"));
        EXPECT_TRUE(header.ends_with("#define fwidthFine fwidth\n#endif\n\n"
                                     "\n/***************************************************/\n\n"));
    }
}

TEST(ShaderUtilsTest, HeaderWithoutOptionalFeaturesFallsBack)
{
    // Level 3.30 would allow uniform blocks, as the table above shows, but default caps do not
    // report them.
    const std::string header = ShaderUtils::BuildShaderHeader(DeviceCaps{}, 3, 30, kGLVertexShader, 0);
    EXPECT_FALSE(Has(header, "GL_ARB_texture_gather"));
    EXPECT_FALSE(Has(header, "MSAA_AVAILABLE"));
    EXPECT_FALSE(Has(header, "TEXTURE_OFFSET_AVAILABLE"));
    EXPECT_TRUE(Has(header, "\nvec4 textureGatherCompat(sampler2D texSampler, vec2 texCoord, vec2 viewportScale)\n"));
    // The macros stay defined but empty, so shader texts can use them unconditionally and the
    // members between them become ordinary declarations.
    EXPECT_TRUE(Has(header, "\n#define UNIFORM_BUFFER_BEGIN(name) \n#define UNIFORM_BUFFER_END\n"));
    EXPECT_TRUE(Has(header, "\n#define SSBO_BUFFER_BEGIN(name) \n#define SSBO_BUFFER_END\n"));
}

TEST(ShaderUtilsTest, UnsupportedLevelIsFatal)
{
    // This style runs the test binary again for the child process instead of continuing from a
    // bare fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ShaderUtils::BuildShaderHeader(DeviceCaps{}, 1, 10, kGLVertexShader, 0),
                 "Unsupported GLSL shader language version");
}

TEST(ShaderUtilsTest, SnippetsAreExact)
{
    // Pins the exact length, so any edit to the block, even of white space, has to be matched
    // here.
    EXPECT_EQ(ShaderUtils::AppendViewTransformsBlock().size(), 463u);
    // With true the sampled texel is returned unchanged. With false the shader converts its colour
    // to linear itself and leaves alpha alone.
    const std::string native = ShaderUtils::AppendTextureCubeSrgbHelpers(true);
    const std::string converted = ShaderUtils::AppendTextureCubeSrgbHelpers(false);
    EXPECT_TRUE(Has(native, "SRGBToLinear(vec3"));
    EXPECT_TRUE(Has(native, "texture(texSampler, reflDir, lod);\n return texel;\n}\n"));
    EXPECT_TRUE(Has(converted, "textureLod(texSampler, reflDir, lod);\n return vec4(SRGBToLinear(texel.rgb), texel.a);\n}\n"));
}

// Makes a zlib stream to decode. The buffer starts at the worst-case size, and compress then
// reports the real one, to which the string is cut.
std::string Compress(const std::string& text)
{
    uLongf size = compressBound(text.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(size);
    return out;
}

TEST(ShaderUtilsTest, StoredTextsDecodeInEitherAlphabet)
{
    // A text long enough to cover several inflate chunks.
    std::string text;
    // Comes to 38890 bytes: 16 fixed characters in each of 2000 lines plus 6890 digits.
    for (int i = 0; i < 2000; ++i)
        text += "uniform vec4 u" + std::to_string(i) + ";\n";
    const std::string packed = Compress(text);
    const std::vector<std::uint8_t> bytes(packed.begin(), packed.end());
    const util::Base64Tables& tables = util::Base64Tables::Get();
    // The decoder is not told which alphabet was used, so it has to accept the special characters
    // of both.
    for (const auto& alphabet : {tables.standardAlphabet, tables.variantAlphabet}) {
        std::string encoded;
        util::Base64Encode(encoded, bytes, alphabet);
        EXPECT_EQ(DecodeShaderSource(encoded.c_str()), text);
        // Unpadded text decodes to the same bytes.
        while (!encoded.empty() && encoded.back() == '=')
            encoded.pop_back();
        EXPECT_EQ(DecodeShaderSource(encoded.c_str()), text);
    }
    EXPECT_EQ(DecodeShaderSource("=AAA"), "");
    EXPECT_EQ(DecodeShaderSource("aGVsbG8="), "");  // base64, but not a zlib stream
    // Half a stream inflates to some text before it ends. The result must still be empty, so that
    // no partial shader gets through.
    std::string truncated;
    util::Base64Encode(truncated, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2),
                       tables.standardAlphabet);
    EXPECT_EQ(DecodeShaderSource(truncated.c_str()), "");

    std::string out;
    // In the second alphabet * stands for 62 and - for 63. As the last character of a group they
    // make the final byte 0x3E, which is >, and 0x3F, which is ?.
    EXPECT_STREQ(Base64DecodeToString(out, "aGVsbG8*"), "hello>");
    EXPECT_STREQ(Base64DecodeToString(out, "aGVsbG8-"), "hello?");
    const char* bad = "=bad";
    // On bad input the argument itself comes back, not the output string. The comparison is of
    // addresses, hence the named variable.
    EXPECT_EQ(Base64DecodeToString(out, bad), bad);
}

TEST(ShaderUtilsTest, StoredTextsResolveIncludesAndTakeTheirStage)
{
    // Index 15 holds constants meant for inclusion. It serves below as the expected beginning of
    // the texts that include it.
    const std::string constants(GetStoredShaderSource(15));
    ASSERT_TRUE(Has(constants, "UNIFORM_BUFFER_BEGIN(ResolverShaderConsts)"));
    std::string name;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(kStoredShaderCount); ++i) {
        SCOPED_TRACE(i);
        const std::string source(GetStoredShaderSource(i));
        EXPECT_FALSE(source.empty());
        EXPECT_FALSE(Has(source, "#include"));
        // Names are stored encoded too, so they have to be decoded before their prefix can be
        // compared.
        Base64DecodeToString(name, GetStoredShaderName(i));
        // The resolve texts include the constants by bare name and receive index 15's text.
        if (name.rfind("resolve/", 0) == 0 && i != 15) {
            EXPECT_EQ(source.rfind(constants, 0), 0u);
        }
    }
    Base64DecodeToString(name, GetStoredShaderName(0));
    EXPECT_EQ(name, "FullscreenQuadImage.vs");
    // Both ends of the range are checked. An index outside it gives this plain text, which is not
    // encoded like the real names.
    EXPECT_STREQ(GetStoredShaderName(22), "ResourceNotFound");
    EXPECT_STREQ(GetStoredShaderName(-1), "ResourceNotFound");

    DeviceCaps caps = ModernCaps();
    caps.m_glslMajor = 3;
    caps.m_glslMinor = 30;
    std::string text;
    // An include text has no stage of its own, so no complete shader can be built from it and the
    // output is empty.
    GetStoredShaderText(caps, text, 15, 0);
    EXPECT_TRUE(text.empty());
    // The caller names no stage; it follows from the stored text, here a fragment shader.
    GetStoredShaderText(caps, text, 5, 0);
    EXPECT_EQ(text.rfind("#version 330\n", 0), 0u);
    EXPECT_TRUE(Has(text, "SHADER_TYPE_PIXEL"));
    EXPECT_TRUE(text.ends_with(std::string(GetStoredShaderSource(5))));
    // The same string is used again and still holds a pixel shader, so this also shows that the
    // old contents are replaced and not added to.
    GetStoredShaderText(caps, text, 0, 0);
    EXPECT_FALSE(Has(text, "SHADER_TYPE_PIXEL"));
}

}  // namespace
}  // namespace kor::render
