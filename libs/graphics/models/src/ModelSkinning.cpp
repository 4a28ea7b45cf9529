/*
 * Computes the bone poses of a model's parts for a frame, and the mean vertex position of each
 * bone. PrepareSkinning walks the primitives and mesh groups, sizes each pose and lets
 * StartSkinningPose fill the staged matrices and channels, on the thread pool if there is one. The
 * jobs write into arrays owned by each part's SkinningState, so WaitForPose has to come before
 * those arrays are resized or emptied. ComputeBoneCentres stands apart from this and reads
 * geometry alone.
 */
#include "graphics/animation/AnimationController.h"
#include "graphics/animation/ChannelDefaults.h"
#include "graphics/models/Model.h"
#include "core/threadpool/ThreadPool.h"

#include <algorithm>

namespace kor::graphics {

namespace {

// The map of a label table whose slots fit count channels.
std::vector<game::BoneMapEntry> ChannelMap(const IdRemapTable* labels, std::uint64_t count)
{
    // A slot at or past count would be written beyond the staged array, so it is dropped: with
    // count 3, slots 0 to 2 stay. A null table gives an empty map, for which the job makes no
    // GetChannels call.
    std::vector<game::BoneMapEntry> map;
    if (!labels)
        return map;
    map.reserve(labels->size());
    for (const auto& [key, slot] : *labels)
        if (slot < count)
            map.push_back({key, slot});
    return map;
}

// The pose computation of one pose buffer: the provider's matrices of the geometry's bone keys
// (and of its skin bones or joints, which take their slots from the same counter) into their staged
// slots (slot 0, no bone, stays identity), and the channels of its label keys (four floats: colour
// deltas) and billboard-label keys (eight floats: billboard label transforms) into theirs. The pose
// itself is rebuilt from them when a draw sets the part up (SkinningState::RefreshPose).
void StartSkinningPose(SkinningState& skinning, const IdRemapTable& boneIds, const IdRemapTable& sharedSlotIds,
                       const IdRemapTable& labelIds, const IdRemapTable* billboardLabelIds, ThreadPool* pool,
                       const kor::shared_ptr<game::PoseProvider>& provider, std::int32_t frameKey)
{
    // One computation per part and frame key: a second call with the same key leaves the running
    // or finished job alone.
    if (skinning.lastFrameId == frameKey)
        return;
    skinning.lastFrameId = frameKey;
    // The previous job may still be writing into the staged arrays, and the resizes below could
    // move their storage under it.
    skinning.WaitForPose();
    skinning.animationSource = provider.Get();
    skinning.bufferDirty = 1;
    // Without a provider there is nothing to compute, so the part is left with no player and no
    // pending work.
    if (!provider) {
        skinning.player = nullptr;
        skinning.dirty = 0;
        return;
    }
    std::vector<game::BoneMapEntry> map;
    map.reserve(boneIds.size() + sharedSlotIds.size());
    skinning.boneSlots.clear();
    const std::uint64_t boneCount = skinning.pose.boneCount;
    for (const IdRemapTable* table : {&boneIds, &sharedSlotIds})
        for (const auto& [key, slot] : *table) {
            // Keeps the matrix writes inside staged. Each accepted slot goes into both map and
            // boneSlots, so the two lists name the same slots.
            if (slot < boneCount) {
                map.push_back({key, slot});
                skinning.boneSlots.push_back(slot);
            }
        }
    std::vector<float>& staged = skinning.computation.staged;
    staged.resize(boneCount * game::SkeletalPose::kBoneFloats);
    // Covers slot 0 as well as slots that no accepted key maps to, which would otherwise keep
    // values from an earlier frame.
    for (std::uint64_t bone = 0; bone < boneCount; ++bone)
        game::SetIdentityBone(staged.data() + bone * game::SkeletalPose::kBoneFloats);
    const game::ChannelDefaults& defaults = game::ChannelDefaults::Get();
    // The pose counts are in floats, not slots: a values4Count of 12 means 3 label slots, and a
    // values8Count of 16 means 2 billboard slots.
    const std::uint64_t labelSlots = skinning.pose.values4Count / 4;
    const std::uint64_t billboardSlots = skinning.pose.values8Count / 8;
    std::vector<float>& labels = skinning.computation.stagedLabels;
    labels.resize(labelSlots * 4);
    // Defaults go in first, so a slot without a key still holds defined values.
    for (std::uint64_t slot = 0; slot < labelSlots; ++slot)
        std::copy_n(defaults.channel4, 4, labels.data() + slot * 4);
    std::vector<float>& billboards = skinning.computation.stagedBillboards;
    billboards.resize(billboardSlots * 8);
    for (std::uint64_t slot = 0; slot < billboardSlots; ++slot)
        std::copy_n(defaults.channel8, 8, billboards.data() + slot * 8);
    auto loaded = kor::MakeShared<ClipLoadJob>();
    skinning.computation.loadJob = loaded;
    // Points into the SkinningState itself, so the object must stay at its address while player is
    // in use.
    skinning.player = &skinning.computation;
    skinning.dirty = 1;
    // The spans refer to the vectors' storage, so those must not be resized until the job is done.
    // The captured provider and loaded are shared pointers, which keeps both objects alive even if
    // the model changes its provider meanwhile.
    auto job = [out = std::span<float>(staged), provider, map = std::move(map), labelOut = std::span<float>(labels),
                labelMap = ChannelMap(&labelIds, labelSlots), billboardOut = std::span<float>(billboards),
                billboardMap = ChannelMap(billboardLabelIds, billboardSlots), loaded]() {
        provider->GetMatrices4x3(out, map);
        if (!labelMap.empty())
            provider->GetChannels(labelOut, labelMap, 0);
        if (!billboardMap.empty())
            provider->GetChannels(billboardOut, billboardMap, 1);
        // Comes last, so the load job is not reported finished before the staged arrays are
        // filled.
        loaded->Finish(false);
    };
    if (pool) {
        skinning.pendingPose = pool->Submit(std::move(job));
    } else {
        // Without a pool the job runs on the calling thread, and a future that is already
        // fulfilled lets WaitForPose work the same way in both cases.
        std::promise<void> done;
        job();
        done.set_value();
        skinning.pendingPose = done.get_future();
    }
}

// The working position of a primitive vertex (quantised once the working positions are gone).
bool BoneCentreVertexPosition(const PrimitiveGeometry& geometry, std::size_t vertex, float out[3])
{
    if (vertex < geometry.positions.size()) {
        out[0] = geometry.positions[vertex].x;
        out[1] = geometry.positions[vertex].y;
        out[2] = geometry.positions[vertex].z;
        return true;
    }
    // Quantised coordinates are scaled back: a stored 200 with a positionScale of 0.01 gives 2.
    if (vertex < geometry.quantised.size()) {
        out[0] = geometry.quantised[vertex].x * geometry.positionScale;
        out[1] = geometry.quantised[vertex].y * geometry.positionScale;
        out[2] = geometry.quantised[vertex].z * geometry.positionScale;
        return true;
    }
    return false;
}

bool BoneCentreVertexPosition(const MeshGroupGeometry& geometry, std::size_t vertex, float out[3])
{
    if (vertex >= geometry.vertices.size())
        return false;
    std::copy_n(geometry.vertices[vertex].position, 3, out);
    return true;
}

// Adds up positions and counts, while the division is left to ComputeBoneCentres, so a bone shared
// by several parts is averaged over all their vertices. boneGroups is keyed by slot but the table
// by bone key: for key 7 in slot 2, the vertices of group 2 go into table[7].
template <class Geometry>
void AddBoneCentres(BoneCentreArray& table, const Geometry& geometry)
{
    for (const auto& [key, slot] : geometry.boneIds) {
        if (key >= table.Size())
            continue;
        const auto list = geometry.boneGroups.Find(slot);
        if (list == geometry.boneGroups.end())
            continue;
        BoneCentre& centre = table[key];
        for (const std::uint16_t vertex : list->second) {
            float position[3];
            // A vertex without a position is not counted either, so it does not pull the mean
            // towards zero.
            if (!BoneCentreVertexPosition(geometry, vertex, position))
                continue;
            centre.x += position[0];
            centre.y += position[1];
            centre.z += position[2];
            ++centre.count;
        }
    }
}

}  // namespace

void Model::PrepareSkinning(ThreadPool* pool, std::int32_t frameKey, std::uint64_t)
{
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives) {
            const PrimitiveGeometry* geometry = primitive->GetGeometry();
            if (!geometry)
                continue;
            // Has to run before StartSkinningPose, which takes its array sizes from the pose and
            // then sets lastFrameId. Primitives have no billboard labels, hence the 0 here and the
            // null table below.
            if (primitive->skinning.lastFrameId != frameKey) {
                primitive->skinning.WaitForPose();
                primitive->skinning.ResizePose(geometry->boneCounter, geometry->labelCounter, 0);
            }
            StartSkinningPose(primitive->skinning, geometry->boneIds, geometry->skinBoneIds, geometry->labelIds,
                              nullptr, pool, poseProvider, frameKey);
        }
    }
    for (const MeshGroupHandle& group : meshGroups) {
        if (!group->geometry)
            continue;
        const MeshGroupGeometry& geometry = *group->geometry;
        if (group->skinning.lastFrameId != frameKey) {
            group->skinning.WaitForPose();
            group->skinning.ResizePose(geometry.boneCounter, geometry.labelCounter, geometry.billboardLabelCounter);
        }
        StartSkinningPose(group->skinning, geometry.boneIds, geometry.jointIds, geometry.labelIds,
                          &geometry.billboardLabelIds, pool, poseProvider, frameKey);
    }
    // Set even when there is no provider and the parts were only reset.
    animationPrepared = true;
}

void Model::ReleaseSkinning()
{
    const auto release = [](SkinningState& skinning) {
        // A running job still writes into the arrays emptied below.
        skinning.WaitForPose();
        skinning.pose.Release();
        skinning.animationSource = nullptr;
        // The largest 32-bit value serves as a key for no frame, so the next PrepareSkinning with
        // any other key computes the pose anew.
        skinning.lastFrameId = 2147483647;
        skinning.bufferDirty = 1;
        skinning.player = nullptr;
        skinning.dirty = 0;
        skinning.computation.staged = {};
        skinning.computation.stagedLabels = {};
        skinning.computation.stagedBillboards = {};
    };
    for (const LodMeshHandle& mesh : lodMeshes) {
        for (const LodPrimitiveHandle& primitive : mesh->primitives)
            release(primitive->skinning);
    }
    for (const MeshGroupHandle& group : meshGroups)
        release(group->skinning);
    animationPrepared = false;
}

// Works in three steps: find the highest bone key, add up vertex positions per key, then divide by
// the counts. Vertices at x = 1, 2 and 6 add up to 9 with a count of 3, so the centre lies at x =
// 3.
void Model::ComputeBoneCentres()
{
    int highest = -1;
    const auto highestKey = [&highest](const auto& geometry) {
        // Slot 0 means no bone, so a counter of 1 or less leaves no real bone. The second visit
        // applies the same test, and the two must agree for the table size to fit.
        if (geometry.boneCounter <= 1)
            return;
        for (const auto& entry : geometry.boneIds)
            highest = std::max(highest, static_cast<int>(entry.first));
    };
    VisitGeometry(highestKey);
    // A model without bones leaves boneCentres untouched.
    if (highest < 0)
        return;
    // Keys are used as indices, so a highest key of 7 needs 8 entries.
    boneCentres.SetSize(static_cast<std::size_t>(highest) + 1, kSetSizeReallocate);
    VisitGeometry([this](const auto& geometry) {
        if (geometry.boneCounter > 1)
            AddBoneCentres(boneCentres, geometry);
    });
    for (std::size_t key = 0; key < boneCentres.Size(); ++key) {
        BoneCentre& centre = boneCentres[key];
        // A key that no vertex refers to has a count of 0 and must not be divided by it.
        if (centre.count > 0) {
            centre.x /= static_cast<float>(centre.count);
            centre.y /= static_cast<float>(centre.count);
            centre.z /= static_cast<float>(centre.count);
        }
    }
}

}  // namespace kor::graphics
