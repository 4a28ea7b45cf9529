/*
 * Turns boxes and spheres into screen measures: a capsule or circle in pixels, or a plain relative
 * size. Points go through the matrices to clip space, are divided by w and then mapped from -1..1
 * to 0..width or height. The two pixel functions clear the valid flag first and fill the other
 * fields only on success, so callers must check the flag or the return value. The two size
 * functions have no such check and need a nonzero w.
 */
#include "core/math/ScreenProjection.h"

#include <algorithm>
#include <limits>

#include "core/math/src/MatrixOps.h"

namespace kor::math {
namespace {

// Pixel values come from divisions by w; a value that is not finite or does not fit 32 bits
// makes the result invalid instead of an undefined conversion.
bool ToPixel(double v, int32_t& out) {
    // The conversion truncates towards zero, so anything strictly within one unit beyond the
    // limits still fits: 2147483647.5 becomes 2147483647. Doubles are needed to hold these limits
    // exactly.
    if (!std::isfinite(v) || v <= static_cast<double>(std::numeric_limits<int32_t>::min()) - 1.0 ||
        v >= static_cast<double>(std::numeric_limits<int32_t>::max()) + 1.0) {
        return false;
    }
    out = static_cast<int32_t>(v);
    return true;
}

bool Round(double v, int32_t& out) { return ToPixel(std::round(v), out); }

}  // namespace

bool ProjectBoxUpright(ScreenCapsule& out, const Matrix4& projection, const Matrix4& viewProjection, int width,
                       int height, const AABB& box) {
    out.valid = false;
    // The capsule's ends are the centres of the box's bottom and top faces.
    const float cx = (box.min.x + box.max.x) * 0.5f;
    const float cz = (box.min.z + box.max.z) * 0.5f;
    const Vector4 bottom = detail::Apply(viewProjection, {cx, box.min.y, cz, 1.0f});
    const Vector4 top = detail::Apply(viewProjection, {cx, box.max.y, cz, 1.0f});
    // w = 0 lies on the eye plane and has no screen position; it is treated as behind.
    if (bottom.w <= 0.0f || top.w <= 0.0f || bottom.z / bottom.w < -1.0f || top.z / top.w < -1.0f) {
        return false;
    }
    // With width 800, a clip ratio of 0 lands on 400 and -1 on 0. Y uses the same mapping, so
    // pixel rows grow with clip y.
    const float bottomX = (bottom.x / bottom.w + 1.0f) * 0.5f * static_cast<float>(width);
    const float bottomY = (bottom.y / bottom.w + 1.0f) * 0.5f * static_cast<float>(height);
    const float topX = (top.x / top.w + 1.0f) * 0.5f * static_cast<float>(width);
    const float topY = (top.y / top.w + 1.0f) * 0.5f * static_cast<float>(height);

    const float r = std::max((box.max.z - box.min.z) * 0.5f, (box.max.x - box.min.x) * 0.5f);
    const bool bottomNearer = bottom.z / bottom.w > top.z / top.w;
    const Vector4& point = bottomNearer ? bottom : top;
    const float pointX = bottomNearer ? bottomX : topX;
    const auto& p = projection.m;
    // Moves the chosen end r along view x directly in clip space, by adding r times projection
    // group 0. With the matrix from PerspectiveMatrix the other added terms are 0, leaving
    // (point.x + r * p[0][0]) / point.w. The radius is the pixel distance from that edge to the
    // end's x.
    const float edge = (point.x + r * p[0][0] + p[3][0]) / (point.w + r * p[0][3] + p[3][3]);
    const float radius = (edge + 1.0f) * 0.5f * static_cast<float>(width) - pointX;

    ScreenCapsule result;
    if (!ToPixel(bottomX, result.bottomX) || !ToPixel(bottomY, result.bottomY) || !ToPixel(topX, result.topX) ||
        !ToPixel(topY, result.topY) || !ToPixel(radius, result.radius)) {
        return false;
    }
    result.valid = true;
    out = result;
    return true;
}

bool ProjectBoundingSphere(ScreenCircle& out, const Matrix4& view, const Matrix4& projection,
                           const Matrix4& viewProjection, int width, int height, const AABB& box) {
    out.valid = false;
    if (box.IsEmpty()) {
        return false;
    }
    // A cached value of -1 means not computed; half the box diagonal is used then, without storing
    // it back.
    const float radius = box.radiusCache == -1.0f ? (box.max - box.min).Length() * 0.5f : box.radiusCache;
    const Vector3 c = box.Centre();
    const Vector4 q = detail::Apply(viewProjection, {c.x, c.y, c.z, 1.0f});
    // w = 0 (the centre on the eye plane) has no screen position; it takes the behind path.
    if (q.w <= 0.0f) {
        const Vector4 v = detail::Apply(view, {c.x, c.y, c.z, 1.0f});
        // The centre is behind the eye, but an eye inside the sphere still sees it all around. The
        // circle is then centred with radius width + height, which exceeds the screen diagonal and
        // so covers every pixel.
        if (radius * radius > v.Xyz().LengthSquared()) {
            out.centreX = width / 2;
            out.centreY = height / 2;
            out.radius = width + height;
            out.valid = true;
            return true;
        }
        return false;
    }
    // The fourth component is 0, so the projection's translation has no effect on the radius. With
    // a y factor of 1, radius 1, q.w = 10 and height 600 this gives 30 pixels. The larger of the
    // two axes is kept.
    const float ry = detail::Apply(projection, {0.0f, radius, 0.0f, 0.0f}).y / q.w * static_cast<float>(height) * 0.5f;
    const float rx = detail::Apply(projection, {radius, 0.0f, 0.0f, 0.0f}).x / q.w * static_cast<float>(width) * 0.5f;
    ScreenCircle result;
    if (!Round(std::max(ry, rx), result.radius) ||
        !Round((q.x / q.w + 1.0f) * 0.5f * static_cast<float>(width), result.centreX) ||
        !Round((q.y / q.w + 1.0f) * 0.5f * static_cast<float>(height), result.centreY)) {
        return false;
    }
    result.valid = true;
    out = result;
    return true;
}

float ProjectedNodeSize(const Vector3& position, const Vector3& scale, const Matrix3& rotation,
                        const Matrix4& matrix) {
    Matrix4 node;
    for (int i = 0; i < 3; ++i) {
        // Scaling whole groups applies the scale before the rotation, along the node's own axes.
        const Vector3 g = rotation.Group(i) * scale[i];
        node.SetGroup(i, {g.x, g.y, g.z, 0.0f});
    }
    node.SetGroup(3, {position.x, position.y, position.z, 1.0f});
    Matrix4 c;
    // The node's transform acts first, then matrix. The result needs its own object because
    // Combine writes out while still reading its inputs.
    detail::Combine(c, node, matrix);
    const Vector3 sum = c.Group3(0) + c.Group3(1) + c.Group3(2);
    // The sum is the image of the node's (1, 1, 1) diagonal, divided by the w of its origin. The
    // value is a squared size, so thresholds compared with it must be squared too.
    return sum.LengthSquared() / (c.m[3][3] * c.m[3][3]);
}

float ProjectedSphereSize(const Vector4& sphere, const Matrix4& view, const Matrix4& projection) {
    const Vector4 centre = detail::Apply(view, {sphere.x, sphere.y, sphere.z, 1.0f});
    // The length of the transformed z axis carries any scale in the view over to the radius.
    const float radius = sphere.w * view.Group3(2).Length();
    const Vector4 a = detail::Apply(projection, centre);
    // A second point, one radius further along view z, is projected. The two differ by radius
    // times projection group 2, so with PerspectiveMatrix the result is the radius times the depth
    // factor over (centre.z + radius), which shrinks with distance.
    const Vector4 b = detail::Apply(projection, {centre.x, centre.y, centre.z + radius, centre.w});
    return (b.Xyz() - a.Xyz()).Length() / b.w;
}

}  // namespace kor::math
