#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vector.h"

#include <cmath>

// Spheres of the maths layer. Any thread; nothing allocates.
namespace kor::math {

struct Sphere {
    Vector3 centre;
    float radius = 0.0f;

    // The distance in normalised device coordinates between the projections of the centre and of
    // the point one radius to its side (view-space x) in view space; 0 when either lies at or behind
    // the eye plane of the projection.
    float ProjectedSize(const Matrix4& view, const Matrix4& projection) const
    {
        const auto transform = [](const Matrix4& m, const Vector4& p) {
            Vector4 out;
            out.x = m.m[0][0] * p.x + m.m[1][0] * p.y + m.m[2][0] * p.z + m.m[3][0] * p.w;
            out.y = m.m[0][1] * p.x + m.m[1][1] * p.y + m.m[2][1] * p.z + m.m[3][1] * p.w;
            out.z = m.m[0][2] * p.x + m.m[1][2] * p.y + m.m[2][2] * p.z + m.m[3][2] * p.w;
            out.w = m.m[0][3] * p.x + m.m[1][3] * p.y + m.m[2][3] * p.z + m.m[3][3] * p.w;
            return out;
        };
        const Vector4 eyeCentre = transform(view, {centre.x, centre.y, centre.z, 1.0f});
        const Vector4 eyeSide = {eyeCentre.x + radius, eyeCentre.y, eyeCentre.z, 1.0f};
        const Vector4 a = transform(projection, eyeCentre);
        const Vector4 b = transform(projection, eyeSide);
        if (a.w <= 0.0f || b.w <= 0.0f)
            return 0.0f;
        const float dx = b.x / b.w - a.x / a.w;
        const float dy = b.y / b.w - a.y / a.w;
        return std::sqrt(dx * dx + dy * dy);
    }
};

}  // namespace kor::math
