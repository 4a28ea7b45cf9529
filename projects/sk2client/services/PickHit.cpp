/*
 * Builds picking results that own their data: points are copied one by one while a box grows round
 * them, so a hit needs neither the span nor the shape it was made from.
 */
#include "sk2client/services/PickHit.h"

namespace kor {

PickHitShape PickHitShape::Build(std::int32_t kind, std::span<const math::Vector3> points)
{
    PickHitShape shape;
    shape.kind = kind;
    shape.points.Assign(points);
    for (const auto& p : points)
        shape.bounds.ExtendPoint(p);
    return shape;
}

PickHitShape& PickHitShape::Assign(PickHitShape& target, const PickHitShape& source)
{
    target.kind = source.kind;
    // Assigning a shape to itself skips the point copy; the other fields are harmless to copy onto
    // themselves.
    if (&target != &source)
        target.points = source.points;
    target.flag = source.flag;
    target.bounds = source.bounds;
    return target;
}

PickHit::PickHit(std::uint64_t ownerId, std::int32_t partIndex, std::span<const math::Vector3> pointList,
                 const PickHitShape* hitShape)
    : owner(ownerId), part(partIndex)
{
    for (const auto& p : pointList) {
        points.PushBack(p);
        pointBounds.ExtendPoint(p);
    }
    // Without a shape the member keeps its defaults: kind 0, no points, an empty box.
    if (hitShape != nullptr)
        PickHitShape::Assign(shape, *hitShape);
}

}  // namespace kor
