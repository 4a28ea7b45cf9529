#pragma once

#include "core/io/ByteReader.h"

#include <array>
#include <cstdint>
#include <optional>

namespace kor::game {

// What the world map reads of the definition manager's world-map defaults record. Colours are
// RGBA with alpha in the low byte.
struct WorldMapDefaults {
    std::int32_t defaultAreaId = -1;
    std::uint32_t fogFillColour = 0x000000FFu;
    std::uint32_t fogEdgeColour = 0x000000FFu;
    std::uint32_t labelShadowColour = 0x000000FFu;
    // [text size 0..2][zoom index 0..4]; -1 none.
    std::array<std::array<std::int32_t, 5>, 3> fontIds{{{-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}}};
};

// Decodes the defaults file (an opcode stream ending with 0); none for an unknown opcode or a
// stream cut short.
std::optional<WorldMapDefaults> DecodeWorldMapDefaults(io::ByteReader& reader);

}  // namespace kor::game
