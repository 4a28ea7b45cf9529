#pragma once

#include "core/math/Vector.h"

#include <cstdint>
#include <vector>

// Sphere against triangle tests of the model's sphere queries. Any thread.
namespace kor::math {

// Which tests IntersectSphereTriangle runs (they run in this order: vertex, edge, face).
enum SphereTriangleTests : std::uint32_t {
    kSphereTestFace = 1,
    kSphereTestEdge = 2,
    kSphereTestVertex = 4,
};

// Result of IntersectSphereTriangle.
enum class SphereContact : std::uint8_t {
    None = 0,
    Contained = 1,  // all three corners inside, or a whole edge
    Partial = 2,
};

// The point of the segment start-end nearest to point (a degenerate segment gives start).
Vector3 ClosestPointOnSegment(const Vector3& start, const Vector3& end, const Vector3& point);

// Whether the sphere (centre, radius) touches triangle a, b, c, by the first selected test that
// finds contact. Appends the contact points to contacts when given: the corners inside (vertex
// test), the edge's ends or its two crossings of the surface (edge test), or six points on the
// circle where the sphere cuts the triangle's plane (face test). A triangle whose doubled area
// squared is at most 0.0001 touches nothing. Allocates nothing without a contact list.
SphereContact IntersectSphereTriangle(const Vector3& centre, float radius, const Vector3& a, const Vector3& b,
                                      const Vector3& c, std::vector<Vector3>* contacts, std::uint32_t tests);

}  // namespace kor::math
