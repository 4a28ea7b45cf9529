#include "core/math/Plane.h"

namespace kor::math {

void PlaneFromPoints(Plane& out, const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    const Vector3 normal = Normalised(Cross(p0 - p1, p0 - p2));
    out = {normal.x, normal.y, normal.z, -Dot(normal, p0)};
}

bool IntersectThreePlanes(Vector3& out, const Plane& plane1, const Plane& plane2, const Plane& plane3) {
    // Rows of N are the normals; D = (-d1, -d2, -d3). Each coordinate is det(N with that column
    // replaced by D) / det(N).
    const Vector3 n1 = plane1.Normal(), n2 = plane2.Normal(), n3 = plane3.Normal();
    const Vector3 d{-plane1.d, -plane2.d, -plane3.d};
    const Vector3 n2xn3 = Cross(n2, n3);
    const float det = Dot(n1, n2xn3);
    if (det == 0.0f || !std::isfinite(det)) {
        out = {};
        return false;
    }
    // Expanding the replaced-column determinants along D.
    const Vector3 n3xn1 = Cross(n3, n1);
    const Vector3 n1xn2 = Cross(n1, n2);
    const float inv = 1.0f / det;
    out = (n2xn3 * d.x + n3xn1 * d.y + n1xn2 * d.z) * inv;
    return true;
}

}  // namespace kor::math
