/*
 * Creates particles for two kinds of emitter operator. The spawn operator turns elapsed time and
 * travelled distance into a whole number of particles, carries the fractions over in the
 * accumulator, and places each particle between random points of its start and end shapes. The
 * beam operator lays one row of evenly spaced particles from emitter to target and, if it follows,
 * moves, extends or shortens that row on each step. Both first fill in material slots that arrived
 * late. Local-space emitters work with the emitter at the origin and the target along +z.
 */
#include "graphics/animation/BoneTransform.h"
#include "core/math/AABB.h"
#include "core/math/OBB.h"
#include "core/math/ThreadRandom.h"
#include "graphics/forgeline7/particles/ParticleArrays.h"
#include "graphics/forgeline7/particles/ParticleEmitterInstance.h"
#include "graphics/forgeline7/particles/ParticleEnvironment.h"
#include "graphics/forgeline7/particles/ParticleOperators.h"
#include "graphics/forgeline7/particles/src/ParticleOperatorMaths.h"

#include <algorithm>
#include <cmath>

namespace kor::graphics {

using namespace particle_maths;

namespace {

constexpr std::uint32_t kSpawnWhite = 0xFFFFFFFFu;

// 16-bit integer part of a non-negative count (negative or NaN counts give 0).
std::uint32_t SpawnCount16(float value)
{
    if (!(value > 0.0f))
        return 0;
    // Converting a float this large to 32 bits would be undefined, so it gives 65535 first.
    // Smaller values keep only their low 16 bits: 70000.9 gives 4464.
    if (value >= 4294967296.0f)
        return 0xFFFF;
    return static_cast<std::uint32_t>(value) & 0xFFFFu;
}

// Material slots arrive once the emitter's material has loaded: fill them in for every particle
// born before that.
void RefreshMaterialSlots(const ParticleEmitterStepState& state, ParticleArrays& particles)
{
    // The low 16 bits of the first particle stand for all of them: a slot other than 0 means the
    // fill has been done, so later steps stop here.
    if (particles.Count() == 0 || (particles.m_materialSlotsAndRotations[0][0] & 0xFFFFu) != 0)
        return;
    for (std::size_t i = 0; i < particles.Count(); ++i)
        particles.SetMaterialSlot(i, state.m_materialSlot);
}

// Packs the frame grid into the low bits, the start frame into bits 8 to 15 and the render bits
// from 16 up; a grid value above 255 would run into the frame. The frame follows from the seed:
// 0.5 gives 32767, and with 16 frames that is frame 15. No frames gives frame 0 and avoids a
// modulo by zero.
std::uint32_t SpawnUVAnimationWord(const ParticleEmitterStepState& state, float seed)
{
    std::uint32_t frame = 0;
    if (state.m_frameCount != 0) {
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int32_t>(seed * 65535.0f));
        frame = (bits % state.m_frameCount) & 0xFFu;
    }
    return state.m_frameGrid | frame << 8 | static_cast<std::uint32_t>(state.m_renderBits) << 16;
}

math::Vector3 RandomShapePoint(const math::EmitterShape& shape)
{
    math::Vector3 p;
    shape.RandomPoint(p, math::ThreadRandom());
    return p;
}

struct SpawnAnchor {
    math::Vector3 position;
    math::Quaternion orientation;
};

// Fraction 0 gives the current pose and 1 the previous one. Each call moves the caller's fraction
// on by step, so successive particles spread back along the path of the last step. A step of 0
// means the current pose and leaves the fraction alone.
SpawnAnchor InterpolatedAnchor(const math::Vector3& position, const math::Vector3& previousPosition,
                               const math::Quaternion& orientation, const math::Quaternion& previousOrientation,
                               float& fraction, float step)
{
    SpawnAnchor anchor{position, orientation};
    if (step != 0.0f) {
        anchor.position = position + (previousPosition - position) * fraction;
        math::Quaternion q = game::QuaternionSlerp(orientation, previousOrientation, fraction);
        const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // Rescales to unit length so that the rotation does not stretch offsets; a zero quaternion
        // is left as it is rather than divided by zero.
        if (length > 0.0f)
            q = {q.x / length, q.y / length, q.z / length, q.w / length};
        anchor.orientation = q;
        fraction += step;
    }
    return anchor;
}

}  // namespace

// Gives the two ends of a beam and a velocity of length speed along it. In local space the end
// offset is turned from target to world to emitter space, and the target is taken to lie on the
// emitter's +z axis at its true distance.
void ComputeBeamSegment(const ParticleBeamRecord& record, ParticleBeamSegment& out, bool localSpace,
                        const math::Vector3& emitterPosition, const math::Quaternion& emitterOrientation,
                        const math::Vector3& targetPosition, const math::Quaternion& targetOrientation, float speed)
{
    if (localSpace) {
        out.start = record.startOffset;
        out.end = Rotate(Rotate(record.endOffset, targetOrientation), Conjugate(emitterOrientation)) +
                  math::Vector3{0.0f, 0.0f, (targetPosition - emitterPosition).Length()};
    } else {
        out.start = emitterPosition + Rotate(record.startOffset, emitterOrientation);
        out.end = targetPosition + Rotate(record.endOffset, targetOrientation);
    }
    const math::Vector3 d = out.end - out.start;
    const float length = d.Length();
    // A beam whose ends meet has no direction, so it gets length 0 and a unit +z velocity instead
    // of a division by zero.
    if (length > 0.0f) {
        out.length = length;
        out.velocity = d * (speed / length);
    } else {
        out.length = 0.0f;
        out.velocity = {0.0f, 0.0f, 1.0f};
    }
}

void ParticleSpawnOperator::Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator& acc,
                                  ParticleArrays& particles) const
{
    RefreshMaterialSlots(state, particles);
    if (!state.m_emitting)
        return;
    const bool window = (m_flags & kWindow) != 0;
    // Decode refuses a period of 0, which this division relies on.
    const float rate = m_count / m_period;
    // Density scaling applies only above 5 particles, per window or per second, so that sparse
    // effects do not lose their few particles.
    const float quality = (window ? m_count > 5.0f : rate > 5.0f) ? ParticleDensityScale() : 1.0f;
    float effectiveTime = dt;
    // A window emits only during the first period of the cycle. The step that crosses its end
    // counts just the part inside: with period 1, cycle time 1.02 and dt 0.05 the step began at
    // 0.97, so 0.03 remains. A step that began after the end emits nothing.
    if (window && state.m_cycleTime >= m_period) {
        const float x = state.m_cycleTime - dt;
        if (x < 0.0f || x >= m_period)
            return;
        effectiveTime = m_period - x;
    }
    // The fraction is carried between steps: at 10 per second, density 1 and steps of 0.016, each
    // adds 0.16 and the seventh brings the first particle.
    acc.acc0 += quality * rate * effectiveTime;
    const std::uint32_t limit = SpawnCount16(static_cast<float>(state.m_particleLimit) * quality);
    const std::size_t live = particles.Count();
    // The test comes before the subtraction because the values are unsigned and would wrap when
    // more particles live than the limit allows.
    const std::uint32_t free = live > limit ? 0 : limit - static_cast<std::uint32_t>(live);
    std::uint32_t n = std::min(SpawnCount16(acc.acc0), free);
    // Only what is really spawned is taken off, so particles held back by the limit stay in the
    // accumulator.
    acc.acc0 -= static_cast<float>(n);
    // Leftover distance credit fades by half a particle per second and stops at 0.
    acc.acc1 = std::max(acc.acc1 - 0.5f * effectiveTime, 0.0f);

    auto addByDistance = [&](float length, float k) {
        if (!(m_spacing > 0.0f))
            return;
        // Adds one particle per m_spacing of length, times k: moving 2 with spacing 0.5 adds 4.
        // The cap bounds the credit that can pile up while the emitter is full. As n never exceeds
        // free, m is never below n and the subtraction cannot wrap.
        acc.acc1 += length / m_spacing * k;
        acc.acc1 = std::min(acc.acc1, 5.0f * static_cast<float>(limit));
        const std::uint32_t m = std::min(n + SpawnCount16(acc.acc1), free);
        acc.acc1 -= static_cast<float>(m - n);
        n = m;
    };
    bool interpolate = false;
    if (m_flags & kAnchored) {
        const float distance = (state.m_targetPosition - state.m_position).Length();
        // An anchored emitter fills the line to its target, so the distance is weighted by time
        // and gives a rate per second. The other branch counts distance actually moved, with a
        // weight of 1.
        if (m_spacing > 0.0f && distance > 0.001f)
            addByDistance(distance, effectiveTime);
    } else {
        const float jump = (state.m_position - state.m_previousPosition).LengthSquared();
        // A jump beyond the maximum is treated as a relocation: no particles are strewn along the
        // way, and those due by time appear at the new place.
        if (jump <= m_maxJumpSquared) {
            interpolate = true;
            // The value is still squared here, so the threshold is a move of about 0.032.
            if (jump > 0.001f)
                addByDistance(std::sqrt(jump), 1.0f);
        }
    }
    if (n > 0)
        Spawn(n, effectiveTime, interpolate, state, particles);
}

void ParticleSpawnOperator::Spawn(std::uint32_t n, float effectiveTime, bool interpolate,
                                  const ParticleEmitterStepState& state, ParticleArrays& particles) const
{
    particles.Reserve(particles.Count() + n);
    enum class Mode { Plain, Target, Reverse };
    const bool towards = (m_flags & kTowardsTarget) != 0;
    // A negative maximum speed on an emitter aimed at its target means flying from target to
    // emitter. Start and end are swapped for that, and the speeds change sign to match.
    const Mode mode = towards ? (m_speedMax < 0.0f ? Mode::Reverse : Mode::Target) : Mode::Plain;
    const float speedLow = mode == Mode::Reverse ? -m_speedMin : m_speedMin;
    const float speedHigh = mode == Mode::Reverse ? -m_speedMax : m_speedMax;
    const bool anchored = (m_flags & kAnchored) != 0;
    const bool relativeEnd = (m_flags & kRelativeEnd) != 0;
    // In Plain mode five particles get a step of 0.25 and cover the path from the current pose to
    // the previous one. A single particle uses the current pose, which also avoids dividing by
    // zero.
    const float step = interpolate && n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    const float creationTime = ParticleFrameSeconds();
    math::Lcg30& random = math::ThreadRandom();
    const math::Vector3 z{0.0f, 0.0f, 1.0f};
    float f = 0.0f;
    for (std::uint32_t particle = 0; particle < n; ++particle) {
        math::Vector3 start, end;
        const math::Vector3 sA = RandomShapePoint(m_startShape);
        const math::Vector3 sB = RandomShapePoint(m_endShape);
        // Positions are relative to the emitter here. A target-space point is turned into the
        // world and then by the inverse emitter rotation.
        if (state.m_localSpace) {
            math::Vector3 u = Rotate(Rotate(sB, state.m_targetOrientation), Conjugate(state.m_orientation));
            if (relativeEnd)
                u = u + sA;
            const math::Vector3 far = u + z * (state.m_targetPosition - state.m_position).Length();
            const float d = (state.m_targetPosition - state.m_position).Length();
            if (!anchored) {
                switch (mode) {
                case Mode::Plain: start = sA, end = relativeEnd ? sB + sA : sB; break;
                case Mode::Target: start = sA, end = far; break;
                case Mode::Reverse: start = far, end = sA; break;
                }
            } else {
                const float r = random.NextFraction();
                switch (mode) {
                // Start and end shift by the same amount along z, so the random place on the line
                // does not change the direction of flight.
                case Mode::Plain: start = sA + z * (r * d), end = u + z * (r * d); break;
                case Mode::Target: start = sA + (far - sA) * r, end = far; break;
                case Mode::Reverse: start = sA + (far - sA) * r, end = sA; break;
                }
            }
        } else if (!anchored) {
            const SpawnAnchor a = InterpolatedAnchor(state.m_position, state.m_previousPosition, state.m_orientation,
                                                     state.m_previousOrientation, f, step);
            if (mode == Mode::Plain) {
                start = a.position + Rotate(sA, a.orientation);
                end = a.position + Rotate(sB, a.orientation) + (relativeEnd ? Rotate(sA, a.orientation) : math::Vector3{});
            } else {
                const SpawnAnchor b =
                    InterpolatedAnchor(state.m_targetPosition, state.m_targetPreviousPosition,
                                       state.m_targetOrientation, state.m_targetPreviousOrientation, f, step);
                if (mode == Mode::Target) {
                    start = a.position + Rotate(sA, a.orientation);
                    end = b.position + Rotate(sB, b.orientation) +
                          (relativeEnd ? Rotate(sA, a.orientation) : math::Vector3{});
                } else {
                    start = b.position + Rotate(sA, b.orientation);
                    end = a.position + Rotate(sB, a.orientation) +
                          (relativeEnd ? Rotate(sA, b.orientation) : math::Vector3{});
                }
            }
        } else {
            const float r = random.NextFraction();
            const math::Vector3& pA = state.m_position;
            const math::Vector3& pB = state.m_targetPosition;
            const math::Quaternion& qA = state.m_orientation;
            const math::Quaternion& qB = state.m_targetOrientation;
            switch (mode) {
            case Mode::Plain: {
                const math::Vector3 s0 = pA + Rotate(sA, qA);
                const math::Vector3 e0 = pA + Rotate(sB, qA) + (relativeEnd ? Rotate(sA, qA) : math::Vector3{});
                // Both points slide by the same part of the way, which keeps the direction and its
                // length.
                start = s0 + (e0 - s0) * r;
                end = e0 + (e0 - s0) * r;
                break;
            }
            case Mode::Target: {
                const math::Vector3 s0 = pA + Rotate(sA, qA);
                end = pB + Rotate(sB, qB) + (relativeEnd ? Rotate(sA, qA) : math::Vector3{});
                // Only the start slides; the end stays at the target, so particles born nearer to
                // it have less way to go.
                start = s0 + (end - s0) * r;
                break;
            }
            case Mode::Reverse: {
                const math::Vector3 s0 = pB + Rotate(sA, qB);
                const math::Vector3 e0 = pA + Rotate(sB, qA) + (relativeEnd ? Rotate(sA, qB) : math::Vector3{});
                start = s0 + (e0 - s0) * r;
                end = s0;
                break;
            }
            }
        }
        // One seed drives lifetime, speed and start frame, so they vary together: seed 0 gets the
        // lifetime at m_lifetimeMin and the low speed.
        const float seed = random.NextFraction();
        const float lifetime = m_lifetimeMin + seed * (m_lifetimeMax - m_lifetimeMin);
        math::Vector3 direction = end - start;
        // With a speed of 1 the particle then reaches its end point just as its life ends: a way
        // of 6 and a lifetime of 2 give velocity 3. Plain mode uses the unscaled offset as the
        // velocity for speed 1.
        if (mode != Mode::Plain)
            direction = direction * (1.0f / lifetime);
        const float fraction = f;
        // A particle born so far back in the step that its life is already over is not added, so
        // fewer than n may appear.
        if (fraction != 0.0f && lifetime <= fraction * effectiveTime)
            continue;
        math::Vector3 velocity = direction * Lerp(speedLow, speedHigh, seed);
        if (m_flags & kReverseVelocity)
            velocity = -velocity;
        particles.AddParticle(seed, 0.0f, lifetime, start, velocity, {}, 50.0f, 50.0f, kSpawnWhite,
                              state.m_materialSlot, 0.0f, SpawnUVAnimationWord(state, seed), creationTime);
        // Gives the particle the age it has gained since its place in the step: fraction 0.5 of
        // 0.04 seconds with lifetime 0.1 is a normalised age of 0.2. This relies on AddParticle
        // having just appended it at the back.
        if (fraction != 0.0f)
            particles.m_normalisedAges.back() = std::min(fraction * effectiveTime / lifetime, 1.0f);
    }
}

bool ParticleSpawnOperator::GetBounds(math::AABB& out) const
{
    // Only the start shape counts; the end shape and the way particles travel are not part of the
    // box.
    m_startShape.GetAABB(out);
    return true;
}

bool ParticleSpawnOperator::GetOrientedBounds(math::OBB& out) const
{
    m_startShape.GetOBB(out);
    return true;
}

namespace {

// Moves a beam's particles (the last record.count of the arrays) with their ideal points, keeping
// any displacement other operators gave them.
void RefitBeam(ParticleBeamRecord& record, const ParticleBeamSegment& segment, ParticleArrays& particles)
{
    const std::size_t c = std::min<std::size_t>(record.count, record.points.size());
    // Without stored points there is no old ideal place to measure from. The second test keeps the
    // subtraction below from wrapping.
    if (c == 0 || particles.Count() < record.count)
        return;
    const std::size_t first = particles.Count() - record.count;
    for (std::size_t k = 0; k < c; ++k) {
        // The last particle goes exactly to the end, because whole spacings rarely add up to the
        // length.
        const math::Vector3 ideal = k + 1 == c ? segment.end : segment.start + segment.velocity * static_cast<float>(k);
        const std::size_t i = first + k;
        // Shifts the particle by what its ideal point moved: ideal 4, actual 4.5 and new ideal 6
        // give 6.5.
        particles.SetPosition(i, ideal + (particles.GetPosition(i) - record.points[k]));
        record.points[k] = ideal;
    }
}

std::uint32_t BeamParticleCount(const ParticleBeamSegment& segment, float spacing, std::uint32_t limit)
{
    // Length 10 with spacing 3 gives 4 particles, at 0, 3, 6 and the end at 10. A result that is
    // not finite counts as 0, and the minimum of 2 keeps both ends even when the limit is lower.
    const double wanted = std::ceil(static_cast<double>(segment.length) / static_cast<double>(spacing));
    const double capped = std::min(std::isfinite(wanted) ? wanted : 0.0, static_cast<double>(limit));
    return static_cast<std::uint32_t>(std::max(2.0, capped));
}

}  // namespace

void ParticleBeamOperator::Apply(float dt, const ParticleEmitterStepState& state, ParticleSpawnAccumulator&,
                                 ParticleArrays& particles) const
{
    RefreshMaterialSlots(state, particles);
    const bool follow = (m_flags & kFollow) != 0;
    auto segmentOf = [&](const ParticleBeamRecord& record) {
        ParticleBeamSegment segment;
        // Passing the spacing as speed makes segment.velocity the offset from one particle to the
        // next, which is why it is later multiplied by an index and not by time.
        ComputeBeamSegment(record, segment, state.m_localSpace != 0, state.m_position, state.m_orientation,
                           state.m_targetPosition, state.m_targetOrientation, m_spacing);
        return segment;
    };
    auto placeUpTo = [&](ParticleBeamRecord& record, const ParticleBeamSegment& segment, std::uint32_t n) {
        particles.Reserve(particles.Count() + n);
        float age = 0.0f;
        if (record.count > 0) {
            // Particles added later take the age of the last one, so the whole beam ages and ends
            // together. The refit has to come before the loop, while the beam's particles are
            // still the last record.count in the arrays.
            age = particles.m_normalisedAges.back();
            RefitBeam(record, segment, particles);
        }
        math::Lcg30& random = math::ThreadRandom();
        for (std::uint32_t k = record.count; k < n; ++k) {
            const math::Vector3 point =
                k + 1 < n ? segment.start + segment.velocity * static_cast<float>(k) : segment.end;
            const float seed = random.NextFraction();
            particles.AddParticle(seed, age, record.lifetime, point, {}, {}, m_particleSize, m_particleSize,
                                  kSpawnWhite, state.m_materialSlot, 0.0f, SpawnUVAnimationWord(state, seed),
                                  record.creationTime);
            // Ideal points are stored only for following beams, as RefitBeam is their one user
            // here.
            if (follow)
                record.points.push_back(point);
        }
        record.count = std::max(record.count, n);
    };

    if (state.m_emitting && particles.Count() == 0) {
        // A beam is created only in the step in which the cycle begins. If its particles die
        // earlier, nothing replaces them until the cycle time starts over.
        if (state.m_cycleTime - dt > 0.0f)
            return;
        ParticleBeamRecord record;
        math::Lcg30& random = math::ThreadRandom();
        record.lifetime = Lerp(m_lifetimeMin, m_lifetimeMax, random.NextFraction());
        record.startOffset = RandomShapePoint(m_startShape);
        record.endOffset = RandomShapePoint(m_endShape);
        // The offset is folded into the record once, so every later segment of this beam includes
        // it.
        if (m_flags & kRelativeEnd)
            record.endOffset = record.endOffset + record.startOffset;
        record.creationTime = ParticleFrameSeconds();
        const ParticleBeamSegment segment = segmentOf(record);
        placeUpTo(record, segment, BeamParticleCount(segment, m_spacing, state.m_particleLimit));
        particles.m_beams.push_back(std::move(record));
        return;
    }
    if (!follow || particles.m_beams.empty())
        return;
    ParticleBeamRecord& record = particles.m_beams.back();
    const ParticleBeamSegment segment = segmentOf(record);
    const std::uint32_t n = BeamParticleCount(
        segment, m_spacing, state.m_particleLimit + static_cast<std::uint32_t>(particles.Count()));
    if (record.count < n) {
        placeUpTo(record, segment, n);
    } else if (record.count > n) {
        const std::size_t first = particles.Count() >= record.count ? particles.Count() - record.count : 0;
        // Cuts the surplus off the end: shrinking from 6 to 4 erases the beam's particles 4 and 5.
        // The count and the points must shrink before RefitBeam, which finds the first particle by
        // counting back from the end and puts the new last one on the beam's end.
        particles.EraseRange(std::min(first + n, particles.Count()), particles.Count());
        record.count = n;
        if (record.points.size() > n)
            record.points.resize(n);
        RefitBeam(record, segment, particles);
    } else {
        RefitBeam(record, segment, particles);
    }
}

bool ParticleBeamOperator::GetBounds(math::AABB& out) const
{
    m_startShape.GetAABB(out);
    return true;
}

bool ParticleBeamOperator::GetOrientedBounds(math::OBB& out) const
{
    m_startShape.GetOBB(out);
    return true;
}

}  // namespace kor::graphics
