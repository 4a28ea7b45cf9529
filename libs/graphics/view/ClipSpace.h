#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vector.h"

// The homogeneous arithmetic the occlusion grid and its reprojection share. Any thread.
namespace kor::graphics {

// m applied to the column vector p (with p.w as given).
inline math::Vector4 TransformHomogeneous(const math::Matrix4& m, const math::Vector4& p)
{
    math::Vector4 out;
    out.x = m.m[0][0] * p.x + m.m[1][0] * p.y + m.m[2][0] * p.z + m.m[3][0] * p.w;
    out.y = m.m[0][1] * p.x + m.m[1][1] * p.y + m.m[2][1] * p.z + m.m[3][1] * p.w;
    out.z = m.m[0][2] * p.x + m.m[1][2] * p.y + m.m[2][2] * p.z + m.m[3][2] * p.w;
    out.w = m.m[0][3] * p.x + m.m[1][3] * p.y + m.m[2][3] * p.z + m.m[3][3] * p.w;
    return out;
}

}  // namespace kor::graphics
