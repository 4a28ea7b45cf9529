/*
 * Applies per-step effects to a particle set: colour, size, motion, rotation and texture
 * animation. Each Apply loops over particle indices, usually evaluating curves by normalised age
 * or emitter time and using the particle's seed to settle between two variants, then writes back
 * through the ParticleArrays setters or straight into its arrays. Indices from m_firstNewParticle
 * upwards are this step's new particles, and some operators handle just those or just the older
 * ones. Apply is const, so the jitter operator keeps its running state in the particle set.
 * Operators that read a current value build on what earlier ones left, so their order matters.
 */
#include "core/math/Colour.h"
#include "core/math/ThreadRandom.h"
#include "graphics/forgeline7/particles/ParticleArrays.h"
#include "graphics/forgeline7/particles/ParticleEnvironment.h"
#include "graphics/forgeline7/particles/ParticleOperators.h"
#include "graphics/forgeline7/particles/src/ParticleOperatorMaths.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kor::graphics {

using namespace particle_maths;

namespace {

constexpr float kAffectorTwoPi = 6.2831855f;
// These values use bits 3 and 4 of the flag byte, clear of the 0x04 that ParticleFrameOperator
// sets in the same byte.
constexpr std::uint8_t kUVAnimationModeBits[3] = {0x08, 0x10, 0x18};

// Moves a particle by a constant acceleration along a direction over dt.
void AccelerateParticle(ParticleArrays& particles, std::size_t i, const math::Vector3& direction, float amount,
                        float dt)
{
    // Adds just the displacement due to the acceleration; the travel from the existing velocity is
    // not included. With amount 10 and dt 0.1 the position shifts by 0.05 and the velocity by 1.
    particles.SetPosition(i, particles.GetPosition(i) + direction * (amount * 0.5f * dt * dt));
    particles.SetVelocity(i, particles.GetVelocity(i) + direction * (amount * dt));
}

// Indexes the 32-bit word in memory order, not by shifts. The pointer lasts until the array
// reallocates.
std::uint8_t* UVAnimationBytes(ParticleArrays& particles, std::size_t i, int vertex)
{
    return reinterpret_cast<std::uint8_t*>(&particles.m_uvAnimationData[i][vertex]);
}

// Blends a particle's colour towards c by c's alpha (alpha itself towards 1).
void BlendParticleColour(ParticleArrays& particles, std::size_t i, const std::array<float, 4>& c)
{
    // This refers to the stored colour itself, so the result is built in a separate buffer and
    // written once all four channels are done.
    const std::array<std::uint8_t, 4>& old = particles.m_colours[i][0];
    const float a = c[3];
    std::uint8_t out[4];
    for (int k = 0; k < 3; ++k)
        out[k] = ChannelByte(static_cast<float>(old[k]) / 255.0f * (1.0f - a) + a * c[k]);
    // Alpha moves towards 1 by the same weight: an old alpha of 0.5 with a blend of 0.25 gives 0.5
    // * 0.75 + 0.25 = 0.625.
    out[3] = ChannelByte(static_cast<float>(old[3]) / 255.0f * (1.0f - a) + a);
    particles.SetColour(i, out);
}

// Corner 2 holds the positive half extents, so doubling its x undoes the halving in SetSize.
float ParticleWidth(const ParticleArrays& particles, std::size_t i)
{
    return particles.m_offsets[i][2][0] * 2.0f;
}

float ParticleHeight(const ParticleArrays& particles, std::size_t i)
{
    return particles.m_offsets[i][2][1] * 2.0f;
}

// Cell index of the turbulence table along one axis: the truncated product reduced into 0..31.
int TurbulenceCell(float product)
{
    // Working in double avoids an integer cast that could overflow. A product of 35.2 gives cell
    // 3, and -3.7 truncates to -3 and wraps to 29; an infinite or NaN product ends as NaN and
    // falls to cell 0.
    const double cell = std::fmod(std::trunc(static_cast<double>(product)), 32.0);
    if (!std::isfinite(cell))
        return 0;
    return static_cast<int>(cell < 0.0 ? cell + 32.0 : cell);
}

}  // namespace

void ParticleColourOperator::Apply(float, const ParticleEmitterStepState&, ParticleSpawnAccumulator&,
                                   ParticleArrays& particles) const
{
    for (std::size_t i = 0; i < particles.Count(); ++i) {
        const float a = particles.m_normalisedAges[i];
        const float s = particles.m_seeds[i];
        // The age curve and the seed curve are multiplied channel by channel, so the seed gives a
        // particle a fixed tint over its life. The result replaces the stored colour.
        const auto byAge = m_colourByAge.EvaluateKeys(a);
        const auto bySeed = m_colourBySeed.EvaluateKeys(s);
        std::uint32_t packed = 0;
        PackColourRGBA8(packed, byAge[0] * bySeed[0], byAge[1] * bySeed[1], byAge[2] * bySeed[2],
                        m_alphaByAge.EvaluateKeys(a) * m_alphaBySeed.EvaluateKeys(s));
        // Unpacked from the top byte down, the same order in which AddParticle splits its colour.
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(packed >> 24), static_cast<std::uint8_t>(packed >> 16),
                                       static_cast<std::uint8_t>(packed >> 8), static_cast<std::uint8_t>(packed)};
        particles.SetColour(i, bytes);
    }
}

void ParticleGravityOperator::Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                    ParticleArrays& particles) const
{
    math::Vector3 up{0.0f, 1.0f, 0.0f};
    // In local space the positions are relative to the emitter, so world up is turned by the
    // inverse orientation; without this, gravity would tilt with the emitter.
    if (state.m_localSpace)
        up = Rotate(up, Conjugate(state.m_orientation));
    for (std::size_t i = 0; i < particles.Count(); ++i) {
        const float a = particles.m_normalisedAges[i];
        // The direction is upwards, so a downward pull needs negative curve values. The seed holds
        // each particle at the same blend between the two curves.
        const float g = Lerp(m_accelerationA.Evaluate(a), m_accelerationB.Evaluate(a), particles.m_seeds[i]);
        AccelerateParticle(particles, i, up, g, dt);
    }
}

void ParticlePlaneOperator::Apply(float, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                  ParticleArrays& particles) const
{
    // The mode is a pair of bits: 1 reflects, 2 ages, 3 does both. Other values do nothing.
    if (m_mode < 1 || m_mode > 3)
        return;
    const float t = state.m_normalisedTime;
    // The plane and strength follow the emitter's time, not the particle's age, so one evaluation
    // serves the whole loop.
    const auto p = m_planePoint.Evaluate(t);
    const auto n = m_planeNormal.Evaluate(t);
    const math::Vector3 point = EmitterPoint({p[0], p[1], p[2]}, state);
    const math::Vector3 normal = EmitterVector({n[0], n[1], n[2]}, state);
    const float k = m_strength.Evaluate(t);
    for (std::size_t i = 0; i < particles.Count(); ++i) {
        // Particles on the side the normal points to are left alone; those on the plane or behind
        // it are affected.
        if (math::Dot(particles.GetPosition(i) - point, normal) > 0.0f)
            continue;
        if (m_mode & 1) {
            const math::Vector3 v = particles.GetVelocity(i);
            // Mirrors the velocity about the plane and scales it, taking the normal as unit
            // length. Velocity (1, -2, 0) against normal (0, 1, 0) with k 0.5 becomes (0.5, 1, 0).
            particles.SetVelocity(i, (v - normal * (2.0f * math::Dot(v, normal))) * k);
        }
        if (m_mode & 2) {
            float& a = particles.m_normalisedAges[i];
            // Closes the fraction k of the remaining life: age 0.4 with k 0.5 becomes 0.7, and k 1
            // takes it straight to 1.
            a = a + (1.0f - a) * k;
        }
    }
}

void ParticleAttractorOperator::Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                      ParticleArrays& particles) const
{
    const float t = state.m_normalisedTime;
    const auto p = m_point.Evaluate(t);
    const math::Vector3 target = EmitterPoint({p[0], p[1], p[2]}, state);
    const float c = m_strength.Evaluate(t);
    for (std::size_t i = 0; i < particles.Count(); ++i) {
        const math::Vector3 d = target - particles.GetPosition(i);
        const float length = d.Length();
        // The acceleration does not weaken with distance, and a negative strength pushes away. A
        // particle exactly on the target has no direction and would divide by zero.
        if (length > 0.0f)
            AccelerateParticle(particles, i, d * (1.0f / length), c, dt);
    }
}

void ParticleRotationOperator::Apply(float, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                     ParticleArrays& particles) const
{
    // With at most one key in both curves the angle does not change with age, so setting it once
    // on the new particles is enough.
    const bool everyParticle = m_curveA.Keys().size() > 1 || m_curveB.Keys().size() > 1;
    const std::size_t first = everyParticle ? 0 : static_cast<std::size_t>(state.m_firstNewParticle);
    for (std::size_t i = first; i < particles.Count(); ++i) {
        const float a = particles.m_normalisedAges[i];
        // The curves are subtracted from the base angles, so a rising curve turns the particle the
        // negative way.
        const float degrees =
            Lerp(m_angleA - m_curveA.Evaluate(a), m_angleB - m_curveB.Evaluate(a), particles.m_seeds[i]);
        const float radians = degrees * 0.017453292f;
        // The angle is stored twice, in radians and as packed vertex bits, and both are written to
        // stay in step: 90 degrees is 1.5708 radians and packs to 16383.
        particles.m_rotations[i] = radians;
        particles.SetRotationBits(i, ParticleArrays::RotationBits(radians));
    }
}

void ParticleSizeOperator::Apply(float, const ParticleEmitterStepState&, ParticleSpawnAccumulator&,
                                 ParticleArrays& particles) const
{
    for (std::size_t i = 0; i < particles.Count(); ++i) {
        const float a = particles.m_normalisedAges[i];
        const float s = particles.m_seeds[i];
        // The same seed blends both the curves and the scales: curves at 1 and 3 with scales 2 and
        // 4 and seed 0.5 give 2 * 3 = 6.
        const float width = Lerp(m_widthCurveA.Evaluate(a), m_widthCurveB.Evaluate(a), s) *
                            Lerp(m_widthScaleA, m_widthScaleB, s);
        // A uniform size copies the width, so the height curves and scales have no effect.
        const float height = m_uniform ? width
                                       : Lerp(m_heightCurveA.Evaluate(a), m_heightCurveB.Evaluate(a), s) *
                                             Lerp(m_heightScaleA, m_heightScaleB, s);
        particles.SetSize(i, width, height);
    }
}

// Turns the velocity towards a random direction by a limited angle and keeps the speed. The table
// value at the particle's position sets how far it may turn.
void ParticleTurbulenceOperator::Apply(float dt, const ParticleEmitterStepState&, ParticleSpawnAccumulator&,
                                       ParticleArrays& particles) const
{
    const double* table = ParticleTurbulenceTable();
    math::Lcg30& random = math::ThreadRandom();
    for (std::size_t i = 0; i < particles.Count(); ++i) {
        const math::Vector3 v = particles.GetVelocity(i);
        const float speed = v.Length();
        if (!(speed > 0.0f))
            continue;
        const math::Vector3 n = v * (1.0f / speed);
        const float s = particles.m_seeds[i];
        const float a = particles.m_normalisedAges[i];
        const math::Vector3 p = particles.GetPosition(i);
        // Each cell is 0 to 31 but rows and layers are 64 apart, so the highest index is 31 * 4096
        // + 31 * 64 + 31 = 128991. Scaling by the seed makes particles at one place read different
        // cells.
        const int index = (TurbulenceCell(s * p.z) * 64 + TurbulenceCell(s * p.y)) * 64 + TurbulenceCell(s * p.x);
        // The largest turn in radians for this step: table value 0.5, dt 0.02 and strength 0.1
        // give about 0.0314.
        const float t = static_cast<float>(table[index]) * dt *
                        Lerp(m_strengthA.Evaluate(a), m_strengthB.Evaluate(a), s) * 5.0f * kAffectorTwoPi;
        // Leaving before the draws means that particles which do not turn use up no random
        // numbers.
        if (!(t > 0.0f))
            continue;
        // Two separate statements fix the order of the draws; as operands of one expression their
        // order could vary.
        const float u1 = random.NextFraction();
        const float u2 = random.NextFraction();
        const float polar = u1 * std::numbers::pi_v<float>;
        const float azimuth = u2 * 2.0f * std::numbers::pi_v<float>;
        const math::Vector3 r{std::sin(polar) * std::cos(azimuth), std::cos(polar),
                              std::sin(polar) * std::sin(azimuth)};
        // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
        // return NaN.
        const float k = std::clamp(math::Dot(r, n), -1.0f, 1.0f);
        // Capped at the angle between the two directions, so the turn stops at the random
        // direction and does not pass it.
        const float turn = std::min(t, std::acos(k));
        // Removing the part along n leaves the perpendicular direction, so the cosine and sine mix
        // below keeps unit length and the speed is preserved.
        const math::Vector3 side = Normalised(r - n * k);
        particles.SetVelocity(i, (n * std::cos(turn) + side * std::sin(turn)) * speed);
    }
}

void ParticleFrameOperator::Apply(float, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                  ParticleArrays& particles) const
{
    for (std::size_t i = static_cast<std::size_t>(state.m_firstNewParticle); i < particles.Count(); ++i) {
        for (int vertex = 0; vertex < 4; ++vertex) {
            std::uint8_t* bytes = UVAnimationBytes(particles, i, vertex);
            bytes[1] = m_frame;
            // Or-ing the flag in keeps the mode bits that the UV animation operator may have set
            // in this byte.
            bytes[2] |= 0x04;
        }
    }
}

void ParticleSpeedOperator::Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                  ParticleArrays& particles) const
{
    // Only particles from earlier steps are accelerated. The minimum keeps the loop inside the set
    // if the first new index exceeds the count.
    const std::size_t end = std::min<std::size_t>(particles.Count(), state.m_firstNewParticle);
    for (std::size_t i = 0; i < end; ++i) {
        const math::Vector3 v = particles.GetVelocity(i);
        const float speed = v.Length();
        if (!(speed > 0.0f))
            continue;
        const float a = particles.m_normalisedAges[i];
        // The push is along the particle's own heading, so a negative amount brakes and can
        // reverse it: speed 1 with amount -20 and dt 0.1 ends at 1 in the opposite direction.
        const float amount = Lerp(m_curveA.Evaluate(a) + m_accelerationA, m_curveB.Evaluate(a) + m_accelerationB,
                                  particles.m_seeds[i]);
        AccelerateParticle(particles, i, v * (1.0f / speed), amount, dt);
    }
}

void ParticleUVAnimationOperator::Apply(float, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                        ParticleArrays& particles) const
{
    if (m_valueA == 0)
        return;
    // An index past the table adds no mode bits, though the nibble byte is still written.
    const std::uint8_t mode = m_modeIndex < 3 ? kUVAnimationModeBits[m_modeIndex] : 0;
    // Packs the upper halves of both values into one byte, A's in the low nibble and B's in the
    // high: 0x50 and 0x30 give 0x35.
    const std::uint8_t nibbles = static_cast<std::uint8_t>((m_valueA >> 4) | (m_valueB & 0xF0));
    for (std::size_t i = static_cast<std::size_t>(state.m_firstNewParticle); i < particles.Count(); ++i) {
        for (int vertex = 0; vertex < 4; ++vertex) {
            std::uint8_t* bytes = UVAnimationBytes(particles, i, vertex);
            bytes[2] |= mode;
            bytes[3] = nibbles;
        }
    }
}

void ParticleColourCurveOperator::Apply(float, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                        ParticleArrays& particles) const
{
    for (std::size_t i = 0; i < particles.Count(); ++i) {
        const auto c = m_colour.EvaluateKeys(m_source.Evaluate(particles, i, state, false));
        if (m_mode == 2) {
            BlendParticleColour(particles, i, c);
            continue;
        }
        std::uint8_t out[4];
        // Mode 1 multiplies the byte as stored, on the 0 to 255 scale, so 200 with a factor of 0.5
        // gives 100. It starts from the current colour, so the effect compounds unless something
        // resets the colour between steps.
        const std::array<std::uint8_t, 4>& old = particles.m_colours[i][0];
        for (int k = 0; k < 4; ++k)
            out[k] = m_mode == 1 ? TruncatedByte(static_cast<float>(old[k]) * c[k]) : ChannelByte(c[k]);
        particles.SetColour(i, out);
    }
}

void ParticlePulseOperator::Apply(float, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                  ParticleArrays& particles) const
{
    if (!state.m_settingAFlag)
        return;
    const float cycle = m_pulseLength + m_gapLength;
    // The phase falls from a full cycle towards zero over each period, which moves the pulses
    // towards particles further along. With pulse 2 and gap 3, a quarter of the period gives 3.75.
    const float phase = (1.0f - std::fmod(ParticleFrameSeconds(), m_period) / m_period) * cycle;
    float distance = 0.0f;
    for (std::size_t i = 0; i < particles.Count(); ++i) {
        // Position inside the pulse from 0 to 1; the gap comes first and clamps to 0. Phase 3.75
        // at distance 0 gives (3.75 - 3) / 2 = 0.375.
        const float l = std::clamp((std::fmod(distance + phase, cycle) - m_gapLength) / m_pulseLength, 0.0f, 1.0f);
        // A triangle peaking at mid-pulse: 0.375 gives 0.75 with sharpness 1. Smaller values widen
        // the flat top, 0.5 holding 1 over the middle half, and the floor avoids dividing by zero.
        const float o = std::min(1.0f, (1.0f - std::fabs(l - 0.5f) * 2.0f) / std::max(m_sharpness, 0.01f));
        BlendParticleColour(particles, i, m_colour.EvaluateKeys(o));
        const float extent = m_size.Evaluate(o);
        // The corner's sign keeps it on its own side, and the extent is a half width. Height is
        // left alone.
        for (std::array<float, 2>& corner : particles.m_offsets[i])
            corner[0] = std::copysign(extent, corner[0]);
        if (i > 0)
            distance += (particles.GetPosition(i) - particles.GetPosition(i - 1)).Length();
    }
}

void ParticleUVScrollOperator::Apply(float, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                     ParticleArrays& particles) const
{
    // Writes just the w component, so the velocity sharing that vector survives.
    for (std::size_t i = 0; i < particles.Count(); ++i)
        particles.SetUVScrollOffset(i, m_source.Evaluate(particles, i, state, true));
}

// Uses up numbers from the thread's generator, so each call gives a fresh offset. The shape's
// point is scaled first and then turned into the space the particles use.
math::Vector3 ParticleJitterOperator::DrawOffset(const ParticleEmitterStepState& state,
                                                 const ParticleArrays& particles, std::size_t index) const
{
    const float magnitude = m_magnitude.Evaluate(m_source.Evaluate(particles, index, state, false));
    math::Vector3 point;
    m_shape.RandomPoint(point, math::ThreadRandom());
    return EmitterVector(point * magnitude, state);
}

void ParticleJitterOperator::Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                   ParticleArrays& particles) const
{
    // The floor keeps 1 / b finite when an interval is set without a duration; the offset is then
    // covered in 0.001.
    const float b = std::max(m_duration, 0.001f);
    const bool keepsState = m_interval > 0.0f || m_duration > 0.0f;
    const std::size_t count = particles.Count();
    ParticleVector<ParticleOperatorRecord>* records = nullptr;
    if (keepsState) {
        // Keyed by this operator's address, so several jitter operators on one set keep separate
        // records, and one operator can serve several sets.
        records = &particles.m_operatorState[this];
        records->resize(count);
    }
    // New particles start a move towards their first offset, or jump there at once when neither a
    // duration nor an interval is set.
    for (std::size_t i = static_cast<std::size_t>(state.m_firstNewParticle); i < count; ++i) {
        const math::Vector3 offset = DrawOffset(state, particles, i);
        if (records)
            (*records)[i] = {offset, offset * (1.0f / b), b};
        else
            particles.SetPosition(i, particles.GetPosition(i) + offset);
    }
    if (!records)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        ParticleOperatorRecord& record = (*records)[i];
        const float c = record.timer;
        // The timer counts down from b, moving while positive and resting until -m_interval. With
        // a zero interval the particle makes one move and then stays idle.
        if (!(c > -m_interval))
            continue;
        // Limiting the last step to the time left makes the total exact: a duration of 0.25 at dt
        // 0.1 moves for 0.1, 0.1 and 0.05.
        if (c > 0.0f)
            particles.SetPosition(i, particles.GetPosition(i) + record.velocity * std::min(dt, c));
        record.timer = c - dt;
        if (m_interval > 0.0f && record.timer <= -m_interval) {
            record.timer = b;
            const math::Vector3 next = DrawOffset(state, particles, i);
            if (m_accumulate) {
                record.velocity = next * (1.0f / b);
                record.target = record.target + next;
            } else {
                record.velocity = (record.target - next) * (1.0f / b);
                record.target = next;
            }
        }
    }
}

void ParticleOrbitOperator::Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                  ParticleArrays& particles) const
{
    if (particles.Count() < 2)
        return;
    // Unit length is needed for the split into parts along and across the axis, and for the turn
    // built from the cross product.
    const math::Vector3 axis = Normalised(EmitterVector(m_axis, state));
    const math::Vector3 centre = state.m_localSpace ? math::Vector3{} : state.m_position;
    for (std::size_t i = 0; i < particles.Count(); ++i) {
        const float w = m_speed.Evaluate(m_speedSource.Evaluate(particles, i, state, false));
        // Older particles turn by this step's share. A new one takes its start angle plus the turn
        // built up so far: 0.5 + 2 * 3 = 6.5, which reduces to about 0.217.
        float angle = i < state.m_firstNewParticle
                          ? w * dt
                          : m_angle.Evaluate(m_angleSource.Evaluate(particles, i, state, false)) + w * state.m_totalTime;
        angle = std::fmod(angle, kAffectorTwoPi);
        const math::Vector3 relative = particles.GetPosition(i) - centre;
        // The part along the axis is set aside and added back unchanged, so a particle circles at
        // its own height and radius.
        const math::Vector3 along = axis * math::Dot(relative, axis);
        const math::Vector3 rest = relative - along;
        // Turns so that about +z the +x point goes to -y at a quarter turn.
        const math::Vector3 turned = rest * std::cos(angle) - math::Cross(axis, rest) * std::sin(angle);
        particles.SetPosition(i, turned + along + centre);
    }
}

void ParticleSizeCurveOperator::Apply(float, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                      ParticleArrays& particles) const
{
    for (std::size_t i = 0; i < particles.Count(); ++i) {
        const auto c = m_size.Evaluate(m_source.Evaluate(particles, i, state, false));
        float width = c[0];
        float height = c[1];
        // Mode 1 adds to the current size, mode 2 scales it and other modes replace it: width 4
        // with a curve value of 0.5 gives 4.5, 2 or 0.5. The first two compound from step to step
        // unless an earlier operator sets the size afresh.
        if (m_mode == 1) {
            width += ParticleWidth(particles, i);
            height += ParticleHeight(particles, i);
        } else if (m_mode == 2) {
            width *= ParticleWidth(particles, i);
            height *= ParticleHeight(particles, i);
        }
        particles.SetSize(i, width, height);
    }
}

}  // namespace kor::graphics
