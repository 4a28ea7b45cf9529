#pragma once

#include <cstdint>

namespace kor::render {
class DrawState;
}

namespace kor::graphics {

// Points the draw state's pipeline at the device's numbered blend, raster and depth-stencil
// presets (left at the defaults when the device has no state library).
void SetScenePresets(render::DrawState& state, std::int32_t blend, std::int32_t raster, std::int32_t depthStencil);

}  // namespace kor::graphics
