/*
 * Forwards its arguments unchanged to the program's own Build and returns that result, so callers
 * need only forward declarations of the render types.
 */
#include "graphics/shaders/BuildProgramWithLayout.h"

#include "hal/render/shaders/OGL/ShaderProgram_OGL.h"
#include "hal/render/vertex/VertexLayout.h"

namespace kor::graphics {

bool BuildProgramWithLayout(render::ShaderProgram_OGL& program, std::string_view vertexText,
                            std::string_view fragmentText, const render::VertexLayout& layout, std::uint8_t flags)
{
    return program.Build(vertexText, fragmentText, layout, flags);
}

}  // namespace kor::graphics
