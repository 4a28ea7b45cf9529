#pragma once

#include "content/assets/ModelBuildTask.h"
#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "game/forgeline5/config/LocationChange.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/moving/EntitySounds.h"
#include "game/forgeline5/world/FootprintOccupancy.h"
#include "graphics/animation/EntityAnimator.h"
#include "graphics/view/RenderObject.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kor {
class AssetTask;
}

namespace kor::config {
class LocType;
}

namespace kor::graphics {
class Model;
}

namespace kor::game {

class GroundFitTask;
class RoofGrid;
class SceneryContainer;
class SceneryEntity;
class WorldGroundQuery;
class WorldTileFlags;

// Where a scenery entity stands and what it shows.
struct SceneryEntityPlacement {
    std::int32_t level = 0;
    std::int32_t definitionId = -1;
    std::uint8_t shape = 0;
    std::uint8_t rotation = 0;
    PlacementTransform transform;
    bool hasTransform = false;
    std::array<std::uint8_t, 3> flags{};
    std::uint16_t flagValue = 0;
    std::int32_t worldTileX = 0;
    std::int32_t worldTileZ = 0;
    // Offsets of the tile in its container.
    std::int32_t cellX = 0;
    std::int32_t cellZ = 0;
    // The detail group the entity was made for (0 to 4).
    std::uint8_t group = 0;
    // Not solid: the object never touches the occupancy counters.
    bool noOccupancy = false;
    std::int32_t decorationOffset = 0;
    bool decorationFlag = false;
    // The definition lets the object cast shadows (the default).
    bool castsShadows = true;
};

// What a scenery entity's draw reads of the world to hide it: the roof grid (in use while it holds
// hidden tiles and the world's roof switch is on), the frame's level limit and the level record a
// pass may carry (-1 none: the frame's limit).
struct SceneryHideView {
    const RoofGrid* roofs = nullptr;
    bool roofSwitch = false;
    std::int32_t frameLevelLimit = 3;
    std::int32_t passLevel = -1;
};

// What a scenery entity reads of the world for its footprint: ground heights, tile flags and the
// occupancy counters (each may be null).
struct SceneryFootprintWorld {
    const WorldGroundQuery* ground = nullptr;
    const WorldTileFlags* tileFlags = nullptr;
    TileOccupancyCounters* counters = nullptr;
};

// The model side of scenery: builds the entities' models, tests footprints over the tile flags and
// keeps the occupancy of the tiles under objects. The null side builds every model at once, with
// nothing to draw. Main thread.
class SceneryModelSide {
public:
    virtual ~SceneryModelSide() = default;
    // One step of the entity's model build: Ready once built, Failed when it cannot be.
    virtual const LoadResult& BuildModel(SceneryEntity& entity, bool lastTickOfFrame);
    // The definition's footprint test at a placement (world tiles), kept with the placement.
    virtual std::uint8_t TestFootprint(const SceneryPlacement& placement, const WorldTileFlags* flags,
                                       std::int32_t worldTileX, std::int32_t worldTileZ);
    // Mode 1 adds the entity's footprint to the occupancy, mode 2 removes it.
    virtual void UpdateOccupancy(SceneryEntity& entity, std::int32_t mode);
    // The definition of a location id: Ready (out may stay empty: the entity goes without one),
    // Pending while it loads, Failed when there is none.
    virtual const LoadResult& FindDefinition(std::int32_t id, shared_ptr<const config::LocType>& out);
    // The definition's model data for the entity's shape and rotation into slot: Pending while it
    // builds, Ready (a slot without a model leaves the entity without one) or Failed. The null side
    // holds no model.
    virtual const LoadResult& RequestModelData(const SceneryEntity& entity, const config::LocType& definition,
                                               util::AsyncModel& slot);
    // The definition's base model for a shape and rotation into slot, for batching: as
    // RequestModelData without an entity. The null side holds no model.
    virtual const LoadResult& RequestPlacementModel(const config::LocType& definition, std::uint8_t shape,
                                                    std::uint8_t rotation, util::AsyncModel& slot);
    // Hands a ground-fit task to the asset workers; false when there are none (the task is dropped
    // and asked for again).
    virtual bool SubmitGroundFit(const shared_ptr<AssetTask>& task);
    // The sound slots of an entity whose definition sounds (null: it stays silent).
    virtual std::unique_ptr<EntitySounds> MakeSounds() { return nullptr; }
    // The variant of a definition with transforms that the game's variables choose now: Ready with
    // the definition to show (the base itself when nothing chooses), Pending while it loads, Failed
    // when the variables choose none. The null side shows the base.
    virtual const LoadResult& ResolveVariant(const shared_ptr<const config::LocType>& base,
                                             shared_ptr<const config::LocType>& out);
    // The sequences animated scenery plays (null: scenery never animates).
    virtual SequenceSource* GetSequences() { return nullptr; }
    // The built model as an animator poses it (null: it is never posed, the object stands still).
    virtual shared_ptr<AnimatedModel> MakeAnimatedModel(const shared_ptr<graphics::AssetModel>&) { return {}; }

    static SceneryModelSide& Null();
};

// Copies the light of the world's square (squareX, squareZ) at the world's clock into the model's
// lighting block; false (the block unchanged) without a world or a loaded square there. The first
// copy for each square is logged.
bool CopySquareLighting(WorldServices* world, std::int32_t squareX, std::int32_t squareZ, graphics::Model& model);

// The squared distance from a point to a box: summed over the axes where the point lies outside.
float SquaredDistanceToBox(const math::Vector3& point, const math::AABB& box);

// A placed scenery object of its own (kind 0): a square's own-entity placement, an object of a
// fine detail group, or one placed by a location change (which keeps a copy of the change). Its
// load state reaches 0 once its model is built. Main thread.
class SceneryEntity : public Entity,
                      public SceneryObject,
                      public graphics::RenderObject,
                      public EnableSharedFromThis<SceneryEntity> {
public:
    // The resource level of a fully held model.
    static constexpr std::uint8_t kModelHeld = 4;

    SceneryEntity(graphics::SceneNode* node, shared_ptr<WorldServices> world, const SceneryEntityPlacement& placement,
                  SceneryModelSide* models, shared_ptr<LocationChange> change = {});

    static constexpr std::int32_t kNoRoofLevel = -1;
    ~SceneryEntity() override;

    // The fade-in time of a model taken while the world fades new models in.
    static constexpr std::int32_t kFadeInTime = 300;
    // The priority of the model data and of the ground-fit task.
    static constexpr std::int32_t kModelPriority = 8192;

    // Advances the model build; the load state becomes 0 once it is done (built or failed). With a
    // definition the entity first stands on the ground (its footprint height known), and a finished
    // build applies the pending occupancy.
    void BuildModel(bool lastTickOfFrame);
    void Hide() { m_hidden = true; }
    void Show() { m_hidden = false; }
    bool IsHidden() const { return m_hidden; }
    // Mode 0 does nothing, 1 adds the footprint, 2 takes away what was added (the model side sees
    // every mode); false while the footprint cannot be known yet (no definition, no counters).
    bool UpdateOccupancy(std::int32_t mode);
    void ReleaseFromWorld() override;

    // The definition in use and the world the footprint reads; both set by the creator.
    void SetDefinition(shared_ptr<const config::LocType> definition) { m_definition = std::move(definition); }
    const shared_ptr<const config::LocType>& GetDefinition() const { return m_definition; }
    void SetFootprintWorld(const SceneryFootprintWorld& world) { m_footprintWorld = world; }
    // The footprint's ground height once known: the node is then placed (once); false while pending.
    // The roof level is asked until one is found.
    bool PlaceOnGround();
    std::int32_t GetFootprintHeight() const { return m_footprintHeight; }
    std::int32_t GetRoofLevel() const { return m_roofLevel; }
    // The top of the built model (its bounds' maximum y) and whether the model is ready: a blocking
    // object counts its height only then.
    void SetModelTop(std::int32_t top, bool ready)
    {
        m_modelTop = top;
        m_modelReady = ready;
    }
    // A server change removed the object: its footprint goes; Restore brings back what was counted.
    void Suppress();
    void Restore();
    bool IsSuppressed() const { return m_suppressed; }
    const FootprintOccupancy& GetOccupancy() const { return m_occupancy; }
    std::int32_t GetPendingOccupancy() const { return m_pendingOccupancy; }
    // The level of the tile under a fine position: one up over a level-1 bridge tile.
    std::int32_t GetEffectiveLevel(std::int32_t fineX, std::int32_t fineZ) const;
    // Hidden under the roofs the grid hides: the origin tile marked and not an upper floor (flag
    // 8), or for a wall or object larger than one tile any footprint tile marked unless the origin
    // is an upper floor.
    bool IsHiddenByRoofGrid(const RoofGrid& grid) const;
    // Hidden above the visible level (the frame's limit, a pass's own level with bit 0x40, 4 in
    // shadow and solid-only passes): roofed at or above it, standing above it, and not every
    // footprint tile an upper floor.
    bool IsHiddenByLevel(std::uint32_t passFlags, const SceneryHideView& view) const;
    // Whether a pass draws the object: solid-only passes (4) skip non-solid objects and ground
    // decorations, shadow passes (1, 2) those without shadows and ground decorations, and the passes
    // in which roofs and levels hide objects (0x20, 0x200) the hidden ones.
    bool DrawsInPass(std::uint32_t passFlags, const SceneryHideView& view) const;

    // The id for the next model-build task: a process-wide counter that wraps from 65535 to 0.
    static std::uint16_t NextTaskId();
    static void SetNextTaskId(std::uint16_t id);

    // One step of the model's build (the default model side's): Ready once the model is taken (or
    // there is none to take), Pending while its data, ground samples or ground fit are on their
    // way, Failed when the model data cannot be had. A ground fit finished with an error or without
    // a result is dropped and made anew on the next step.
    const LoadResult& RequestModel();
    // The model shown, its ground-fit tilt and fade-in time, and the build in flight.
    const shared_ptr<graphics::AssetModel>& GetModel() const { return m_model; }
    bool HasLocalTransform() const { return m_hasLocalTransform; }
    const std::array<float, 16>& GetLocalTransform() const { return m_localTransform; }
    std::int32_t GetFadeInTime() const { return m_fadeInTime; }
    bool IsGroundFlat() const { return m_groundFlat; }
    const shared_ptr<GroundFitTask>& GetBuildTask() const { return m_buildTask; }
    std::uint16_t GetBuildTaskId() const { return m_buildTaskId; }
    // A variant of the definition takes its place: the model shown so far stays (GetShownModel)
    // until the variant's model is taken or known to be missing, and the entity (with its
    // container) loads again. The same definition changes nothing.
    void ChangeVariant(shared_ptr<const config::LocType> variant);
    // The definition's particle effects, placed in the world at the node once the build completes
    // (once per definition), and taken out again.
    void PlaceEffects();
    void RemoveEffects();
    bool HasPlacedEffects() const { return m_effectsPlaced; }
    // The world boxes of the placed particle effects that have particles (none before their first
    // update).
    std::vector<math::AABB> GetEffectBoxes() const;
    // The model to show: the built one, else the one kept from before a variant change.
    const shared_ptr<graphics::AssetModel>& GetShownModel() const { return m_model ? m_model : m_previousModel; }
    const shared_ptr<graphics::AssetModel>& GetPreviousModel() const { return m_previousModel; }
    // Models appear at once (server-placed objects, a world without fading) rather than fading in.
    void SetShowImmediately(bool immediately) { m_showImmediately = immediately; }
    // The next step builds the model again.
    void RequestRebuild() { m_rebuildRequested = true; }

    // The model a draw shows: the built one once uploaded with its textures ready, else the one
    // kept from before a variant change when that one is; null when neither is.
    const graphics::Model* GetDrawnModel() const;
    // Drawable with a definition, not suppressed, a drawn model with geometry and no change still
    // waiting to replace an animated object (nothing animates scenery entities yet, so its
    // animation has not begun).
    bool IsDrawable() const override;
    // The shown model's parts add their draw entries to the view's buckets (placed by the node's
    // world transform after the ground-fit tilt); nothing while hidden or not drawable.
    void CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer, graphics::CollectNode* node,
                            const graphics::RenderList& list, graphics::EffectRegistry& registry) override;
    // The matrix the shown model is drawn with.
    math::Matrix4 GetDrawTransform();
    // Offers the object to the frame's pick query: only while drawable, with a definition whose
    // interaction value is 1, on the query's level (-1 any), and when passes answers the query's box
    // and screen tests for its node. It joins only while the list has room (never grown here).
    void CollectPickCandidate(std::int32_t levelFilter, const std::function<bool(graphics::SceneNode&)>& passes,
                              std::vector<shared_ptr<Entity>>& candidates);
    // The scene's sphere query (x, y, z, radius) against the drawn model: 0 when the mask selects
    // no test, else 2 on a hit (the entity added to the results), 1 without. The mask's tests run
    // in the order 2 (effect attachments of the value, then the boxes of the particle effects the
    // object placed), 4 (mesh groups), 1 (primitives).
    std::int32_t HitTest(graphics::SceneHitList* results, const math::Vector4& sphere, std::int32_t value,
                         std::int32_t mask) override;

    // The ray origin + t * direction (t >= 0) against the drawn model: 0 when the mask selects no
    // test (bits 1, 2, 4), else 2 on a hit, 1 without. The tests run in the order 2 (the model's
    // triangles and its effect attachments of the value, then the boxes of the particle effects the
    // object placed), 4 (its triangles), 1 (its triangles and effect attachments of the value);
    // while not collecting, the first hit ends them. distance (when given) takes the nearest hit.
    std::int32_t HitTestRay(const math::Vector3& origin, const math::Vector3& direction, std::int32_t mask,
                            std::int32_t value, bool collecting, float* distance = nullptr);

    // SceneryObject: a scenery entity plays a server animation itself, its parameter the delay.
    bool CanAnimate() override { return true; }
    void SetAnimation(const LocationAnimation& animation) override
    {
        m_animation = animation;
        if (animation.id != -1)
            PlaySequence(animation.id, animation.argumentA);
    }
    std::int32_t GetLocationId() const override { return m_placement.definitionId; }

    const SceneryEntityPlacement& GetPlacement() const { return m_placement; }
    std::int32_t GetDefinitionId() const { return m_placement.definitionId; }
    // Per client tick: a definition with transforms follows the variant its variables choose (the
    // old model shown until the new one is ready; none chosen: nothing shown), then the sounds.
    // Nothing changes while suppressed.
    void Animate(std::int32_t tick);
    // The light of the square under the origin tile goes into the held models' lighting blocks
    // (the built one and the one kept from before a variant change); nothing without a definition,
    // a world or a loaded square there. An animated object's built model takes the caustics while
    // its node's box reaches into the terrain (the first time logged).
    void ApplySquareLighting();
    // The terrain heights' scale of the caustics test.
    static constexpr float kCausticsHeightScale = 100.0f;
    // Per client tick: the ambient loop sound, then the random sounds with the ticks since the
    // last call (none on the first). Slots are made once the definition has a sound record.
    void TickSounds(std::int32_t tick);
    // The definition's loop sound kept playing on channel 1 at the node; false without slots, audio
    // or a definition.
    bool UpdateSounds();
    // Once the countdown runs out, one of the definition's random sounds on channel 2 (never while a
    // channel-2 sound plays), and a new countdown.
    void UpdateRandomSounds(std::int32_t elapsed);
    EntitySounds* GetSounds() const { return m_sounds.get(); }

    // Whether the object animates: a sequence the server asked for still waits, the definition in
    // use or the placed one lists an animation, or the animator still plays something.
    bool HasAnimation() const;
    // The animation a definition plays by itself: the one of the definition in use when it lists
    // exactly one, else the placed definition's when it lists exactly one (-1 none).
    std::int32_t GetSingleAnimation() const;
    // A weighted pick from the definition in use, else from the placed definition (-1 none).
    std::int32_t PickAnimation() const;
    // The server asks the object to play a sequence after delay ticks: the entity (and its
    // container) loads again, and the next build step starts it.
    void PlaySequence(std::int32_t sequenceId, std::int32_t delay);
    // The animator of the built model (null while the object stands still) and the one kept with
    // the model from before a variant change.
    EntityAnimator* GetAnimator() const { return m_animator.get(); }
    EntityAnimator* GetPreviousAnimator() const { return m_previousAnimator.get(); }
    const shared_ptr<AnimatedModel>& GetAnimatedModel() const { return m_animatedModel; }
    // The animator's answers for its models: the built one for the current animator, the kept one
    // for the previous animator (false when that model is not held).
    bool ResolveAnimatedModel(const EntityAnimator& animator, shared_ptr<AnimatedModel>& model) const;
    // An ended action: the same pick plays again from now; another pick becomes the pending action
    // when none waits (false for an animator that is not this object's).
    bool KeepAction(EntityAnimator& animator, std::int32_t sequenceId, std::uint32_t tick);

    std::uint8_t GetShape() const { return m_placement.shape; }
    std::uint8_t GetRotation() const { return m_placement.rotation; }
    std::int32_t GetWorldTileX() const { return m_placement.worldTileX; }
    std::int32_t GetWorldTileZ() const { return m_placement.worldTileZ; }
    std::uint8_t GetGroup() const { return m_placement.group; }
    const PlacementTransform& GetTransform() const { return m_placement.transform; }
    // The value wall decorations carry across replacements (-1 unset).
    std::int32_t GetCarriedValue() const { return m_carriedValue; }
    void SetCarriedValue(std::int32_t value) { m_carriedValue = value; }
    // The model's resource level (kModelHeld once built) and the mark of a model to be replaced.
    std::uint8_t GetModelLevel() const { return m_modelLevel; }
    void SetModelLevel(std::uint8_t level) { m_modelLevel = level; }
    bool IsMarkedForReplacement() const { return m_replacement; }
    void SetMarkedForReplacement(bool marked) { m_replacement = marked; }
    const shared_ptr<LocationChange>& GetChange() const { return m_change; }
    // Whether the change that placed the entity has yet to replace the object it names (done once
    // the entity has loaded).
    bool IsChangePending() const { return m_change && !m_changeApplied; }
    void SetChangeApplied() { m_changeApplied = true; }
    const LocationAnimation& GetAnimation() const { return m_animation; }
    // The placement as location changes compare it (world tiles).
    SceneryPlacement GetWorldPlacement() const;

private:
    // With an animation, the animator of the built model (made once, the definition's single
    // animation as its base sequence and a weighted pick as its action) and the sequence the server
    // asked for; without one the animator goes. False while the model cannot be posed yet.
    bool SetUpAnimator();
    // The tick's animation: the layers refilled when idle, the animators stepped and posing their
    // models at matrix.
    void StepAnimators(std::int32_t tick, const math::Matrix4& matrix);
    // Both layers stopped and the model's skinning released.
    static void StopAnimator(EntityAnimator& animator);
    // Whether the built model can replace the one kept from before a variant change: held, and its
    // animation (when it has one it can play) begun.
    bool IsNewVariantShown() const;
    void DropPreviousVariant();

    // Whether the object takes part in the occupancy counters, and the decoration height it adds.
    bool Occupies(const config::LocType& definition) const;
    // The node's local box from the shown model's bounds, once they are known.
    void RefreshNodeBounds();

    SceneryEntityPlacement m_placement;
    SceneryModelSide* m_models;
    std::unique_ptr<EntitySounds> m_sounds;
    std::int32_t m_soundCountdown = 0;
    std::int32_t m_lastSoundTick = 0;
    shared_ptr<const config::LocType> m_definition;
    // The definition the placement names, whose variants the entity follows.
    shared_ptr<const config::LocType> m_baseDefinition;
    SceneryFootprintWorld m_footprintWorld;
    std::int32_t m_footprintHeight = -1;
    std::int32_t m_roofLevel = kNoRoofLevel;
    std::int32_t m_modelTop = 0;
    bool m_modelReady = false;
    std::int32_t m_pendingOccupancy = 1;
    bool m_suppressed = false;
    // What the footprint added to the counters, taken away exactly once.
    FootprintOccupancy m_occupancy;
    bool m_restoreOccupancy = false;
    bool m_definitionAsked = false;
    shared_ptr<LocationChange> m_change;
    LocationAnimation m_animation;
    std::int32_t m_carriedValue = -1;
    std::uint8_t m_modelLevel = 0;
    bool m_hidden = false;
    bool m_replacement = false;
    bool m_changeApplied = false;
    bool m_effectsPlaced = false;
    // The model build: the model data asked for, the ground fit made of it and the model taken.
    util::AsyncModel m_modelRequest;
    shared_ptr<GroundFitTask> m_buildTask;
    std::uint16_t m_buildTaskId = 0;
    shared_ptr<graphics::AssetModel> m_model;
    shared_ptr<graphics::AssetModel> m_previousModel;
    std::array<float, 16> m_localTransform{};
    bool m_hasLocalTransform = false;
    bool m_rebuildRequested = false;
    bool m_showImmediately = false;
    bool m_groundFlat = false;
    std::int32_t m_fadeInTime = 0;
    bool m_nodeBoundsSet = false;
    // The animation: the built model as its animator poses it, the animator, and the same for the
    // model kept from before a variant change.
    shared_ptr<AnimatedModel> m_animatedModel;
    std::unique_ptr<EntityAnimator> m_animator;
    shared_ptr<AnimatedModel> m_previousAnimatedModel;
    std::unique_ptr<EntityAnimator> m_previousAnimator;
    std::int32_t m_requestedSequence = -1;
    std::int32_t m_requestedDelay = 0;
    std::int32_t m_loggedSequence = -1;
    bool m_causticsLogged = false;
};

// An entity one group task made for a whole detail group (kind 8): its objects are instances
// batched into shared models. Location changes reach the instances through it.
class SceneryGroupEntity : public Entity {
public:
    SceneryGroupEntity(graphics::SceneNode* node, shared_ptr<WorldServices> world)
        : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::SceneryGroup), -1)
    {
    }
    // The instance at the change's location takes the change (definition, level, tile, shape,
    // rotation); whether one did.
    virtual bool ApplyToInstance(const SceneryPlacement& change) = 0;
    // Hides the instance matching definition (-1 any), level, tile and shape; whether one did.
    virtual bool HideInstance(const SceneryPlacement& change) = 0;
    // The visible instance entity at level, tile and shape (a definition id of -1 matches any), or null.
    virtual SceneryEntity* FindInstance(const SceneryPlacement& change) = 0;
    // Shows the hidden instances of a level inside [x0, x1) x [z0, z1) (world tiles) again with
    // their occupancy.
    virtual void RestoreInstances(std::int32_t level, std::int32_t x0, std::int32_t z0, std::int32_t x1,
                                  std::int32_t z1) = 0;
    virtual bool AreMaterialsLoaded() const { return true; }
    virtual bool AreTexturesReady() const { return true; }
};

// The asset task building one detail group of a container: finished at job state 6, with result
// code 0 (done), 1 (no result) or 2 (failed), its group entities and further result entities.
struct SceneryGroupTask {
    static constexpr std::int32_t kFinished = 6;
    std::atomic<std::int32_t> jobState{0};
    std::int32_t resultCode = 0;
    std::uint16_t jobId = 0;
    std::uint32_t priority = 0;
    SceneryContainer* owner = nullptr;
    std::int32_t group = 0;
    std::vector<shared_ptr<SceneryGroupEntity>> entities;
    std::vector<shared_ptr<SceneryEntity>> results;
    // The asset task doing the work, when one does: finished without filling this record (a failed
    // run), its state and result code stand for the record's.
    shared_ptr<AssetTask> job;

    // Whether the record is finished, taking a finished job's result code.
    bool IsFinished();
};

}  // namespace kor::game
