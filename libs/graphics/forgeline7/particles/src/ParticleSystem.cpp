/*
 * Advances particle systems made of several emitters and decides when they restart, stop or are
 * finished. Update gathers bounds and the particle count from the emitters, and IsActive and the
 * retired holder rely on that stored count, so it is only as fresh as the last Update. Retired
 * systems and effect sets are held until their particles are gone, and RemoveFinished has to be
 * called to release them.
 */
#include "graphics/forgeline7/particles/ParticleSystem.h"

#include "graphics/forgeline7/particles/AttachedEffectSet.h"

#include <algorithm>

namespace kor::graphics {

ParticleSystem::ParticleSystem(shared_ptr<const ParticleSystemDefinition> definition, ParticleAttachmentState&& state)
    : m_definition(std::move(definition)), m_attachmentState(std::move(state))
{
    m_repeatsLeft = m_definition ? m_definition->m_headerByte : 0;
    if (m_definition && (m_definition->m_emitterFlags & 1u))
        m_drawFlags = 9;
    if (m_definition) {
        m_emitters.reserve(m_definition->m_emitters.size());
        // Each instance is given a pointer into m_definition, which therefore has to live as long
        // as m_emitters.
        for (const ParticleEmitterDefinition& emitter : m_definition->m_emitters)
            m_emitters.emplace_back(&emitter);
    }
}

void ParticleSystem::Update(float dt)
{
    m_bounds = math::AABB::Empty();
    m_particleCount = 0;
    const math::Matrix4& target = m_hasTargetTransform ? m_targetTransform : Transform();
    bool emitting = false;
    for (ParticleEmitterInstance& instance : m_emitters) {
        // Update stands left of the || so that it runs for every emitter, even after one has
        // reported emitting.
        emitting = instance.Update(dt, Transform(), target) || emitting;
        if (!instance.m_bounds.IsEmpty())
            m_bounds.Extend(instance.m_bounds);
        m_particleCount += static_cast<std::uint32_t>(instance.m_particles.Count());
    }
    if (emitting || !m_repeat)
        return;
    const std::uint8_t cycles = m_definition ? m_definition->m_headerByte : 1;
    // Zero cycles repeats forever. Otherwise the count is the total number of runs: with 3, the
    // ends of the runs leave 2, 1 and 0, so two restarts follow the first run.
    bool restart = cycles == 0;
    if (m_repeatsLeft != 0) {
        --m_repeatsLeft;
        restart = restart || m_repeatsLeft != 0;
    }
    if (restart)
        Restart();
}

void ParticleSystem::Restart()
{
    for (ParticleEmitterInstance& instance : m_emitters) {
        instance.m_emitting = 1;
        instance.m_accumulator = {};
        // With an offset of 2 the clock starts at -2. Particles already alive are left alone.
        instance.m_time = -instance.m_definition->m_restartOffset;
        instance.m_updatedOnce = 0;
    }
}

bool ParticleSystem::IsActive() const
{
    if (m_particleCount != 0)
        return true;
    if (m_repeat && (m_repeatsLeft != 0 || (m_definition && m_definition->m_headerByte == 0)))
        return true;
    return std::any_of(m_emitters.begin(), m_emitters.end(),
                       [](const ParticleEmitterInstance& instance) { return instance.m_emitting != 0; });
}

void ParticleSystem::SetActive(bool on)
{
    for (ParticleEmitterInstance& instance : m_emitters) {
        if (on && !instance.m_emitting) {
            // Unlike Restart, this keeps the clock and accumulator where they stopped.
            instance.m_updatedOnce = 0;
            instance.m_emitting = 1;
            continue;
        }
        instance.m_emitting = on ? 1 : 0;
        if (!on && (instance.m_definition->m_headerFlags & kParticleClearOnStop))
            instance.m_particles.Clear();
    }
}

void ParticleSystem::Translate(const math::Vector3& offset)
{
    for (ParticleEmitterInstance& instance : m_emitters) {
        // Local-space positions get the system's matrix when drawn, so shifting them here as well
        // could move them twice.
        if (instance.m_definition->m_headerFlags & kParticleLocalSpace)
            continue;
        ParticleArrays& particles = instance.m_particles;
        for (std::size_t i = 0; i < particles.Count(); ++i)
            particles.SetPosition(i, particles.GetPosition(i) + offset);
    }
}

void ParticleSystem::Retire()
{
    SetActive(false);
    // A repeating system could otherwise call Restart in its next Update and emit again.
    m_repeat = 0;
}

void ParticleEmitterDefinition::CollectPickShapes(std::vector<math::OBB>& out) const
{
    for (const std::unique_ptr<ParticleOperator>& op : m_operators) {
        math::OBB box;
        if (op && op->GetOrientedBounds(box))
            out.push_back(box);
    }
}

void RetiredParticleSystems::RetireSystems(const std::vector<shared_ptr<ParticleSystem>>& systems)
{
    for (const shared_ptr<ParticleSystem>& system : systems) {
        if (!system)
            continue;
        system->Retire();
        // The reference added here keeps the use count above one, so the manager goes on updating
        // the system while its particles die out.
        if (system->m_particleCount != 0)
            m_systems.push_back(system);
    }
}

void RetiredParticleSystems::RetireAttachedEffectSets(const std::vector<shared_ptr<AttachedEffectSet>>& sets)
{
    for (const shared_ptr<AttachedEffectSet>& set : sets) {
        if (!set)
            continue;
        set->StopEmitters();
        if (set->LiveParticles() != 0)
            m_sets.push_back(set);
    }
}

void RetiredParticleSystems::RemoveFinished()
{
    std::erase_if(m_systems, [](const shared_ptr<ParticleSystem>& system) { return !system->IsActive(); });
    std::erase_if(m_sets, [](const shared_ptr<AttachedEffectSet>& set) { return set->LiveParticles() == 0; });
}

}  // namespace kor::graphics
