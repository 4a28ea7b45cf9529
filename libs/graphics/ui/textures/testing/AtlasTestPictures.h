#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kor::render {
class Texture_OGL;
}

namespace kor::graphics::testing {

// Level level of a 2-D texture read back as RGBA8 (compressed levels decoded by the driver); the
// calling thread's context must see the texture.
std::vector<std::uint8_t> ReadTextureLevel(const render::Texture_OGL& texture, std::int32_t level, std::int32_t& width,
                                           std::int32_t& height);
// Writes width x height RGBA8 pixels as a PNG under the test output folder ($TEST_UNDECLARED_OUTPUTS_DIR,
// else the working folder); returns the path, empty when it could not be written.
std::string WriteFailurePicture(const std::string& name, std::int32_t width, std::int32_t height,
                                const std::vector<std::uint8_t>& rgba);

}  // namespace kor::graphics::testing
