/*
 * Checks the generated post-process shader text by building it on a real GL context and, for tone
 * mapping and luminance packing, by running it and comparing the numbers. Programs go through the
 * shader program cache when linking with the vertex layout is the point, and through plain GL
 * calls when a test needs the compile log or the output pixels. DrawRow renders one row of float
 * pixels, one input per column, and the Reference functions compute the same formulas on the CPU
 * in double precision.
 */
#include "graphics/shaders/DirectPrograms.h"
#include "graphics/view/postprocess/PostProcessShaderText.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/shaders/ShaderProgramCache.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/vertex/VertexLayout.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

// Compiles one stage with GL directly; the info log in log.
bool CompilePostStage(GLenum stage, const std::string& text, std::string& log)
{
    // Returns the compile result instead of asserting it, because one caller expects failure. The
    // shader object is deleted only after status and log have been read.
    const GLuint shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL reports a length of 0 when there is no log, so at least one character is allocated. The
    // reported length includes the terminator, which leaves a trailing null in the string;
    // searching it still works.
    log.assign(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    glDeleteShader(shader);
    return ok == GL_TRUE;
}

class PostProcessProgramsTest : public render::ProgramTestFixture {
protected:
    void SetUp() override
    {
        ProgramTestFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be tested here
        // before a context is created.
        if (IsSkipped())
            return;
        ASSERT_TRUE(CreateContext(false));
    }

    std::string Fragment(const std::string& body) const { return FragmentText(body); }

    // Draws vertex + fragment over a width x 1 float target with the post-process quad and reads
    // the RGBA floats back. Attributes are bound by the layout's names.
    std::vector<float> DrawRow(const std::string& vertex, const std::string& fragment, int width)
    {
        std::string log;
        const GLuint program = glCreateProgram();
        GLuint stages[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
        const std::string* texts[2] = {&vertex, &fragment};
        for (int i = 0; i < 2; ++i) {
            const char* source = texts[i]->c_str();
            glShaderSource(stages[i], 1, &source, nullptr);
            glCompileShader(stages[i]);
            glAttachShader(program, stages[i]);
        }
        // Attribute locations take effect at link time, so both are bound before glLinkProgram.
        // They match the indices 0 and 1 enabled for the quad below.
        glBindAttribLocation(program, 0, kPostProcessPositionAttribute);
        glBindAttribLocation(program, 1, kPostProcessTexCoordAttribute);
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);

        // Four vertices of five floats, position xyz then texture coordinate uv, in strip order:
        // bottom left, bottom right, top left, top right. They span clip space from -1 to 1, so
        // every pixel is written and no clear is needed.
        const float quad[] = {-1, -1, 0, 0, 0, 1, -1, 0, 1, 0, -1, 1, 0, 0, 1, 1, 1, 0, 1, 1};
        GLuint vertexArray = 0, buffer = 0, texture = 0, framebuffer = 0;
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // A 32-bit float format keeps negative values and values above 1, which an 8-bit target
        // would clamp and round before the comparison.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, 1, 0, GL_RGBA, GL_FLOAT, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, width, 1);
        // Blending or a depth test left on by earlier work could alter or drop the shader's
        // output.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(program);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        std::vector<float> pixels(static_cast<std::size_t>(width) * 4);
        glReadPixels(0, 0, width, 1, GL_RGBA, GL_FLOAT, pixels.data());
        // Unbound first, because GL delays deleting a program that is still in use. The attached
        // stages, though deleted before the program, are likewise freed only when it goes.
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vertexArray);
        for (GLuint stage : stages)
            glDeleteShader(stage);
        glDeleteProgram(program);
        return pixels;
    }
};

TEST_F(PostProcessProgramsTest, EveryGeneratedProgramLinksWithThePostProcessLayout)
{
    const render::DeviceCaps& caps = m_device->deviceCaps;
    const std::string vertex = LoadShaderFragmentStage(PostProcessFragment_Vertex);
    // The layout refers to attributes by name, so the vertex text has to declare exactly these
    // inputs.
    EXPECT_NE(vertex.find("in vec3 aPos;"), std::string::npos);
    EXPECT_NE(vertex.find("in vec2 aTexCoord;"), std::string::npos);

    // Collects 13 fragment stages: four log luminance variants, four FXAA qualities and five tone
    // map operators, each labelled so a failure names its variant.
    std::vector<std::pair<std::string, std::string>> fragments;
    for (std::int32_t encoding : {0, 2}) {
        for (bool exp : {false, true})
            fragments.emplace_back("log luminance " + std::to_string(encoding) + (exp ? " exp" : ""),
                                   BuildLogLuminance4x4Source(encoding, exp, caps));
    }
    for (std::int32_t quality = 0; quality < 4; ++quality)
        fragments.emplace_back("FXAA " + std::to_string(quality), BuildFxaaSource(quality, caps));
    for (std::int32_t op = 0; op < 5; ++op) {
        // The builder supplies only the ToneMap function, so a small main is appended that calls
        // it with a varying input.
        fragments.emplace_back("tone map " + std::to_string(op),
                               Fragment(BuildToneMapOperatorSource(op) +
                                        "in vec2 vTexCoord;\nvoid main() { gl_FragColor = vec4(ToneMap(vec3(vTexCoord, "
                                        "1.0), 0.5, 0.01, 4.0, 0.5, 0.1, 8.0), 1.0); }\n"));
    }

    const kor::shared_ptr<render::VertexLayout> layout = MakePostProcessVertexLayout();
    for (const auto& [name, fragment] : fragments) {
        SCOPED_TRACE(name);
        kor::shared_ptr<render::ShaderProgram_OGL> program;
        GetOrBuildProgram(render::GetShaderProgramCache(), program, vertex, fragment, *layout);
        ASSERT_TRUE(program);
        // The program may still be building when the cache returns it, so its state is judged only
        // after it has settled.
        ASSERT_TRUE(WaitForTerminalState(*program));
        EXPECT_EQ(program->GetState(), render::ProgramState_Ready);
        if (program->GetState() == render::ProgramState_Ready) {
            // Asked only of a ready program; a location of -1 would mean the position attribute is
            // not active after linking.
            EXPECT_GE(glGetAttribLocation(program->GetGLProgram(), kPostProcessPositionAttribute), 0);
        }
    }
}

TEST_F(PostProcessProgramsTest, TheComputeLuminanceTextCompiles)
{
    const render::DeviceCaps& caps = m_device->deviceCaps;
    // Compute shaders entered core GLSL with 4.30, so lower versions skip.
    if (caps.m_glslMajor < 4 || (caps.m_glslMajor == 4 && caps.m_glslMinor < 30))
        GTEST_SKIP() << "no compute stages at GLSL " << caps.m_glslMajor << "." << caps.m_glslMinor;
    for (std::int32_t format : {16, 9}) {
        SCOPED_TRACE(format);
        // The appended main touches the shared sample array and both images, so the text must
        // declare those names with usable types. The shader is compiled only, not linked or
        // dispatched.
        const std::string text =
            render::ShaderUtils::BuildShaderHeader(caps, caps.m_glslMajor, caps.m_glslMinor, render::kGLComputeShader,
                                                   0) +
            BuildLuminanceComputeSource(format, 8) +
            "void main() { gsLogLuminanceSamples[gl_LocalInvocationIndex] = 0.0; "
            "imageStore(uTargetAvgLumTex, ivec2(0), vec4(imageLoad(uPrevAdaptedLumTex, ivec2(0)).r)); }\n";
        std::string log;
        EXPECT_TRUE(CompilePostStage(GL_COMPUTE_SHADER, text, log)) << log;
    }
}

TEST_F(PostProcessProgramsTest, AnOperatorOutsideTheTableDoesNotCompile)
{
    // The values just past either end of the valid range 0 to 4.
    for (std::int32_t op : {5, -1}) {
        SCOPED_TRACE(op);
        std::string log;
        EXPECT_FALSE(CompilePostStage(GL_FRAGMENT_SHADER,
                                      Fragment(BuildToneMapOperatorSource(op) +
                                               "void main() { gl_FragColor = vec4(ToneMap(vec3(1.0), 0.5, 0.01, 4.0, "
                                               "0.5, 0.1, 8.0), 1.0); }\n"),
                                      log));
        // Looking for the message shows that compilation stopped at the text's own error and not
        // at some unrelated mistake.
        EXPECT_NE(log.find("No tone mapping operator specified"), std::string::npos) << log;
    }
}

// The operators on the CPU, in double precision; sRGB decoding by the IEC 61966-2-1 curve.
double ReferenceLuminance(const double c[3])
{
    // The small offset keeps the result above zero for black, since operator 1 divides by it. The
    // weights sum to 1, so white gives 1.00001.
    return std::max(c[0] * 0.2125 + c[1] * 0.7154 + c[2] * 0.0721 + 0.00001, 0.00001);
}
double ReferenceSrgbToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double ReferenceCurve(int op, double x)
{
    // This curve yields display-encoded values, so they are decoded to linear. Inputs up to 0.004
    // give y = 0 and thus 0.
    if (op == 2) {
        const double y = std::max(x - 0.004, 0.0);
        return ReferenceSrgbToLinear(y * (6.2 * y + 0.5) / (y * (6.2 * y + 1.7) + 0.06));
    }
    // The subtracted constant makes the curve start at zero: for x = 0 it is 0.002 / 0.06 - 0.01 /
    // 0.3 = 0. The last return does the same with 0.004 / 0.06 - 0.02 / 0.3.
    if (op == 3)
        return (x * (0.22 * x + 0.03) + 0.002) / (x * (0.22 * x + 0.3) + 0.06) - 0.01 / 0.3;
    return (x * (0.15 * x + 0.05) + 0.004) / (x * (0.15 * x + 0.5) + 0.06) - 0.02 / 0.3;
}
void ReferenceToneMap(int op, const double c[3], double avg, double black, double white, double key, double e0,
                      double e1, double out[3])
{
    const double lum = ReferenceLuminance(c);
    // Operators 0 and 1 work on luminance. Operator 0 removes the black level before exposure and
    // clamping, operator 1 after it; e0 and e1 bound the exposed luminance here.
    if (op == 0 || op == 1) {
        const double l = op == 0 ? std::clamp(std::max(lum - black, 0.0) * key / avg, e0, e1)
                                 : std::max(std::clamp(lum * key / avg, e0, e1) - black, 0.0);
        // Luminance equal to white maps to 1: with l = white = 4 this is 4 * 1.25 / 5.
        const double scale = l * (1.0 + l / (white * white)) / (1.0 + l);
        for (int i = 0; i < 3; ++i)
            out[i] = op == 0 ? c[i] * scale : c[i] / lum * scale;
        return;
    }
    // For the remaining operators e0 and e1 bound the exposure factor itself, and the curve runs
    // per channel. The ramp test uses 0.55 / 0.4 = 1.375, inside its limits of 0.05 and 8.
    const double exposure = std::clamp(key / avg, e0, e1);
    for (int i = 0; i < 3; ++i)
        out[i] = ReferenceCurve(op, c[i] * exposure) / ReferenceCurve(op, white) - ReferenceCurve(op, black);
}

TEST_F(PostProcessProgramsTest, ToneMapOperatorsMatchTheirFormulasOnAnHdrRamp)
{
    constexpr int kRamp = 64;
    const std::string vertex = LoadShaderFragmentStage(PostProcessFragment_Vertex);
    // Inputs from 2^-6 to 2^6, tinted so that the channels differ.
    const std::string main =
        "in vec2 vTexCoord;\n"
        "void main()\n{\n"
        "   highp float v = exp2(mix(-6.0, 6.0, floor(gl_FragCoord.x) / 63.0));\n"
        "   gl_FragColor = vec4(ToneMap(vec3(v, v * 0.6, v * 1.4), 0.4, 0.01, 4.0, 0.55, 0.05, 8.0), 1.0);\n"
        "}\n";
    for (int op = 0; op < 5; ++op) {
        SCOPED_TRACE(op);
        const std::vector<float> pixels = DrawRow(vertex, Fragment(BuildToneMapOperatorSource(op) + main), kRamp);
        for (int x = 0; x < kRamp; ++x) {
            // Same input as in the shader: column 0 gives 2^-6 = 0.015625 and column 63 gives 64.
            const double v = std::exp2(-6.0 + 12.0 * x / 63.0);
            const double colour[3] = {v, v * 0.6, v * 1.4};
            double expected[3];
            ReferenceToneMap(op, colour, 0.4, 0.01, 4.0, 0.55, 0.05, 8.0, expected);
            // The tolerance is one step of an 8-bit channel, which absorbs the gap between shader
            // floats and doubles.
            for (int i = 0; i < 3; ++i)
                ASSERT_NEAR(pixels[static_cast<std::size_t>(x) * 4 + i], expected[i], 1.0 / 255.0)
                    << "x " << x << " channel " << i;
        }
    }
}

TEST_F(PostProcessProgramsTest, PackedLogLuminanceSurvivesAnRgba8Target)
{
    const std::string vertex = LoadShaderFragmentStage(PostProcessFragment_Vertex);
    const std::string fragment =
        Fragment(BuildLuminanceOutputSource(LuminanceEncoding_PackedRGBA8) +
                 "void main() { OutputLuminanceLogFloat(floor(gl_FragCoord.x) < 1.0 ? -16.0 : 15.99); }\n");
    // Through a float target the packed channels are what an 8-bit target would store, rounded.
    const std::vector<float> pixels = DrawRow(vertex, fragment, 2);
    const auto unpack = [&pixels](int x, double& packed) {
        double bytes[4];
        // Rounds each channel to the nearest multiple of 1/255, as storing it in an 8-bit target
        // would.
        for (int i = 0; i < 4; ++i)
            bytes[i] = std::round(std::clamp(pixels[static_cast<std::size_t>(x) * 4 + i], 0.0f, 1.0f) * 255.0) / 255.0;
        // Alpha carries the coarsest part and red the finest, each channel weighing 256 times less
        // than the one above it. The range -16 to 16 maps to 0 to 1, so 15.99 packs to 31.99 / 32
        // = 0.9997.
        packed = bytes[0] / 16777216.0 + bytes[1] / 65536.0 + bytes[2] / 256.0 + bytes[3];
        return (packed - 0.5) * 32.0;
    };
    double packed = 0.0;
    // The lowest value packs to zero in all four channels, so it must come back exactly, with no
    // tolerance.
    EXPECT_EQ(unpack(0, packed), -16.0);
    EXPECT_EQ(packed, 0.0);
    EXPECT_NEAR(unpack(1, packed), 15.99, 1e-4);
    EXPECT_LT(packed, 1.0);
    EXPECT_GT(packed, 0.999);
}

}  // namespace
}  // namespace kor::graphics
