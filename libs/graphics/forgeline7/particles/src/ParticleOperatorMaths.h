#pragma once

#include "core/math/Quaternion.h"
#include "core/math/Vector.h"
#include "graphics/forgeline7/particles/ParticleStepState.h"

#include <cmath>
#include <cstdint>

// Small helpers shared by the operator sources of this library.
namespace kor::graphics::particle_maths {

inline float Lerp(float a, float b, float s)
{
    return a + s * (b - a);
}

inline math::Vector3 Rotate(const math::Vector3& v, const math::Quaternion& q)
{
    math::Vector3 out;
    math::RotateVectorByQuaternion(out, v, q);
    return out;
}

inline math::Quaternion Conjugate(const math::Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

// A vector given in emitter space, as the particles hold it: unchanged for local-space emitters,
// else turned into the world by the emitter's orientation.
inline math::Vector3 EmitterVector(const math::Vector3& v, const ParticleEmitterStepState& state)
{
    return state.m_localSpace ? v : Rotate(v, state.m_orientation);
}

inline math::Vector3 EmitterPoint(const math::Vector3& p, const ParticleEmitterStepState& state)
{
    return state.m_localSpace ? p : Rotate(p, state.m_orientation) + state.m_position;
}

// A colour channel 0..1 as a byte: nearest integer of × 255, clamped (NaN gives 0).
inline std::uint8_t ChannelByte(float value)
{
    const float scaled = std::round(value * 255.0f);
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<std::uint8_t>(scaled);
}

// A product truncated to an integer and clamped to a byte (NaN gives 0).
inline std::uint8_t TruncatedByte(float value)
{
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255 : static_cast<std::uint8_t>(value);
}

}  // namespace kor::graphics::particle_maths
