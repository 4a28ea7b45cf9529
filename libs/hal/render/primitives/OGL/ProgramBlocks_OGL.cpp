/*
 * Points a program's uniform block at a binding, skipping program 0 and negative (not found) block
 * indices.
 */
#include "hal/render/primitives/OGL/ProgramBlocks_OGL.h"

#include <GL/glew.h>

namespace kor::render {

void BindUniformBlock(std::uint32_t program, std::int32_t blockIndex, std::uint32_t binding)
{
    if (program != 0 && blockIndex >= 0)
        glUniformBlockBinding(program, static_cast<GLuint>(blockIndex), binding);
}

}  // namespace kor::render
