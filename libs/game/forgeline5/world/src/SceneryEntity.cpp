/*
 * Takes one placed scenery object from its definition to something that is drawn, hit-tested,
 * animated, lit and heard. BuildModel is a resumable step: it finds the definition, poses the node
 * on the ground, has a task fit the model to the terrain, then starts animation, occupancy and
 * effects, returning early while data is pending. Animate runs per tick: it swaps variants, lights
 * and poses the models, then drives sounds. During a variant change the former model and animator
 * are kept beside the new ones, so drawing has a fallback. The SceneryModelSide supplies
 * definitions, model data, sequences and sounds.
 */
#include "game/forgeline5/world/SceneryEntity.h"
#include "game/forgeline5/world/SquareSceneryTask.h"

#include "content/assets/AssetTask.h"
#include "content/assets/GroundFitTask.h"
#include "core/log/Logger.h"
#include "core/math/GlobalRandom.h"
#include "core/math/Intersect.h"
#include "core/math/Quaternion.h"
#include "game/forgeline5/config/LocModels.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/RoofGrid.h"
#include "game/forgeline5/world/SceneryLights.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldParticles.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/models/Model.h"
#include "graphics/models/ModelHitTest.h"
#include "graphics/models/ModelViewSubmit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

namespace kor::game {
namespace {

// The model-build tasks' ids, handed out on the main thread.
std::uint16_t g_nextSceneryTaskId = 0;

// A location definition as the ground fit reads it: its contour and its footprint.
class SceneryGroundFitDefinition final : public GroundFitDefinition {
public:
    // The adapter shares ownership of the definition, so a fit still running after ChangeVariant
    // goes on reading the definition it was started with.
    explicit SceneryGroundFitDefinition(shared_ptr<const config::LocType> definition)
        : m_definition(std::move(definition))
    {
    }
    std::int32_t GetContourType() const override { return m_definition->contourMode; }
    std::int32_t GetContourParameter() const override { return m_definition->contourParam; }
    std::int32_t GetSizeX() const override { return m_definition->sizeX; }
    std::int32_t GetSizeZ() const override { return m_definition->sizeZ; }

private:
    shared_ptr<const config::LocType> m_definition;
};

// The ground fits' tilt: level ground, so a tilted model keeps its own orientation.
class SceneryLevelTilt final : public GroundTilt {
public:
    bool ComputeGroundTilt(TiltTransform& out, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::uint8_t,
                           const graphics::HeightGrid&, std::int32_t) override
    {
        // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix stored row after row, so the
        // zeroed array becomes the identity.
        out = {};
        out[0] = out[5] = out[10] = out[15] = 1.0f;
        return false;
    }
};

// It holds no state, so the fit tasks can share one instance; they are given its address and own
// nothing.
SceneryLevelTilt g_sceneryLevelTilt;

// The weighted picks of the scenery objects' animations.
math::CrtRandom g_sceneryAnimationRandom;

// The animator of a scenery object: the object answers for its models and its ended actions.
class SceneryEntityAnimator final : public EntityAnimator {
public:
    // The owner is kept as a plain reference. The entity holds its animators in m_animator and
    // m_previousAnimator, so it lives at least as long as they do.
    SceneryEntityAnimator(SceneryEntity& owner, SequenceSource& sequences, Options options)
        : EntityAnimator(sequences, std::move(options)), m_owner(owner)
    {
    }
    bool ResolveBase(shared_ptr<AnimatedModel>& model, std::int32_t, bool) override
    {
        // The sequence id plays no part: both layers pose the same model, and the owner tells its
        // two animators apart by address.
        return m_owner.ResolveAnimatedModel(*this, model);
    }
    bool ResolveAction(shared_ptr<AnimatedModel>& model, std::int32_t) override
    {
        return m_owner.ResolveAnimatedModel(*this, model);
    }
    // This callback brings no time with it, so the tick stored before the update is handed on; the
    // owner needs it to restart a player.
    bool KeepAction(std::int32_t sequenceId) override { return m_owner.KeepAction(*this, sequenceId, tick); }

    // The tick of the running update.
    std::uint32_t tick = 0;

private:
    SceneryEntity& m_owner;
};

// Whether a state of the layer holds a sequence.
bool IsLayerBusy(const SequenceLayer& layer)
{
    return layer.current.HoldsSequence() || layer.pending.HoldsSequence();
}

// One tick of an animator: its model's skinning let go while both layers idle, the layers stepped,
// the model posed at matrix.
void StepAnimator(EntityAnimator& animator, AnimatedModel* model, std::uint32_t now, const math::Matrix4& matrix)
{
    // Skinning is released before the layers are stepped, and not if either layer holds a current
    // or a pending sequence, since that one still needs it.
    if (!IsLayerBusy(animator.base) && !IsLayerBusy(animator.action) && model)
        model->ReleaseSkinning();
    // The cast relies on SetUpAnimator making its animators as SceneryEntityAnimator. The tick is
    // stored before Update, so that a KeepAction call from inside the update restarts a sequence
    // at the right time.
    static_cast<SceneryEntityAnimator&>(animator).tick = now;
    animator.Update(now, now, false, 0);
    // The matrix must be in place before PrepareModel, or the model would be posed with the
    // placement of the tick before.
    animator.transform = matrix;
    animator.PrepareModel(now);
}

// Moves the heights out of the source grid, so the caller must not read them afterwards. Grids
// that were not sampled pass through as they were made.
graphics::HeightGrid ToModelGrid(config::HeightGrid& grid)
{
    return {grid.columns, grid.rows, std::move(grid.heights)};
}

}  // namespace

// By default the step goes straight back to the entity, whose RequestModel then uses this side's
// RequestModelData and SubmitGroundFit.
const LoadResult& SceneryModelSide::BuildModel(SceneryEntity& entity, bool) { return entity.RequestModel(); }

std::uint8_t SceneryModelSide::TestFootprint(const SceneryPlacement&, const WorldTileFlags*, std::int32_t, std::int32_t)
{
    return 0;
}

void SceneryModelSide::UpdateOccupancy(SceneryEntity&, std::int32_t) {}

// Answers ready without writing the output. With the default side alone, BuildModel then goes on
// with a null definition: the ground step is skipped, RequestModel is ready at once and loading
// ends with no model.
const LoadResult& SceneryModelSide::FindDefinition(std::int32_t, shared_ptr<const config::LocType>&)
{
    return LoadResult::Ready();
}

// Handing back the base itself means that Animate, which compares pointers, sees no change while
// the base is the definition in use.
const LoadResult& SceneryModelSide::ResolveVariant(const shared_ptr<const config::LocType>& base,
                                                  shared_ptr<const config::LocType>& out)
{
    out = base;
    return LoadResult::Ready();
}

// The request is left as it came. RequestModel takes a null resource in it to mean that the shape
// has nothing to build.
const LoadResult& SceneryModelSide::RequestModelData(const SceneryEntity&, const config::LocType&, util::AsyncModel&)
{
    return LoadResult::Ready();
}

const LoadResult& SceneryModelSide::RequestPlacementModel(const config::LocType&, std::uint8_t, std::uint8_t,
                                                          util::AsyncModel&)
{
    return LoadResult::Ready();
}

// False tells RequestModel that the task was not taken, so it keeps no task and prepares a new one
// on the next step.
bool SceneryModelSide::SubmitGroundFit(const shared_ptr<AssetTask>&) { return false; }

// One shared instance, made on first use. It stands in when the constructor gets no side, so
// m_models can be called without a null test.
SceneryModelSide& SceneryModelSide::Null()
{
    static SceneryModelSide side;
    return side;
}

// The side is not owned: whoever passes one must keep it alive as long as the entity. A null side
// is replaced by the shared do-nothing one.
SceneryEntity::SceneryEntity(graphics::SceneNode* node, shared_ptr<WorldServices> world,
                             const SceneryEntityPlacement& placement, SceneryModelSide* models,
                             shared_ptr<LocationChange> change)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::Scenery), placement.level),
      m_placement(placement), m_models(models ? models : &SceneryModelSide::Null()), m_change(std::move(change))
{
    // A provisional position in the middle of the cell at height 0, held until PlaceOnGround knows
    // the footprint's height. Cell 3 gives 3.5 * 512 = 1792.
    if (m_node) {
        m_node->localPosition = {(static_cast<float>(placement.cellX) + 0.5f) * 512.0f, 0.0f,
                                 (static_cast<float>(placement.cellZ) + 0.5f) * 512.0f};
        m_node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
    }
}

// Undoes what the entity has left with others: skinning held by the posed models, playing sounds,
// particle effects registered under its address, and its share of the world's occupancy counters.
// Without this the world would keep counting an object that is gone.
SceneryEntity::~SceneryEntity()
{
    for (EntityAnimator* animator : {m_animator.get(), m_previousAnimator.get()})
        if (animator)
            StopAnimator(*animator);
    if (m_sounds)
        m_sounds->StopAll();
    RemoveEffects();
    if (m_footprintWorld.counters)
        m_occupancy.Remove(*m_footprintWorld.counters);
}

// Runs again and again until the load state is 0. Each early return leaves what was reached so far
// in the members, so the next call picks up at the first unsettled stage instead of starting over.
void SceneryEntity::BuildModel(bool lastTickOfFrame)
{
    if (GetLoadState() == 0)
        return;
    // The flag is set once an answer other than pending has come. It keeps a ready answer that
    // brought no definition from being asked for again.
    if (!m_definition && !m_definitionAsked) {
        const LoadResult& found = m_models->FindDefinition(m_placement.definitionId, m_definition);
        if (found.IsPending())
            return;
        m_definitionAsked = true;
        if (found.IsFailed()) {
            // No such location: the entity is done without a model rather than asking for ever.
            m_modelLevel = 0;
            SetLoadState(0);
            return;
        }
    }
    // The first definition found stays the base. Variants are resolved from it, and animations
    // fall back to it when the variant has none of its own.
    if (!m_baseDefinition)
        m_baseDefinition = m_definition;
    // False means that the ground under the object cannot be read yet; the model waits, because
    // its fit needs the footprint height set here.
    if (m_definition && !PlaceOnGround())
        return;
    const LoadResult& result = m_models->BuildModel(*this, lastTickOfFrame);
    if (result.IsPending())
        return;
    if (result.IsReady() && !SetUpAnimator())
        return;
    // A model that cannot be built leaves the entity without one: it still counts as loaded.
    m_modelLevel = result.IsReady() ? kModelHeld : 0;
    // The variant's model (or the lack of one) is settled: the model kept until now goes, once the
    // new one's animation has begun when it has one.
    if (!result.IsReady() || IsNewVariantShown())
        DropPreviousVariant();
    // An occupancy change asked for before the model was there is applied now. If UpdateOccupancy
    // cannot do it yet, the return leaves both the request and the load state as they are, so the
    // next step tries again.
    if (result.IsReady() && m_definition && m_pendingOccupancy != 0) {
        if (m_suppressed) {
            // Counted once the object is restored.
            m_restoreOccupancy = m_pendingOccupancy == 1;
        } else if (!UpdateOccupancy(m_pendingOccupancy)) {
            return;
        }
        m_pendingOccupancy = 0;
    }
    // Effects come after the model and occupancy are settled, and before the state says that
    // loading is over.
    PlaceEffects();
    SetLoadState(0);
}

// Drops what was loaded but leaves the entity reusable: the definition, the footprint height and
// the node's pose stay, so a later BuildModel resumes at the model stage.
void SceneryEntity::ReleaseFromWorld()
{
    if (m_sounds)
        m_sounds->StopAll();
    RemoveEffects();
    if (m_footprintWorld.counters)
        m_occupancy.Remove(*m_footprintWorld.counters);
    // Cleared so that a later Restore does not count an object whose model has been let go.
    m_restoreOccupancy = false;
    m_modelLevel = 0;
    // Stopping comes before the reset, because StopAnimator is what releases the skinning of the
    // posed model.
    if (m_animator)
        StopAnimator(*m_animator);
    m_animator.reset();
    m_animatedModel.Reset();
    DropPreviousVariant();
    m_model.Reset();
    m_modelRequest.Reset();
    m_buildTask.Reset();
    SetLoadState(kNothingLoaded);
}

// Works as a small state machine over repeated calls: a held model is ready, a running task is
// pending, a finished task is taken over, and otherwise a new task is prepared from the model data
// and the ground heights. Ready does not promise a model, since a definition or shape without one
// is ready too.
const LoadResult& SceneryEntity::RequestModel()
{
    // A rebuild request makes even a held model go through the fit again; the old model stays in
    // m_model until the new one is taken.
    if (m_model && m_model->GetLevel() >= kModelHeld && !m_rebuildRequested)
        return LoadResult::Ready();
    if (!m_definition)
        return LoadResult::Ready();
    const config::LocType& definition = *m_definition;
    // A definition without model lists has nothing to draw, which counts as success and not as
    // failure. A sound or an effect can still belong to it.
    if (definition.modelLists.empty()) {
        m_model.Reset();
        return LoadResult::Ready();
    }
    if (m_buildTask) {
        if (m_buildTask->GetState() != kAssetFinished)
            return LoadResult::Pending();
        // The result is read only when the task reports one. Another outcome, or a result of a
        // different type, becomes null and leads to a new attempt.
        auto* fitted = m_buildTask->m_resultCode == kAssetResultPresent
                           ? dynamic_cast<GroundFitResult*>(m_buildTask->m_result.Get())
                           : nullptr;
        if (!fitted || !fitted->model) {
            // Made anew on the next step.
            m_buildTask.Reset();
            return LoadResult::Pending();
        }
        // The tilt is kept apart from the node's own rotation and joined to it in
        // GetDrawTransform, so the node's pose stays the one from PlaceOnGround.
        if (fitted->tilted) {
            m_localTransform = fitted->tilt;
            m_hasLocalTransform = true;
        }
        m_rebuildRequested = false;
        if (m_animator)
            StopAnimator(*m_animator);
        // The animator posed the model this one replaces.
        m_animator.reset();
        m_animatedModel.Reset();
        m_model = fitted->model;
        m_modelReady = true;
        // The flag must be cleared first, because RefreshNodeBounds returns at once while it is
        // set and the node would keep the old model's box.
        m_nodeBoundsSet = false;
        RefreshNodeBounds();
        m_modelRequest.Reset();
        m_buildTask.Reset();
        // An entity outside a world skips the fade, as does one whose variant was switched; the
        // others fade in over kFadeInTime.
        if (!GetOwnerWorld())
            m_showImmediately = true;
        m_fadeInTime = m_showImmediately ? 0 : kFadeInTime;
        return LoadResult::Ready();
    }
    // Pending and failed both go back unchanged. BuildModel waits on the first and ends loading
    // without a model on the second.
    const LoadResult& data = m_models->RequestModelData(*this, definition, m_modelRequest);
    if (!data.IsReady())
        return data;
    if (!m_modelRequest.resource) {
        // Nothing to build for the shape: the entity goes without a model.
        m_model.Reset();
        return LoadResult::Ready();
    }
    const std::int32_t tileX = m_placement.worldTileX;
    const std::int32_t tileZ = m_placement.worldTileZ;
    const std::uint8_t rotation = m_placement.rotation;
    const std::uint8_t groundFlag = m_placement.noOccupancy ? 0 : 1;
    // The tile is turned into fine units because GetEffectiveLevel shifts them back: tile 10
    // becomes 5120, and 5120 >> 9 is 10 again.
    const std::int32_t level = GetEffectiveLevel(tileX * 512, tileZ * 512);
    const WorldGroundQuery* ground = m_footprintWorld.ground;
    const std::int32_t mode = definition.contourMode;
    // Flatness is tested for contour modes 1 to 3 alone. On flat ground these skip the height
    // sampling below; other nonzero modes are sampled whatever the ground is like.
    m_groundFlat = mode >= 1 && mode <= 3 && ground &&
                   definition.IsGroundFlat(m_footprintHeight, *ground, level, tileX, tileZ, rotation, groundFlag);
    config::HeightGrid heightsA;
    config::HeightGrid heightsB;
    if (mode != 0 && !m_groundFlat) {
        // The ground under the footprint must be loaded before the model can follow it.
        if (!ground || !definition.SampleContourHeights(heightsA, heightsB, *ground, level, tileX, tileZ, rotation,
                                                        groundFlag))
            return LoadResult::Pending();
    }
    // One adapter fills both definition parameters of the task, since contour and footprint come
    // from the same definition.
    shared_ptr<GroundFitDefinition> fit = MakeShared<SceneryGroundFitDefinition>(m_definition);
    shared_ptr<GroundFitTask> task =
        MakeShared<GroundFitTask>(kModelPriority, fit, fit, m_modelRequest.resource, rotation, m_footprintHeight,
                                  ToModelGrid(heightsA), ToModelGrid(heightsB), &g_sceneryLevelTilt);
    // The id moves on with each attempt, even if the side then declines the task.
    m_buildTaskId = NextTaskId();
    // The task is kept only when the side has taken it. Holding on to a declined one would leave
    // later calls waiting for something that nobody runs.
    if (m_models->SubmitGroundFit(task))
        m_buildTask = std::move(task);
    return LoadResult::Pending();
}

// Switches the object to another definition while the model seen so far stays available. Going
// from A to B and then to C before B is shown keeps A as the previous model: the first change
// stores A, and the second finds it there and simply drops B.
void SceneryEntity::ChangeVariant(shared_ptr<const config::LocType> variant)
{
    // Compared by address, so an equal definition held in another object counts as a change.
    if (variant.Get() == m_definition.Get())
        return;
    // A model kept from an earlier change stays the one shown until a new one is taken.
    if (m_model && !m_previousModel) {
        // Model, animator and posed model move together. ResolveAnimatedModel finds the posed
        // model by the animator's address, so splitting them would pose the wrong one.
        m_previousModel = m_model;
        m_previousAnimator = std::move(m_animator);
        m_previousAnimatedModel = std::move(m_animatedModel);
    }
    // Still set only if a previous model was being kept already; otherwise the animator was moved
    // away above and there is nothing to stop.
    if (m_animator)
        StopAnimator(*m_animator);
    m_animator.reset();
    m_animatedModel.Reset();
    m_model.Reset();
    m_modelRequest.Reset();
    m_buildTask.Reset();
    // The effects belong to the old definition's attachments, so they go before the definition is
    // replaced. BuildModel places the new ones once the variant's model is settled.
    RemoveEffects();
    m_definition = std::move(variant);
    // A variant switch shows its model at once, without fading in.
    m_showImmediately = true;
    AdvanceLoadState(true);
}

// Places the effects at most once until RemoveEffects clears the flag. A missing node, world or
// particle system leaves the flag unset, so a later build step can still place them.
void SceneryEntity::PlaceEffects()
{
    if (m_effectsPlaced || !m_definition || m_definition->effectAttachments.empty() || !m_node || !GetOwnerWorld())
        return;
    WorldParticleSystems* particles = GetOwnerWorld()->GetParticleSystems();
    if (particles == nullptr)
        return;
    // The entity's address is the key under which the effects are kept; RemoveEffects and
    // GetEffectBoxes use the same key.
    particles->Place(this, MakeSceneryEffects(m_definition->effectAttachments, m_node));
    m_effectsPlaced = true;
}

void SceneryEntity::RemoveEffects()
{
    if (!m_effectsPlaced)
        return;
    // Cleared even when the world or its particle systems are gone, so a second call does nothing.
    m_effectsPlaced = false;
    if (const shared_ptr<WorldServices>& world = GetOwnerWorld())
        if (WorldParticleSystems* particles = world->GetParticleSystems())
            particles->Remove(this);
}

// Polled by the caller: the job's end is noticed here and then remembered in jobState, so later
// calls no longer look at the job. Without a job the task stays unfinished.
bool SceneryGroupTask::IsFinished()
{
    if (jobState.load() == kFinished)
        return true;
    if (!job || job->GetState() != kAssetFinished)
        return false;
    resultCode = job->m_resultCode == kAssetResultPresent ? kAssetResultFailed : job->m_resultCode;
    // Stored after resultCode, so that a thread which reads kFinished from jobState also sees the
    // code that goes with it.
    jobState.store(kFinished);
    return true;
}

// Returns the current id and then advances it. The counter has 16 bits, so 65535 is followed by 0
// and ids repeat after 65536 tasks.
std::uint16_t SceneryEntity::NextTaskId() { return g_nextSceneryTaskId++; }

void SceneryEntity::SetNextTaskId(std::uint16_t id) { g_nextSceneryTaskId = id; }

// The level whose ground the object stands on: one above its own where level 1 carries the bridge
// flag. Without tile flags it is the object's own level.
std::int32_t SceneryEntity::GetEffectiveLevel(std::int32_t fineX, std::int32_t fineZ) const
{
    if (!m_footprintWorld.tileFlags)
        return m_level;
    const std::int32_t flags = m_footprintWorld.tileFlags->GetTileFlags(1, fineX >> 9, fineZ >> 9);
    // -1 is tested by itself because all its bits are set, so the bridge test alone would accept
    // it.
    return flags != -1 && (flags & WorldTileFlags::kBridge) != 0 ? m_level + 1 : m_level;
}

// Sets the node's pose from the ground under the footprint. False asks the caller to try again
// later; true means that the height is known, though the roof level may still be open.
bool SceneryEntity::PlaceOnGround()
{
    if (!m_definition || !m_footprintWorld.ground)
        return false;
    const config::LocType& definition = *m_definition;
    const std::int32_t tileX = m_placement.worldTileX;
    const std::int32_t tileZ = m_placement.worldTileZ;
    const std::uint8_t rotation = m_placement.rotation;
    // -1 stands for a height not known yet. Once found it is kept, so the pose is computed a
    // single time and later calls pass straight to the roof level.
    if (m_footprintHeight == -1) {
        m_footprintHeight =
            definition.FootprintHeight(*m_footprintWorld.ground, GetEffectiveLevel(tileX * 512, tileZ * 512), tileX, tileZ,
                                       rotation, m_placement.noOccupancy ? 0 : 1);
        if (m_footprintHeight == -1)
            return false;
        const SceneryPose pose =
            ComputeSceneryPose(definition, m_placement.shape, rotation,
                               m_placement.hasTransform ? &m_placement.transform : nullptr, m_placement.decorationOffset,
                               m_placement.decorationFlag, m_placement.cellX, m_placement.cellZ, m_footprintHeight);
        const math::Vector3& position = pose.position;
        if (m_node) {
            // The position is written and marked only when it differs, which spares the node's
            // children an update when the provisional position was right already.
            if (m_node->localPosition.x != position.x || m_node->localPosition.y != position.y ||
                m_node->localPosition.z != position.z) {
                m_node->localPosition = position;
                m_node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
            }
            m_node->localRotation = pose.rotation;
            m_node->localScale = pose.scale;
            m_node->MarkDirtyRecursive(graphics::SceneNode::kRotationChanged);
        }
    }
    // Asked separately from the height, so a call that finds the height settled can still fill in
    // a roof level that was unknown before.
    if (m_roofLevel == kNoRoofLevel && m_footprintWorld.tileFlags) {
        // 255 (no roofed level) reads as -1 and is asked again next time.
        m_roofLevel = static_cast<std::int8_t>(
            definition.FindRoofLevel(*m_footprintWorld.tileFlags, m_level, tileX, tileZ, rotation));
    }
    return true;
}

// Decides by shape: 10 and 11 count when occupiesTiles is exactly 1, shape 22 when floorOccupancy
// is not 0, and other shapes do not count.
bool SceneryEntity::Occupies(const config::LocType& definition) const
{
    const std::uint8_t shape = m_placement.shape;
    return ((shape == 10 || shape == 11) && definition.occupiesTiles == 1) ||
           (shape == 22 && definition.floorOccupancy != 0);
}

// Mode 0 just informs the side, 1 adds the object to the world's counters, and other values take
// it out. False means that the definition or the counters are not there yet, which makes
// BuildModel keep the request; true also covers an object that has nothing to count.
bool SceneryEntity::UpdateOccupancy(std::int32_t mode)
{
    m_models->UpdateOccupancy(*this, mode);
    if (mode == 0)
        return true;
    if (!m_definition)
        return false;
    TileOccupancyCounters* counters = m_footprintWorld.counters;
    if (!counters)
        return false;
    if (mode != 1) {
        // Exactly what was added, once.
        m_occupancy.Remove(*counters);
        m_restoreOccupancy = false;
        return true;
    }
    if (m_suppressed) {
        // Kept out while a server change removes the object; counted when it is restored.
        m_restoreOccupancy = true;
        return true;
    }
    if (m_placement.noOccupancy || !Occupies(*m_definition))
        return true;
    // Shape 22 is counted with its definition's floorOccupancy, the other shapes with the top of
    // the model.
    const std::int32_t decorationHeight = m_placement.shape == 22 ? m_definition->floorOccupancy : 0;
    const std::int32_t modelTop = m_modelReady ? m_modelTop : 0;
    // Without a decoration height the model's top is the one value to count, so nothing is added
    // before a model has been taken.
    if (decorationHeight == 0 && !m_modelReady)
        return true;
    // The level is looked up at the node's world position, while the tiles counted come from the
    // placement.
    const math::Vector3 at = m_node ? m_node->GetWorldPosition() : math::Vector3{};
    const std::uint8_t rotation = m_placement.rotation;
    m_occupancy.Add(*counters, GetEffectiveLevel(static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.z)),
                    m_placement.worldTileX, m_placement.worldTileZ, m_definition->RotatedSizeX(rotation),
                    m_definition->RotatedSizeZ(rotation), static_cast<std::int16_t>(decorationHeight),
                    static_cast<std::int16_t>(modelTop));
    return true;
}

// Takes the object out of play without unloading it: the model and the animator stay, so Restore
// can bring it back without a new build.
void SceneryEntity::Suppress()
{
    if (m_suppressed)
        return;
    m_suppressed = true;
    if (m_animator)
        StopAnimator(*m_animator);
    // Read before the removal below, after which the object would no longer be seen as added and
    // Restore would not count it again.
    m_restoreOccupancy = m_occupancy.IsAdded();
    if (m_footprintWorld.counters)
        m_occupancy.Remove(*m_footprintWorld.counters);
}

void SceneryEntity::Restore()
{
    if (!m_suppressed)
        return;
    // Cleared before UpdateOccupancy, which for a suppressed object would merely note the wish to
    // be restored and add nothing.
    m_suppressed = false;
    if (m_restoreOccupancy)
        UpdateOccupancy(1);
    m_restoreOccupancy = false;
    // Starts the base layer alone; StepAnimators fills the idle action layer on a later tick.
    if (m_animator)
        m_animator->SetBaseSequence(GetSingleAnimation(), false, false);
}

// Uses the world tile and not the cell, which is what positions the node.
SceneryPlacement SceneryEntity::GetWorldPlacement() const
{
    SceneryPlacement out;
    out.level = m_placement.level;
    out.tileX = m_placement.worldTileX;
    out.tileZ = m_placement.worldTileZ;
    out.shape = m_placement.shape;
    out.rotation = m_placement.rotation;
    out.locationId = m_placement.definitionId;
    return out;
}

namespace {

// The footprint's extents along x and z (swapped by odd rotations); 1 x 1 without a definition.
void SceneryFootprintExtents(const config::LocType* definition, std::uint8_t rotation, std::int32_t& x,
                             std::int32_t& z)
{
    x = definition ? definition->RotatedSizeX(rotation) : 1;
    z = definition ? definition->RotatedSizeZ(rotation) : 1;
}

bool IsUpperFloorTile(const WorldTileFlags* flags, std::int32_t level, std::int32_t x, std::int32_t z)
{
    // Missing flags read as 0, so the tile is not an upper floor. -1 is ruled out below because
    // its set bits would match kUpperFloor.
    const std::int32_t value = flags ? flags->GetTileFlags(level, x, z) : 0;
    return value != -1 && (value & RoofGrid::kUpperFloor) != 0;
}

}  // namespace

// Tests the object's own tile first, then, for shapes 10 and 11 that cover more than one tile, the
// whole footprint. An upper-floor flag on the own tile exempts the object from both tests.
bool SceneryEntity::IsHiddenByRoofGrid(const RoofGrid& grid) const
{
    const std::int32_t x = m_placement.worldTileX;
    const std::int32_t z = m_placement.worldTileZ;
    const bool exempt = IsUpperFloorTile(m_footprintWorld.tileFlags, m_level, x, z);
    if (grid.IsTileHidden(m_level, x, z) && !exempt)
        return true;
    std::int32_t ex = 1;
    std::int32_t ez = 1;
    SceneryFootprintExtents(m_definition.Get(), m_placement.rotation, ex, ez);
    if ((m_placement.shape != 10 && m_placement.shape != 11) || ex * ez <= 1 || exempt)
        return false;
    // A 2 x 1 object at tile 10 passes 10 and 12 as its x bounds, with the sizes already turned by
    // the rotation.
    return grid.IsAnyTileHidden(m_level, x, x + ex, z, z + ez);
}

// Hides an object that stands above the visible level and has a roof level at or above it. With
// limit 1, an object on level 2 with roof level 1 goes on to the tile test; with limit 2 it is
// shown.
bool SceneryEntity::IsHiddenByLevel(std::uint32_t passFlags, const SceneryHideView& view) const
{
    std::int32_t visible = view.frameLevelLimit;
    if ((passFlags & 0x40) != 0 && view.passLevel != -1)
        visible = view.passLevel;
    // Comes last, so it wins over the pass's own level. A limit of 4 means that objects on level 4
    // or lower are not hidden here.
    if ((passFlags & 0x7) != 0)
        visible = 4;
    if (m_roofLevel == kNoRoofLevel || m_roofLevel < visible || visible >= m_level)
        return false;
    std::int32_t ex = 1;
    std::int32_t ez = 1;
    SceneryFootprintExtents(m_definition.Get(), m_placement.rotation, ex, ez);
    // A single footprint tile without the upper-floor flag is enough to hide the object; it stays
    // visible when its whole footprint is flagged.
    for (std::int32_t x = m_placement.worldTileX; x < m_placement.worldTileX + ex; ++x)
        for (std::int32_t z = m_placement.worldTileZ; z < m_placement.worldTileZ + ez; ++z)
            if (!IsUpperFloorTile(m_footprintWorld.tileFlags, m_level, x, z))
                return true;
    return false;
}

// First rules out objects that cannot be drawn at all, then those the pass kind excludes, and at
// the end asks whether a roof or level limit hides the object.
bool SceneryEntity::DrawsInPass(std::uint32_t passFlags, const SceneryHideView& view) const
{
    if (!IsDrawable() || m_suppressed || m_hidden)
        return false;
    const bool groundDecoration = m_placement.shape == 22;
    // Bit 0x4 leaves out objects without occupancy, bits 0x3 those that cast no shadow; shape 22
    // is left out by both.
    if ((passFlags & 0x4) != 0 && (m_placement.noOccupancy || groundDecoration))
        return false;
    if ((passFlags & 0x3) != 0 && (!m_placement.castsShadows || groundDecoration))
        return false;
    // Passes with neither 0x200 nor 0x20 set skip the hiding tests, so their objects are drawn
    // even under a hidden roof.
    if ((passFlags & 0x220) == 0)
        return true;
    // The roof grid and the level limit are alternatives: the grid decides when it is present,
    // switched on and has hidden tiles, and the level limit decides otherwise.
    if (view.roofs && view.roofSwitch && view.roofs->HasHiddenTiles())
        return !IsHiddenByRoofGrid(*view.roofs);
    return !IsHiddenByLevel(passFlags, view);
}

namespace {

// a then b, for row vectors (p * a * b).
math::Matrix4 SceneryMatrixProduct(const math::Matrix4& a, const math::Matrix4& b)
{
    math::Matrix4 out;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[row][k] * b.m[k][column];
            out.m[row][column] = sum;
        }
    return out;
}

}  // namespace

// Prefers the current model but falls back to the previous variant's until the current one is
// loaded with its textures. This is what keeps an object on screen during a change. Null means
// that neither can be drawn.
const graphics::Model* SceneryEntity::GetDrawnModel() const
{
    const auto uploaded = [](const shared_ptr<graphics::AssetModel>& held) -> const graphics::Model* {
        const auto* model = dynamic_cast<const graphics::Model*>(held.Get());
        return model && model->GetLoadState() == graphics::ModelLoadState::Ready && model->AreTexturesReady() ? model
                                                                                                             : nullptr;
    };
    const graphics::Model* current = uploaded(m_model);
    return current ? current : uploaded(m_previousModel);
}

// Besides a definition and a drawable model, an object with a pending change must have its
// animation under way. Callers also rely on a true answer to mean that m_definition and
// GetDrawnModel are not null.
bool SceneryEntity::IsDrawable() const
{
    if (!m_definition || m_suppressed)
        return false;
    const graphics::Model* model = GetDrawnModel();
    if (!model || model->lodMeshes.empty())
        return false;
    if (!IsChangePending() || !HasAnimation())
        return true;
    // A change waits to replace an animated object until its animation has begun.
    if (!m_animator)
        return false;
    // This is false just when the base layer has a sequence pending and none started, and no
    // started action with a successor pending covers for it.
    const EntityAnimator& animator = *m_animator;
    return (animator.action.pending.HoldsSequence() && animator.action.current.started) ||
           !animator.base.pending.HoldsSequence() || animator.base.current.started;
}

// Joins the fit's tilt, if there is one, with the node's world transform. Drawing, hit tests and
// the animators use this same matrix, so what is hit matches what is seen.
math::Matrix4 SceneryEntity::GetDrawTransform()
{
    math::Matrix4 world;
    if (m_node)
        world = m_node->GetWorldTransform();
    if (!m_hasLocalTransform)
        return world;
    math::Matrix4 local;
    // The 16 values lie row after row: row 1, column 2 is element 6.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            local.m[row][column] = m_localTransform[static_cast<std::size_t>(row * 4 + column)];
    // The tilt comes first because points are row vectors. In the other order the model would be
    // tilted about the world's origin instead of its own.
    return SceneryMatrixProduct(local, world);
}

void SceneryEntity::CollectPickCandidate(std::int32_t levelFilter,
                                         const std::function<bool(graphics::SceneNode&)>& passes,
                                         std::vector<shared_ptr<Entity>>& candidates)
{
    // IsDrawable stands first because it rules out a null m_definition before interactable is
    // read. A level filter of -1 accepts any level.
    if (!IsDrawable() || !m_node || m_definition->interactable != 1 ||
        (levelFilter != -1 && levelFilter != m_placement.level))
        return;
    // The vector's reserved capacity is the limit on candidates, so the caller must reserve room
    // beforehand; a vector without capacity takes none.
    if (!passes(*m_node) || candidates.size() >= candidates.capacity())
        return;
    if (shared_ptr<SceneryEntity> self = SharedFromThis())
        candidates.push_back(shared_ptr<Entity>(std::move(self)));
}

// Adds up the squared gap on each axis, which is 0 where the point lies between the bounds. For a
// box from 0 to 10 on all axes, the point (13, 5, -4) gives 9 + 0 + 16 = 25. HitTest compares this
// with the squared radius, which saves a square root.
float SquaredDistanceToBox(const math::Vector3& point, const math::AABB& box)
{
    float sum = 0.0f;
    const float p[3] = {point.x, point.y, point.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (p[axis] < lo[axis])
            sum += (lo[axis] - p[axis]) * (lo[axis] - p[axis]);
        else if (p[axis] > hi[axis])
            sum += (p[axis] - hi[axis]) * (p[axis] - hi[axis]);
    }
    return sum;
}

std::vector<math::AABB> SceneryEntity::GetEffectBoxes() const
{
    std::vector<math::AABB> boxes;
    WorldParticleSystems* particles = m_effectsPlaced && GetOwnerWorld() ? GetOwnerWorld()->GetParticleSystems() : nullptr;
    if (particles == nullptr)
        return boxes;
    // Systems with empty bounds are passed over, since they have no box that could be hit.
    for (const shared_ptr<graphics::ParticleSystem>& system : particles->GetSystems(this))
        if (system && !system->m_bounds.IsEmpty())
            boxes.push_back(system->m_bounds);
    return boxes;
}

// Returns 0 when the mask asks for none of the three tests, 1 for a miss and 2 for a hit. The
// sphere holds its centre in x, y, z and its radius in w.
std::int32_t SceneryEntity::HitTest(graphics::SceneHitList* results, const math::Vector4& sphere, std::int32_t value,
                                   std::int32_t mask)
{
    if ((mask & 7) == 0)
        return 0;
    // Without a drawable model the call goes on, because the particle effects can still be hit
    // under bit 2.
    const graphics::Model* model = IsDrawable() ? GetDrawnModel() : nullptr;
    const math::Matrix4 world = model ? GetDrawTransform() : math::Matrix4{};
    const math::Sphere query{{sphere.x, sphere.y, sphere.z}, sphere.w};
    // Whether the sphere touches one of the particle effects' boxes.
    const auto touchesEffect = [&] {
        for (const math::AABB& box : GetEffectBoxes())
            if (SquaredDistanceToBox(query.centre, box) <= sphere.w * sphere.w)
                return true;
        return false;
    };
    bool hit = false;
    // The tests run in the order 2, 4, 1 and stop at the first hit, so the object is added to the
    // results once at most. The caller's value filters the effect attachments under bit 2; the
    // other tests get -1.
    for (const auto& [bit, mode] : {std::pair{2, graphics::ModelHitTest::kEffectAttachments},
                                    std::pair{4, graphics::ModelHitTest::kMeshGroups},
                                    std::pair{1, graphics::ModelHitTest::kPrimitives}}) {
        if ((mask & bit) == 0 || hit)
            continue;
        if (model)
            hit = graphics::ModelHitTest::Test(*model, world, query, bit == 2 ? value : -1, nullptr, nullptr, mode);
        // The particle effects' boxes follow the model's effect attachments.
        if (bit == 2 && !hit)
            hit = touchesEffect();
    }
    if (hit && results)
        results->push_back(this);
    return hit ? 2 : 1;
}

// Uses the same answers as HitTest: 0, 1 or 2. When collecting, all requested passes run and the
// smallest distance wins; otherwise the first hit ends the search, and its distance need not be
// the nearest.
std::int32_t SceneryEntity::HitTestRay(const math::Vector3& origin, const math::Vector3& direction, std::int32_t mask,
                                      std::int32_t value, bool collecting, float* distance)
{
    const graphics::Model* model = IsDrawable() ? GetDrawnModel() : nullptr;
    const math::Matrix4 world = model ? GetDrawTransform() : math::Matrix4{};
    if ((mask & 7) == 0)
        return 0;
    // Mode 3 takes the effect attachments of the value with the triangles, mode 1 the triangles alone.
    constexpr std::uint32_t kWithEffects = graphics::ModelHitTest::kPrimitives | graphics::ModelHitTest::kEffectAttachments;
    struct Pass {
        std::int32_t bit;
        std::uint32_t mode;
    } const passes[] = {{2, kWithEffects}, {4, graphics::ModelHitTest::kPrimitives}, {1, kWithEffects}};
    float nearest = std::numeric_limits<float>::max();
    bool hit = false;
    for (const Pass& pass : passes) {
        if ((mask & pass.bit) == 0 || (hit && !collecting))
            continue;
        float t = std::numeric_limits<float>::max();
        // The value is passed on only to passes that include effect attachments; the plain
        // triangle pass under bit 4 gets -1.
        const std::int32_t filter = (pass.mode & graphics::ModelHitTest::kEffectAttachments) != 0 ? value : -1;
        if (model && graphics::ModelHitTest::TestRay(*model, world, origin, direction, filter, pass.mode, &t)) {
            hit = true;
            nearest = std::min(nearest, t);
        }
        // Effect boxes belong to bit 2 and are skipped once a hit is enough. When collecting they
        // are still compared, as a box may lie nearer than the model.
        if (pass.bit != 2 || (hit && !collecting))
            continue;
        // Then the particle effects' boxes.
        for (const math::AABB& box : GetEffectBoxes())
            if (math::RayIntersectsOBB(t, origin, direction, box, math::Matrix4{})) {
                hit = true;
                nearest = std::min(nearest, t);
                if (!collecting)
                    break;
            }
    }
    // On a miss the caller's distance is left untouched.
    if (hit && distance)
        *distance = nearest;
    return hit ? 2 : 1;
}

// Copies the model's box to the node once per model. If there is no usable box yet, the flag stays
// unset and CollectDrawEntries tries again at the next draw.
void SceneryEntity::RefreshNodeBounds()
{
    if (m_nodeBoundsSet || !m_node)
        return;
    const auto* model = dynamic_cast<const graphics::Model*>(GetShownModel().Get());
    // Written as negated comparisons so that NaN bounds are refused along with inverted ones: a
    // comparison with NaN is false, and its negation leads to the return.
    if (!model || !(model->boundsMin[0] <= model->boundsMax[0]) || !(model->boundsMin[1] <= model->boundsMax[1]) ||
        !(model->boundsMin[2] <= model->boundsMax[2]))
        return;
    m_node->SetLocalBounds(math::AABB{{model->boundsMin[0], model->boundsMin[1], model->boundsMin[2]},
                                      {model->boundsMax[0], model->boundsMax[1], model->boundsMax[2]}});
    m_nodeBoundsSet = true;
}

void SceneryEntity::CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer,
                                       graphics::CollectNode*, const graphics::RenderList& list,
                                       graphics::EffectRegistry& registry)
{
    if (m_hidden || !IsDrawable())
        return;
    // IsDrawable has already established that there is a model. The cast is needed because
    // GetDrawnModel returns a const pointer while the submission takes a model it may change.
    auto* model = const_cast<graphics::Model*>(GetDrawnModel());
    RefreshNodeBounds();
    graphics::ModelViewPlacement placement;
    placement.world = GetDrawTransform();
    graphics::SubmitModelToView(*model, placement, tables, renderer, list, registry);
}

// ---- Animation ----

bool SceneryEntity::HasAnimation() const
{
    // A requested sequence counts by itself, so PlaySequence can animate an object whose
    // definition lists no animation.
    if (m_requestedSequence != -1)
        return true;
    for (const config::LocType* definition : {m_definition.Get(), m_baseDefinition.Get()})
        if (definition)
            for (const config::LocType::Animation& animation : definition->animations)
                if (animation.id != -1)
                    return true;
    // SetUpAnimator clears the request once it is handed over, so from then on a sequence held in
    // a layer is what shows that the object is animated.
    return m_animator && (IsLayerBusy(m_animator->base) || IsLayerBusy(m_animator->action));
}

// The id for the base layer: the animation of a definition that lists exactly one, taken from the
// current definition first and from the base next. Otherwise -1, and the choice is left to
// PickAnimation.
std::int32_t SceneryEntity::GetSingleAnimation() const
{
    const auto single = [](const config::LocType* definition) {
        return definition && definition->animations.size() == 1 ? definition->animations.front().id : -1;
    };
    const std::int32_t own = single(m_definition.Get());
    return own != -1 ? own : single(m_baseDefinition.Get());
}

std::int32_t SceneryEntity::PickAnimation() const
{
    const std::int32_t own = m_definition ? config::PickAnimation(*m_definition, g_sceneryAnimationRandom) : -1;
    // The base is asked when the current definition yields nothing, but not if both are the same
    // object, which would only draw again from the same list.
    if (own != -1 || !m_baseDefinition || m_baseDefinition.Get() == m_definition.Get())
        return own;
    return config::PickAnimation(*m_baseDefinition, g_sceneryAnimationRandom);
}

// Only notes the request. SetUpAnimator hands it to the action layer on the next build step, and a
// second call before then replaces the first.
void SceneryEntity::PlaySequence(std::int32_t sequenceId, std::int32_t delay)
{
    m_requestedSequence = sequenceId;
    m_requestedDelay = delay;
    AdvanceLoadState(true);
}

// Matches the animator by address to the posed model that belongs to it. One that is neither the
// current nor the previous animator gets false, which includes one SetUpAnimator has not stored
// yet.
bool SceneryEntity::ResolveAnimatedModel(const EntityAnimator& animator, shared_ptr<AnimatedModel>& model) const
{
    if (&animator == m_animator.get())
        model = m_animatedModel;
    else if (&animator == m_previousAnimator.get())
        model = m_previousAnimatedModel;
    else
        return false;
    return static_cast<bool>(model);
}

// Decides what follows an ended action. If 7 ended and 7 is picked again, its player restarts at
// this tick; if 9 is picked, it becomes the next action, unless one is already pending. False lets
// the action end.
bool SceneryEntity::KeepAction(EntityAnimator& animator, std::int32_t sequenceId, std::uint32_t tick)
{
    if (&animator != m_animator.get() && &animator != m_previousAnimator.get())
        return false;
    const std::int32_t picked = m_requestedSequence != -1 ? m_requestedSequence : PickAnimation();
    if (picked == -1)
        return false;
    SequenceState& current = animator.action.current;
    if (picked == sequenceId && current.HasPlayer()) {
        // The same sequence plays again from now.
        current.playback->player->Start(tick, 0);
        return true;
    }
    if (animator.action.pending.HoldsSequence())
        return false;
    animator.SetActionSequence(false, picked, 0, true);
    return true;
}

void SceneryEntity::StopAnimator(EntityAnimator& animator)
{
    // The model is taken before Reset and held by this pointer, so its skinning can still be
    // released once the animator has let go.
    const shared_ptr<AnimatedModel> model = animator.GetModel();
    animator.Reset();
    if (model)
        model->ReleaseSkinning();
}

// Tells when the previous variant may go. A model without animation is enough by itself, while an
// animated one must also have its sequence under way, so that the change does not show an unposed
// model.
bool SceneryEntity::IsNewVariantShown() const
{
    if (!m_model || m_model->GetLevel() < kModelHeld)
        return false;
    // If no posed model could be made, waiting for an animation would keep the previous variant
    // for good, so the new model counts as shown.
    if (!HasAnimation() || !m_animatedModel)
        return true;
    if (!m_animator || !m_animator->IsReady())
        return false;
    const EntityAnimator& animator = *m_animator;
    return (animator.action.pending.HoldsSequence() && animator.action.current.started) ||
           !animator.base.pending.HoldsSequence() || animator.base.current.started;
}

// Does nothing harmful when no previous variant is held, so callers need not check. The animator
// is stopped while its posed model is still referenced.
void SceneryEntity::DropPreviousVariant()
{
    m_previousModel.Reset();
    if (m_previousAnimator)
        StopAnimator(*m_previousAnimator);
    m_previousAnimator.reset();
    m_previousAnimatedModel.Reset();
}

// Called on each build step that ends with a ready model, so it must cope with an animator that is
// already running: it keeps that one and merely adds a newly requested sequence.
bool SceneryEntity::SetUpAnimator()
{
    if (!HasAnimation()) {
        if (m_animator)
            StopAnimator(*m_animator);
        m_animator.reset();
        return true;
    }
    SequenceSource* sequences = m_models->GetSequences();
    // An object that lacks a sequence source, a model or a definition counts as set up and simply
    // stands still.
    if (!sequences || !m_model || !m_definition)
        return true;
    // Made once for each model taken; RequestModel and ChangeVariant clear it when the model
    // underneath changes.
    if (!m_animatedModel)
        m_animatedModel = m_models->MakeAnimatedModel(m_model);
    if (!m_animatedModel)
        return true;
    if (!m_animator) {
        EntityAnimator::Options options;
        options.loopMode = LoopMode::Endless;
        options.randomStart = m_definition->flagH;
        auto animator = std::make_unique<SceneryEntityAnimator>(*this, *sequences, std::move(options));
        // With a single animation the base layer plays it, and a pick equal to it is not started a
        // second time. With several, the base gets -1 and the picked one runs on the action layer.
        const std::int32_t single = GetSingleAnimation();
        animator->SetBaseSequence(single, false, false);
        if (m_requestedSequence == -1) {
            const std::int32_t picked = PickAnimation();
            if (picked != single)
                animator->SetActionSequence(false, picked, 0, false);
        }
        m_animator = std::move(animator);
    }
    if (m_requestedSequence != -1) {
        m_animator->SetActionSequence(false, m_requestedSequence, static_cast<std::uint32_t>(m_requestedDelay), false);
        // The request is used up here; if it stayed, the next build step would start the sequence
        // over.
        m_requestedSequence = -1;
        m_requestedDelay = 0;
    }
    // Lights an animated model as soon as it is set up, without waiting for the next Animate.
    ApplySquareLighting();
    return true;
}

// Refills idle layers before stepping, so an object whose sequence has run out starts again on the
// same tick.
void SceneryEntity::StepAnimators(std::int32_t tick, const math::Matrix4& matrix)
{
    const auto now = static_cast<std::uint32_t>(tick);
    if (m_animator) {
        EntityAnimator& animator = *m_animator;
        const std::int32_t single = GetSingleAnimation();
        if (!IsLayerBusy(animator.base) && single != -1)
            animator.SetBaseSequence(single, false, false);
        if (!IsLayerBusy(animator.action)) {
            const std::int32_t picked = m_requestedSequence != -1 ? m_requestedSequence : PickAnimation();
            // A pick equal to the single animation is skipped because the base layer plays it
            // already.
            if (picked != -1 && picked != single)
                animator.SetActionSequence(false, picked, 0, false);
        }
        StepAnimator(animator, m_animatedModel.Get(), now, matrix);
        // A started action hides the base layer, so it is the one reported; the log gets a line
        // just when the sequence shown changes.
        const SequenceState& shown = animator.action.current.started ? animator.action.current : animator.base.current;
        if (shown.started && shown.sequenceId != m_loggedSequence) {
            m_loggedSequence = shown.sequenceId;
            core::Logger::Get().Write("scenery " + std::to_string(m_placement.definitionId) + " on tile (" +
                                          std::to_string(m_placement.worldTileX) + ", " +
                                          std::to_string(m_placement.worldTileZ) + ") plays sequence " +
                                          std::to_string(shown.sequenceId),
                                      kLogInfo);
        }
    }
    // The former variant goes on moving at the same place until DropPreviousVariant lets it go.
    if (m_previousAnimator)
        StepAnimator(*m_previousAnimator, m_previousAnimatedModel.Get(), now, matrix);
}

// ---- Sounds ----

namespace {

// Looped and random sounds use separate channels, so fading out the loop does not cut off a random
// sound.
constexpr std::int32_t kSceneryLoopChannel = 1;
constexpr std::int32_t kSceneryLoopGroup = 15;
constexpr std::int32_t kSceneryRandomChannel = 2;
constexpr std::int32_t kSceneryRandomGroup = 14;
constexpr float kSceneryLoopFadeSeconds = 0.15f;
// Positions have 512 units to a tile, the factor that GetEffectiveLevel removes with >> 9. The
// radii of the sound settings are scaled by it as well.
constexpr std::int32_t kFineUnits = 512;

}  // namespace

// The order within a tick matters: the variant is settled first, then the models are lit and
// posed, then a replaced variant is dropped, and sounds come last with the definition now in
// force.
void SceneryEntity::Animate(std::int32_t tick)
{
    if (!m_baseDefinition)
        m_baseDefinition = m_definition;
    if (m_baseDefinition && !m_suppressed && !m_baseDefinition->transforms.empty() && m_models) {
        shared_ptr<const config::LocType> variant;
        const LoadResult& resolved = m_models->ResolveVariant(m_baseDefinition, variant);
        // A pending answer matches neither branch, so the object keeps its present look until the
        // choice is known.
        if (resolved.IsReady() && variant && variant.Get() != m_definition.Get()) {
            core::Logger::Get().Write("scenery " + std::to_string(m_placement.definitionId) + " on tile (" +
                                          std::to_string(m_placement.worldTileX) + ", " +
                                          std::to_string(m_placement.worldTileZ) + ") shows variant " +
                                          std::to_string(variant->GetId()),
                                      kLogInfo);
            ChangeVariant(std::move(variant));
        } else if (resolved.IsFailed() && m_definition) {
            // No variant chosen: nothing is shown until one is.
            if (m_animator)
                StopAnimator(*m_animator);
            m_animator.reset();
            m_animatedModel.Reset();
            DropPreviousVariant();
            m_model.Reset();
            m_modelRequest.Reset();
            m_buildTask.Reset();
            RemoveEffects();
            m_definition.Reset();
            m_showImmediately = true;
        }
    }
    // A suppressed object is neither lit nor posed, but its sounds are still ticked.
    if (!m_suppressed) {
        ApplySquareLighting();
        if (m_animator || m_previousAnimator)
            StepAnimators(tick, GetDrawTransform());
        // Checked after the step, since the step may have just begun the new variant's animation.
        if (m_previousModel && m_model && IsNewVariantShown())
            DropPreviousVariant();
    }
    TickSounds(tick);
}

// Copies the lighting of one map square, sampled at the world's current time, into the model.
// False leaves the model's lighting as it was, when the services are not a World or the square is
// not there.
bool CopySquareLighting(WorldServices* services, std::int32_t squareX, std::int32_t squareZ, graphics::Model& model)
{
    auto* world = dynamic_cast<World*>(services);
    const SquareSlot* slot = world ? world->PeekSquareSlot(squareX, squareZ) : nullptr;
    if (!slot || !slot->square)
        return false;
    const SquareIrradiance lighting = slot->square->GetLighting().Sample(world->Now());
    for (std::size_t row = 0; row < graphics::ModelLighting::kRows; ++row)
        model.lighting.rows[row] = {lighting.rows[row][0], lighting.rows[row][1], lighting.rows[row][2],
                                    lighting.rows[row][3]};
    model.lighting.set = true;
    // Shared by all callers for the life of the process, so each square is logged once and not for
    // each object or tick.
    static std::set<std::pair<std::int32_t, std::int32_t>> logged;
    if (logged.insert({squareX, squareZ}).second)
        core::Logger::Get().Write("scenery of square (" + std::to_string(squareX) + ", " + std::to_string(squareZ) +
                                      ") takes the square's lighting",
                                  kLogInfo);
    return true;
}

void SceneryEntity::ApplySquareLighting()
{
    if (!m_definition && !m_baseDefinition)
        return;
    WorldServices* world = GetOwnerWorld().Get();
    // Both models are lit, because the previous one may still be the one drawn. A square spans 64
    // tiles: tile 3222 >> 6 is square 50, which begins at tile 3200.
    for (const shared_ptr<graphics::AssetModel>* held : {&m_model, &m_previousModel})
        if (auto* model = dynamic_cast<graphics::Model*>(held->Get()))
            CopySquareLighting(world, m_placement.worldTileX >> 6, m_placement.worldTileZ >> 6, *model);
    // The model an animator poses takes the caustics while the object's box reaches into the
    // terrain of the squares it covers (heights scaled by 100).
    auto* terrainWorld = dynamic_cast<World*>(world);
    auto* posed = dynamic_cast<graphics::Model*>(m_model.Get());
    // Objects without an animator keep the caustics setting their model has; the previous
    // variant's model is not touched either.
    if (!m_animator || !posed || !terrainWorld || !m_node)
        return;
    const bool caustics = terrainWorld->IntersectsTerrain(m_node->GetWorldBounds(), kCausticsHeightScale);
    posed->SetReceivesCaustics(caustics);
    if (caustics && !m_causticsLogged) {
        m_causticsLogged = true;
        core::Logger::Get().Write("scenery " + std::to_string(m_placement.definitionId) + " on tile (" +
                                      std::to_string(m_placement.worldTileX) + ", " +
                                      std::to_string(m_placement.worldTileZ) + ") takes the caustics",
                                  kLogInfo);
    }
}

void SceneryEntity::TickSounds(std::int32_t tick)
{
    UpdateSounds();
    // A last tick of 0 means that none has been seen, so the first call counts no time. Ticks 1000
    // and then 1020 give 0 and then 20.
    const std::int32_t elapsed = m_lastSoundTick != 0 ? tick - m_lastSoundTick : 0;
    m_lastSoundTick = tick;
    UpdateRandomSounds(elapsed);
}

// Keeps the looped sound in step with the current definition: it moves the emitter, fades out a
// loop that no longer applies and starts the new one. False means that there was nothing to manage
// on this call.
bool SceneryEntity::UpdateSounds()
{
    const config::LocSoundSettings* record = m_definition ? m_definition->sound.Get() : nullptr;
    // The sound object is made when a definition first has settings and is then kept, so that a
    // loop can still be faded out after a change to a variant without sound.
    if (!m_sounds && record && m_models)
        m_sounds = m_models->MakeSounds();
    if (!m_sounds)
        return false;
    graphics::SceneNode* node = GetNode();
    const math::Vector3 at = node ? node->GetWorldPosition() : GetPosition();
    if (!m_sounds->UpdatePosition(at) || !m_definition)
        return false;
    if (!record || record->soundId < 0) {
        m_sounds->StopByChannel(kSceneryLoopChannel, kSceneryLoopFadeSeconds);
        return true;
    }
    // The right sound is already playing, so it is not started again; it is merely stopped if it
    // has become silent.
    if (m_sounds->IsPlaying(record->soundId)) {
        m_sounds->StopIfSilent(record->soundId);
        return true;
    }
    m_sounds->StopByChannel(kSceneryLoopChannel, kSceneryLoopFadeSeconds);
    EntitySoundPlay play;
    play.soundId = record->soundId;
    play.volume = record->level;
    play.type = 1;
    play.innerRadius = record->valueE * kFineUnits;
    play.outerRadius = record->soundRange * kFineUnits;
    play.position = at;
    play.loopCount = -1;
    play.group = kSceneryLoopGroup;
    play.channel = kSceneryLoopChannel;
    play.level = GetLevel();
    play.rate = NextSceneryRandom(record->rateMin, record->rateMax);
    m_sounds->Play(play);
    return true;
}

void SceneryEntity::UpdateRandomSounds(std::int32_t elapsed)
{
    // Time is counted down even while nothing can be played, so a sound that has fallen due starts
    // on the first call that allows it.
    m_soundCountdown -= elapsed;
    if (m_soundCountdown > 0 || !m_sounds || !m_definition)
        return;
    const config::LocSoundSettings* record = m_definition->sound.Get();
    // The empty test also protects the index below, where a count of 0 would wrap around. While a
    // random sound is playing the countdown stays at or below 0, so the next one follows as soon
    // as the channel is free.
    if (!record || record->randomSounds.empty() || m_sounds->IsChannelPlaying(kSceneryRandomChannel))
        return;
    // With two or more ids the last one is never drawn.
    const auto count = static_cast<std::uint32_t>(record->randomSounds.size());
    const std::uint32_t r = math::GlobalRandom::Next() >> 15;
    // For r up to 32767 and three ids, 2 * 32767 = 65534, and 65534 >> 15 is 1, so the index is 0
    // or 1. A single id gives 0.
    const std::uint32_t index = ((count - 1) * r) >> 15;
    graphics::SceneNode* node = GetNode();
    // Both distances count as 24-bit values.
    const std::int32_t inner = record->valueE & 0xFFFFFF;
    const std::int32_t outer = record->soundRange & 0xFFFFFF;
    EntitySoundPlay play;
    play.soundId = record->randomSounds[index];
    play.volume = record->level;
    play.type = record->flagO ? 1 : 0;
    play.innerRadius = inner * kFineUnits;
    // The outer radius is counted on from the inner one here, unlike the looped sound's. With
    // valueE 2 and soundRange 10 it is 12 * 512 = 6144, where the loop uses 5120.
    play.outerRadius = (outer + inner) * kFineUnits;
    play.position = node ? node->GetWorldPosition() : GetPosition();
    play.loopCount = 0;
    play.group = kSceneryRandomGroup;
    play.channel = kSceneryRandomChannel;
    play.level = GetLevel();
    play.rate = NextSceneryRandom(record->rateMin, record->rateMax);
    m_sounds->Play(play);
    // The next delay is drawn when the sound starts, so it runs alongside the sound and not from
    // its end.
    m_soundCountdown = NextSceneryRandom(record->randomDelayMin, record->randomDelayMax);
}

}  // namespace kor::game
