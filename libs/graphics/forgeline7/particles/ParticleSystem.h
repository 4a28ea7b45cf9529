#pragma once

#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "core/math/Matrix.h"
#include "graphics/forgeline7/particles/ParticleAttachmentState.h"
#include "graphics/forgeline7/particles/ParticleDefinition.h"
#include "graphics/forgeline7/particles/ParticleEmitterInstance.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace kor::graphics {

class AttachedEffectSet;

// Emitter header flags the systems act on.
inline constexpr std::uint32_t kParticleLocalSpace = 1u << 2;
inline constexpr std::uint32_t kParticleClearOnStop = 1u << 3;

// One live instance of a particle system definition: an emitter instance per emitter definition,
// the world transform, bounds, the repeat counter and the per-view sort state. Updated by exactly
// one thread per frame (the manager's jobs); everything else runs on the main thread outside the
// update, except the per-view sort, which takes the sort mutex.
class ParticleSystem {
public:
    ParticleSystem(shared_ptr<const ParticleSystemDefinition> definition, ParticleAttachmentState&& state);
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // One frame: every instance stepped, bounds and particle count summed; when no instance emits
    // any more, the repeat count decides whether all restart.
    void Update(float dt);
    // Emitting, particles alive, or repeats left.
    bool IsActive() const;
    // On: stopped instances emit again (times kept). Off: instances stop; those that clear on stop
    // lose their particles.
    void SetActive(bool on);
    // Shifts the world-space particles; bounds follow at the next update.
    void Translate(const math::Vector3& offset);
    // The owner went away: no instance emits or repeats any more.
    void Retire();

    // Sorts every sortable instance's particles farthest first for the view (groups 0 to 2 the view
    // axes, group 3 the translation). 1 when some particle lies in front of the view. A request with
    // the view of the last sort returns the stored result without touching the particles.
    bool SortForView(const math::Matrix4& view);
    // The next sort request sorts again (a new frame's render collection).
    void InvalidateSortCache();

    math::Matrix4& Transform() { return m_attachmentState.m_transform; }
    const math::Matrix4& Transform() const { return m_attachmentState.m_transform; }

    shared_ptr<const ParticleSystemDefinition> m_definition;
    ParticleAttachmentState m_attachmentState;
    math::AABB m_bounds = math::AABB::Empty();
    std::vector<ParticleEmitterInstance> m_emitters;
    std::uint8_t m_repeat = 1;
    std::uint32_t m_particleCount = 0;
    std::uint8_t m_repeatsLeft = 0;
    math::Matrix4 m_targetTransform;
    std::uint8_t m_hasTargetTransform = 0;

    // Draw state: flags 8, or 9 when the definition may draw into shadow passes.
    std::int32_t m_drawFlags = 8;
    std::uint8_t m_hidden = 0;

private:
    void Restart();

    math::Matrix4 m_sortView;
    std::uint8_t m_sortValid = 1;
    std::uint8_t m_sortResult = 0;
    std::mutex m_sortMutex;
};

// One emitter instance's sort keys for the view plane (V02, V12, V22, V32): the smallest and largest
// key above 0 (and below FLT_MAX), or (FLT_MAX, -FLT_MAX) when none counts.
std::pair<float, float> ComputeParticleSortKeys(ParticleEmitterInstance& instance, const math::Vector4& plane,
                                                const math::Matrix4& systemTransform);

// The systems and attached sets of owners that went away, kept until their particles have died.
// Owned by the world; main thread.
class RetiredParticleSystems {
public:
    // Every system stops; those with live particles are kept.
    void RetireSystems(const std::vector<shared_ptr<ParticleSystem>>& systems);
    // Every emitter of each set stops spawning; sets with live particles are kept.
    void RetireAttachedEffectSets(const std::vector<shared_ptr<AttachedEffectSet>>& sets);
    // Drops every kept system that is no longer active and every set without particles; the rest
    // keep their order.
    void RemoveFinished();
    const std::vector<shared_ptr<ParticleSystem>>& Systems() const { return m_systems; }
    const std::vector<shared_ptr<AttachedEffectSet>>& Sets() const { return m_sets; }

private:
    std::vector<shared_ptr<ParticleSystem>> m_systems;
    std::vector<shared_ptr<AttachedEffectSet>> m_sets;
};

}  // namespace kor::graphics
