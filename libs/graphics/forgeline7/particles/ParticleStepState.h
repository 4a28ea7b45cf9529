#pragma once

#include "core/math/Quaternion.h"
#include "core/math/Vector.h"

#include <cstdint>

namespace kor::graphics {

// What every operator of an emitter receives for one run: the two anchors (the emitter and its
// target) with their previous frames, and the emitter's values for this run. Filled by the emitter
// instance update; read only by the operators.
struct ParticleEmitterStepState {
    math::Vector3 m_previousPosition;
    math::Vector3 m_position;
    math::Quaternion m_previousOrientation;
    math::Quaternion m_orientation;
    math::Vector3 m_targetPreviousPosition;
    math::Vector3 m_targetPosition;
    math::Quaternion m_targetPreviousOrientation;
    math::Quaternion m_targetOrientation;
    std::uint16_t m_materialSlot = 0;
    std::uint8_t m_frameGrid = 0;
    std::uint16_t m_frameCount = 0;
    std::uint64_t m_firstNewParticle = 0;
    std::uint8_t m_emitting = 0;
    std::uint16_t m_particleLimit = 0;
    float m_cycleTime = 0.0f;
    float m_normalisedTime = 0.0f;
    float m_totalTime = 0.0f;
    std::uint32_t m_localSpace = 0;
    std::uint8_t m_settingAFlag = 0;
    std::uint8_t m_renderBits = 0;
};

// Operator-owned state of an emitter instance: particles owed by rate (acc0) and by distance (acc1).
struct ParticleSpawnAccumulator {
    float acc0 = 0.0f;
    float acc1 = 0.0f;
};

}  // namespace kor::graphics
