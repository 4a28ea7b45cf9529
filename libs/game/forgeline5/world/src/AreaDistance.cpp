/*
 * Provides interchangeable ways to measure how far a point is from an area: to its box or to the
 * box's centre, for outlines and for plain bounds. Each function first decides whether the area
 * counts, then writes the distance and returns true.
 */
#include "game/forgeline5/world/AreaDistance.h"

#include <cmath>

namespace kor::game {
namespace {

// Kind 0 never counts, and kind 4 counts only while enabled; other kinds ignore that field. An
// area without points is refused too, although the distances use only its box.
bool AreaOutlineQualifies(const AreaOutline& area)
{
    return area.kind != 0 && (area.kind != 4 || area.enabled != 0) && !area.points.empty();
}

float AreaCentreDistance(const math::AABB& box, const math::Vector3& point)
{
    const float cx = (box.min.x + box.max.x) / 2.0f;
    const float cy = (box.min.y + box.max.y) / 2.0f;
    const float cz = (box.min.z + box.max.z) / 2.0f;
    const float squared = (cy - point.y) * (cy - point.y) + (cx - point.x) * (cx - point.x) +
                          (cz - point.z) * (cz - point.z);
    return std::sqrt(squared);
}

// On false the output keeps its old value, so callers must check the result first.
const OutlineDistance kOutlineBox = [](float& out, const AreaOutline& area, const math::Vector3& point) {
    if (!AreaOutlineQualifies(area))
        return false;
    out = area.box.DistanceTo(point);
    return true;
};
const OutlineDistance kOutlineCentre = [](float& out, const AreaOutline& area, const math::Vector3& point) {
    if (!AreaOutlineQualifies(area))
        return false;
    out = AreaCentreDistance(area.box, point);
    return true;
};
// Plain bounds are checked only for having points.
const BoundsDistance kBoundsBox = [](float& out, const AreaBounds& area, const math::Vector3& point) {
    if (area.points.empty())
        return false;
    out = area.box.DistanceTo(point);
    return true;
};
const BoundsDistance kBoundsCentre = [](float& out, const AreaBounds& area, const math::Vector3& point) {
    if (area.points.empty())
        return false;
    out = AreaCentreDistance(area.box, point);
    return true;
};

}  // namespace

const OutlineDistance& OutlineBoxDistance() { return kOutlineBox; }
const OutlineDistance& OutlineCentreDistance() { return kOutlineCentre; }
const BoundsDistance& BoundsBoxDistance() { return kBoundsBox; }
const BoundsDistance& BoundsCentreDistance() { return kBoundsCentre; }

}  // namespace kor::game
