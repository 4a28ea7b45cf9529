#pragma once

#include "core/math/Vector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// The orderings of the entity lists: nearby-object query results by tile distance, NPC indexes by
// distance to the local player, player slots by their sort key. Each sorts ascending; callers may
// not rely on the order of entries with equal keys. Main thread.
namespace kor::game {

// The key of an entity with no position (a missing NPC entity, an empty player slot): sorts last.
inline constexpr float kUnplacedSortKey = std::numeric_limits<float>::max();

struct TileCoordinate {
    std::int32_t level = 0;
    std::int32_t x = 0;
    std::int32_t z = 0;
};

// trunc(sqrt(dx^2 + dz^2)) in single precision; the level takes no part.
inline std::int32_t TileDistanceKey(const TileCoordinate& from, const TileCoordinate& to)
{
    const std::int64_t dx = static_cast<std::int64_t>(to.x) - from.x;
    const std::int64_t dz = static_cast<std::int64_t>(to.z) - from.z;
    return static_cast<std::int32_t>(std::sqrt(static_cast<float>(dx * dx + dz * dz)));
}

template <class Handle>
struct NearbyResult {
    TileCoordinate at;
    Handle handle;
};

// Nearest to query first.
template <class Handle>
void SortByTileDistance(std::vector<NearbyResult<Handle>>& results, const TileCoordinate& query)
{
    std::sort(results.begin(), results.end(), [&query](const NearbyResult<Handle>& a, const NearbyResult<Handle>& b) {
        return TileDistanceKey(query, a.at) < TileDistanceKey(query, b.at);
    });
}

// Sorts indexes by keys[i] (the key of indexes[i]), ascending. Ties keep the list's order and a
// NaN key sorts after every other, so that no key can break the sort.
inline void SortIndexesByFloatKey(std::vector<std::int32_t>& indexes, const std::vector<float>& keys)
{
    std::vector<std::uint64_t> ranked;
    ranked.reserve(indexes.size());
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const float key = keys[i];
        std::uint32_t bits = std::bit_cast<std::uint32_t>(key);
        bits = key != key ? 0xffffffffu : (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
        ranked.push_back(static_cast<std::uint64_t>(bits) << 32 | static_cast<std::uint32_t>(i));
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::int32_t> sorted;
    sorted.reserve(indexes.size());
    for (const std::uint64_t entry : ranked)
        sorted.push_back(indexes[entry & 0xffffffffu]);
    indexes = std::move(sorted);
}

// NPC indexes by the squared distance of their position to local; position(index) answers
// std::nullopt for an index without entry or entity, which sorts last.
template <class PositionOf>
void SortNpcsByDistance(std::vector<std::int32_t>& indexes, const math::Vector3& local, PositionOf position)
{
    std::vector<float> keys;
    keys.reserve(indexes.size());
    for (const std::int32_t index : indexes) {
        const std::optional<math::Vector3> at = position(index);
        float key = kUnplacedSortKey;
        if (at) {
            const float dx = at->x - local.x, dy = at->y - local.y, dz = at->z - local.z;
            key = dx * dx + dy * dy + dz * dz;
        }
        keys.push_back(key);
    }
    SortIndexesByFloatKey(indexes, keys);
}

// Player slot indexes by the key each slot record holds; keyOf(index) answers std::nullopt for an
// empty slot, which sorts last.
template <class KeyOf>
void SortPlayersByKey(std::vector<std::int32_t>& indexes, KeyOf keyOf)
{
    std::vector<float> keys;
    keys.reserve(indexes.size());
    for (const std::int32_t index : indexes)
        keys.push_back(keyOf(index).value_or(kUnplacedSortKey));
    SortIndexesByFloatKey(indexes, keys);
}

}  // namespace kor::game
