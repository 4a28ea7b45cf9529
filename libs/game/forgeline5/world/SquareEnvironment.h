#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/world/EnvironmentSettings.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kor::game {

// The environment records of one map square: one record for the whole square, or per level an
// 8 x 8 table of records by chunk (8 x 8 tiles). Records are shared with whoever applies them.
// Main thread.
class SquareEnvironment {
public:
    static constexpr std::int32_t kLevels = 4;
    static constexpr std::int32_t kChunks = 8;
    using ChunkTable = std::array<std::array<shared_ptr<EnvironmentSettings>, kChunks>, kChunks>;

    void SetWhole(shared_ptr<EnvironmentSettings> record)
    {
        m_chunks.clear();
        m_whole = std::move(record);
    }
    // Switches to chunk tables (all empty) and sets one entry; indexes outside the tables are
    // ignored.
    void SetChunk(std::int32_t level, std::int32_t chunkX, std::int32_t chunkZ, shared_ptr<EnvironmentSettings> record);
    void Clear()
    {
        m_whole.Reset();
        m_chunks.clear();
    }

    bool HasChunkTables() const { return !m_chunks.empty(); }
    // A single record or at least one chunk record.
    bool HasAny() const;
    // A single record or chunk tables (which may hold no record).
    bool HasData() const { return m_whole || !m_chunks.empty(); }
    // The whole-square record without chunk tables, else the chunk's record (empty outside the
    // tables or where the chunk has none).
    shared_ptr<EnvironmentSettings> Find(std::int32_t level, std::int32_t chunkX, std::int32_t chunkZ) const;
    // The record at a fine offset inside the square on a level.
    // (Empty with chunk tables for a point beyond the integer range or NaN.)
    shared_ptr<EnvironmentSettings> FindAt(std::int32_t level, float x, float z) const
    {
        const float tileX = x / 512.0f;
        const float tileZ = z / 512.0f;
        if (!(tileX >= -2147483648.0f && tileX < 2147483648.0f && tileZ >= -2147483648.0f && tileZ < 2147483648.0f))
            return Find(level, -1, -1);
        return Find(level, (static_cast<std::int32_t>(tileX) >> 3) & 7, (static_cast<std::int32_t>(tileZ) >> 3) & 7);
    }

private:
    shared_ptr<EnvironmentSettings> m_whole;
    std::vector<ChunkTable> m_chunks;
};

}  // namespace kor::game
