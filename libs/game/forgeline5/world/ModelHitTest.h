#pragma once

#include "core/math/AABB.h"
#include "core/math/Frustum.h"
#include "core/math/OBB.h"
#include "game/forgeline5/entities/HitList.h"
#include "game/forgeline5/world/scene/BoxHull.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace kor::game {

// What a model hit test asks for: the hit points (flag bit 0x08) and the hull points (0x10), both
// only when the hits are collected.
inline constexpr std::uint32_t kHitWantsPoints = 0x08;
inline constexpr std::uint32_t kHitWantsHull = 0x10;

// Runs a test against an entity's model: false without a model. On a hit with a collector, the
// hit is recorded with the box of its points and, as its geometry, a hull of hullKind over the
// hull points (the collector's box takes the hull's box as HitList does).
template <class Model>
bool HitTestModel(HitList* collector, Entity* entity, const Model* model, std::int32_t id, std::uint32_t flags,
                  std::int32_t hullKind,
                  const std::function<bool(const Model&, std::vector<math::Vector3>*, std::vector<math::Vector3>*)>& test)
{
    if (!model)
        return false;
    std::vector<math::Vector3> points;
    std::vector<math::Vector3> hullPoints;
    std::vector<math::Vector3>* wantPoints = collector && (flags & kHitWantsPoints) ? &points : nullptr;
    std::vector<math::Vector3>* wantHull = collector && (flags & kHitWantsHull) ? &hullPoints : nullptr;
    const bool hit = test(*model, wantPoints, wantHull);
    if (hit && collector) {
        graphics::BoxHull source;
        source.points = std::move(hullPoints);
        graphics::BoxHull hull(hullKind, source);
        HitRecord record;
        record.hitType = hullKind;
        record.hitBox = math::AABB::Empty();
        for (const math::Vector3& point : points)
            record.hitBox.ExtendPoint(point);
        record.geometry = HitRecord::Geometry{hull.box, static_cast<std::int32_t>(hull.points.size()),
                                              hull.fromOrientedBox != 0};
        collector->AddHit(entity, id, record);
    }
    return hit;
}

}  // namespace kor::game

namespace kor::graphics {

// The culling callback of views and render lists: the box against the planes into result[index];
// whether that byte is non-zero (the box is not wholly outside).
inline bool TestBoxVisibility(void*, std::uint8_t* result, std::int32_t, const math::OBB& box, std::int32_t index,
                              std::int32_t, const math::Plane* planes)
{
    result[index] = static_cast<std::uint8_t>(math::TestBoxAgainstPlanes(planes, box));
    return result[index] != 0;
}

}  // namespace kor::graphics
