/*
 * Collects hit records and grows one bounding box around them as they are added.
 */
#include "game/forgeline5/entities/HitList.h"

namespace kor::game {

// The returned reference lasts only until Clear or an AddHit that grows the storage, which
// doubles: 1, 2, 4, 8.
HitRecord& HitList::AddHit(Entity* entity, std::int32_t key, const HitRecord& hit)
{
    if (m_hits.size() == m_hits.capacity())
        m_hits.reserve(m_hits.empty() ? 1 : m_hits.size() * 2);
    HitRecord& record = m_hits.emplace_back(hit);
    record.entity = entity;
    record.key = key;
    m_bounds.Union(record.hitBox);
    // Scenery geometry widens the bounds only when flagged.
    const bool carriesGeometry =
        record.geometry && record.hitType != 0 && (record.hitType != HitRecord::kTypeScenery || record.geometry->flagged);
    if (carriesGeometry && record.geometry->triangleCount > 0)
        m_bounds.Union(record.geometry->box);
    // Marks the cached radius as stale after the box changed.
    m_bounds.radiusCache = -1.0f;
    return record;
}

void HitList::Clear()
{
    m_hits.clear();
    m_bounds = math::AABB::Empty();
}

}  // namespace kor::game
