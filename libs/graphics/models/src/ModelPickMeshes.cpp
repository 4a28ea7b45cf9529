/*
 * Flattens one detail level of a model into plain meshes for picking, each with its vertex bytes,
 * bones and index ranges grouped by owner key. The vertex and bone pointers lead into the model's
 * own storage, so Build has to run again once that storage or the pose changes. HasGroup then
 * answers from the last build.
 */
#include "graphics/models/ModelPickMeshes.h"

#include "graphics/models/Model.h"

#include <algorithm>
#include <cstddef>

namespace kor::graphics {

// Picking reads vertices as raw bytes by stride and bone offset, so a changed layout must stop the
// build here.
static_assert(sizeof(PackedVertexPosition) == 8 && offsetof(PackedVertexPosition, bone) == 6);

bool ModelPickMeshes::Build(const Model& model, std::size_t level)
{
    // Cleared before the checks, so a failed build leaves no results from an earlier model.
    meshes.clear();
    groups.clear();
    if (level >= model.lodMeshes.size() || !model.lodMeshes[level])
        return false;
    // Offsets are kept instead of spans because groups may reallocate while it grows. Meshes with
    // 2 and 3 ranges give starts 0, 2 and 5, hence spans of length 2 and 3.
    std::vector<std::size_t> groupStarts;
    for (const LodPrimitiveHandle& primitive : model.lodMeshes[level]->primitives) {
        const PrimitiveGeometry* geometry = primitive ? primitive->GetGeometry() : nullptr;
        // Skipped before anything is pushed, which keeps meshes and groupStarts in step.
        if (!geometry || geometry->quantised.empty() || geometry->indices.empty())
            continue;
        PickMesh mesh;
        mesh.vertexData = reinterpret_cast<const std::uint8_t*>(geometry->quantised.data());
        mesh.vertexStride = sizeof(PackedVertexPosition);
        mesh.vertexCount = geometry->quantised.size();
        mesh.boneOffset = offsetof(PackedVertexPosition, bone);
        mesh.positionScale = geometry->positionScale;
        mesh.indices = geometry->indices;
        mesh.hidden = geometry->hidden || (primitive->flags & kPrimitiveFlag_Hidden) != 0;
        // The frame's pose computation is waited for and the pose rebuilt from it before its bones
        // are read.
        if (geometry->boneCounter > 1 && primitive->skinning.animationSource)
            primitive->skinning.RefreshPose();
        const game::SkeletalPose& pose = primitive->skinning.pose;
        mesh.hasBones = geometry->boneCounter > 1 && primitive->skinning.animationSource && pose.bones;
        if (mesh.hasBones)
            mesh.boneRecords = std::span<const float>(pose.bones, pose.boneCount * game::SkeletalPose::kBoneFloats);
        groupStarts.push_back(groups.size());
        for (const DrawRange& range : primitive->drawRanges)
            groups.push_back({range.ownerKey, range.indexStart, range.indexEnd, range.vertexStart, range.vertexEnd});
        // A merged batch's members each pick by their key's ranges: in key order they are found by
        // a binary search, not a walk over every member's. A key's ranges keep their order.
        const auto first = groups.begin() + static_cast<std::ptrdiff_t>(groupStarts.back());
        if (!std::is_sorted(first, groups.end(), PickGroupKeyOrder{}))
            std::stable_sort(first, groups.end(), PickGroupKeyOrder{});
        mesh.groupsByKey = true;
        meshes.push_back(mesh);
    }
    // The closing entry gives the last mesh an end.
    groupStarts.push_back(groups.size());
    for (std::size_t i = 0; i < meshes.size(); ++i)
        meshes[i].groups = std::span<const PickGroup>(groups.data() + groupStarts[i], groupStarts[i + 1] - groupStarts[i]);
    return !meshes.empty();
}

bool ModelPickMeshes::HasGroup(std::int32_t key) const
{
    for (const PickMesh& mesh : meshes) {
        const std::span<const PickGroup> candidates = mesh.GroupsOf(key);
        // The key is compared again, so a candidate list wider than the key cannot give a false
        // match.
        if (std::any_of(candidates.begin(), candidates.end(), [key](const PickGroup& group) { return group.key == key; }))
            return true;
    }
    return false;
}

}  // namespace kor::graphics
