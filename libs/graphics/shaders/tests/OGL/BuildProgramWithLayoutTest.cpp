/*
 * Builds GL programs from a vertex layout and two stage texts and asks the driver what came out.
 * The first test uses plain stage texts to show that an attribute's place in the layout becomes
 * its location, and that a bad text makes the build return false. The second assembles both stages
 * through ShaderSource with the whole feature mask set, taking the shared fragments from a small
 * table in memory.
 */
#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/ShaderSource.h"
#include "hal/render/shaders/ShaderUtils.h"
#include "hal/render/testing/ProgramTestFixture.h"
#include "hal/render/vertex/VertexLayout.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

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
    // Each attribute feeds an output, because the linker drops an unused one and
    // glGetAttribLocation would then give -1.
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
    // Places in the layout count from 0, so the seventh entry gets location 6.
    EXPECT_EQ(glGetAttribLocation(name, "aColour"), 6);

    render::ShaderProgram_OGL broken("broken");
    // Only the vertex text is bad here; the fragment text and the layout are those that worked
    // above, so the false result comes from the vertex stage.
    EXPECT_FALSE(BuildProgramWithLayout(broken, VertexText("void main() { not glsl; }\n"), fragment, layout, 0));
}

// Small stand-ins for the five mandatory fragments, each with its guard.
class MandatoryStandIns : public FragmentTexts {
public:
    // The views point into the strings of a static map, so they stay valid after the call and
    // after this object is gone. An index outside the table gives an empty view.
    std::string_view GetFragment(std::uint32_t index) override
    {
        static const std::map<std::uint32_t, std::string> texts = {
            {40, "#ifndef MATH_UTILS_INC\n#define MATH_UTILS_INC\n#define PI 3.14159265\n#endif\n"},
            {9, "#ifndef CONVERSION_UTILS_INC\n#define CONVERSION_UTILS_INC\nfloat Half(float v){return v*0.5;}\n#endif\n"},
            {55, "#ifndef PACK_UTILS_INC\n#define PACK_UTILS_INC\n#endif\n"},
            {141, "#ifndef UNPACK_UTILS_INC\n#define UNPACK_UTILS_INC\n#endif\n"},
            {100, "#ifndef MULTISAMPLE_TEXTURE_INC\n#define MULTISAMPLE_TEXTURE_INC\n#endif\n"},
        };
        auto it = texts.find(index);
        return it == texts.end() ? std::string_view() : std::string_view(it->second);
    }
};

TEST_F(BuildProgramWithLayoutTest, ProgramSourcesWithEveryDefineCompileOnTheDevice)
{
    ASSERT_TRUE(CreateContext(false));
    MandatoryStandIns fragments;
    // Every feature defined: no define may clash with the header or the mandatory block.
    const FeatureMask all(~0ull, ~0ull);
    ShaderSource vertex(render::kGLVertexShader, all, 0, fragments);
    vertex.Append("in vec3 aPos;\nvoid main()\n{\n#ifdef DEBUG_MODE\n   gl_Position = vec4(aPos * Half(2.0), 1.0);\n"
                  "#endif\n}\n");
    ShaderSource fragment(render::kGLFragmentShader, all, 0, fragments);
    fragment.Append("void main()\n{\n   gl_FragColor = vec4(PI > 3.0 ? 1.0 : 0.0, float(GRAPHICS_QUALITY_ULTRA) / 3.0, "
                    "MATERIAL_SETTINGS_TEXTURE_RESOLUTION / 128.0, 1.0);\n}\n");
    const VertexAttribute position[] = {{"aPos", 0, 2, false, 1, 0}};
    const render::VertexLayout layout(position, 1);
    render::ShaderProgram_OGL program("source");
    ASSERT_TRUE(BuildProgramWithLayout(program, vertex.GetText(), fragment.GetText(), layout, 0));
    EXPECT_TRUE(program.IsReady());
}

}  // namespace
}  // namespace kor::graphics
