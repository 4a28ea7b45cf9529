#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kor::game::testing {

using AreaBytes = std::vector<std::uint8_t>;

// One rectangle as the details file writes it: level, source x1 y1 x2 y2, display x1 y1 x2 y2.
struct AreaRectSpec {
    std::uint8_t level = 0;
    std::uint16_t sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;
    std::uint16_t dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
};

// The details file of an area (big-endian, names written as Windows-1252 bytes as given).
struct AreaDetailsSpec {
    std::string internalName = "area";
    std::string displayName = "Area";
    std::uint32_t defaultPosition = 0xFFFFFFFFu;
    std::uint32_t background = 0xFFFFFFFFu;
    std::uint8_t visible = 1;
    std::uint8_t defaultZoom = 100;
    std::vector<AreaRectSpec> rects;
    // Written as the count in place of rects.size() when set (the high byte is not read).
    std::int32_t countField = -1;
};
AreaBytes MakeAreaDetails(const AreaDetailsSpec& spec);

// A layout file with the given numbers of square and chunk mappings (filled with their index).
AreaBytes MakeAreaLayout(std::uint16_t squares = 0, std::uint16_t chunks = 0, std::uint8_t trailA = 0,
                         std::uint8_t trailB = 0);

// One entry of an element-position file.
struct ElementPositionSpec {
    std::uint32_t packed = 0;
    std::uint16_t elementId = 0;
    std::uint8_t access = 0;
};
AreaBytes MakeElementPositions(const std::vector<ElementPositionSpec>& entries);

}  // namespace kor::game::testing
