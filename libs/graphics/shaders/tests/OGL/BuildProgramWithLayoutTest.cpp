#include "graphics/shaders/BuildProgramWithLayout.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/vertex/VertexLayout.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace kor::graphics {
namespace {

using BuildProgramWithLayoutTest = render::ProgramTestFixture;

TEST_F(BuildProgramWithLayoutTest, LayoutOrderIsTheAttributeLocation)
{
    ASSERT_TRUE(CreateContext(false));
    // The four-texture-coordinate start-up set: "aColour" is its seventh attribute.
    const VertexAttribute attributes[] = {{"aPos", 0, 2, false, 1, 0},
                                          {"aTexCoord0", 0, 1, false, 6, 0},
                                          {"aTexCoord1", 0, 1, false, 6, 1},
                                          {"aTexCoord2", 0, 1, false, 6, 2},
                                          {"aTexCoord3", 0, 1, false, 6, 3},
                                          {"aTexBlendWeights", 0, 3, false, 15, 0},
                                          {"aColour", 0, 3, false, 11, 0}};
    const render::VertexLayout layout(attributes, 7);
    const std::string vertex = VertexText(
        "in vec3 aPos;\nin vec2 aTexCoord0;\nin vec2 aTexCoord1;\nin vec2 aTexCoord2;\nin vec2 aTexCoord3;\n"
        "in vec4 aTexBlendWeights;\nin vec4 aColour;\nout vec4 vColour;\n"
        "void main()\n{\n   vec2 t = aTexCoord0 + aTexCoord1 + aTexCoord2 + aTexCoord3;\n"
        "   vColour = aColour + aTexBlendWeights * t.x * t.y;\n   gl_Position = vec4(aPos, 1.0);\n}\n");
    const std::string fragment = FragmentText("in vec4 vColour;\nvoid main()\n{\n   gl_FragColor = vColour;\n}\n");

    render::ShaderProgram_OGL program("layout");
    ASSERT_TRUE(BuildProgramWithLayout(program, vertex, fragment, layout, 0));
    ASSERT_TRUE(program.IsReady());
    const GLuint name = program.GetGLProgram();
    EXPECT_EQ(glGetAttribLocation(name, "aPos"), 0);
    EXPECT_EQ(glGetAttribLocation(name, "aColour"), 6);

    render::ShaderProgram_OGL broken("broken");
    EXPECT_FALSE(BuildProgramWithLayout(broken, VertexText("void main() { not glsl; }\n"), fragment, layout, 0));
}

}  // namespace
}  // namespace kor::graphics
