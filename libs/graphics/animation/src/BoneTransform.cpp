#include "graphics/animation/BoneTransform.h"

#include "graphics/animation/SkeletonBone.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KOR_BONE_WIDE_LANES 1
#endif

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

[[gnu::always_inline]] inline BoneLanes LoadLanes(const float v[4])
{
    BoneLanes lanes;
    std::memcpy(&lanes, v, sizeof lanes);
    return lanes;
}

[[gnu::always_inline]] inline void StoreLanes(float out[4], const BoneLanes& lanes) { std::memcpy(out, &lanes, sizeof lanes); }

[[gnu::always_inline]] inline float LaneDot(const BoneLanes& a, const BoneLanes& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// The rotation matrix of the quaternion with its rows scaled and the translation below, the same
// products in the same order as math::Matrix4::FromRotationTranslationScale (so the bits match),
// without a call per bone. Inline, so that the wide-lane walk runs it in its own encoding.
[[gnu::always_inline]] inline math::Matrix4 LocalMatrix(const BoneTransform& bone)
{
    const float x = bone.rotation[0], y = bone.rotation[1], z = bone.rotation[2], w = bone.rotation[3];
    const float sx = bone.scale[0], sy = bone.scale[1], sz = bone.scale[2];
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
    out.m[3][0] = bone.translation[0];
    out.m[3][1] = bone.translation[1];
    out.m[3][2] = bone.translation[2];
    out.m[3][3] = 1.0f;
    return out;
}

}  // namespace

math::Matrix4 BoneTransform::ToMatrix() const { return LocalMatrix(*this); }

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

[[gnu::always_inline]] inline BoneLaneRows LoadBoneRows(const BoneTransform& bone)
{
    return {LoadLanes(bone.rotation), LoadLanes(bone.translation), LoadLanes(bone.scale)};
}

[[gnu::always_inline]] inline void StoreBoneRows(BoneTransform& bone, const BoneLaneRows& rows)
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
[[gnu::always_inline]] inline RotationLanes TransposeRotationRows(const BoneLanes& r0, const BoneLanes& r1, const BoneLanes& r2, const BoneLanes& r3)
{
    const BoneLanes t0 = __builtin_shuffle(r0, r1, BoneLaneIndex{0, 4, 1, 5});
    const BoneLanes t1 = __builtin_shuffle(r2, r3, BoneLaneIndex{0, 4, 1, 5});
    const BoneLanes t2 = __builtin_shuffle(r0, r1, BoneLaneIndex{2, 6, 3, 7});
    const BoneLanes t3 = __builtin_shuffle(r2, r3, BoneLaneIndex{2, 6, 3, 7});
    return {__builtin_shuffle(t0, t1, BoneLaneIndex{0, 1, 4, 5}), __builtin_shuffle(t0, t1, BoneLaneIndex{2, 3, 6, 7}),
            __builtin_shuffle(t2, t3, BoneLaneIndex{0, 1, 4, 5}), __builtin_shuffle(t2, t3, BoneLaneIndex{2, 3, 6, 7})};
}

[[gnu::always_inline]] inline RotationLanes LoadFourRotations(const BoneTransform* bones)
{
    return TransposeRotationRows(LoadLanes(bones[0].rotation), LoadLanes(bones[1].rotation),
                                 LoadLanes(bones[2].rotation), LoadLanes(bones[3].rotation));
}

[[gnu::always_inline]] inline BoneLanes SqrtLanes(const BoneLanes& v)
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

[[gnu::always_inline]] inline BoneLanes LerpLanes(const BoneLanes& a, const BoneLanes& b, float t) { return a + (b - a) * t; }

// BoneTransform::ToMatrix of four bones with one bone per lane: each lane takes the scalar steps in
// the scalar order, so the bits match; the rows go back to their bones through transposes.
[[gnu::always_inline]] inline void FourLocalMatrices(const BoneTransform* bones, math::Matrix4 (&out)[4])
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
        // The translation row in one store, so that the product reading it as one row is not held
        // up by four narrow stores.
        BoneLanes translation = LoadLanes(bones[k].translation);
        translation[3] = 1.0f;
        StoreLanes(out[k].m[3], translation);
    }
}

// SampleKeyPairs over bones [i, end) four bones at a time, then one by one.
[[gnu::always_inline]] inline void SampleKeyPairsNarrow(BoneTransform* out, const BoneTransform* a1,
                                                       const BoneTransform* b1, float t1, const BoneTransform* a2,
                                                       const BoneTransform* b2, float t2, float t, std::size_t i,
                                                       std::size_t count)
{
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

// SampleKeyTree over bones [i, end) four bones at a time, then one by one: the tree's steps run on
// a stack of values, each blend the steps of BlendFourRotations, LerpLanes and BlendBoneRows.
[[gnu::always_inline]] inline void SampleKeyTreeNarrow(BoneTransform* out, const BoneKeyTree& tree, std::size_t i,
                                                      std::size_t end)
{
    const BoneKeyTree::Step* const steps = tree.steps;
    const std::size_t stepCount = tree.count;
    for (; i + 4 <= end; i += 4) {
        RotationLanes rotations[BoneKeyTree::kMaxLeaves];
        std::size_t top = 0;
        for (std::size_t s = 0; s < stepCount; ++s) {
            const BoneKeyTree::Step& step = steps[s];
            if (step.mix) {
                --top;
                rotations[top - 1] = BlendFourRotations(rotations[top - 1], rotations[top], step.t);
            } else {
                rotations[top++] = BlendFourRotations(LoadFourRotations(step.from.data() + i),
                                                      LoadFourRotations(step.to.data() + i), step.t);
            }
        }
        const RotationLanes rows = TransposeRotationRows(rotations[0].x, rotations[0].y, rotations[0].z, rotations[0].w);
        const BoneLanes* rowOf[4] = {&rows.x, &rows.y, &rows.z, &rows.w};
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t j = i + k;
            BoneLanes translations[BoneKeyTree::kMaxLeaves];
            BoneLanes scales[BoneKeyTree::kMaxLeaves];
            top = 0;
            for (std::size_t s = 0; s < stepCount; ++s) {
                const BoneKeyTree::Step& step = steps[s];
                if (step.mix) {
                    --top;
                    translations[top - 1] = LerpLanes(translations[top - 1], translations[top], step.t);
                    scales[top - 1] = LerpLanes(scales[top - 1], scales[top], step.t);
                } else {
                    const BoneTransform& a = step.from[j];
                    const BoneTransform& b = step.to[j];
                    translations[top] = LerpLanes(LoadLanes(a.translation), LoadLanes(b.translation), step.t);
                    scales[top++] = LerpLanes(LoadLanes(a.scale), LoadLanes(b.scale), step.t);
                }
            }
            BoneTransform& o = out[j];
            StoreLanes(o.translation, translations[0]);
            StoreLanes(o.rotation, *rowOf[k]);
            StoreLanes(o.scale, scales[0]);
        }
    }
    for (; i < end; ++i) {
        BoneLaneRows values[BoneKeyTree::kMaxLeaves];
        std::size_t top = 0;
        for (std::size_t s = 0; s < stepCount; ++s) {
            const BoneKeyTree::Step& step = steps[s];
            if (step.mix) {
                --top;
                values[top - 1] = BlendBoneRows(values[top - 1], values[top], step.t);
            } else {
                values[top++] = BlendBoneRows(LoadBoneRows(step.from[i]), LoadBoneRows(step.to[i]), step.t);
            }
        }
        StoreBoneRows(out[i], values[0]);
    }
}

#if KOR_BONE_WIDE_LANES
// Eight bones at once on processors with 256-bit lanes: each lane takes the same steps in the same
// order as the four-bone and one-bone forms, so the bits match them. Eight bones sit in a lane
// vector as bones 0 to 3 in the low half and 4 to 7 in the high half.
using WideLanes = float __attribute__((vector_size(32)));
using WideLaneIndex = std::int32_t __attribute__((vector_size(32)));

struct WideRotations {
    WideLanes x;
    WideLanes y;
    WideLanes z;
    WideLanes w;
};

bool DetectWideLanes()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

bool HasWideLanes()
{
    static const bool has = DetectWideLanes();
    return has;
}

// Bone k's four floats in the low half, bone k + 4's in the high half.
[[gnu::target("avx"), gnu::always_inline]] inline WideLanes LoadBonePair(const float* low, const float* high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}

// The 4 x 4 transpose in each half (its own inverse).
[[gnu::target("avx"), gnu::always_inline]] inline WideRotations TransposeWideRows(const WideLanes& r0, const WideLanes& r1,
                                                                                 const WideLanes& r2, const WideLanes& r3)
{
    const WideLanes t0 = _mm256_unpacklo_ps(r0, r1);
    const WideLanes t1 = _mm256_unpacklo_ps(r2, r3);
    const WideLanes t2 = _mm256_unpackhi_ps(r0, r1);
    const WideLanes t3 = _mm256_unpackhi_ps(r2, r3);
    return {_mm256_shuffle_ps(t0, t1, 0x44), _mm256_shuffle_ps(t0, t1, 0xEE), _mm256_shuffle_ps(t2, t3, 0x44),
            _mm256_shuffle_ps(t2, t3, 0xEE)};
}

// A row of eight bones (rotation or scale) turned into one lane vector per component.
[[gnu::target("avx"), gnu::always_inline]] inline WideRotations LoadEight(const BoneTransform* bones,
                                                                         float const (BoneTransform::*row)[4])
{
    return TransposeWideRows(LoadBonePair(bones[0].*row, bones[4].*row), LoadBonePair(bones[1].*row, bones[5].*row),
                             LoadBonePair(bones[2].*row, bones[6].*row), LoadBonePair(bones[3].*row, bones[7].*row));
}

// BlendFourRotations on eight bones.
[[gnu::target("avx"), gnu::always_inline]] inline WideRotations BlendWideRotations(const WideRotations& a,
                                                                                  const WideRotations& b, float t)
{
    const WideLanes d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    const WideLaneIndex flip = d < 0.0f;
    const WideLanes bx = flip ? -b.x : b.x, by = flip ? -b.y : b.y, bz = flip ? -b.z : b.z, bw = flip ? -b.w : b.w;
    WideRotations q{a.x + (bx - a.x) * t, a.y + (by - a.y) * t, a.z + (bz - a.z) * t, a.w + (bw - a.w) * t};
    const WideLanes length = _mm256_sqrt_ps(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const WideLaneIndex some = length > 0.0f;
    const WideLanes inverse = 1.0f / length;
    const WideLanes zero{0, 0, 0, 0, 0, 0, 0, 0}, one{1, 1, 1, 1, 1, 1, 1, 1};
    q.x = some ? q.x * inverse : zero;
    q.y = some ? q.y * inverse : zero;
    q.z = some ? q.z * inverse : zero;
    q.w = some ? q.w * inverse : one;
    return q;
}

// A bone's translation and scale as one lane vector: they are eight floats in a row, which the
// wide loop blends like LerpLanes blends each.
static_assert(offsetof(BoneTransform, scale) == offsetof(BoneTransform, translation) + 4 * sizeof(float));
[[gnu::target("avx"), gnu::always_inline]] inline WideLanes LoadTranslationScale(const BoneTransform& bone)
{
    return _mm256_loadu_ps(bone.translation);
}

[[gnu::target("avx"), gnu::always_inline]] inline WideLanes LerpWide(const WideLanes& a, const WideLanes& b, float t)
{
    return a + (b - a) * t;
}

// The four-bone loop of SampleKeyPairs over blocks of eight bones; the bones done.
[[gnu::target("avx"), gnu::always_inline]] inline std::size_t SampleKeyPairsWideInline(BoneTransform* out, const BoneTransform* a1,
                                                      const BoneTransform* b1, float t1, const BoneTransform* a2,
                                                      const BoneTransform* b2, float t2, float t, std::size_t count)
{
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const WideRotations first =
            BlendWideRotations(LoadEight(&a1[i], &BoneTransform::rotation), LoadEight(&b1[i], &BoneTransform::rotation), t1);
        const WideRotations second =
            BlendWideRotations(LoadEight(&a2[i], &BoneTransform::rotation), LoadEight(&b2[i], &BoneTransform::rotation), t2);
        const WideRotations mixed = BlendWideRotations(first, second, t);
        const WideRotations rows = TransposeWideRows(mixed.x, mixed.y, mixed.z, mixed.w);
        const WideLanes* rowOf[4] = {&rows.x, &rows.y, &rows.z, &rows.w};
        for (std::size_t k = 0; k < 8; ++k) {
            const std::size_t j = i + k;
            const WideLanes moved =
                LerpWide(LerpWide(LoadTranslationScale(a1[j]), LoadTranslationScale(b1[j]), t1),
                         LerpWide(LoadTranslationScale(a2[j]), LoadTranslationScale(b2[j]), t2), t);
            _mm256_storeu_ps(out[j].translation, moved);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            _mm_storeu_ps(out[i + k].rotation, _mm256_castps256_ps128(*rowOf[k]));
            _mm_storeu_ps(out[i + k + 4].rotation, _mm256_extractf128_ps(*rowOf[k], 1));
        }
    }
    return i;
}

[[gnu::target("avx")]] std::size_t SampleKeyPairsWide(BoneTransform* out, const BoneTransform* a1,
                                                      const BoneTransform* b1, float t1, const BoneTransform* a2,
                                                      const BoneTransform* b2, float t2, float t, std::size_t count)
{
    return SampleKeyPairsWideInline(out, a1, b1, t1, a2, b2, t2, t, count);
}

// The four-bone loop of SampleKeyTreeNarrow on Blocks blocks of eight bones from i: each step works
// the rotations of every block (independent chains of square roots and divisions, so that one
// fills the other's waits) and then each bone's translation and scale.
template <std::size_t Blocks>
[[gnu::target("avx"), gnu::always_inline]] inline void SampleKeyTreeBlocks(BoneTransform* out, const BoneKeyTree& tree,
                                                                          std::size_t i)
{
    constexpr std::size_t kBones = 8 * Blocks;
    const BoneKeyTree::Step* const steps = tree.steps;
    const std::size_t stepCount = tree.count;
    WideRotations rotations[BoneKeyTree::kMaxLeaves][Blocks];
    WideLanes moved[BoneKeyTree::kMaxLeaves][kBones];
    std::size_t top = 0;
    for (std::size_t s = 0; s < stepCount; ++s) {
        const BoneKeyTree::Step& step = steps[s];
        const float t = step.t;
        if (step.mix) {
            --top;
            for (std::size_t b = 0; b < Blocks; ++b)
                rotations[top - 1][b] = BlendWideRotations(rotations[top - 1][b], rotations[top][b], t);
            for (std::size_t k = 0; k < kBones; ++k)
                moved[top - 1][k] = LerpWide(moved[top - 1][k], moved[top][k], t);
        } else {
            const BoneTransform* const from = step.from.data() + i;
            const BoneTransform* const to = step.to.data() + i;
            for (std::size_t b = 0; b < Blocks; ++b)
                rotations[top][b] = BlendWideRotations(LoadEight(from + 8 * b, &BoneTransform::rotation),
                                                       LoadEight(to + 8 * b, &BoneTransform::rotation), t);
            for (std::size_t k = 0; k < kBones; ++k)
                moved[top][k] = LerpWide(LoadTranslationScale(from[k]), LoadTranslationScale(to[k]), t);
            ++top;
        }
    }
    for (std::size_t k = 0; k < kBones; ++k)
        _mm256_storeu_ps(out[i + k].translation, moved[0][k]);
    for (std::size_t b = 0; b < Blocks; ++b) {
        const WideRotations& q = rotations[0][b];
        const WideRotations rows = TransposeWideRows(q.x, q.y, q.z, q.w);
        const WideLanes* rowOf[4] = {&rows.x, &rows.y, &rows.z, &rows.w};
        BoneTransform* const block = out + i + 8 * b;
        for (std::size_t k = 0; k < 4; ++k) {
            _mm_storeu_ps(block[k].rotation, _mm256_castps256_ps128(*rowOf[k]));
            _mm_storeu_ps(block[k + 4].rotation, _mm256_extractf128_ps(*rowOf[k], 1));
        }
    }
}

// SampleKeyTreeBlocks over the bones from i up to end, sixteen at a time while it can, then
// eight; the first bone not done.
[[gnu::target("avx"), gnu::always_inline]] inline std::size_t SampleKeyTreeWideInline(BoneTransform* out,
                                                                                     const BoneKeyTree& tree,
                                                                                     std::size_t i, std::size_t end)
{
    for (; i + 16 <= end; i += 16)
        SampleKeyTreeBlocks<2>(out, tree, i);
    for (; i + 8 <= end; i += 8)
        SampleKeyTreeBlocks<1>(out, tree, i);
    return i;
}

[[gnu::target("avx")]] std::size_t SampleKeyTreeWide(BoneTransform* out, const BoneKeyTree& tree, std::size_t end)
{
    return SampleKeyTreeWideInline(out, tree, 0, end);
}

// FourLocalMatrices on eight bones.
[[gnu::target("avx"), gnu::always_inline]] inline void EightLocalMatrices(const BoneTransform* bones,
                                                                         math::Matrix4 (&out)[8])
{
    const WideRotations q = LoadEight(bones, &BoneTransform::rotation);
    const WideRotations s = LoadEight(bones, &BoneTransform::scale);
    const WideLanes x = q.x, y = q.y, z = q.z, w = q.w;
    const WideLanes one{1, 1, 1, 1, 1, 1, 1, 1}, two{2, 2, 2, 2, 2, 2, 2, 2}, zero{0, 0, 0, 0, 0, 0, 0, 0};
    const WideRotations rows0 = TransposeWideRows((one - two * (y * y + z * z)) * s.x, (two * (x * y + w * z)) * s.y,
                                                  (two * (x * z - w * y)) * s.z, zero);
    const WideRotations rows1 = TransposeWideRows((two * (x * y - w * z)) * s.x, (one - two * (x * x + z * z)) * s.y,
                                                  (two * (y * z + w * x)) * s.z, zero);
    const WideRotations rows2 = TransposeWideRows((two * (x * z + w * y)) * s.x, (two * (y * z - w * x)) * s.y,
                                                  (one - two * (x * x + y * y)) * s.z, zero);
    const WideLanes* const first[4] = {&rows0.x, &rows0.y, &rows0.z, &rows0.w};
    const WideLanes* const second[4] = {&rows1.x, &rows1.y, &rows1.z, &rows1.w};
    const WideLanes* const third[4] = {&rows2.x, &rows2.y, &rows2.z, &rows2.w};
    const __m128 unit = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t half = 0; half < 2; ++half) {
            math::Matrix4& m = out[k + 4 * half];
            _mm_storeu_ps(m.m[0], half ? _mm256_extractf128_ps(*first[k], 1) : _mm256_castps256_ps128(*first[k]));
            _mm_storeu_ps(m.m[1], half ? _mm256_extractf128_ps(*second[k], 1) : _mm256_castps256_ps128(*second[k]));
            _mm_storeu_ps(m.m[2], half ? _mm256_extractf128_ps(*third[k], 1) : _mm256_castps256_ps128(*third[k]));
            _mm_storeu_ps(m.m[3], _mm_blend_ps(_mm_loadu_ps(bones[k + 4 * half].translation), unit, 0x8));
        }
    }
}

// A lane's row broadcast to both halves, and one float of each half's row to all four of its lanes.
[[gnu::target("avx"), gnu::always_inline]] inline WideLanes BroadcastRow(const float (&row)[4])
{
    return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(row));
}

template <int Lane>
[[gnu::target("avx"), gnu::always_inline]] inline WideLanes SplatWide(const WideLanes& v)
{
    return _mm256_permute_ps(v, Lane * 0x55);
}

// Two rows of a matrix: row first in the low half, row first + 1 in the high half, each loaded on
// its own (the rows may have just been stored one by one).
[[gnu::target("avx"), gnu::always_inline]] inline WideLanes LoadRowPair(const math::Matrix4& m, int first)
{
    return LoadBonePair(m.m[first], m.m[first + 1]);
}

// The rows of the parent matrix b as MultiplyAffineWide takes them: rows 0 to 2 in both halves,
// and the translation row in the high half with -0 below it.
struct WideParent {
    WideLanes r0;
    WideLanes r1;
    WideLanes r2;
    WideLanes translation;
};

[[gnu::target("avx"), gnu::always_inline]] inline WideParent LoadParent(const math::Matrix4& b)
{
    return {BroadcastRow(b.m[0]), BroadcastRow(b.m[1]), BroadcastRow(b.m[2]),
            _mm256_insertf128_ps(_mm256_set1_ps(-0.0f), _mm_loadu_ps(b.m[3]), 1)};
}

// The same from a product still in its lane vectors (rows 0 and 1, rows 2 and 3): the chain of
// parents does not wait for the stored matrix to be read back.
[[gnu::target("avx"), gnu::always_inline]] inline WideParent ParentFromRows(const WideLanes& rows01,
                                                                           const WideLanes& rows23)
{
    return {_mm256_permute2f128_ps(rows01, rows01, 0x00), _mm256_permute2f128_ps(rows01, rows01, 0x11),
            _mm256_permute2f128_ps(rows23, rows23, 0x00), _mm256_blend_ps(_mm256_set1_ps(-0.0f), rows23, 0xF0)};
}

// MultiplyAffine(a, b) two rows per lane vector, stored to out and left in rows01 and rows23. Row 2
// adds the -0 that stands below the translation row: x + (-0) is x for every x, so the bits match.
[[gnu::target("avx"), gnu::always_inline]] inline void MultiplyAffineWide(math::Matrix4& out, const math::Matrix4& a,
                                                                         const WideParent& b, WideLanes& rows01,
                                                                         WideLanes& rows23)
{
    const WideLanes a01 = LoadRowPair(a, 0), a23 = LoadRowPair(a, 2);
    rows01 = b.r0 * SplatWide<0>(a01) + b.r1 * SplatWide<1>(a01) + b.r2 * SplatWide<2>(a01);
    rows23 = b.r0 * SplatWide<0>(a23) + b.r1 * SplatWide<1>(a23) + b.r2 * SplatWide<2>(a23) + b.translation;
    _mm256_storeu_ps(out.m[0], rows01);
    _mm256_storeu_ps(out.m[2], rows23);
}

// WriteSkinMatrix, two rows per lane vector.
[[gnu::target("avx"), gnu::always_inline]] inline void WriteSkinMatrixWide(math::Matrix4& out, const math::Matrix4& bind,
                                                                          const math::Matrix4& world)
{
    const WideLanes w0 = BroadcastRow(world.m[0]), w1 = BroadcastRow(world.m[1]), w2 = -BroadcastRow(world.m[2]);
    const WideLanes w3 = BroadcastRow(world.m[3]);
    const WideLanes e01 = _mm256_loadu_ps(bind.m[0]), e23 = _mm256_loadu_ps(bind.m[2]);
    _mm256_storeu_ps(out.m[0], w0 * SplatWide<0>(e01) + w1 * SplatWide<1>(e01) + w2 * SplatWide<2>(e01) +
                                   w3 * SplatWide<3>(e01));
    _mm256_storeu_ps(out.m[2], w0 * SplatWide<0>(e23) + w1 * SplatWide<1>(e23) + w2 * SplatWide<2>(e23) +
                                   w3 * SplatWide<3>(e23));
}
#endif

// The bones every leaf of a complete tree covers, at most bones (0 for a tree that is not
// complete).
std::size_t TreeBones(const BoneKeyTree& tree, std::size_t bones)
{
    if (!tree.IsComplete())
        return 0;
    for (std::size_t s = 0; s < tree.count; ++s) {
        const BoneKeyTree::Step& step = tree.steps[s];
        if (!step.mix)
            bones = std::min({bones, step.from.size(), step.to.size()});
    }
    return bones;
}

}  // namespace

void BoneKeyframes::SampleKeyTree(std::span<BoneTransform> out, const BoneKeyTree& tree)
{
    const std::size_t count = TreeBones(tree, out.size());
    std::size_t i = 0;
#if KOR_BONE_WIDE_LANES
    if (HasWideLanes())
        i = SampleKeyTreeWide(out.data(), tree, count);
#endif
    SampleKeyTreeNarrow(out.data(), tree, i, count);
}

void BoneKeyframes::SampleKeyPairs(std::span<BoneTransform> out, std::span<const BoneTransform> a1,
                                   std::span<const BoneTransform> b1, float t1, std::span<const BoneTransform> a2,
                                   std::span<const BoneTransform> b2, float t2, float t)
{
    const std::size_t count = std::min({out.size(), a1.size(), b1.size(), a2.size(), b2.size()});
    std::size_t i = 0;
#if KOR_BONE_WIDE_LANES
    if (HasWideLanes())
        i = SampleKeyPairsWide(out.data(), a1.data(), b1.data(), t1, a2.data(), b2.data(), t2, t, count);
#endif
    SampleKeyPairsNarrow(out.data(), a1.data(), b1.data(), t1, a2.data(), b2.data(), t2, t, i, count);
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

#if KOR_BONE_WIDE_LANES
// Bone j's world matrix from its parent's (the rows of the last product when that was the parent)
// and its skinning matrix; rows01 and rows23 then hold bone j's.
[[gnu::target("avx"), gnu::always_inline]] inline void WideBoneStep(std::span<math::Matrix4> out, std::size_t j,
                                                                   std::size_t parent, const math::Matrix4& local,
                                                                   math::Matrix4& skin, const math::Matrix4& bind,
                                                                   WideLanes& rows01, WideLanes& rows23)
{
    const WideParent rows = parent + 1 == j ? ParentFromRows(rows01, rows23) : LoadParent(out[parent]);
    MultiplyAffineWide(out[j], local, rows, rows01, rows23);
    WriteSkinMatrixWide(skin, bind, out[j]);
}

// WalkWorldMatrices with the skinning matrices of ComputeAllWithSkin, from bone walked up to (not
// including) bone end: local matrices eight bones at a time where it can, the products two rows per
// lane vector. rows01 and rows23 carry the last product from one call to the next.
[[gnu::target("avx"), gnu::always_inline]] inline void WalkWideTo(std::span<math::Matrix4> out,
                                                                 std::span<math::Matrix4> skin,
                                                                 std::span<const BoneTransform> pose,
                                                                 std::span<const SkeletonBone> bones,
                                                                 std::size_t& walked, std::size_t end,
                                                                 WideLanes& rows01, WideLanes& rows23)
{
    static const math::Matrix4 identity;
    // A parent at or after the bone (never from a decoded base) falls back to the root.
    const auto parentOf = [&bones](std::size_t i) -> std::size_t {
        if (i < bones.size() && bones[i].parentIndex >= 0 && static_cast<std::size_t>(bones[i].parentIndex) < i)
            return static_cast<std::size_t>(bones[i].parentIndex);
        return 0;
    };
    const auto bindOf = [&bones](std::size_t i) -> const math::Matrix4& {
        return i < bones.size() ? bones[i].inverseWorldBindMatrix : identity;
    };
    std::size_t i = walked;
    if (i == 0 && end > 0) {
        out[0] = LocalMatrix(pose[0]);
        WriteSkinMatrixWide(skin[0], bindOf(0), out[0]);
        rows01 = LoadRowPair(out[0], 0);
        rows23 = LoadRowPair(out[0], 2);
        i = 1;
    }
    for (; i + 8 <= end; i += 8) {
        math::Matrix4 local[8];
        EightLocalMatrices(&pose[i], local);
        for (std::size_t k = 0; k < 8; ++k)
            WideBoneStep(out, i + k, parentOf(i + k), local[k], skin[i + k], bindOf(i + k), rows01, rows23);
    }
    for (; i + 4 <= end; i += 4) {
        math::Matrix4 local[4];
        FourLocalMatrices(&pose[i], local);
        for (std::size_t k = 0; k < 4; ++k)
            WideBoneStep(out, i + k, parentOf(i + k), local[k], skin[i + k], bindOf(i + k), rows01, rows23);
    }
    for (; i < end; ++i)
        WideBoneStep(out, i, parentOf(i), LocalMatrix(pose[i]), skin[i], bindOf(i), rows01, rows23);
    walked = i;
}

[[gnu::target("avx")]] void ComputeAllWithSkinWide(std::span<math::Matrix4> out, std::span<math::Matrix4> skin,
                                                   std::span<const BoneTransform> pose,
                                                   std::span<const SkeletonBone> bones)
{
    WideLanes rows01{}, rows23{};
    std::size_t walked = 0;
    WalkWideTo(out, skin, pose, bones, walked, std::min({out.size(), skin.size(), pose.size()}), rows01, rows23);
}

// SampleKeyPairs into pose and the walk over it, eight bones of each in turn: the sampling of the
// next bones runs while the walk waits on its chain of parent products.
[[gnu::target("avx")]] void SampleKeyPairsWithSkinWide(std::span<math::Matrix4> out, std::span<math::Matrix4> skin,
                                                       std::span<BoneTransform> pose,
                                                       std::span<const SkeletonBone> bones, const BoneKeyPairs& keys)
{
    const std::size_t n = pose.size();
    const std::size_t count = std::min({out.size(), skin.size(), n});
    BoneTransform* to = pose.data();
    const BoneTransform *a1 = keys.a1.data(), *b1 = keys.b1.data(), *a2 = keys.a2.data(), *b2 = keys.b2.data();
    WideLanes rows01{}, rows23{};
    std::size_t walked = 0;
    for (std::size_t i = 0; i < n; i += 8) {
        if (i + 8 <= n)
            SampleKeyPairsWideInline(to + i, a1 + i, b1 + i, keys.t1, a2 + i, b2 + i, keys.t2, keys.t, 8);
        else
            SampleKeyPairsNarrow(to, a1, b1, keys.t1, a2, b2, keys.t2, keys.t, i, n);
        WalkWideTo(out, skin, pose, bones, walked, std::min(i + 8, count), rows01, rows23);
    }
}
// SampleKeyTree into pose and the walk over it, sixteen bones of each in turn, as
// SampleKeyPairsWithSkinWide does for two key pairs.
[[gnu::target("avx")]] void SampleKeyTreeWithSkinWide(std::span<math::Matrix4> out, std::span<math::Matrix4> skin,
                                                      std::span<BoneTransform> pose,
                                                      std::span<const SkeletonBone> bones, const BoneKeyTree& tree)
{
    const std::size_t n = pose.size();
    const std::size_t count = std::min({out.size(), skin.size(), n});
    BoneTransform* to = pose.data();
    WideLanes rows01{}, rows23{};
    std::size_t walked = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t next = n;
        if (i + 16 <= n) {
            SampleKeyTreeBlocks<2>(to, tree, i);
            next = i + 16;
        } else if (i + 8 <= n) {
            SampleKeyTreeBlocks<1>(to, tree, i);
            next = i + 8;
        } else {
            SampleKeyTreeNarrow(to, tree, i, n);
        }
        WalkWideTo(out, skin, pose, bones, walked, std::min(next, count), rows01, rows23);
        i = next;
    }
}
#endif

}  // namespace

void BoneMatrices::ComputeAll(std::span<math::Matrix4> out, std::span<const BoneTransform> pose,
                              std::span<const SkeletonBone> bones)
{
    WalkWorldMatrices(out, pose, bones, [](std::size_t) {});
}

void BoneMatrices::ComputeAllWithSkin(std::span<math::Matrix4> out, std::span<math::Matrix4> skin,
                                      std::span<const BoneTransform> pose, std::span<const SkeletonBone> bones)
{
#if KOR_BONE_WIDE_LANES
    if (HasWideLanes()) {
        ComputeAllWithSkinWide(out, skin, pose, bones);
        return;
    }
#endif
    const math::Matrix4 identity;
    WalkWorldMatrices(out.first(std::min(out.size(), skin.size())), pose, bones, [&](std::size_t i) {
        WriteSkinMatrix(skin[i], i < bones.size() ? bones[i].inverseWorldBindMatrix : identity, out[i]);
    });
}

void BoneMatrices::SampleKeyPairsWithSkin(std::span<math::Matrix4> out, std::span<math::Matrix4> skin,
                                          std::span<BoneTransform> pose, std::span<const SkeletonBone> bones,
                                          const BoneKeyPairs& keys)
{
    const std::size_t n = pose.size();
    const bool keysCover = keys.a1.size() >= n && keys.b1.size() >= n && keys.a2.size() >= n && keys.b2.size() >= n;
#if KOR_BONE_WIDE_LANES
    if (keysCover && HasWideLanes()) {
        SampleKeyPairsWithSkinWide(out, skin, pose, bones, keys);
        return;
    }
#endif
    (void)keysCover;
    BoneKeyframes::SampleKeyPairs(pose, keys.a1, keys.b1, keys.t1, keys.a2, keys.b2, keys.t2, keys.t);
    ComputeAllWithSkin(out, skin, pose, bones);
}

void BoneMatrices::SampleKeyTreeWithSkin(std::span<math::Matrix4> out, std::span<math::Matrix4> skin,
                                         std::span<BoneTransform> pose, std::span<const SkeletonBone> bones,
                                         const BoneKeyTree& tree)
{
#if KOR_BONE_WIDE_LANES
    if (HasWideLanes() && TreeBones(tree, pose.size()) == pose.size()) {
        SampleKeyTreeWithSkinWide(out, skin, pose, bones, tree);
        return;
    }
#endif
    BoneKeyframes::SampleKeyTree(pose, tree);
    ComputeAllWithSkin(out, skin, pose, bones);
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
