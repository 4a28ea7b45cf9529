#pragma once

#include "core/math/Matrix.h"

#include <cstdint>

namespace kor::graphics {

// A precise hit test's question to an entity that hides what lies behind it: the view's camera rows
// and either the target point or one segment of the pick shape, in render-target pixels.
struct OcclusionQuery {
    enum Mode : std::uint8_t { kPoint = 0, kSegment = 1 };

    math::Matrix4 cameraRows;
    Mode mode = kPoint;
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

}  // namespace kor::graphics
