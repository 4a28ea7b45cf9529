#pragma once

#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "core/math/Quaternion.h"
#include "graphics/forgeline7/particles/ParticleArrays.h"
#include "graphics/forgeline7/particles/ParticleStepState.h"

#include <cstdint>

namespace kor::graphics {

class ParticleEmitterDefinition;

// Geometry of one beam segment: the anchors' offset points placed in the emitter's space.
struct ParticleBeamSegment {
    math::Vector3 start;
    math::Vector3 end;
    math::Vector3 velocity;  // unit direction × speed, (0, 0, 1) for a segment of length 0
    float length = 0.0f;
};

// World space: start = emitter position + start offset turned by the emitter orientation, end the
// same from the target. Local space: start = the start offset, end = the end offset turned by the
// target and back by the emitter, placed on the emitter's z axis at the anchors' distance.
void ComputeBeamSegment(const ParticleBeamRecord& record, ParticleBeamSegment& out, bool localSpace,
                        const math::Vector3& emitterPosition, const math::Quaternion& emitterOrientation,
                        const math::Vector3& targetPosition, const math::Quaternion& targetOrientation, float speed);

// Keeps a's translation and turns its z axis towards b's position.
math::Matrix4 ParticleAimedAt(const math::Matrix4& a, const math::Matrix4& b);

// The live state of one emitter of a particle system: its particles, times and frames. Stepped by
// the one thread that updates its system; the definition is only read.
class ParticleEmitterInstance {
public:
    struct FrameRecord {
        math::Vector3 previousPosition;
        math::Vector3 position;
        math::Quaternion previousOrientation;
        math::Quaternion orientation;
    };

    explicit ParticleEmitterInstance(const ParticleEmitterDefinition* definition);

    // One frame: ages and moves the particles, computes the frames from the system transform and the
    // target transform, runs the operators (with cycle wrap, repeat and warm-up) and updates axes and
    // bounds. Returns whether the instance still emits.
    bool Update(float dt, const math::Matrix4& systemTransform, const math::Matrix4& targetTransform);

    // The operator runs of the last update as (step, time) pairs, for tests and diagnostics.
    struct OperatorRun {
        float step = 0.0f;
        float time = 0.0f;
        std::uint8_t emitting = 0;
    };
    void SetRunRecorder(std::vector<OperatorRun>* recorder) { m_runRecorder = recorder; }

    const ParticleEmitterDefinition* m_definition;
    std::uint16_t m_materialSlot = 0;
    ParticleSpawnAccumulator m_accumulator;
    std::uint8_t m_emitting = 1;
    float m_time = 0.0f;
    float m_totalTime = 0.0f;
    ParticleArrays m_particles;
    math::AABB m_bounds = math::AABB::Empty();
    FrameRecord m_lastFrames[2];
    std::uint8_t m_updatedOnce = 0;

private:
    void AgeAndMove(float dt);
    void RunOperators(float step, float time, const FrameRecord& own, const FrameRecord& target);
    void UpdateAxes(const FrameRecord& own, const FrameRecord& target, std::uint64_t firstNew);
    void UpdateBounds(const FrameRecord& own);

    std::uint64_t m_firstNewOfUpdate = 0;
    std::vector<OperatorRun>* m_runRecorder = nullptr;
};

}  // namespace kor::graphics
