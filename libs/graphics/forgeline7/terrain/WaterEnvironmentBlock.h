#pragma once

#include <array>
#include <cstdint>

namespace kor::graphics {

// The lighting and fog values a water surface carries of its own, laid out as the environment
// settings are, with the fog distance last. The water and environment code fill and read it; a new
// block holds the environment's defaults.
struct WaterEnvironmentBlock {
    // One entry of a gradient table.
    struct GradientEntry {
        std::uint8_t enabled = 1;
        std::array<float, 7> values{1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f};
        std::uint64_t reference = 0;
    };

    std::array<std::array<GradientEntry, 3>, 2> gradients{};
    float blend = 0.25f;
    std::array<std::uint64_t, 3> references{};
    std::array<float, 5> scales{1.0f, 0.0f, -1.0f, 0.0f, 1.0f};
    std::array<std::array<std::uint8_t, 16>, 3> colourGroups{};
    std::array<std::uint64_t, 4> textureReferences{};
    float intensity = 1.0f;
    std::uint32_t intensitySpare = 0;
    std::array<std::uint64_t, 2> mapReferences{};
    std::uint8_t active = 1;
    std::uint64_t activeReference = 0;
    std::int32_t activeIndex = 0;
    std::array<float, 15> parameters{45.0f, 75.0f, 300.0f, 0.616f, 0.616f, 0.616f, 5.0f,   0.18f,
                                     2400.0f, 3.0f, 100.0f, 200.0f, 700.0f, 2300.0f, 50.0f};
};

}  // namespace kor::graphics
