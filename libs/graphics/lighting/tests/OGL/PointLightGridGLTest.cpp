// The point-light grid's texture on the test display's GL context: after a rebuild its 256 x 128
// RGBA8 texels read back equal to the CPU image, and the forward programs' lighting term read from it
// lights a ground patch as a CPU reference does.
#include "graphics/lighting/PointLightGrid.h"
#include "graphics/lighting/testing/PointLightTermReference.h"
#include "graphics/shaders/ShaderSnippets.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "hal/render/RenderDevice.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/testing/RawGLProgram.h"
#include "hal/render/textures/OGL/Texture_OGL.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kor::graphics {
namespace {

class PointLightGridGLTest : public render::ProgramTestFixture {};

// Reads level 0 of the texture back from GL. GL writes the whole level without knowing the
// buffer's size, so the buffer must hold 256 * 128 * 4 = 131072 bytes. The call binds on whichever
// unit is active and leaves that unit with no 2D texture bound.
std::vector<std::uint8_t> ReadGridTexels(const render::Texture_OGL& texture)
{
    std::vector<std::uint8_t> pixels(PointLightGrid::kImageBytes);
    glBindTexture(GL_TEXTURE_2D, texture.GetGLName());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

TEST_F(PointLightGridGLTest, TheUploadedTextureReadsBackAsTheImage)
{
    ASSERT_TRUE(CreateContext(false));
    PointLightGrid grid;
    grid.CreateTexture(nullptr, 50, 50);
    ASSERT_TRUE(grid.texture);
    ASSERT_NE(grid.texture->GetGLName(), 0u);
    EXPECT_EQ(grid.GetName(), "PointLightGrid (50,50)");
    EXPECT_EQ(ReadGridTexels(*grid.texture), std::vector<std::uint8_t>(PointLightGrid::kImageBytes, 0));

    std::vector<std::vector<std::uint32_t>> rows(200);
    std::vector<PointLightGridInput> lights(200);
    // 7 and 13 share no factor with 64, so the lights spread over 64 different tiles before
    // repeating. Light i + 64 returns to the tile and level of light i, which stacks several
    // numbers in one texel, and lights near tile 0 or 63 have their 5 x 5 footprints cut at the
    // square's edge.
    for (std::size_t i = 0; i < lights.size(); ++i) {
        rows[i].assign(5, 5);
        PointLightGridInput& light = lights[i];
        light.footprint = rows[i];
        light.x = static_cast<float>((i * 7) % 64) * 512.0f;
        light.z = static_cast<float>((i * 13) % 64) * 512.0f;
        light.level = static_cast<std::int32_t>(i % 4);
        light.position[0] = 1638400.0f + light.x;
        light.position[1] = static_cast<float>(i);
        light.position[2] = 1638400.0f + light.z;
        light.radius = 1280.0f;
        light.colour[0] = static_cast<float>(i % 255) / 255.0f;
        light.colour[3] = 1.0f;
    }
    ASSERT_TRUE(grid.Rebuild(50, 50, lights, 150));
    glFinish();
    const std::vector<std::uint8_t> read = ReadGridTexels(*grid.texture);
    EXPECT_EQ(0, std::memcmp(read.data(), grid.GetImage()->texels, PointLightGrid::kImageBytes));
    grid.ReleaseTexture(50, 50);
}


// A ground patch 5,120 wide around the middle of square (50, 50), seen straight from above, shaded by
// the forward programs' point-light term alone. One light of reach 2,000 at height 200 above the
// middle, footprint 5 x 5 tiles: inside the footprint each pixel equals colour x (1 - d / r) x the
// cosine to the light (falloff 1); outside it nothing is lit.
TEST_F(PointLightGridGLTest, TheForwardLightingTermLightsTheGroundInsideTheFootprint)
{
    ASSERT_TRUE(CreateContext(false));
    constexpr float kOrigin = testing::kReferenceSquareOrigin;
    constexpr float kMiddle = testing::kReferenceSquareMiddle;
    // The patch covers 13824..18944 from the square's corner on each axis, while tiles 30..34
    // cover 15360..17920. The light sits at 16384, the near edge of tile 32, so the footprint
    // reaches 1024 units to one side of it and 1536 to the other.
    constexpr float kHalf = 2560.0f;
    constexpr float kRadius = 2000.0f;
    constexpr float kHeight = 200.0f;
    const float colour[3] = {1.0f, 0.5f, 0.25f};

    PointLightGrid grid;
    ASSERT_TRUE(testing::RebuildWithOneMiddleLight(grid, kHeight, kRadius, colour));
    PointLightIndicesEffect values(nullptr);
    const float intensity[1] = {1.0f};
    values.SetLightValues(intensity);

    // Both macros expand to nothing, so what the snippets wrap in them is declared as plain
    // uniforms. These declarations come first because GLSL needs a name declared before it is
    // used.
    const std::string head = "#version 330 core\n"
                             "#define UNIFORM_BUFFER_BEGIN(name)\n"
                             "#define UNIFORM_BUFFER_END\n"
                             "uniform highp vec4 uPointLightData[32];\n"
                             "uniform sampler2D uPointLightIndicesMap;\n";
    const std::string fragment = head + ShaderSnippets::PointLightIndicesDefines(SourceCapabilities{}) +
                                 "in vec3 vWorld;\n"
                                 "out vec4 colour;\n"
                                 "void main() {\n"
                                 "  colour = vec4(PointLightIndicesLighting(vWorld, vec3(0.0, 1.0, 0.0), 0), 1.0);\n"
                                 "}\n";
    // Builds a full-screen quad from gl_VertexID alone: vertices 0..3 become (-1,-1), (1,-1),
    // (-1,1) and (1,1), which a triangle strip joins into two triangles. World x grows with
    // picture x and world z with picture y, the mapping the pixel loop relies on.
    const std::string vertex = "#version 330 core\n"
                               "uniform vec3 uMiddle;\n"
                               "uniform float uHalf;\n"
                               "out vec3 vWorld;\n"
                               "void main() {\n"
                               "  vec2 s = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);\n"
                               "  vWorld = uMiddle + vec3(s.x, 0.0, s.y) * uHalf;\n"
                               "  gl_Position = vec4(s, 0.0, 1.0);\n"
                               "}\n";
    render::testing::RawGLProgram program;
    program.Build(vertex.c_str(), fragment.c_str());
    const GLuint name = program.GetGLName();
    ASSERT_NE(name, 0u);
    // The same term with the shadow lookup compiled in (a light without a caster skips it).
    {
        // This variant is just built and deleted, so it checks that the shadow code compiles and
        // links beside the lighting term; nothing is drawn with it.
        const std::string shadowed = head + "#define POINT_LIGHT_SHADOWS 1\n" + ShaderSnippets::PointLightShadowsBlock() +
                                     ShaderSnippets::PointLightShadowFunctions(SourceCapabilities{}) +
                                     ShaderSnippets::PointLightIndicesDefines(SourceCapabilities{}) +
                                     "in vec3 vWorld;\nout vec4 colour;\nvoid main() {\n"
                                     "  colour = vec4(PointLightIndicesLighting(vWorld, vec3(0.0, 1.0, 0.0), 0), 1.0);\n}\n";
        render::testing::RawGLProgram withShadows;
        withShadows.Build(vertex.c_str(), shadowed.c_str());
        EXPECT_NE(withShadows.GetGLName(), 0u);
        withShadows.Delete();
    }

    // glUniform calls act on the program in use, so it is selected first. uPointLightData takes 32
    // vec4s, which means m_table must hold at least 128 floats.
    glUseProgram(name);
    glUniform3f(glGetUniformLocation(name, "uMiddle"), kMiddle, 0.0f, kMiddle);
    glUniform1f(glGetUniformLocation(name, "uHalf"), kHalf);
    glUniform4fv(glGetUniformLocation(name, "uPointLightData"), 32, values.m_table.data());
    glUniform1i(glGetUniformLocation(name, "uPointLightIndicesMap"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, grid.texture->GetGLName());
    constexpr int kSide = 64;
    GLuint picture = 0, framebuffer = 0, vertexArray = 0;
    glGenTextures(1, &picture);
    // The render target is bound on unit 1 so the grid texture stays on unit 0, where the shader
    // samples it. Binding it on unit 0 would make the draw read the picture it is writing.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, picture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture, 0);
    // A core profile context refuses to draw without a bound vertex array, even though this draw
    // has no attributes.
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glViewport(0, 0, kSide, kSide);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    // Blue fails the comparison wherever the quad leaves a pixel uncovered, since the reference
    // expects at most a quarter of full blue.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide * kSide * 4), 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vertexArray);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &picture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    program.Delete();

    // Pixels within one pixel (80 units) of a tile edge are left out.
    constexpr float kPixel = 2.0f * kHalf / kSide;
    // Counted so that the loop can't pass by comparing only black pixels or by skipping nearly
    // everything; both kinds must turn up more than 100 times.
    int lit = 0;
    int dark = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Half a pixel is added to take the pixel's centre. Pixel 33 lies at 16384 + 120 from
            // the corner and is kept; pixel 32 is 40 units from a tile edge, under the margin of
            // 80, and is skipped.
            const float wx = kMiddle - kHalf + (static_cast<float>(x) + 0.5f) * kPixel;
            const float wz = kMiddle - kHalf + (static_cast<float>(y) + 0.5f) * kPixel;
            float amount = 0.0f;
            if (!testing::PointLightTermOnSurface(wx, wz, kOrigin, kOrigin, kMiddle, kMiddle, kHeight, kRadius,
                                                  testing::kReferenceFirstTile, testing::kReferenceLastTile, kPixel,
                                                  amount))
                continue;
            const std::uint8_t* p = &pixels[static_cast<std::size_t>((y * kSide + x) * 4)];
            for (int c = 0; c < 3; ++c) {
                // RGBA8 clamps at 1, so the reference does too. At 120 units from the light on
                // both axes, d = sqrt(14400 + 14400 + 40000) = 262.3 and amount = 0.869 * 0.762 =
                // 0.662, so red should be 169 of 255, give or take 2.
                const int expected = static_cast<int>(std::lround(std::min(colour[c] * amount, 1.0f) * 255.0f));
                EXPECT_LE(std::abs(static_cast<int>(p[c]) - expected), 2)
                    << "pixel " << x << "," << y << " channel " << c;
            }
            (amount > 0.05f ? lit : dark) += 1;
        }
    }
    EXPECT_GT(lit, 100);
    EXPECT_GT(dark, 100);
    grid.ReleaseTexture(50, 50);
}

}  // namespace
}  // namespace kor::graphics
