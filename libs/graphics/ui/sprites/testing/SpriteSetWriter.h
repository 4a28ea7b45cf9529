#pragma once

#include <cstdint>
#include <vector>

namespace kor::graphics::testing {

// One sprite of a palette-form set; indexes and alphas are in the order the flags select
// (bit 0 set: column-major), alphas only with flag bit 1.
struct PaletteSprite {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t flags = 0;
    std::vector<std::uint8_t> indexes;
    std::vector<std::uint8_t> alphas;
};

// A palette-form sprite-set file: palette holds entries 1 to P as 0xRRGGBB.
std::vector<std::uint8_t> WritePaletteSet(std::uint16_t canvasWidth, std::uint16_t canvasHeight,
                                          const std::vector<std::uint32_t>& palette,
                                          const std::vector<PaletteSprite>& sprites);

// A true-colour sprite-set file: each sprite's R, G, B triplets row-major, then its alphas (written
// only when alphaFlag is 1).
struct TrueColourSprite {
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> alphas;
};
std::vector<std::uint8_t> WriteTrueColourSet(std::uint8_t format, std::uint8_t alphaFlag, std::uint16_t width,
                                             std::uint16_t height, const std::vector<TrueColourSprite>& sprites);

}  // namespace kor::graphics::testing
