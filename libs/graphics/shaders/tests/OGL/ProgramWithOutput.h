#pragma once

#include "graphics/shaders/BuildProgramWithLayout.h"
#include "graphics/shaders/ProgramTypes.h"
#include "graphics/shaders/ShaderProgram.h"

#include <string>
#include <string_view>

namespace kor::graphics::testing {

// Builds program from its type's sources for its mask with the fragment main's last colour write
// replaced by output (a statement without its semicolon, "gl_FragColor = ..."), so that a test
// reads what the program sees. fragment receives the text built, for failure messages. False when
// the type is unknown, the fragment writes no colour or the program does not link.
inline bool BuildProgramWithOutput(ShaderProgram& program, const render::VertexLayout& layout, std::string_view output,
                                   std::string& fragment)
{
    const ProgramTypeEntry* type = FindProgramType(program.type);
    if (type == nullptr)
        return false;
    const SourceContext sources = SourceContext::FromDevice();
    std::string vertex;
    fragment.clear();
    type->vertex->BuildSource(vertex, program.mask, 0, sources);
    type->fragment->BuildSource(fragment, program.mask, 0, sources);
    const std::size_t at = fragment.rfind("gl_FragColor");
    const std::size_t end = at == std::string::npos ? at : fragment.find(';', at);
    if (end == std::string::npos)
        return false;
    fragment.replace(at, end - at, output);
    return BuildProgramWithLayout(program.gl, vertex, fragment, layout, 0) && program.gl.IsReady();
}

}  // namespace kor::graphics::testing
