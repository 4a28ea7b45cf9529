#pragma once

#include <cstdint>

#include "core/math/AABB.h"
#include "core/math/Matrix.h"

// Measures that turn boxes and spheres into sizes on the screen. Pixel values are truncated or
// rounded to integers as each function says. Any thread.
namespace kor::math {

struct ScreenCapsule {
    int32_t bottomX = 0;
    int32_t bottomY = 0;
    int32_t topX = 0;
    int32_t topY = 0;
    int32_t radius = 0;
    bool valid = false;
};

struct ScreenCircle {
    int32_t centreX = 0;
    int32_t centreY = 0;
    int32_t radius = 0;
    bool valid = false;
};

// The box's vertical centre line as a capsule in pixels. False (and out not valid) when an end
// lies behind the viewer, in front of the near plane or does not project to a finite point.
bool ProjectBoxUpright(ScreenCapsule& out, const Matrix4& projection, const Matrix4& viewProjection, int width,
                       int height, const AABB& box);

// The box's bounding sphere as a circle in pixels; a sphere around the viewer covers the whole
// screen. False for an inverted box, or a sphere wholly behind the viewer.
bool ProjectBoundingSphere(ScreenCircle& out, const Matrix4& view, const Matrix4& projection,
                           const Matrix4& viewProjection, int width, int height, const AABB& box);

// Squared projected size of a node's unit axes: the node is placed by position, rotation and
// scale, then mapped by matrix.
float ProjectedNodeSize(const Vector3& position, const Vector3& scale, const Matrix3& rotation,
                        const Matrix4& matrix);

// Projected size of a sphere (centre x, y, z, radius w).
float ProjectedSphereSize(const Vector4& sphere, const Matrix4& view, const Matrix4& projection);

}  // namespace kor::math
