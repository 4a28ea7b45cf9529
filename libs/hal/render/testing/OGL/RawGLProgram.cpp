/*
 * Builds a GL program directly from two source texts, turning compile and link errors into test
 * failures. Build replaces the program held in m_name, and Delete ends it; both need a current GL
 * context.
 */
#include "hal/render/testing/RawGLProgram.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

namespace kor::render::testing {
namespace {
// A failed compile is reported but does not stop the test: the shader is returned all the same,
// and the link then fails too.
GLuint CompileShader(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        ADD_FAILURE() << "shader compile failed: " << log;
    }
    return shader;
}
}  // namespace

// Positions come from gl_VertexID, so drawing three vertices needs no vertex buffer.
const char* const kCoveringTriangleVertexText =
    "#version 330 core\n"
    "void main() {\n"
    "  vec2 p[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));\n"
    "  gl_Position = vec4(p[gl_VertexID], 0.0, 1.0);\n"
    "}\n";

void RawGLProgram::Build(const char* vertex, const char* fragment)
{
    Delete();
    const GLuint vs = CompileShader(GL_VERTEX_SHADER, vertex);
    const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, fragment);
    m_name = glCreateProgram();
    glAttachShader(m_name, vs);
    glAttachShader(m_name, fs);
    glLinkProgram(m_name);
    GLint linked = 0;
    glGetProgramiv(m_name, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    // Attached shaders are only marked here and go with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
}

void RawGLProgram::Delete()
{
    if (m_name)
        glDeleteProgram(m_name);
    m_name = 0;
}

}  // namespace kor::render::testing
