/*
 * Maps a pass type to its name by direct index, so the table must keep the enum's order; 3 gives
 * GEOMETRY, 16 an empty string.
 */
#include "graphics/view/PassType.h"

namespace kor::graphics {

const char* GetPassTypeName(std::uint32_t passType)
{
    static constexpr const char* kNames[kPassTypeCount] = {
        "SHADOW_MAP", "POINT_LIGHT_SHADOW_MAP", "REFLECTION", "GEOMETRY", "WATER_DEPTH", "FORWARD_LIGHTING",
        "MINIMAP", "REFLECTION_WATER_CLAMP", "CAUSTICS", "OBJECT_HIGHLIGHT", "QUERY", "BLUR", "DEPTH_DOWNSAMPLE",
        "SSAO", "DOF", "SHADOW_CASCADE_SELECTION"};
    return passType < kPassTypeCount ? kNames[passType] : "";
}

}  // namespace kor::graphics
