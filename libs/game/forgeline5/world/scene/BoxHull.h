#pragma once

#include "core/math/AABB.h"
#include "core/math/OBB.h"

#include <cstdint>
#include <vector>

namespace kor::graphics {

class SceneNodeOwner;

// A convex hull given by points, with the box around them; built from an oriented box (its eight
// corners) or copied from another hull. Used by scenery groups and model hit tests. Plain value.
struct BoxHull {
    // Kind of a hull built from an oriented box.
    static constexpr std::int32_t kOrientedBoxKind = 4;

    BoxHull() = default;
    // kind, the source's points, flag 0 and the box of the points.
    BoxHull(std::int32_t kind, const BoxHull& source);

    // Box reset to empty, then grown by every point.
    void UpdateBounds();
    void CopyFrom(const BoxHull& other);

    std::int32_t kind = 0;
    std::vector<math::Vector3> points;
    math::OBB orientedBox;
    std::uint8_t fromOrientedBox = 0;
    math::AABB box = math::AABB::Empty();
};

// One entry of a scenery group's hull list: the owner, a value and a hull of the oriented box's
// eight corners (corner i as OBB::GetCornerOffset numbers it).
struct BoxHullEntry {
    BoxHullEntry(SceneNodeOwner* owner, std::int32_t value, const math::OBB& orientedBox);

    SceneNodeOwner* owner = nullptr;
    std::int32_t value = 0;
    std::vector<math::Vector3> points;
    math::AABB box = math::AABB::Empty();
    BoxHull hull;
};

}  // namespace kor::graphics
