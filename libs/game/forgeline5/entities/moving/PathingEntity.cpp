/*
 * Carries a moving entity from its queued route or forced movement to the scene node, and picks
 * the animations that go with it. A tick first lets a forced movement act and otherwise takes the
 * next point from the route follower; that point becomes m_position, and m_glide then carries the
 * displayed position towards it. GetPosition samples the glide, and PrepareModel and
 * UpdateTransform copy the result to the node. Actions and movement share m_moveOverrides and
 * m_stepsAtSequenceStart: the animator can hold the route while an action plays, and OnActionEnded
 * lets the displayed position catch up. Tick has to store the cycle before the other steps, since
 * the forced movement tests and GetPosition read it.
 */
#include "game/forgeline5/entities/moving/PathingEntity.h"

#include "game/forgeline5/config/MovementAnimType.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/entities/moving/GroundQueries.h"
#include "game/forgeline5/entities/moving/MovementAnimation.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "graphics/animation/AnimParameterSet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

// Sections: construction; the per-tick and per-frame steps; route steps and placement; forced
// movement; facing; movement animation and action variants.
namespace kor::game {

namespace {

// A placement within this distance of the displayed position glides; farther jumps.
constexpr double kGlideLimit = 256.0;

// A context in which time stands still and there is no world. With it UpdateMovement returns at
// its first check, and a glide is evaluated at time 0.
class StillPathingContext final : public PathingContext {
public:
    std::uint64_t GetMilliseconds() const override { return 0; }
    std::uint64_t GetNanoseconds() const override { return 0; }
    shared_ptr<WorldServices> GetCurrentWorld() const override { return {}; }
};

// Compares the components exactly, with no tolerance. A quaternion and its negation describe the
// same rotation but count as different here.
bool SameRotation(const math::Quaternion& a, const math::Quaternion& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// A rotation about the y axis, which a quaternion stores as the sine and cosine of half the angle.
// For an angle of pi / 2 this gives y and w of about 0.707, with x and z at 0.
math::Quaternion YawRotation(float angle)
{
    return {0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f)};
}

}  // namespace

PathingContext& GetStillPathingContext()
{
    // A function-local static is built on the first call and shared by later callers, so the
    // returned reference stays valid until the program's static objects are destroyed.
    static StillPathingContext context;
    return context;
}

// ---- Construction ----

PathingEntity::PathingEntity(PathingContext& context, graphics::SceneNode* node, shared_ptr<WorldServices> world,
                             std::int8_t kind, std::int32_t level, std::int32_t index,
                             std::unique_ptr<MovingAnimator> animator)
    : Entity(node, std::move(world), kind, level),
      m_context(context),
      m_index(index),
      m_follower(RouteFollower::Create()),
      m_sounds(context.MakeSounds()),
      m_animator(animator ? std::move(animator) : std::make_unique<NullMovingAnimator>())
{
    // The node keeps a plain pointer to this entity as its owner. An entity may also be built
    // without a node, which is why later methods test GetNode() first.
    if (node) {
        node->SetOwner(this);
        node->SetFlag(graphics::SceneNode::kSmallObjectCulling, false);
        node->NotifyListeners();
    }
    InstallStepCallback();
    m_follower->AddStep({m_level, m_position.x, m_position.y, m_position.z}, CoordFine{}, &MoveSpeed::None);
    // Both handlers capture this, so the entity has to stay at one address for as long as the
    // animator can call them.
    m_animator->SetActionEndedHandler([this](std::int32_t id) { OnActionEnded(id); });
    m_animator->SetFrameSoundHandler([this](const FrameSound& sound) {
        if (m_sounds && PlaysFrameSounds())
            m_sounds->PlayFrameSound(sound, static_cast<std::int32_t>(GetEntityRef().ToNumber()), GetSoundPosition(),
                                     m_level, kFrameSoundGroup,
                                     static_cast<std::uint16_t>(kFrameSoundPersistent | GetFrameSoundChannel()));
    });
    if (m_animator->CancelOnMove())
        m_moveOverrides.clear();
    // pi / 32 radians is 5.625 degrees. UpdateFacing hands this rate to the facing target together
    // with m_turnFactor.
    m_turnRate = std::numbers::pi_v<float> / 32.0f;
}

PathingEntity::~PathingEntity() { ReleaseAllSpotAnims(); }

// Prefers the node's world position, which includes its parents' transforms, and falls back to the
// glide's position for an entity without a node.
math::Vector3 PathingEntity::GetSoundPosition() const
{
    graphics::SceneNode* node = GetNode();
    return node ? node->GetWorldPosition() : GetPosition();
}

bool PathingEntity::UpdateSoundPosition() { return m_sounds && m_sounds->UpdatePosition(GetSoundPosition()); }

// The channel is combined by OR with the persistent flag in the constructor's sound handler and
// narrowed to 16 bits, so a new value must not overlap that flag's bits.
std::int32_t PathingEntity::GetFrameSoundChannel() const
{
    switch (static_cast<EntityKind>(GetKind())) {
    case EntityKind::Npc:
        return 10;
    case EntityKind::Player:
        return 9;
    default:
        return 12;
    }
}

// ---- Per tick and per frame ----

void PathingEntity::Tick(std::int32_t cycle)
{
    // Stored before anything else: StepForcedMovement tests m_cycle for its standing pose, and
    // GetPosition compares it with the start of a forced movement.
    m_cycle = cycle;
    UpdateMovement(cycle);
    // Between two levels the forced movement carries its own heights.
    const bool crossingLevels =
        m_forcedMove.IsUnderWay(cycle) && m_forcedMove.start.level != m_forcedMove.end.level;
    graphics::SceneNode* node = GetNode();
    if (!crossingLevels && node && node->GetParent() && !(node->localPosition == math::Vector3{}))
        SetHeight(GetGroundHeightAtPoint(*this, node->GetWorldPosition(), 1) + 5.0f);
    const config::MovementAnimType* set = LoadMovementSet();
    const auto& tilt = set ? set->GetTiltOffsets() : std::array<std::int32_t, 4>{};
    // The first two offsets alone decide whether the model tilts; the other two are just passed
    // on. Without a node, or with both at 0, the tilt is reset so that GetModelMatrix returns the
    // plain world transform.
    if (node && (tilt[0] != 0 || tilt[1] != 0)) {
        const float base = node->GetWorldPosition().y;
        m_tilt = ComputeGroundTilt(node->localRotation, tilt[0], tilt[1], tilt[2], tilt[3],
                                   [this, base](std::int32_t dx, std::int32_t dz) {
                                       // Heights are given relative to the node's own height, so
                                       // ground level with the node counts as 0 and a slope shows
                                       // up as positive and negative differences.
                                       return GetGroundHeightAt(*this, dx, dz, 0) - base;
                                   });
    } else {
        m_tilt = {};
    }
    if (IsDrawable())
        UpdateFacing();
}

// Returns true when a forced movement or the route follower handled the cycle, even if the
// follower reported Hold and the entity stayed put. It returns false without a world or while an
// action or spot animation holds the movement.
bool PathingEntity::UpdateMovement(std::int32_t cycle)
{
    shared_ptr<WorldServices> world = m_context.GetCurrentWorld();
    if (!world)
        return false;
    if (GetNode() && !GetNode()->GetParent())
        AttachToWorld(GetNode(), world);
    // A forced movement takes precedence over the route: while it reports true, the follower is
    // not advanced and the normal animation choice below is skipped.
    if (StepForcedMovement(cycle))
        return true;
    bool moved = false;
    const MoveSpeed* speed = &MoveSpeed::None;
    float facing = 0.0f;
    if (IsMovementHeld()) {
        // Counts the cycles spent held. UpdateFacing treats the entity as moving only while this
        // count is 0, so a held entity with queued steps does not face as if it were walking.
        ++m_follower->HoldFrames();
    } else {
        RouteAdvance result;
        m_follower->NextPosition(result, {m_level, m_position.x, m_position.y, m_position.z}, m_turnFactor, m_size,
                                 m_context.GetMilliseconds());
        switch (result.status) {
        case RouteAdvance::Status::Hold:
            m_follower->HoldFrames() = 0;
            SetTargetPosition(result.position, true);
            break;
        case RouteAdvance::Status::Move:
            // The facing has to be set here because UpdateFacing, later in the tick, turns the
            // node towards the angle stored in m_facing. The Hold case leaves that angle as it
            // was.
            m_facing->SetAngle(result.facing);
            SetTargetPosition(result.position, true);
            break;
        case RouteAdvance::Status::Jump:
            Teleport(cycle, m_follower->GetNewestStep().position, true);
            break;
        }
        moved = true;
        speed = result.moveSpeed;
        facing = result.facing;
    }
    // When the movement is held, speed is still None and facing 0, so the base animation falls
    // back to standing even if steps are waiting in the route.
    SetAnimMode(speed, facing);
    // Only None..Run have a variant: a fifth speed (Teleport) would index past the four entries.
    if (!m_moveOverrides.empty() && speed && speed->value >= -1 && speed->value <= 2) {
        // Adding 1 maps speed values -1 to 2 onto slots 0 to 3. A speed value of 1, for example,
        // takes slot 2, and slot 0 is also the one StepForcedMovement plays.
        const std::int32_t id = m_moveOverrides[static_cast<std::size_t>(speed->value + 1)];
        // An id that is already pending or current is left alone, otherwise the sequence would be
        // set again on each tick. The step count is taken when the animator accepts the new
        // sequence, as the hold test is measured against it.
        if (id != m_animator->GetActionPendingId() && id != m_animator->GetActionCurrentId() &&
            m_animator->SetActionSequence(id, 0))
            m_stepsAtSequenceStart = static_cast<std::int32_t>(m_follower->GetCount());
    }
    return moved;
}

void PathingEntity::UpdateTransform(std::int32_t cycle)
{
    if (graphics::SceneNode* node = GetNode()) {
        const math::Vector3 shown = GetPosition();
        // The node is written and marked dirty only when the position differs, which spares a
        // standing entity's subtree from being recomputed.
        if (!(shown == node->localPosition)) {
            node->localPosition = shown;
            node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
        }
    }
    m_animator->ApplyFrames(cycle);
}

// The displayed position, as opposed to m_position, which is where the entity logically stands.
// The glide supplies x and z alone; the height is read from the ground at that point and raised by
// 5.
math::Vector3 PathingEntity::GetPosition() const
{
    math::Vector3 out;
    // Within one cycle of a forced movement's start, before or after, the start point is shown
    // instead of the glide. The subtraction is done in 64 bits so that it cannot overflow.
    if (m_forcedMove.IsSet() && std::abs(static_cast<std::int64_t>(m_forcedMove.startCycle) - m_cycle) <= 1) {
        out = {m_forcedMove.start.x, 0.0f, m_forcedMove.start.z};
    } else {
        const math::Vector3d at = m_glide.Evaluate(m_context.GetNanoseconds());
        out = {static_cast<float>(at.x), 0.0f, static_cast<float>(at.z)};
    }
    out.y = GetGroundHeightAtPoint(*this, out, 1) + 5.0f;
    return out;
}

bool PathingEntity::IsDrawable() const { return m_animator->HasModel() && GetOwnerWorld(); }

// Drops what ties the entity to its world. Particle systems are looked up by the entity's address
// as an Entity pointer, the same key MoveTo uses to shift them, hence the cast.
void PathingEntity::ReleaseFromWorld()
{
    if (const shared_ptr<WorldServices>& world = GetOwnerWorld())
        world->RetireParticleSystems(static_cast<const Entity*>(this));
    InvalidateModel();
    ReleaseAllSpotAnims();
    ReleaseAnimGraph();
}

std::int32_t PathingEntity::GetModelHeight() const
{
    const config::MovementAnimType* set = GetMovementSet();
    return MovingEntityModelHeight(set ? std::optional<std::int32_t>(set->GetHeight()) : std::nullopt,
                                   GetShownModelHeight());
}

float PathingEntity::GetLoadProgress() const
{
    LoadReadiness readiness;
    readiness.hasModel = m_animator->HasModel();
    return MovingLoadProgress(readiness);
}

// Brings the node to the displayed position first, because GetModelMatrix and the attachments
// further down read the node's transform.
void PathingEntity::PrepareModel(std::int32_t cycle)
{
    graphics::SceneNode* node = GetNode();
    if (!node)
        return;
    UpdateSoundPosition();
    const math::Vector3 shown = GetPosition();
    if (!(shown == node->localPosition)) {
        node->localPosition = shown;
        node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
    }
    const WorldServices* world = m_context.GetCurrentWorld().Get();
    const WorldTileFlags* flags = world ? world->GetTileFlagsQuery() : nullptr;
    // The flag stays set while the tile flags are missing, so the draw level is worked out on a
    // later call. If FindDrawLevel yields nothing, the previous level is kept and the flag is
    // cleared all the same.
    if (m_drawLevelDirty && flags) {
        // A tile is 512 units wide, and the cast drops the fraction: an x of 1300 gives tile 2.
        const auto tileX = static_cast<std::int32_t>(m_position.x / 512.0f);
        const auto tileZ = static_cast<std::int32_t>(m_position.z / 512.0f);
        if (const std::optional<std::int32_t> level = FindDrawLevel(*flags, m_level, tileX, tileZ, m_size))
            m_drawLevel = *level;
        m_drawLevelDirty = false;
    }
    if (m_animator->HasModel()) {
        m_animator->ApplyFrames(cycle);
        m_animator->PrepareAttachments(cycle, GetModelMatrix(), false);
        // The prepared model is live this tick, whether or not its animation updated.
        m_context.ListLiveModel(*this);
    }
}

// Multiplies the tilt by the node's world transform, in that order. Matrix products do not
// commute, so swapping the factors would apply the tilt in a different space.
math::Matrix4 PathingEntity::GetModelMatrix()
{
    graphics::SceneNode* node = GetNode();
    const math::Matrix4 world = node ? node->GetWorldTransform() : math::Matrix4{};
    if (!m_tilt.active)
        return world;
    math::Matrix4 out;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += m_tilt.matrix.m[i][k] * world.m[k][j];
            out.m[i][j] = sum;
        }
    }
    return out;
}

void PathingEntity::AttachToWorld(graphics::SceneNode* node, shared_ptr<WorldServices> world)
{
    // The root is read while world is still valid, since the next statement moves it away. A node
    // that already has a parent stays where it is, but the owner world is replaced regardless.
    if (graphics::SceneNode* root = world ? world->GetRootNode() : nullptr; root && node && !node->GetParent())
        root->AddChild(node);
    SetOwnerWorld(std::move(world));
}

// ---- Route steps and placement ----

void PathingEntity::SetTargetPosition(const math::Vector3& position, bool force)
{
    // The height passed in is ignored and taken from the ground. m_position changes even when the
    // return below leaves the glide alone, so the displayed position may lag behind until
    // OnActionEnded jumps to it.
    m_position = {position.x, GetGroundHeightAtPoint(*this, position, 1) + 5.0f, position.z};
    if (!force && m_animator->HoldsMovement(m_stepsAtSequenceStart))
        return;
    const std::uint64_t now = m_context.GetNanoseconds();
    const math::Vector3d cur = m_glide.Evaluate(now);
    const math::Vector3d target{m_position.x, m_position.y, m_position.z};
    // Two ticks in nanoseconds: a tick of 50 ms gives 2 x 50 x 1000000 = 100000000. A negative
    // tick length is clamped to 0 before the cast, where it would otherwise wrap to a huge value.
    const std::uint64_t duration =
        2u * static_cast<std::uint64_t>(std::max(0, m_context.GetTickMilliseconds())) * 1000000u;
    // A glide at exactly x = 0 and z = 0 is taken as not placed yet, so the entity appears at its
    // target instead of sliding in from the world's origin.
    if (cur.x == 0.0 && cur.z == 0.0) {
        m_glide.Jump(target);
    } else {
        const math::Vector3d d = cur - target;
        // The limit is half a tile, measured in three dimensions and inclusive: 255 units away
        // glides, 256 jumps. A duration of 0 also jumps, as there is no time to spread the glide
        // over.
        if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) >= kGlideLimit || duration == 0)
            m_glide.Jump(target);
        else
            m_glide.Retarget(target, duration, now);
    }
    m_drawLevelDirty = true;
}

// Queues a step and drops the spot animations that moving cancels. For an entity that is not an
// npc, playerFlag leaves the action and its overrides untouched; otherwise the animator decides
// through CancelOnMove whether the overrides go too.
void PathingEntity::AddRouteStep(const CoordFine& step, const MoveSpeed* speed, bool playerFlag)
{
    m_follower->AddStep({m_level, m_position.x, m_position.y, m_position.z}, step, speed);
    RemoveSpotAnimsCancelledByMoving();
    if (playerFlag && m_kind != static_cast<std::int8_t>(EntityKind::Npc))
        return;
    if (m_animator->CancelOnMove())
        m_moveOverrides.clear();
}

void PathingEntity::InstallStepCallback()
{
    // Counts the steps noted at the sequence's start down to 0 and no further. The callback
    // belongs to one follower object, so it must be installed again whenever m_follower is
    // replaced.
    m_follower->SetStepCallback([this] { m_stepsAtSequenceStart = std::max(0, m_stepsAtSequenceStart - 1); });
}

// Switches between the two follower classes, with kind 1 standing for the smooth one. A queued
// route is first collapsed to its last step and the entity placed there, because the old
// follower's steps are not carried over.
void PathingEntity::UseFollowerKind(bool smooth)
{
    if (m_follower->GetKind() == (smooth ? 1 : 0))
        return;
    if (m_follower->GetCount() > 0) {
        m_follower->KeepLastStep();
        MoveTo(m_follower->GetNewestStep().position, true);
    }
    if (smooth)
        m_follower = RouteFollower::Create();
    else
        m_follower = TileStepFollower::Create();
    InstallStepCallback();
}

void PathingEntity::MoveTo(const CoordFine& step, bool instant)
{
    if (!instant) {
        // Distance is measured from the end of the queued route, or from m_position when nothing
        // is queued, so that several calls in one tick chain on from each other.
        const math::Vector3 reference =
            m_follower->GetCount() > 0
                ? math::Vector3{m_follower->GetNewestStep().position.x, 0.0f, m_follower->GetNewestStep().position.z}
                : m_position;
        // Up to 4096 units, or 8 tiles, on each axis and on the same level the entity walks there.
        // Anything farther, or on another level, is placed directly by the code below.
        if (step.level == m_level && std::fabs(step.x - reference.x) <= 4096.0f &&
            std::fabs(step.z - reference.z) <= 4096.0f) {
            AddRouteStep(step, &MoveSpeed::Walk, true);
            return;
        }
    }
    m_follower->Reset();
    m_stepsAtSequenceStart = 0;
    m_follower->HoldFrames() = 0;
    m_level = step.level;
    // Kept before m_position is overwritten, because the short-placement test below needs the
    // distance between the old and the new place.
    const math::Vector3 previous = m_position;
    m_position = {step.x, GetGroundHeightAtPoint(*this, {step.x, 0.0f, step.z}, 1) + 5.0f, step.z};
    AddRouteStep(step, &MoveSpeed::None, true);
    // A glide still ending at the origin has not been given a place yet, so there is nothing to
    // keep and it jumps.
    if (m_glide.end.x == 0.0 && m_glide.end.y == 0.0 && m_glide.end.z == 0.0) {
        JumpGlide(m_position);
        return;
    }
    bool jump = false;
    // An instant placement jumps if the animator is not holding movement, or if the holding action
    // can be stopped because it is not unfinished. An unfinished holding action keeps playing, and
    // then the distance decides. The step count was set to 0 above, so the hold test sees no
    // earlier steps.
    if (instant) {
        if (!m_animator->HoldsMovement(m_stepsAtSequenceStart)) {
            m_animator->CancelOnMove();
            jump = true;
        } else if (!m_animator->IsActionUnfinished()) {
            const std::int32_t stopped = m_animator->StopAction();
            OnActionEnded(stopped);
            jump = true;
        }
    }
    if (!jump && std::fabs(step.x - previous.x) <= 1024.0f && std::fabs(step.z - previous.z) <= 1024.0f) {
        // A short placement keeps the glide; the effects already out follow the entity.
        const math::Vector3d shown = m_glide.Evaluate(m_context.GetNanoseconds());
        // The gap between where the entity is shown and its new place. With x shown at 1000 and
        // the new x at 1512, the particles move by 512 on that axis.
        const math::Vector3 shift{m_position.x - static_cast<float>(shown.x), m_position.y - static_cast<float>(shown.y),
                                  m_position.z - static_cast<float>(shown.z)};
        m_animator->ShiftParticles(shift);
        for (const SpotAnimEntry& carried : m_spotAnims)
            if (carried.animation)
                carried.animation->ShiftParticles(shift);
        if (const shared_ptr<WorldServices>& world = GetOwnerWorld())
            world->ShiftParticleSystems(static_cast<const Entity*>(this), shift);
        return;
    }
    JumpGlide(m_position);
}

void PathingEntity::Teleport(std::int32_t cycle, const CoordFine& step, bool instant)
{
    MoveTo(step, instant);
    m_animator->ResyncAction(cycle);
}

void PathingEntity::SetSize(std::int32_t size)
{
    if (size == m_size)
        return;
    // Half the size difference in tiles, so an entity positioned by its centre keeps its corner at
    // low x and z. Going from 1 to 3 adds (3 - 1) x 512 x 0.5 = 512 to both axes. m_size is
    // updated last because the steps before it need the old size.
    const float d = static_cast<float>(size - m_size) * 512.0f * 0.5f;
    SetPosition({m_position.x + d, m_position.y, m_position.z + d});
    m_follower->ShiftForSize(m_size, size);
    m_size = size;
}

// The ground height at an explicit level, which a forced movement needs since its ends may lie on
// levels other than m_level. Without a ground query the result is 0.
std::int32_t PathingEntity::GroundHeightAt(std::int32_t level, const math::Vector3& point) const
{
    const WorldServices* world = GetOwnerWorld().Get();
    const WorldGroundQuery* ground = world ? world->GetGroundQuery() : nullptr;
    if (!ground)
        return 0;
    const auto x = static_cast<std::int32_t>(point.x);
    const auto z = static_cast<std::int32_t>(point.z);
    if (const WorldTileFlags* flags = world->GetTileFlagsQuery(); flags && level < 3) {
        // A bridge flag on level 1 of the tile moves the lookup one level up; the test for levels
        // below 3 keeps the result at 3 at most. The value -1 has to be excluded first, as its
        // bits are all set and would pass the bridge test.
        const std::int32_t bits = flags->GetTileFlags(1, x / 512, z / 512);
        if (bits != -1 && (bits & WorldTileFlags::kBridge))
            ++level;
    }
    std::int32_t height = -1;
    ground->GetGroundHeight(height, level, x, z, 0, 1);
    return height + 5;
}

// ---- Forced movement ----

void PathingEntity::SetForcedMovement(std::int32_t startDx, std::int32_t startDz, std::int32_t endDx,
                                      std::int32_t endDz, std::int32_t startDlevel, std::int32_t endDlevel,
                                      std::int32_t startDelay, std::int32_t endDelay, float direction,
                                      std::int32_t cycle)
{
    // The delays are relative to the given cycle and stored as absolute cycles: a startDelay of 10
    // at cycle 200 starts the movement at 210.
    m_forcedMove.startCycle = startDelay + cycle;
    m_forcedMove.endCycle = endDelay + cycle;
    m_forcedMove.direction = direction;
    float refX = 0.0f, refZ = 0.0f;
    // The offsets count from the newest queued step, and the rest of the route is dropped. With an
    // empty route they count from the node's position, and without a node from 0.
    if (m_follower->GetCount() > 0) {
        m_follower->KeepLastStep();
        refX = m_follower->GetNewestStep().position.x;
        refZ = m_follower->GetNewestStep().position.z;
    } else if (GetNode()) {
        refX = GetNode()->localPosition.x;
        refZ = GetNode()->localPosition.z;
    }
    const auto rx = static_cast<std::int32_t>(refX);
    const auto rz = static_cast<std::int32_t>(refZ);
    CoordFine& start = m_forcedMove.start;
    CoordFine& end = m_forcedMove.end;
    // Offsets are in tiles of 512 units. From a reference x of 1280, a startDx of -1 gives 768 and
    // an endDx of 2 gives 2304.
    start = {m_level + startDlevel, static_cast<float>(rx + startDx * 512), 0.0f, static_cast<float>(rz + startDz * 512)};
    end = {m_level + endDlevel, static_cast<float>(rx + endDx * 512), 0.0f, static_cast<float>(rz + endDz * 512)};
    start.y = static_cast<float>(GroundHeightAt(start.level, {start.x, 0.0f, start.z}));
    end.y = static_cast<float>(GroundHeightAt(end.level, {end.x, 0.0f, end.z}));
    m_stepsAtSequenceStart = 0;
}

// Returns true for a cycle the forced movement has handled, which makes UpdateMovement skip the
// route. It has three phases: approaching the start, running from start to end, and ending, which
// unsets the state.
bool PathingEntity::StepForcedMovement(std::int32_t c)
{
    ForcedMovementState& forced = m_forcedMove;
    // Only a set movement stands the entity: with the start at -1 every cycle would be "before" it.
    if (forced.IsUnderWay(m_cycle) && IsDrawable() && !m_moveOverrides.empty() &&
        m_animator->GetActionPendingId() == -1 && (m_animator->IsActionIdle() || m_animator->PendingOutranksCurrent())) {
        SetAnimMode(&MoveSpeed::None, 0.0f);
        m_animator->SetActionSequence(m_moveOverrides[0], 1);
    }
    if (!forced.IsSet())
        return false;
    if (c < forced.startCycle) {
        // Covers 1 / r of the remaining gap, which comes out as an even pace. With 400 units to go
        // and four cycles left, x moves to 100, 200, 300 and 400, provided the node has taken up
        // each position before the next cycle. r is at least 1 here, so the division is sound.
        const float r = static_cast<float>(forced.startCycle - c);
        const math::Vector3 cur = GetNode() ? GetNode()->localPosition : math::Vector3{};
        const float x = cur.x + (forced.start.x - cur.x) / r;
        const float z = cur.z + (forced.start.z - cur.z) / r;
        const float y = (GetOwnerWorld() ? static_cast<float>(GroundHeightAt(forced.start.level, {x, 0.0f, z})) : 0.0f) +
                        (forced.start.y - cur.y) / r;
        // The logical position is already the end point while the glide is still on its way to the
        // start, so code that reads m_position sees the destination.
        m_position = {forced.end.x, forced.end.y, forced.end.z};
        JumpGlide({x, y, z});
        m_follower->HoldFrames() = 0;
        m_facing->SetAngle(forced.direction);
        UpdateFacing();
        return true;
    }
    if (c > forced.endCycle)
        return false;
    if (forced.startCycle < c) {
        const std::int32_t length = forced.endCycle - forced.startCycle;
        // Both heights are read again on each running cycle, so the path follows the ground as it
        // is now and not as it was when the movement was set.
        forced.start.y = static_cast<float>(GroundHeightAt(forced.start.level, {forced.start.x, 0.0f, forced.start.z}));
        forced.end.y = static_cast<float>(GroundHeightAt(forced.end.level, {forced.end.x, 0.0f, forced.end.z}));
        // The fraction of the way done: from cycle 100 to 110, cycle 105 gives 0.5. length cannot
        // be 0, because startCycle is below c and c is at most endCycle.
        const float f = static_cast<float>(c - forced.startCycle) / static_cast<float>(length);
        JumpGlide({forced.start.x + (forced.end.x - forced.start.x) * f,
                   forced.start.y + (forced.end.y - forced.start.y) * f,
                   forced.start.z + (forced.end.z - forced.start.z) * f});
        m_position = {forced.end.x, forced.end.y, forced.end.z};
        m_follower->HoldFrames() = 0;
        // The rotation is written straight to the node, so the entity faces the movement's
        // direction at once instead of turning at its normal rate.
        SetNodeRotation(YawRotation(forced.direction));
        const bool inPlace = forced.start.level == forced.end.level && forced.start.x == forced.end.x &&
                             forced.start.z == forced.end.z && length == 1;
        if (c == forced.endCycle || inPlace)
            m_animator->ResyncAction(c);
    }
    // Also ends a movement whose start and end cycles are equal, which does not enter the block
    // above. Setting both cycles to -1 marks the state as unset for later ticks.
    if (c >= forced.endCycle) {
        m_position = {forced.end.x, forced.end.y, forced.end.z};
        forced.startCycle = forced.endCycle = -1;
    }
    return true;
}

// ---- Facing ----

void PathingEntity::SetNodeRotation(const math::Quaternion& rotation)
{
    graphics::SceneNode* node = GetNode();
    if (!node || SameRotation(node->localRotation, rotation))
        return;
    node->localRotation = rotation;
    node->MarkDirtyRecursive(graphics::SceneNode::kRotationChanged);
}

void PathingEntity::SetFacingImmediate(float angle) { SetNodeRotation(YawRotation(angle)); }

std::optional<CoordFine> PathingEntity::GetLastQueuedStep() const
{
    if (m_follower->GetCount() == 0)
        return std::nullopt;
    return m_follower->GetNewestStep().position;
}

// Prepares for the model to be rebuilt. The movement set is dropped but its id is kept, so
// LoadMovementSet finds it again, and m_restartAction defers the action's restart to the next
// UpdateAnimation.
void PathingEntity::InvalidateModel()
{
    m_movementSet = {};
    if (m_animator->GetActionCurrentId() != -1)
        m_restartAction = true;
    m_boundsDirty = true;
    if (m_sounds)
        m_sounds->StopAll();
    // The base sequence starts again on the rebuilt model, from where it stands.
    if (const std::int32_t base = m_animator->GetBaseCurrentId(); base != -1)
        m_animator->SetBaseSequence(base, m_animator->GetBaseYieldsToAction(), true);
}

bool PathingEntity::UpdateAnimation(std::int32_t cycle)
{
    // The restart comes before Update, so the action advances from its restarted state in this
    // same call.
    if (m_restartAction) {
        m_animator->RestartAction();
        m_restartAction = false;
    }
    m_animator->Update(cycle, m_stepsAtSequenceStart);
    if (m_animator->HasModel()) {
        m_context.LightFromSquare(*this);
        m_context.ListLiveModel(*this);
    }
    UpdateSpotAnims(cycle);
    UpdateAnimGraph(cycle);
    ExpireOverheadText(m_context.GetMilliseconds());
    return m_animator->HasModel();
}

// Turns the node and records whether, and which way, it turned. In Tick this runs after
// UpdateMovement, so the turn flags that SetAnimMode reads there come from an earlier call.
void PathingEntity::UpdateFacing()
{
    graphics::SceneNode* node = GetNode();
    if (!node)
        return;
    const bool moving = m_follower->GetCount() > 0 && m_follower->GetHoldFrames() == 0;
    m_facing->SetTurnSpeed(m_turnRate, m_turnFactor);
    const math::Quaternion before = node->localRotation;
    m_facing->Update(node->localPosition, m_position, before, moving);
    const math::Quaternion after = m_facing->GetOrientation(node->localPosition, before);
    m_turning = !SameRotation(before, after);
    // The yaw difference is wrapped before its sign is taken, so that a small turn across the end
    // of the angle range is not read as a long one the other way.
    m_turnPositive = m_turning && WrapAngle(MovementYaw(after) - MovementYaw(before)) > 0.0f;
    SetNodeRotation(after);
}

// ---- Animation graph ----

void PathingEntity::SetAnimGraphId(std::int32_t id)
{
    // Setting the same id again keeps the running graph. A new id just releases the old one;
    // UpdateAnimGraph builds its successor on a later call.
    if (id == m_animGraphId)
        return;
    ReleaseAnimGraph();
    m_animGraphId = id;
}

void PathingEntity::ReleaseAnimGraph()
{
    // Read before the members are cleared, so that it still tells whether the animator has a graph
    // bound that must be unbound at the end.
    const bool bound = HasAnimGraph();
    m_animMachine = {};
    m_animLayers = {};
    m_animGraphEntry = nullptr;
    m_animGraphState = {};
    if (bound)
        m_animator->BindGraph({});
}

// Builds the graph step by step and then ticks it. Whatever is not available yet, be it the clip
// service, the entry or the parameters, is asked for again on the next call. A graph built in one
// call gets its first tick in the next.
void PathingEntity::UpdateAnimGraph(std::int32_t cycle)
{
    if (!m_animator->HasModel())
        return;
    if (m_animGraphId == -1) {
        if (m_animGraphState)
            ReleaseAnimGraph();
        return;
    }
    if (!m_animGraphState)
        m_animGraphState = m_context.MakeClipRequestService();
    if (!m_animGraphEntry)
        m_animGraphEntry = m_context.FindAnimGraph(m_animGraphId);
    AnimParameterSet* parameters = m_animator->GetParameters();
    if (!m_animGraphState || !m_animGraphEntry || m_animGraphEntry->IsEmpty() || !parameters)
        return;
    const auto tick = static_cast<std::uint32_t>(cycle);
    if (m_animMachine) {
        m_animMachine->Tick(tick);
        return;
    }
    if (m_animLayers) {
        m_animLayers->Tick(tick);
        return;
    }
    // A graph whose parameters define nothing is driven by the movement's "AnimMode".
    if (parameters->Ints().Size() == 0 && parameters->Floats().Size() == 0) {
        parameters->SetInt("AnimMode", 0);
        // The range is set along with the value; SetAnimMode later reports standing, walking and
        // running as 0, 1 and 2, which lie inside it.
        parameters->IntRangeRef("AnimMode") = {0, 100};
    }
    // An entry holds either a state machine or a layered graph. The else branch dereferences
    // layered without a test, so it relies on an entry that is not empty and has no machine having
    // one.
    if (m_animGraphEntry->machine) {
        m_animMachine = MakeShared<AnimStateMachine>(*m_animGraphEntry->machine, *parameters, m_animGraphState,
                                                     AnimationClock::Get());
        m_animator->BindGraph(m_animMachine);
    } else {
        m_animLayers = MakeShared<AnimGraph>(*m_animGraphEntry->layered, *parameters, m_animGraphState,
                                             AnimationClock::Get());
        m_animator->BindGraph(m_animLayers);
    }
}

// ---- Movement animation and action variants ----

const config::MovementAnimType* PathingEntity::LoadMovementSet()
{
    // A lookup that finds nothing leaves the pointer empty and is repeated on the next call, so a
    // set that becomes available later is still picked up.
    if (!m_movementSet && m_movementSetId != -1)
        m_movementSet = m_context.FindMovementSet(m_movementSetId);
    return m_movementSet.Get();
}

void PathingEntity::SetMovementSetId(std::int32_t id)
{
    if (m_movementSet && m_movementSetId == id)
        return;
    m_movementSetId = id;
    m_movementSet = {};
}

// Speeds are told apart by address, not by value, so callers must pass the shared MoveSpeed
// constants and not copies. A null speed stands the entity without changing the mode parameter.
void PathingEntity::SetAnimMode(const MoveSpeed* speed, float heading)
{
    const config::MovementAnimType* set = LoadMovementSet();
    if (!set)
        return;
    // Slow and Teleport keep the mode the last walk, run or stand gave.
    if (speed == &MoveSpeed::None)
        m_animator->SetAnimModeParameter(0);
    else if (speed == &MoveSpeed::Walk)
        m_animator->SetAnimModeParameter(1);
    else if (speed == &MoveSpeed::Run)
        m_animator->SetAnimModeParameter(2);
    if (speed == &MoveSpeed::None || !speed) {
        PlayStanding();
        return;
    }
    MovingChoice choice;
    choice.speed = speed;
    choice.heading = heading;
    graphics::SceneNode* node = GetNode();
    choice.nodeYaw = node ? MovementYaw(node->localRotation) : 0.0f;
    if (m_facing->GetMode() == FacingTarget::Mode::Entity && m_facing->GetTargetKind() != EntityRef::kNone) {
        if (shared_ptr<SceneObject> target = m_facing->GetTarget(); target && node) {
            const math::Vector3 at = target->GetPosition();
            choice.facingEntity = true;
            // The direction to the target relative to where the node points now, so 0 means that
            // the entity already looks at it.
            choice.targetYawOffset =
                WrapAngle(RouteFacing(at.x - node->localPosition.x, at.z - node->localPosition.z) - choice.nodeYaw);
        }
    }
    choice.turning = m_turning;
    choice.turnPositive = m_turnPositive;
    m_animator->SetBaseSequence(ChooseMovingSequence(*set, choice), false, false);
}

void PathingEntity::PlayStanding()
{
    // Dereferences the set without a test: callers must have loaded it, as SetAnimMode does.
    const config::MovementAnimType& set = *m_movementSet;
    if (m_turning) {
        const std::int32_t turn = m_turnPositive ? set.GetTurnOnSpotA() : set.GetTurnOnSpotB();
        if (turn != -1) {
            m_animator->SetBaseSequence(turn, false, false);
            return;
        }
    }
    const std::int32_t current = m_animator->GetBaseCurrentId();
    const auto& idles = set.GetIdleVariants();
    // Once the current idle has restarted at least once, another pick is made and set even if it
    // is the same sequence. The count is set to 0 first, so the next pick waits for a further
    // restart.
    if (current != -1 && std::find(idles.begin(), idles.end(), current) != idles.end() &&
        m_animator->GetBaseRestartCount() > 0) {
        m_animator->ZeroBaseRestartCount();
        m_animator->SetBaseSequence(set.PickIdleSequence(current), true, true);
        return;
    }
    const std::int32_t idle = set.PickIdleSequence(current);
    // With no idle to play, the base animation stops unless another one is already waiting to
    // start.
    if (idle == -1) {
        if (!m_animator->HasBasePending())
            m_animator->StopBase();
    } else if (idle != current) {
        m_animator->SetBaseSequence(idle, true, true);
    }
}

void PathingEntity::SetMovementOverrides(const std::int32_t (&ids)[4], std::int32_t delay, bool takeStepCount,
                                         std::uint64_t resumeStamp, std::int32_t requestTick, std::int32_t groupId,
                                         bool resume)
{
    // The same four ids again do not queue a new action. The playing sequence's own replay mode
    // decides what the repeat does, and an unknown sequence ignores it.
    if (m_moveOverrides.size() == 4 && std::equal(m_moveOverrides.begin(), m_moveOverrides.end(), ids)) {
        const std::optional<SequenceModes> playing = m_animator->FindSequence(m_animator->GetActionCurrentId());
        if (playing)
            m_animator->ReplayAction(playing->replayMode, requestTick, delay);
        return;
    }
    auto priorityOf = [this](std::int32_t id) -> std::uint32_t {
        if (id == -1)
            return 0;
        const std::optional<SequenceModes> modes = m_animator->FindSequence(id);
        return modes ? static_cast<std::uint32_t>(modes->priority) : 0u;
    };
    std::uint32_t p = 0;
    bool accepted = m_moveOverrides.empty();
    bool anyNew = false;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint32_t h = priorityOf(ids[i]);
        if (ids[i] != -1) {
            anyNew = true;
            p = std::max(p, h);
        }
        // One slot whose new priority equals or exceeds the old one is enough to replace the set.
        // With new priorities 5 and 3 against 6 and 3, slot 0 is refused and slot 1 accepts, which
        // sets p to 3; later slots can raise it again.
        if (!accepted) {
            const std::uint32_t g = priorityOf(m_moveOverrides.size() == 4 ? m_moveOverrides[i] : -1);
            if (h >= g) {
                p = h;
                accepted = true;
            }
        }
    }
    // A refused request leaves the old overrides, the step count and the playing action as they
    // were. A request of four -1 passes this test and stops the action below.
    if (anyNew && !accepted)
        return;
    if (takeStepCount)
        m_stepsAtSequenceStart = static_cast<std::int32_t>(m_follower->GetCount());
    if (!anyNew) {
        m_moveOverrides.clear();
        const std::int32_t stopped = m_animator->StopAction();
        if (stopped != -1)
            OnActionEnded(stopped);
        return;
    }
    // Queues the timing and priority without naming a sequence. The ids are kept in
    // m_moveOverrides, from which UpdateMovement later starts the one that matches the current
    // speed.
    m_animator->QueueAction({delay, resumeStamp, requestTick, groupId, resume, static_cast<std::int32_t>(p)});
    m_moveOverrides.assign(ids, ids + 4);
}

bool PathingEntity::IsMovementHeld() const
{
    return m_animator->HoldsMovement(m_stepsAtSequenceStart) || SpotAnimsHoldMovement();
}

// Reached from the animator's handler and directly where MoveTo or SetMovementOverrides stops an
// action. The overrides are cleared only if the ended sequence is one of them.
void PathingEntity::OnActionEnded(std::int32_t id)
{
    if (std::find(m_moveOverrides.begin(), m_moveOverrides.end(), id) != m_moveOverrides.end())
        m_moveOverrides.clear();
    if (m_forcedMove.IsUnderWay(m_cycle))
        return;
    // A real step still queued means the follower will move the entity on, so the glide is left to
    // it. Otherwise the displayed position jumps to m_position, closing any gap that opened while
    // the action held it.
    if (m_follower->GetCount() > 0 && m_follower->GetNewestStep().moveSpeed != &MoveSpeed::None)
        return;
    JumpGlide(m_position);
    m_follower->HoldFrames() = 0;
}

// ---- Display name and overhead text ----

void PathingEntity::SetTitleTemplate(std::string text, std::uint64_t namePosition)
{
    m_titleTemplate = std::move(text);
    m_titleNamePos = namePosition;
}

void PathingEntity::ShowOverheadText(const std::string& text, std::int32_t colourCode, std::int32_t motionCode)
{
    // The start time comes from the same millisecond clock that UpdateAnimation passes to
    // ExpireOverheadText, so the two can be compared.
    m_overheadText.Set(text, colourCode, motionCode, m_context.GetMilliseconds(), m_context.GetOverheadTextSeconds());
}

}  // namespace kor::game
