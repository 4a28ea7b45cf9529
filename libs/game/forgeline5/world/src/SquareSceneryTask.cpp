/*
 * Turns the placed scenery of a map square into merged static models, while animated, transforming
 * or otherwise unsuitable objects keep an entity of their own. The batch side first settles a
 * group's definitions, models and ground heights over repeated calls, then starts a task. The
 * task's Prepare copies the usable placements into a shared request, the worker item sorts those
 * instances into batches and merges their models, and Finish builds the entities on the record
 * handed back to the container. The steps must run in that order, since each reads what the one
 * before left in the request or result. Without a worker pool they run in one go on the calling
 * thread.
 */
#include "game/forgeline5/world/SquareSceneryTask.h"

#include "content/assets/AssetWorkerPool.h"
#include "core/log/Logger.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/SceneryInstances.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelMaterials.h"
#include "graphics/models/ModelViewSubmit.h"
#include "graphics/models/StaticBatch.h"
#include "graphics/ui/textures/MaterialAtlas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

namespace kor::game {

namespace {

// Models with one to five detail levels can merge. The same limit sizes the arrays in
// MergeSceneryBatch, where a model with n levels goes to slot n - 1, so the check in
// RunSquareScenery relies on it too.
constexpr std::size_t kMaxMergedLodCount = 5;
// Below info: the per-square batching line is for developers.
constexpr int kSceneryDebugLevel = kLogInfo + 1;

// A model counts as empty when its first detail level has no primitives and it has no mesh groups,
// emitters or effects. Later detail levels are not looked at. Prepare uses this to keep such
// models out of the batches.
bool SceneryModelIsEmpty(const graphics::Model& model)
{
    const bool firstLevelEmpty = model.lodMeshes.empty() || model.lodMeshes[0]->primitives.empty();
    return firstLevelEmpty && model.meshGroups.empty() && model.emitters.empty() && model.shortEmitters.empty() &&
           model.effects.empty();
}

// Adds up the indices of the first detail level, the figure a batch weighs against its index
// limit. Primitives without geometry add nothing, so two primitives of 300 and 150 indices and one
// without geometry give 450.
std::uint32_t SceneryLevelZeroIndices(const graphics::Model& model)
{
    std::uint32_t count = 0;
    if (model.lodMeshes.empty())
        return 0;
    for (const graphics::LodPrimitiveHandle& primitive : model.lodMeshes[0]->primitives)
        if (const graphics::PrimitiveGeometry* geometry = primitive->GetGeometry())
            count += static_cast<std::uint32_t>(geometry->indices.size());
    return count;
}

// A low value above the high one on some axis means there is no usable box, and a NaN fails the
// comparison as well. Equal values pass, so a completely flat model still has valid bounds.
bool SceneryBoundsValid(const float (&low)[3], const float (&high)[3])
{
    return low[0] <= high[0] && low[1] <= high[1] && low[2] <= high[2];
}

// The comparison is exact. The negated form with w = -1 describes the same rotation but is not
// recognised, which costs a rotation that changes nothing.
bool SceneryQuaternionIsIdentity(const math::Quaternion& q)
{
    return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f;
}

}  // namespace

// Packs the shape into bits 0 to 4, the variant into bit 5, the rotation into bits 6 and 7 and the
// definition id above them. Definition 100 with rotation 1 and shape 10 gives 25600 + 64 + 10 =
// 25674. Placements that agree on these values share one model entry in the request.
std::uint32_t SceneryModelKey(std::int32_t definitionId, std::uint8_t rotation, bool variant, std::uint8_t shape)
{
    return static_cast<std::uint32_t>(definitionId) << 8 | static_cast<std::uint32_t>(rotation & 3) << 6 |
           (variant ? 32u : 0u) | (shape & 31u);
}

// Builds the key from the top down, shifting before each new part. The level plus one ends in bits
// 0 to 2, localX in 3 to 8, localZ in 9 to 14, the rotation in 15 and 16, and the shape from 17 up
// with the merged mark at bit 23. Shape 10, merged, rotation 1, localZ 5, localX 3 and level 0
// give 9734681.
std::uint32_t SceneryInstanceKey(std::uint8_t shape, bool merged, std::uint8_t rotation, std::uint8_t localZ,
                                 std::uint8_t localX, std::int32_t level)
{
    std::uint32_t key = shape | (merged ? 0x40u : 0u);
    key = key << 2 | (rotation & 3u);
    key = key << 6 | (localZ & 63u);
    key = key << 6 | (localX & 63u);
    return key << 3 | (static_cast<std::uint32_t>(level + 1) & 7u);
}

// Works out where and how one placement stands. BuildPlacedSceneryModel applies the parts (scale,
// yaw, decoration offset, orientation, base) to the vertices one by one, while position and
// rotation hold the combined result for code that needs a single anchor, so both forms must stay
// in step.
SceneryPose ComputeSceneryPose(const config::LocType& definition, std::uint8_t shape, std::uint8_t rotation,
                               const PlacementTransform* transform, std::int32_t decorationOffset, bool decorationFlag,
                               std::int32_t cellX, std::int32_t cellZ, std::int32_t height)
{
    SceneryPose pose;
    math::Vector3 offset;
    if (transform != nullptr) {
        // Elements 0 to 3 are the orientation quaternion, 4 to 6 the offset and 8 to 10 the scale.
        // Element 7 is not read.
        const auto& rows = transform->rows;
        pose.orientation = {rows[0], rows[1], rows[2], rows[3]};
        offset = {rows[4], rows[6], rows[5]};  // stored x, z, y
        pose.scale = {rows[8], rows[9], rows[10]};
    }
    // The scale is an input here, so the placement's transform has to be read first.
    const config::DecorationOffset turn = config::LocType::DecorationPlacement(shape, rotation, decorationOffset,
                                                                               decorationFlag, pose.scale.x, pose.scale.z);
    pose.yaw = turn.angle;
    pose.decorationOffset = {static_cast<float>(turn.dx), 0.0f, static_cast<float>(turn.dz)};
    math::Vector3 v;
    // The decoration offset is given before the placement's own orientation, so it is turned by
    // that orientation before it joins the base in the final position.
    math::RotateVectorByQuaternion(v, pose.decorationOffset, pose.orientation);
    // The footprint's centre on the tiles it covers (extents swapped by odd rotations).
    const std::int32_t halfX = definition.RotatedSizeX(rotation) * 512 / 2;
    const std::int32_t halfZ = definition.RotatedSizeZ(rotation) * 512 / 2;
    // A tile is 512 units wide. An object in cell 3 that covers two tiles along x is centred at 3
    // * 512 + 2 * 512 / 2 = 2048, the border between cells 3 and 4. The definition's and the
    // transform's offsets are then added unrotated.
    pose.base = {static_cast<float>(cellX * 512 + halfX) + definition.placementOffset[0] + offset.x,
                 static_cast<float>(height) + definition.placementOffset[1] + offset.y,
                 static_cast<float>(cellZ * 512 + halfZ) + definition.placementOffset[2] + offset.z};
    pose.position = {v.x + pose.base.x, v.y + pose.base.y, v.z + pose.base.z};
    // A quaternion holds half the angle, so a yaw of a quarter turn about the vertical axis
    // becomes roughly (0, 0.707, 0, 0.707).
    const float half = turn.angle / 2.0f;
    math::Quaternion::MultiplyInto(pose.rotation, pose.orientation, {0.0f, std::sin(half), 0.0f, std::cos(half)});
    return pose;
}

// An object that can animate or change into another one cannot be baked into a static merge. The
// value -1 means that no variable drives a transform. PrepareEntries asks this before requesting a
// model, and Prepare asks again when it fills the request.
bool SceneryDefinitionIsDynamic(const config::LocType& definition)
{
    return !definition.animations.empty() || !definition.transforms.empty() || definition.transformVarp != -1 ||
           definition.transformVarbit != -1;
}

shared_ptr<graphics::AssetModel> BuildPlacedSceneryModel(const graphics::Model& base, const SceneryInstance& instance)
{
    // Works on a copy, because the base model is shared by the instances with the same model key
    // and must stay unplaced. If the copy is not a Model the result is empty, and
    // MergeSceneryBatch passes over it.
    shared_ptr<graphics::AssetModel> copy = base.Copy(false);
    auto* placed = dynamic_cast<graphics::Model*>(copy.Get());
    if (placed == nullptr)
        return {};
    const SceneryPose& pose = instance.pose;
    // The arguments match those in SceneryMemberOf, so the placed model and its batch member carry
    // the same key.
    placed->SetKey(static_cast<std::int32_t>(SceneryInstanceKey(instance.shape, true, instance.rotation, instance.localZ,
                                                                instance.localX, instance.level)),
                   true);
    placed->ownerKey = static_cast<std::int32_t>(instance.modelKey);
    // The order from here on matters: scale, yaw, decoration offset, orientation, base. Scaling
    // after a turn would stretch along the wrong axes, and turning after the base translation
    // would swing the object around the container's origin.
    if (pose.scale.x != 1.0f || pose.scale.y != 1.0f || pose.scale.z != 1.0f)
        placed->Scale(pose.scale.x, pose.scale.y, pose.scale.z);
    const float quarter = std::numbers::pi_v<float> / 2.0f;
    // A yaw equal to the plain quarter turns of the rotation takes the quarter-turn path, for
    // example rotation 1 with a yaw of pi / 2. Another angle, such as one that a decoration shape
    // adds, goes through a general quaternion.
    if (pose.yaw != static_cast<float>(instance.rotation) * quarter) {
        const float half = pose.yaw / 2.0f;
        placed->Rotate({0.0f, std::sin(half), 0.0f, std::cos(half)});
    } else if ((instance.rotation & 3) != 0) {
        placed->RotateQuarterTurns(static_cast<std::uint8_t>(instance.rotation & 3));
    }
    if (pose.decorationOffset.x != 0.0f || pose.decorationOffset.z != 0.0f)
        placed->Translate(pose.decorationOffset);
    if (!SceneryQuaternionIsIdentity(pose.orientation))
        placed->Rotate(pose.orientation);
    placed->Translate(pose.base);
    // Every vertex lights from the tiles the instance stands on, at its render level: the tile
    // under it clamped to the footprint (positions count from the container's first tile).
    placed->SetTilePositions(instance.renderLevel, instance.originX, instance.originZ,
                             instance.originX + instance.localX, instance.originZ + instance.localZ, instance.sizeX,
                             instance.sizeZ);
    placed->SetGroupParameter(1);
    // The bounds must be taken after the last move, since batching measures its extent from them
    // and the members keep them for their records.
    placed->ComputeBounds();
    return copy;
}

// ---- batches ----

bool SceneryBatch::Refuses(const Offer& offer) const
{
    // Tells whether an offered instance must go elsewhere. RunSquareScenery asks the batches in
    // turn and opens a new one when they all refuse. Open does not ask, so an instance that breaks
    // a limit by itself still gets a batch.
    if (members.size() >= kMaxMembers)
        return true;
    // The extent is tested on the box the batch would have with the newcomer inside. A batch from
    // 0 to 1000 offered a box from 1500 to 2000 is measured as 2000 wide. If either side has no
    // bounds the test is skipped.
    if (offer.hasBounds && hasBounds) {
        for (int axis = 0; axis < 3; ++axis) {
            const float low = std::min(boundsMin[axis], offer.boundsMin[axis]);
            const float high = std::max(boundsMax[axis], offer.boundsMax[axis]);
            if (high - low > kMaxExtent)
                return true;
        }
    }
    // A page of -1 fits any batch, and a batch that has no page yet accepts any page.
    if (offer.atlasPage != -1 && atlasPage != -1 && offer.atlasPage != atlasPage)
        return true;
    if (offer.batchFlag1 != batchFlag1 || offer.batchFlag2 != batchFlag2)
        return true;
    // The sum is made in 64 bits so it cannot wrap around, and a total that just reaches the limit
    // is already refused.
    return static_cast<std::uint64_t>(indexCount) + offer.indices >= kIndexLimit;
}

void SceneryBatch::Take(const Offer& offer, std::size_t instance)
{
    // Adds the instance without checking, so callers ask Refuses first unless the batch is new.
    // The instance is stored as an index, valid for both the request's instances and the worker's
    // list of placed models.
    indexCount += offer.indices;
    // The first member with a known page fixes the page for the batch; from then on Refuses turns
    // other pages away.
    if (atlasPage == -1)
        atlasPage = offer.atlasPage;
    members.push_back(instance);
    if (!offer.hasBounds)
        return;
    for (int axis = 0; axis < 3; ++axis) {
        boundsMin[axis] = hasBounds ? std::min(boundsMin[axis], offer.boundsMin[axis]) : offer.boundsMin[axis];
        boundsMax[axis] = hasBounds ? std::max(boundsMax[axis], offer.boundsMax[axis]) : offer.boundsMax[axis];
    }
    // Set after the loop, which reads the old value to tell whether to copy the first box or widen
    // the existing one.
    hasBounds = true;
}

SceneryBatch SceneryBatch::Open(const Offer& offer, std::size_t instance, std::int32_t level)
{
    // The two flags are set before Take because Take does not touch them, and Refuses compares
    // later offers with them. The level is that of the first member and takes no part in the
    // comparison.
    SceneryBatch batch;
    batch.level = level;
    batch.batchFlag1 = offer.batchFlag1;
    batch.batchFlag2 = offer.batchFlag2;
    batch.Take(offer, instance);
    return batch;
}

// ---- the worker's run ----

namespace {

SceneryBatchMember SceneryMemberOf(const SceneryInstance& instance, const graphics::Model& placed)
{
    SceneryBatchMember member;
    member.instanceKey =
        SceneryInstanceKey(instance.shape, true, instance.rotation, instance.localZ, instance.localX, instance.level);
    // Copies just the tile placement part that the instance and the member have in common; the
    // fields that come from the pose and the placed model are filled in separately.
    static_cast<SceneryTilePlacement&>(member) = instance;
    // These are the bounds after placing, measured in the container's space. SceneryRecordOfMember
    // later subtracts the merged model's centre from them.
    std::copy(std::begin(placed.boundsMin), std::end(placed.boundsMin), member.boundsMin);
    std::copy(std::begin(placed.boundsMax), std::end(placed.boundsMax), member.boundsMax);
    member.anchor = instance.pose.position;
    member.orientation = instance.pose.orientation;
    member.scale = instance.pose.scale;
    member.decorationOffset = instance.placement ? instance.placement->wallOffset : 0;
    return member;
}

// Merges one batch's placed models, one merged model per level-of-detail count.
void MergeSceneryBatch(const SceneryBatch& batch, SquareSceneryRequest& request,
                       const std::vector<shared_ptr<graphics::AssetModel>>& placed, SquareSceneryResult& result)
{
    // The three arrays run in parallel, with one slot per detail level count. A batch holding
    // models of one and three levels fills slots 0 and 2 and yields two outputs, since the levels
    // of a merged model have to line up.
    std::array<graphics::StaticBatchBuilder, kMaxMergedLodCount> builders;
    std::array<shared_ptr<graphics::AssetModel>, kMaxMergedLodCount> merged;
    std::array<std::vector<SceneryBatchMember>, kMaxMergedLodCount> members;
    shared_ptr<graphics::ModelMaterialSet> materials;
    // The worker's own atlas of the device's layout answers the merges' material test.
    std::optional<graphics::AtlasMaterialFit> atlas;
    if (request.hasAtlasLayout)
        atlas.emplace(graphics::MaterialAtlas::GetForThread(request.atlasLayout, 0, 0));
    for (const std::size_t index : batch.members) {
        const auto* model = dynamic_cast<const graphics::Model*>(placed[index].Get());
        if (model == nullptr)
            continue;
        const std::size_t count = model->lodMeshes.size();
        if (count == 0 || count > kMaxMergedLodCount)
            continue;
        // The merged model is created on first use, so slots that received nothing stay null and
        // are skipped below.
        if (!merged[count - 1]) {
            merged[count - 1] = MakeShared<graphics::Model>();
            builders[count - 1].Begin(static_cast<graphics::Model*>(merged[count - 1].Get()));
        }
        builders[count - 1].Add(*model, atlas ? &*atlas : nullptr);
        members[count - 1].push_back(SceneryMemberOf(request.instances[index], *model));
        // The first model with exactly one material set supplies the set for the merged models of
        // this batch. The page test in Refuses has kept members with different known pages apart.
        if (!materials && model->materialSets.size() == 1)
            materials = model->materialSets[0];
    }
    for (std::size_t i = 0; i < kMaxMergedLodCount; ++i) {
        if (!merged[i])
            continue;
        result.atlasRefusals += builders[i].GetAtlasRefusals();
        // Finish has to come before the materials and bounds, as the merged geometry is completed
        // there.
        builders[i].Finish();
        auto& model = static_cast<graphics::Model&>(*merged[i]);
        if (materials)
            model.materialSets.assign(1, materials);
        model.ComputeBounds();
        SceneryBatchOutput& output = result.outputs.emplace_back();
        if (SceneryBoundsValid(model.boundsMin, model.boundsMax)) {
            bool outside = false;
            for (int axis = 0; axis < 3; ++axis)
                outside = outside || model.boundsMin[axis] < -32768.0f || model.boundsMax[axis] > 32767.0f;
            // Vertex positions must fit a signed 16-bit range. If one axis leaves it, the model is
            // centred on all three: x from 20000 to 40000 becomes -10000 to 10000 with a centre of
            // 30000. The centre is kept in the output so that the node and the records can make up
            // for the shift.
            if (outside) {
                const math::Vector3 centre{(model.boundsMin[0] + model.boundsMax[0]) * 0.5f,
                                           (model.boundsMin[1] + model.boundsMax[1]) * 0.5f,
                                           (model.boundsMin[2] + model.boundsMax[2]) * 0.5f};
                model.Translate({-centre.x, -centre.y, -centre.z});
                model.SetGroupParameter(1);
                model.ComputeBounds();
                output.centreOffset = centre;
            }
        }
        output.batchFlag1 = batch.batchFlag1;
        output.batchFlag2 = batch.batchFlag2;
        output.members = std::move(members[i]);
        output.model = std::move(merged[i]);
    }
}

}  // namespace

// Places the instances, sorts them into batches and merges the batches. It depends only on the
// request and writes to out at the very end, so a failure leaves no half-made result behind.
const LoadResult& RunSquareScenery(SquareSceneryRequest& request, shared_ptr<SquareSceneryResult>& out)
{
    shared_ptr<SquareSceneryResult> result = ObjectPool<SquareSceneryResult>::MakeShared();
    std::vector<SceneryBatch> batches;
    batches.reserve(16);
    // Runs parallel to the instances by index; entries of instances that are not merged stay null.
    // The placed copies must live until the batches are merged below.
    std::vector<shared_ptr<graphics::AssetModel>> placed(request.instances.size());
    for (std::size_t i = 0; i < request.instances.size(); ++i) {
        SceneryInstance& instance = request.instances[i];
        const auto found = request.modelEntries.find(instance.modelKey);
        const auto* base = found != request.modelEntries.end()
                               ? dynamic_cast<const graphics::Model*>(found->second.model.Get())
                               : nullptr;
        // Prepare adds a model entry for the key of each instance, so a missing or unsuitable
        // entry means the request is broken and the whole run fails.
        if (base == nullptr) {
            // Nothing made so far is kept.
            out.Reset();
            return LoadResult::Failed();
        }
        const SceneryModelEntry& entry = found->second;
        const std::size_t lodCount = base->lodMeshes.size();
        instance.merged = false;
        // These instances get no placed copy. Their indices go into the separate list, and Finish
        // turns them into individual entities. More than one material set also leads here, because
        // a merged model takes a single set.
        if (instance.dynamicModel || entry.manyTextures || lodCount == 0 || lodCount > kMaxMergedLodCount) {
            result->separate.push_back(i);
            continue;
        }
        instance.merged = true;
        placed[i] = BuildPlacedSceneryModel(*base, instance);
        const auto* model = dynamic_cast<const graphics::Model*>(placed[i].Get());
        SceneryBatch::Offer offer;
        // Without a single material set there is no page to match, so -1 leaves the choice of
        // batch open.
        offer.atlasPage = entry.singleTexture ? entry.atlasPage : -1;
        offer.batchFlag1 = instance.batchFlag1;
        offer.batchFlag2 = instance.batchFlag2;
        // The base model can be counted because placing moves vertices without adding indices.
        offer.indices = SceneryLevelZeroIndices(*base);
        if (model != nullptr && SceneryBoundsValid(model->boundsMin, model->boundsMax)) {
            offer.hasBounds = true;
            std::copy(std::begin(model->boundsMin), std::end(model->boundsMin), offer.boundsMin);
            std::copy(std::begin(model->boundsMax), std::end(model->boundsMax), offer.boundsMax);
        }
        // First fit: the oldest batch that accepts the instance takes it, so the grouping depends
        // on the order of the placements. A later instance may still fill a gap in an early batch.
        auto taker = std::find_if(batches.begin(), batches.end(),
                                  [&](const SceneryBatch& batch) { return !batch.Refuses(offer); });
        if (taker != batches.end())
            taker->Take(offer, i);
        else
            batches.push_back(SceneryBatch::Open(offer, i, instance.level));
    }
    for (const SceneryBatch& batch : batches)
        MergeSceneryBatch(batch, request, placed, *result);
    result->batchCount = batches.size();
    out = std::move(result);
    return LoadResult::Ready();
}

// ---- the merged group entity ----

SceneryInstanceRecord SceneryRecordOfMember(const SceneryBatchMember& member, const math::Vector3& centreOffset)
{
    // Turns a merged member into the record its group entity keeps, so that a single object can
    // still be found by tile, bounds and definition after the merge.
    SceneryInstanceRecord record;
    record.key = member.instanceKey;
    record.level = member.level;
    record.occupancyLevel = member.renderLevel;
    record.tileX = member.worldTileX;
    record.tileZ = member.worldTileZ;
    record.sizeX = member.sizeX;
    record.sizeZ = member.sizeZ;
    // The group's node sits at the centre offset, so positions and bounds are stored relative to
    // it. An anchor at x 30500 with a centre of 30000 is stored as 500.
    record.position = member.anchor - centreOffset;
    record.bounds = math::AABB{{member.boundsMin[0], member.boundsMin[1], member.boundsMin[2]},
                               {member.boundsMax[0], member.boundsMax[1], member.boundsMax[2]}};
    record.bounds.min = record.bounds.min - centreOffset;
    record.bounds.max = record.bounds.max - centreOffset;
    record.hasEntity = true;
    record.definitionId = member.definitionId;
    record.shape = member.shape;
    record.rotation = member.rotation;
    record.orientation = member.orientation;
    record.scale = member.scale;
    record.decorationOffset = member.decorationOffset;
    record.emitterFlag = member.emitterFlag;
    // The instance's footprint is the member's occupancy: the definition's sizes (the member's
    // turned back for odd quarter turns), blocking for the shapes that occupy.
    const bool oddQuarter = (member.rotation & 0xFD) != 0;
    // The member's sizes are already rotated, and the mask leaves just the odd rotations 1 and 3
    // non-zero. A member of 2 by 3 tiles at rotation 1 therefore came from a definition of 3 by 2.
    record.definitionSizeX = oddQuarter ? member.sizeZ : member.sizeX;
    record.definitionSizeZ = oddQuarter ? member.sizeX : member.sizeZ;
    record.noFootprint = !member.occupies;
    // Shapes 10 and 11 block as objects and shape 22 blocks as ground. Prepare sets occupies for
    // these three shapes alone.
    record.blocking = member.occupies && (member.shape == 10 || member.shape == 11) ? 1 : 0;
    record.groundBlocking = member.occupies && member.shape == 22 ? 1 : 0;
    record.occupancyA = member.occupies ? member.modelHeight : std::int16_t{0};
    record.occupancyB = member.occupies ? member.heightValue : std::int16_t{0};
    return record;
}

// ---- the task ----

SquareSceneryTask::SquareSceneryTask(std::int32_t priority, SceneryContainer* owner,
                                     std::vector<SceneryTaskPlacement> placements, std::int32_t squareX,
                                     std::int32_t squareZ, shared_ptr<SceneryGroupTask> groupTask,
                                     const WorldTileFlags* tileFlags, bool batching)
    : AssetTask(kAssetKindMapSquareScenery, priority), m_request(MakeShared<SquareSceneryRequest>()),
      m_placements(std::move(placements)), m_groupTask(groupTask), m_tileFlags(tileFlags),
      m_batching(batching)
{
    m_request->squareX = squareX;
    m_request->squareZ = squareZ;
    // The owner is kept on the record instead of in the task. Prepare and Finish look it up again
    // through a weak link, so a container that has dropped the record, or cleared its owner, is
    // not touched.
    if (groupTask)
        groupTask->owner = owner;
}

// Sorts the placements into instances for the worker and placements that get their own entity, and
// copies what the worker needs into the request so that it does not have to touch the container.
const LoadResult& SquareSceneryTask::Prepare(Kx5Client*, config::DefinitionManager*)
{
    const shared_ptr<SceneryGroupTask> groupTask = m_groupTask.Lock();
    if (!m_request || !groupTask || groupTask->owner == nullptr)
        return LoadResult::Failed();
    SquareSceneryRequest& request = *m_request;
    const SceneryContainer& owner = *groupTask->owner;
    request.instances.clear();
    request.instances.reserve(m_placements.size());
    m_ownPlacements.clear();
    // Numbers the material sets in the order they are met: the first set gets 0, the next new one
    // 1. The numbers have meaning just within this request, for telling batches apart.
    std::unordered_map<const graphics::ModelMaterialSet*, std::int32_t> pages;
    for (SceneryTaskPlacement& entry : m_placements) {
        if (!entry.placement)
            continue;
        const SceneryPlacement& placement = *entry.placement;
        const graphics::Model* model = nullptr;
        // Merging needs a model, a definition and a known height, and the object must not have to
        // follow uneven ground. A placement that misses one of these still appears, as an entity
        // of its own made in Finish.
        if (entry.model && entry.definition && entry.height != -1 && !entry.needsGroundFit) {
            util::AsyncResource::Poll(entry.model->model);
            model = dynamic_cast<const graphics::Model*>(entry.model->model.resource.Get());
            if (model != nullptr && (model->GetLevel() <= 2 || SceneryModelIsEmpty(*model)))
                model = nullptr;
        }
        if (model == nullptr) {
            m_ownPlacements.push_back(entry.placement);
            continue;
        }
        const config::LocType& definition = *entry.definition;
        SceneryInstance& instance = request.instances.emplace_back();
        instance.definitionId = placement.locationId;
        instance.level = static_cast<std::uint8_t>(placement.level);
        instance.shape = placement.shape;
        instance.rotation = static_cast<std::uint8_t>(placement.rotation & 3);
        // The tile is counted from the container's first tile, which keeps it small enough for the
        // six bits it gets in the instance key. The world tile below counts from the square's
        // corner, 64 tiles to a square.
        instance.localX = static_cast<std::uint8_t>(placement.tileX - owner.GetFirstX());
        instance.localZ = static_cast<std::uint8_t>(placement.tileZ - owner.GetFirstZ());
        instance.originX = static_cast<std::uint8_t>(owner.GetFirstX());
        instance.originZ = static_cast<std::uint8_t>(owner.GetFirstZ());
        instance.worldTileX = request.squareX * 64 + placement.tileX;
        instance.worldTileZ = request.squareZ * 64 + placement.tileZ;
        instance.renderLevel = instance.level;
        // Bit 2 in the flags of level 1 raises the object one level for rendering, so an object on
        // level 0 is lit and recorded at level 1. Level 3 is left alone, having no level above it,
        // and flags of -1 are ignored.
        if (m_tileFlags != nullptr && instance.level < 3) {
            const std::int32_t upper = m_tileFlags->GetTileFlags(1, instance.worldTileX, instance.worldTileZ);
            if (upper != -1 && (upper & 2) != 0)
                instance.renderLevel = static_cast<std::uint8_t>(instance.level + 1);
        }
        instance.sizeX = definition.RotatedSizeX(instance.rotation);
        instance.sizeZ = definition.RotatedSizeZ(instance.rotation);
        instance.footprint = placement.footprintResult;
        instance.emitterFlag = definition.clearsRenderFlag;
        instance.occupies = ((instance.shape == 10 || instance.shape == 11) && definition.occupiesTiles == 1) ||
                            (instance.shape == 22 && definition.floorOccupancy != 0);
        if (instance.occupies) {
            instance.heightValue = static_cast<std::int16_t>(instance.shape == 22 ? definition.floorOccupancy : 0);
            // The height is taken from the unplaced model. A top that does not fit 16 bits becomes
            // 1, as converting it directly would be undefined.
            const float top = model->boundsMax[1];
            instance.modelHeight =
                top >= -32768.0f && top <= 32767.0f ? static_cast<std::int16_t>(top) : std::int16_t{1};
        }
        // With batching switched off, instances that got this far are sent to the separate list by
        // the worker.
        instance.dynamicModel = !m_batching || SceneryDefinitionIsDynamic(definition);
        instance.batchFlag1 = definition.flagD && (instance.shape != 22 || definition.flagE);
        instance.batchFlag2 = !definition.flagB;
        instance.modelKey = SceneryModelKey(placement.locationId, instance.rotation, false, instance.shape);
        instance.pose = ComputeSceneryPose(definition, instance.shape, instance.rotation,
                                           placement.hasTransform ? &placement.transform : nullptr,
                                           placement.wallOffset, false, instance.localX, instance.localZ, entry.height);
        instance.placement = entry.placement;
        // Instances with the same definition, rotation and shape share one entry, so the model and
        // its page are recorded once, from the first of them.
        if (request.modelEntries.find(instance.modelKey) == request.modelEntries.end()) {
            SceneryModelEntry modelEntry;
            modelEntry.model = entry.model->model.resource;
            modelEntry.key = instance.modelKey;
            modelEntry.manyTextures = model->materialSets.size() >= 2;
            modelEntry.singleTexture = model->materialSets.size() == 1;
            if (modelEntry.singleTexture) {
                // If the set is already known, emplace keeps its old number and the new one is
                // dropped.
                const auto page = pages.emplace(model->materialSets[0].Get(), static_cast<std::int32_t>(pages.size()));
                modelEntry.atlasPage = page.first->second;
            }
            request.modelEntries.emplace(instance.modelKey, std::move(modelEntry));
        }
    }
    // The worker item receives the same request object and not a copy, which is why Run takes its
    // mutex.
    m_input = m_request;
    return LoadResult::Ready();
}

shared_ptr<AssetWorkItem> SquareSceneryTask::CreateWork() { return MakeShared<SquareSceneryWork>(); }

// Runs on the worker, or inline from StartTask. A missing request is not a failure: the result
// stays empty, and Finish reports it as such.
const LoadResult& SquareSceneryWork::Run(std::uint32_t)
{
    auto* request = dynamic_cast<SquareSceneryRequest*>(m_input.Get());
    if (request == nullptr) {
        m_workResult.Reset();
        return LoadResult::Ready();
    }
    std::lock_guard<std::mutex> lock(request->mutex);
    shared_ptr<SquareSceneryResult> result;
    const LoadResult& status = RunSquareScenery(*request, result);
    m_workResult = std::move(result);
    return status;
}

// Must be called before the task is submitted, since the worker reads the layout while merging.
// Without it the merges run with no material test.
void SquareSceneryTask::SetAtlasLayout(const graphics::AtlasLayout& layout)
{
    m_request->hasAtlasLayout = true;
    m_request->atlasLayout = layout;
}

void SquareSceneryTask::CompleteGroupTask(std::int32_t resultCode)
{
    const shared_ptr<SceneryGroupTask> groupTask = m_groupTask.Lock();
    if (!groupTask)
        return;
    // The code is written before the state, so whoever sees kFinished can read a valid result
    // code. For the same reason Finish fills the entities and results first and calls this last.
    groupTask->resultCode = resultCode;
    groupTask->jobState.store(SceneryGroupTask::kFinished);
}

shared_ptr<AssetObject> SquareSceneryTask::Finish(const shared_ptr<AssetObject>& workResult)
{
    auto* result = dynamic_cast<SquareSceneryResult*>(workResult.Get());
    // A record its container let go meanwhile takes nothing.
    const shared_ptr<SceneryGroupTask> groupTask = m_groupTask.Lock();
    SceneryContainer* owner = groupTask ? groupTask->owner : nullptr;
    // If the result or the owner is missing, no entities are made, but a record that still exists
    // is marked finished so that nobody waits on it forever.
    if (result == nullptr || owner == nullptr) {
        CompleteGroupTask(result == nullptr ? kAssetResultEmpty : kAssetResultPresent);
        return workResult;
    }
    WorldServices* world = owner->GetOwnerWorld().Get();
    SceneryGroupServices services;
    services.counters = world ? world->GetOccupancyCounters() : nullptr;
    services.tileFlags = m_tileFlags;
    // The definitions whose objects carry ambient sounds, by id.
    std::unordered_map<std::int32_t, const config::LocSoundSettings*> soundsById;
    // And the interaction value of every definition: 1 offers its objects to picking.
    std::unordered_map<std::int32_t, std::int32_t> interactionById;
    // The particle effects of the definitions that attach some.
    std::unordered_map<std::int32_t, const std::vector<config::LocEffectAttachment>*> effectsById;
    // The maps hold bare pointers into the definitions, which stay valid because the placements
    // keep them alive during this call. When a definition appears more than once, its first entry
    // is kept.
    for (const SceneryTaskPlacement& entry : m_placements) {
        if (entry.definition && entry.definition->sound && entry.placement)
            soundsById.emplace(entry.placement->locationId, entry.definition->sound.Get());
        if (entry.definition && !entry.definition->effectAttachments.empty() && entry.placement)
            effectsById.emplace(entry.placement->locationId, &entry.definition->effectAttachments);
        if (entry.definition && entry.placement)
            interactionById.emplace(entry.placement->locationId, entry.definition->interactable);
    }
    graphics::SceneNode* ownerNode = owner->GetNode();
    const math::Vector3 ownerOrigin = ownerNode ? ownerNode->GetWorldPosition() : math::Vector3{};
    SceneryModelSide* models = owner->GetServices().models;
    std::size_t merged = 0;
    std::size_t lightsByTile = 0;
    for (SceneryBatchOutput& output : result->outputs) {
        graphics::SceneNode* node = graphics::SceneNode::Create(static_cast<std::int32_t>(output.members.size()));
        if (node == nullptr)
            continue;
        if (auto* model = dynamic_cast<graphics::Model*>(output.model.Get())) {
            lightsByTile += model->tilePositions ? 1 : 0;
            // The level check avoids queueing a model that is already queued or further along. It
            // has to happen here, because the model is moved into the entity below.
            if (model->GetLevel() < graphics::Model::kUploadQueued)
                model->QueueUpload();
        }
        // Undoes the centring done in the merge, so the model ends up where its members were
        // placed.
        node->localPosition = output.centreOffset;
        merged += output.members.size();
        std::vector<SceneryInstanceRecord> records;
        records.reserve(output.members.size());
        for (const SceneryBatchMember& member : output.members) {
            records.push_back(SceneryRecordOfMember(member, output.centreOffset));
            if (const auto found = interactionById.find(member.definitionId); found != interactionById.end())
                records.back().interaction = found->second;
        }
        shared_ptr<SceneryBatchGroup> entity = MakeShared<SceneryBatchGroup>(
            node, owner->GetOwnerWorld(), services, std::move(records), output.batchFlag1, output.batchFlag2);
        entity->SetMergedModel(std::move(output.model));
        // Delivered into a world already on screen: the merged model fades in.
        if (const auto* shown = dynamic_cast<const World*>(world); shown && shown->WasDrawn())
            entity->SetFadeIn(shown->Now(), SceneryBatchGroup::kFadeInTime);
        entity->Deliver();
        // The records were moved into the entity, so they are read back from it here.
        for (const SceneryInstanceRecord& record : entity->GetRecords())
            if (const auto found = effectsById.find(record.definitionId); found != effectsById.end())
                entity->CreateInstanceEffects(record, *found->second);
        // Anchors are in the container's space and are not shifted by the centre offset, so adding
        // the container's world position is enough to place a sound.
        std::vector<SceneryAmbientSound> sounds;
        for (const SceneryBatchMember& member : output.members) {
            const auto found = soundsById.find(member.definitionId);
            if (found != soundsById.end())
                sounds.push_back(SceneryAmbientSoundOf(*found->second, ownerOrigin + member.anchor));
        }
        if (!sounds.empty()) {
            // Without slots to play on the records are kept, silent.
            std::unique_ptr<EntitySounds> slots = models != nullptr ? models->MakeSounds() : nullptr;
            if (slots)
                entity->SetAmbientSounds(std::move(sounds), std::make_unique<EntityScenerySoundSlots>(std::move(slots)));
            else
                entity->SetAmbientSounds(std::move(sounds), static_cast<ScenerySoundSlots*>(nullptr));
        }
        groupTask->entities.push_back(shared_ptr<SceneryGroupEntity>(entity));
    }
    result->outputs.clear();
    // Instances the worker would not merge join those Prepare had already set aside, and the loop
    // below makes an entity for each. The instances must not be cleared before this point, because
    // the separate list refers to them by index.
    for (const std::size_t index : result->separate)
        m_ownPlacements.push_back(m_request->instances[index].placement);
    for (const shared_ptr<SceneryPlacement>& placement : m_ownPlacements)
        if (shared_ptr<SceneryEntity> entity = owner->MakeGroupEntity(*placement))
            groupTask->results.push_back(std::move(entity));
    core::Logger::Get().Write("scenery square " + std::to_string(m_request->squareX) + "," +
                                  std::to_string(m_request->squareZ) + ": placements " +
                                  std::to_string(m_placements.size()) + " -> batches " +
                                  std::to_string(result->batchCount) + ", merged models " +
                                  std::to_string(groupTask->entities.size()) + " (" + std::to_string(merged) +
                                  " placements), separate " + std::to_string(groupTask->results.size()) +
                                  (m_request->hasAtlasLayout
                                       ? ", atlas refusals " + std::to_string(result->atlasRefusals)
                                       : std::string(", no material atlas test")),
                              kSceneryDebugLevel);
    if (lightsByTile != 0)
        core::Logger::Get().Write("scenery square (" + std::to_string(m_request->squareX) + ", " +
                                  std::to_string(m_request->squareZ) + "): " + std::to_string(lightsByTile) +
                                  " merged models light by their members' tiles",
                                  kLogInfo);
    // Drops the instances and model entries once they have been used, so a task that lives on does
    // not hold on to the models.
    result->separate.clear();
    m_request->instances.clear();
    m_request->modelEntries.clear();
    CompleteGroupTask(kAssetResultPresent);
    return workResult;
}

// ---- the group side ----

bool SceneryBatchSide::PrepareEntries(SceneryContainer& container, std::int32_t group)
{
    // Meant to be called again until it returns true. Finished steps are remembered on the entry,
    // so a repeat call resumes where the last one stopped. A group outside the range has nothing
    // to wait for and counts as ready.
    if (group < 0 || group >= SceneryContainer::kGroups)
        return true;
    SceneryGroup& entries = container.GetGroup(group);
    WorldServices* world = container.GetOwnerWorld().Get();
    const WorldGroundQuery* ground = world ? world->GetGroundQuery() : nullptr;
    bool ready = true;
    for (SceneryGroupEntry& entry : entries.entries) {
        if (!entry.location)
            continue;
        const SceneryPlacement& placement = *entry.location;
        if (!entry.modelRequest)
            entry.modelRequest = MakeShared<SceneryModelRequest>();
        SceneryModelRequest& request = *entry.modelRequest;
        if (!request.definitionDone) {
            const LoadResult& found = m_models->FindDefinition(placement.locationId, request.definition);
            if (found.IsPending()) {
                // One pending entry does not end the loop. The others still get their requests
                // started or polled in the same call, so the loads overlap instead of queueing up
                // behind each other.
                ready = false;
                continue;
            }
            // Also set when the lookup failed, so it is not tried again. The missing definition is
            // then skipped here and gets its own entity through Prepare.
            request.definitionDone = true;
        }
        if (!request.definition || !m_batching)
            continue;
        const config::LocType& definition = *request.definition;
        // No model is requested for a dynamic object, as it will not be merged. Prepare finds no
        // model for it and sets it aside.
        if (SceneryDefinitionIsDynamic(definition))
            continue;
        if (!request.modelDone) {
            if (request.model.task) {
                // Unfinished while the poll leaves the task in place.
                util::AsyncResource::Poll(request.model);
                if (request.model.task) {
                    ready = false;
                    continue;
                }
            } else {
                const LoadResult& built =
                    m_models->RequestPlacementModel(definition, placement.shape, placement.rotation, request.model);
                if (built.IsPending() || request.model.task) {
                    ready = false;
                    continue;
                }
            }
            // Reached once nothing is pending any more, whether or not a model came out of it, so
            // a failed load does not hold the group back.
            request.modelDone = true;
        }
        // The height and contour are worked out once per entry. Without a ground query the height
        // stays unknown and the entry does not block; StartTask passes it on as -1, which gives
        // the object its own entity.
        if (entry.placementHeight == SceneryGroupEntry::kHeightUnknown && ground != nullptr) {
            const std::int32_t worldX = container.GetSquareX() * 64 + placement.tileX;
            const std::int32_t worldZ = container.GetSquareZ() * 64 + placement.tileZ;
            const std::int32_t height =
                definition.FootprintHeight(*ground, placement.level, worldX, worldZ, placement.rotation, 1);
            // Here -1 means the ground cannot answer yet, so the entry stays unknown and is asked
            // again on the next call.
            if (height == -1) {
                ready = false;
                continue;
            }
            entry.placementHeight = height;
            const std::int32_t mode = definition.contourMode;
            // Mode 0 ignores the ground, and modes 1 to 3 count as flat when the ground under the
            // footprint is level. Anything else has to be fitted to the ground, and a model shared
            // between placements cannot be bent for one of them.
            const bool flat =
                mode == 0 || (mode >= 1 && mode <= 3 &&
                              definition.IsGroundFlat(height, *ground, placement.level, worldX, worldZ,
                                                      placement.rotation, 1));
            entry.contourMode = flat ? 0 : 1;
        }
    }
    return ready;
}

shared_ptr<SceneryGroupTask> SceneryBatchSide::StartTask(SceneryContainer& container, std::int32_t group,
                                                         std::uint32_t priority)
{
    // Takes a snapshot of the group's entries for the task, so later changes to the entry list do
    // not reach it. Expects PrepareEntries to have returned true; entries that are still
    // incomplete would simply get their own entities.
    if (group < 0 || group >= SceneryContainer::kGroups)
        return {};
    std::vector<SceneryTaskPlacement> placements;
    SceneryGroup& entries = container.GetGroup(group);
    placements.reserve(entries.entries.size());
    for (const SceneryGroupEntry& entry : entries.entries) {
        if (!entry.location)
            continue;
        SceneryTaskPlacement& placement = placements.emplace_back();
        placement.placement = entry.location;
        placement.model = entry.modelRequest;
        if (entry.modelRequest)
            placement.definition = entry.modelRequest->definition;
        placement.height = entry.placementHeight == SceneryGroupEntry::kHeightUnknown ? -1 : entry.placementHeight;
        placement.needsGroundFit = entry.contourMode != 0;
    }
    shared_ptr<SceneryGroupTask> groupTask = MakeShared<SceneryGroupTask>();
    groupTask->priority = priority;
    groupTask->group = group;
    shared_ptr<SquareSceneryTask> task = MakeShared<SquareSceneryTask>(
        static_cast<std::int32_t>(priority), &container, std::move(placements), container.GetSquareX(),
        container.GetSquareZ(), groupTask, container.GetTileFlags(), m_batching);
    if (const graphics::AtlasLayout* layout = m_layouts ? m_layouts() : nullptr)
        task->SetAtlasLayout(*layout);
    // The job is stored on the record before the task is submitted, so its state can be read from
    // the moment it may run.
    if (m_pool != nullptr) {
        // A run that fails never reaches Finish: the container reads the job's own state then.
        groupTask->job = task;
        m_pool->Submit(shared_ptr<AssetTask>(task));
        return groupTask;
    }
    // No workers: the whole task at once, on this thread.
    if (!task->Prepare(nullptr, nullptr).IsReady()) {
        // Here the record has no job to read a state from, so a failure has to be written to it
        // directly.
        task->CompleteGroupTask(kAssetResultFailed);
        return groupTask;
    }
    shared_ptr<AssetWorkItem> work = task->CreateWork();
    // Without a pool nothing else hands the request over, so it is passed to the work item by
    // hand. Prepare must have run by then, because it sets the task's input.
    work->m_input = task->m_input;
    const LoadResult& ran = work->Run(0);
    if (!ran.IsReady()) {
        task->CompleteGroupTask(kAssetResultFailed);
        return groupTask;
    }
    // Finish marks the record as finished, so on this path the caller receives one that is already
    // complete.
    task->Finish(work->m_workResult);
    return groupTask;
}

}  // namespace kor::game
