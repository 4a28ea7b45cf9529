/*
 * Keeps five heights per map tile so that lookups need not ask the world themselves. A lookup
 * copies the heights of a known tile, or notes a missing one and fails. Resolve then asks a
 * callback for the known and the noted tiles together and rebuilds the known list, so a new tile
 * is answered only after a later Resolve. One mutex guards both lists.
 */
#include "graphics/forgeline7/particles/ParticleLevelCache.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kor::graphics {

namespace {

// A fine coordinate as an integer, truncated toward zero; values no integer holds give 0.
std::int32_t LevelCacheCoordinate(float value)
{
    if (!(std::fabs(value) < 2.0e9f))
        return 0;
    return static_cast<std::int32_t>(value);
}

// The shift groups 512 units into a tile and rounds down, not toward zero: 1000 gives tile 1 and
// -1 gives tile -1.
std::int32_t LevelCacheTile(float fine) { return LevelCacheCoordinate(fine) >> 9; }

}  // namespace

bool ParticleLevelCache::GetLevelHeights(const math::Vector3& point, std::int32_t heights[5]) const
{
    const TileKey key{LevelCacheTile(point.x), LevelCacheTile(point.z)};
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_known.find(key);
    if (found != m_known.end()) {
        std::copy(found->second.values, found->second.values + 5, heights);
        return true;
    }
    // Known and noted tiles share one limit. At the limit a missing tile is not noted, and the
    // lookup just fails.
    if (m_noted.size() + m_known.size() < kMaxTiles)
        m_noted.insert(key);
    return false;
}

bool ParticleLevelCache::OnDifferentTiles(const math::Vector3& a, const math::Vector3& b) const
{
    const auto tileOf = [](float v) { return LevelCacheCoordinate(v / static_cast<float>(kTileSize)); };
    if (tileOf(a.x) != tileOf(b.x) || tileOf(a.z) != tileOf(b.z))
        return true;
    const auto stepOf = [](float v) { return LevelCacheCoordinate(v / static_cast<float>(kHeightStep)); };
    return stepOf(a.y) != stepOf(b.y);
}

void ParticleLevelCache::Resolve(const HeightsAt& heightsAt)
{
    std::vector<TileKey> tiles;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tiles.reserve(m_known.size() + m_noted.size());
        for (const auto& [key, heights] : m_known)
            tiles.push_back(key);
        tiles.insert(tiles.end(), m_noted.begin(), m_noted.end());
    }
    // The world answers outside the lock; the jobs are not running now, so only the lists' own
    // consistency needs it.
    std::vector<std::pair<TileKey, Heights>> answers;
    answers.reserve(tiles.size());
    for (const TileKey& tile : tiles) {
        Heights heights;
        if (heightsAt && heightsAt(tile.first * kTileSize + kTileSize / 2, tile.second * kTileSize + kTileSize / 2,
                                   heights.values))
            answers.push_back({tile, heights});
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A known tile without an answer this time drops out until a lookup notes it again. A noted
    // tile without one stays noted, so the next Resolve asks again.
    m_known.clear();
    for (const auto& [tile, heights] : answers) {
        m_known[tile] = heights;
        m_noted.erase(tile);
    }
}

std::size_t ParticleLevelCache::KnownCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_known.size();
}

std::size_t ParticleLevelCache::NotedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_noted.size();
}

}  // namespace kor::graphics
