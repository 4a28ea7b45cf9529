/*
 * Runs the player's camera on top of ScriptedCamera by switching between modes: following an
 * entity, moving to a point, running along splines and blending between views. The public calls
 * set m_mode and put suitable controllers in place; UpdateLookAt and UpdatePosition then choose
 * the motion for the frame by mode. Leaving the follow mode for a scripted move saves the
 * controller it replaces, and SetFocusEntity can bring it back. Key presses build up impulses that
 * turn the orbit, and the eye's distance depends on view height and pitch.
 */
#include "game/forgeline5/camera/GameCamera.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/math/CameraAngles.h"
#include "game/forgeline5/camera/src/CameraSupport.h"

namespace kor::game {

using math::Quaterniond;
using math::Vector3d;
using camera_detail::IsPathLookAtMode;

namespace {

// In radians, 22.5 and 67.5 degrees below the horizontal.
constexpr double kLowPitch = 0.3926991;
constexpr double kHighPitch = 1.1780972;

// The view-height share 0..100 between the 334 and 434 pixel views.
std::int32_t HeightShare(std::int32_t viewHeight) { return std::clamp(viewHeight - 334, 0, 100); }

}  // namespace

GameCamera::GameCamera(CameraTargetResolver resolver, const CameraClock& clock)
    : ScriptedCamera(std::move(resolver), clock), m_defaultOrbit(math::QuaternionFromPitchYaw(1024, 8192))
{
    m_lookAtSmoothing = 1.0;
    m_positionSmoothing = 1.0;
}

bool GameCamera::IsReady() const { return ScriptedCamera::IsReady(); }

// Converts degrees to radians and returns half the vertical angle: 90 gives about 0.785.
float GameCamera::GetFieldOfView() const { return m_verticalFov * 0.017453292f * 0.5f; }

float GameCamera::GetAspectRatio() const
{
    // A height of 0 has no ratio, so 1 is returned instead of dividing by it.
    return m_viewHeight > 0 ? static_cast<float>(m_viewWidth) / static_cast<float>(m_viewHeight) : 1.0f;
}

void GameCamera::Press(double& impulse, bool& key, double limit)
{
    if (!HasClientControl() || (m_mode != kFollow && m_mode != kHeldFollowBlend) || key)
        return;
    key = true;
    // Each accepted press closes half the gap to the limit: with 24 the impulse goes from 0 to 12,
    // then 18. The key flag blocks further presses until ApplyRotationImpulses clears it.
    impulse += (limit - impulse) * 0.5;
}

void GameCamera::ResetRotationImpulses()
{
    m_pitchImpulse = 0.0;
    m_yawImpulse = 0.0;
    m_pitchKey = false;
    m_yawKey = true;
}

void GameCamera::ApplyRotationImpulses(std::uint64_t now)
{
    if ((m_mode != kFollow && m_mode != kHeldFollowBlend) || !IsReady())
        return;
    PositionEntityController* orbit = Orbit();
    if (!orbit)
        return;
    // After a frame with a press the impulse keeps its size; later frames halve it until it falls
    // below 1. From 12 it goes 6, 3, 1.5 and then 0.
    const auto settle = [](double& impulse, bool& key) {
        if (key) {
            key = false;
            return;
        }
        impulse *= 0.5;
        if (std::fabs(impulse) < 1.0)
            impulse = 0.0;
    };
    // Yaw goes first, and pitch waits until the yaw impulse has died out. An impulse of 12 turns
    // the orbit by 12 / 600 = 0.02 radians per frame.
    if (m_yawImpulse != 0.0) {
        orbit->RotateOrbit(math::QuaternionFromAxisAngle({0.0, 1.0, 0.0}, m_yawImpulse / 600.0), now);
        settle(m_yawImpulse, m_yawKey);
        return;
    }
    // Pitch keys act on every frame without a yaw turn, as yaw keys do.
    m_yawKey = false;
    if (m_pitchImpulse == 0.0) {
        m_pitchKey = false;
        return;
    }
    // Pitch turns about the orbit's own sideways axis, so x is rotated by the orientation the
    // orbit is heading for.
    Vector3d axis;
    math::RotateByQuaternion(axis, {1.0, 0.0, 0.0}, orbit->GetTargetOrientation());
    orbit->RotateOrbit(math::QuaternionFromAxisAngle(axis, m_pitchImpulse / 600.0), now);
    settle(m_pitchImpulse, m_pitchKey);
}

void GameCamera::MoveTo(double x, double z, double y, std::int32_t moveSpeed, std::int32_t moveShare, bool force,
                        const Vector3d& start)
{
    if (!IsReady())
        return;
    // Only the follow controller is worth restoring; a second move in a row must not replace it
    // with a scripted one.
    if (m_mode == kFollow)
        m_savedPosition = m_position;
    // A move without a turn: a look-at that follows an entity turns from where it looks now (its
    // reference is never set otherwise, and the turn would start at the world's origin).
    if (m_mode != kMoveTo)
        if (auto* entity = dynamic_cast<LookAtEntityController*>(m_lookAt.get()))
            entity->Reference() = entity->Anchor();
    if (m_positionMode != 0)
        SetPositionMode(0, force);
    // The mode change may not have produced a point controller, and the cast below is valid only
    // for mode 0.
    if (!m_position || m_position->GetMode() != 0)
        return;
    auto& point = static_cast<PositionPointController&>(*m_position);
    // The parameters arrive as x, z, y, while the vector is x, y, z.
    point.SetScriptTarget(0, {x, y, z});
    // Only a forced move with a share of 100 or more starts at its target; the others begin at
    // start and are moved by StepEyeToTarget.
    point.Current() = force && moveShare > 99 ? point.Target() : start;
    m_moveSpeed = moveSpeed;
    m_moveShare = moveShare;
    m_mode = kMoveTo;
}

void GameCamera::TurnTo(double x, double z, double y, std::int32_t turnRate, std::int32_t turnShare, bool force,
                        const Vector3d& start)
{
    if (!IsReady())
        return;
    // Saved before SetLookAtMode replaces the controller, for SetFocusEntity to restore.
    if (m_mode == kFollow)
        m_savedLookAt = m_lookAt;
    if (m_lookAtMode != 0)
        SetLookAtMode(0, force);
    if (!m_lookAt || m_lookAt->GetMode() != 0)
        return;
    auto& point = static_cast<LookAtPointController&>(*m_lookAt);
    const Vector3d target{x, y, z};
    point.SetScriptTarget(0, target);
    // With a share of 100 or more the turn is already complete, so the reference starts on the
    // target.
    point.Reference() = turnShare < 100 ? start : target;
    m_turnRate = turnRate;
    m_turnShare = turnShare;
    m_mode = kMoveTo;
}

void GameCamera::SetFocusEntity(const std::shared_ptr<CameraTarget>& entity, bool restore)
{
    const std::uint64_t now = GetClock().NowMs();
    // A saved controller wins. Next, one that already follows this entity is kept with its state,
    // and only otherwise is one retargeted or created.
    if (restore && m_savedLookAt) {
        m_lookAt = m_savedLookAt;
    } else if (!(m_lookAt && m_lookAt->GetMode() == 1 && m_lookAt->GetEntity() == entity)) {
        if (m_lookAtMode == 1 && m_lookAt && m_lookAt->GetMode() == 1) {
            auto& follow = static_cast<LookAtEntityController&>(*m_lookAt);
            Vector3d offset;
            // The offset is read back first so that switching to another entity keeps the current
            // one.
            follow.GetOffset(offset);
            follow.SetTarget(entity, offset, false);
        } else if (HasClientControl()) {
            SetLookAtMode(1, true);
            static_cast<LookAtEntityController&>(*m_lookAt).SetTarget(entity, m_lookAtOffset, false);
        }
    }
    if (restore && m_savedPosition) {
        m_position = m_savedPosition;
    } else if (!(m_position && m_position->GetMode() == 1 && m_position->GetEntity() == entity)) {
        PositionEntityController* orbit = Orbit();
        // These defaults serve a new orbit; an existing one passes on its own orientation and
        // offset, so the view angle survives a change of entity.
        Quaterniond orientation = m_defaultOrbit;
        Vector3d offset = m_eyeOffset;
        if (orbit) {
            orientation = orbit->GetTargetOrientation();
            orbit->GetOffset(offset);
        } else if (HasClientControl()) {
            SetPositionMode(1, true);
            orbit = Orbit();
        }
        if (orbit) {
            orbit->Follow(entity, offset, orientation, false, 200, 100, now);
            orbit->DropRequest();
        }
    }
    m_savedLookAt.reset();
    m_savedPosition.reset();
    m_heldEntity.reset();
    // The mode is set to kFollow here, so callers that want a blend must set theirs after this
    // call.
    m_mode = kFollow;
}

void GameCamera::CaptureBlend(std::uint64_t now)
{
    // Both controllers must exist; HoldFocusWithBlend checks IsReady before it calls this.
    Vector3d eye;
    Vector3d lookAt;
    m_position->GetPoint(eye, now);
    m_lookAt->GetPoint(lookAt);
    BeginBlend(eye, lookAt, now);
}

void GameCamera::RefocusWithBlend(const std::shared_ptr<CameraTarget>& entity, std::uint64_t now)
{
    if (!IsReady())
        return;
    // The old view has to be measured before SetFocusEntity swaps the controllers.
    Vector3d eye;
    Vector3d lookAt;
    m_position->GetPoint(eye, now);
    m_lookAt->GetPoint(lookAt);
    BeginBlend(eye, lookAt, now);
    SetFocusEntity(entity, true);
    PositionMotion position;
    // The new controllers start from the old eye and look-at points, so they move on from the
    // present view instead of jumping.
    if (m_position && m_position->GetMotionState(position, std::numeric_limits<double>::quiet_NaN(), 0.0f))
        *position.current = eye;
    LookAtMotion look;
    if (m_lookAt && m_lookAt->GetMotionState(look)) {
        *look.reference = lookAt;
        *look.current = lookAt;
    }
    m_mode = kFollowBlend;
}

void GameCamera::HoldFocusWithBlend(const std::shared_ptr<CameraTarget>& entity, std::uint64_t now)
{
    if (!IsReady())
        return;
    CaptureBlend(now);
    SetFocusEntity(entity, false);
    // SetFocusEntity clears m_heldEntity, so it is stored afterwards. Unlike kFollowBlend, this
    // mode does not turn into kFollow when the blend ends.
    m_heldEntity = entity;
    m_mode = kHeldFollowBlend;
}

void GameCamera::SetSplines(const KeyframeSpline& position, double positionStart, double positionEnd,
                            const KeyframeSpline& lookAt, double lookAtStart, double lookAtEnd)
{
    m_mode = kPath;
    auto positionPath = std::make_shared<PositionSplineController>(4, 3);
    positionPath->Path().AppendSpline(position, 0.0f, positionStart, positionEnd);
    m_position = std::move(positionPath);
    // The stored mode is kept equal to the one given to the controller, because other code here
    // picks its branch by either.
    m_positionMode = 4;
    auto lookAtPath = std::make_shared<LookAtSplineController>(6, 3);
    lookAtPath->Path().AppendSpline(lookAt, 0.0f, lookAtStart, lookAtEnd);
    m_lookAt = std::move(lookAtPath);
    m_lookAtMode = 6;
}

bool GameCamera::TakePathFinished()
{
    // Reading clears the flag, but UpdatePosition sets it again on each update while the path
    // stays at its end.
    const bool finished = m_pathFinished;
    m_pathFinished = false;
    return finished;
}

void GameCamera::AddShake(std::int32_t id, std::int32_t amplitude, std::int32_t frequency, std::int32_t phase,
                          std::int32_t noise)
{
    // A shake with the same id replaces the former one, and its id is also the channel it acts on.
    Effects().GetOrAdd(id) =
        std::make_shared<CameraShake>(id, static_cast<float>(amplitude), static_cast<float>(frequency),
                                      static_cast<float>(phase), static_cast<float>(noise), Random());
}

void GameCamera::SetFollowHeight(std::int32_t height)
{
    m_followHeight = height;
    // Eye and look-at point share the height; the follow distance offsets only the eye, along z.
    m_eyeOffset = {0.0, static_cast<double>(height), static_cast<double>(m_followDistance)};
    m_lookAtOffset = {0.0, static_cast<double>(height), 0.0};
}

void GameCamera::SetFollowDistance(std::int32_t distance)
{
    m_followDistance = distance;
    m_eyeOffset = {0.0, static_cast<double>(m_followHeight), static_cast<double>(distance)};
}

void GameCamera::SetZoomRange(std::int32_t minimum, std::int32_t maximum)
{
    m_zoomMinimum = minimum;
    m_zoomMaximum = maximum;
}

void GameCamera::SetFieldOfViewRange(float minimum, float maximum)
{
    m_fovMinimum = minimum;
    m_fovMaximum = maximum;
}

void GameCamera::SetFieldOfViewLimits(float a, float b, float c, float d)
{
    // A first limit of 0 switches limiting off through -1, which SetViewSize tests. New limits
    // take effect at the next SetViewSize.
    if (a == 0.0f) {
        std::fill(std::begin(m_limits), std::end(m_limits), -1.0f);
        return;
    }
    m_limits[0] = a;
    m_limits[1] = b;
    m_limits[2] = c;
    m_limits[3] = d;
}

void GameCamera::SetViewSize(std::int32_t height, std::int32_t width)
{
    m_viewWidth = width;
    m_viewHeight = height;
    // Between the two view heights the angle is interpolated: with a range of 30 to 50, height 384
    // has share 50 and gives 40.
    const auto t = static_cast<float>(HeightShare(height));
    m_verticalFov = m_fovMinimum + (m_fovMaximum - m_fovMinimum) * t / 100.0f;
    // The given size is already stored, and stopping here avoids dividing by zero below.
    if (height <= 0 || width <= 0)
        return;
    const auto h = static_cast<float>(height);
    const auto w = static_cast<float>(width);
    m_horizontalFov = m_verticalFov * w / h;
    if (m_limits[0] == -1.0f)
        return;
    const float pillarbox = m_limits[0];
    const float letterbox = m_limits[1];
    const float horizontalMinimum = m_limits[2];
    const float horizontalMaximum = m_limits[3];
    if (m_horizontalFov < horizontalMinimum) {
        m_horizontalFov = horizontalMinimum;
        m_verticalFov = horizontalMinimum * h / w;
        // Too narrow: at 400 by 800 with vertical 40 the horizontal angle is 20. A minimum of 30
        // needs vertical 60; with letterbox 45 that is more than 2 off, so the view becomes 45 *
        // 400 / 30 = 600 high. Clearing the lowest bit keeps the size even.
        if (std::fabs(m_verticalFov - letterbox) > 2.0f && horizontalMinimum > 0.0f) {
            m_verticalFov = letterbox;
            m_viewHeight = std::min(height, static_cast<std::int32_t>(letterbox * w / horizontalMinimum) & ~1);
        }
    }
    if (m_horizontalFov > horizontalMaximum) {
        m_horizontalFov = horizontalMaximum;
        m_verticalFov = horizontalMaximum * h / w;
        // Too wide: at 1500 by 500 with a maximum of 90 the vertical angle falls to 30. With
        // pillarbox 36 it is set to 36 and the view narrows to 90 * 500 / 36 = 1250.
        if (std::fabs(m_verticalFov - pillarbox) > 2.0f && pillarbox > 0.0f) {
            m_verticalFov = pillarbox;
            m_viewWidth = std::min(width, static_cast<std::int32_t>(horizontalMaximum * h / pillarbox) & ~1);
        }
    }
}

void GameCamera::LimitLookAtPitch(const Vector3d& eye, Vector3d& point) const
{
    const double v = eye.y - point.y;
    const double dx = eye.x - point.x;
    const double dz = eye.z - point.z;
    const double w = std::sqrt(dx * dx + dz * dz);
    // The angle at which the eye looks down on the point. Only the point is moved: 10 below and
    // 100 away is too flat, so it drops to about 41.4 below the eye.
    const double a = std::atan(v / w);
    if (a < kLowPitch) {
        point.y = eye.y - std::tan(kLowPitch) * w;
    } else if (a > kHighPitch) {
        // With the point straight below the eye, changing its height would not change the angle,
        // so it is pushed sideways along z until the pitch is 67.5 degrees.
        if (w != 0.0)
            point.y = eye.y - std::tan(kHighPitch) * w;
        else
            point.z = eye.z + std::tan(0.39269912) * v;
    }
}

void GameCamera::UpdateLookAt(std::uint64_t now, float dt, const Quaterniond& orientation)
{
    // Paths move by themselves, so neither easing nor the pitch limit is applied to them.
    if (m_mode == kPath || IsPathLookAtMode(m_lookAtMode)) {
        m_lookAt->Advance(dt, TickSeconds(), LookAtMaximumSpeed(), LookAtAcceleration());
        return;
    }
    LookAtMotion look;
    if (!m_lookAt->GetMotionState(look))
        return;
    if (m_mode != kMoveTo) {
        ScriptedCamera::UpdateLookAt(now, dt, orientation);
        // Once the blend has run out the camera is simply following. UpdatePosition makes the same
        // check, so whichever sees it first changes the mode.
        if (m_mode == kFollowBlend && !IsBlending())
            m_mode = kFollow;
        return;
    }
    PositionMotion eye;
    if (!m_position || !m_position->GetMotionState(eye, PositionSmoothing(), dt))
        return;
    // The turn works on the reference and the limit only on the copy in current, so limiting the
    // pitch does not disturb the turn's progress.
    TurnTowards(*eye.current, *look.reference, *look.target, m_turnRate, m_turnShare);
    *look.current = *look.reference;
    LimitLookAtPitch(*eye.current, *look.current);
}

void GameCamera::StepEyeToTarget(PositionMotion& motion) const
{
    if (m_moveShare >= 100) {
        *motion.current = *motion.target;
        return;
    }
    const auto stepAxis = [this](double& current, double target) {
        const double d = target - current;
        if (d == 0.0)
            return;
        // A share in thousandths plus a fixed speed: share 50, speed 10 and a gap of 200 give 10 +
        // 10 = 20.
        const double step = m_moveShare * d / 1000.0 + (d > 0.0 ? m_moveSpeed : -m_moveSpeed);
        // A step that would reach or pass the target, or that points away from it, ends on the
        // target.
        if (std::fabs(step) >= std::fabs(d) || (step > 0.0) != (d > 0.0))
            current = target;
        else
            current += step;
    };
    // Each axis arrives on its own, so the eye need not follow a straight line.
    stepAxis(motion.current->x, motion.target->x);
    stepAxis(motion.current->y, motion.target->y);
    stepAxis(motion.current->z, motion.target->z);
}

void GameCamera::UpdatePosition(std::uint64_t now, float dt, const WorldGroundQuery* ground,
                                const WorldTileFlags* tiles, const Quaterniond& orientation,
                                std::int32_t viewHeight, std::int32_t viewWidth)
{
    if (m_mode == kPath || m_position->IsPath()) {
        m_position->Advance(dt, TickSeconds(), PositionMaximumSpeed(), PositionAcceleration());
        CameraPath* path = m_position->GetPath();
        if (path && path->IsFinished())
            m_pathFinished = true;
        return;
    }
    // Rotations are applied before the motion state is fetched, so the eye already moves towards
    // the turned orbit in this frame.
    ApplyRotationImpulses(now);
    PositionMotion motion;
    if (m_position->GetMotionState(motion, PositionSmoothing(), dt)) {
        if (m_mode == kMoveTo) {
            StepEyeToTarget(motion);
        } else {
            ScriptedCamera::UpdatePosition(now, dt, ground, tiles, orientation, viewHeight, viewWidth);
            if (m_mode == kFollowBlend && !IsBlending())
                m_mode = kFollow;
        }
    }
    // The mode is tested again because the update above may have changed it.
    if (m_mode != kFollow && m_mode != kHeldFollowBlend && m_mode != kFollowBlend)
        return;
    PositionEntityController* orbit = Orbit();
    if (!orbit)
        return;
    // The view height picks a zoom between the two bounds, in whole numbers.
    const std::int32_t zoom = m_zoomMinimum + (m_zoomMaximum - m_zoomMinimum) * HeightShare(viewHeight) / 100;
    // fmod keeps the sign of its argument, so negative angles are lifted into the range from 0 to
    // a full turn.
    double pitch = std::fmod(orbit->GetPitchAngle(), 2.0 * std::numbers::pi);
    if (pitch < 0.0)
        pitch += 2.0 * std::numbers::pi;
    const std::int32_t units = static_cast<std::int32_t>(pitch * 16384.0 / (2.0 * std::numbers::pi)) >> 3;
    // A steeper pitch moves the eye further out: 0.4 radians is 1043 of 16384 per turn, or 130
    // after the shift, and with zoom 256 the distance is 256 * 330 * 12 / 256 = 3960. This takes
    // the place of the z in m_eyeOffset.
    orbit->SetOffsetNow({m_eyeOffset.x, m_eyeOffset.y, static_cast<double>(zoom * (units + 200) * 12 / 256)});
}

}  // namespace kor::game
