/*
 * Works out where a camera looks and where its eye stands, through interchangeable controllers for
 * plain points, tracked entities, a free orientation and spline paths. GetMotionState hands the
 * caller addresses of a controller's own fields, so a movement law can move the point in place,
 * and the point getters then add any offset. The entity controllers sample their entity in that
 * call, so it has to come before the getters that use the sampled position. Entities are held
 * weakly and can be looked up again by type and index. Two factories at the end turn a mode number
 * into a controller.
 */
#include "game/forgeline5/camera/CameraControllers.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "content/kx5/LoadResult.h"
#include "core/io/ByteReader.h"
#include "core/math/CameraAngles.h"
#include "core/math/Matrix.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/camera/src/CameraSupport.h"

namespace kor::game {

using math::Quaterniond;
using math::Vector3d;
using camera_detail::ReadFloatTriple;
using camera_detail::ToDouble;
using camera_detail::ToFloat;

namespace {
Vector3d Rotate(const Vector3d& v, const Quaterniond& q)
{
    Vector3d out;
    math::RotateByQuaternion(out, v, q);
    return out;
}

math::Vector3 RotateF(const math::Vector3& v, const math::Quaternion& q)
{
    math::Vector3 out;
    math::RotateVectorByQuaternion(out, v, q);
    return out;
}

// The axis has to be of unit length, or the result is not a unit quaternion. A quarter turn about
// y gives (0, 0.707, 0, 0.707), because sine and cosine take half the angle.
math::Quaternion AxisAngleF(const math::Vector3& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

}  // namespace

// An empty resolver is not called and gives an empty pointer, which callers store like any target
// that was not found.
std::shared_ptr<CameraTarget> ResolveTarget(const CameraTargetResolver& resolver, std::int32_t type, std::int32_t index)
{
    if (!resolver)
        return {};
    return resolver(type, index);
}

// Point controllers.

bool CameraPointState::Decode(io::ByteReader& reader)
{
    // Only the target changes here: the current point stays where it is and is left for the
    // movement law to bring over. A short message leaves the state as it was.
    const Vector3d point = ReadFloatTriple(reader);
    if (reader.HasFailed())
        return false;
    ready = true;
    target = point;
    return true;
}

void CameraPointState::SetScriptTarget(std::int32_t newLevel, const Vector3d& point)
{
    ready = true;
    target = point;
    // A level of -1 marks a point not yet placed, so it starts right at the target, at rest. With
    // a level set, only the target changes and the point travels there. Passing -1 as the new
    // level makes the next call jump again.
    if (level == -1) {
        current = point;
        reference = point;
        velocity = {};
    }
    level = newLevel;
}

bool LookAtPointController::GetMotionState(LookAtMotion& out)
{
    if (!m_point.ready)
        return false;
    // These are addresses inside the controller, so they may be used only while it lives, and
    // writing through them moves its point.
    out = {&m_point.reference, &m_point.current, &m_point.target, &m_point.velocity};
    return true;
}

void LookAtPointController::GetCoord(CameraCoord& out, std::uint64_t) const
{
    out = {m_point.level, ToFloat(m_point.current)};
}

bool LookAtPointController::Decode(io::ByteReader& reader, const CameraTargetResolver&)
{
    return m_point.Decode(reader);
}

// Look-at entity.

Vector3d LookAtEntityController::TurnedOffset() const
{
    // The entity may be gone by now; the offset is then used unturned, as if it did not turn with
    // the entity.
    const std::shared_ptr<CameraTarget> entity = m_entity.lock();
    if (m_turnWithEntity && entity)
        return Rotate(m_offset, ToDouble(entity->GetOrientation()));
    return m_offset;
}

bool LookAtEntityController::GetMotionState(LookAtMotion& out)
{
    if (!m_ready)
        return false;
    const std::shared_ptr<CameraTarget> entity = m_entity.lock();
    // A set target whose entity cannot be locked gives no motion, so the anchor stays put until
    // Refresh finds the entity again.
    if (!entity)
        return false;
    // The movement law chases the bare entity position. The offset is added afterwards in
    // GetPoint, so a turn of the entity swings the look-at point at once, without smoothing.
    m_entityPoint = ToDouble(entity->GetWorldPosition());
    out = {&m_reference, &m_anchor, &m_entityPoint, &m_velocity};
    return true;
}

void LookAtEntityController::GetPoint(Vector3d& out) { out = m_anchor + TurnedOffset(); }

// Moves the reference along with the anchor so that the two do not drift apart; the velocity is
// kept.
void LookAtEntityController::SetAnchor(const Vector3d& point)
{
    m_anchor = point;
    m_reference = point;
}

// Uses the entity position stored by the last GetMotionState, not a fresh one.
void LookAtEntityController::GetTargetPoint(Vector3d& out) const { out = m_entityPoint + TurnedOffset(); }

void LookAtEntityController::GetCoord(CameraCoord& out, std::uint64_t) const { out = {m_level, ToFloat(m_anchor)}; }

bool LookAtEntityController::Decode(io::ByteReader& reader, const CameraTargetResolver& resolver)
{
    const std::int32_t type = reader.ReadUInt8();
    const std::int32_t index = reader.ReadUInt16();
    const Vector3d offset = ReadFloatTriple(reader);
    const bool turn = reader.ReadUInt8() == 1;
    // The whole record is read before this test, so a short message cannot leave half of a new
    // target behind.
    if (reader.HasFailed())
        return false;
    m_entity = ResolveTarget(resolver, type, index);
    m_trackableType = type;
    m_trackableIndex = index;
    m_offset = offset;
    m_turnWithEntity = turn;
    m_ready = true;
    return true;
}

void LookAtEntityController::SetTarget(const std::shared_ptr<CameraTarget>& entity, const Vector3d& offset,
                                       bool turnWithEntity)
{
    m_ready = true;
    m_entity = entity;
    // Without an entity the type becomes -1, which tells Refresh that there is nothing to look up.
    m_trackableType = entity ? entity->GetTrackableType() : -1;
    m_trackableIndex = entity ? entity->GetTrackableIndex() : 0;
    m_offset = offset;
    m_turnWithEntity = turnWithEntity;
    m_level = entity ? entity->GetEffectiveLevel() : -1;
}

// Looks the entity up again by its stored type and index. A failed lookup empties the link but
// keeps both numbers, so a later call can still find it.
void LookAtEntityController::Refresh(const CameraTargetResolver& resolver)
{
    if (m_ready && m_trackableType != -1)
        m_entity = ResolveTarget(resolver, m_trackableType, m_trackableIndex);
}

// Look-at orientation.

void LookAtOrientationController::GetCoord(CameraCoord& out, std::uint64_t) const { out = {-1, ToFloat(m_anchor)}; }

bool LookAtOrientationController::Decode(io::ByteReader& reader, const CameraTargetResolver&)
{
    math::Quaternion q;
    q.x = reader.ReadFloat();
    q.y = reader.ReadFloat();
    q.z = reader.ReadFloat();
    q.w = reader.ReadFloat();
    if (reader.HasFailed())
        return false;
    m_orientation = q;
    m_ready = true;
    return true;
}

// Consumes the pending turns and moves, resetting them so that they count once. The result is true
// only when the target point moved; a turn alone gives false.
bool LookAtOrientationController::ApplyTurns()
{
    if (m_pitchTurn != 0 || m_yawTurn != 0) {
        const auto pitch = static_cast<float>(math::AngleUnitsToRadians(m_pitchTurn));
        m_orientation.Multiply(AxisAngleF({1.0f, 0.0f, 0.0f}, pitch));
        // World up is carried through the inverse of the already pitched orientation, so the yaw
        // axis depends on the pitch step and has to be computed after it.
        const math::Quaternion inverse{-m_orientation.x, -m_orientation.y, -m_orientation.z, m_orientation.w};
        const math::Vector3 up = math::Normalised(RotateF({0.0f, 1.0f, 0.0f}, inverse));
        const auto yaw = static_cast<float>(math::AngleUnitsToRadians(m_yawTurn));
        m_orientation.Multiply(AxisAngleF(up, -yaw));
        m_pitchTurn = 0;
        m_yawTurn = 0;
    }
    if (m_sideways == 0.0f && m_forward == 0.0f)
        return false;
    const Vector3d side = ToDouble(RotateF({m_sideways, 0.0f, 0.0f}, m_orientation));
    const Vector3d ahead = ToDouble(RotateF({0.0f, 0.0f, m_forward}, m_orientation));
    // The move starts from the anchor, not from the earlier target, so a target not yet reached is
    // replaced rather than extended.
    m_target = m_anchor + side + ahead;
    // Entries 0 to 2 are the lower limits of x, y and z, entries 3 to 5 the upper ones, and -1.0
    // means no limit. With 100 and -1.0 for x, an x of 40 becomes 100 while 5000 stays.
    double* axes[3] = {&m_target.x, &m_target.y, &m_target.z};
    for (int i = 0; i < 3; ++i) {
        if (m_limits[i] != -1.0 && *axes[i] < m_limits[i])
            *axes[i] = m_limits[i];
        if (m_limits[i + 3] != -1.0 && *axes[i] > m_limits[i + 3])
            *axes[i] = m_limits[i + 3];
    }
    m_sideways = 0.0f;
    m_forward = 0.0f;
    return true;
}

void LookAtOrientationController::SetDirection(const math::Vector3& direction)
{
    math::Matrix3 basis;
    math::QuaternionLookRotation(basis, direction, {0.0f, 1.0f, 0.0f});
    math::Quaternion look;
    math::QuaternionFromMatrix(look, basis);
    // Stores the conjugate, which for a unit quaternion is the inverse rotation. Code that reads
    // the orientation has to expect this sense, not that of the look rotation itself.
    m_orientation = {-look.x, -look.y, -look.z, look.w};
    m_ready = true;
}

void LookAtOrientationController::SetLimits(const double (&limits)[6])
{
    for (int i = 0; i < 6; ++i)
        m_limits[i] = limits[i];
}

// Look-at splines.

void LookAtSplineController::Advance(float dt, double step, const Vector3d& maximumSpeed, const Vector3d& acceleration)
{
    m_path.Advance(dt, step, ToFloat(maximumSpeed), ToFloat(acceleration));
}

// Reads the first spline at the path's parameter, and gives the zero point when the path has no
// spline.
Vector3d LookAtSplineController::GetAnchor()
{
    KeyframeSpline* first = m_path.FirstSpline();
    m_cached = first ? first->PointAt(m_path.GetParameter()) : Vector3d{};
    return m_cached;
}

double LookAtSplineController::GetKeyValue()
{
    KeyframeSpline* first = m_path.FirstSpline();
    // Key values are looked up by segment position, so the distance travelled is converted first.
    return first ? first->KeyValueAt(first->Path().SegmentAtDistance(m_path.GetDistance())) : 0.0;
}

bool LookAtSplineController::Decode(io::ByteReader& reader, const CameraTargetResolver&)
{
    return m_path.Decode(reader);
}

// Takes the segment position from the linked position controller's path. The same number then
// indexes this controller's own spline, so both run in step by segment even when their lengths
// differ: 1.5 on the eye path reads this spline at 1.5 too. False when the link is gone, the
// controller has no path or the path has no spline.
bool LookAtPathSyncController::LinkedPosition(double& s) const
{
    const std::shared_ptr<PositionController> position = m_link.lock();
    CameraPath* path = position ? position->GetPath() : nullptr;
    KeyframeSpline* first = path ? path->FirstSpline() : nullptr;
    if (!first)
        return false;
    s = first->Path().SegmentAtDistance(path->GetDistance());
    return true;
}

Vector3d LookAtPathSyncController::GetAnchor()
{
    double s = 0.0;
    m_cached = LinkedPosition(s) ? m_spline.PointAt(s) : Vector3d{};
    return m_cached;
}

// Without a linked path the output is left untouched, unlike GetAnchor, which gives the zero
// point; callers should set it beforehand.
void LookAtPathSyncController::GetPoint(Vector3d& out)
{
    double s = 0.0;
    if (LinkedPosition(s))
        out = m_spline.PointAt(s);
}

double LookAtPathSyncController::GetKeyValue()
{
    double s = 0.0;
    return LinkedPosition(s) ? m_spline.KeyValueAt(s) : 0.0;
}

bool LookAtPathSyncController::Decode(io::ByteReader& reader, const CameraTargetResolver&)
{
    // Decoded into a local first, so a message that fails leaves the present spline in use.
    KeyframeSpline spline;
    if (!spline.Decode(reader))
        return false;
    m_spline = std::move(spline);
    return true;
}

// Position point.

bool PositionPointController::GetMotionState(PositionMotion& out, double, float)
{
    if (!m_point.ready)
        return false;
    out = {&m_point.current, &m_point.target, &m_point.velocity};
    return true;
}

void PositionPointController::GetCoord(CameraCoord& out, std::uint64_t)
{
    out = {m_point.level, ToFloat(m_point.current)};
}

bool PositionPointController::Decode(io::ByteReader& reader, const CameraTargetResolver&, std::uint64_t)
{
    return m_point.Decode(reader);
}

// Orbit.

Quaterniond PositionEntityController::TargetWithHeading(const std::shared_ptr<CameraTarget>& entity) const
{
    // Starts from the end value of the timed orientation, not its value at this moment; easing
    // towards it is left to GetMotionState.
    Quaterniond target = m_orientation.to;
    if (m_turnWithEntity && entity) {
        const math::Vector3 forward = RotateF({0.0f, 0.0f, 1.0f}, entity->GetOrientation());
        // Only the entity's heading in the x-z plane is taken, so its pitch and roll do not tilt
        // the orbit. A forward of (1, 0, 0) gives a quarter turn about y.
        const double h = std::atan2(forward.x, forward.z);
        Quaterniond heading{0.0, std::sin(h / 2.0), 0.0, std::cos(h / 2.0)};
        math::QuaternionProduct(target, heading, target);
    }
    return target;
}

// Eases the orbit orientation by the smoothing factor s, samples the entity and hands out the
// anchor for the movement law. The steps run in this call because GetZoomedPoint builds the eye
// from both the smoothed orientation and the anchor.
bool PositionEntityController::GetMotionState(PositionMotion& out, double s, float dt)
{
    if (!m_hasTarget)
        return false;
    const std::shared_ptr<CameraTarget> entity = m_entity.lock();
    if (!entity)
        return false;
    // An s of exactly 1 also makes GetZoomedPoint skip the timed offset. A NaN s snaps the
    // orientation below but leaves the offset on its timing.
    m_snap = s == 1.0;
    const Quaterniond target = TargetWithHeading(entity);
    if (!std::isnan(s) && s != 1.0) {
        // Scales the step with frame time: at 0.02 seconds f equals s, and at 0.08 seconds an s of
        // 0.05 becomes 0.1.
        double f = s * std::sqrt(50.0 * dt);
        if (f > 1.0)
            f = 1.0;
        // Written as a negated test so that a NaN, such as the root of a negative dt, also ends up
        // as 0 and leaves the orientation alone.
        if (!(f > 0.0))
            f = 0.0;
        if (f > 0.0) {
            Quaterniond c = m_smoothed;
            const double dot = math::QuaternionDot(c, target);
            if (std::fabs(1.0 - dot) < 1e-6) {
                m_smoothed = target;
            } else {
                // A quaternion and its negative are the same rotation; flipping the sign here
                // makes the blend take the shorter way round.
                if (dot < 0.0)
                    c = {-c.x, -c.y, -c.z, -c.w};
                // A straight blend of the components shortens the quaternion, so it is brought
                // back to unit length.
                m_smoothed = math::QuaternionNormalised({c.x * (1 - f) + target.x * f, c.y * (1 - f) + target.y * f,
                                                         c.z * (1 - f) + target.z * f, c.w * (1 - f) + target.w * f});
            }
        }
    } else {
        m_smoothed = target;
    }
    m_entityPoint = ToDouble(entity->GetWorldPosition());
    out = {&m_anchor, &m_entityPoint, &m_velocity};
    return true;
}

void PositionEntityController::GetPoint(Vector3d& out, std::uint64_t now) { GetZoomedPoint(out, now, 1.0f); }

void PositionEntityController::GetZoomedPoint(Vector3d& out, std::uint64_t now, float zoom)
{
    // Zoom scales the offset, not the anchor, so 0.5 halves the eye's distance and keeps its
    // direction.
    const Vector3d offset = (m_snap ? m_offset.to : m_offset.ValueAt(now)) * static_cast<double>(zoom);
    out = Rotate(offset, m_smoothed) + m_anchor;
}

// Where the eye ends up once offset and orientation have finished their timed change, about the
// entity position last sampled. The ground test uses this point, so it judges the destination
// rather than the eye in transit.
void PositionEntityController::GetTargetPoint(Vector3d& out) const
{
    out = Rotate(m_offset.to, m_orientation.to) + m_entityPoint;
}

void PositionEntityController::GetCoord(CameraCoord& out, std::uint64_t now)
{
    Vector3d point;
    GetPoint(point, now);
    out = {m_effectiveLevel, ToFloat(point)};
}

double PositionEntityController::GetHeadingAngle() const
{
    const Vector3d o = Rotate(m_offset.to, m_smoothed);
    // An eye straight above, below or at the anchor has no heading, so a fixed value is returned.
    if (o.x == 0.0 && o.z == 0.0)
        return -0.0;
    // The offset points from anchor to eye while the view goes the other way, hence the half turn.
    // Results lie from -pi up to but not including pi: an offset along +x gives pi/2, one along +z
    // gives -pi.
    const double a = std::atan2(o.x, o.z);
    return a > 0.0 ? -(a - std::numbers::pi) : -(a + std::numbers::pi);
}

double PositionEntityController::GetHeading(std::int32_t (&requested)[2]) const
{
    requested[0] = m_requestedPitch;
    requested[1] = m_requestedYaw;
    return GetHeadingAngle();
}

double PositionEntityController::GetPitchAngle() const
{
    // The raw pitch counts in steps of eight angle units, so it is scaled up before conversion.
    // RotateOrbit compares the raw value with its limits.
    return math::AngleUnitsToRadians(math::PitchYawFromQuaternion(m_smoothed).pitch * 8);
}

bool PositionEntityController::Decode(io::ByteReader& reader, const CameraTargetResolver& resolver, std::uint64_t now)
{
    const std::int32_t type = reader.ReadUInt8();
    const std::int32_t index = reader.ReadUInt16();
    const Vector3d offset = ReadFloatTriple(reader);
    Quaterniond q;
    q.x = reader.ReadFloat();
    q.y = reader.ReadFloat();
    q.z = reader.ReadFloat();
    q.w = reader.ReadFloat();
    const bool turn = reader.ReadUInt8() == 1;
    const std::int32_t spare = reader.ReadUInt16();
    const std::int32_t transition = reader.ReadUInt16();
    if (reader.HasFailed())
        return false;
    m_entity = ResolveTarget(resolver, type, index);
    m_trackableType = type;
    m_trackableIndex = index;
    m_turnWithEntity = turn;
    m_spareTime = spare;
    m_transitionTime = transition;
    // Offset and orientation share the same start and duration, so they change together.
    m_offset.SetTarget(offset, transition, now);
    m_orientation.SetTarget(q, transition, now);
    m_hasTarget = true;
    return true;
}

// A null entity is accepted: type, index and level become -1, and GetMotionState gives no motion.
void PositionEntityController::Follow(const std::shared_ptr<CameraTarget>& entity, const Vector3d& offset,
                                      const Quaterniond& orientation, bool turnWithEntity, std::int32_t spareTime,
                                      std::int32_t transitionTime, std::uint64_t now)
{
    m_hasTarget = true;
    m_entity = entity;
    m_trackableType = entity ? entity->GetTrackableType() : -1;
    m_trackableIndex = entity ? entity->GetTrackableIndex() : -1;
    m_turnWithEntity = turnWithEntity;
    m_spareTime = spareTime;
    m_transitionTime = transitionTime;
    m_effectiveLevel = entity ? entity->GetEffectiveLevel() : -1;
    m_offset.SetTarget(offset, transitionTime, now);
    m_orientation.SetTarget(orientation, transitionTime, now);
}

void PositionEntityController::Refresh(const CameraTargetResolver& resolver)
{
    if (m_hasTarget && m_trackableType != -1)
        m_entity = ResolveTarget(resolver, m_trackableType, m_trackableIndex);
}

void PositionEntityController::RotateOrbit(const Quaterniond& rotation, std::uint64_t now)
{
    Quaterniond turned;
    // Turns build on the end orientation rather than the one now shown, so quick successive turns
    // add up even while a transition runs.
    math::QuaternionProduct(turned, rotation, m_orientation.to);
    if (m_pitchClamp) {
        const std::int32_t pitch = math::PitchYawFromQuaternion(turned).pitch;
        // A turn that would leave the pitch range is dropped whole, including its yaw part, not
        // cut back to the limit.
        if (pitch < kPitchMin || pitch > kPitchMax)
            return;
    }
    m_orientation.SetTarget(math::QuaternionNormalised(turned), m_transitionTime, now);
}

// Sets the orientation as given; the pitch clamp applies only in RotateOrbit.
void PositionEntityController::SetTargetOrientation(const Quaterniond& orientation, std::uint64_t now)
{
    m_orientation.SetTarget(orientation, m_transitionTime, now);
}

void PositionEntityController::SetOffsetNow(const Vector3d& offset) { m_offset.SetTarget(offset, 0, 0); }

void PositionEntityController::SetRequest(std::int32_t pitch, std::int32_t yaw)
{
    m_requestPending = true;
    m_requestedPitch = pitch;
    m_requestedYaw = yaw;
}

// Reading does not clear the request, so the same values come back as pending next time. They are
// written even when nothing is pending; go by the result.
bool PositionEntityController::TakeRequest(std::int32_t& pitch, std::int32_t& yaw) const
{
    pitch = m_requestedPitch;
    yaw = m_requestedYaw;
    return m_requestPending;
}

// Measures how far the eye's destination falls short of 614 units above the ground; positive means
// too low. With ground at 1000, an eye at 1200 gives 414 and one at 1700 gives -86. False, with
// the clearance untouched, when the ground height is not ready.
bool PositionEntityController::CameraClearance(const WorldGroundQuery& ground, const WorldTileFlags* tiles,
                                               bool mayClimb, bool lookupFlag, std::int32_t& clearance) const
{
    Vector3d p;
    GetTargetPoint(p);
    std::int32_t level = m_effectiveLevel;
    if (mayClimb && tiles) {
        // Tiles are 512 units wide, so a point at x 1300 lies in tile 2. A result of -1 has to be
        // ruled out first, since all its bits are set and the bridge test would pass.
        const std::int32_t flags = tiles->GetTileFlags(1, static_cast<std::int32_t>(p.x / 512.0),
                                                       static_cast<std::int32_t>(p.z / 512.0));
        if (flags != -1 && (flags & WorldTileFlags::kBridge) != 0)
            ++level;
    }
    std::int32_t height = 0;
    if (!ground.GetGroundHeight(height, level, static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.z),
                                lookupFlag ? 1 : 0, 0)
             .IsReady())
        return false;
    clearance = height - static_cast<std::int32_t>(p.y) + 614;
    return true;
}

void PositionEntityController::AvoidTerrain(const WorldGroundQuery* ground, const WorldTileFlags* tiles, bool enabled,
                                            bool lookupFlag, std::uint64_t now)
{
    const std::shared_ptr<CameraTarget> entity = m_entity.lock();
    if (!m_hasTarget || !ground || !enabled || !entity)
        return;
    // Refreshed before the ground is tested, since CameraClearance looks up the height on this
    // level.
    m_effectiveLevel = entity->GetEffectiveLevel();
    // An entity already counted on another level is not raised again for a bridge, and the limit
    // of 3 keeps the raised level from passing 3.
    const bool mayClimb = m_effectiveLevel == entity->GetLevel() && m_effectiveLevel < 3;
    std::int32_t clearance = 0;
    if (!CameraClearance(*ground, tiles, mayClimb, lookupFlag, clearance) || clearance <= 0)
        return;
    const Vector3d forward = Rotate({0.0, 0.0, 1.0}, m_orientation.to);
    double low = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    double high = 1.570796327;
    for (int step = 0; step < 10; ++step) {
        // This is half of what remains between low and high, and either branch at the end of the
        // loop takes it off, so ten steps narrow the interval to 1/1024 of its width.
        const double h = (low + high) / 2.0 - low;
        const Vector3d axis = Rotate({1.0, 0.0, 0.0}, m_orientation.to);
        Quaterniond turned;
        // The turn goes about the orbit's own sideways axis, on top of the turns before it. Its
        // direction depends on the last clearance measured: -h while too low, +h once clear.
        math::QuaternionProduct(turned, math::QuaternionFromAxisAngle(axis, clearance < 1 ? h : -h), m_orientation.to);
        // Has to be set before the next measurement, because CameraClearance reads the end
        // orientation. The shown eye still gets there over the transition time.
        m_orientation.SetTarget(turned, m_transitionTime, now);
        // If the ground height stops being ready midway, the turns made so far stay.
        if (!CameraClearance(*ground, tiles, mayClimb, lookupFlag, clearance))
            break;
        if (clearance < 1)
            high -= h;
        else
            low += h;
    }
}

// Position splines.

void PositionSplineController::Advance(float dt, double step, const Vector3d& maximumSpeed,
                                       const Vector3d& acceleration)
{
    m_path.Advance(dt, step, ToFloat(maximumSpeed), ToFloat(acceleration));
}

double PositionSplineController::GetRoll()
{
    // Roll comes from the spline the path is on now, whereas the look-at spline controller reads
    // its key value from the first one.
    KeyframeSpline* spline = m_path.CurrentSpline();
    return spline ? spline->KeyValueAt(m_path.CurrentSegmentPosition()) : 0.0;
}

bool PositionSplineController::Decode(io::ByteReader& reader, const CameraTargetResolver&, std::uint64_t)
{
    return m_path.Decode(reader);
}

// Modes 2, 4 and 6 share one class and differ in constructor arguments. An unknown mode gives an
// empty pointer, which callers have to test.
std::shared_ptr<LookAtController> MakeLookAtController(std::int32_t mode)
{
    switch (mode) {
    case 0: return std::make_shared<LookAtPointController>();
    case 1: return std::make_shared<LookAtEntityController>();
    case 2: return std::make_shared<LookAtSplineController>(2, 1);
    case 3: return std::make_shared<LookAtOrientationController>();
    case 4: return std::make_shared<LookAtSplineController>(4, 2);
    case 5: return std::make_shared<LookAtPathSyncController>();
    case 6: return std::make_shared<LookAtSplineController>(6, 3);
    default: return {};
    }
}

// Mode numbers are not shared with the look-at factory: 3 is a spline here but the free
// orientation there. Modes outside 0 to 4 give an empty pointer.
std::shared_ptr<PositionController> MakePositionController(std::int32_t mode)
{
    switch (mode) {
    case 0: return std::make_shared<PositionPointController>();
    case 1: return std::make_shared<PositionEntityController>();
    case 2: return std::make_shared<PositionSplineController>(2, 1);
    case 3: return std::make_shared<PositionSplineController>(3, 2);
    case 4: return std::make_shared<PositionSplineController>(4, 3);
    default: return {};
    }
}

}  // namespace kor::game
