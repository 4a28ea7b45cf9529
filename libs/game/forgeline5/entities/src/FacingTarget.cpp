/*
 * Turns an entity towards another entity, a coordinate or a plain angle, a fixed amount per step.
 * Set names a target, Resolve finds the object behind the id, Update picks what to face and starts
 * the Rotator, and GetOrientation moves the turn on by one step and returns the result. The target
 * is held weakly, so it can vanish at any time; the other requests are then considered.
 */
#include "game/forgeline5/entities/FacingTarget.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/route/RouteFollower.h"

#include <cmath>

namespace kor::game {
namespace {

bool Same(const math::Vector3& a, const math::Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

math::Vector3 Minus(const math::Vector3& a, const math::Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The yaw that faces from own to point (0 when they share x and z).
float YawTowards(const math::Vector3& own, const math::Vector3& point)
{
    return RouteFacing(point.x - own.x, point.z - own.z);
}

math::Quaternion Slerp(const math::Quaternion& a, math::Quaternion b, float t)
{
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation; flipping the sign takes the shorter way
    // round.
    if (dot < 0.0f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        dot = -dot;
    }
    float wa = 1.0f - t, wb = t;
    // For nearly equal rotations the sine gets close to 0 and the division would break down, so
    // plain linear weights are kept.
    if (dot < 0.9995f) {
        const float theta = std::acos(dot), s = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    math::Quaternion out{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
    const float length = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z + out.w * out.w);
    if (length > 0.0f)
        out = {out.x / length, out.y / length, out.z / length, out.w / length};
    return out;
}

}  // namespace

void Rotator::Start(const math::Quaternion& from, float speed)
{
    m_start = m_target = from;
    m_speed = speed;
    m_steps = m_step = 0;
    m_started = true;
}

void Rotator::TurnTo(float yaw)
{
    // Read before the step counters are reset, so a new aim in the middle of a turn continues from
    // the present pose without a jump.
    m_start = Current();
    math::EulerToQuaternion(m_target, yaw, 0.0f, 0.0f);
    const float dot = std::fabs(m_start.x * m_target.x + m_start.y * m_target.y + m_start.z * m_target.z + m_start.w * m_target.w);
    // Rounding can push the dot product just above 1, where acos has no result. The speed is in
    // radians per step: a quarter turn of 1.571 at 0.2 needs ceil(7.85) = 8 steps.
    const float angle = 2.0f * std::acos(std::fmin(dot, 1.0f));
    m_step = 0;
    m_steps = m_speed > 0.0f ? static_cast<std::int32_t>(std::ceil(angle / m_speed)) : 0;
    if (m_steps == 0)
        m_start = m_target;
}

math::Quaternion Rotator::Current() const
{
    return m_steps == 0 ? m_target : Slerp(m_start, m_target, static_cast<float>(m_step) / static_cast<float>(m_steps));
}

math::Quaternion Rotator::Advance()
{
    if (m_step < m_steps)
        ++m_step;
    return Current();
}

void FacingTarget::Set(std::int32_t id, std::uint8_t kind)
{
    if (id == m_targetId && kind == m_targetKind)
        return;
    // Forgetting the old object makes the next Resolve look up the new id. Setting the same target
    // again keeps it.
    m_target = weak_ptr<SceneObject>();
    m_targetId = id;
    m_targetKind = kind;
}

void FacingTarget::Resolve(const NpcList& npcs)
{
    // Looks again on each call until the object exists, and again after it has gone.
    if (m_targetKind == EntityRef::kNone || m_target.Lock())
        return;
    if (m_targetKind == 2) {
        if (m_targetId >= 1 && m_targetId <= 2047)
            m_target = npcs.Host().FindPlayer(m_targetId);
    } else if (m_targetKind == 1) {
        m_target = shared_ptr<SceneObject>(npcs.Find(m_targetId));
    }
}

void FacingTarget::FaceTowards(const math::Vector3& own, const math::Quaternion& orientation, const math::Vector3& point)
{
    const float speed = m_turnRate * m_speedFactor;
    m_rotator.Start(orientation, speed);
    if (speed <= 0.0f)
        return;
    m_targetAtAim = point;
    m_ownAtAim = own;
    if (Same(point, own))
        return;
    m_rotator.TurnTo(YawTowards(own, point));
}

void FacingTarget::TurnToAngle(const math::Quaternion& orientation, float angle)
{
    const float speed = m_turnRate * m_speedFactor;
    m_rotator.Start(orientation, speed);
    if (speed > 0.0f)
        m_rotator.TurnTo(angle);
}

void FacingTarget::Update(const math::Vector3& own, const math::Vector3& ownForEntity, const math::Quaternion& orientation,
                          bool blocked)
{
    const float taken = m_angle;
    // The plain angle lasts for one update only: it is dropped if a live target or an earlier
    // choice wins. The coordinate and the queued angle are kept while blocked and wait for a later
    // call.
    m_angle = kNone;
    const shared_ptr<SceneObject> target = m_target.Lock();
    if (!target) {
        if (m_coordinate.x != kNone && !blocked) {
            FaceTowards(own, orientation, m_coordinate);
            m_mode = Mode::Coordinate;
            m_coordinate.x = kNone;
        } else if (m_queuedAngle != kNone && !blocked) {
            TurnToAngle(orientation, m_queuedAngle);
            m_mode = Mode::QueuedAngle;
            m_queuedAngle = kNone;
        } else if (taken != kNone) {
            TurnToAngle(orientation, taken);
            m_mode = Mode::Angle;
        }
        return;
    }
    // Starts a turn only on a new target; following one that moves is left to GetOrientation.
    if (m_mode != Mode::Entity || (target->GetTargetIndex() != m_targetId && m_targetKind != EntityRef::kNone)) {
        FaceTowards(ownForEntity, orientation, target->GetPosition());
        m_mode = Mode::Entity;
        m_targetId = target->GetTargetIndex();
    }
}

math::Quaternion FacingTarget::GetOrientation(const math::Vector3& own, const math::Quaternion& orientation)
{
    if (m_mode != Mode::Entity)
        return m_rotator.IsActive() ? m_rotator.Advance() : orientation;
    const shared_ptr<SceneObject> target = m_target.Lock();
    if (target && m_rotator.GetSpeed() > 0.0f) {
        const math::Vector3 point = target->GetPosition();
        // Aims again only when the offset between the two changes. With own x at 512 and the
        // target at 1024, a move of both by 512 keeps the difference at 512, and the running turn
        // goes on undisturbed.
        if (!Same(Minus(point, own), Minus(m_targetAtAim, m_ownAtAim))) {
            m_targetAtAim = point;
            m_ownAtAim = own;
            if (!Same(point, own))
                m_rotator.TurnTo(YawTowards(own, point));
        }
    }
    return m_rotator.IsStarted() ? m_rotator.Advance() : orientation;
}

}  // namespace kor::game
