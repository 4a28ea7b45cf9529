#pragma once

#include "core/math/Matrix.h"

// Products used inside the maths layer only.
namespace kor::math::detail {

// M·v for a four-float v: v.x·g0 + v.y·g1 + v.z·g2 + v.w·g3.
inline Vector4 Apply(const Matrix4& m, const Vector4& v) {
    Vector4 r;
    r.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0];
    r.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1];
    r.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2];
    r.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3];
    return r;
}

// out = first then second: group i of out = Σk first.gi[k]·second.gk. out may alias neither.
inline void Combine(Matrix4& out, const Matrix4& first, const Matrix4& second) {
    for (int i = 0; i < 4; ++i) {
        const Vector4 g = Apply(second, first.Group(i));
        out.SetGroup(i, g);
    }
}

}  // namespace kor::math::detail
