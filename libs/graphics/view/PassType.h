#pragma once

#include <cstdint>

namespace kor::graphics {

// The scene passes a view can run; a pass mask holds bit n for pass type n.
enum PassType : std::uint8_t {
    PassType_ShadowMap = 0,
    PassType_PointLightShadowMap = 1,
    PassType_Reflection = 2,
    PassType_Geometry = 3,
    PassType_WaterDepth = 4,
    PassType_ForwardLighting = 5,
    PassType_Minimap = 6,
    PassType_ReflectionWaterClamp = 7,
    PassType_Caustics = 8,
    PassType_ObjectHighlight = 9,
    PassType_Query = 10,
    PassType_Blur = 11,
    PassType_DepthDownsample = 12,
    PassType_Ssao = 13,
    PassType_Dof = 14,
    PassType_ShadowCascadeSelection = 15,
};
inline constexpr std::uint32_t kPassTypeCount = 16;
// Pass types 0 to 10 have draw buckets.
inline constexpr std::uint32_t kBucketTableCount = 11;
inline constexpr std::uint32_t kBucketsPerTable = 13;

using PassMask = std::uint32_t;

// The fixed name of a pass type; "" beyond the sixteen.
const char* GetPassTypeName(std::uint32_t passType);

// Mask 0 selects every pass.
inline bool IsPassSelected(PassMask mask, std::uint32_t passType)
{
    return mask == 0 || (mask & (1u << (passType & 31u))) != 0;
}

}  // namespace kor::graphics
