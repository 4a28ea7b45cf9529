#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/math/CrtRandom.h"
#include "core/math/Matrix.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector.h"
#include "game/forgeline5/camera/CameraControllers.h"
#include "game/forgeline5/camera/CameraEffects.h"

namespace kor::io {
class ByteReader;
}

namespace kor::game {

class WorldGroundQuery;
class WorldTileFlags;

// The camera's clocks: the frame clock's milliseconds (blends, timed offsets and orientations) and
// the tick length that camera paths step by. Frame seconds come with each update.
class CameraClock {
public:
    virtual ~CameraClock() = default;
    virtual std::uint64_t NowMs() const = 0;
    virtual std::int32_t TicksPerSecond() const { return 50; }
};

// The draw distances the far clip comes from: five levels and the selected one.
struct CameraDrawDistances {
    std::int32_t distances[5] = {};
    std::int32_t selector = 0;
};

// How the renderer, the scene manager and the camera commands read a camera.
class CameraView {
public:
    virtual ~CameraView() = default;
    virtual bool IsReady() const = 0;
    virtual std::int32_t GetViewByte() const = 0;
    virtual float GetFieldOfView() const = 0;
    virtual float GetAspectRatio() const = 0;
    virtual double GetNearClip() const = 0;
    virtual double GetFarClip(const CameraDrawDistances* options) = 0;
    virtual void InvalidateFarClip() = 0;
    virtual void SetNearClip(double nearClip) = 0;
    virtual bool GetViewMatrix(math::Matrix4& out) = 0;
    virtual bool GetViewDirection(math::Vector3d& out) = 0;
    virtual bool GetHeading(double& heading, std::int32_t (&requested)[2]) const = 0;
    virtual double GetHeadingAngle() const = 0;
    virtual bool GetEyePoint(math::Vector3d& out) = 0;
    virtual bool GetEyePoint(math::Vector3& out) = 0;
    virtual bool GetLookAtPoint(math::Vector3d& out) = 0;
    virtual bool GetLookAtPoint(math::Vector3& out) = 0;
    virtual bool GetEyeBase(math::Vector3d& out) = 0;
    virtual bool GetLookAtAnchor(math::Vector3d& out) = 0;
    virtual bool GetOrbitAngles(math::Quaterniond& orientation, std::int32_t& pitch, std::int32_t& yaw) = 0;
    virtual bool GetOrbitOrientation(math::Quaterniond& out) const = 0;
    virtual void SetOrbitOrientation(const math::Quaterniond& orientation, std::int32_t pitch, std::int32_t yaw) = 0;
    virtual std::shared_ptr<LookAtController>& GetLookAtControllerHandle() = 0;
    virtual std::shared_ptr<PositionController>& GetPositionControllerHandle() = 0;
    virtual bool GetEyeCoord(CameraCoord& out) = 0;
    virtual bool GetLookAtCoord(CameraCoord& out) = 0;
    virtual bool IsPitchClamped() const = 0;
};

// The camera of the 3-D game view: a look-at and a position controller chosen by mode, moved
// once per drawn frame by a movement law or along their paths, blended from an earlier view, kept
// out of the ground, with effects on its view matrix. The server drives it with the camera state
// message. Main thread; the per-frame path allocates nothing.
class ScriptedCamera : public CameraView {
public:
    static constexpr std::int32_t kSnapAway = 5120;
    static constexpr std::int32_t kSnapNear = 10;
    static constexpr std::int32_t kSpringSnap = 1;
    static constexpr double kDefaultNearClip = 460.0;
    static constexpr double kDefaultFarClip = 49152.0;
    static constexpr std::uint32_t kBlendMs = 2000;

    ScriptedCamera(CameraTargetResolver resolver, const CameraClock& clock);

    // CameraView.
    bool IsReady() const override;
    std::int32_t GetViewByte() const override { return m_viewByte; }
    float GetFieldOfView() const override;
    float GetAspectRatio() const override { return m_aspectRatio; }
    double GetNearClip() const override { return m_nearClip; }
    double GetFarClip(const CameraDrawDistances* options) override;
    void InvalidateFarClip() override { m_farClipStale = true; }
    void SetNearClip(double nearClip) override;
    bool GetViewMatrix(math::Matrix4& out) override;
    bool GetViewDirection(math::Vector3d& out) override;
    bool GetHeading(double& heading, std::int32_t (&requested)[2]) const override;
    double GetHeadingAngle() const override;
    bool GetEyePoint(math::Vector3d& out) override;
    bool GetEyePoint(math::Vector3& out) override;
    bool GetLookAtPoint(math::Vector3d& out) override;
    bool GetLookAtPoint(math::Vector3& out) override;
    bool GetEyeBase(math::Vector3d& out) override;
    bool GetLookAtAnchor(math::Vector3d& out) override;
    bool GetOrbitAngles(math::Quaterniond& orientation, std::int32_t& pitch, std::int32_t& yaw) override;
    bool GetOrbitOrientation(math::Quaterniond& out) const override;
    void SetOrbitOrientation(const math::Quaterniond& orientation, std::int32_t pitch, std::int32_t yaw) override;
    std::shared_ptr<LookAtController>& GetLookAtControllerHandle() override { return m_lookAt; }
    std::shared_ptr<PositionController>& GetPositionControllerHandle() override { return m_position; }
    bool GetEyeCoord(CameraCoord& out) override;
    bool GetLookAtCoord(CameraCoord& out) override;
    bool IsPitchClamped() const override;

    // Mode changes: unforced ones are ignored while the server has control.
    void SetLookAtMode(std::int32_t mode, bool force);
    void SetPositionMode(std::int32_t mode, bool force);
    std::int32_t GetLookAtMode() const { return m_lookAtMode; }
    std::int32_t GetPositionMode() const { return m_positionMode; }

    // The per-frame step; ground and tiles may be null (no world).
    void Update(float dt, const WorldGroundQuery* ground, const WorldTileFlags* tiles, std::int32_t viewHeight,
                std::int32_t viewWidth);
    void BeginBlend(const math::Vector3d& positionFrom, const math::Vector3d& lookAtFrom, std::uint64_t now);
    bool IsBlending() const { return m_blending; }
    void SetPositionEntity(const std::shared_ptr<CameraTarget>& entity, const math::Vector3d& offset,
                           std::int32_t pitch, std::int32_t yaw, bool turnWithEntity, std::int32_t spareTime,
                           std::int32_t transitionTime);
    void RefreshTrackedEntities();

    // The camera state message; a short or inconsistent message changes nothing and answers false.
    bool DecodeState(io::ByteReader& reader);
    std::shared_ptr<CameraEffect> FindEffect(std::int32_t id) const { return m_effects.Find(id); }
    void RemoveEffect(std::int32_t id) { m_effects.Remove(id); }
    CameraEffectList& Effects() { return m_effects; }
    // The path event ids of the look-at path, else of the position path.
    void TakePathEvents(std::vector<std::int32_t>& out);

    bool HasClientControl() const { return m_clientControl; }
    void SetClientControl(bool on) { m_clientControl = on; }
    std::int32_t GetMovementKind() const { return m_movementKind; }
    void SetMovementKind(std::int32_t kind) { m_movementKind = kind; }
    void SetSnapDistances(std::int32_t away, std::int32_t nearby, std::int32_t spring);
    void SetLookAtSpeeds(const math::Vector3d& maximumSpeed, const math::Vector3d& acceleration);
    void SetPositionSpeeds(const math::Vector3d& maximumSpeed, const math::Vector3d& acceleration);
    void SetSmoothing(double lookAt, double position);
    void SetZoom(float zoom) { m_zoom = zoom; }
    float GetZoom() const { return m_zoom; }
    void SetFieldOfView(float fov) { m_fieldOfView = fov; }
    void SetAspectRatio(float ratio) { m_aspectRatio = ratio; }
    void SetGroundFlags(bool lookup, bool keepAbove);
    bool GetGroundLookup() const { return m_groundLookup; }
    bool GetKeepAboveGround() const { return m_keepAboveGround; }
    void GetSnapDistances(std::int32_t& away, std::int32_t& nearby, std::int32_t& spring) const
    {
        away = m_snapAway;
        nearby = m_snapNear;
        spring = m_springSnap;
    }
    double GetLookAtSmoothing() const { return m_lookAtSmoothing; }
    double GetPositionSmoothing() const { return m_positionSmoothing; }
    // The field of view as set (GetFieldOfView divides it by the zoom in position mode 1).
    float GetBaseFieldOfView() const { return m_fieldOfView; }
    void SetHorizontalFieldOfView(float fov) { m_horizontalFieldOfView = fov; }
    float GetHorizontalFieldOfView() const { return m_horizontalFieldOfView; }
    const math::Vector3d& LookAtMaximumSpeed() const { return m_lookAtMaxSpeed; }
    const math::Vector3d& LookAtAcceleration() const { return m_lookAtAcceleration; }
    const math::Vector3d& PositionMaximumSpeed() const { return m_positionMaxSpeed; }
    const math::Vector3d& PositionAcceleration() const { return m_positionAcceleration; }

    // Values the scripts hand each controller and the camera's update step; kept for the
    // controllers, which do not read them.
    struct MotionParams {
        double a = 0.0;
        double b = 0.0;
        std::int32_t n = 0;
        double seconds = 0.0;
    };
    MotionParams& LookAtMotionParams() { return m_lookAtMotion; }
    MotionParams& PositionMotionParams() { return m_positionMotion; }
    struct UpdateParams {
        std::int32_t value = 0;
        double seconds = 0.0;
    };
    UpdateParams& GetUpdateParams() { return m_updateParams; }
    const CameraClock& GetClock() const { return m_clock; }
    math::CrtRandom& Random() { return m_random; }

    // The two halves of the per-frame step that the game camera replaces.
    virtual void UpdateLookAt(std::uint64_t now, float dt, const math::Quaterniond& orientation);
    virtual void UpdatePosition(std::uint64_t now, float dt, const WorldGroundQuery* ground,
                                const WorldTileFlags* tiles, const math::Quaterniond& orientation,
                                std::int32_t viewHeight, std::int32_t viewWidth);

protected:
    double TickSeconds() const { return 1.0 / static_cast<double>(m_clock.TicksPerSecond()); }
    PositionEntityController* Orbit() const;
    double PositionSmoothing() const { return m_positionSmoothing; }
    std::int32_t m_lookAtMode = 1;
    std::shared_ptr<LookAtController> m_lookAt;
    std::int32_t m_positionMode = 1;
    std::shared_ptr<PositionController> m_position;

private:
    bool ReadState(io::ByteReader& reader, bool apply);
    void MoveLookAtPoint(float dt, const math::Quaterniond& orientation, LookAtMotion& motion);
    void MovePositionPoint(float dt, const math::Quaterniond& orientation, PositionMotion& motion);
    // A blend step: the shown point between origin and destination; true when the blend ended.
    bool BlendPoint(std::uint64_t now, std::uint64_t start, std::uint32_t duration, const math::Vector3d& origin,
                    const math::Vector3d& destination, math::Vector3d& shown) const;
    void EndBlend();
    void KeepPointAboveGround(const WorldGroundQuery* ground, const WorldTileFlags* tiles);

    CameraTargetResolver m_resolver;
    const CameraClock& m_clock;
    math::CrtRandom m_random;
    bool m_clientControl = true;
    std::int32_t m_viewByte = 0;
    CameraEffectList m_effects;
    bool m_groundLookup = true;
    bool m_keepAboveGround = true;
    std::int32_t m_movementKind = 1;

protected:
    double m_lookAtSmoothing = 0.05;
    double m_positionSmoothing = 0.05;

private:
    std::int32_t m_speedReferenceDistance = 0;
    double m_speedReferenceFactor = 1.0;
    std::int32_t m_snapAway = kSnapAway;
    std::int32_t m_snapNear = kSnapNear;
    std::int32_t m_springSnap = kSpringSnap;
    math::Vector3d m_lookAtMaxSpeed;
    math::Vector3d m_positionMaxSpeed;
    math::Vector3d m_lookAtAcceleration{std::numeric_limits<double>::infinity(), 0.0, 0.0};
    math::Vector3d m_positionAcceleration{std::numeric_limits<double>::infinity(), 0.0, 0.0};
    math::Vector3d m_lookAtStiffness;
    math::Vector3d m_positionStiffness;
    double m_lookAtDamping = 0.0;
    double m_positionDamping = 0.0;
    float m_fieldOfView = 1.5707964f;
    float m_horizontalFieldOfView = 1.5707964f;
    float m_aspectRatio = 1.0f;
    float m_zoom = 1.0f;
    double m_nearClip = kDefaultNearClip;
    double m_farClip = 920.0;
    bool m_farClipStale = true;
    bool m_blending = false;
    std::uint32_t m_lookAtBlendDuration = kBlendMs;
    std::uint32_t m_positionBlendDuration = kBlendMs;
    std::uint64_t m_lookAtBlendStart = 0;
    std::uint64_t m_positionBlendStart = 0;
    math::Vector3d m_positionBlendOrigin;
    math::Vector3d m_lookAtBlendOrigin;
    MotionParams m_lookAtMotion;
    MotionParams m_positionMotion;
    UpdateParams m_updateParams;
};

}  // namespace kor::game
