#pragma once

#include "core/math/AABB.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kor::game {

class Entity;

// What a picking test found: the entity, its key, the kind of hit and the box that was hit, and
// for hits against geometry that geometry's triangles and box.
struct HitRecord {
    static constexpr std::int32_t kTypeScenery = 4;

    struct Geometry {
        math::AABB box;
        std::int32_t triangleCount = 0;
        // Scenery hits (type 4) carry geometry only when this is set.
        bool flagged = false;
    };

    Entity* entity = nullptr;
    std::int32_t key = 0;
    std::int32_t hitType = 0;
    math::AABB hitBox;
    std::optional<Geometry> geometry;
};

// The hits of one picking pass and the box around all of them. Main thread.
class HitList {
public:
    HitRecord& AddHit(Entity* entity, std::int32_t key, const HitRecord& hit);
    const std::vector<HitRecord>& GetHits() const { return m_hits; }
    // Empty until the first hit; its radius stays uncomputed (-1).
    const math::AABB& GetBounds() const { return m_bounds; }
    void Clear();

private:
    std::vector<HitRecord> m_hits;
    math::AABB m_bounds = math::AABB::Empty();
};

}  // namespace kor::game
