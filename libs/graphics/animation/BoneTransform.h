#pragma once

#include "core/math/Matrix.h"
#include "core/math/Quaternion.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Bone transforms and their composition. Matrices are row-major in the row-vector convention: a
// point p maps to p·M, the translation is the fourth row, and a chain composes child first:
// world(child) = local(child) · world(parent). Any thread; nothing here allocates.
namespace kor::game {

struct SkeletonBone;

// diag(1, 1, -1, 1): mirrors z between the skeleton's space and the model's.
inline constexpr math::Matrix4 kSkeletonAxisFlip{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}}};

// One bone of a key or of a local pose. The fourth components are interpolated like the others.
struct alignas(16) BoneTransform {
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float translation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float scale[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    // Rotation · diag(scale) with the translation in the fourth row.
    math::Matrix4 ToMatrix() const;
};

// out = a · b (row vectors: a applies first).
math::Matrix4 MultiplyMatrices(const math::Matrix4& a, const math::Matrix4& b);

// a + (b - a)·t after b is negated when a·b < 0; not normalised.
math::Quaternion QuaternionNlerp(const math::Quaternion& a, const math::Quaternion& b, float t);
// Spherical interpolation along the shorter arc; falls back to the linear blend near 0 angle.
math::Quaternion QuaternionSlerp(const math::Quaternion& a, const math::Quaternion& b, float t);

struct BoneKeyframes {
    // Writes out.size() bones, of which min(a, b, out) interpolate; the rest copy key a (identity
    // where key a has none). Rotations are normalised linear blends.
    static void Sample(std::span<BoneTransform> out, std::span<const BoneTransform> a,
                       std::span<const BoneTransform> b, float t);
    // base + t·additive (rotation: base then additive, spherically); bones beyond either input
    // copy the base (identity where it has none).
    static void SampleAdditive(std::span<BoneTransform> out, std::span<const BoneTransform> base,
                               std::span<const BoneTransform> additive, float t);
};

struct BoneMatrices {
    // out[i] = matrix of pose[i] · out[parent(i)]; bone 0 is the root. out needs pose.size()
    // entries; bones must hold at least as many (the frame base guarantees parents come first).
    static void ComputeAll(std::span<math::Matrix4> out, std::span<const BoneTransform> pose,
                           std::span<const SkeletonBone> bones);
    // One bone's world matrix; identity for an index outside the pose or the bones.
    static math::Matrix4 ComputeOne(std::size_t index, std::span<const BoneTransform> pose,
                                    std::span<const SkeletonBone> bones);
};

}  // namespace kor::game
