#pragma once

#include "core/math/Matrix.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector.h"

#include <cstdint>

namespace kor::render {

// A camera: projection parameters, orientation and position. Plain value; any thread.
class CameraTransform {
public:
    virtual ~CameraTransform() = default;

    // Moves the camera along its own axes (right, up, forward, each normalised) by delta x, y and z.
    CameraTransform& Translate(float dx, float dy, float dz);

    std::int32_t projectionMode = 0;  // 0 perspective, anything else orthographic
    float fovY = 1.0471976f;          // pi / 3
    float aspect = 4.0f / 3.0f;
    float orthoLeft = 0.0f;
    float orthoRight = 0.0f;
    float orthoBottom = 0.0f;
    float orthoTop = 0.0f;
    float nearPlane = 0.1f;
    float farPlane = 10000.0f;
    math::Quaternion orientation;
    math::Vector3 position;
};

// The CPU copy of the "ViewTransforms" uniform block, laid out as std140 (400 bytes). Matrices are
// four rows of four floats; points multiply from the left, so translations sit in row 3.
struct ViewTransforms {
    math::Vector3 uCameraPosition;
    float padding = 0.0f;
    math::Matrix4 uViewMatrix;
    math::Matrix4 uInvViewMatrix;
    math::Matrix4 uProjectionMatrix;
    math::Matrix4 uViewProjMatrix;
    math::Matrix4 uInvViewProjMatrix;
    // Filled by the renderers, not here.
    math::Vector4 uZBufferParams;
    math::Vector4 uViewportLookupScale;
    math::Vector4 uViewportOffsetScale;
    math::Vector4 uFullScreenLookupScale;

    // View from the camera's orientation (re-orthonormalised) and position; perspective or
    // orthographic projection for GL's -1..1 depth range; inverses and the product.
    static void SetFromCamera(ViewTransforms& block, const CameraTransform& camera);

    // Takes a view and a projection as they are; the camera position is recovered from the view (a
    // singular rotation part is used as it stands).
    static void SetFromMatrices(ViewTransforms& block, const math::Matrix4& view, const math::Matrix4& projection);
};
static_assert(sizeof(ViewTransforms) == 400, "the block must match its std140 layout");

// a x b with element (i, j) = sum over k of a(i, k) x b(k, j). out may alias a or b.
void MultiplyMatrices(math::Matrix4& out, const math::Matrix4& a, const math::Matrix4& b);

// The six orientations of a cube-map capture: face i = base (x) C(i), with s = 0.70710677 and
// C = (s,0,-s,0), (s,0,s,0), (0,s,s,0), (0,-s,s,0), (0,0,1,0), (1,0,0,0).
void BuildCubeFaceRotations(math::Quaternion faces[6], const math::Quaternion& base);

// The camera as planar reflections need it: position and its 4 x 4 orientation matrix.
struct ReflectionCamera {
    math::Vector3 position;
    math::Matrix4 orientation;
};

// View matrix of the camera mirrored in the horizontal plane y = planeHeight + planeOffset.
void BuildReflectionViewMatrix(math::Matrix4& out, const ReflectionCamera& camera, std::int32_t planeHeight,
                               float planeOffset);

}  // namespace kor::render
