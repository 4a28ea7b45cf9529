/*
 * Flies projectiles from a source to a target over a span of cycles, and keeps the list that owns
 * them. A tick of the list removes expired projectiles, then has the others load their definition,
 * model and frames bit by bit and take one step of movement. The step works even while loading is
 * unfinished, because it turns the launch's relative cycles into absolute ones. A separate update
 * poses the model and moves its attachments, and drawing waits until loading, start cycle and
 * first step have all been reached. Ids, flags and velocities kept in the projectile carry
 * progress between these calls.
 */
#include "game/forgeline5/entities/Projectile.h"

#include "game/forgeline5/entities/PlacedNode.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kor::game {

using graphics::SceneNode;

namespace {


// An exact zero point stands for "no position" here, so the comparison needs no tolerance:
// GetTargetPoint returns it when there is nothing to aim at.
bool IsEmptyPoint(const math::Vector3& p) { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; }

// The axis must have unit length, otherwise the result is not a pure rotation. The angle is in
// radians.
math::Quaternion AxisRotation(float ax, float ay, float az, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return {ax * s, ay * s, az * s, std::cos(angle * 0.5f)};
}

// Cycles left in a flight, never below one: a reversed or zero-length flight from the wire must
// neither divide by zero nor fly backwards.
std::int32_t CyclesLeft(std::int32_t end, std::int32_t from)
{
    // Both end cycles count: from 100 to 110 gives 11. Widening first keeps the subtraction from
    // overflowing when the two values lie far apart.
    const std::int64_t n = static_cast<std::int64_t>(end) - from + 1;
    return n < 1 ? 1 : static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
}

// Floor rather than a plain cast, so that negative positions round down: 1300 gives tile 2, while
// -1 gives tile -1 and not 0.
std::int32_t TileOf(float fine) { return static_cast<std::int32_t>(std::floor(fine / 512.0f)); }

// Models below this state are not built far enough to pose or draw.
constexpr std::int32_t kProjectileModelUsable = 4;
// The farthest step along x or z that still moves the particles with the projectile.
constexpr float kParticleShiftLimit = 1024.0f;

}  // namespace

// A launch pitch of -1 is stored as exactly -1.0f and means a straight line to the end height.
// Other values are 256ths of a full turn converted to radians, so 32 becomes pi/4, a climb of 45
// degrees. Start and end cycles are still relative here; Step makes them absolute.
ProjectileEntity::ProjectileEntity(ProjectileEnvironment& environment, SceneNode* node,
                                   shared_ptr<WorldServices> world, const ProjectileLaunch& launch)
    : Entity(node, std::move(world), static_cast<std::int8_t>(EntityKind::Projectile), launch.level),
      m_environment(&environment),
      m_graphic(launch.graphic),
      m_startCycle(launch.startCycle),
      m_endCycle(launch.endCycle),
      m_source(launch.source),
      m_target(launch.target),
      m_startX(launch.startX),
      m_startZ(launch.startZ),
      m_endX(launch.endX),
      m_endZ(launch.endZ),
      m_sourceOffset(launch.sourceOffset),
      m_targetOffset(launch.targetOffset),
      m_pitch(launch.pitch == -1 ? -1.0f : static_cast<float>(launch.pitch) * 2.0f * std::numbers::pi_v<float> / 256.0f),
      m_startDistance(launch.startDistance),
      m_followsGround(launch.followsGround),
      m_startHeight(launch.startHeight),
      m_endHeight(launch.endHeight)
{
    SpotAnimServices* graphics = environment.GetGraphicServices();
    m_groups = graphics ? graphics->GetGroups() : nullptr;
    // The launch waits for the sequence group the server is filling now.
    if (m_groups && m_groups->counter != 0)
        m_groups->Register(static_cast<std::int32_t>(m_groups->counter), m_groupHandle);
}

ProjectileEntity::~ProjectileEntity()
{
    ReleaseGraphic();
    LeaveGroup();
}

// Clearing the handle makes a repeated call harmless: group id 0 means "in no group", so the
// second call skips Unregister. Update also reads that 0 as leave to animate.
void ProjectileEntity::LeaveGroup()
{
    if (m_groups && m_groupHandle.groupId != 0)
        m_groups->Unregister(m_groupHandle);
    m_groupHandle.index = -1;
    m_groupHandle.groupId = 0;
}

// Drops what Load and Update built, but leaves the sequence group alone; callers that want out of
// it call LeaveGroup as well.
void ProjectileEntity::ReleaseGraphic()
{
    m_attachments.reset();
    if (m_pose)
        m_pose->Reset();
    m_modelPose.Reset();
    // The model was handed the pose by SetSharedResource in Update, so it gives that up before its
    // own handle is dropped.
    if (m_model)
        m_model->ReleaseSharedResource();
    m_model.Reset();
    m_playback.Reset();
    m_frameRequest.reset();
}

// Called on every tick and picks up where the last call stopped: definition, then model, then
// frames. False means something is still pending. Finished stages are remembered in flags and
// handles, so they are not requested again.
bool ProjectileEntity::Load(std::int32_t cycle)
{
    SpotAnimServices* graphics = m_environment->GetGraphicServices();
    if (!graphics)
        return false;
    if (!m_definitionLoaded) {
        // A definition that never comes leaves the projectile unseen; it still expires.
        if (!graphics->FindEffectAnim(m_graphic, m_definition).IsReady())
            return false;
        m_definitionLoaded = true;
        m_sequenceId = m_definition.sequenceId;
    }
    if (!m_resourcesReady) {
        if (!m_model) {
            // An empty model is ambiguous: unless the result says failed, it is still on its way
            // and the next tick asks again.
            const LoadResult& built = graphics->BuildModel(m_graphic, m_model);
            if (!m_model) {
                if (!built.IsFailed())
                    return false;
                // Without a model there is nothing to play: it flies unseen, held by no group.
                LeaveGroup();
                m_sequenceId = -1;
                m_resourcesReady = true;
                return true;
            }
            // A model that is not built far enough is let go, so that the next tick goes through
            // BuildModel again instead of keeping the unfinished one.
            if (m_model->GetLoadState() < kProjectileModelUsable) {
                m_model.Reset();
                return false;
            }
        }
        m_resourcesReady = true;
    }
    // With no sequence there are no frames to wait for, so the group is told at once that this
    // member has started.
    if (m_sequenceId == -1) {
        if (m_groups)
            m_groupHandle.MarkStarted(*m_groups);
        return true;
    }
    if (!m_playback) {
        // The request is kept between ticks while its frames load, and is dropped once it yields a
        // playback or turns out to be missing.
        if (!m_frameRequest)
            m_frameRequest = std::make_unique<FrameSetRequest>(m_sequenceId, FrameSetRequest::Settings{},
                                                               FrameSoundCallback{});
        if (!m_frameRequest->IsReady(graphics->GetSequences(), m_model.Get(), static_cast<std::uint32_t>(cycle))) {
            if (!m_frameRequest->IsMissing())
                return false;
            // A sequence that does not exist never plays: the model flies in its first pose.
            m_frameRequest.reset();
            m_sequenceId = -1;
            if (m_groups)
                m_groupHandle.MarkStarted(*m_groups);
            return true;
        }
        m_playback = m_frameRequest->GetPlayback();
        m_frameRequest.reset();
    }
    if (m_playback->player && m_groups)
        m_groupHandle.MarkStarted(*m_groups);
    return true;
}

// Keeps Step from moving the projectile until its frames are there and its group may start. A
// sequence id of -1 never holds, which is why Load sets it when the model or sequence cannot be
// had.
bool ProjectileEntity::IsSequenceHeld(std::int32_t cycle)
{
    if (m_sequenceId == -1)
        return false;
    if (!m_playback || !m_playback->player)
        return true;
    return m_groups && !m_groupHandle.CanStart(*m_groups, static_cast<std::uint32_t>(cycle));
}

// The reference packs a type in bits 16 to 23 and an index in the low 16 bits: 0x20005 is player
// slot 5, 0x10007 is NPC 7. Other types, 0 included, give null, and callers then fall back to
// fixed coordinates.
Entity* ProjectileEntity::Resolve(std::uint32_t reference) const
{
    const std::uint32_t type = reference >> 16 & 0xff;
    const std::uint32_t index = reference & 0xffff;
    if (type == 1)
        return m_environment->FindNpcIndex(index);
    if (type == 2)
        return m_environment->FindPlayerSlot(index);
    return nullptr;
}

math::Vector3 ProjectileEntity::OffsetFrom(const Entity& entity, const ProjectileOffset& offset) const
{
    if (offset.IsZero())
        return {};
    if (!offset.rotate)
        return {static_cast<float>(offset.x), 0.0f, static_cast<float>(offset.z)};
    // A rotating offset turns with the entity, so it stays on the same side of the body as the
    // entity turns. Both components are negated before the turn, unlike the plain offset above.
    math::Vector3 turned;
    math::RotateVectorByQuaternion(turned, {-static_cast<float>(offset.x), 0.0f, -static_cast<float>(offset.z)},
                                   entity.GetNode()->localRotation);
    return turned;
}

std::int32_t ProjectileEntity::OwnGroundLevel()
{
    return m_environment->GetGroundLevelAt(*this, m_node->GetWorldPosition());
}

ProjectileEntity::Aim ProjectileEntity::GetSourcePoint()
{
    Aim aim;
    Entity* source = Resolve(m_source);
    // A source that is gone, has no node or sits at the zero point counts as absent, and the
    // launch's own start coordinates are used.
    if (source && source->GetNode() && !IsEmptyPoint(source->GetNode()->localPosition)) {
        SceneNode* node = source->GetNode();
        aim.point = {node->localPosition.x, 0.0f, node->localPosition.z};
        aim.groundLevel = m_environment->GetGroundLevelAt(*source, node->GetWorldPosition());
        const math::Vector3 offset = OffsetFrom(*source, m_sourceOffset);
        aim.point.x += offset.x;
        aim.point.z += offset.z;
    } else {
        aim.point = {static_cast<float>(m_startX + m_sourceOffset.x), 0.0f,
                     static_cast<float>(m_startZ + m_sourceOffset.z)};
        aim.groundLevel = OwnGroundLevel();
    }
    // The height comes from the ground under the point after the offset was added, so the offset
    // must be applied first.
    aim.point.y =
        static_cast<float>(m_environment->GetGroundHeight(aim.groundLevel, aim.point.x, aim.point.z) + m_startHeight);
    return aim;
}

// Returns the zero point when neither an entity nor fixed end coordinates exist. Callers must test
// for that before aiming, or the projectile would head for the world origin.
ProjectileEntity::Aim ProjectileEntity::GetTargetPoint()
{
    Aim aim;
    Entity* target = Resolve(m_target);
    if (target && target->GetNode() && !IsEmptyPoint(target->GetNode()->localPosition)) {
        SceneNode* node = target->GetNode();
        aim.point = node->localPosition;
        aim.groundLevel = m_environment->GetGroundLevelAt(*target, node->GetWorldPosition());
        const math::Vector3 offset = OffsetFrom(*target, m_targetOffset);
        aim.point.x += offset.x;
        aim.point.z += offset.z;
        return aim;
    }
    if (m_endX == -1 || m_endZ == -1)
        return aim;
    aim.point = {static_cast<float>(m_endX + m_targetOffset.x), 0.0f, static_cast<float>(m_endZ + m_targetOffset.z)};
    aim.groundLevel = OwnGroundLevel();
    return aim;
}

void ProjectileEntity::MoveNodeTo(const math::Vector3& position)
{
    // World-space particles move with a short step (a long one leaves them where they are).
    if (m_attachments && m_node) {
        // The reference reads the node's live position, so the offset has to be worked out before
        // SetPosition changes it. Height is not limited: only x and z are checked against the
        // limit.
        const math::Vector3& from = m_node->localPosition;
        const math::Vector3 offset{position.x - from.x, position.y - from.y, position.z - from.z};
        if ((offset.x != 0.0f || offset.y != 0.0f || offset.z != 0.0f) && std::fabs(offset.x) <= kParticleShiftLimit &&
            std::fabs(offset.z) <= kParticleShiftLimit)
            m_attachments->Translate(offset);
    }
    SetPosition(position);
}

// Runs once, at the first step that is neither held nor before the start cycle. It places the node
// and sets the first velocities, which are in units per cycle.
void ProjectileEntity::Launch()
{
    math::Vector3 start = GetSourcePoint().point;
    if (m_startDistance > 0) {
        const math::Vector3 target = GetTargetPoint().point;
        const float dx = target.x - start.x;
        const float dz = target.z - start.z;
        // Moves the start towards the target along the ground. With the target 300 and 400 away,
        // the length is 500 and a start distance of 100 adds 60 and 80. The test avoids dividing
        // by zero when both points coincide.
        if (dx != 0.0f || dz != 0.0f) {
            const float length = std::sqrt(dx * dx + dz * dz);
            start.x += dx * static_cast<float>(m_startDistance) / length;
            start.z += dz * static_cast<float>(m_startDistance) / length;
        }
    }
    if (m_followsGround)
        start.y += static_cast<float>(m_startHeight);
    MoveNodeTo(start);

    const auto n = static_cast<float>(CyclesLeft(m_endCycle, m_startCycle));
    const math::Vector3 target = GetTargetPoint().point;
    const math::Vector3& at = m_node->localPosition;
    if (!IsEmptyPoint(target)) {
        m_velocityX = (target.x - at.x) / n;
        m_velocityZ = (target.z - at.z) / n;
    }
    m_horizontalSpeed = std::sqrt(m_velocityX * m_velocityX + m_velocityZ * m_velocityZ);
    // With a pitch, the climb follows from the horizontal speed, so that speed must be known
    // first. At 45 degrees the tangent is 1 and both speeds are equal.
    if (m_pitch == -1.0f)
        m_velocityY = (static_cast<float>(m_endHeight) - at.y) / n;
    else
        m_velocityY = std::tan(m_pitch) * m_horizontalSpeed;
    m_launched = true;
}

// Spreads the remaining distance over the remaining cycles at every step, so the projectile
// follows a moving target and makes up for cycles lost while it was held. Without a target the old
// velocities stay.
void ProjectileEntity::ReAim(std::int32_t cycle)
{
    const Aim aim = GetTargetPoint();
    if (IsEmptyPoint(aim.point))
        return;
    const std::int32_t cycles = CyclesLeft(m_endCycle, cycle);
    const auto n = static_cast<float>(cycles);
    const math::Vector3& at = m_node->localPosition;
    m_velocityX = (aim.point.x - at.x) / n;
    m_velocityZ = (aim.point.z - at.z) / n;
    m_horizontalSpeed = std::sqrt(m_velocityX * m_velocityX + m_velocityZ * m_velocityZ);
    if (m_pitch == -1.0f) {
        m_velocityY = (static_cast<float>(m_endHeight) - at.y) / n;
        return;
    }
    const float ground = static_cast<float>(m_environment->GetGroundHeight(aim.groundLevel, aim.point.x, aim.point.z));
    // Squared in 64 bits because a 32-bit product would overflow from 46341 cycles on.
    const auto squared = static_cast<float>(static_cast<std::int64_t>(cycles) * cycles);
    // Solves d = n*v + a*n*n/2 for a, so the arc ends at the end height above the target's ground.
    // With 10 cycles left, a rise of 50 to cover and a speed of 10, a is 2*(50-100)/100 = -1.
    m_accelerationY = 2.0f * (static_cast<float>(m_endHeight) + ground - at.y - n * m_velocityY) / squared;
}

void ProjectileEntity::Step(std::int32_t cycle, std::uint64_t)
{
    // Absolute before anything else: a projectile whose definition never loads must still reach
    // its end cycle and expire.
    if (!m_cyclesAbsolute) {
        // A launch with start 20 and end 60, first stepped at cycle 1000, flies from 1020 to 1060.
        // The flag keeps the cycle from being added twice.
        m_startCycle += cycle;
        m_endCycle += cycle;
        m_cyclesAbsolute = true;
    }
    if (!m_definitionLoaded || IsSequenceHeld(cycle))
        return;
    if (cycle < m_startCycle)
        return;
    if (!m_launched)
        Launch();
    if (GetOwnerWorld())
        ReAim(cycle);

    math::Vector3 position = m_node->localPosition;
    position.x += m_velocityX;
    position.z += m_velocityZ;
    // Ground followers take their height from the terrain under the new x and z, so those must be
    // moved first. Their vertical velocity then only affects the tilt below.
    if (m_followsGround) {
        const std::int32_t level = OwnGroundLevel();
        position.y = static_cast<float>(m_environment->GetGroundHeight(level, position.x, position.z) + m_startHeight);
    } else if (m_pitch == -1.0f) {
        position.y += m_velocityY;
    } else {
        // Half the acceleration gives the mean speed over the cycle. With speed 10 and
        // acceleration -1 the rise is 9.5 and the next speed 9, which keeps the sum in step with
        // the formula in ReAim.
        position.y += m_velocityY + m_accelerationY * 0.5f;
        m_velocityY += m_accelerationY;
    }
    MoveNodeTo(position);

    const math::Quaternion pitch = AxisRotation(1.0f, 0.0f, 0.0f, std::atan2(m_velocityY, m_horizontalSpeed));
    float yaw = 0.0f;
    // A purely vertical flight has no heading, so yaw stays 0.
    if (m_velocityX != 0.0f || m_velocityZ != 0.0f) {
        yaw = std::atan2(m_velocityX, m_velocityZ);
        // Turns the heading by half a circle while keeping it between -pi and pi: flight along +x
        // gives pi/2, which becomes -pi/2.
        yaw += yaw > 0.0f ? -std::numbers::pi_v<float> : std::numbers::pi_v<float>;
    }
    math::Quaternion rotation = AxisRotation(0.0f, 1.0f, 0.0f, yaw);
    rotation.Multiply(pitch);
    math::Quaternion& current = m_node->localRotation;
    // The node and its children are marked dirty only when the rotation really changed, which
    // spares the work on a straight flight.
    if (rotation.x != current.x || rotation.y != current.y || rotation.z != current.z || rotation.w != current.w) {
        current = rotation;
        m_node->MarkDirtyRecursive(graphics::SceneNode::kRotationChanged);
    }

    m_positioned = true;
    if (!m_environment->IsRoofSearchOn())
        m_roofLevel = m_environment->FindRoofLevelBelow(m_level, TileOf(position.x), TileOf(position.z));
}

void ProjectileEntity::Update(graphics::Renderer*, std::uint32_t cycle, const math::Matrix4&)
{
    // Compared in 64 bits, because mixing the unsigned cycle with a signed start would turn a
    // negative start into a huge number.
    m_started = static_cast<std::int64_t>(cycle) >= m_startCycle;
    if (!m_resourcesReady || !m_started || !m_model)
        return;
    GiveNodeBounds(m_node, m_environment->GetModelBounds(*m_model));
    SpotAnimServices* graphics = m_environment->GetGraphicServices();
    if (graphics && m_playback && m_playback->player) {
        if (m_groups) {
            m_groupHandle.MarkStarted(*m_groups);
            if (m_groupHandle.CanStart(*m_groups, cycle))
                LeaveGroup();
        }
        // The sequence advances only once the projectile is in no group. While it still waits, the
        // player is left untouched and the model keeps the pose it has.
        if (m_groupHandle.groupId == 0) {
            FramePlayer& player = *m_playback->player;
            graphics->GetSequences().AgeCaches(m_playback->sequenceId);
            player.AdvanceTo(cycle);
            if (!m_pose)
                m_pose = AnimationController::Make();
            m_playback->ApplyToModel(0, *m_pose, false);
            m_modelPose = m_pose;
            if (m_model->GetLoadState() >= kProjectileModelUsable)
                m_model->SetSharedResource(m_modelPose);
            // The graphic plays its sequence for the whole flight.
            if (player.ended || player.interrupted)
                player.Start(cycle, 0);
        }
    } else {
        m_modelPose.Reset();
    }
    m_environment->ListAnimatedModel(*m_model);
    // Attachments are first made after a step has placed the node, so particles do not begin at a
    // position the projectile never flew through.
    if (!m_positioned || !m_node)
        return;
    // The model's particle emitters and attached effects follow it along its flight.
    if (!m_attachments)
        m_attachments = m_model->MakeAttachmentInstances();
    if (m_attachments)
        m_attachments->Update(*m_model, m_node->GetWorldTransform());
}

bool ProjectileEntity::IsDrawable() const
{
    if (!m_resourcesReady || !m_started || !m_positioned)
        return false;
    if (!m_environment->IsRoofSearchOn()) {
        const std::int32_t limit = m_environment->GetVisibleLevelLimit();
        // Hidden only if a roof was found below and the visible limit is at or under that roof and
        // also under the projectile's level. On level 2 with a roof on 1, a limit of 1 hides it
        // and a limit of 2 shows it.
        return !(m_roofLevel != -1 && limit <= m_roofLevel && limit < m_level);
    }
    const math::Vector3& at = m_node->localPosition;
    return !m_environment->IsInRoofArea(m_level, TileOf(at.x), TileOf(at.z));
}

void ProjectileEntity::CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer,
                                          graphics::CollectNode*, const graphics::RenderList& list,
                                          graphics::EffectRegistry& registry)
{
    if (!m_node || !IsDrawable())
        return;
    SpotAnimServices* graphics = m_environment->GetGraphicServices();
    if (m_model && graphics) {
        const math::Matrix4 world = m_node->GetWorldTransform();
        m_model->SetTransform(world);
        graphics->SubmitModel(*m_model, world, tables, renderer, list, registry);
    }
    // The particles of the model's attachments draw where and while the model does.
    if (m_attachments)
        m_attachments->Submit(tables, renderer, list, registry);
}

void ProjectileEntity::ReleaseFromWorld()
{
    // The particle systems of the attachments retire with the model.
    ReleaseGraphic();
    // Cleared along with the graphic, so these flags do not claim resources that are gone.
    m_definitionLoaded = false;
    m_resourcesReady = false;
    if (!m_node)
        return;
    if (SceneNode* parent = m_node->GetParent())
        parent->RemoveChild(m_node);
    m_node->MarkDirtyRecursive(SceneNode::kAllChanged);
}

// Refers to the source entity, not to the projectile, unpacked from the same bits that Resolve
// reads.
EntityRef ProjectileEntity::GetEntityRef() const
{
    return {static_cast<std::uint16_t>(m_source & 0xffff), static_cast<std::uint8_t>(m_source >> 16 & 0xff)};
}

ProjectileList::~ProjectileList()
{
    // Destroyed with the client: the objects go without being released from their world.
    for (auto* node = m_projectiles.Front(); node;) {
        ProjectileEntity* projectile = node->Value();
        // Erase hands back the next node, so the value is read first and the loop never steps
        // through an erased node.
        node = m_projectiles.Erase(node);
        projectile->~ProjectileEntity();
        ObjectPool<ProjectileEntity>::GetBlockList().ReturnSlot(projectile);
    }
}

// Returns the following node so that loops can remove while walking. The projectile leaves the
// world while it is still alive, and its slot goes back last, since the pool may then hand it out
// again.
ProjectileList::List::Node* ProjectileList::Remove(List::Node* node)
{
    ProjectileEntity* projectile = node->Value();
    List::Node* next = m_projectiles.Erase(node);
    projectile->ReleaseFromWorld();
    projectile->~ProjectileEntity();
    ObjectPool<ProjectileEntity>::GetBlockList().ReturnSlot(projectile);
    return next;
}

void ProjectileList::Spawn(const ProjectileLaunch& launch)
{
    // New projectiles join at the back, so the front is the oldest, and it makes room when the
    // list is full.
    if (m_projectiles.Size() >= kMaxProjectiles)
        Remove(m_projectiles.Front());
    shared_ptr<WorldServices> world = m_environment.GetCurrentWorld();
    SceneNode* node = world ? CreateNodeUnder(world->GetRootNode(), 0) : nullptr;
    if (!node)
        return;
    void* slot = ObjectPool<ProjectileEntity>::GetBlockList().TakeSlot();
    if (!slot) {
        // No projectile took ownership of the fresh node, so it has to be dropped here or it would
        // stay under the root.
        DropUnownedNode(node);
        return;
    }
    // Built in place in the pool's slot, which is why removal calls the destructor by hand instead
    // of using delete.
    auto* projectile = ::new (slot) ProjectileEntity(m_environment, node, std::move(world), launch);
    m_projectiles.EmplaceBack(projectile);
    node->SetOwner(projectile);
}

void ProjectileList::Clear()
{
    for (auto* node = m_projectiles.Front(); node;)
        node = Remove(node);
}

// Load runs before Step so that a definition arriving now already counts in this tick. Its result
// is ignored because Step checks for itself what is ready.
void ProjectileList::Tick(std::int32_t cycle, std::uint64_t clock)
{
    for (auto* node = m_projectiles.Front(); node;) {
        ProjectileEntity* projectile = node->Value();
        if (projectile->HasExpired(cycle)) {
            node = Remove(node);
            continue;
        }
        projectile->Load(cycle);
        projectile->Step(cycle, clock);
        node = node->next;
    }
}

void ProjectileList::Update(graphics::Renderer* renderer, std::uint32_t cycle, const math::Matrix4& view)
{
    for (auto* node = m_projectiles.Front(); node; node = node->next)
        node->Value()->Update(renderer, cycle, view);
}

}  // namespace kor::game
