#pragma once

#include <cstdint>

namespace kor::game {

// The world's per-tile occupancy counters: two amounts added over a rectangle of tiles on a level
// and taken away again. Main thread.
class TileOccupancyCounters {
public:
    virtual ~TileOccupancyCounters() = default;
    virtual void AddTileOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                                  std::int32_t depth, std::int16_t first, std::int16_t second) = 0;
    virtual void RemoveTileOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                                     std::int32_t depth, std::int16_t first, std::int16_t second) = 0;
};

// What one footprint added to the occupancy counters: level, rectangle and amounts as they were
// added. Removal takes away exactly that, once, and forgets it; a footprint that added nothing
// removes nothing, so the counters come back to where they started whatever the order of calls.
class FootprintOccupancy {
public:
    // Adds the amounts unless something is recorded already (or both amounts are 0, or the
    // rectangle is empty); whether it added.
    bool Add(TileOccupancyCounters& counters, std::int32_t level, std::int32_t tileX, std::int32_t tileZ,
             std::int32_t width, std::int32_t depth, std::int16_t first, std::int16_t second);
    // Takes the recorded amounts away; whether anything was recorded.
    bool Remove(TileOccupancyCounters& counters);
    bool IsAdded() const { return m_added; }
    std::int32_t GetLevel() const { return m_level; }

private:
    bool m_added = false;
    std::int32_t m_level = 0;
    std::int32_t m_tileX = 0;
    std::int32_t m_tileZ = 0;
    std::int32_t m_width = 0;
    std::int32_t m_depth = 0;
    std::int16_t m_first = 0;
    std::int16_t m_second = 0;
};

}  // namespace kor::game
