#pragma once

#include "graphics/animation/ClipPoseSource.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <span>
#include <vector>

// The matrix and channel queries the skeletal pose sources share.
namespace kor::game {

struct SkeletalKey;
struct SkeletonBone;

namespace pose_queries {

// The matrix a map source reads: a source past boneCount reads bone 0; null when there is none.
const math::Matrix4* MatrixAt(std::span<const math::Matrix4> matrices, std::size_t boneCount, std::uint16_t source);
void WriteMatrices(std::span<math::Matrix4> out, std::span<const BoneMapEntry> map,
                   std::span<const math::Matrix4> matrices, std::size_t boneCount);
void WriteMatrices4x3(std::span<float> out, std::span<const BoneMapEntry> map, std::span<const math::Matrix4> matrices,
                      std::size_t boneCount);
void TransformBy(float point[3], const math::Matrix4& m);
// With exactly one map entry whose source is one of the boneCount bones: point by that bone's
// matrix, true. Otherwise the point stays and the answer is false (a point never reads bone 0 in
// place of a bone the pose lacks).
bool TransformByBone(float point[3], std::span<const BoneMapEntry> map, std::span<const math::Matrix4> matrices,
                     std::size_t boneCount);
// Skinning matrices of a local pose: inverse bind · axis flip · world. world is scratch of at least
// pose.size() entries; attachments take their bone's world matrix.
void ComputeSkinMatrices(std::span<const BoneTransform> pose, std::span<const SkeletonBone> bones,
                         std::span<math::Matrix4> world, std::vector<BoneAttachment>& attachments,
                         std::vector<math::Matrix4>& matrices);
// The local pose sampled from two key pairs (every bone of pose), then ComputeSkinMatrices over it
// in the same walk.
void SampleKeyPairsWithSkinMatrices(std::span<BoneTransform> pose, const BoneKeyPairs& keys,
                                    std::span<const SkeletonBone> bones, std::span<math::Matrix4> world,
                                    std::vector<BoneAttachment>& attachments, std::vector<math::Matrix4>& matrices);
// The same for a tree of key pairs.
void SampleKeyTreeWithSkinMatrices(std::span<BoneTransform> pose, const BoneKeyTree& tree,
                                   std::span<const SkeletonBone> bones, std::span<math::Matrix4> world,
                                   std::vector<BoneAttachment>& attachments, std::vector<math::Matrix4>& matrices);
// Calls work(world) with world scratch of count matrices: on the stack up to Inline, on the heap
// only beyond.
template <std::size_t Inline, class Work>
void WithWorldScratch(std::size_t count, Work work)
{
    // Raw storage: every entry is written before it is read, and giving all Inline matrices their
    // identity first would cost more than the bones themselves for a small skeleton.
    static_assert(std::is_trivially_copyable_v<math::Matrix4> && std::is_trivially_destructible_v<math::Matrix4>);
    alignas(math::Matrix4) unsigned char inlineStorage[Inline * sizeof(math::Matrix4)];
    std::vector<math::Matrix4> heapWorld;
    std::span<math::Matrix4> world(std::launder(reinterpret_cast<math::Matrix4*>(inlineStorage)),
                                   count < Inline ? count : Inline);
    if (count > Inline) {
        heapWorld.resize(count);
        world = heapWorld;
    }
    work(world);
}
template <std::size_t Inline>
void ComputeSkinMatricesInline(std::span<const BoneTransform> pose, std::span<const SkeletonBone> bones,
                               std::vector<BoneAttachment>& attachments, std::vector<math::Matrix4>& matrices)
{
    WithWorldScratch<Inline>(pose.size(), [&](std::span<math::Matrix4> world) {
        ComputeSkinMatrices(pose, bones, world, attachments, matrices);
    });
}
template <std::size_t Inline>
void SampleKeyPairsWithSkinInline(std::span<BoneTransform> pose, const BoneKeyPairs& keys,
                                  std::span<const SkeletonBone> bones, std::vector<BoneAttachment>& attachments,
                                  std::vector<math::Matrix4>& matrices)
{
    WithWorldScratch<Inline>(pose.size(), [&](std::span<math::Matrix4> world) {
        SampleKeyPairsWithSkinMatrices(pose, keys, bones, world, attachments, matrices);
    });
}
template <std::size_t Inline>
void SampleKeyTreeWithSkinInline(std::span<BoneTransform> pose, const BoneKeyTree& tree,
                                 std::span<const SkeletonBone> bones, std::vector<BoneAttachment>& attachments,
                                 std::vector<math::Matrix4>& matrices)
{
    WithWorldScratch<Inline>(pose.size(), [&](std::span<math::Matrix4> world) {
        SampleKeyTreeWithSkinMatrices(pose, tree, bones, world, attachments, matrices);
    });
}
// Channels of keys a and b blended by fraction (defaults where a key has no such channel); with
// no key a, the whole output from the default table.
void WriteKeyChannels(std::span<float> out, std::span<const BoneMapEntry> map, std::int32_t kind, const SkeletalKey* a,
                      const SkeletalKey* b, float fraction);
// The whole output from the default table of the kind.
void WriteDefaultChannels(std::span<float> out, std::int32_t kind);
// Default channel value k of channel (the single default past the table).
float DefaultChannel(std::size_t channel, std::size_t k, std::int32_t kind);

}  // namespace pose_queries
}  // namespace kor::game
