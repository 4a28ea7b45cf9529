/*
 * Fills the CPU copy of the view uniform block, from a camera or from ready-made matrices, and
 * builds the orientations and views for cube-map captures and planar reflections. Both ways of
 * filling the block set camera position, view and projection first and then call FinishProducts,
 * which derives the inverses and the combined matrix from them. Points are row vectors, so the
 * view stands left of the projection in the product. No state is kept between calls.
 */
#include "hal/render/view/ViewTransforms.h"

namespace kor::render {

namespace {

math::Vector3 Column(const math::Matrix3& m, int j) { return {m.m[0][j], m.m[1][j], m.m[2][j]}; }

// Inverse of a 3 x 3 matrix by cofactors; false (out untouched) when the determinant is 0.
bool Invert3(math::Matrix3& out, const math::Matrix3& in)
{
    const auto& a = in.m;
    // The first-row cofactors serve twice: they give the determinant and, scaled by its
    // reciprocal, the first column of the inverse.
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // Only an exact 0 is rejected; a nearly singular matrix is still inverted, with very large
    // entries.
    if (det == 0.0f)
        return false;
    const float inv = 1.0f / det;
    out.m[0][0] = c00 * inv;
    out.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    out.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    out.m[1][0] = c01 * inv;
    out.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    out.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    out.m[2][0] = c02 * inv;
    out.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    out.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    return true;
}

// The view and projection must already be in the block. Each inverse is made by copying its source
// and inverting the copy in place, so the product has to be formed before its inverse.
void FinishProducts(ViewTransforms& block)
{
    block.uInvViewMatrix = block.uViewMatrix;
    math::Matrix4Inverse(block.uInvViewMatrix);
    MultiplyMatrices(block.uViewProjMatrix, block.uViewMatrix, block.uProjectionMatrix);
    block.uInvViewProjMatrix = block.uViewProjMatrix;
    math::Matrix4Inverse(block.uInvViewProjMatrix);
}

}  // namespace

void MultiplyMatrices(math::Matrix4& out, const math::Matrix4& a, const math::Matrix4& b)
{
    // Built in a local because out may be a or b, whose entries are still being read during the
    // loops.
    math::Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    out = r;
}

CameraTransform& CameraTransform::Translate(float dx, float dy, float dz)
{
    // The axes come straight from the quaternion; the identity gives (1,0,0), (0,1,0) and (0,0,1).
    // Normalising them keeps the deltas true distances even if the quaternion has drifted from
    // unit length.
    const float x = orientation.x, y = orientation.y, z = orientation.z, w = orientation.w;
    const math::Vector3 right = math::Normalised({1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)});
    const math::Vector3 up = math::Normalised({2 * (x * y - z * w), w * w + y * y - x * x - z * z, 2 * (y * z + x * w)});
    const math::Vector3 forward =
        math::Normalised({2 * (x * z + y * w), 2 * (y * z - x * w), w * w + z * z - x * x - y * y});
    position = position + right * dx;
    position = position + up * dy;
    position = position + forward * dz;
    return *this;
}

void ViewTransforms::SetFromCamera(ViewTransforms& block, const CameraTransform& camera)
{
    block.uCameraPosition = camera.position;

    math::Matrix3 rotation;
    math::QuaternionToMatrix(rotation, camera.orientation);
    math::Matrix3 transposed;
    for (int i = 0; i < 3; ++i)
        transposed.SetGroup(i, Column(rotation, i));
    math::Matrix3 basis;
    math::BasisFromVector(basis, transposed);

    const math::Vector3 p = camera.position;
    for (int i = 0; i < 3; ++i)
        block.uViewMatrix.SetGroup(i, {basis.m[i][0], basis.m[i][1], basis.m[i][2], 0.0f});
    // Chosen so that the camera position maps to the origin: with an identity basis and position
    // (1, 2, 3) the row is (-1, -2, -3, 1).
    block.uViewMatrix.SetGroup(
        3, {-math::Dot(p, Column(basis, 0)), -math::Dot(p, Column(basis, 1)), -math::Dot(p, Column(basis, 2)), 1.0f});

    if (camera.projectionMode == 0) {
        math::PerspectiveMatrix(block.uProjectionMatrix, camera.fovY, camera.aspect, camera.nearPlane, camera.farPlane,
                                true);
    } else {
        math::Matrix4::Orthographic(block.uProjectionMatrix, camera.orthoLeft, camera.orthoRight, camera.orthoBottom,
                                    camera.orthoTop, camera.nearPlane, camera.farPlane, true);
    }
    FinishProducts(block);
}

void ViewTransforms::SetFromMatrices(ViewTransforms& block, const math::Matrix4& view, const math::Matrix4& projection)
{
    math::Matrix3 rotation;
    for (int i = 0; i < 3; ++i)
        rotation.SetGroup(i, view.Group3(i));
    // Starts as a copy of the rotation because Invert3 leaves its output untouched on a zero
    // determinant; that is why its result can be ignored here.
    math::Matrix3 inverse = rotation;
    Invert3(inverse, rotation);
    const math::Vector3 t = view.Group3(3);
    // position = -t x inverse(M), t taken as a row vector.
    for (int j = 0; j < 3; ++j)
        block.uCameraPosition[j] = -(t.x * inverse.m[0][j] + t.y * inverse.m[1][j] + t.z * inverse.m[2][j]);

    block.uViewMatrix = view;
    block.uProjectionMatrix = projection;
    FinishProducts(block);
}

void BuildCubeFaceRotations(math::Quaternion faces[6], const math::Quaternion& base)
{
    // Half the square root of 2, so that two components of this size give a unit quaternion and
    // the product keeps the length of base. base must not refer to an element of faces, since face
    // 0 is written before the later products read base.
    constexpr float s = 0.70710677f;
    static constexpr math::Quaternion kFaces[6] = {
        {s, 0, -s, 0}, {s, 0, s, 0}, {0, s, s, 0}, {0, -s, s, 0}, {0, 0, 1, 0}, {1, 0, 0, 0},
    };
    for (int i = 0; i < 6; ++i)
        math::Quaternion::MultiplyInto(faces[i], base, kFaces[i]);
}

void BuildReflectionViewMatrix(math::Matrix4& out, const ReflectionCamera& camera, std::int32_t planeHeight,
                               float planeOffset)
{
    const float h = static_cast<float>(planeHeight) + planeOffset;
    // Mirrors a point in the plane: with h = 10, a y of 14 becomes 6.
    auto reflect = [h](math::Vector3 p) {
        p.y = 2.0f * h - p.y;
        return p;
    };
    const math::Vector3 eye = reflect(camera.position);
    // The viewing direction is the third column of the orientation. A point 1000 units along it is
    // mirrored like the eye, so the line between the two has its vertical slope reversed.
    const math::Vector3 look = {camera.orientation.m[0][2], camera.orientation.m[1][2], camera.orientation.m[2][2]};
    const math::Vector3 target = reflect(camera.position + look * 1000.0f);
    math::Matrix4 inverse = camera.orientation;
    math::Matrix4Inverse(inverse);
    // For a pure rotation the inverse is the transpose, so this group equals the second column of
    // the orientation, matching the column used for look. Being a direction, it is mirrored by
    // negating y alone; the plane's height plays no part.
    math::Vector3 up = inverse.Group3(1);
    up.y = -up.y;
    math::LookAtMatrix(out, eye, target, up, 0.1f);
}

}  // namespace kor::render
