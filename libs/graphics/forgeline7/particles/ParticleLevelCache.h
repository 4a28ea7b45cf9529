#pragma once

#include "graphics/forgeline7/particles/AttachedEmitter.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace kor::graphics {

// The world region's level query as the attached emitters use it from the update jobs: heights are
// answered per tile from answers the main thread put in between updates, so the jobs never touch
// the world. A tile not answered yet is noted and answers false (the emitter asks again at its next
// update); the world's frame step answers the noted tiles and refreshes the known ones.
class ParticleLevelCache final : public ParticleLevelQuery {
public:
    // Tiles noted or known at most; a job asking beyond that is told "not known".
    static constexpr std::size_t kMaxTiles = 4096;
    // Fine units per tile and per level-height step of the tile test.
    static constexpr std::int32_t kTileSize = 512;
    static constexpr std::int32_t kHeightStep = 256;

    // The five level heights of the tile whose centre is at (fineX, fineZ): false when no loaded
    // square answers there.
    using HeightsAt = std::function<bool(std::int32_t fineX, std::int32_t fineZ, std::int32_t heights[5])>;

    // Any thread (the update jobs).
    bool GetLevelHeights(const math::Vector3& point, std::int32_t heights[5]) const override;
    // (int)(x / 512) or (int)(z / 512) differ; on one tile, (int)(y / 256) differs.
    bool OnDifferentTiles(const math::Vector3& a, const math::Vector3& b) const override;

    // Main thread, outside the manager's update: answers every noted tile and refreshes every known
    // one; a tile heightsAt cannot answer any more is forgotten (asked again when wanted).
    void Resolve(const HeightsAt& heightsAt);

    std::size_t KnownCount() const;
    std::size_t NotedCount() const;

private:
    using TileKey = std::pair<std::int32_t, std::int32_t>;
    struct Heights {
        std::int32_t values[5] = {};
    };

    mutable std::mutex m_mutex;
    std::map<TileKey, Heights> m_known;
    mutable std::set<TileKey> m_noted;
};

}  // namespace kor::graphics
