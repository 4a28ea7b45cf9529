#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kor::game::testing {

// One point-light record of a square's light file, field by field as stored.
struct LightSpec {
    std::uint8_t flags = 0;  // bits 0-2 level, 3 extends above, 4 extends below
    std::uint16_t x = 0;
    std::uint16_t z = 0;
    std::uint16_t height = 0;
    std::uint8_t r = 0;
    std::vector<std::uint16_t> rows;  // 2r + 1 words; missing ones are full rows
    std::uint16_t colour = 0;
    std::uint8_t animation = 0;        // bits 0-4 mode, 5-7 phase offset
    std::int16_t recordValue = -1;
    std::uint16_t animationDefinition = 0;  // written only for mode 31
    float intensity = 15.0f;
    float falloff = 3.5f;
    float wrap = 0.0f;
    std::uint8_t castsShadow = 0;
    float shadowStrength = 1.0f;
    std::uint8_t lit = 1;
    std::array<float, 4> volumetric{0.0f, 0.75f, 0.5f, 0.5f};
    std::array<std::int16_t, 3> volumetricOffset{};
    std::uint8_t volumetricFlags = 6;
};

// The record's bytes.
void AppendLightRecord(std::vector<std::uint8_t>& out, const LightSpec& light);
// A light file: the count byte, then the records.
std::vector<std::uint8_t> WriteLightFile(const std::vector<LightSpec>& lights);

}  // namespace kor::game::testing
