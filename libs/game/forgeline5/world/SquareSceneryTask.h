#pragma once

#include "content/assets/AssetTask.h"
#include "content/assets/ModelBuildTask.h"
#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector.h"
#include "game/forgeline5/config/LocationChange.h"
#include "game/forgeline5/world/FootprintOccupancy.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/SceneryEntity.h"
#include "game/forgeline5/world/SceneryInstances.h"
#include "graphics/ui/textures/AtlasLayouts.h"
#include "graphics/view/RenderObject.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kor {
class AssetWorkerPool;
}
namespace kor::config {
class LocType;
}
namespace kor::graphics {
class Model;
}

namespace kor::game {

class WorldGroundQuery;

// The key of a placement's base model: placements with one key share one model.
std::uint32_t SceneryModelKey(std::int32_t definitionId, std::uint8_t rotation, bool variant, std::uint8_t shape);
// The key of one placed instance (and the render key of its placed model).
std::uint32_t SceneryInstanceKey(std::uint8_t shape, bool merged, std::uint8_t rotation, std::uint8_t localZ,
                                 std::uint8_t localX, std::int32_t level);

// Where a placed object stands relative to its container's first tile: the node pose a scenery
// entity takes (position, rotation and scale) and its parts: the yaw of the shape and rotation,
// the decoration offset before the placement's own orientation.
struct SceneryPose {
    math::Vector3 position;
    math::Quaternion rotation;
    math::Vector3 scale{1.0f, 1.0f, 1.0f};
    math::Quaternion orientation;
    float yaw = 0.0f;
    math::Vector3 decorationOffset;
    math::Vector3 base;
};
SceneryPose ComputeSceneryPose(const config::LocType& definition, std::uint8_t shape, std::uint8_t rotation,
                               const PlacementTransform* transform, std::int32_t decorationOffset, bool decorationFlag,
                               std::int32_t cellX, std::int32_t cellZ, std::int32_t height);

// Where a placed object stands and what it occupies: shared by the task's instances and the members
// of its merged outputs.
struct SceneryTilePlacement {
    std::int32_t definitionId = -1;
    std::uint8_t level = 0;
    std::uint8_t renderLevel = 0;
    std::uint8_t shape = 10;
    std::uint8_t rotation = 0;
    std::int32_t worldTileX = 0;
    std::int32_t worldTileZ = 0;
    // Footprint in tiles after rotation.
    std::int32_t sizeX = 1;
    std::int32_t sizeZ = 1;
    // Occupancy: the decoration height (floor decorations) and the model's height; both 0 when the
    // object does not occupy its tiles.
    bool occupies = false;
    std::int16_t heightValue = 0;
    std::int16_t modelHeight = 0;
    // The definition lets the object's emitter attachments run.
    bool emitterFlag = false;
};

// One accepted placement of a scenery task: what Prepare reads of the placement, its definition and
// the world, carried to the worker and back to the entities.
struct SceneryInstance : SceneryTilePlacement {
    // Tiles from the container's first tile, which lies at origin in its square.
    std::uint8_t localX = 0;
    std::uint8_t localZ = 0;
    std::uint8_t originX = 0;
    std::uint8_t originZ = 0;
    std::uint8_t footprint = 0;
    // Never merged: animated, variant-switching, effect-carrying or ground-fitted objects.
    bool dynamicModel = false;
    bool batchFlag1 = false;
    bool batchFlag2 = false;
    std::uint32_t modelKey = 0;
    SceneryPose pose;
    shared_ptr<SceneryPlacement> placement;
    // Set while the instance is being batched.
    bool merged = false;
};

// The base model of a key with its texture flags: many-textures with two or more material sets,
// else single-texture with one (its page, an index into the request's pages), else neither.
struct SceneryModelEntry {
    shared_ptr<graphics::AssetModel> model;
    std::uint32_t key = 0;
    bool singleTexture = false;
    bool manyTextures = false;
    std::int32_t atlasPage = -1;
};

// What a scenery task hands its worker; the mutex is held for the whole run.
struct SquareSceneryRequest final : AssetObject {
    std::int32_t squareX = 0;
    std::int32_t squareZ = 0;
    std::vector<SceneryInstance> instances;
    std::unordered_map<std::uint32_t, SceneryModelEntry> modelEntries;
    // The device's material-atlas layout: the merges ask the worker's atlas of it whether a batch's
    // materials and an instance's fit one atlas. Without one (no texture manager) they always do.
    bool hasAtlasLayout = false;
    graphics::AtlasLayout atlasLayout;
    std::mutex mutex;
};

// One batched instance in a merged output: its keys, tiles and occupancy, the placed model's
// bounds and the pose it was placed with (its anchor relative to the container's first tile, the
// placement's orientation and scale, the decoration offset).
struct SceneryBatchMember : SceneryTilePlacement {
    std::uint32_t instanceKey = 0;
    float boundsMin[3] = {0.0f, 0.0f, 0.0f};
    float boundsMax[3] = {0.0f, 0.0f, 0.0f};
    math::Vector3 anchor;
    math::Quaternion orientation;
    math::Vector3 scale{1.0f, 1.0f, 1.0f};
    std::int32_t decorationOffset = 0;
};

// Instances that may be drawn as one merged model: opened by one instance, whose flags the others
// must share, within 300 members, 65,534 units of extent, one atlas page and below 65,536 level-0
// indices.
struct SceneryBatch {
    static constexpr std::size_t kMaxMembers = 300;
    static constexpr float kMaxExtent = 65534.0f;
    static constexpr std::uint32_t kIndexLimit = 65536;

    std::int32_t level = 0;
    std::int32_t atlasPage = -1;
    bool batchFlag1 = false;
    bool batchFlag2 = false;
    std::uint32_t indexCount = 0;
    bool hasBounds = false;
    float boundsMin[3] = {0.0f, 0.0f, 0.0f};
    float boundsMax[3] = {0.0f, 0.0f, 0.0f};
    std::vector<std::size_t> members;

    // What the batch tests of an instance offered to it.
    struct Offer {
        std::int32_t atlasPage = -1;
        bool batchFlag1 = false;
        bool batchFlag2 = false;
        std::uint32_t indices = 0;
        bool hasBounds = false;
        float boundsMin[3] = {0.0f, 0.0f, 0.0f};
        float boundsMax[3] = {0.0f, 0.0f, 0.0f};
    };
    bool Refuses(const Offer& offer) const;
    void Take(const Offer& offer, std::size_t instance);
    static SceneryBatch Open(const Offer& offer, std::size_t instance, std::int32_t level);
};

// One merged model of a batch for one level-of-detail count (1 to 5): its members, the model and
// the offset it is drawn at (zero unless it was re-centred into the 16-bit range).
struct SceneryBatchOutput {
    bool batchFlag1 = false;
    bool batchFlag2 = false;
    std::vector<SceneryBatchMember> members;
    shared_ptr<graphics::AssetModel> model;
    math::Vector3 centreOffset;
};

// The worker's result: the merged outputs and the indices of the instances left separate.
// Taken from its type's pool.
struct SquareSceneryResult final : AssetObject {
    std::size_t batchCount = 0;
    // Merge tests of the merged models that the material atlas refused.
    std::uint32_t atlasRefusals = 0;
    std::vector<SceneryBatchOutput> outputs;
    std::vector<std::size_t> separate;
};

// A copy of base placed as the instance: scaled, turned by its yaw (whole quarter turns when the
// yaw is one), moved by its decoration offset, turned by the placement's orientation and moved to
// its position; bounds computed. The copy's render key is the instance key.
shared_ptr<graphics::AssetModel> BuildPlacedSceneryModel(const graphics::Model& base, const SceneryInstance& instance);

// The worker's run over a request: batches, placed models merged per level-of-detail count
// (re-centred when they leave the 16-bit range), separate instances. Failed when an instance's
// model entry holds no model (nothing made is kept).
const LoadResult& RunSquareScenery(SquareSceneryRequest& request, shared_ptr<SquareSceneryResult>& out);

// The group side's request of one entry: its definition and base model, each once done.
class SceneryModelRequest {
public:
    shared_ptr<const config::LocType> definition;
    util::AsyncModel model;
    bool definitionDone = false;
    bool modelDone = false;
};

// The record of a member in its group: placed about the group's node (the merged model's centre
// offset taken off), addressable through an instance entity whose footprint carries the member's
// occupancy (the height value and model height over the tiles, at the render level).
SceneryInstanceRecord SceneryRecordOfMember(const SceneryBatchMember& member, const math::Vector3& centreOffset);

// One placement handed to a scenery task: the placement, its definition (none: left to an entity
// of its own), the base model it polls and its footprint height.
struct SceneryTaskPlacement {
    shared_ptr<SceneryPlacement> placement;
    shared_ptr<const config::LocType> definition;
    shared_ptr<SceneryModelRequest> model;
    std::int32_t height = -1;
    bool needsGroundFit = false;
};

// The map-square scenery task (kind 10) of one detail group of a container: Prepare makes the
// instance records and model entries, the worker batches and merges, Finish makes one scenery
// group (SceneryBatchGroup) per output and asks the container for a scenery entity of every other placement, then
// hands them to the group task it fills. The task only observes its group task: the record holds
// the task (its job) and the container the record, so a container that lets the record go while
// the task is queued or running leaves the task nothing to fill, and the pool drops it when done.
// Main thread except the work item.
class SquareSceneryTask final : public AssetTask {
public:
    SquareSceneryTask(std::int32_t priority, SceneryContainer* owner, std::vector<SceneryTaskPlacement> placements,
                      std::int32_t squareX, std::int32_t squareZ, shared_ptr<SceneryGroupTask> groupTask,
                      const WorldTileFlags* tileFlags, bool batching);

    const LoadResult& Prepare(Kx5Client* contentClient, config::DefinitionManager* definitions) override;
    shared_ptr<AssetWorkItem> CreateWork() override;
    shared_ptr<AssetObject> Finish(const shared_ptr<AssetObject>& workResult) override;
    const void* GetRequest() const override { return &m_request; }

    SquareSceneryRequest* GetRequestObject() const { return m_request.Get(); }
    // The placements that get an entity of their own (no accepted model, or separate).
    const std::vector<shared_ptr<SceneryPlacement>>& GetOwnPlacements() const { return m_ownPlacements; }
    // Marks the group task finished with a result code (Finish does this; so does a failed run).
    void CompleteGroupTask(std::int32_t resultCode);
    // The device's material-atlas layout the merges test against (before the task runs).
    void SetAtlasLayout(const graphics::AtlasLayout& layout);

private:
    shared_ptr<SquareSceneryRequest> m_request;
    std::vector<SceneryTaskPlacement> m_placements;
    std::vector<shared_ptr<SceneryPlacement>> m_ownPlacements;
    weak_ptr<SceneryGroupTask> m_groupTask;
    const WorldTileFlags* m_tileFlags;
    bool m_batching;
};

// The work item of a scenery task.
class SquareSceneryWork final : public AssetWorkItem {
public:
    void GetKind(std::uint8_t& kind) const override { kind = kAssetKindMapSquareScenery; }
    const LoadResult& Run(std::uint32_t workerIndex) override;
};

// Builds a container's detail groups as scenery tasks: every placement first asks for its
// definition, base model and footprint height; then one task merges the group. Without a pool the
// task runs at once on the main thread. Batching off (the developer switch) leaves every placement
// to an entity of its own. Main thread.
class SceneryBatchSide final : public SceneryGroupSide {
public:
    SceneryBatchSide(SceneryModelSide* models, AssetWorkerPool* pool) : m_models(models), m_pool(pool) {}

    bool PrepareEntries(SceneryContainer& container, std::int32_t group) override;
    shared_ptr<SceneryGroupTask> StartTask(SceneryContainer& container, std::int32_t group,
                                           std::uint32_t priority) override;

    void SetPool(AssetWorkerPool* pool) { m_pool = pool; }
    void SetBatching(bool on) { m_batching = on; }
    bool IsBatching() const { return m_batching; }
    // Where the tasks read the device's material-atlas layout (none: merges ignore materials).
    void SetAtlasLayouts(std::function<const graphics::AtlasLayout*()> layouts) { m_layouts = std::move(layouts); }

private:
    SceneryModelSide* m_models;
    AssetWorkerPool* m_pool;
    bool m_batching = true;
    std::function<const graphics::AtlasLayout*()> m_layouts;
};

// Whether a definition's placements must keep an entity of their own (animations, variants);
// such instances are never merged. Particle effects do not keep an object out: a batched object's
// instance carries them.
bool SceneryDefinitionIsDynamic(const config::LocType& definition);

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::SquareSceneryResult, 96, true);
