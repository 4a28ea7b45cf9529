#include "graphics/animation/BoneTransform.h"

#include "graphics/animation/SkeletonBone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

namespace {

// One bone's three rows as lanes.
struct BoneLaneRows {
    BoneLanes rotation;
    BoneLanes translation;
    BoneLanes scale;
};

BoneLaneRows LoadBoneRows(const BoneTransform& bone)
{
    return {LoadLanes(bone.rotation), LoadLanes(bone.translation), LoadLanes(bone.scale)};
}

void StoreBoneRows(BoneTransform& bone, const BoneLaneRows& rows)
{
    StoreLanes(bone.translation, rows.translation);
    StoreLanes(bone.rotation, rows.rotation);
    StoreLanes(bone.scale, rows.scale);
}

// The per-bone blend four lanes at once: each lane does the scalar steps in the scalar order (the
// dot products and the length stay scalar sums), so the results are bit for bit the same.
[[gnu::always_inline]] inline BoneLaneRows BlendBoneRows(const BoneLaneRows& a, const BoneLaneRows& b, float t)
{
    BoneLanes qb = b.rotation;
    if (LaneDot(a.rotation, qb) < 0.0f)
        qb = -qb;
    BoneLanes q = a.rotation + (qb - a.rotation) * t;
    const float length = std::sqrt(LaneDot(q, q));
    if (length > 0.0f)
        q = q * (1.0f / length);
    else
        q = BoneLanes{0.0f, 0.0f, 0.0f, 1.0f};
    return {q, a.translation + (b.translation - a.translation) * t, a.scale + (b.scale - a.scale) * t};
}

}  // namespace

void BoneKeyframes::Sample(std::span<BoneTransform> out, std::span<const BoneTransform> a,
                           std::span<const BoneTransform> b, float t)
{
    const std::size_t blended = std::min({out.size(), a.size(), b.size()});
    for (std::size_t i = 0; i < blended; ++i)
        StoreBoneRows(out[i], BlendBoneRows(LoadBoneRows(a[i]), LoadBoneRows(b[i]), t));
    for (std::size_t i = blended; i < out.size(); ++i)
        out[i] = i < a.size() ? a[i] : BoneTransform{};
}

namespace {

// Four bones' rotations with one bone per lane: the rotation steps of BlendBoneRows on four bones
// at once. Each lane does the scalar steps in the same order (the dot products summed x, y, z, w;
// sqrt and division correctly rounded either way), so the bits match the one-bone form.
struct RotationLanes {
    BoneLanes x;
    BoneLanes y;
    BoneLanes z;
    BoneLanes w;
};

using BoneLaneIndex = std::int32_t __attribute__((vector_size(16)));

// The 4 x 4 transpose: four rows in, four columns out (and back again).
RotationLanes TransposeRotationRows(const BoneLanes& r0, const BoneLanes& r1, const BoneLanes& r2, const BoneLanes& r3)
{
    const BoneLanes t0 = __builtin_shuffle(r0, r1, BoneLaneIndex{0, 4, 1, 5});
    const BoneLanes t1 = __builtin_shuffle(r2, r3, BoneLaneIndex{0, 4, 1, 5});
    const BoneLanes t2 = __builtin_shuffle(r0, r1, BoneLaneIndex{2, 6, 3, 7});
    const BoneLanes t3 = __builtin_shuffle(r2, r3, BoneLaneIndex{2, 6, 3, 7});
    return {__builtin_shuffle(t0, t1, BoneLaneIndex{0, 1, 4, 5}), __builtin_shuffle(t0, t1, BoneLaneIndex{2, 3, 6, 7}),
            __builtin_shuffle(t2, t3, BoneLaneIndex{0, 1, 4, 5}), __builtin_shuffle(t2, t3, BoneLaneIndex{2, 3, 6, 7})};
}

RotationLanes LoadFourRotations(const BoneTransform* bones)
{
    return TransposeRotationRows(LoadLanes(bones[0].rotation), LoadLanes(bones[1].rotation),
                                 LoadLanes(bones[2].rotation), LoadLanes(bones[3].rotation));
}

BoneLanes SqrtLanes(const BoneLanes& v)
{
#if defined(__SSE__)
    return __builtin_ia32_sqrtps(v);
#else
    return BoneLanes{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

[[gnu::always_inline]] inline RotationLanes BlendFourRotations(const RotationLanes& a, const RotationLanes& b, float t)
{
    const BoneLanes d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const BoneLaneIndex flip = d < 0.0f;
    const BoneLanes bx = flip ? -b.x : b.x, by = flip ? -b.y : b.y, bz = flip ? -b.z : b.z, bw = flip ? -b.w : b.w;
    RotationLanes q{a.x + (bx - a.x) * t, a.y + (by - a.y) * t, a.z + (bz - a.z) * t, a.w + (bw - a.w) * t};
    const BoneLanes length = SqrtLanes(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const BoneLaneIndex some = length > 0.0f;
    const BoneLanes inverse = 1.0f / length;
    const BoneLanes zero{0.0f, 0.0f, 0.0f, 0.0f}, one{1.0f, 1.0f, 1.0f, 1.0f};
    q.x = some ? q.x * inverse : zero;
    q.y = some ? q.y * inverse : zero;
    q.z = some ? q.z * inverse : zero;
    q.w = some ? q.w * inverse : one;
    return q;
}

BoneLanes LerpLanes(const BoneLanes& a, const BoneLanes& b, float t) { return a + (b - a) * t; }

// BoneTransform::ToMatrix of four bones with one bone per lane: each lane takes the scalar steps in
// the scalar order, so the bits match; the rows go back to their bones through transposes.
void FourLocalMatrices(const BoneTransform* bones, math::Matrix4 (&out)[4])
{
    const RotationLanes q = LoadFourRotations(bones);
    const RotationLanes s = TransposeRotationRows(LoadLanes(bones[0].scale), LoadLanes(bones[1].scale),
                                                  LoadLanes(bones[2].scale), LoadLanes(bones[3].scale));
    const BoneLanes x = q.x, y = q.y, z = q.z, w = q.w;
    const BoneLanes one{1.0f, 1.0f, 1.0f, 1.0f}, two{2.0f, 2.0f, 2.0f, 2.0f}, zero{0.0f, 0.0f, 0.0f, 0.0f};
    const RotationLanes rows0 = TransposeRotationRows((one - two * (y * y + z * z)) * s.x, (two * (x * y + w * z)) * s.y,
                                                      (two * (x * z - w * y)) * s.z, zero);
    const RotationLanes rows1 = TransposeRotationRows((two * (x * y - w * z)) * s.x, (one - two * (x * x + z * z)) * s.y,
                                                      (two * (y * z + w * x)) * s.z, zero);
    const RotationLanes rows2 = TransposeRotationRows((two * (x * z + w * y)) * s.x, (two * (y * z - w * x)) * s.y,
                                                      (one - two * (x * x + y * y)) * s.z, zero);
    const BoneLanes* const first[4] = {&rows0.x, &rows0.y, &rows0.z, &rows0.w};
    const BoneLanes* const second[4] = {&rows1.x, &rows1.y, &rows1.z, &rows1.w};
    const BoneLanes* const third[4] = {&rows2.x, &rows2.y, &rows2.z, &rows2.w};
    for (std::size_t k = 0; k < 4; ++k) {
        StoreLanes(out[k].m[0], *first[k]);
        StoreLanes(out[k].m[1], *second[k]);
        StoreLanes(out[k].m[2], *third[k]);
        out[k].m[3][0] = bones[k].translation[0];
        out[k].m[3][1] = bones[k].translation[1];
        out[k].m[3][2] = bones[k].translation[2];
        out[k].m[3][3] = 1.0f;
    }
}

}  // namespace

void BoneKeyframes::SampleKeyPairs(std::span<BoneTransform> out, std::span<const BoneTransform> a1,
                                   std::span<const BoneTransform> b1, float t1, std::span<const BoneTransform> a2,
                                   std::span<const BoneTransform> b2, float t2, float t)
{
    const std::size_t count = std::min({out.size(), a1.size(), b1.size(), a2.size(), b2.size()});
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const RotationLanes first = BlendFourRotations(LoadFourRotations(&a1[i]), LoadFourRotations(&b1[i]), t1);
        const RotationLanes second = BlendFourRotations(LoadFourRotations(&a2[i]), LoadFourRotations(&b2[i]), t2);
        const RotationLanes mixed = BlendFourRotations(first, second, t);
        const RotationLanes rows = TransposeRotationRows(mixed.x, mixed.y, mixed.z, mixed.w);
        const BoneLanes* rowOf[4] = {&rows.x, &rows.y, &rows.z, &rows.w};
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t j = i + k;
            BoneTransform& o = out[j];
            StoreLanes(o.translation,
                       LerpLanes(LerpLanes(LoadLanes(a1[j].translation), LoadLanes(b1[j].translation), t1),
                                 LerpLanes(LoadLanes(a2[j].translation), LoadLanes(b2[j].translation), t2), t));
            StoreLanes(o.rotation, *rowOf[k]);
            StoreLanes(o.scale, LerpLanes(LerpLanes(LoadLanes(a1[j].scale), LoadLanes(b1[j].scale), t1),
                                          LerpLanes(LoadLanes(a2[j].scale), LoadLanes(b2[j].scale), t2), t));
        }
    }
    for (; i < count; ++i) {
        const BoneLaneRows first = BlendBoneRows(LoadBoneRows(a1[i]), LoadBoneRows(b1[i]), t1);
        const BoneLaneRows second = BlendBoneRows(LoadBoneRows(a2[i]), LoadBoneRows(b2[i]), t2);
        StoreBoneRows(out[i], BlendBoneRows(first, second, t));
    }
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

namespace {

// A bone's skinning matrix: inverse bind · axis flip · world. The flip only negates the bind's third
// column, which scales world's third row; negating that row instead gives the same products bit for bit.
[[gnu::always_inline]] inline void WriteSkinMatrix(math::Matrix4& out, const math::Matrix4& bind,
                                                   const math::Matrix4& world)
{
    BoneLanes rows[4];
    std::memcpy(rows, world.m, sizeof rows);
    rows[2] = -rows[2];
    for (int r = 0; r < 4; ++r) {
        const BoneMatrixRow e = LoadMatrixRow(bind.m[r]);
        StoreLanes(out.m[r], rows[0] * SplatLane<0>(e) + rows[1] * SplatLane<1>(e) + rows[2] * SplatLane<2>(e) +
                                 rows[3] * SplatLane<3>(e));
    }
}

// out[i] for every bone in order, each(i) called as soon as out[i] stands. The chain through the
// parents waits on each product in turn; what each(i) does for a bone (and the next four local
// matrices) fills those waits.
template <class EachBone>
void WalkWorldMatrices(std::span<math::Matrix4> out, std::span<const BoneTransform> pose,
                       std::span<const SkeletonBone> bones, EachBone each)
{
    const std::size_t count = std::min(out.size(), pose.size());
    if (count == 0)
        return;
    // A parent at or after the bone (never from a decoded base) falls back to the root.
    auto parentOf = [&bones](std::size_t i) -> std::size_t {
        if (i < bones.size() && bones[i].parentIndex >= 0 && static_cast<std::size_t>(bones[i].parentIndex) < i)
            return static_cast<std::size_t>(bones[i].parentIndex);
        return 0;
    };
    out[0] = pose[0].ToMatrix();
    each(std::size_t{0});
    // Local matrices four bones at a time; the chain one bone at a time.
    std::size_t i = 1;
    for (; i + 4 <= count; i += 4) {
        math::Matrix4 local[4];
        FourLocalMatrices(&pose[i], local);
        for (std::size_t k = 0; k < 4; ++k) {
            out[i + k] = MultiplyAffine(local[k], out[parentOf(i + k)]);
            each(i + k);
        }
    }
    for (; i < count; ++i) {
        out[i] = MultiplyAffine(pose[i].ToMatrix(), out[parentOf(i)]);
        each(i);
    }
}

}  // namespace

void BoneMatrices::ComputeAll(std::span<math::Matrix4> out, std::span<const BoneTransform> pose,
                              std::span<const SkeletonBone> bones)
{
    WalkWorldMatrices(out, pose, bones, [](std::size_t) {});
}

void BoneMatrices::ComputeAllWithSkin(std::span<math::Matrix4> out, std::span<math::Matrix4> skin,
                                      std::span<const BoneTransform> pose, std::span<const SkeletonBone> bones)
{
    const math::Matrix4 identity;
    WalkWorldMatrices(out.first(std::min(out.size(), skin.size())), pose, bones, [&](std::size_t i) {
        WriteSkinMatrix(skin[i], i < bones.size() ? bones[i].inverseWorldBindMatrix : identity, out[i]);
    });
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
