#pragma once

#include "core/math/AABB.h"

#include <cstdint>

namespace kor::graphics {

class ParticleSystemManager;

// The attached emitters of one model whose materials are compatible, updated as one job of the
// manager's first pass and drawn with one material. Registers itself with the manager for its
// lifetime. Update runs on one pool thread per frame; everything else on the main thread.
class AttachedEffectSet {
public:
    explicit AttachedEffectSet(ParticleSystemManager* manager);
    ~AttachedEffectSet();
    AttachedEffectSet(const AttachedEffectSet&) = delete;
    AttachedEffectSet& operator=(const AttachedEffectSet&) = delete;

    // One frame of every emitter; bounds and the particle count of the visible emitters.
    void Update(float dt);

    std::int32_t ParticleCount() const { return m_particleCount; }
    const math::AABB& Bounds() const { return m_bounds; }

    std::int32_t m_drawFlags = 9;

private:
    ParticleSystemManager* m_manager;
    math::AABB m_bounds = math::AABB::Empty();
    std::int32_t m_particleCount = 0;
};

}  // namespace kor::graphics
