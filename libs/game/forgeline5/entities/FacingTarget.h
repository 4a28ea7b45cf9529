#pragma once

#include "core/SharedPtr.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector.h"
#include "game/forgeline5/entities/Entity.h"

#include <cstdint>

namespace kor::game {

class NpcList;

// Turns an orientation toward a target orientation in equal slerp steps of at most speed radians.
class Rotator {
public:
    // Starts from an orientation, holding it until TurnTo.
    void Start(const math::Quaternion& from, float speed);
    // Turns toward a yaw (radians about +y) from the current orientation.
    void TurnTo(float yaw);
    bool IsActive() const { return m_step < m_steps; }
    bool IsStarted() const { return m_started; }
    float GetSpeed() const { return m_speed; }
    // One step further (none when done); the orientation reached.
    math::Quaternion Advance();
    math::Quaternion Current() const;

private:
    math::Quaternion m_start;
    math::Quaternion m_target;
    float m_speed = 0.0f;
    std::int32_t m_steps = 0;
    std::int32_t m_step = 0;
    bool m_started = false;
};

// What a moving entity faces: an entity (id and kind: 1 NPC, 2 player, 127 none) whose handle is
// resolved each tick, a coordinate, an angle for this tick or a queued angle; it drives the
// entity's rotation. Update runs once per tick, GetOrientation once per frame. Main thread.
class FacingTarget {
public:
    static constexpr float kNone = -999.0f;
    enum class Mode : std::int32_t { Entity = 0, Coordinate = 1, Angle = 2, QueuedAngle = 3 };

    // Nothing when both equal the stored ones; else the cached handle is dropped and both stored.
    void Set(std::int32_t id, std::uint8_t kind);
    void SetCoordinate(std::int32_t x, std::int32_t z) { m_coordinate = {static_cast<float>(x), 0.0f, static_cast<float>(z)}; }
    void SetAngle(float angle) { m_angle = angle; }
    void SetQueuedAngle(float angle) { m_queuedAngle = angle; }
    // The turn speed is rate x factor radians a step; 0 or less snaps.
    void SetTurnSpeed(float rate, float factor) { m_turnRate = rate, m_speedFactor = factor; }
    // Looks the target up again when it is set and its cached entity is gone. Player indexes
    // outside 1 to 2047 resolve to nothing.
    void Resolve(const NpcList& npcs);

    void Update(const math::Vector3& own, const math::Vector3& ownForEntity, const math::Quaternion& orientation, bool blocked);
    void FaceTowards(const math::Vector3& own, const math::Quaternion& orientation, const math::Vector3& point);
    math::Quaternion GetOrientation(const math::Vector3& own, const math::Quaternion& orientation);

    std::int32_t GetTargetId() const { return m_targetId; }
    std::uint8_t GetTargetKind() const { return m_targetKind; }
    shared_ptr<SceneObject> GetTarget() const { return m_target.Lock(); }
    const math::Vector3& GetCoordinate() const { return m_coordinate; }
    float GetAngle() const { return m_angle; }
    float GetQueuedAngle() const { return m_queuedAngle; }
    Mode GetMode() const { return m_mode; }

private:
    // Starts the rotator from orientation toward angle, or holds orientation when it cannot turn.
    void TurnToAngle(const math::Quaternion& orientation, float angle);

    float m_turnRate = 1.0f;
    float m_speedFactor = 0.25f;
    Mode m_mode = Mode::Entity;
    std::int32_t m_targetId = -1;
    Rotator m_rotator;
    math::Vector3 m_ownAtAim{};
    math::Vector3 m_targetAtAim{};
    weak_ptr<SceneObject> m_target;
    std::uint8_t m_targetKind = EntityRef::kNone;
    math::Vector3 m_coordinate{kNone, 0.0f, 0.0f};
    float m_angle = kNone;
    float m_queuedAngle = kNone;
};

}  // namespace kor::game
