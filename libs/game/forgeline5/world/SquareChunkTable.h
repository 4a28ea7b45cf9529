#pragma once

#include "core/ObjectPool.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/RegionChunkMap.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kor::game {

// One chunk of a square's table: which stored chunk (level, world chunk x and z, quarter turns)
// to show there, and its source square's index in the table's source list. Level -1: no chunk.
struct ChunkSource {
    std::int32_t level = -1;
    std::int32_t chunkX = 0;
    std::int32_t chunkZ = 0;
    std::uint8_t rotation = 0;
    std::uint8_t reserved[3] = {};
    std::int32_t sourceIndex = 0;

    bool IsEmpty() const { return level == -1; }
};

// A packed chunk reference (32 bits): bits 1-2 rotation, 3-13 chunk z, 14-23 chunk x, 24-25 level;
// 0xFFFFFFFF none.
struct ChunkReference {
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // Level, chunk x and z and rotation of a reference (source index 0); none gives an empty entry.
    static ChunkSource Decode(std::uint32_t reference);
};

// Where a square's content comes from, chunk by chunk: per level 10 x 10 entries, [level][i][j] the
// chunk (square x x 8 + i - 1, square z x 8 + j - 1), so 1-8 are the square's own chunks and 0 and
// 9 the border around it; the distinct source squares in order of first use. Immutable once
// built; shared by the square and the consumers of its content (any thread may read it then).
class SquareChunkTable {
public:
    static constexpr std::int32_t kLevels = 4;
    static constexpr std::int32_t kSpan = 10;
    using Column = std::vector<ChunkSource>;
    using Level = std::vector<Column>;

    // A new empty table from the pooled store; empty only when the store cannot grow.
    static shared_ptr<SquareChunkTable> Create();

    // Four levels of 10 x 10 empty entries; the source list emptied.
    void FillEmpty();
    // The entry, or null when an index lies outside the table.
    const ChunkSource* Find(std::int32_t level, std::int32_t i, std::int32_t j) const;
    ChunkSource& At(std::int32_t level, std::int32_t i, std::int32_t j) { return m_levels[level][i][j]; }
    const std::vector<Level>& GetLevels() const { return m_levels; }
    const std::vector<SquarePosition>& GetSources() const { return m_sources; }
    bool IsFromRegionMap() const { return m_fromRegionMap; }
    void SetFromRegionMap(bool fromRegionMap) { m_fromRegionMap = fromRegionMap; }

    // Gives the entry its source square's index, adding the square on first use; index maps
    // sz << 16 | sx to list indexes during one build.
    void AssignSource(ChunkSource& entry, std::unordered_map<std::uint32_t, std::int32_t>& index);

private:
    std::vector<Level> m_levels;
    std::vector<SquarePosition> m_sources;
    bool m_fromRegionMap = false;
};

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::SquareChunkTable, 64, true);
