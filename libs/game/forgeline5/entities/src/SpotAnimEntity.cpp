/*
 * Plays one animated effect model in the world, standing on its own or hanging under another
 * entity's node. Each Tick runs BuildModel, which resolves the definition, the model and the frame
 * data in that order over as many ticks as loading takes, and then Animate, which steps the
 * player, poses the model and updates its attachments. Drawing relies on what Animate left behind:
 * the updated flag, the tilted matrix and the attachments. A sequence group joined on construction
 * or restart can hold the start back. Entities live in pool slots, so they are made and destroyed
 * through the two free functions at the end.
 */
#include "game/forgeline5/entities/SpotAnimEntity.h"

#include "core/math/Matrix.h"
#include "core/math/Quaternion.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/animation/AnimationClock.h"

#include <cmath>

namespace kor::game {

using graphics::SceneNode;

namespace {

// Models below this state are not built far enough to pose.
constexpr std::int32_t kSpotAnimModelUsable = 4;
constexpr std::uint16_t kSpotAnimRotationChanged = 0x45;

// A tile is 512 fine units wide. The floor matters below zero: -1 gives tile -1, where a plain
// cast would give 0.
std::int32_t SpotAnimTileOf(float fine) { return static_cast<std::int32_t>(std::floor(fine / 512.0f)); }

// v turned by q as a scene node turns its children: the row vector times q's matrix.
math::Vector3 SpotAnimRotated(const math::Vector3& v, const math::Quaternion& q)
{
    math::Matrix3 m;
    math::QuaternionToMatrix(m, q);
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

math::Vector3 SpotAnimSum(const math::Vector3& a, const math::Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

}  // namespace

SpotAnimEntity::Placement SpotAnimEntity::PlacementOf(const SpotAnimParams& params)
{
    Placement placement;
    placement.position = {static_cast<float>(params.x), static_cast<float>(params.y), static_cast<float>(params.z)};
    placement.offsetX = params.offsetX;
    placement.offsetZ = params.offsetZ;
    // The two flags differ: flagByte turns the offset round, while flag makes the node ignore its
    // parent's rotation.
    placement.offsetReversed = params.flagByte != 0;
    placement.yaw = params.rotation;
    placement.level = params.level;
    placement.detachedRotation = params.flag != 0;
    return placement;
}

SpotAnimEntity::Playback SpotAnimEntity::PlaybackOf(const SpotAnimOptions& options)
{
    Playback playback;
    playback.spotAnimId = options.id;
    playback.startDelay = options.delay;
    // Group sync is on for each playback made here, but a group id of 0 still joins no group.
    playback.groupSync = true;
    // The cycle at which the graphic is due, delay included: cycle 1000 with delay 30 gives 1030.
    playback.startCycle = options.cycle + options.delay;
    playback.syncGroupId = options.groupId;
    playback.startTime = static_cast<std::uint64_t>(options.clock);
    playback.startAtTime = options.flag != 0;
    return playback;
}

// A loop mode of -1 leaves the choice to the definition, which BuildModel reads later;
// playback.loops settles it as endless here. The node may be null, and then placing and turning
// are skipped.
SpotAnimEntity::SpotAnimEntity(SpotAnimServices& services, SceneNode* node, shared_ptr<WorldServices> world,
                               const Placement& placement, const Playback& playback)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::SpotAnimation), placement.level),
      m_services(services), m_groups(services.GetGroups()), m_ignoreHiding(playback.ignoreHiding),
      m_spotAnimId(playback.spotAnimId),
      m_basePosition(placement.position), m_offsetX(placement.offsetX), m_offsetZ(placement.offsetZ),
      m_offsetReversed(placement.offsetReversed), m_yaw(placement.yaw), m_detachedRotation(placement.detachedRotation),
      m_loopMode(playback.loops ? static_cast<std::int32_t>(LoopMode::Endless) : -1),
      m_startDelay(playback.startDelay), m_pose(AnimationController::Make()), m_groupSync(playback.groupSync),
      m_startCycle(playback.startCycle), m_startTime(playback.startTime), m_startAtTime(playback.startAtTime)
{
    if (m_groupSync) {
        if (SequenceGroupRegistry* groups = m_groups) {
            m_groupHandle.allowed = 0;
            m_groupHandle.marked = 0;
            // A group more than 4 behind the counter is not joined: the graphic starts at once.
            if (playback.syncGroupId != 0)
                groups->Register(playback.syncGroupId, m_groupHandle);
        }
    }
    if (m_node) {
        m_node->SetFlag(SceneNode::kNoParentRotation, m_detachedRotation);
        // Forced, because an unforced update writes nothing for a graphic that does not hang on an
        // entity, and its base position would never reach the node.
        UpdateAttachedPosition(true);
    }
    // This yaw holds until BuildModel adds the definition's own rotation to it.
    SetYaw(m_yaw);
}

SpotAnimEntity::~SpotAnimEntity()
{
    m_attachments.reset();
    if (m_pose)
        m_pose->Reset();
    // The handle has to leave its group before the entity's slot goes back to the pool.
    LeaveGroup();
}

// Turns the node about the vertical axis with a half-angle quaternion: yaw 0 gives (0, 0, 0, 1),
// and a quarter turn gives y and w of about 0.707. m_yaw is not changed, so it stays the
// placement's yaw.
void SpotAnimEntity::SetYaw(float yaw)
{
    if (!m_node)
        return;
    const math::Quaternion rotation{0.0f, std::sin(yaw / 2.0f), 0.0f, std::cos(yaw / 2.0f)};
    math::Quaternion& current = m_node->localRotation;
    // An unchanged rotation must not mark the whole subtree dirty.
    if (current.x == rotation.x && current.y == rotation.y && current.z == rotation.z && current.w == rotation.w)
        return;
    current = rotation;
    m_node->MarkDirtyRecursive(kSpotAnimRotationChanged);
}

// Places the node at its base position plus the offset. The cases that turn the offset by the
// parent's rotation are worked out on each call, since the parent may have turned meanwhile. The
// unattached case and the reversed one that inherits rotation do not depend on that rotation, so
// they are written only when forced.
void SpotAnimEntity::UpdateAttachedPosition(bool force)
{
    if (!m_node)
        return;
    math::Vector3 offset{static_cast<float>(m_offsetX), 0.0f, static_cast<float>(m_offsetZ)};
    SceneNode* parent = m_node->GetParent();
    const shared_ptr<WorldServices>& world = GetOwnerWorld();
    // A parent other than the world's root counts as an entity; without a world, any parent does.
    const bool onEntity = parent && (!world || parent != world->GetRootNode());
    if (!onEntity || (m_offsetX == 0 && m_offsetZ == 0)) {
        if (force)
            SetPosition(SpotAnimSum(m_basePosition, offset));
        return;
    }
    const math::Quaternion& turn = parent->localRotation;
    if (m_offsetReversed && m_detachedRotation) {
        // The node keeps its own rotation, so the offset is turned with the parent here.
        SetPosition(SpotAnimSum(m_basePosition, SpotAnimRotated({-offset.x, 0.0f, -offset.z}, turn)));
    } else if (!m_offsetReversed && !m_detachedRotation) {
        // The parent's rotation is undone so that the offset keeps its world direction.
        const float lengthSquared = turn.x * turn.x + turn.y * turn.y + turn.z * turn.z + turn.w * turn.w;
        // A zero quaternion has no inverse and the division below would yield no usable numbers,
        // so the node keeps its last position.
        if (lengthSquared == 0.0f)
            return;
        // The inverse is the conjugate over the squared length, so the parent's rotation need not
        // be normalised. For a unit rotation it just negates x, y and z.
        const math::Quaternion inverse{-turn.x / lengthSquared, -turn.y / lengthSquared, -turn.z / lengthSquared,
                                       turn.w / lengthSquared};
        SetPosition(SpotAnimSum(m_basePosition, SpotAnimRotated(offset, inverse)));
    } else if (m_offsetReversed) {
        // The node inherits the parent's rotation here, so negating the offset in the parent's
        // space is enough: offset (64, 0) from base x 0 puts the node at x -64.
        if (force)
            SetPosition({m_basePosition.x - offset.x, m_basePosition.y, m_basePosition.z - offset.z});
    } else {
        SetPosition(SpotAnimSum(m_basePosition, offset));
    }
}

void SpotAnimEntity::LeaveGroup()
{
    if (SequenceGroupRegistry* groups = m_groups)
        groups->Unregister(m_groupHandle);
    // Group id 0 marks the handle as being in no group, which Animate tests before it unregisters.
    m_groupHandle.index = -1;
    m_groupHandle.groupId = 0;
}

// Ends the graphic for good: BuildModel returns at once from now on, and IsFinished and
// IsPlaybackDone both report true, so an owner that polls them can release it.
void SpotAnimEntity::GiveUp()
{
    // Nothing will ever play: the graphic is finished and must not hold its group back.
    m_neverPlays = 1;
    LeaveGroup();
}

// Returns false while something is still loading and true once the graphic is ready or given up.
// Each stage keeps its result in a member, so the next call resumes where this one stopped.
bool SpotAnimEntity::BuildModel(std::uint32_t tick)
{
    if (m_neverPlays)
        return true;
    if (!m_definitionFound) {
        const LoadResult& found = m_services.FindEffectAnim(m_spotAnimId, m_definition);
        if (found.IsPending())
            return false;
        if (found.IsFailed()) {
            GiveUp();
            return true;
        }
        m_definitionFound = true;
        // The sum starts from m_yaw and not from the node's current rotation, so repeating it
        // could not add the definition's rotation twice.
        if (m_definition.rotation != 0.0f)
            SetYaw(m_definition.rotation + m_yaw);
        if (m_loopMode == -1)
            m_loopMode = static_cast<std::int32_t>(m_definition.loops ? LoopMode::Counted : LoopMode::Once);
    }
    if (!m_model) {
        const LoadResult& built = m_services.BuildModel(m_spotAnimId, m_model);
        // The model itself is tested before the result: without one, only a failed load gives up,
        // and any other state is tried again next tick.
        if (!m_model) {
            if (built.IsFailed()) {
                GiveUp();
                return true;
            }
            return false;
        }
        // A model that cannot be posed yet is let go and asked for again on the next call.
        if (m_model->GetLoadState() < kSpotAnimModelUsable) {
            m_model.Reset();
            return false;
        }
        // The roof is looked up once, when the model arrives, at the tile the node stands on then.
        // IsDrawable compares against this stored level.
        if (!m_ignoreHiding && m_node) {
            const math::Vector3& at = m_node->GetWorldPosition();
            m_roofLevel = m_services.FindRoofLevelBelow(GetLevel(), SpotAnimTileOf(at.x), SpotAnimTileOf(at.z));
        }
    }
    if (!m_playback) {
        // A definition without a sequence has nothing to play, so the graphic ends even though its
        // model loaded.
        if (m_definition.sequenceId == -1) {
            GiveUp();
            return true;
        }
        // The request is kept between ticks until it is ready. It copies the loop mode, so the
        // definition must have settled that first, and its callback captures this, so whatever
        // holds the callback must not outlive the entity.
        if (!m_frameRequest) {
            FrameSetRequest::Settings settings;
            // A negative delay counts as none; cast straight to unsigned, -1 would become
            // 4294967295.
            settings.delay = static_cast<std::uint32_t>(m_startDelay > 0 ? m_startDelay : 0);
            settings.loopMode = static_cast<LoopMode>(m_loopMode);
            m_frameRequest = std::make_unique<FrameSetRequest>(
                m_definition.sequenceId, settings, [this](const FrameSound& sound) { OnFrameSound(sound); });
        }
        if (!m_frameRequest->IsReady(m_services.GetSequences(), m_model.Get(), tick)) {
            // A sequence that does not exist never loads.
            if (m_frameRequest->IsMissing()) {
                GiveUp();
                return true;
            }
            return false;
        }
        m_playback = m_frameRequest->GetPlayback();
        m_frameRequest.reset();
    }
    // Without a player m_ready stays as it was, and the check is repeated on the next call.
    if (m_playback->player) {
        m_ready = 1;
        if (SequenceGroupRegistry* groups = m_groups)
            m_groupHandle.MarkStarted(*groups);
    }
    return m_ready != 0;
}

void SpotAnimEntity::Animate(std::uint32_t tick)
{
    // While the graphic is hidden, its place, player and attachments all stand still.
    if (!IsDrawable())
        return;
    UpdateAttachedPosition(false);
    if (m_playback) {
        if (!m_playback->player)
            return;
        if (SequenceGroupRegistry* groups = m_groups) {
            m_groupHandle.MarkStarted(*groups);
            // A new graphic held back here has not reached m_updated, so it stays undrawn until
            // its group lets it start.
            if (!m_groupHandle.CanStart(*groups, tick))
                return;
            if (m_groupHandle.groupId != 0)
                groups->Unregister(m_groupHandle);
        }
        FramePlayer& player = *m_playback->player;
        m_services.GetSequences().AgeCaches(m_playback->sequenceId);
        player.AdvanceTo(tick);
        // Frame sounds wait until the start delay has run out.
        if (player.delay == 0)
            m_playback->TriggerSounds(FrameSoundRateRandom());
        if (player.ended || player.interrupted)
            return;
        const std::uint32_t startDelay = static_cast<std::uint32_t>(m_startDelay > 0 ? m_startDelay : 0);
        const bool restart = m_restartRequested != 0;
        // A restart of a running player only clears its loop count. A first start begins either at
        // the time already elapsed or from the beginning.
        if (restart || !m_started) {
            if (restart && m_started) {
                player.loopCount = 0;
            } else if (m_startAtTime) {
                const std::uint64_t now = AnimationClock::Get().now;
                // With now at 5000 and a start time of 4200, playback begins 800 in. A start time
                // still ahead gives 0, as the unsigned difference would otherwise wrap to a huge
                // value.
                player.StartAt(tick, now > m_startTime ? now - m_startTime : 0, 0, startDelay);
            } else {
                player.Start(tick, startDelay);
            }
            // Whichever way it started, the player now carries the delay, and IsModelShown hides
            // the model until it runs out. The entity's copy is spent, so a later restart brings
            // its own.
            player.delay = startDelay;
            m_startDelay = 0;
            m_started = 1;
            m_restartRequested = 0;
        }
        m_playback->ApplyToModel(0, *m_pose, false);
        m_modelPose = m_pose;
        if (m_model && m_model->GetLoadState() >= kSpotAnimModelUsable)
            m_model->SetSharedResource(m_modelPose);
    } else {
        m_modelPose.Reset();
    }
    if (!m_model)
        return;
    m_modelMatrix = m_node ? m_node->GetWorldTransform() : math::Matrix4{};
    // OrientToGround works on m_modelMatrix, and m_tilted tells ShownMatrix to take the turned
    // rows from there.
    m_tilted = m_definition.groundMode == EffectAnimInfo::kGroundTilt &&
               m_services.OrientToGround(GetLevel(), *m_model, m_modelMatrix);
    m_updated = 1;
    // The model's particle emitters and attached effects follow it where it shows.
    if (!m_attachments)
        m_attachments = m_model->MakeAttachmentInstances();
    if (m_attachments) {
        // Instances are bound to one model, so they are rebound when the model has been replaced
        // since the last update.
        if (m_attachmentsModel != m_model.Get())
            m_attachments->Rebind(*m_model);
        m_attachmentsModel = m_model.Get();
        m_attachments->Update(*m_model, ShownMatrix());
    }
}

void SpotAnimEntity::Tick(std::int32_t cycle)
{
    const auto tick = static_cast<std::uint32_t>(cycle);
    // The result is not needed: Animate checks readiness through IsDrawable, so a graphic that
    // becomes ready now is animated in the same tick.
    BuildModel(tick);
    Animate(tick);
}

bool SpotAnimEntity::IsModelShown(bool shadowPass) const
{
    // m_updated keeps the model back until Animate has given it a pose and a matrix.
    if (hidden || !IsDrawable() || !m_updated || !m_model)
        return false;
    if (m_playback && m_playback->player && m_playback->player->delay > 0)
        return false;
    return !shadowPass || m_definition.castsShadow;
}

math::Matrix4 SpotAnimEntity::ShownMatrix() const
{
    // The node's place of the moment, turned as the last update tilted it.
    math::Matrix4 matrix = m_node ? m_node->GetWorldTransform() : m_modelMatrix;
    if (m_tilted) {
        // Row 3, which holds the translation for row vectors, stays the node's, so a tilted model
        // still follows a node that moved since the last update.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                matrix.m[row][col] = m_modelMatrix.m[row][col];
    }
    return matrix;
}

void SpotAnimEntity::DrawPass(std::int32_t pass, std::int32_t passArgument)
{
    // Either of the two low bits makes this a shadow pass: 1, 2 and 3 do, 0 and 4 do not.
    if (!IsModelShown((pass & 3) != 0))
        return;
    m_model->SetTransform(ShownMatrix());
    m_model->Draw(pass, passArgument);
    if (m_attachments)
        m_attachments->Draw(pass, passArgument);
}

void SpotAnimEntity::CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer,
                                        graphics::CollectNode*, const graphics::RenderList& list,
                                        graphics::EffectRegistry& registry)
{
    if (!IsModelShown(false))
        return;
    const math::Matrix4 matrix = ShownMatrix();
    m_model->SetTransform(matrix);
    m_services.SubmitModel(*m_model, matrix, tables, renderer, list, registry);
    // The particles of the model's attachments draw where and while the model does.
    if (m_attachments)
        m_attachments->Submit(tables, renderer, list, registry);
}

// Tells whether the graphic is loaded and not hidden by a roof. Graphics that ignore hiding, or
// have no world, skip the roof test.
bool SpotAnimEntity::IsDrawable() const
{
    if (!m_ready)
        return false;
    if (m_playback && !m_playback->player)
        return false;
    if (m_ignoreHiding || !GetOwnerWorld())
        return true;
    if (!m_services.IsRoofSearchOn()) {
        const std::int32_t limit = m_services.GetVisibleLevelLimit();
        // Hidden only if a roof was found at or above the limit and the entity stands above the
        // limit. With limit 1 and roof level 1, an entity on level 2 is hidden and one on level 1
        // is shown. A roof level of -1 hides nothing.
        return !(m_roofLevel != -1 && m_roofLevel >= limit && limit < GetLevel());
    }
    if (!m_node)
        return true;
    const math::Vector3& at = m_node->GetWorldPosition();
    return !m_services.IsInRoofArea(GetLevel(), SpotAnimTileOf(at.x), SpotAnimTileOf(at.z));
}

void SpotAnimEntity::ReleaseFromWorld()
{
    // The controller is reset but kept, because Animate writes into it; m_modelPose only lets go
    // of its reference.
    if (m_pose)
        m_pose->Reset();
    m_modelPose.Reset();
    m_attachments.reset();
    // Cleared so that the next Animate binds its new attachments afresh.
    m_attachmentsModel = nullptr;
}

// Also true while nothing has loaded yet, unlike IsFinished, so it cannot by itself tell that a
// graphic may be removed.
bool SpotAnimEntity::IsPlaybackDone() const
{
    if (m_neverPlays || !m_playback)
        return true;
    const FramePlayer* player = m_playback->player.Get();
    return player && (player->ended || player->interrupted);
}

bool SpotAnimEntity::IsFinished() const
{
    if (m_neverPlays)
        return true;
    const FramePlayer* player = m_playback ? m_playback->player.Get() : nullptr;
    return m_ready && player && (player->ended || player->interrupted);
}

std::int32_t SpotAnimEntity::GetRestartMode() const { return m_playback ? m_playback->info.replayMode : -1; }

// The -1 given while loading is below any real priority, so a graphic still loading does not block
// a new one.
std::int32_t SpotAnimEntity::GetSequencePriority() const { return m_playback ? m_playback->info.priority : -1; }

// Only notes the restart; the next Animate that gets past the group check carries it out. The
// single handle must leave its old group before it joins another, and group id 0 joins none.
void SpotAnimEntity::RestartInPlace(std::int32_t delay, std::int32_t groupId)
{
    m_restartRequested = 1;
    m_startDelay = delay;
    LeaveGroup();
    SequenceGroupRegistry* groups = m_groups;
    if (groups && groupId != 0)
        groups->Register(groupId, m_groupHandle);
}

void SpotAnimEntity::OnFrameSound(const FrameSound& sound)
{
    SpotAnimSoundPlay play;
    play.entityRef = GetEntityRef().ToNumber();
    if (m_node)
        play.position = m_node->GetWorldPosition();
    play.level = GetLevel();
    play.sound = sound;
    m_services.PlaySound(play);
}

// Returns null when the pool has no slot. The node then has no owner, and the caller must dispose
// of it.
SpotAnimEntity* CreateSpotAnimEntity(SpotAnimServices& services, SceneNode* node, shared_ptr<WorldServices> world,
                                     const SpotAnimEntity::Placement& placement,
                                     const SpotAnimEntity::Playback& playback)
{
    void* slot = ObjectPool<SpotAnimEntity>::GetBlockList().TakeSlot();
    if (!slot)
        return nullptr;
    auto* entity = ::new (slot) SpotAnimEntity(services, node, std::move(world), placement, playback);
    if (node)
        node->SetOwner(entity);
    return entity;
}

void DestroySpotAnimEntity(SpotAnimEntity* entity)
{
    if (!entity)
        return;
    // The slot is pool memory, so the destructor is called by hand and the slot returned
    // afterwards; delete must not be used.
    entity->~SpotAnimEntity();
    ObjectPool<SpotAnimEntity>::GetBlockList().ReturnSlot(entity);
}

}  // namespace kor::game
