#pragma once

#include "content/kx5/LoadResult.h"
#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/world/FootprintOccupancy.h"
#include "graphics/forgeline7/terrain/TerrainVertex.h"

#include <cstdint>
#include <span>

namespace kor::game {

class World;
struct SquareSlot;
class MapSquareTerrain;

// A fine point as a square and an offset inside it.
struct SquarePoint {
    std::int32_t squareX = 0;
    std::int32_t squareZ = 0;
    std::int32_t offsetX = 0;
    std::int32_t offsetZ = 0;
};

// The world's ground and tile-flag queries: world coordinates to a square of the grid and that
// square's ready terrain (then its previous one). They answer from what is loaded and never wait:
// Pending with -1 while a wanted square loads, Failed outside the world or for squares not wanted.
// Main thread.
class WorldGround final : public WorldGroundQuery, public WorldTileFlags, public TileOccupancyCounters {
public:
    explicit WorldGround(World& world) : m_world(world), m_failed(&LoadResult::Failed()) {}

    const LoadResult& GetGroundHeight(std::int32_t& height, std::int32_t level, std::int32_t fineX, std::int32_t fineZ,
                                      std::uint8_t useWaterSurface, std::int32_t occupancyType) const override;
    const LoadResult& GetGroundHeightAtTile(std::int32_t& height, std::int32_t level, std::int32_t tileX,
                                            std::int32_t tileZ, bool useWaterSurface, std::int32_t occupancyType) const;
    // Water depth of the level at a fine point: 0 outside the world, -1 without a ready terrain.
    std::int32_t GetTileSetting(std::int32_t level, std::int32_t fineX, std::int32_t fineZ) const;
    // The level's height grid of the square holding the tile, or an empty handle.
    const shared_ptr<TerrainHeightGrid>& GetTileRecord(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const;
    // The level-0 water-surface grid of the square holding the tile, or an empty handle.
    const shared_ptr<TerrainHeightGrid>& GetSquareInfo(std::int32_t tileX, std::int32_t tileZ) const;
    // The square that answers for a point: the point's own, or the neighbour across the edge it lies
    // on when its own terrain is missing or flat. False while that neighbour is wanted but not made.
    bool FindSquareForPoint(SquarePoint& out, const SquarePoint& point) const;
    // The point moved by transform, its y put on the ground (also for a Failed answer); false and the
    // point only moved while the ground is pending.
    bool SnapToGround(math::Vector3& point, const math::Matrix4& transform, std::int32_t level,
                      std::int32_t occupancyType) const;
    // Turns transform's rotation rows to the ground under a footprint (x0, z0) to (x1, z1) at height
    // y: row 0 along x, row 1 the ground's up, row 2 along z; false and unchanged while pending.
    bool GetGroundOrientation(std::int32_t level, float x0, float y, float z0, float x1, float z1,
                              math::Matrix4& transform, std::int32_t occupancyType) const;
    void AddTileOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                          std::int32_t depth, std::int16_t first, std::int16_t second) override;
    void RemoveTileOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                             std::int32_t depth, std::int16_t first, std::int16_t second) override;

    std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const override;
    // Flags of tiles [x0, x1) x [z0, z1), x-major, into out; all zero (up to out's size) when the
    // rectangle leaves the world. Writes at most out.size() entries.
    void GetTileFlagsRect(std::span<std::int32_t> out, std::int32_t level, std::int32_t x0, std::int32_t x1,
                          std::int32_t z0, std::int32_t z1) const override;
    std::int32_t GetRoofRegion(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const;
    bool IsBridgeTile(std::int32_t tileX, std::int32_t tileZ) const;
    bool IsRoofed(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const;
    // The highest level below level whose tile is roofed; 4 when none is.
    std::int32_t GetRoofLevelBelow(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const;
    bool IsVisibleOnLevel(std::int32_t plane, std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const;

private:
    // FindSquareForPoint; wantedSlot is the slot found when its square is wanted and not failed.
    bool FindSquare(SquarePoint& out, const SquarePoint& point, const SquareSlot*& wantedSlot) const;
    bool InBounds(std::int32_t squareX, std::int32_t squareZ) const;
    // The square's ready terrain, else its ready previous terrain; null without one.
    const MapSquareTerrain* ReadyTerrain(std::int32_t squareX, std::int32_t squareZ) const;
    bool IsWanted(std::int32_t squareX, std::int32_t squareZ) const;
    void ChangeOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                         std::int32_t depth, std::int16_t first, std::int16_t second, bool add);

    World& m_world;
    const LoadResult* m_failed;  // the shared Failed state, compared by address
    // The last point's square when it was in bounds, had a slot and was wanted, for the world's
    // slot generation it was found in: the next point in the same square skips that search.
    struct LastWantedSlot {
        std::uint64_t generation = 0;
        std::int32_t squareX = 0;
        std::int32_t squareZ = 0;
        const SquareSlot* slot = nullptr;
    };
    mutable LastWantedSlot m_lastWanted;
};

}  // namespace kor::game
