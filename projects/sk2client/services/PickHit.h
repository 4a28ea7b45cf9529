#pragma once

#include "core/math/AABB.h"
#include "core/math/Vector.h"
#include "sk2client/services/InlineVector.h"

#include <cstdint>
#include <span>

namespace kor {

// The shape a picking query hit.
struct PickHitShape {
    std::int32_t kind = 0;  // 0: no shape
    InlineVector<math::Vector3, 3> points;
    std::uint8_t flag = 0;
    math::AABB bounds = math::AABB::Empty();

    // A shape of kind over the points, flag cleared, bounds over the points (empty without any).
    static PickHitShape Build(std::int32_t kind, std::span<const math::Vector3> points);

    // Copies source into target (its points are copied, so later changes to source do not reach
    // target). Returns target.
    static PickHitShape& Assign(PickHitShape& target, const PickHitShape& source);
};

// One hit of a picking query (ray or sphere against entity models). Built on the query's thread.
struct PickHit {
    // owner identifies the hit object and is never used as a pointer; part is -1 when the whole
    // model was tested. points may be empty and shape null (none).
    PickHit(std::uint64_t owner, std::int32_t part, std::span<const math::Vector3> points = {},
            const PickHitShape* shape = nullptr);

    std::uint64_t owner = 0;
    std::int32_t part = -1;
    InlineVector<math::Vector3, 1> points;
    // The box of points. A NaN coordinate is kept in points but moves neither corner on its axis.
    math::AABB pointBounds = math::AABB::Empty();
    PickHitShape shape;
};

}  // namespace kor
