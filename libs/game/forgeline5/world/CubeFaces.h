#pragma once

#include "core/math/Matrix.h"
#include "core/math/Vector.h"

#include <array>
#include <cstdint>

namespace kor::game {

// GL's cube-map face codes: +X, -X, +Y, -Y, +Z, -Z.
inline constexpr std::uint32_t kCubeFacePositiveX = 0x8515;
inline constexpr std::uint32_t kCubeFaceNegativeZ = 0x851A;

// A face camera's orientation in GL's cube-map conventions: the face's axis ahead and GL's up
// vector for it; right is forward x up, so that screen x and y follow the face's s and t.
struct CubeFaceOrientation {
    math::Vector3 forward;
    math::Vector3 up;
};

// Indexed by face code - 0x8515.
inline constexpr std::array<CubeFaceOrientation, 6> kCubeFaceOrientations{{
    {{1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
    {{-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
    {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {{0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
    {{0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}},
    {{0.0f, 0.0f, -1.0f}, {0.0f, -1.0f, 0.0f}},
}};

// The view matrix of a face camera at eye (face index 0-5).
void CubeFaceViewMatrix(math::Matrix4& out, const math::Vector3& eye, std::int32_t faceIndex);

}  // namespace kor::game
