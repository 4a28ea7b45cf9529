/*
 * Fills a hull's points, either by copying them or by expanding an oriented box, then derives the
 * axis-aligned box from them with UpdateBounds, which must run again after any later change to the
 * points.
 */
#include "game/forgeline5/world/scene/BoxHull.h"

namespace kor::graphics {

BoxHull::BoxHull(std::int32_t kindValue, const BoxHull& source) : kind(kindValue), points(source.points)
{
    UpdateBounds();
}

void BoxHull::UpdateBounds()
{
    box = math::AABB::Empty();
    for (const math::Vector3& point : points)
        box.ExtendPoint(point);
}

void BoxHull::CopyFrom(const BoxHull& other)
{
    kind = other.kind;
    points = other.points;
    orientedBox = other.orientedBox;
    fromOrientedBox = other.fromOrientedBox;
    box = other.box;
}

BoxHullEntry::BoxHullEntry(SceneNodeOwner* ownerObject, std::int32_t entryValue, const math::OBB& orientedBox)
    : owner(ownerObject), value(entryValue)
{
    hull.kind = BoxHull::kOrientedBoxKind;
    hull.orientedBox = orientedBox;
    hull.fromOrientedBox = 1;
    hull.points.reserve(8);
    for (int i = 0; i < 8; ++i) {
        math::Vector3 offset;
        orientedBox.GetCornerOffset(offset, i);
        // Corner offsets run along the box's own axes, so each component scales one axis vector
        // before the centre is added.
        hull.points.push_back(orientedBox.centre + orientedBox.axes.Group(0) * offset.x +
                              orientedBox.axes.Group(1) * offset.y + orientedBox.axes.Group(2) * offset.z);
    }
    hull.UpdateBounds();
}

}  // namespace kor::graphics
