#pragma once

#include <cstdint>

namespace kor::render {

// glUniformBlockBinding on the calling thread's context: the program's block blockIndex reads
// uniform-buffer binding point binding.
void BindUniformBlock(std::uint32_t program, std::int32_t blockIndex, std::uint32_t binding);

}  // namespace kor::render
