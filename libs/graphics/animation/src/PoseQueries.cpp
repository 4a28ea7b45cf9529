/*
 * Holds the matrix and channel steps that several pose sources share. The write functions copy
 * bone matrices or blended key channels into caller buffers through a map of source and target
 * indices, skipping targets that do not fit. The skin functions differ only in how the local pose
 * is obtained; all of them go through FillSkinMatrices, which sizes the output and then updates
 * the attachments. Channels come in two widths, 4 floats for kind 0 and 8 for other kinds.
 */
#include "graphics/animation/src/PoseQueries.h"

#include "graphics/animation/ChannelDefaults.h"
#include "graphics/animation/SkeletalKey.h"
#include "graphics/animation/SkeletonBone.h"

#include <algorithm>
#include <cstring>

namespace kor::game::pose_queries {

const math::Matrix4* MatrixAt(std::span<const math::Matrix4> matrices, std::size_t boneCount, std::uint16_t source)
{
    const std::size_t s = source < boneCount ? source : 0;
    return s < matrices.size() ? &matrices[s] : nullptr;
}

void WriteMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map,
                   std::span<const math::Matrix4> matrices, std::size_t boneCount)
{
    for (const BoneMapEntry& entry : map) {
        const math::Matrix4* m = MatrixAt(matrices, boneCount, entry.source);
        // Entries without a matrix or with a target outside out are skipped, so those outputs keep
        // what the caller put there.
        if (m && entry.target < out.size())
            out[entry.target] = *m;
    }
}

void WriteMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map, std::span<const math::Matrix4> matrices,
                      std::size_t boneCount)
{
    for (const BoneMapEntry& entry : map) {
        const math::Matrix4* m = MatrixAt(matrices, boneCount, entry.source);
        // Each target takes 12 floats: target 2 fills floats 24 to 35, and a partly fitting target
        // is not written.
        const std::size_t at = static_cast<std::size_t>(entry.target) * 12;
        if (m && at + 12 <= out.size())
            m->To4x3(out.data() + at);
    }
}

void TransformBy(float point[3], const math::Matrix4& m)
{
    // Copied first, because the loop overwrites point while later components still need the old
    // values. The point is a row vector, so row 3 of the matrix is the translation.
    const float x = point[0], y = point[1], z = point[2];
    for (int j = 0; j < 3; ++j)
        point[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j];
}

bool TransformByBone(float point[3], std::span<const BoneMapEntry> map, std::span<const math::Matrix4> matrices,
                     std::size_t boneCount)
{
    if (map.size() != 1 || map[0].source >= boneCount || map[0].source >= matrices.size())
        return false;
    TransformBy(point, matrices[map[0].source]);
    return true;
}

namespace {

// Sizes world and matrices to count, lets fill write them, then takes each attachment's bone matrix.
template <class Fill>
void FillSkinMatrices(std::size_t count, std::span<math::Matrix4> world, std::vector<BoneAttachment>& attachments,
                      std::vector<math::Matrix4>& matrices, Fill fill)
{
    // The caller must supply at least count entries; first does not allow a longer range than the
    // span has.
    world = world.first(count);
    matrices.resize(count);
    fill(world, matrices);
    for (BoneAttachment& attachment : attachments) {
        // Attachments take the world matrix rather than the skinning matrix. One whose bone lies
        // outside the pose keeps its earlier matrix.
        if (attachment.bone < world.size())
            attachment.matrix = world[attachment.bone];
    }
}

}  // namespace

void ComputeSkinMatrices(std::span<const BoneTransform> pose, std::span<const SkeletonBone> bones,
                         std::span<math::Matrix4> world, std::vector<BoneAttachment>& attachments,
                         std::vector<math::Matrix4>& matrices)
{
    FillSkinMatrices(pose.size(), world, attachments, matrices, [&](auto w, auto& m) {
        BoneMatrices::ComputeAllWithSkin(w, m, pose, bones);
    });
}

void SampleKeyPairsWithSkinMatrices(std::span<BoneTransform> pose, const BoneKeyPairs& keys,
                                    std::span<const SkeletonBone> bones, std::span<math::Matrix4> world,
                                    std::vector<BoneAttachment>& attachments, std::vector<math::Matrix4>& matrices)
{
    FillSkinMatrices(pose.size(), world, attachments, matrices, [&](auto w, auto& m) {
        BoneMatrices::SampleKeyPairsWithSkin(w, m, pose, bones, keys);
    });
}

void SampleKeyTreeWithSkinMatrices(std::span<BoneTransform> pose, const BoneKeyTree& tree,
                                   std::span<const SkeletonBone> bones, std::span<math::Matrix4> world,
                                   std::vector<BoneAttachment>& attachments, std::vector<math::Matrix4>& matrices)
{
    FillSkinMatrices(pose.size(), world, attachments, matrices, [&](auto w, auto& m) {
        BoneMatrices::SampleKeyTreeWithSkin(w, m, pose, bones, tree);
    });
}

float DefaultChannel(std::size_t channel, std::size_t k, std::int32_t kind)
{
    const ChannelDefaults& defaults = ChannelDefaults::Get();
    const std::size_t n = kind == 0 ? 4 : 8;
    const float* single = kind == 0 ? defaults.channel4 : defaults.channel8;
    const float* table = kind == 0 ? defaults.table4 : defaults.table8;
    // The table is laid out channel by channel: channel 2, value 1 of kind 0 is table4[9]. k must
    // be below n, as it is not checked.
    return channel < ChannelDefaults::kTableChannels ? table[channel * n + k] : single[k];
}

void WriteDefaultChannels(std::span<float> out, std::int32_t kind)
{
    const std::size_t n = kind == 0 ? 4 : 8;
    // Goes float by float, so a buffer that ends in the middle of a channel is still filled to its
    // end.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = DefaultChannel(i / n, i % n, kind);
}

void WriteKeyChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind, const SkeletalKey* a,
                      const SkeletalKey* b, float fraction)
{
    if (!a) {
        WriteDefaultChannels(out, kind);
        return;
    }
    // A missing second key repeats the first, so the blend returns the first key's values for any
    // finite fraction.
    if (!b)
        b = a;
    const std::size_t n = kind == 0 ? 4 : 8;
    const ChannelDefaults& defaults = ChannelDefaults::Get();
    // Channel 0 gets the single default even when no map entry targets it; an entry that does
    // overwrites it below. Other unmapped channels stay as they were.
    std::copy_n(kind == 0 ? defaults.channel4 : defaults.channel8, std::min(n, out.size()), out.begin());
    const std::vector<float>& va = kind == 0 ? a->values4 : a->values8;
    const std::vector<float>& vb = kind == 0 ? b->values4 : b->values8;
    for (const BoneMapEntry& entry : map) {
        const std::size_t s = entry.source;
        const std::size_t d = entry.target;
        if ((d + 1) * n > out.size())
            continue;
        // A key counts as having the channel only if all n floats are there, so a channel is never
        // half key and half default.
        const bool aHas = va.size() >= (s + 1) * n;
        const bool bHas = vb.size() >= (s + 1) * n;
        for (std::size_t k = 0; k < n; ++k) {
            // Defaults are looked up by source channel, not by target. Each key falls back on its
            // own: with values 2 and 6 and fraction 0.25 the result is 3.
            const float x = aHas ? va[s * n + k] : DefaultChannel(s, k, kind);
            const float y = bHas ? vb[s * n + k] : DefaultChannel(s, k, kind);
            out[d * n + k] = x + (y - x) * fraction;
        }
    }
}

}  // namespace kor::game::pose_queries
