#include "graphics/animation/BoneTransform.h"

#include "graphics/animation/SkeletonBone.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kor::game {
namespace {

constexpr float kSlerpEpsilon = 0.00001f;

math::Quaternion ToQuaternion(const float q[4]) { return {q[0], q[1], q[2], q[3]}; }

void Store(float out[4], const math::Quaternion& q)
{
    out[0] = q.x;
    out[1] = q.y;
    out[2] = q.z;
    out[3] = q.w;
}

float Dot(const math::Quaternion& a, const math::Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

math::Quaternion Normalised(const math::Quaternion& q)
{
    const float length = std::sqrt(Dot(q, q));
    if (!(length > 0.0f))
        return {};
    const float inverse = 1.0f / length;
    return {q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
}

using BoneLanes = float __attribute__((vector_size(16)));

BoneLanes LoadLanes(const float v[4])
{
    BoneLanes lanes;
    std::memcpy(&lanes, v, sizeof lanes);
    return lanes;
}

void StoreLanes(float out[4], const BoneLanes& lanes) { std::memcpy(out, &lanes, sizeof lanes); }

float LaneDot(const BoneLanes& a, const BoneLanes& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

}  // namespace

// The rotation matrix of the quaternion with its rows scaled and the translation below, the same
// products in the same order as math::Matrix4::FromRotationTranslationScale (so the bits match),
// without a call per bone.
math::Matrix4 BoneTransform::ToMatrix() const
{
    const float x = rotation[0], y = rotation[1], z = rotation[2], w = rotation[3];
    const float sx = scale[0], sy = scale[1], sz = scale[2];
    math::Matrix4 out;
    out.m[0][0] = (1 - 2 * (y * y + z * z)) * sx;
    out.m[0][1] = (2 * (x * y + w * z)) * sy;
    out.m[0][2] = (2 * (x * z - w * y)) * sz;
    out.m[0][3] = 0.0f;
    out.m[1][0] = (2 * (x * y - w * z)) * sx;
    out.m[1][1] = (1 - 2 * (x * x + z * z)) * sy;
    out.m[1][2] = (2 * (y * z + w * x)) * sz;
    out.m[1][3] = 0.0f;
    out.m[2][0] = (2 * (x * z + w * y)) * sx;
    out.m[2][1] = (2 * (y * z - w * x)) * sy;
    out.m[2][2] = (1 - 2 * (x * x + y * y)) * sz;
    out.m[2][3] = 0.0f;
    out.m[3][0] = translation[0];
    out.m[3][1] = translation[1];
    out.m[3][2] = translation[2];
    out.m[3][3] = 1.0f;
    return out;
}

math::Quaternion QuaternionNlerp(const math::Quaternion& a, const math::Quaternion& b, float t)
{
    math::Quaternion c = b;
    if (Dot(a, b) < 0.0f)
        c = {-b.x, -b.y, -b.z, -b.w};
    return {a.x + (c.x - a.x) * t, a.y + (c.y - a.y) * t, a.z + (c.z - a.z) * t, a.w + (c.w - a.w) * t};
}

math::Quaternion QuaternionSlerp(const math::Quaternion& a, const math::Quaternion& b, float t)
{
    math::Quaternion c = b;
    float d = Dot(a, b);
    if (d < 0.0f) {
        c = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    const float s = d > 1.0f ? 0.0f : std::sin(std::acos(d));
    if (d > 1.0f || !(s >= kSlerpEpsilon))
        return {a.x + (c.x - a.x) * t, a.y + (c.y - a.y) * t, a.z + (c.z - a.z) * t, a.w + (c.w - a.w) * t};
    const float theta = std::acos(d);
    const float wa = std::sin((1.0f - t) * theta) / s;
    const float wb = std::sin(t * theta) / s;
    return {a.x * wa + c.x * wb, a.y * wa + c.y * wb, a.z * wa + c.z * wb, a.w * wa + c.w * wb};
}

// The per-bone blend four lanes at once: each lane does the scalar steps in the scalar order (the
// dot products and the length stay scalar sums), so the results are bit for bit the same.
void BoneKeyframes::Sample(std::span<BoneTransform> out, std::span<const BoneTransform> a,
                           std::span<const BoneTransform> b, float t)
{
    const std::size_t blended = std::min({out.size(), a.size(), b.size()});
    for (std::size_t i = 0; i < blended; ++i) {
        const BoneLanes ta = LoadLanes(a[i].translation), tb = LoadLanes(b[i].translation);
        const BoneLanes sa = LoadLanes(a[i].scale), sb = LoadLanes(b[i].scale);
        const BoneLanes qa = LoadLanes(a[i].rotation);
        BoneLanes qb = LoadLanes(b[i].rotation);
        if (LaneDot(qa, qb) < 0.0f)
            qb = -qb;
        BoneLanes q = qa + (qb - qa) * t;
        const float length = std::sqrt(LaneDot(q, q));
        if (length > 0.0f)
            q = q * (1.0f / length);
        else
            q = BoneLanes{0.0f, 0.0f, 0.0f, 1.0f};
        BoneTransform& o = out[i];
        StoreLanes(o.translation, ta + (tb - ta) * t);
        StoreLanes(o.rotation, q);
        StoreLanes(o.scale, sa + (sb - sa) * t);
    }
    for (std::size_t i = blended; i < out.size(); ++i)
        out[i] = i < a.size() ? a[i] : BoneTransform{};
}

void BoneKeyframes::SampleAdditive(std::span<BoneTransform> out, std::span<const BoneTransform> base,
                                   std::span<const BoneTransform> additive, float t)
{
    const std::size_t blended = std::min({out.size(), base.size(), additive.size()});
    for (std::size_t i = 0; i < blended; ++i) {
        BoneTransform& o = out[i];
        for (int k = 0; k < 4; ++k) {
            o.translation[k] = base[i].translation[k] + t * additive[i].translation[k];
            o.scale[k] = base[i].scale[k] + t * additive[i].scale[k];
        }
        const math::Quaternion p = ToQuaternion(base[i].rotation);
        math::Quaternion q;
        math::Quaternion::MultiplyInto(q, p, ToQuaternion(additive[i].rotation));
        const float d = std::clamp(Dot(p, q), -1.0f, 1.0f);
        const float theta = std::acos(d);
        const float s = std::sin(theta);
        math::Quaternion r;
        if (!(s >= kSlerpEpsilon)) {
            r = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t, p.w + (q.w - p.w) * t};
        } else {
            const float wp = std::sin((1.0f - t) * theta) / s;
            const float wq = std::sin(t * theta) / s;
            r = {p.x * wp + q.x * wq, p.y * wp + q.y * wq, p.z * wp + q.z * wq, p.w * wp + q.w * wq};
        }
        Store(o.rotation, Normalised(r));
    }
    for (std::size_t i = blended; i < out.size(); ++i)
        out[i] = i < base.size() ? base[i] : BoneTransform{};
}

void BoneMatrices::ComputeAll(std::span<math::Matrix4> out, std::span<const BoneTransform> pose,
                              std::span<const SkeletonBone> bones)
{
    const std::size_t count = std::min(out.size(), pose.size());
    if (count == 0)
        return;
    out[0] = pose[0].ToMatrix();
    for (std::size_t i = 1; i < count; ++i) {
        // A parent at or after the bone (never from a decoded base) falls back to the root.
        std::size_t parent = 0;
        if (i < bones.size() && bones[i].parentIndex >= 0 && static_cast<std::size_t>(bones[i].parentIndex) < i)
            parent = static_cast<std::size_t>(bones[i].parentIndex);
        out[i] = MultiplyAffine(pose[i].ToMatrix(), out[parent]);
    }
}

math::Matrix4 BoneMatrices::ComputeOne(std::size_t index, std::span<const BoneTransform> pose,
                                       std::span<const SkeletonBone> bones)
{
    // Walks up the chain iteratively: a deep skeleton must not deepen the stack.
    math::Matrix4 result;
    std::size_t i = index;
    for (std::size_t steps = 0; steps <= pose.size(); ++steps) {
        if (i >= pose.size() || (i != 0 && i >= bones.size()))
            return steps == 0 ? math::Matrix4{} : result;
        result = steps == 0 ? pose[i].ToMatrix() : MultiplyMatrices(result, pose[i].ToMatrix());
        if (i == 0)
            return result;
        const std::int16_t parent = bones[i].parentIndex;
        if (parent < 0 || static_cast<std::size_t>(parent) >= i)
            return result;
        i = static_cast<std::size_t>(parent);
    }
    return result;
}

}  // namespace kor::game
