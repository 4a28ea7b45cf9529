#pragma once

#include "core/math/Matrix.h"
#include "core/math/Quaternion.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Four floats of a matrix row, and one of them in all four lanes. The lane copy is an integer
// shuffle: x86 runs it on more ports than the float shuffles, which the pose passes are short of.
using BoneMatrixRow = float __attribute__((vector_size(16)));

inline BoneMatrixRow LoadMatrixRow(const float (&row)[4])
{
    BoneMatrixRow r;
    std::memcpy(&r, row, sizeof r);
    return r;
}

template <int Lane>
inline BoneMatrixRow SplatLane(const BoneMatrixRow& v)
{
#if defined(__SSE2__)
    using Lanes = int __attribute__((vector_size(16)));
    return reinterpret_cast<BoneMatrixRow>(__builtin_ia32_pshufd(reinterpret_cast<Lanes>(v), Lane * 0x55));
#else
    return BoneMatrixRow{v[Lane], v[Lane], v[Lane], v[Lane]};
#endif
}

// out = a · b (row vectors: a applies first). Each row of the product is a sum of b's rows scaled
// by a's entries, taken four columns at once: every column adds its four products in the same
// order as the scalar form, so the bits match it. Inline: the pose passes call it per bone.
inline math::Matrix4 MultiplyMatrices(const math::Matrix4& a, const math::Matrix4& b)
{
    BoneMatrixRow rows[4];
    std::memcpy(rows, b.m, sizeof rows);
    math::Matrix4 out;
    for (int i = 0; i < 4; ++i) {
        const BoneMatrixRow e = LoadMatrixRow(a.m[i]);
        const BoneMatrixRow r = rows[0] * SplatLane<0>(e) + rows[1] * SplatLane<1>(e) + rows[2] * SplatLane<2>(e) +
                                rows[3] * SplatLane<3>(e);
        std::memcpy(out.m[i], &r, sizeof r);
    }
    return out;
}

// MultiplyMatrices for an a whose fourth column is (0, 0, 0, 1), as a bone's local matrix is: the
// products with those zeros are left out and the one with 1 taken as it is, the rest in the same
// order (the same values, a zero's sign aside).
inline math::Matrix4 MultiplyAffine(const math::Matrix4& a, const math::Matrix4& b)
{
    BoneMatrixRow rows[4];
    std::memcpy(rows, b.m, sizeof rows);
    math::Matrix4 out;
    for (int i = 0; i < 3; ++i) {
        const BoneMatrixRow e = LoadMatrixRow(a.m[i]);
        const BoneMatrixRow r = rows[0] * SplatLane<0>(e) + rows[1] * SplatLane<1>(e) + rows[2] * SplatLane<2>(e);
        std::memcpy(out.m[i], &r, sizeof r);
    }
    const BoneMatrixRow e = LoadMatrixRow(a.m[3]);
    const BoneMatrixRow t = rows[0] * SplatLane<0>(e) + rows[1] * SplatLane<1>(e) + rows[2] * SplatLane<2>(e) + rows[3];
    std::memcpy(out.m[3], &t, sizeof t);
    return out;
}

// a + (b - a)·t after b is negated when a·b < 0; not normalised.
math::Quaternion QuaternionNlerp(const math::Quaternion& a, const math::Quaternion& b, float t);
// Spherical interpolation along the shorter arc; falls back to the linear blend near 0 angle.
math::Quaternion QuaternionSlerp(const math::Quaternion& a, const math::Quaternion& b, float t);

// Two pairs of keys, each blended by its fraction, and the mix of the two results: the inputs of
// BoneKeyframes::SampleKeyPairs.
struct BoneKeyPairs {
    std::span<const BoneTransform> a1;
    std::span<const BoneTransform> b1;
    float t1 = 0.0f;
    std::span<const BoneTransform> a2;
    std::span<const BoneTransform> b2;
    float t2 = 0.0f;
    float t = 0.0f;
};

// Blends of key pairs nested as a tree, written in postfix order: a leaf pushes its two keys
// blended by its fraction, a mix replaces the last two values with the first blended toward the
// second by its fraction; what is left at the end is the pose. The input of
// BoneKeyframes::SampleKeyTree. At most kMaxLeaves leaves.
struct BoneKeyTree {
    static constexpr std::size_t kMaxLeaves = 8;
    static constexpr std::size_t kMaxSteps = 2 * kMaxLeaves - 1;

    struct Step {
        std::span<const BoneTransform> from;
        std::span<const BoneTransform> to;
        float t = 0.0f;
        bool mix = false;
    };

    // False (the tree unchanged) when it holds kMaxLeaves leaves already.
    bool AddLeaf(std::span<const BoneTransform> from, std::span<const BoneTransform> to, float t)
    {
        if (leaves == kMaxLeaves)
            return false;
        steps[count++] = {from, to, t, false};
        ++leaves;
        ++depth;
        return true;
    }
    // False when fewer than two values wait.
    bool AddMix(float t)
    {
        if (depth < 2)
            return false;
        steps[count++] = {{}, {}, t, true};
        --depth;
        return true;
    }
    // One pose stands at the end.
    bool IsComplete() const { return depth == 1; }

    Step steps[kMaxSteps];
    std::size_t count = 0;
    std::size_t leaves = 0;
    std::size_t depth = 0;
};

struct BoneKeyframes {
    // Writes out.size() bones, of which min(a, b, out) interpolate; the rest copy key a (identity
    // where key a has none). Rotations are normalised linear blends.
    static void Sample(std::span<BoneTransform> out, std::span<const BoneTransform> a,
                       std::span<const BoneTransform> b, float t);
    // Sample(a1, b1, t1) blended toward Sample(a2, b2, t2) by t in one pass, the same bits as the
    // three passes; writes the first bones all five hold.
    static void SampleKeyPairs(std::span<BoneTransform> out, std::span<const BoneTransform> a1,
                               std::span<const BoneTransform> b1, float t1, std::span<const BoneTransform> a2,
                               std::span<const BoneTransform> b2, float t2, float t);
    // The pose of tree over every bone of out, the same bits as Sample run leaf by leaf and mix
    // by mix; every leaf's keys must hold out.size() bones.
    static void SampleKeyTree(std::span<BoneTransform> out, const BoneKeyTree& tree);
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
    // ComputeAll (over as many bones as both out and skin hold), and with each bone's world matrix
    // its skinning matrix skin[i] = inverse bind · axis flip · out[i] (an identity bind for a bone
    // beyond bones), in the same walk.
    static void ComputeAllWithSkin(std::span<math::Matrix4> out, std::span<math::Matrix4> skin,
                                   std::span<const BoneTransform> pose, std::span<const SkeletonBone> bones);
    // BoneKeyframes::SampleKeyPairs of keys into pose, then ComputeAllWithSkin over pose: the same
    // bits, worked a few bones of each at a time so that the sampling fills the waits of the chain
    // of parent products.
    static void SampleKeyPairsWithSkin(std::span<math::Matrix4> out, std::span<math::Matrix4> skin,
                                       std::span<BoneTransform> pose, std::span<const SkeletonBone> bones,
                                       const BoneKeyPairs& keys);
    // SampleKeyPairsWithSkin for a tree of key pairs (each leaf's keys holding pose.size() bones).
    static void SampleKeyTreeWithSkin(std::span<math::Matrix4> out, std::span<math::Matrix4> skin,
                                      std::span<BoneTransform> pose, std::span<const SkeletonBone> bones,
                                      const BoneKeyTree& tree);
    // One bone's world matrix; identity for an index outside the pose or the bones.
    static math::Matrix4 ComputeOne(std::size_t index, std::span<const BoneTransform> pose,
                                    std::span<const SkeletonBone> bones);
};

}  // namespace kor::game
