#pragma once

#include <cstdint>
#include <string>

namespace kor::graphics {

// The whole text of one program stage made of one stored fragment: the device's GLSL header for
// the stage (vertex, fragment or compute, with the header options), then the fragment's text. Any
// other stage gives an empty text.
std::string BuildShaderStageSource(std::int32_t fragmentIndex, std::uint16_t stage, std::int32_t headerOptions);

}  // namespace kor::graphics
