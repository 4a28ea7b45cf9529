#pragma once

#include <array>
#include <cstdint>

namespace kor::config {
struct ColourDefaults;
}

namespace kor::game {

// What the world map reads of the definition manager's world-map defaults record (defaults file
// 10). Colours are RGBA with alpha in the low byte.
struct WorldMapDefaults {
    std::int32_t defaultAreaId = -1;
    std::uint32_t fogFillColour = 0x000000FFu;
    std::uint32_t fogEdgeColour = 0x000000FFu;
    std::uint32_t labelShadowColour = 0x000000FFu;
    // [text size 0..2][zoom index 0..4]; -1 none.
    std::array<std::array<std::int32_t, 5>, 3> fontIds{{{-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}}};
};

// The world map's share of the decoded defaults file 10: default area id (opcode 1), fog fill (2),
// fog edge (3) and label shadow (7) colours, and the 15 font ids.
WorldMapDefaults ToWorldMapDefaults(const config::ColourDefaults& record);

}  // namespace kor::game
