#pragma once

#include "graphics/ui/textures/MaterialDefinitions.h"

#include <array>
#include <cstdint>

namespace kor::graphics {

// A material's 3 x 4 texel slot in an atlas's settings texture, as the scene shaders decode it.
// Word k (bytes 4k .. 4k + 3, big-endian) is texel (k mod 3, k div 3); its bytes are R, G, B, A.
//   word 0      cells of textures 0 and 1 (atlas)
//   word 1      R, G cell of texture 2 (atlas); B, A emissive scale
//   word 2      R, G, B texture sizes in cells (atlas); A wrapping bits
//   word 3      uvAnimation offset codes
//   word 4      specular (16 bits), normal scale (16 bits)
//   word 5      emissive colour R, G, B, and A 255 when there is one
//   word 6      refraction: R below 1, G 1 to 3, B, A 0 to 10
//   word 7      R non-metal specular, G, B fresnel exponent, A ninth bits of the cells (atlas)
//   words 8, 9  offset codes of the viewport-map UV scale and animation
//   words 10, 11 zero
struct MaterialSettingsBlock {
    std::array<std::uint8_t, 48> bytes{};
    std::uint8_t extended = 0;
};

// Clears the block and writes the definition's words; the atlas adds the placement bytes (0..5,
// 8..10 and 31) later. Values outside what a word holds are clamped to its ends. Always true.
bool PackMaterialSettings(MaterialSettingsBlock& block, const MaterialDefinition& definition);

// The code of an offset in -2 .. 2 (clamped): (v + 2) x 0.25 x 65535.
std::uint16_t OffsetCode(float value);

}  // namespace kor::graphics
