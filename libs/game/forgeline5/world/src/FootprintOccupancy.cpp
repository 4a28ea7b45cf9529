/*
 * Puts one footprint's occupancy amounts into a set of counters and keeps the exact rectangle and
 * amounts, so that Remove can later take out just what Add put in.
 */
#include "game/forgeline5/world/FootprintOccupancy.h"

namespace kor::game {

bool FootprintOccupancy::Add(TileOccupancyCounters& counters, std::int32_t level, std::int32_t tileX,
                             std::int32_t tileZ, std::int32_t width, std::int32_t depth, std::int16_t first,
                             std::int16_t second)
{
    // A refused call leaves the stored footprint untouched, so Remove still matches the last Add
    // that succeeded.
    if (m_added || (first == 0 && second == 0) || width <= 0 || depth <= 0)
        return false;
    counters.AddTileOccupancy(level, tileX, tileZ, width, depth, first, second);
    m_added = true;
    m_level = level;
    m_tileX = tileX;
    m_tileZ = tileZ;
    m_width = width;
    m_depth = depth;
    m_first = first;
    m_second = second;
    return true;
}

bool FootprintOccupancy::Remove(TileOccupancyCounters& counters)
{
    if (!m_added)
        return false;
    m_added = false;
    counters.RemoveTileOccupancy(m_level, m_tileX, m_tileZ, m_width, m_depth, m_first, m_second);
    return true;
}

}  // namespace kor::game
