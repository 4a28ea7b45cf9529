/*
 * Produces the eye, look-at point and view matrix of a camera made of two replaceable controllers,
 * one for where it stands and one for what it looks at. Update moves both each tick, either along
 * a path, by one of three stepping methods, or through a timed blend; the getters then read the
 * controllers and return false while the one they need is absent or not ready. The recorded modes
 * and the controllers' own modes are stored apart, so code checks both before casting to a
 * concrete controller. View effects are applied last, to the finished matrix.
 */
#include "game/forgeline5/camera/ScriptedCamera.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "content/kx5/LoadResult.h"
#include "core/math/CameraAngles.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/camera/src/CameraSupport.h"

namespace kor::game {

using math::Quaterniond;
using math::Vector3d;
using camera_detail::IsPathLookAtMode;
using camera_detail::ToFloat;

ScriptedCamera::ScriptedCamera(CameraTargetResolver resolver, const CameraClock& clock)
    : m_resolver(std::move(resolver)), m_clock(clock)
{
}

namespace {

// Within 2 units on the circle of 2,048: a request of -1,023 is the angle read back as 1,025.
bool WithinOrbitTolerance(std::int32_t angle, std::int32_t requested)
{
    // The remainder keeps the sign of a negative difference in C++, so 2048 is added and the
    // remainder taken again to land in 0 to 2047. For angle 1 and request 2047 the difference is
    // -2046, which becomes 2 and is accepted across the wrap.
    const std::int32_t difference = ((angle - requested) % 2048 + 2048) % 2048;
    return difference <= 2 || difference >= 2046;
}

}  // namespace

// Gives the position controller as an entity controller, or null. The cast is valid only if the
// controller itself reports mode 1, so the recorded mode alone is not enough; callers must handle
// null.
PositionEntityController* ScriptedCamera::Orbit() const
{
    return m_positionMode == 1 && m_position && m_position->GetMode() == 1
               ? static_cast<PositionEntityController*>(m_position.get())
               : nullptr;
}

bool ScriptedCamera::IsReady() const
{
    return m_lookAt && m_lookAt->IsReady() && m_position && m_position->IsReady();
}

// Zoom narrows the field of view only in position mode 1, the same mode in which GetEyePoint asks
// for the zoomed eye.
float ScriptedCamera::GetFieldOfView() const { return m_positionMode == 1 ? m_fieldOfView / m_zoom : m_fieldOfView; }

double ScriptedCamera::GetFarClip(const CameraDrawDistances* options)
{
    // The result is cached, so the options passed in are ignored until something marks the value
    // stale. A selector outside the table is clamped: 7 reads entry 4, and -1 reads entry 0.
    if (m_farClipStale) {
        m_farClip = options ? options->distances[std::clamp(options->selector, 0, 4)] + 1024.0 : kDefaultFarClip;
        m_farClipStale = false;
    }
    return m_farClip;
}

void ScriptedCamera::SetNearClip(double nearClip)
{
    // Values below 1.0, zero and negatives included, are replaced by the default rather than
    // clamped to 1.0.
    m_nearClip = nearClip < 1.0 ? kDefaultNearClip : nearClip;
    m_farClipStale = true;
}

bool ScriptedCamera::GetEyePoint(Vector3d& out)
{
    if (!m_position || !m_position->IsReady())
        return false;
    if (m_positionMode == 1)
        m_position->GetZoomedPoint(out, m_clock.NowMs(), m_zoom);
    else
        m_position->GetPoint(out, m_clock.NowMs());
    return true;
}

bool ScriptedCamera::GetEyePoint(math::Vector3& out)
{
    Vector3d point;
    if (!GetEyePoint(point))
        return false;
    out = ToFloat(point);
    return true;
}

bool ScriptedCamera::GetLookAtPoint(Vector3d& out)
{
    if (!m_lookAt || !m_lookAt->IsReady())
        return false;
    m_lookAt->GetPoint(out);
    return true;
}

bool ScriptedCamera::GetLookAtPoint(math::Vector3& out)
{
    Vector3d point;
    if (!GetLookAtPoint(point))
        return false;
    out = ToFloat(point);
    return true;
}

bool ScriptedCamera::GetEyeBase(Vector3d& out)
{
    if (!m_position || !m_position->IsReady())
        return false;
    m_position->GetBasePoint(out, m_clock.NowMs());
    return true;
}

bool ScriptedCamera::GetLookAtAnchor(Vector3d& out)
{
    if (!m_lookAt || !m_lookAt->IsReady())
        return false;
    out = m_lookAt->GetAnchor();
    return true;
}

bool ScriptedCamera::GetViewDirection(Vector3d& out)
{
    Vector3d eye;
    Vector3d target;
    if (!IsReady() || !GetEyePoint(eye) || !GetLookAtPoint(target))
        return false;
    out = target - eye;
    out.Normalise();
    return true;
}

// Builds the view matrix in one of two ways: from a stored orientation in look-at mode 3,
// otherwise from the eye and look-at points plus roll. Despite being a getter it can change
// controller state, since pending turns are applied here and may move the position target. When
// not ready it returns false and leaves the output untouched.
bool ScriptedCamera::GetViewMatrix(math::Matrix4& out)
{
    if (!IsReady())
        return false;
    const std::uint64_t now = m_clock.NowMs();
    if (m_lookAtMode == 3 && m_lookAt->GetMode() == 3) {
        auto& orientation = static_cast<LookAtOrientationController&>(*m_lookAt);
        Vector3d base;
        m_position->GetBasePoint(base, now);
        // The orientation controller must be anchored at the current eye base before turns are
        // applied, because the target point read below is taken from it afterwards.
        orientation.SetAnchor(base);
        if (orientation.ApplyTurns() && m_positionMode == 0 && m_position->GetMode() == 0) {
            auto& point = static_cast<PositionPointController&>(*m_position);
            Vector3d target;
            orientation.GetTargetPoint(target);
            // A turn that was applied also gives a mode 0 position controller a new target,
            // keeping its level as it was.
            point.SetScriptTarget(point.GetLevel(), target);
        }
        math::Matrix3 rotation;
        math::QuaternionToMatrix(rotation, orientation.GetTurnState());
        math::Matrix4::FromMatrix3AndTranslation(out, rotation, ToFloat(base));
        // The matrix so far places the camera in the world; its inverse takes world points into
        // the camera's view.
        math::Matrix4Inverse(out);
    } else {
        const double roll = m_position->GetRoll();
        Vector3d dir;
        GetViewDirection(dir);
        // Half of the negated roll goes into a quaternion about the view direction, which tilts
        // the up vector. With no roll the sine is 0 and the cosine 1, so up stays at (0, 1, 0).
        const double s = std::sin(-roll / 2.0);
        Vector3d up;
        math::RotateByQuaternion(up, {0.0, 1.0, 0.0}, {dir.x * s, dir.y * s, dir.z * s, std::cos(-roll / 2.0)});
        // An up vector parallel to the view direction cannot define a sideways axis, as when
        // looking straight up or down without roll, so z takes its place.
        if (std::fabs(Dot(up, dir)) == 1.0)
            up = {0.0, 0.0, 1.0};
        Vector3d eye;
        Vector3d target;
        GetEyePoint(eye);
        m_lookAt->GetPoint(target);
        math::LookAtMatrix(out, eye, target, up);
    }
    m_effects.Apply(out);
    return true;
}

bool ScriptedCamera::GetHeading(double& heading, std::int32_t (&requested)[2]) const
{
    if (!IsReady()) {
        heading = 0.0;
        return false;
    }
    heading = m_position->GetHeading(requested);
    return true;
}

double ScriptedCamera::GetHeadingAngle() const
{
    if (!IsReady())
        return 0.0;
    double angle = m_position->GetHeadingAngle();
    // Shifts a negative angle by a full turn, so minus a quarter turn comes back as three
    // quarters.
    if (angle < 0.0)
        angle += static_cast<double>(2.0f * std::numbers::pi_v<float>);
    return angle;
}

// Reads the orbit's angles back from its quaternion, then prefers the integers last requested if
// they agree within the tolerance. Converting angles to a quaternion and back can shift them
// slightly, and this lets a caller see the numbers it set. Without an orbit the orientation is
// reset, while pitch and yaw are left as the caller had them.
bool ScriptedCamera::GetOrbitAngles(Quaterniond& orientation, std::int32_t& pitch, std::int32_t& yaw)
{
    PositionEntityController* orbit = Orbit();
    if (!orbit) {
        orientation = {};
        return false;
    }
    orientation = orbit->GetTargetOrientation();
    const math::PitchYaw angles = math::PitchYawFromQuaternion(orientation);
    pitch = angles.pitch;
    yaw = angles.yaw;
    std::int32_t requestedPitch = 0;
    std::int32_t requestedYaw = 0;
    if (orbit->TakeRequest(requestedPitch, requestedYaw)) {
        if (WithinOrbitTolerance(pitch, requestedPitch) && WithinOrbitTolerance(yaw, requestedYaw)) {
            pitch = requestedPitch;
            yaw = requestedYaw;
        } else {
            // The orientation has moved away from the request, so the old numbers must not be
            // reported for it.
            orbit->DropRequest();
        }
    }
    return true;
}

bool ScriptedCamera::GetOrbitOrientation(Quaterniond& out) const
{
    const PositionEntityController* orbit = Orbit();
    out = orbit ? orbit->GetTargetOrientation() : Quaterniond{};
    return orbit != nullptr;
}

void ScriptedCamera::SetOrbitOrientation(const Quaterniond& orientation, std::int32_t pitch, std::int32_t yaw)
{
    PositionEntityController* orbit = Orbit();
    // The call has no effect unless the client has control, both controllers are ready and the
    // camera is orbiting an entity; nothing tells the caller that it was ignored.
    if (!IsReady() || !m_clientControl || !orbit)
        return;
    // Orientation and request are set together, because GetOrbitAngles compares one with the
    // other.
    orbit->SetTargetOrientation(orientation, m_clock.NowMs());
    orbit->SetRequest(pitch, yaw);
}

bool ScriptedCamera::GetEyeCoord(CameraCoord& out)
{
    if (!m_position || !m_position->IsReady())
        return false;
    m_position->GetCoord(out, m_clock.NowMs());
    return true;
}

bool ScriptedCamera::GetLookAtCoord(CameraCoord& out)
{
    if (!m_lookAt || !m_lookAt->IsReady())
        return false;
    m_lookAt->GetCoord(out, m_clock.NowMs());
    return true;
}

bool ScriptedCamera::IsPitchClamped() const
{
    const PositionEntityController* orbit = Orbit();
    return orbit && orbit->IsPitchClamped();
}

void ScriptedCamera::SetLookAtMode(std::int32_t mode, bool force)
{
    // Force skips the control check but not the range check. Modes above 6 get past this line and
    // can leave the recorded mode different from the controller's, which is why other methods test
    // both.
    if ((!force && !m_clientControl) || mode < 0)
        return;
    // A mode without a controller class is still recorded; the old controller stays.
    if (mode <= 6)
        m_lookAt = MakeLookAtController(mode);
    m_lookAtMode = mode;
}

void ScriptedCamera::SetPositionMode(std::int32_t mode, bool force)
{
    if ((!force && !m_clientControl) || mode < 0 || mode > 4)
        return;
    // Replaces the controller even if the mode is unchanged, so the state held by the old one is
    // not carried over.
    m_position = MakePositionController(mode);
    m_positionMode = mode;
}

void ScriptedCamera::SetSnapDistances(std::int32_t away, std::int32_t nearby, std::int32_t spring)
{
    m_snapAway = away;
    m_snapNear = nearby;
    m_springSnap = spring;
}

void ScriptedCamera::SetLookAtSpeeds(const Vector3d& maximumSpeed, const Vector3d& acceleration)
{
    m_lookAtMaxSpeed = maximumSpeed;
    m_lookAtAcceleration = acceleration;
}

void ScriptedCamera::SetPositionSpeeds(const Vector3d& maximumSpeed, const Vector3d& acceleration)
{
    m_positionMaxSpeed = maximumSpeed;
    m_positionAcceleration = acceleration;
}

void ScriptedCamera::SetSmoothing(double lookAt, double position)
{
    m_lookAtSmoothing = lookAt;
    m_positionSmoothing = position;
}

void ScriptedCamera::SetGroundFlags(bool lookup, bool keepAbove)
{
    m_groundLookup = lookup;
    m_keepAboveGround = keepAbove;
}

// Runs one tick in a fixed order: link a synced path, work out a shared orientation, move the
// look-at, correct for terrain, move the position, then advance the effects. Terrain comes before
// the position step so that the step already heads for the corrected target.
void ScriptedCamera::Update(float dt, const WorldGroundQuery* ground, const WorldTileFlags* tiles,
                            std::int32_t viewHeight, std::int32_t viewWidth)
{
    const std::uint64_t now = m_clock.NowMs();
    if (m_lookAtMode == 5 && m_lookAt && m_lookAt->GetMode() == 5)
        static_cast<LookAtPathSyncController&>(*m_lookAt).Link(m_position);
    Quaterniond orientation;
    if (m_lookAtMode != 3 && IsReady()) {
        Vector3d l;
        Vector3d p;
        m_lookAt->GetPoint(l);
        m_position->GetPoint(p, now);
        const Vector3d axis = Cross(l, p);
        // The cross product and the length product plus dot product form an unnormalised
        // quaternion that turns one vector onto the other. For l = (1, 0, 0) and p = (0, 0, 1) it
        // is (0, -1, 0, 1), a quarter turn about negative y. It is computed before either
        // controller moves, so both steps use the same one.
        const Quaterniond arc{axis.x, axis.y, axis.z, l.Length() * p.Length() + Dot(l, p)};
        // Opposite vectors, or one of zero length, give a quaternion of zeros that cannot be
        // normalised; the default orientation is then kept.
        if (math::QuaternionDot(arc, arc) > 0.0)
            orientation = math::QuaternionNormalised(arc);
    }
    if (m_lookAt)
        UpdateLookAt(now, dt, orientation);
    if (m_position) {
        if (m_positionMode == 1) {
            if (PositionEntityController* orbit = Orbit())
                orbit->AvoidTerrain(ground, tiles, m_keepAboveGround, m_groundLookup, now);
        } else if (m_positionMode == 0) {
            KeepPointAboveGround(ground, tiles);
        }
    }
    if (m_position)
        UpdatePosition(now, dt, ground, tiles, orientation, viewHeight, viewWidth);
    m_effects.Update(dt);
}

void ScriptedCamera::KeepPointAboveGround(const WorldGroundQuery* ground, const WorldTileFlags* tiles)
{
    // The recorded mode was checked by the caller; the controller's own mode is checked here
    // because the cast below depends on it.
    if (!ground || !m_keepAboveGround || m_position->GetMode() != 0 || !m_position->IsReady())
        return;
    auto& point = static_cast<PositionPointController&>(*m_position);
    if (!point.StaysAboveGround())
        return;
    // A reference into the controller, so raising y here changes the target that the next position
    // step moves towards.
    Vector3d& target = point.Target();
    const auto x = static_cast<std::int32_t>(target.x);
    const auto z = static_cast<std::int32_t>(target.z);
    // Tiles are 512 units wide, so x = 1300 falls in tile 2. With no tile data the flags are -1,
    // which has every bit set and would pass as a bridge, hence the explicit test against -1
    // below.
    const std::int32_t flags = tiles ? tiles->GetTileFlags(1, x / 512, z / 512) : -1;
    // On a bridge tile the ground is looked up one level higher.
    const std::int32_t level = point.GetLevel() + (flags != -1 && (flags & WorldTileFlags::kBridge) != 0 ? 1 : 0);
    std::int32_t height = 0;
    // The target is raised to at least 512 above the ground and is not lowered: with ground at
    // 300, a target at 700 becomes 812 and one at 900 stays. If the height is not ready the target
    // is left alone.
    if (ground->GetGroundHeight(height, level, x, z, m_groundLookup ? 1 : 0, 0).IsReady() && target.y < height + 512)
        target.y = height + 512;
}

// Advances the look-at by the movement kind, which the position shares. The motion struct points
// at the controller's own values, so the step functions update the controller directly, and its
// pointers must be filled in first. An unlisted kind leaves the point still.
void ScriptedCamera::MoveLookAtPoint(float dt, const Quaterniond& orientation, LookAtMotion& m)
{
    switch (m_movementKind) {
    case 0:
        StepTowardsTarget(dt, *m.current, *m.target, *m.velocity, m_lookAtAcceleration, m_lookAtMaxSpeed, m_snapAway,
                          m_snapNear);
        break;
    case 1:
        StepTowardsTargetLocal(dt, *m.current, orientation, *m.target, *m.velocity, m_lookAtAcceleration,
                               m_lookAtMaxSpeed, m_speedReferenceDistance, m_speedReferenceFactor, m_snapAway,
                               m_snapNear);
        break;
    case 2:
        // The spring uses stiffness and damping in place of the speed limits, and has its own snap
        // distance for settling.
        StepSpring(dt, *m.current, orientation, *m.target, *m.velocity, m_lookAtStiffness, m_lookAtDamping,
                   m_snapAway, m_springSnap);
        break;
    default: break;
    }
}

// Mirrors MoveLookAtPoint with the position's own speeds, stiffness and damping; the snap
// distances and speed reference are common to both, so changing them affects both movements.
void ScriptedCamera::MovePositionPoint(float dt, const Quaterniond& orientation, PositionMotion& m)
{
    switch (m_movementKind) {
    case 0:
        StepTowardsTarget(dt, *m.current, *m.target, *m.velocity, m_positionAcceleration, m_positionMaxSpeed,
                          m_snapAway, m_snapNear);
        break;
    case 1:
        StepTowardsTargetLocal(dt, *m.current, orientation, *m.target, *m.velocity, m_positionAcceleration,
                               m_positionMaxSpeed, m_speedReferenceDistance, m_speedReferenceFactor, m_snapAway,
                               m_snapNear);
        break;
    case 2:
        StepSpring(dt, *m.current, orientation, *m.target, *m.velocity, m_positionStiffness, m_positionDamping,
                   m_snapAway, m_springSnap);
        break;
    default: break;
    }
}

bool ScriptedCamera::BlendPoint(std::uint64_t now, std::uint64_t start, std::uint32_t duration,
                                const Vector3d& origin, const Vector3d& destination, Vector3d& shown) const
{
    // Times are unsigned, so a start later than now would wrap to a huge elapsed time; it is
    // treated as zero instead.
    const std::uint64_t elapsed = now > start ? now - start : 0;
    // A zero duration fails this test, so it goes straight to the destination and the division
    // below is not reached.
    if (elapsed < duration) {
        const double g = static_cast<double>(duration - elapsed) / duration;
        // The remaining fraction is cubed, so movement starts fast and settles gently. Halfway
        // through, g is 0.5 and the point has covered 1 - 0.125 = 0.875 of the distance.
        shown = origin + (destination - origin) * (1.0 - g * g * g);
        return false;
    }
    shown = destination;
    return true;
}

void ScriptedCamera::EndBlend()
{
    m_positionBlendOrigin = {};
    m_lookAtBlendOrigin = {};
    m_blending = false;
}

void ScriptedCamera::UpdateLookAt(std::uint64_t now, float dt, const Quaterniond& orientation)
{
    // Path controllers advance themselves, so stepping and blending are both skipped for them.
    if (IsPathLookAtMode(m_lookAtMode)) {
        m_lookAt->Advance(dt, TickSeconds(), m_lookAtMaxSpeed, m_lookAtAcceleration);
        return;
    }
    LookAtMotion motion;
    if (!m_lookAt->GetMotionState(motion))
        return;
    if (!m_blending) {
        MoveLookAtPoint(dt, orientation, motion);
        return;
    }
    Vector3d destination;
    // The destination is read afresh each tick, so the blend keeps heading for a target that
    // moves.
    m_lookAt->GetTargetPoint(destination);
    Vector3d shown;
    const bool ended =
        BlendPoint(now, m_lookAtBlendStart, m_lookAtBlendDuration, m_lookAtBlendOrigin, destination, shown);
    Vector3d offset;
    m_lookAt->GetOffset(offset);
    // The blended point includes the offset, while the anchor is stored without it. For a shown x
    // of 100 and an offset of 30, the anchor is set to 70.
    m_lookAt->SetAnchor(shown - offset);
    if (ended)
        EndBlend();
}

void ScriptedCamera::UpdatePosition(std::uint64_t now, float dt, const WorldGroundQuery*, const WorldTileFlags*,
                                    const Quaterniond& orientation, std::int32_t, std::int32_t)
{
    if (m_position->IsPath()) {
        m_position->Advance(dt, TickSeconds(), m_positionMaxSpeed, m_positionAcceleration);
        return;
    }
    PositionMotion motion;
    // Smoothing and the tick length are passed in while the motion state is fetched, and a false
    // result skips the blend as well as the normal step.
    if (!m_position->GetMotionState(motion, m_positionSmoothing, dt))
        return;
    if (!m_blending) {
        MovePositionPoint(dt, orientation, motion);
        return;
    }
    Vector3d destination;
    m_position->GetTargetPoint(destination);
    Vector3d shown;
    const bool ended =
        BlendPoint(now, m_positionBlendStart, m_positionBlendDuration, m_positionBlendOrigin, destination, shown);
    Vector3d offset;
    m_position->GetOffset(offset);
    // An orbit's offset turns with its orientation, so it is rotated the same way before being
    // subtracted; using it unrotated would put the anchor in the wrong place for any other
    // orientation than the identity.
    if (m_position->GetMode() == 1)
        math::RotateByQuaternion(offset, offset,
                                 static_cast<PositionEntityController&>(*m_position).GetTargetOrientation());
    m_position->SetAnchor(shown - offset);
    if (ended)
        EndBlend();
}

// Starts moving the view from the given eye and look-at points to wherever the controllers aim.
// Both halves share one start time and one length, so they follow the same curve. Running effects
// are cleared.
void ScriptedCamera::BeginBlend(const Vector3d& positionFrom, const Vector3d& lookAtFrom, std::uint64_t now)
{
    m_positionBlendOrigin = positionFrom;
    m_lookAtBlendOrigin = lookAtFrom;
    m_positionBlendStart = now;
    m_lookAtBlendStart = now;
    m_positionBlendDuration = kBlendMs;
    m_lookAtBlendDuration = kBlendMs;
    m_blending = true;
    m_effects.Clear();
}

void ScriptedCamera::SetPositionEntity(const std::shared_ptr<CameraTarget>& entity, const Vector3d& offset,
                                       std::int32_t pitch, std::int32_t yaw, bool turnWithEntity,
                                       std::int32_t spareTime, std::int32_t transitionTime)
{
    // An existing orbit controller is reused; otherwise one is created, and the mode is recorded
    // with it because Orbit needs both to match before it returns the controller used below.
    // Unlike SetPositionMode, this does not check for client control.
    if (!Orbit()) {
        m_position = MakePositionController(1);
        m_positionMode = 1;
    }
    PositionEntityController* orbit = Orbit();
    orbit->Follow(entity, offset, math::QuaternionFromPitchYaw(pitch, yaw), turnWithEntity, spareTime,
                  transitionTime, m_clock.NowMs());
    // The request is kept in the 2,048ths the orbit angles are reported in.
    orbit->SetRequest((pitch & 0x3FFF) >> 3, (yaw & 0x3FFF) >> 3);
}

void ScriptedCamera::RefreshTrackedEntities()
{
    // The look-at is refreshed only once it is ready, whereas an orbit is refreshed whenever there
    // is one.
    if (m_lookAtMode == 1 && m_lookAt && m_lookAt->GetMode() == 1 && m_lookAt->IsReady())
        static_cast<LookAtEntityController&>(*m_lookAt).Refresh(m_resolver);
    if (PositionEntityController* orbit = Orbit())
        orbit->Refresh(m_resolver);
}

void ScriptedCamera::TakePathEvents(std::vector<std::int32_t>& out)
{
    // Both controllers share one output list, but a call that gets look-at events stops there
    // without asking the position controller.
    if (m_lookAt && m_lookAt->TakeEvents(out))
        return;
    if (m_position)
        m_position->TakeEvents(out);
}

}  // namespace kor::game
