#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/math/Quaternion.h"
#include "core/math/Vector.h"
#include "game/forgeline5/camera/CameraMotion.h"
#include "game/forgeline5/camera/CameraPath.h"

namespace kor::io {
class ByteReader;
}

namespace kor::game {

class WorldGroundQuery;
class WorldTileFlags;

// What a camera reads of an entity it follows.
class CameraTarget {
public:
    virtual ~CameraTarget() = default;
    virtual math::Vector3 GetWorldPosition() const = 0;
    virtual math::Quaternion GetOrientation() const = 0;
    virtual std::int32_t GetLevel() const = 0;
    // The level at the entity's position (one up over a bridge tile).
    virtual std::int32_t GetEffectiveLevel() const = 0;
    virtual std::int32_t GetTrackableType() const = 0;
    virtual std::int32_t GetTrackableIndex() const = 0;
};

// Turns a trackable (type, index) into an entity; empty when there is none (or no resolver).
using CameraTargetResolver = std::function<std::shared_ptr<CameraTarget>(std::int32_t type, std::int32_t index)>;

// A level and a point in floats.
struct CameraCoord {
    std::int32_t level = -1;
    math::Vector3 point;
};

// Calls the resolver when it has a target: a missing one answers "no entity".
std::shared_ptr<CameraTarget> ResolveTarget(const CameraTargetResolver& resolver, std::int32_t type,
                                            std::int32_t index);

// The references the movement laws move.
struct LookAtMotion {
    math::Vector3d* reference = nullptr;
    math::Vector3d* current = nullptr;
    math::Vector3d* target = nullptr;
    math::Vector3d* velocity = nullptr;
};

struct PositionMotion {
    math::Vector3d* current = nullptr;
    math::Vector3d* target = nullptr;
    math::Vector3d* velocity = nullptr;
};

// The state of a point controller: a target approached by the movement laws.
struct CameraPointState {
    bool ready = false;
    math::Vector3d current;
    math::Vector3d reference;
    math::Vector3d target;
    std::int32_t level = -1;  // -1: no target yet
    math::Vector3d velocity;

    // Three floats; false (reader failed, unchanged) when short.
    bool Decode(io::ByteReader& reader);
    // The first target is taken at once; later ones are approached.
    void SetScriptTarget(std::int32_t level, const math::Vector3d& point);
};

// The look-at side: yields the point the camera looks at. Decode reads the controller's part of
// the camera state message in full or fails the reader and leaves the controller unchanged.
class LookAtController {
public:
    explicit LookAtController(std::int32_t mode) : m_mode(mode) {}
    virtual ~LookAtController() = default;

    std::int32_t GetMode() const { return m_mode; }
    virtual std::shared_ptr<CameraTarget> GetEntity() const { return {}; }
    virtual bool IsPath() const { return false; }
    virtual void Advance(float /*dt*/, double /*step*/, const math::Vector3d& /*maximumSpeed*/,
                         const math::Vector3d& /*acceleration*/) {}
    virtual math::Vector3d GetAnchor() = 0;
    virtual bool GetMotionState(LookAtMotion& out) = 0;
    virtual void GetOffset(math::Vector3d& out) const = 0;
    virtual void GetPoint(math::Vector3d& out) = 0;
    virtual void SetAnchor(const math::Vector3d& point) = 0;
    virtual void GetTargetPoint(math::Vector3d& out) const = 0;
    virtual void GetCoord(CameraCoord& out, std::uint64_t now) const = 0;
    virtual double GetKeyValue() { return 0.0; }
    virtual bool TakeEvents(std::vector<std::int32_t>& /*out*/) { return false; }
    virtual bool IsReady() const = 0;
    virtual bool Decode(io::ByteReader& reader, const CameraTargetResolver& resolver) = 0;

private:
    std::int32_t m_mode;
};

// Mode 0: a fixed point, approached by the movement laws.
class LookAtPointController final : public LookAtController {
public:
    LookAtPointController() : LookAtController(0) {}
    math::Vector3d GetAnchor() override { return m_point.current; }
    bool GetMotionState(LookAtMotion& out) override;
    void GetOffset(math::Vector3d&) const override {}
    void GetPoint(math::Vector3d& out) override { out = m_point.current; }
    void SetAnchor(const math::Vector3d& point) override { m_point.current = point; }
    void GetTargetPoint(math::Vector3d& out) const override { out = m_point.target; }
    void GetCoord(CameraCoord& out, std::uint64_t now) const override;
    bool IsReady() const override { return m_point.ready; }
    bool Decode(io::ByteReader& reader, const CameraTargetResolver& resolver) override;

    void SetScriptTarget(std::int32_t level, const math::Vector3d& point) { m_point.SetScriptTarget(level, point); }
    math::Vector3d& Reference() { return m_point.reference; }
    math::Vector3d& Current() { return m_point.current; }
    std::int32_t GetLevel() const { return m_point.level; }

private:
    CameraPointState m_point;
};

// Mode 1: an entity plus an offset (turned with the entity on request).
class LookAtEntityController final : public LookAtController {
public:
    LookAtEntityController() : LookAtController(1) {}
    std::shared_ptr<CameraTarget> GetEntity() const override { return m_entity.lock(); }
    math::Vector3d GetAnchor() override { return m_anchor; }
    bool GetMotionState(LookAtMotion& out) override;
    void GetOffset(math::Vector3d& out) const override { out = m_offset; }
    void GetPoint(math::Vector3d& out) override;
    void SetAnchor(const math::Vector3d& point) override;
    void GetTargetPoint(math::Vector3d& out) const override;
    void GetCoord(CameraCoord& out, std::uint64_t now) const override;
    bool IsReady() const override { return m_ready; }
    bool Decode(io::ByteReader& reader, const CameraTargetResolver& resolver) override;

    void SetTarget(const std::shared_ptr<CameraTarget>& entity, const math::Vector3d& offset, bool turnWithEntity);
    void Refresh(const CameraTargetResolver& resolver);
    math::Vector3d& Reference() { return m_reference; }
    math::Vector3d& Anchor() { return m_anchor; }

private:
    math::Vector3d TurnedOffset() const;

    std::weak_ptr<CameraTarget> m_entity;
    std::int32_t m_trackableType = -1;
    std::int32_t m_trackableIndex = 0;
    bool m_ready = false;
    math::Vector3d m_offset;
    bool m_turnWithEntity = false;
    math::Vector3d m_anchor;
    math::Vector3d m_reference;
    math::Vector3d m_entityPoint;
    std::int32_t m_level = -1;
    math::Vector3d m_velocity;
};

// Mode 3: a free-look orientation at the eye that scripts turn and move inside a box.
class LookAtOrientationController final : public LookAtController {
public:
    LookAtOrientationController() : LookAtController(3) {}
    math::Vector3d GetAnchor() override { return m_anchor; }
    bool GetMotionState(LookAtMotion&) override { return false; }
    void GetOffset(math::Vector3d&) const override {}
    void GetPoint(math::Vector3d& out) override { out = m_anchor; }
    void SetAnchor(const math::Vector3d& point) override { m_anchor = point; }
    void GetTargetPoint(math::Vector3d& out) const override { out = m_target; }
    void GetCoord(CameraCoord& out, std::uint64_t now) const override;
    bool IsReady() const override { return m_ready; }
    bool Decode(io::ByteReader& reader, const CameraTargetResolver& resolver) override;

    // Applies pending turns, then pending moves; true when the moves placed a new target.
    bool ApplyTurns();
    void SetDirection(const math::Vector3& direction);
    const math::Quaternion& GetTurnState() const { return m_orientation; }
    void SetTurns(std::int32_t pitch, std::int32_t yaw)
    {
        m_pitchTurn = pitch;
        m_yawTurn = yaw;
    }
    void SetMoves(float sideways, float forward)
    {
        m_sideways = sideways;
        m_forward = forward;
    }
    // x min, y min, z min, x max, y max, z max; -1 leaves that side open.
    void SetLimits(const double (&limits)[6]);
    const double (&GetLimits() const)[6] { return m_limits; }
    void SetPitchTurn(std::int32_t pitch) { m_pitchTurn = pitch; }
    void SetYawTurn(std::int32_t yaw) { m_yawTurn = yaw; }
    void SetSidewaysMove(float sideways) { m_sideways = sideways; }
    void SetForwardMove(float forward) { m_forward = forward; }
    std::int32_t GetPitchTurn() const { return m_pitchTurn; }
    std::int32_t GetYawTurn() const { return m_yawTurn; }
    float GetSidewaysMove() const { return m_sideways; }
    float GetForwardMove() const { return m_forward; }

private:
    std::int32_t m_pitchTurn = 0;
    std::int32_t m_yawTurn = 0;
    float m_sideways = 0.0f;
    float m_forward = 0.0f;
    double m_limits[6] = {-1, -1, -1, -1, -1, -1};
    bool m_ready = false;
    math::Vector3d m_anchor;
    math::Vector3d m_target;
    math::Quaternion m_orientation;
};

// Modes 2, 4 and 6: a camera path of speed law 1, 2 or 3.
class LookAtSplineController final : public LookAtController {
public:
    LookAtSplineController(std::int32_t mode, std::int32_t kind) : LookAtController(mode), m_path(kind) {}
    bool IsPath() const override { return true; }
    void Advance(float dt, double step, const math::Vector3d& maximumSpeed, const math::Vector3d& acceleration) override;
    math::Vector3d GetAnchor() override;
    bool GetMotionState(LookAtMotion&) override { return false; }
    void GetOffset(math::Vector3d& out) const override { out = {}; }
    void GetPoint(math::Vector3d& out) override { out = m_path.GetPoint(); }
    void SetAnchor(const math::Vector3d&) override {}
    void GetTargetPoint(math::Vector3d&) const override {}
    void GetCoord(CameraCoord&, std::uint64_t) const override {}
    double GetKeyValue() override;
    bool TakeEvents(std::vector<std::int32_t>& out) override { return m_path.TakeEvents(out); }
    bool IsReady() const override { return m_path.IsReady(); }
    bool Decode(io::ByteReader& reader, const CameraTargetResolver& resolver) override;
    CameraPath& Path() { return m_path; }

private:
    math::Vector3d m_cached;
    CameraPath m_path;
};

class PositionController;

// Mode 5: its own spline, travelled in step with a position path's first spline.
class LookAtPathSyncController final : public LookAtController {
public:
    LookAtPathSyncController() : LookAtController(5) {}
    bool IsPath() const override { return true; }
    math::Vector3d GetAnchor() override;
    bool GetMotionState(LookAtMotion&) override { return false; }
    void GetOffset(math::Vector3d& out) const override { out = {}; }
    void GetPoint(math::Vector3d& out) override;
    void SetAnchor(const math::Vector3d&) override {}
    void GetTargetPoint(math::Vector3d&) const override {}
    void GetCoord(CameraCoord&, std::uint64_t) const override {}
    double GetKeyValue() override;
    bool IsReady() const override { return !m_spline.IsEmpty(); }
    bool Decode(io::ByteReader& reader, const CameraTargetResolver& resolver) override;
    void Link(const std::shared_ptr<PositionController>& position) { m_link = position; }

private:
    // The segment position of the linked path's first spline; none without a live path.
    bool LinkedPosition(double& s) const;

    math::Vector3d m_cached;
    KeyframeSpline m_spline;
    std::weak_ptr<PositionController> m_link;
};

// The position side: yields the eye point.
class PositionController {
public:
    explicit PositionController(std::int32_t mode) : m_mode(mode) {}
    virtual ~PositionController() = default;

    std::int32_t GetMode() const { return m_mode; }
    virtual bool IsPath() const { return false; }
    virtual CameraPath* GetPath() { return nullptr; }
    virtual void Advance(float /*dt*/, double /*step*/, const math::Vector3d& /*maximumSpeed*/,
                         const math::Vector3d& /*acceleration*/) {}
    virtual bool IsReady() const = 0;
    virtual void SetAnchor(const math::Vector3d& point) = 0;
    virtual void GetBasePoint(math::Vector3d& out, std::uint64_t now) = 0;
    virtual void GetOffset(math::Vector3d& out) const = 0;
    virtual std::shared_ptr<CameraTarget> GetEntity() const { return {}; }
    virtual bool GetMotionState(PositionMotion& out, double smoothing, float dt) = 0;
    virtual void GetPoint(math::Vector3d& out, std::uint64_t now) = 0;
    virtual void GetZoomedPoint(math::Vector3d& out, std::uint64_t now, float zoom) = 0;
    virtual void GetTargetPoint(math::Vector3d& out) const = 0;
    virtual void GetCoord(CameraCoord& out, std::uint64_t now) = 0;
    virtual bool Decode(io::ByteReader& reader, const CameraTargetResolver& resolver, std::uint64_t now) = 0;
    virtual double GetHeading(std::int32_t (&requested)[2]) const
    {
        requested[0] = 0;
        requested[1] = 0;
        return 0.0;
    }
    virtual double GetHeadingAngle() const { return 0.0; }
    virtual double GetPitchAngle() const { return 0.0; }
    virtual double GetRoll() { return 0.0; }
    virtual bool TakeEvents(std::vector<std::int32_t>& /*out*/) { return false; }

private:
    std::int32_t m_mode;
};

// Mode 0: a fixed eye point, approached by the movement laws.
class PositionPointController final : public PositionController {
public:
    PositionPointController() : PositionController(0) {}
    bool IsReady() const override { return m_point.ready; }
    void SetAnchor(const math::Vector3d& point) override { m_point.current = point; }
    void GetBasePoint(math::Vector3d& out, std::uint64_t) override { out = m_point.current; }
    void GetOffset(math::Vector3d& out) const override { out = {}; }
    bool GetMotionState(PositionMotion& out, double smoothing, float dt) override;
    void GetPoint(math::Vector3d& out, std::uint64_t) override { out = m_point.current; }
    void GetZoomedPoint(math::Vector3d& out, std::uint64_t, float) override { out = m_point.current; }
    void GetTargetPoint(math::Vector3d& out) const override { out = m_point.target; }
    void GetCoord(CameraCoord& out, std::uint64_t now) override;
    bool Decode(io::ByteReader& reader, const CameraTargetResolver& resolver, std::uint64_t now) override;

    void SetScriptTarget(std::int32_t level, const math::Vector3d& point) { m_point.SetScriptTarget(level, point); }
    void SetStayAboveGround(bool on) { m_stayAboveGround = on; }
    bool StaysAboveGround() const { return m_stayAboveGround; }
    std::int32_t GetLevel() const { return m_point.level; }
    void SetLevel(std::int32_t level) { m_point.level = level; }
    math::Vector3d& Current() { return m_point.current; }
    math::Vector3d& Target() { return m_point.target; }
    math::Vector3d& Velocity() { return m_point.velocity; }

private:
    CameraPointState m_point;
    bool m_stayAboveGround = false;
};

// Mode 1: the orbit follow camera. The eye sits at an offset from an anchor that chases the
// entity, turned by a smoothed orbit orientation, and is raised out of the ground.
class PositionEntityController final : public PositionController {
public:
    static constexpr std::int32_t kPitchMin = 128;
    static constexpr std::int32_t kPitchMax = 384;

    PositionEntityController() : PositionController(1) {}
    bool IsReady() const override { return m_hasTarget; }
    void SetAnchor(const math::Vector3d& point) override { m_anchor = point; }
    void GetBasePoint(math::Vector3d& out, std::uint64_t) override { out = m_anchor; }
    void GetOffset(math::Vector3d& out) const override { out = m_offset.to; }
    std::shared_ptr<CameraTarget> GetEntity() const override { return m_entity.lock(); }
    bool GetMotionState(PositionMotion& out, double smoothing, float dt) override;
    void GetPoint(math::Vector3d& out, std::uint64_t now) override;
    void GetZoomedPoint(math::Vector3d& out, std::uint64_t now, float zoom) override;
    void GetTargetPoint(math::Vector3d& out) const override;
    void GetCoord(CameraCoord& out, std::uint64_t now) override;
    bool Decode(io::ByteReader& reader, const CameraTargetResolver& resolver, std::uint64_t now) override;
    double GetHeading(std::int32_t (&requested)[2]) const override;
    double GetHeadingAngle() const override;
    double GetPitchAngle() const override;

    // Follows an entity: offset and orientation move to their new values over the transition.
    void Follow(const std::shared_ptr<CameraTarget>& entity, const math::Vector3d& offset,
                const math::Quaterniond& orientation, bool turnWithEntity, std::int32_t spareTime,
                std::int32_t transitionTime, std::uint64_t now);
    void Refresh(const CameraTargetResolver& resolver);
    // Turns the target orientation (rotation first); refused outside the pitch range when clamped.
    void RotateOrbit(const math::Quaterniond& rotation, std::uint64_t now);
    void AvoidTerrain(const WorldGroundQuery* ground, const WorldTileFlags* tiles, bool enabled, bool lookupFlag,
                      std::uint64_t now);
    // The eye's clearance below ground + 614 at the target point; false when the height is unknown.
    bool CameraClearance(const WorldGroundQuery& ground, const WorldTileFlags* tiles, bool mayClimb, bool lookupFlag,
                         std::int32_t& clearance) const;

    void SetTargetOrientation(const math::Quaterniond& orientation, std::uint64_t now);
    const math::Quaterniond& GetTargetOrientation() const { return m_orientation.to; }
    const math::Quaterniond& GetSmoothedOrientation() const { return m_smoothed; }
    // The offset at once (its timed move ends).
    void SetOffsetNow(const math::Vector3d& offset);
    void SetPitchClamp(bool on) { m_pitchClamp = on; }
    bool IsPitchClamped() const { return m_pitchClamp; }
    void SetRequest(std::int32_t pitch, std::int32_t yaw);
    bool TakeRequest(std::int32_t& pitch, std::int32_t& yaw) const;
    void DropRequest() { m_requestPending = false; }
    math::Vector3d& Anchor() { return m_anchor; }
    std::int32_t GetTransitionTime() const { return m_transitionTime; }
    std::int32_t GetEffectiveLevel() const { return m_effectiveLevel; }

private:
    math::Quaterniond TargetWithHeading(const std::shared_ptr<CameraTarget>& entity) const;

    bool m_pitchClamp = true;
    std::weak_ptr<CameraTarget> m_entity;
    std::int32_t m_trackableType = -1;
    std::int32_t m_trackableIndex = -1;
    bool m_hasTarget = false;
    TimedOffset m_offset;
    TimedOrientation m_orientation;
    bool m_requestPending = false;
    std::int32_t m_requestedPitch = 0;
    std::int32_t m_requestedYaw = 0;
    bool m_turnWithEntity = false;
    std::int32_t m_spareTime = 200;
    std::int32_t m_transitionTime = 100;
    bool m_snap = false;
    math::Vector3d m_anchor;
    math::Vector3d m_entityPoint;
    std::int32_t m_effectiveLevel = -1;
    math::Vector3d m_velocity;
    math::Quaterniond m_smoothed;
};

// Modes 2, 3 and 4: the eye along a camera path of speed law 1, 2 or 3.
class PositionSplineController final : public PositionController {
public:
    PositionSplineController(std::int32_t mode, std::int32_t kind) : PositionController(mode), m_path(kind) {}
    bool IsPath() const override { return true; }
    CameraPath* GetPath() override { return &m_path; }
    void Advance(float dt, double step, const math::Vector3d& maximumSpeed, const math::Vector3d& acceleration) override;
    bool IsReady() const override { return m_path.IsReady(); }
    void SetAnchor(const math::Vector3d&) override {}
    void GetBasePoint(math::Vector3d& out, std::uint64_t) override { out = m_path.GetPoint(); }
    void GetOffset(math::Vector3d& out) const override { out = {}; }
    bool GetMotionState(PositionMotion&, double, float) override { return false; }
    void GetPoint(math::Vector3d& out, std::uint64_t) override { out = m_path.GetPoint(); }
    void GetZoomedPoint(math::Vector3d& out, std::uint64_t, float) override { out = m_path.GetPoint(); }
    void GetTargetPoint(math::Vector3d&) const override {}
    void GetCoord(CameraCoord&, std::uint64_t) override {}
    bool Decode(io::ByteReader& reader, const CameraTargetResolver& resolver, std::uint64_t now) override;
    double GetRoll() override;
    bool TakeEvents(std::vector<std::int32_t>& out) override { return m_path.TakeEvents(out); }
    CameraPath& Path() { return m_path; }

private:
    CameraPath m_path;
};

// The controller class of a mode (none for a mode without one).
std::shared_ptr<LookAtController> MakeLookAtController(std::int32_t mode);
std::shared_ptr<PositionController> MakePositionController(std::int32_t mode);

}  // namespace kor::game
