/*
 * Turns a bone's stored rest matrix into the forms posing needs: its inverse, rest Euler angles,
 * translation and scale, and later its bind matrix in world space. Read clears the bone first and
 * records just the parent's index, while ComputeWorldBind follows the parent pointer, so the
 * pointers have to be linked between the two calls. An all-zero world bind matrix marks a bone
 * that is not computed yet, which is why resetting writes zeros into the matrices.
 */
#include "graphics/animation/SkeletonBone.h"

#include "core/io/ByteReader.h"
#include "graphics/animation/BoneTransform.h"
#include "graphics/animation/src/RecordCommon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kor::game {
namespace {

using records::kGimbalCosine;
constexpr float kRestTolerance = 0.001f;

math::Matrix4 ZeroMatrix()
{
    math::Matrix4 zero;
    for (auto& row : zero.m) {
        for (float& value : row)
            value = 0.0f;
    }
    return zero;
}

bool IsZero(const math::Matrix4& matrix)
{
    for (const auto& row : matrix.m) {
        for (const float value : row) {
            if (value != 0.0f)
                return false;
        }
    }
    return true;
}

}  // namespace

void SkeletonBone::ResetArray(SkeletonBone* bones, std::size_t count)
{
    const math::Matrix4 zero = ZeroMatrix();
    for (std::size_t i = 0; i < count; ++i) {
        bones[i] = SkeletonBone{};
        bones[i].localMatrix = zero;
        bones[i].inverseLocalMatrix = zero;
        bones[i].worldBindMatrix = zero;
        bones[i].inverseWorldBindMatrix = zero;
    }
}

void SkeletonBone::Read(io::ByteReader& reader, std::int16_t parent)
{
    ResetArray(this, 1);
    parentIndex = parent;
    for (auto& row : localMatrix.m) {
        for (float& value : row)
            value = reader.ReadFloat();
    }
    const float e0 = reader.ReadFloat();
    const float e1 = reader.ReadFloat();
    const float e2 = reader.ReadFloat();
    // The three floats after the matrix are kept in the reverse of their stored order.
    extra[0] = e2;
    extra[1] = e1;
    extra[2] = e0;

    inverseLocalMatrix = localMatrix;
    math::Matrix4Inverse(inverseLocalMatrix);
    const auto& n = inverseLocalMatrix.m;
    // Rounding can push the element slightly past 1, where asin would give NaN, hence the clamp.
    const double pitch = -std::asin(std::clamp(static_cast<double>(n[1][2]), -1.0, 1.0));
    double yaw = 0.0;
    double roll = 0.0;
    // Near a pitch of 90 degrees either way, yaw and roll turn about the same axis; roll then
    // stays 0 and yaw takes the whole turn.
    if (std::fabs(std::cos(pitch)) > kGimbalCosine) {
        yaw = std::atan2(static_cast<double>(n[0][2]), static_cast<double>(n[2][2]));
        roll = std::atan2(static_cast<double>(n[1][0]), static_cast<double>(n[1][1]));
    } else {
        yaw = std::atan2(static_cast<double>(n[0][1]), static_cast<double>(n[0][0]));
    }
    restEuler[0] = static_cast<float>(pitch);
    restEuler[1] = static_cast<float>(yaw);
    restEuler[2] = static_cast<float>(roll);
    // The same rest pose reached through the other gimbal solution is stored one way only.
    constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
    // Angles of about (-1.5708, -1.5708, 0) become (-1.5708, 1.5708, 0).
    if (std::fabs(restEuler[0] + kHalfPi) < kRestTolerance && std::fabs(restEuler[1] + kHalfPi) < kRestTolerance &&
        std::fabs(restEuler[2]) < kRestTolerance)
        restEuler[1] = -restEuler[1];

    for (int k = 0; k < 3; ++k)
        restTranslation[k] = localMatrix.m[3][k];
    const math::Vector3 scale = math::ExtractScale(localMatrix);
    restScale[0] = scale.x;
    restScale[1] = scale.y;
    restScale[2] = scale.z;
}

void SkeletonBone::ComputeWorldBind()
{
    // A bone already computed returns here, so a parent shared by several children is worked out
    // once.
    if (!IsZero(worldBindMatrix))
        return;
    math::Matrix4 world;
    if (parentIndex == -1 || !parent) {
        world = MultiplyMatrices(localMatrix, kSkeletonAxisFlip);
    } else {
        // The recursion completes the parent first, so callers may visit bones in any order.
        parent->ComputeWorldBind();
        world = MultiplyMatrices(localMatrix, parent->worldBindMatrix);
    }
    worldBindMatrix = world;
    inverseWorldBindMatrix = world;
    math::Matrix4Inverse(inverseWorldBindMatrix);
}

}  // namespace kor::game
