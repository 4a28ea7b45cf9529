#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kor {

// One graphics preset: a value for each graphics option it sets, in this order, and the
// "CustomPlayerModelCount" value that the preferences apply with it.
struct GraphicsPreset {
    std::int32_t antialiasingMode = 0;
    std::int32_t antialiasingQuality = 0;
    std::int32_t bloom = 0;
    std::int32_t dof = 0;
    std::int32_t drawDistance = 0;
    std::int32_t lightingQuality = 0;
    std::int32_t shadows = 0;
    std::int32_t shadowQuality = 0;
    std::int32_t texturing = 0;
    std::int32_t reflections = 0;
    std::int32_t ambientOcclusion = 0;
    std::int32_t anisotropicFiltering = 0;
    std::int32_t volumetricLighting = 0;
    std::int32_t groundDecor = 0;
    std::int32_t smoothClipFade = 0;
    std::int32_t canopyCutout = 0;
    std::int32_t entityHighlights = 0;
    std::int32_t particleQuality = 0;
    std::int32_t customPlayerModelCount = 0;

    bool operator==(const GraphicsPreset&) const = default;
};

// The fields in record order, for code that walks a record.
inline constexpr std::array<std::int32_t GraphicsPreset::*, 19> kPresetFields = {
    &GraphicsPreset::antialiasingMode,   &GraphicsPreset::antialiasingQuality,  &GraphicsPreset::bloom,
    &GraphicsPreset::dof,                &GraphicsPreset::drawDistance,         &GraphicsPreset::lightingQuality,
    &GraphicsPreset::shadows,            &GraphicsPreset::shadowQuality,        &GraphicsPreset::texturing,
    &GraphicsPreset::reflections,        &GraphicsPreset::ambientOcclusion,     &GraphicsPreset::anisotropicFiltering,
    &GraphicsPreset::volumetricLighting, &GraphicsPreset::groundDecor,          &GraphicsPreset::smoothClipFade,
    &GraphicsPreset::canopyCutout,       &GraphicsPreset::entityHighlights,     &GraphicsPreset::particleQuality,
    &GraphicsPreset::customPlayerModelCount,
};

// Field index in record order (0 antialiasingMode ... 18 customPlayerModelCount).
inline std::int32_t GetPresetField(const GraphicsPreset& record, std::int32_t index)
{
    return record.*kPresetFields[static_cast<std::size_t>(index)];
}

// The presets with records, 1 "Minimum" to 6 "Ultra+". Preset 7 "Powersave" lowers towards the
// "Low" record; preset 0 "Custom" is only a label.
inline constexpr std::int32_t kFirstRecordPreset = 1;
inline constexpr std::int32_t kLastRecordPreset = 6;
inline constexpr std::int32_t kLowPreset = 2;
inline constexpr std::int32_t kPowersavePreset = 7;

// The records as built; each preferences object keeps its own copy clamped to its device.
// clang-format off
inline constexpr std::array<GraphicsPreset, 6> kGraphicsPresets = {{
    //AAM AAQ Blm DOF Drw Lgt Shd SQ  Tex Rfl AO  Ani Vol Dcr Clp Cnp Hlt Prt Cpm
    {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0},  // 1 Minimum
    {0,  0,  0,  0,  0,  0,  1,  0,  1,  0,  0,  0,  0,  1,  0,  0,  1,  1,  0},  // 2 Low
    {1,  0,  1,  0,  1,  1,  1,  1,  1,  1,  0,  1,  0,  1,  1,  1,  1,  2,  1},  // 3 Medium
    {2,  1,  2,  1,  2,  2,  1,  2,  1,  2,  0,  2,  0,  1,  1,  1,  1,  3,  2},  // 4 High
    {2,  2,  3,  1,  3,  3,  1,  3,  1,  3,  2,  3,  3,  1,  1,  1,  1,  3,  3},  // 5 Ultra
    {2,  2,  3,  1,  3,  3,  1,  4,  1,  4,  3,  3,  5,  1,  1,  1,  1,  3,  3},  // 6 Ultra+
}};
// clang-format on

}  // namespace kor
