/*
 * Declares a camera steered by a mode number on top of the position and look-at controllers it has
 * from the scripted camera. Requests to move, turn, focus or play splines come in through separate
 * calls, while the two update overrides take the current time and frame step. Rotation keys feed
 * pitch and yaw impulses, and the view size and field-of-view settings are held beside them.
 * SceneCameraPair reads the mode to pick the camera for the view; this object keeps its state
 * while mode 6 hands the view over.
 */
#pragma once

#include <cstdint>
#include <memory>

#include "game/forgeline5/camera/ScriptedCamera.h"

namespace kor::game {

// The everyday camera: a scripted camera with a mode on top. It follows an entity with the orbit
// camera (distance growing with pitch and zoom), turns with the rotation keys, flies to points,
// plays spline pairs, blends back to following and derives its field of view from the view size.
// In mode 6 the scene manager uses its own scripted camera instead. Main thread.
class GameCamera final : public ScriptedCamera {
public:
    // The mode is stored and passed as a plain integer, and SceneCameraPair compares it with
    // kScripted, so that value decides which camera is active.
    enum Mode : std::int32_t {
        kNone = 0,
        kFollow = 1,
        kMoveTo = 2,
        kPath = 3,
        kHeldFollowBlend = 4,
        kFollowBlend = 5,
        kScripted = 6,
    };

    GameCamera(CameraTargetResolver resolver, const CameraClock& clock);

    bool IsReady() const override;
    // Half the vertical field of view, in radians.
    float GetFieldOfView() const override;
    float GetAspectRatio() const override;

    void UpdateLookAt(std::uint64_t now, float dt, const math::Quaterniond& orientation) override;
    void UpdatePosition(std::uint64_t now, float dt, const WorldGroundQuery* ground, const WorldTileFlags* tiles,
                        const math::Quaterniond& orientation, std::int32_t viewHeight,
                        std::int32_t viewWidth) override;

    std::int32_t GetMode() const { return m_mode; }
    // Stores the number unchecked and does nothing else: no blend starts and no controller,
    // impulse or saved state changes here.
    void SetMode(std::int32_t mode) { m_mode = mode; }
    // Coordinates come as x, z, y, with the height last, unlike the x, y, z order of the start
    // vector.
    void MoveTo(double x, double z, double y, std::int32_t moveSpeed, std::int32_t moveShare, bool force,
                const math::Vector3d& start);
    void TurnTo(double x, double z, double y, std::int32_t turnRate, std::int32_t turnShare, bool force,
                const math::Vector3d& start);
    void SetFocusEntity(const std::shared_ptr<CameraTarget>& entity, bool restore);
    void RefocusWithBlend(const std::shared_ptr<CameraTarget>& entity, std::uint64_t now);
    void HoldFocusWithBlend(const std::shared_ptr<CameraTarget>& entity, std::uint64_t now);
    void SetSplines(const KeyframeSpline& position, double positionStart, double positionEnd,
                    const KeyframeSpline& lookAt, double lookAtStart, double lookAtEnd);
    bool TakePathFinished();
    // The id also names the channel the shake acts on, and an effect list holds one entry per id.
    void AddShake(std::int32_t id, std::int32_t amplitude, std::int32_t frequency, std::int32_t phase,
                  std::int32_t noise);
    void ClearEffects() { Effects().Clear(); }
    std::int32_t GetFollowHeight() const { return m_followHeight; }
    void SetFollowHeight(std::int32_t height);
    std::int32_t GetFollowDistance() const { return m_followDistance; }
    void SetFollowDistance(std::int32_t distance);
    void SetZoomRange(std::int32_t minimum, std::int32_t maximum);
    std::int32_t GetZoomMinimum() const { return m_zoomMinimum; }
    std::int32_t GetZoomMaximum() const { return m_zoomMaximum; }
    void SetFieldOfViewRange(float minimum, float maximum);
    float GetFieldOfViewMinimum() const { return m_fovMinimum; }
    float GetFieldOfViewMaximum() const { return m_fovMaximum; }
    // Pillarbox vertical, letterbox vertical, horizontal minimum, horizontal maximum; a = 0 clears.
    void SetFieldOfViewLimits(float a, float b, float c, float d);
    const float (&GetFieldOfViewLimits() const)[4] { return m_limits; }
    // Height comes first, so SceneCameraPair swaps its width and height when it forwards a
    // viewport.
    void SetViewSize(std::int32_t height, std::int32_t width);
    std::int32_t GetViewWidth() const { return m_viewWidth; }
    std::int32_t GetViewHeight() const { return m_viewHeight; }
    float GetVerticalFieldOfView() const { return m_verticalFov; }
    float GetHorizontalFieldOfView() const { return m_horizontalFov; }
    // Opposite keys share one impulse and one key flag; the sign of the limit gives the direction,
    // 12 for up and -12 for down.
    void PitchUp() { Press(m_pitchImpulse, m_pitchKey, 12.0); }
    void PitchDown() { Press(m_pitchImpulse, m_pitchKey, -12.0); }
    void YawLeft() { Press(m_yawImpulse, m_yawKey, 24.0); }
    void YawRight() { Press(m_yawImpulse, m_yawKey, -24.0); }
    void ResetRotationImpulses();
    double GetYawImpulse() const { return m_yawImpulse; }
    double GetPitchImpulse() const { return m_pitchImpulse; }

private:
    void Press(double& impulse, bool& key, double limit);
    void ApplyRotationImpulses(std::uint64_t now);
    void CaptureBlend(std::uint64_t now);
    void StepEyeToTarget(PositionMotion& motion) const;
    // Adjusts the caller's point in place; the eye and the camera itself stay unchanged.
    void LimitLookAtPitch(const math::Vector3d& eye, math::Vector3d& point) const;

    std::int32_t m_mode = kNone;
    std::int32_t m_turnRate = 0;
    std::int32_t m_moveSpeed = 0;
    std::int32_t m_turnShare = 0;
    std::int32_t m_moveShare = 0;
    std::shared_ptr<PositionController> m_savedPosition;
    std::shared_ptr<LookAtController> m_savedLookAt;
    bool m_pathFinished = false;
    double m_pitchImpulse = 0.0;
    double m_yawImpulse = 0.0;
    bool m_pitchKey = false;
    bool m_yawKey = false;
    std::int32_t m_followHeight = 400;
    std::int32_t m_followDistance = -4500;
    math::Vector3d m_lookAtOffset{0.0, 400.0, 0.0};
    // Repeats the default follow height and distance, so these defaults must change together. With
    // the look-at offset also at height 400, the unrotated eye sits level with its target, 4500
    // units (about 8.8 tiles) along negative z.
    math::Vector3d m_eyeOffset{0.0, 400.0, -4500.0};
    math::Quaterniond m_defaultOrbit;
    std::int32_t m_zoomMinimum = 256;
    std::int32_t m_zoomMaximum = 320;
    float m_fovMinimum = 90.0f;
    float m_fovMaximum = 90.0f;
    float m_verticalFov = 90.0f;
    float m_horizontalFov = 90.0f;
    float m_limits[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // Zero until a size is set, so a ratio of the two means nothing before then.
    std::int32_t m_viewWidth = 0;
    std::int32_t m_viewHeight = 0;
    // Shared ownership keeps the entity object alive for as long as it is held here.
    std::shared_ptr<CameraTarget> m_heldEntity;
};

}  // namespace kor::game
