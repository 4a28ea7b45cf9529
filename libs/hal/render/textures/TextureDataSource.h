#pragma once

#include <array>
#include <cstdint>

namespace kor::render {

// The texels a texture upload reads, with three values for the GL layer kept in the order given
// (the point-light grid hands its texel buffer and three zeros; the layer reads the texels).
struct TextureDataSource {
    TextureDataSource(const void* texels, std::int32_t first, std::int32_t second, std::int32_t third)
        : data(texels), values{first, second, third}
    {
    }

    const void* data;
    std::array<std::int32_t, 3> values;
};

}  // namespace kor::render
