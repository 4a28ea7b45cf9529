#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/config/RegionChunkMap.h"
#include "game/forgeline5/world/SquareChunkTable.h"

#include <cstdint>
#include <vector>

namespace kor::config {
struct SquareZoneRecord;
}

namespace kor::game {

// The region chunk map of a region message: per level a grid of packed chunk references, column c
// for chunk x = origin x + c, entry r for chunk z = origin z + r. Positions outside the grid, and
// levels it lacks, read as no chunk. The grid keeps the origin chunk it was made for and indexes
// from it. Built on the main thread, then read only.
class RegionChunkGrid {
public:
    static constexpr std::int32_t kLevels = 4;

    RegionChunkGrid(std::int32_t originChunkX, std::int32_t originChunkZ);

    // Replaces a level's columns (levels 0 to 3; others are ignored).
    void SetLevel(std::int32_t level, std::vector<std::vector<std::uint32_t>> columns);
    // The reference at a world chunk; none outside the grid.
    std::uint32_t GetReference(std::int32_t level, std::int32_t chunkX, std::int32_t chunkZ) const;
    std::int32_t GetOriginX() const { return m_originX; }
    std::int32_t GetOriginZ() const { return m_originZ; }

    // Fills table (emptied first) for a square from the grid. originX and originZ are the caller's
    // idea of the origin (the world's minimum square x 8); the grid indexes from its own origin, and
    // a caller origin that differs is logged once.
    static void BuildSquare(SquareChunkTable& table, const RegionChunkGrid& grid, std::int32_t originX,
                            std::int32_t originZ, std::int32_t squareX, std::int32_t squareZ);
    // Fills table from the substitution table: the square's own chunks where the zone record names
    // the table's zone, else substitutes. True when at least one chunk was found.
    static bool BuildSquareFromSubstitute(SquareChunkTable& table, const RegionChunkMap& substitutions,
                                          const config::SquareZoneRecord* zone, std::int32_t squareX,
                                          std::int32_t squareZ);
    // A substituted square's chunk (same place in the substitute square), else a chunk override.
    static bool FindSubstitute(const RegionChunkMap& substitutions, ChunkSource& out, std::int32_t level,
                               std::int32_t chunkX, std::int32_t chunkZ);
    // Whether two tables agree at one position (level, chunk and rotation; the source index is not
    // compared); positions outside a table count as empty-handed only when outside both.
    static bool EqualEntry(const SquareChunkTable& a, const SquareChunkTable& b, std::int32_t level, std::int32_t i,
                           std::int32_t j);

private:
    std::int32_t m_originX;
    std::int32_t m_originZ;
    std::vector<std::vector<std::vector<std::uint32_t>>> m_levels;
};

}  // namespace kor::game
