#pragma once

#include "content/kx5/LoadResult.h"
#include "game/forgeline5/entities/Entity.h"

#include <array>
#include <cstdint>
#include <memory>

namespace kor::game {

// Per-tile height offsets of objects standing on the tiles of one level: 64 x 64 pairs of signed
// 16-bit values, [tile x][tile z].
struct OccupancyCell {
    std::int16_t first = 0;
    std::int16_t second = 0;
};
using OccupancyGrid = std::array<std::array<OccupancyCell, 64>, 64>;

// A square's terrain (kind 6): its ground heights and per-level occupancy. The terrain build fills
// the heights; this base answers none. Main thread.
class MapSquareTerrain : public Entity {
public:
    MapSquareTerrain(graphics::SceneNode* node, shared_ptr<WorldServices> world);

    // Ground height at a fine offset inside the square: Ready with out written when known; this
    // base writes -1 and answers Failed.
    virtual const LoadResult& GetGroundHeight(std::int32_t& out, std::int32_t level, std::int32_t x, std::int32_t z,
                                              bool useWaterSurface, std::int32_t occupancyType);
    // The level's grid (0 to 3), made zeroed on first use.
    OccupancyGrid& GetOccupancyGrid(std::int32_t level);
    const OccupancyGrid* FindOccupancyGrid(std::int32_t level) const;

private:
    std::array<std::unique_ptr<OccupancyGrid>, 4> m_occupancy;
};

}  // namespace kor::game
