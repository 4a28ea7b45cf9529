#pragma once

#include "core/math/AABB.h"
#include "core/math/Vector.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kor::game {

// An area's outline as the nearest-area search reads it: kind 0 is no area, kind 4 only counts
// while enabled.
struct AreaOutline {
    std::int32_t kind = 0;
    std::vector<math::Vector3> points;
    std::uint8_t enabled = 0;
    math::AABB box;
};

// An area's own bounds.
struct AreaBounds {
    std::vector<math::Vector3> points;
    math::AABB box;
};

// Distance from a point to an area: false (out untouched) when the area does not qualify.
using OutlineDistance = std::function<bool(float& out, const AreaOutline& area, const math::Vector3& point)>;
using BoundsDistance = std::function<bool(float& out, const AreaBounds& area, const math::Vector3& point)>;

// The four process-wide distance functors: to the box (0 inside) or to its centre, of an outline
// or of bounds.
const OutlineDistance& OutlineBoxDistance();
const OutlineDistance& OutlineCentreDistance();
const BoundsDistance& BoundsBoxDistance();
const BoundsDistance& BoundsCentreDistance();

}  // namespace kor::game
