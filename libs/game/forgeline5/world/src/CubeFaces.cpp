/*
 * Builds the view matrix for one cube face from its tabled forward and up vectors; faceIndex must
 * be a valid table index.
 */
#include "game/forgeline5/world/CubeFaces.h"

namespace kor::game {

void CubeFaceViewMatrix(math::Matrix4& out, const math::Vector3& eye, std::int32_t faceIndex)
{
    const CubeFaceOrientation& face = kCubeFaceOrientations[static_cast<std::size_t>(faceIndex)];
    const math::Vector3 right = math::Cross(face.forward, face.up);
    out.SetGroup(0, math::Vector4{right.x, face.up.x, face.forward.x, 0.0f});
    out.SetGroup(1, math::Vector4{right.y, face.up.y, face.forward.y, 0.0f});
    out.SetGroup(2, math::Vector4{right.z, face.up.z, face.forward.z, 0.0f});
    // Subtracts the eye's projection on each axis, so the eye itself maps to the origin.
    out.SetGroup(3, math::Vector4{-math::Dot(right, eye), -math::Dot(face.up, eye), -math::Dot(face.forward, eye), 1.0f});
}

}  // namespace kor::game
