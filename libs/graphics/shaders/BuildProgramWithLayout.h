#pragma once

#include <cstdint>
#include <string_view>

namespace kor::render {
class ShaderProgram_OGL;
class VertexLayout;
}  // namespace kor::render

namespace kor::graphics {

// Hands the GL layer's program the two stage texts, the layout's attributes and the build flags.
// Attribute i of the layout is bound to location i before linking. True when the program linked or
// its build went to the asynchronous builder; false when a synchronous build failed. GL thread.
bool BuildProgramWithLayout(render::ShaderProgram_OGL& program, std::string_view vertexText,
                            std::string_view fragmentText, const render::VertexLayout& layout, std::uint8_t flags);

}  // namespace kor::graphics
