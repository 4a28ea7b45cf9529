#pragma once

#include <cstdint>

#include "core/math/Vector.h"

// Axis-aligned boxes. Corner numbering, shared with oriented boxes and frustums: bit 0 selects
// x (clear low, set high), bit 1 selects y reversed (clear high, set low), bit 2 selects z
// (clear low, set high); corners 0 to 3 are the near face top-left, top-right, bottom-left,
// bottom-right, 4 to 7 the far face. Plain values; any thread.
namespace kor::math {

struct Matrix4;
struct OBB;

enum class IntersectionType : int32_t { Outside = 0, Inside = 1, Intersecting = 2 };

struct AABB {
    Vector3 min;
    Vector3 max;
    float radiusCache = -1.0f;  // half the diagonal, or -1 when not computed

    // A box that any point or box extends: min at the largest float, max at its negative.
    static AABB Empty();

    // A box whose max is below its min on some axis holds nothing.
    bool IsEmpty() const { return max.x < min.x || max.y < min.y || max.z < min.z; }
    Vector3 Centre() const { return (min + max) * 0.5f; }

    void ExtendPoint(const Vector3& p);
    // Per-axis minimum of the mins and maximum of the maxes; other is taken as it stands.
    void Union(const AABB& other);
    // Grows to include both of other's min and max as points (an inverted other still widens).
    void Extend(const AABB& other);
    // Replaces the box by the box of the transformed box.
    void Transform(const Matrix4& matrix);
    // Turns about the y axis by quarter turns (taken modulo 4).
    void RotateQuarterTurns(int turns);
    // Corner by the numbering above; any other index gives (0, 0, 0).
    void GetCorner(Vector3& out, int index) const;
    // Half the diagonal, computed once and cached until min or max change.
    float GetBoundingRadius();
    // Distance from p to the box; 0 inside or on it.
    float DistanceTo(const Vector3& p) const;
    // As DistanceTo, measured in the x-z plane; 0 only when p is inside on all three axes.
    float HorizontalDistanceTo(const Vector3& p) const;
    // Same centre and half extents, identity axes.
    void ToOBB(OBB& out) const;
};

}  // namespace kor::math
