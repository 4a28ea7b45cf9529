/*
 * Checks shader snippets against results worked out on the CPU, and uniform blocks against fixed
 * byte layouts, on a real GL context. The two formula tests wrap a snippet in a small fragment
 * main, draw it through DrawCentre and compare the centre pixel, so results reach the test as
 * bytes from 0 to 255. The two block tests only build a program and ask GL for the block's size,
 * and in one case for member offsets; they draw nothing. Each test creates its context first,
 * because program building and GL queries need a current one.
 */
#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/ShaderSnippets.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/vertex/VertexLayout.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kor::graphics {
namespace {

class ShaderSnippetsGLTest : public render::ProgramTestFixture {
protected:
    // The centre pixel of the viewport triangle drawn with the fragment body after the snippet.
    std::array<int, 4> DrawCentre(const std::string& snippet, const std::string& body)
    {
        const VertexAttribute position[] = {{"aPosition", 0, 1, false, 1, 0}};
        const render::VertexLayout layout(position, 1);
        render::ShaderProgram_OGL program("snippet");
        const std::string fragment = FragmentText(snippet + "\nvoid main()\n{\n" + body + "}\n");
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
        // stand in a function that returns an array. The assembled text goes into the message to
        // show what failed to build.
        EXPECT_TRUE(BuildProgramWithLayout(program, ColourVertexText(), fragment, layout, 0)) << fragment;
        const std::vector<std::uint8_t> pixels = Draw(program);
        // Four bytes per pixel: half the height in whole rows, then half a row, gives the centre
        // pixel's first byte.
        const std::size_t at = (static_cast<std::size_t>(kHeight / 2) * kWidth + kWidth / 2) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    }
};

TEST_F(ShaderSnippetsGLTest, HDRScaleMatchesItsFormula)
{
    ASSERT_TRUE(CreateContext(false));
    // rgb x (1 + ratio x 31), alpha unchanged.
    for (double ratio : {0.0, 1.0 / 31.0, 0.05}) {
        // A ratio of 1/31 doubles the colour to 0.5, 0.2, 0.1, and 0.05 scales it by 2.55.
        const double scale = 1.0 + ratio * 31.0;
        const auto pixel = DrawCentre(ShaderSnippets::HDRScaleFunction(),
                                      "   gl_FragColor = HDRScale(vec4(0.25, 0.1, 0.05, 0.5), " +
                                          std::to_string(ratio) + ");\n");
        const double expected[4] = {0.25 * scale, 0.1 * scale, 0.05 * scale, 0.5};
        // Red 0.25 x 2.55 = 0.6375 is expected as byte 163. The one step of tolerance covers
        // values that fall between two bytes, such as alpha 0.5 at 127.5.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(pixel[c], std::round(std::min(1.0, expected[c]) * 255.0), 1.0) << ratio << " channel " << c;
    }
}

TEST_F(ShaderSnippetsGLTest, UnpackShadowCascadeIndexMatchesItsFormula)
{
    ASSERT_TRUE(CreateContext(false));
    // The integer part of (1 - index) x 4 + 1/16: stored fractions round to their cascade.
    for (double index : {1.0, 0.75, 0.7, 0.5, 0.26, 0.24, 0.0}) {
        // 0.7 gives 1.2625 and so cascade 1, the same as the exact 0.75; 0.26 and 0.24 both give
        // 3, and 0.0 gives 4.
        const int expected = static_cast<int>((1.0 - index) * 4.0 + 0.0625);
        // Each index is worth 50 steps of red, so neighbours stay apart despite the tolerance, and
        // the highest, 4, still fits a byte at 200.
        const auto pixel = DrawCentre(ShaderSnippets::UnpackShadowCascadeIndexFunction(),
                                      "   gl_FragColor = vec4(float(UnpackShadowCascadeIndex(" + std::to_string(index) +
                                          ")) * 50.0 / 255.0, 0.0, 0.0, 1.0);\n");
        EXPECT_NEAR(pixel[0], expected * 50, 1) << index;
    }
}

TEST_F(ShaderSnippetsGLTest, VertexTransformDataIsTheFixed7568ByteBlock)
{
    ASSERT_TRUE(CreateContext(false));
    const VertexAttribute position[] = {{"aPosition", 0, 1, false, 1, 0}};
    const render::VertexLayout layout(position, 1);
    // Every member is read, so that none is optimised away.
    const std::string vertex =
        VertexText(ShaderSnippets::VertexTransformDataBlock() +
                   "in vec2 aPosition;\nout vec4 vColour;\nvoid main()\n{\n"
                   "   vColour = uBoneTransforms[int(aPosition.x) + 386] + uLabelDeltas[int(aPosition.y) + 64] +\n"
                   "             uBillboardLabelTransforms[int(aPosition.x) + 19] +\n"
                   "             vec4(uSmoothSkinning, uVertexTransformData_Spare1, uVertexTransformData_Spare2,\n"
                   "                  uVertexTransformData_Spare3);\n"
                   "   gl_Position = vec4(aPosition, 0.0, 1.0);\n}\n");
    const std::string fragment = FragmentText("in vec4 vColour;\nvoid main()\n{\n   gl_FragColor = vColour;\n}\n");
    render::ShaderProgram_OGL program("skinning block");
    ASSERT_TRUE(BuildProgramWithLayout(program, vertex, fragment, layout, 0)) << vertex;
    const GLuint name = program.GetGLProgram();
    const GLuint block = glGetUniformBlockIndex(name, "VertexTransformData");
    ASSERT_NE(block, GL_INVALID_INDEX);
    GLint size = 0;
    glGetActiveUniformBlockiv(name, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    EXPECT_EQ(size, 7568);
    const char* members[] = {"uBoneTransforms[0]", "uLabelDeltas[0]", "uBillboardLabelTransforms[0]", "uSmoothSkinning"};
    GLuint indices[4];
    glGetUniformIndices(name, 4, members, indices);
    GLint offsets[4] = {-1, -1, -1, -1};
    glGetActiveUniformsiv(name, 4, indices, GL_UNIFORM_OFFSET, offsets);
    // The offsets follow from 16-byte elements: 387 bone vectors end at 6192, 65 label deltas at
    // 7232 and 20 billboard vectors at 7552. The last four floats bring the block to 7568, and the
    // shader's indices 386, 64 and 19 are the arrays' last elements.
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 6192);
    EXPECT_EQ(offsets[2], 7232);
    EXPECT_EQ(offsets[3], 7552);
}

// The sun's shadow constants as the programs declare them: Mesa lays the block out in std140 at the
// 720 bytes the effect uploads.
TEST_F(ShaderSnippetsGLTest, SunlightShadowsIsThe720ByteBlock)
{
    ASSERT_TRUE(CreateContext(false));
    const VertexAttribute position[] = {{"aPosition", 0, 1, false, 1, 0}};
    const render::VertexLayout layout(position, 1);
    const std::string fragment = FragmentText(ShaderSnippets::SunlightShadowsBlock() +
                                              "void main()\n{\n   gl_FragColor = uCascadeSplitSelectionFlags + "
                                              "vec4(uLowShadowQualityDepth);\n}\n");
    render::ShaderProgram_OGL program("sun shadow block");
    ASSERT_TRUE(BuildProgramWithLayout(program, ColourVertexText(), fragment, layout, 0)) << fragment;
    const GLuint name = program.GetGLProgram();
    const GLuint block = glGetUniformBlockIndex(name, "SunlightShadows");
    ASSERT_NE(block, GL_INVALID_INDEX);
    GLint size = 0;
    glGetActiveUniformBlockiv(name, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    EXPECT_EQ(size, 720);
}

}  // namespace
}  // namespace kor::graphics
