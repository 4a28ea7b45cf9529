#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kor::game::testing {

// One zone of a square's zone file.
struct ZoneFields {
    std::int8_t tileX = 0;
    std::int8_t tileZ = 0;
    std::int8_t sizeX = 1;
    std::int8_t sizeZ = 1;
    std::int16_t height = 0;
    std::array<float, 3> axis{0.0f, 1.0f, 0.0f};
    float angle = 0.0f;  // turns
    std::uint16_t value = 0;
    std::int8_t directionX = 0;
    std::int8_t directionZ = 50;
    std::uint16_t environmentId = 0;
};

// A zone file: the count byte, then 28 bytes a zone (big-endian).
std::vector<std::uint8_t> WriteZoneFile(const std::vector<ZoneFields>& zones);

}  // namespace kor::game::testing
