#include "graphics/forgeline7/particles/AttachedEffectSet.h"

#include "graphics/forgeline7/particles/ParticleSystemManager.h"

namespace kor::graphics {

AttachedEffectSet::AttachedEffectSet(ParticleSystemManager* manager) : m_manager(manager)
{
    if (m_manager)
        m_manager->RegisterAttachedEffectSet(this);
}

AttachedEffectSet::~AttachedEffectSet()
{
    if (m_manager)
        m_manager->UnregisterAttachedEffectSet(this);
}

void AttachedEffectSet::Update(float)
{
    m_bounds = math::AABB::Empty();
    m_particleCount = 0;
}

}  // namespace kor::graphics
