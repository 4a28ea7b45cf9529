#pragma once

#include <cstdint>
#include <vector>

#include "core/io/ByteWriter.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector.h"

// Byte builders for the camera's encodings: keyframe splines, camera paths, controller data and
// the camera state message. Used by the tests and by the test world's game peer.
namespace kor::game::testing {

struct SplineKey {
    math::Vector3d point;
    math::Vector3d control;
    float value = 0.0f;
};

struct PathSpline {
    std::vector<SplineKey> keys;
    float wait = 0.0f;
    float startSpeed = 0.0f;  // laws 2 and 3
    float endSpeed = 0.0f;
    float duration = 0.0f;  // law 2
};

// The key count (one or two bytes), then the keys.
void WriteSpline(io::ByteWriter& out, const std::vector<SplineKey>& keys);
// The path encoding for speed law kind.
void WritePath(io::ByteWriter& out, const std::vector<PathSpline>& splines, std::int32_t kind);
void WritePoint(io::ByteWriter& out, const math::Vector3d& point);
void WriteQuaternion(io::ByteWriter& out, const math::Quaterniond& q);

// Controller data of the look-at entity (mode 1) and orbit (position mode 1) controllers.
void WriteLookAtEntity(io::ByteWriter& out, std::int32_t type, std::int32_t index, const math::Vector3d& offset,
                       bool turnWithEntity);
void WriteOrbit(io::ByteWriter& out, std::int32_t type, std::int32_t index, const math::Vector3d& offset,
                const math::Quaterniond& orientation, bool turnWithEntity, std::int32_t spareTime,
                std::int32_t transitionTime);

// The camera state message, field by field in message order; Build() lays out the header and the
// settings flags from what was set.
class CameraStateBuilder {
public:
    CameraStateBuilder& ClientControl(bool on);
    CameraStateBuilder& LookAtMode(std::int32_t mode);
    CameraStateBuilder& PositionMode(std::int32_t mode);
    CameraStateBuilder& LookAtMaximumSpeed(const math::Vector3d& v) { return Triple(0, v); }
    CameraStateBuilder& PositionMaximumSpeed(const math::Vector3d& v) { return Triple(1, v); }
    CameraStateBuilder& LookAtAcceleration(const math::Vector3d& v) { return Triple(2, v); }
    CameraStateBuilder& PositionAcceleration(const math::Vector3d& v) { return Triple(3, v); }
    CameraStateBuilder& Clip(float nearClip, float farClip);
    CameraStateBuilder& FieldOfView(float horizontal, float vertical);
    CameraStateBuilder& ViewByte(std::int32_t value);
    CameraStateBuilder& Reserved();
    CameraStateBuilder& GroundFlags(bool lookup, bool keepAbove);
    CameraStateBuilder& AddOscillation(std::int32_t id, std::int32_t channel, float amplitude, float frequency);
    CameraStateBuilder& AddTilt(std::int32_t id, float angle);
    // An operation on an existing id: the kind byte, then that effect's own fields (raw).
    CameraStateBuilder& UpdateEffect(std::int32_t id, std::int32_t kind, const std::vector<std::uint8_t>& fields);
    CameraStateBuilder& RemoveEffect(std::int32_t id);
    CameraStateBuilder& SpeedReference(std::int32_t distance, float factor);
    CameraStateBuilder& MovementKind(std::int32_t kind);
    CameraStateBuilder& Springs(const math::Vector3d& lookAt, const math::Vector3d& position, float lookAtDamping,
                                float positionDamping);
    CameraStateBuilder& LookAtSmoothing(float value);
    CameraStateBuilder& PositionSmoothing(float value);
    CameraStateBuilder& LookAtData(const std::vector<std::uint8_t>& bytes);
    CameraStateBuilder& PositionData(const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> Build() const;

private:
    CameraStateBuilder& Triple(int bit, const math::Vector3d& v);

    bool m_clientControl = false;
    int m_lookAtMode = -1;
    int m_positionMode = -1;
    std::uint16_t m_flags = 0;
    math::Vector3d m_triples[4];
    float m_clip[2] = {};
    float m_fov[2] = {};
    std::int32_t m_viewByte = 0;
    std::uint8_t m_ground = 0;
    std::vector<std::uint8_t> m_effects;
    std::int32_t m_effectCount = 0;
    std::int32_t m_referenceDistance = 0;
    float m_referenceFactor = 0.0f;
    std::int32_t m_movementKind = 0;
    math::Vector3d m_stiffness[2];
    float m_damping[2] = {};
    float m_smoothing[2] = {};
    bool m_hasLookAtData = false;
    bool m_hasPositionData = false;
    std::vector<std::uint8_t> m_lookAtData;
    std::vector<std::uint8_t> m_positionData;
};

// The bytes a writer holds.
std::vector<std::uint8_t> BytesOf(const io::ByteWriter& writer);

}  // namespace kor::game::testing
