/*
 * Runs one emitter of a particle system over time. Update first ages and moves the existing
 * particles, then derives the emitter and target frames, lets RunOperators apply the definition's
 * operators once or more, and finally refreshes axes and bounds. The frames of the last update are
 * kept so that operators can see the motion between updates. Beams and loose particles share the
 * same arrays, but AgeAndMove treats them differently.
 */
#include "graphics/forgeline7/particles/ParticleEmitterInstance.h"

#include "graphics/animation/BoneTransform.h"
#include "graphics/forgeline7/particles/ParticleDefinition.h"
#include "graphics/forgeline7/particles/src/ParticleOperatorMaths.h"

#include <algorithm>
#include <cmath>

namespace kor::graphics {

using namespace particle_maths;

namespace {

// Warm-up steps one update may run: content with a very long warm-up spreads it over several
// frames instead of stalling one.
constexpr int kMaxWarmUpStepsPerUpdate = 1800;

math::Vector3 InstanceTranslation(const math::Matrix4& m)
{
    return m.Group3(3);
}

void SetFrameFromMatrix(ParticleEmitterInstance::FrameRecord& record, const math::Matrix4& m)
{
    record.position = InstanceTranslation(m);
    math::Matrix3 rotation;
    for (int i = 0; i < 3; ++i)
        rotation.SetGroup(i, m.Group3(i));
    math::QuaternionFromMatrix(record.orientation, rotation);
}

}  // namespace

math::Matrix4 ParticleAimedAt(const math::Matrix4& a, const math::Matrix4& b)
{
    const math::Vector3 from = InstanceTranslation(a);
    const math::Vector3 to = InstanceTranslation(b);
    // Without a distance there is no direction to aim in, so the matrix is returned as it is.
    if (from == to)
        return a;
    const math::Vector3 z = Normalised(to - from);
    math::Vector3 x = math::Cross(a.Group3(1), z);
    // The cross product vanishes when a's Y axis points along the aim; its X axis then serves
    // instead.
    if (x.LengthSquared() == 0.0f)
        x = math::Cross(a.Group3(0), z);
    x = Normalised(x);
    const math::Vector3 y = Normalised(math::Cross(x, z));
    math::Matrix4 out = a;
    out.SetGroup(0, {x.x, x.y, x.z, a.m[0][3]});
    out.SetGroup(1, {y.x, y.y, y.z, a.m[1][3]});
    out.SetGroup(2, {z.x, z.y, z.z, a.m[2][3]});
    return out;
}


ParticleEmitterInstance::ParticleEmitterInstance(const ParticleEmitterDefinition* definition)
    : m_definition(definition),
      m_time(-definition->m_restartOffset),
      m_totalTime(-definition->m_restartOffset)
{
    m_particles.Reserve(definition->m_particleCap);
}

bool ParticleEmitterInstance::Update(float dt, const math::Matrix4& systemTransform,
                                     const math::Matrix4& targetTransform)
{
    const ParticleEmitterDefinition& def = *m_definition;
    // Done before the operators run, so particles spawned later in this call are not aged or moved
    // by it.
    AgeAndMove(dt);
    m_totalTime += dt;
    m_time += dt;

    const math::Matrix4 m1 = game::MultiplyMatrices(def.m_localTransform, systemTransform);
    const math::Matrix4 m2 = game::MultiplyMatrices(def.m_localTransform, targetTransform);
    math::Matrix4 own = m1, target = m2;
    // Setting 1 swaps the emitter and its target, 2 turns them to face one another, and 3 does
    // both.
    switch (def.m_settingD) {
    case 1: own = m2, target = m1; break;
    case 2: own = ParticleAimedAt(m1, m2), target = ParticleAimedAt(m2, m1); break;
    case 3: own = ParticleAimedAt(m2, m1), target = ParticleAimedAt(m1, m2); break;
    default: break;
    }
    FrameRecord frames[2];
    SetFrameFromMatrix(frames[0], own);
    SetFrameFromMatrix(frames[1], target);
    for (int k = 0; k < 2; ++k) {
        // The first update has no earlier frame, so the current one stands in and the emitter
        // appears to be at rest instead of jumping in from elsewhere.
        const FrameRecord& previous = m_updatedOnce ? m_lastFrames[k] : frames[k];
        frames[k].previousPosition = previous.position;
        frames[k].previousOrientation = previous.orientation;
    }

    // Particles from this index on are treated below as spawned in this update.
    m_firstNewOfUpdate = m_particles.Count();
    const float duration = def.m_duration;
    if (m_time >= duration && def.m_repeats) {
        // The part of this step that lay inside the cycle that just ended.
        const float inside = duration - (m_time - dt);
        RunOperators(dt - inside, duration, frames[0], frames[1]);
        float t;
        if (def.m_headerFlags & 0x10u) {
            t = inside - def.m_restartOffset;
            m_accumulator = {};
            m_updatedOnce = 0;
        } else {
            // The remainder also copes with a step that spans several cycles: with a duration of
            // 2, both 2.2 and 6.2 give about 0.2.
            t = std::fmod(m_time, duration);
        }
        m_time = t;
        RunOperators(inside, t, frames[0], frames[1]);
    } else if (m_time >= duration) {
        // The clock is held at the end, so the check after UpdateAxes switches emission off.
        m_time = duration;
        RunOperators(dt, duration, frames[0], frames[1]);
    } else {
        RunOperators(dt, m_time, frames[0], frames[1]);
        const float warmUp = def.m_warmUpTime;
        for (int steps = 0; steps < kMaxWarmUpStepsPerUpdate && m_time >= 0.0f && m_time < warmUp; ++steps) {
            // Fixed steps with a shorter last one: from 0.01 to a warm-up of 0.1 the steps are
            // about 0.0333, 0.0333 and 0.0233. The limit of 1800 covers 60 seconds per update.
            const float step = std::min(1.0f / 30.0f, warmUp - m_time);
            const float before = m_time;
            m_time += step;
            // A step too small to change the float would otherwise repeat up to the limit without
            // progress.
            if (m_time == before)
                break;
            RunOperators(step, m_time, frames[0], frames[1]);
        }
    }

    // With scrolling set but no operator of type 14, new particles are given a zero offset here.
    if ((def.m_uvScrollRate[0] != 0.0f || def.m_uvScrollRate[1] != 0.0f) && !(def.m_operatorTypes & (1u << 14))) {
        for (std::size_t i = m_firstNewOfUpdate; i < m_particles.Count(); ++i)
            m_particles.SetUVScrollOffset(i, 0.0f);
    }
    UpdateAxes(frames[0], frames[1], m_firstNewOfUpdate);
    if (m_time >= duration)
        m_emitting = 0;
    UpdateBounds(frames[0]);
    m_lastFrames[0] = frames[0];
    m_lastFrames[1] = frames[1];
    m_updatedOnce = 1;
    // False means that emission has ended; particles may still be alive and need further updates.
    return m_emitting != 0;
}

void ParticleEmitterInstance::RunOperators(float step, float time, const FrameRecord& own, const FrameRecord& target)
{
    const ParticleEmitterDefinition& def = *m_definition;
    ParticleEmitterStepState state;
    state.m_previousPosition = own.previousPosition;
    state.m_position = own.position;
    state.m_previousOrientation = own.previousOrientation;
    state.m_orientation = own.orientation;
    state.m_targetPreviousPosition = target.previousPosition;
    state.m_targetPosition = target.position;
    state.m_targetPreviousOrientation = target.previousOrientation;
    state.m_targetOrientation = target.orientation;
    state.m_materialSlot = m_materialSlot;
    const std::uint32_t columns = def.m_frameColumns;
    const std::uint32_t rows = def.m_frameRows;
    // Packs rows - 1 above the low four bits and columns - 1 below: 4 columns by 2 rows give 0x13.
    // A single frame gives 0.
    state.m_frameGrid =
        columns <= 1 && rows <= 1 ? 0 : static_cast<std::uint8_t>(((rows - 1) << 4) | ((columns - 1) & 0xFFu));
    state.m_frameCount = static_cast<std::uint16_t>(columns * rows);
    // Counted anew for each run, unlike m_firstNewOfUpdate, which covers the whole update.
    state.m_firstNewParticle = m_particles.Count();
    // Tests the emitter's clock, so nothing is flagged as emitting during the initial delay.
    state.m_emitting = m_emitting && m_time > 0.0f ? 1 : 0;
    state.m_particleLimit = m_emitting ? def.m_maxParticles : 0;
    state.m_cycleTime = time + def.m_warmUpTime;
    // Times at or below zero count as the start of the cycle, which also skips the division.
    state.m_normalisedTime = time > 0.0f ? std::clamp(time / def.m_duration, 0.0f, 1.0f) : 0.0f;
    state.m_totalTime = m_totalTime;
    state.m_localSpace = (def.m_headerFlags & 0x04u) ? 1 : 0;
    state.m_settingAFlag = def.m_settingA == 1 ? 1 : 0;
    // Gathers the render settings in one byte: setting C = 3 in local space, for example, gives
    // 0x80 | 0x20 = 0xA0.
    std::uint8_t bits = 0;
    if (def.m_settingC == 1 || def.m_settingC == 2)
        bits = 0x02;
    else if (def.m_settingC == 3)
        bits = 0x80;
    if (state.m_localSpace)
        bits |= 0x20;
    if (def.m_settingA == 1)
        bits |= 0x40;
    if (def.m_renderType == 1)
        bits |= 0x01;
    state.m_renderBits = bits;
    if (m_runRecorder)
        m_runRecorder->push_back({step, time, state.m_emitting});
    // The order of the file matters, because each operator works on the particles and accumulator
    // left by the one before.
    for (const auto& op : def.m_operators)
        op->Apply(step, state, m_accumulator, m_particles);
}

void ParticleEmitterInstance::AgeAndMove(float dt)
{
    ParticleArrays& p = m_particles;
    const ParticleEmitterDefinition& def = *m_definition;
    if (p.m_beams.empty()) {
        // With setting A at 1, UpdateAxes joins neighbouring particles, so removal must keep their
        // order; otherwise a swap will do.
        const bool ordered = def.m_settingA == 1;
        for (std::size_t i = 0; i < p.Count();) {
            float& age = p.m_normalisedAges[i];
            age += dt * p.m_ageRates[i];
            if (age >= 1.0f) {
                if (ordered)
                    p.RemoveOrdered(i);
                else
                    p.RemoveSwap(i);
                // The index stays put, because another particle may now occupy this slot.
                continue;
            }
            p.SetPosition(i, p.GetPosition(i) + p.GetVelocity(i) * dt);
            ++i;
        }
        return;
    }
    // Each beam owns a consecutive block of particles, in record order. Walking from the back lets
    // a block be erased without shifting those still to be visited: counts 3 and 2 give blocks 3
    // to 4, then 0 to 2.
    std::size_t end = p.Count();
    for (std::size_t r = p.m_beams.size(); r-- > 0;) {
        ParticleBeamRecord& record = p.m_beams[r];
        const std::size_t n = std::min<std::size_t>(record.count, end);
        const std::size_t head = end - n;
        if (n > 0) {
            // A beam ages as one, so its first particle speaks for the whole block.
            float a = p.m_normalisedAges[head] + dt * p.m_ageRates[head];
            // The last beam of a repeating emitter is held at half its life while emission lasts,
            // so it does not expire.
            if (r + 1 == p.m_beams.size() && def.m_repeats && m_emitting)
                a = std::min(a, 0.5f);
            if (a >= 1.0f) {
                p.EraseRange(head, end);
                p.m_beams.erase(p.m_beams.begin() + static_cast<std::ptrdiff_t>(r));
                end = head;
                continue;
            }
            if (a != p.m_normalisedAges[head])
                std::fill(p.m_normalisedAges.begin() + static_cast<std::ptrdiff_t>(head),
                          p.m_normalisedAges.begin() + static_cast<std::ptrdiff_t>(end), a);
        }
        end = head;
    }
    for (std::size_t i = 0; i < p.Count(); ++i)
        p.SetPosition(i, p.GetPosition(i) + p.GetVelocity(i) * dt);
}

void ParticleEmitterInstance::UpdateAxes(const FrameRecord& own, const FrameRecord& target, std::uint64_t firstNew)
{
    ParticleArrays& p = m_particles;
    const ParticleEmitterDefinition& def = *m_definition;
    const bool local = (def.m_headerFlags & 0x04u) != 0;
    if (def.m_settingC == 2) {
        const math::Vector3 up = local ? math::Vector3{0.0f, 1.0f, 0.0f} : Rotate({0.0f, 1.0f, 0.0f}, own.orientation);
        // Older particles keep the axis they were given on spawning, even if the emitter has
        // turned since.
        for (std::size_t i = static_cast<std::size_t>(firstNew); i < p.Count(); ++i)
            p.SetUpAxis(i, up);
    } else if (def.m_settingC == 3) {
        math::Vector3 d{0.0f, 0.0f, 1.0f};
        // In local space, or when emitter and target coincide, the axis stays at +Z.
        if (!local && !(own.position == target.position))
            d = Normalised(target.position - own.position);
        for (std::size_t i = 0; i < p.Count(); ++i) {
            const math::Vector3 position = p.GetPosition(i);
            math::Vector3 foot = d * math::Dot(position, d);
            if (!local)
                foot = foot + own.position;
            math::Vector3 up = Normalised(position - foot);
            if (up.LengthSquared() == 0.0f)
                up = {0.0f, 1.0f, 0.0f};
            p.SetUpAxis(i, up);
        }
    }
    if (def.m_settingA == 1 && p.Count() >= 2) {
        const std::size_t count = p.Count();
        p.m_forwardAxes.resize(count);
        for (std::size_t i = 0; i + 1 < count; ++i) {
            const math::Vector3 d = p.GetPosition(i + 1) - p.GetPosition(i);
            // Coincident neighbours give no direction, so the particle keeps its former forward
            // axis.
            if (d.LengthSquared() > 0.0f)
                p.SetForwardAxis(i, Normalised(d));
        }
        // The last particle has no successor and borrows both axes from the one before, which is
        // why at least two are required.
        p.m_upAxes[count - 1] = p.m_upAxes[count - 2];
        p.m_forwardAxes[count - 1] = p.m_forwardAxes[count - 2];
    }
}

void ParticleEmitterInstance::UpdateBounds(const FrameRecord& own)
{
    m_bounds = math::AABB::Empty();
    for (std::size_t i = 0; i < m_particles.Count(); ++i)
        m_bounds.ExtendPoint(m_particles.GetPosition(i));
    // The box has changed, so a radius cached for the old one must not be reused.
    m_bounds.radiusCache = -1.0f;
    // Local-space positions are relative to the emitter, so the box is moved into the world by its
    // frame. An empty box has no extent to transform.
    if ((m_definition->m_headerFlags & 0x04u) && !m_bounds.IsEmpty()) {
        math::Matrix3 rotation;
        math::QuaternionToMatrix(rotation, own.orientation);
        math::Matrix4 toWorld;
        math::Matrix4::FromMatrix3AndTranslation(toWorld, rotation, own.position);
        m_bounds.Transform(toWorld);
        m_bounds.radiusCache = -1.0f;
    }
}

}  // namespace kor::graphics
