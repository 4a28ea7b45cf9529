#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kor::graphics::pngfiles {

// One PNG file to write: samples are the raw values for the colour type and depth (one value per
// channel, or per palette index), row-major, unpacked; 16-bit samples use the full range.
struct PngSpec {
    std::string name;
    int width = 0;
    int height = 0;
    int colourType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint32_t> samples;
    std::vector<std::uint8_t> palette;  // R, G, B per entry
    std::vector<std::uint8_t> paletteAlphas;
    bool hasTransparentColour = false;
    std::uint16_t transparentGrey = 0;
    std::uint16_t transparentRgb[3] = {};
};

// The file libpng writes for spec.
std::vector<std::uint8_t> WritePng(const PngSpec& spec);

// A table of files covering every colour type and depth, with and without transparency, and an
// interlaced pair; samples from a fixed seed.
std::vector<PngSpec> PngCases();

}  // namespace kor::graphics::pngfiles
