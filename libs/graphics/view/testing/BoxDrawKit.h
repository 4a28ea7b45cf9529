#pragma once

#include "graphics/view/Renderer.h"
#include "hal/render/RenderContext.h"
#include "hal/render/state/DrawState.h"
#include "hal/render/testing/RawGLProgram.h"

#include <GL/glew.h>

#include <string>

namespace kor::graphics::testing {

// The vertex text of a box drawn as 36 vertices with no vertex input (DrawBoxVertices): the
// declarations, then main, which starts with s, the side of the vertex's corner on each axis (-1 or
// 1), and goes on with body.
inline std::string BoxVertexText(const char* declarations, const char* body)
{
    return std::string("#version 330 core\n") + declarations +
           "const int kCorner[36] = int[36](0,1,3, 0,3,2, 4,6,7, 4,7,5, 0,4,5, 0,5,1,\n"
           "  2,3,7, 2,7,6, 0,2,6, 0,6,4, 1,5,7, 1,7,3);\n"
           "void main() {\n"
           "  int c = kCorner[gl_VertexID];\n"
           "  vec3 s = vec3((c & 1) != 0 ? 1.0 : -1.0, (c & 2) != 0 ? 1.0 : -1.0, (c & 4) != 0 ? 1.0 : -1.0);\n" +
           body + "}\n";
}

// Draws the 36 vertices of a box with program.
inline void DrawBoxVertices(Renderer& renderer, render::DrawState& drawState, const render::testing::RawGLProgram& program)
{
    render::DrawState state(drawState);
    state.GetPipelineState()->m_program = &program;
    renderer.context->DrawArrays(state, GL_TRIANGLES, 36);
    state.Release();
}

}  // namespace kor::graphics::testing
