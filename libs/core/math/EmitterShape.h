#pragma once

#include <cstddef>
#include <cstdint>

#include "core/math/Matrix.h"

namespace kor::math {

struct AABB;
struct Lcg30;
struct OBB;

// A region in which a particle emitter places new particles. Plain value; any thread, with one
// generator per thread.
struct EmitterShape {
    // Other type values behave as Point.
    enum Type : int32_t { Point = 0, Line, Rectangle, Box, Disc, Cone, Sphere, Hemisphere, Arc };

    int32_t type = Point;
    bool surfaceOnly = false;  // on the outline or surface instead of inside
    Vector3 position;          // centre of the shape
    Matrix3 rotation;
    // Sizes by type. Line: param0 half length along local x. Rectangle: param2 half x, param0
    // half z. Box: param2 x, param1 y, param0 z (half sizes). Disc, sphere, hemisphere: param0
    // radius. Cone: param1 base radius (y = 0), param0 top radius, param2 height. Arc: param0
    // radius, param1 start angle, param2 end angle.
    float param0 = 0.0f;
    float param1 = 0.0f;
    float param2 = 0.0f;

    // Reads the encoded form (big-endian) at data[offset] and advances offset past it. False,
    // with the shape and offset unchanged, when fewer bytes remain than the form needs.
    bool Decode(const uint8_t* data, size_t size, size_t& offset);
    // A random point in world space (sphere points are not rotated).
    void RandomPoint(Vector3& out, Lcg30& generator) const;
    // Local half extents; they enclose every point the shape can produce.
    void GetHalfExtents(Vector3& out) const;
    // Bounds about position (cache -1 for the AABB).
    void GetAABB(AABB& out) const;
    void GetOBB(OBB& out) const;
};

// Local points. Rectangle in the x-z plane (y = 0), on its edges when edgeOnly.
void RandomPointInRect(Vector3& out, Lcg30& generator, float halfX, float halfZ, bool edgeOnly);
// Box, on its faces when surfaceOnly.
void RandomPointInBox(Vector3& out, Lcg30& generator, float halfX, float halfY, float halfZ, bool surfaceOnly);
// Sphere part with polar angle in [polarStart, polarStart + polarRange] from +y, on its surface
// when surfaceOnly.
void RandomPointOnSphere(Vector3& out, Lcg30& generator, float radius, bool surfaceOnly, float polarRange,
                         float polarStart);

}  // namespace kor::math
