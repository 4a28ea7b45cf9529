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


bool IsEmptyPoint(const math::Vector3& p) { return p.x == 0.0f && p.y == 0.0f && p.z == 0.0f; }

math::Quaternion AxisRotation(float ax, float ay, float az, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return {ax * s, ay * s, az * s, std::cos(angle * 0.5f)};
}

// Cycles left in a flight, never below one: a reversed or zero-length flight from the wire must
// neither divide by zero nor fly backwards.
std::int32_t CyclesLeft(std::int32_t end, std::int32_t from)
{
    const std::int64_t n = static_cast<std::int64_t>(end) - from + 1;
    return n < 1 ? 1 : static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
}

std::int32_t TileOf(float fine) { return static_cast<std::int32_t>(std::floor(fine / 512.0f)); }

}  // namespace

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
}

ProjectileEntity::~ProjectileEntity() { m_environment->ReleaseGraphic(m_graphicState); }

bool ProjectileEntity::Load(std::int32_t cycle)
{
    return m_environment->LoadGraphic(m_graphic, m_graphicState, cycle);
}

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
    aim.point.y =
        static_cast<float>(m_environment->GetGroundHeight(aim.groundLevel, aim.point.x, aim.point.z) + m_startHeight);
    return aim;
}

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

void ProjectileEntity::MoveNodeTo(const math::Vector3& position) { SetPosition(position); }

void ProjectileEntity::Launch()
{
    math::Vector3 start = GetSourcePoint().point;
    if (m_startDistance > 0) {
        const math::Vector3 target = GetTargetPoint().point;
        const float dx = target.x - start.x;
        const float dz = target.z - start.z;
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
    if (m_pitch == -1.0f)
        m_velocityY = (static_cast<float>(m_endHeight) - at.y) / n;
    else
        m_velocityY = std::tan(m_pitch) * m_horizontalSpeed;
    m_launched = true;
}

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
    const auto squared = static_cast<float>(static_cast<std::int64_t>(cycles) * cycles);
    m_accelerationY = 2.0f * (static_cast<float>(m_endHeight) + ground - at.y - n * m_velocityY) / squared;
}

void ProjectileEntity::Step(std::int32_t cycle, std::uint64_t clock)
{
    // Absolute before anything else: a projectile whose definition never loads must still reach
    // its end cycle and expire.
    if (!m_cyclesAbsolute) {
        m_startCycle += cycle;
        m_endCycle += cycle;
        m_cyclesAbsolute = true;
    }
    if (!m_graphicState.definitionLoaded)
        return;
    if (m_graphicState.hasSequence && !m_environment->IsSequenceStarted(m_graphicState, clock))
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
    if (m_followsGround) {
        const std::int32_t level = OwnGroundLevel();
        position.y = static_cast<float>(m_environment->GetGroundHeight(level, position.x, position.z) + m_startHeight);
    } else if (m_pitch == -1.0f) {
        position.y += m_velocityY;
    } else {
        position.y += m_velocityY + m_accelerationY * 0.5f;
        m_velocityY += m_accelerationY;
    }
    MoveNodeTo(position);

    const math::Quaternion pitch = AxisRotation(1.0f, 0.0f, 0.0f, std::atan2(m_velocityY, m_horizontalSpeed));
    float yaw = 0.0f;
    if (m_velocityX != 0.0f || m_velocityZ != 0.0f) {
        yaw = std::atan2(m_velocityX, m_velocityZ);
        yaw += yaw > 0.0f ? -std::numbers::pi_v<float> : std::numbers::pi_v<float>;
    }
    math::Quaternion rotation = AxisRotation(0.0f, 1.0f, 0.0f, yaw);
    rotation.Multiply(pitch);
    math::Quaternion& current = m_node->localRotation;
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
    m_started = static_cast<std::int64_t>(cycle) >= m_startCycle;
    if (!m_graphicState.resourcesReady || !m_started)
        return;
    GiveNodeBounds(m_node, m_environment->GetGraphicBounds(m_graphicState));
    m_environment->AnimateGraphic(m_graphicState, cycle);
}

bool ProjectileEntity::IsDrawable() const
{
    if (!m_graphicState.resourcesReady || !m_started || !m_positioned)
        return false;
    if (!m_environment->IsRoofSearchOn()) {
        const std::int32_t limit = m_environment->GetVisibleLevelLimit();
        return !(m_roofLevel != -1 && limit <= m_roofLevel && limit < m_level);
    }
    const math::Vector3& at = m_node->localPosition;
    return !m_environment->IsInRoofArea(m_level, TileOf(at.x), TileOf(at.z));
}

void ProjectileEntity::CollectDrawEntries(graphics::BucketTable* tables, graphics::Renderer& renderer,
                                          graphics::CollectNode*, const graphics::RenderList& list,
                                          graphics::EffectRegistry& registry)
{
    if (m_node && IsDrawable())
        m_environment->SubmitGraphic(m_graphicState, m_node->GetWorldTransform(), tables, renderer, list, registry);
}

void ProjectileEntity::ReleaseFromWorld()
{
    m_environment->ReleaseGraphic(m_graphicState);
    m_graphicState = {};
    if (!m_node)
        return;
    if (SceneNode* parent = m_node->GetParent())
        parent->RemoveChild(m_node);
    m_node->MarkDirtyRecursive(SceneNode::kAllChanged);
}

EntityRef ProjectileEntity::GetEntityRef() const
{
    return {static_cast<std::uint16_t>(m_source & 0xffff), static_cast<std::uint8_t>(m_source >> 16 & 0xff)};
}

ProjectileList::~ProjectileList()
{
    // Destroyed with the client: the objects go without being released from their world.
    for (auto* node = m_projectiles.Front(); node;) {
        ProjectileEntity* projectile = node->Value();
        node = m_projectiles.Erase(node);
        projectile->~ProjectileEntity();
        ObjectPool<ProjectileEntity>::GetBlockList().ReturnSlot(projectile);
    }
}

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
    if (m_projectiles.Size() >= kMaxProjectiles)
        Remove(m_projectiles.Front());
    shared_ptr<WorldServices> world = m_environment.GetCurrentWorld();
    SceneNode* node = world ? CreateNodeUnder(world->GetRootNode(), 0) : nullptr;
    if (!node)
        return;
    void* slot = ObjectPool<ProjectileEntity>::GetBlockList().TakeSlot();
    if (!slot) {
        DropUnownedNode(node);
        return;
    }
    auto* projectile = ::new (slot) ProjectileEntity(m_environment, node, std::move(world), launch);
    m_projectiles.EmplaceBack(projectile);
    node->SetOwner(projectile);
}

void ProjectileList::Clear()
{
    for (auto* node = m_projectiles.Front(); node;)
        node = Remove(node);
}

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
