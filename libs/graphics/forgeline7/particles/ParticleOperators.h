/*
 * Declares the operators that act on an emitter's particle arrays, each class handing its own type
 * number to the shared base. Decode fills the public fields from a definition file, and until it
 * has run they hold just their defaults, so it has to come before Apply. Apply is const and
 * receives the anchors, times and particles as arguments, so anything that must last from one run
 * to the next belongs in the spawn accumulator or the particle arrays. That keeps a decoded
 * operator usable by several emitter instances, as long as no mutable scratch data is added to it,
 * because live systems are updated in parallel jobs.
 */
#pragma once

#include "core/math/EmitterShape.h"
#include "graphics/forgeline7/particles/ParticleCurve.h"
#include "graphics/forgeline7/particles/ParticleDefinition.h"

#include <cstdint>

// The eighteen particle operator types. Types 0 (spawn) and 11 (beam) create particles; the others
// change the particles that exist. Field layouts are listed beside each Decode.
namespace kor::graphics {

// Reads a spawn shape (type, surface flag, position, angles, sizes by type) from the reader.
bool DecodeParticleShape(math::EmitterShape& shape, io::ByteReader& reader);

class ParticleSpawnOperator final : public ParticleOperator {
public:
    // Bits of m_flags, to be tested with & because several can be set at once: 0x05 is
    // kRelativeEnd together with kReverseVelocity. The values belong to this class alone; the beam
    // operator gives kRelativeEnd the bit that is kWindow here.
    enum Flags : std::uint8_t {
        kRelativeEnd = 0x01,
        kWindow = 0x02,
        kReverseVelocity = 0x04,
        kTowardsTarget = 0x08,
        kAnchored = 0x10,
    };
    // The numbers 0 to 17 are each taken by one class below, so a new operator needs a number
    // outside that range.
    ParticleSpawnOperator() : ParticleOperator(0) {}
    // The version decides the layout. A version 7 file holds m_restartOffset and a version 8 file
    // does not, so reading it there would consume the bytes of the next field and shift everything
    // after it.
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;
    // Overridden, with GetOrientedBounds, just here and in the beam operator, the two that place
    // particles. A change to where particles are placed has to be matched in both queries.
    bool GetBounds(math::AABB& out) const override;
    bool GetOrientedBounds(math::OBB& out) const override;

    std::uint8_t m_flags = 0;
    math::EmitterShape m_startShape;
    math::EmitterShape m_endShape;
    float m_restartOffset = 0.0f;  // files before version 8 only
    float m_count = 0.0f;
    float m_period = 0.0f;
    float m_spacing = 0.0f;
    // Kept squared so that a movement can be compared without a square root; compare it with a
    // squared length. The default is 4,194,304: a move of 2000 units (4,000,000) lies below it,
    // one of 2100 (4,410,000) above.
    float m_maxJumpSquared = 2048.0f * 2048.0f;
    float m_lifetimeMin = 0.0f;
    float m_lifetimeMax = 0.0f;
    float m_speedMin = 0.0f;
    float m_speedMax = 0.0f;
    float m_inheritFactor = 0.0f;

private:
    // Takes a whole number of particles and no accumulator, so the caller has to settle the owed
    // fractions before the call. The state carries the previous and the current anchor poses, so
    // no history is needed in the operator.
    void Spawn(std::uint32_t n, float effectiveTime, bool interpolate, const ParticleEmitterStepState& state,
               ParticleArrays& particles) const;
};

class ParticleColourOperator final : public ParticleOperator {
public:
    ParticleColourOperator() : ParticleOperator(1) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    // Colour and alpha have separate curves, so their keys need not line up.
    ParticleCurve3 m_colourByAge;
    ParticleCurve m_alphaByAge;
    ParticleCurve3 m_colourBySeed;
    ParticleCurve m_alphaBySeed;
};

class ParticleGravityOperator final : public ParticleOperator {
public:
    ParticleGravityOperator() : ParticleOperator(2) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    ParticleCurve m_accelerationA;
    ParticleCurve m_accelerationB;
};

class ParticlePlaneOperator final : public ParticleOperator {
public:
    ParticlePlaneOperator() : ParticleOperator(3) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    std::uint8_t m_mode = 0;
    ParticleCurve m_strength;
    ParticleCurve3 m_planePoint;
    ParticleCurve3 m_planeNormal;
};

class ParticleAttractorOperator final : public ParticleOperator {
public:
    ParticleAttractorOperator() : ParticleOperator(4) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    ParticleCurve3 m_point;
    ParticleCurve m_strength;
};

class ParticleRotationOperator final : public ParticleOperator {
public:
    ParticleRotationOperator() : ParticleOperator(5) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    // Each angle is paired with the curve of the same letter; the speed operator pairs its
    // accelerations in the same way.
    float m_angleA = 0.0f;
    float m_angleB = 0.0f;
    ParticleCurve m_curveA;
    ParticleCurve m_curveB;
};

class ParticleSizeOperator final : public ParticleOperator {
public:
    ParticleSizeOperator() : ParticleOperator(6) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    bool m_uniform = false;
    // The scales and curves form four pairs, A and B for width and for height. Keep each scale
    // matched with its own curve when fields are moved or renamed.
    float m_widthScaleA = 0.0f;
    float m_widthScaleB = 0.0f;
    float m_heightScaleA = 0.0f;
    float m_heightScaleB = 0.0f;
    ParticleCurve m_widthCurveA;
    ParticleCurve m_widthCurveB;
    ParticleCurve m_heightCurveA;
    ParticleCurve m_heightCurveB;
};

class ParticleTurbulenceOperator final : public ParticleOperator {
public:
    ParticleTurbulenceOperator() : ParticleOperator(7) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    ParticleCurve m_strengthA;
    ParticleCurve m_strengthB;
};

class ParticleFrameOperator final : public ParticleOperator {
public:
    ParticleFrameOperator() : ParticleOperator(8) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    // One byte, so frames 0 to 255 can be named, while the step state counts frames in 16 bits.
    std::uint8_t m_frame = 0;
};

class ParticleSpeedOperator final : public ParticleOperator {
public:
    ParticleSpeedOperator() : ParticleOperator(9) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    float m_accelerationA = 0.0f;
    float m_accelerationB = 0.0f;
    ParticleCurve m_curveA;
    ParticleCurve m_curveB;
};

class ParticleUVAnimationOperator final : public ParticleOperator {
public:
    ParticleUVAnimationOperator() : ParticleOperator(10) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    std::uint8_t m_modeIndex = 0;
    std::uint8_t m_valueA = 0;
    std::uint8_t m_valueB = 0;
};

// Creates particles like the spawn operator, but holds a spacing and no count or period.
class ParticleBeamOperator final : public ParticleOperator {
public:
    // Not interchangeable with the spawn operator's flags: 0x01 is kFollow here and kRelativeEnd
    // there.
    enum Flags : std::uint8_t { kFollow = 0x01, kRelativeEnd = 0x02 };
    ParticleBeamOperator() : ParticleOperator(11) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;
    bool GetBounds(math::AABB& out) const override;
    bool GetOrientedBounds(math::OBB& out) const override;

    math::EmitterShape m_startShape;
    math::EmitterShape m_endShape;
    float m_spacing = 0.0f;
    float m_particleSize = 0.0f;
    float m_lifetimeMin = 0.0f;
    float m_lifetimeMax = 0.0f;
    std::uint8_t m_flags = 0;
};

class ParticleColourCurveOperator final : public ParticleOperator {
public:
    ParticleColourCurveOperator() : ParticleOperator(12) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    std::uint8_t m_mode = 0;
    ParticleParameterSource m_source;
    // One four-component curve, so all the channels share a single lookup position, unlike the
    // separate colour and alpha curves of type 1.
    ParticleCurve4 m_colour;
};

// Keeps no phase of its own: with Apply const, the place within a pulse has to be worked out on
// each run from the step state or the particle arrays.
class ParticlePulseOperator final : public ParticleOperator {
public:
    ParticlePulseOperator() : ParticleOperator(13) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    float m_period = 0.0f;
    float m_sharpness = 0.0f;
    float m_pulseLength = 0.0f;
    float m_gapLength = 0.0f;
    std::uint8_t m_flag = 0;
    ParticleCurve4 m_colour;
    ParticleCurve m_size;
};

class ParticleUVScrollOperator final : public ParticleOperator {
public:
    ParticleUVScrollOperator() : ParticleOperator(14) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    ParticleParameterSource m_source;
};

class ParticleJitterOperator final : public ParticleOperator {
public:
    ParticleJitterOperator() : ParticleOperator(15) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    ParticleParameterSource m_source;
    ParticleCurve m_magnitude;
    math::EmitterShape m_shape;
    float m_interval = 0.0f;
    float m_duration = 0.0f;
    bool m_accumulate = false;

private:
    // Const, and given the whole arrays with an index instead of one particle, so it returns an
    // offset and leaves moving the particle to its caller.
    math::Vector3 DrawOffset(const ParticleEmitterStepState& state, const ParticleArrays& particles,
                             std::size_t index) const;
};

class ParticleOrbitOperator final : public ParticleOperator {
public:
    ParticleOrbitOperator() : ParticleOperator(16) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    // Speed and angle each have their own source and curve, so the two can be driven
    // independently.
    ParticleParameterSource m_speedSource;
    ParticleCurve m_speed;
    ParticleParameterSource m_angleSource;
    ParticleCurve m_angle;
    math::Vector3 m_axis;
};

class ParticleSizeCurveOperator final : public ParticleOperator {
public:
    ParticleSizeCurveOperator() : ParticleOperator(17) {}
    bool Decode(int version, io::ByteReader& reader) override;
    void Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& accumulator,
               ParticleArrays& particles) const override;

    std::uint8_t m_mode = 0;
    ParticleParameterSource m_source;
    // Width and height share one two-component curve here, where type 6 keeps separate curves for
    // each.
    ParticleCurve2 m_size;
};

}  // namespace kor::graphics
