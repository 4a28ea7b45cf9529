#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kor::game::testing {

// A placement's transform block as the files carry it: the flags byte says which values follow.
struct PlacementTransformSpec {
    std::optional<std::array<std::int16_t, 4>> rotation;  // quaternion x, y, z, w x 32768
    std::optional<std::int16_t> x;
    std::optional<std::int16_t> z;
    std::optional<std::int16_t> y;
    std::optional<std::int16_t> uniformScale;              // x 128
    std::optional<std::array<std::int16_t, 3>> scale;      // per axis, x 128
};

// One placement of a placement file (tile in the square).
struct PlacementSpec {
    std::int32_t id = 0;
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t z = 0;
    std::uint8_t shape = 10;
    std::uint8_t rotation = 0;
    std::optional<PlacementTransformSpec> transform;
};

// Writes a placement file: placements grouped by ascending id, each block's positions ascending
// (the packed level << 12 | x << 6 | z), id and position deltas as short smarts (the id delta
// continued in 0x7FFF steps), then the closing 0.
std::vector<std::uint8_t> WritePlacementFile(std::vector<PlacementSpec> placements);

// Appends a short smart (a byte below 0x80, else two bytes + 0x8000).
void AppendPlacementSmart(std::vector<std::uint8_t>& out, std::int32_t value);

}  // namespace kor::game::testing
