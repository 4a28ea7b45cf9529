#pragma once

#include "core/math/Vector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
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

// The working lists of SortIndexesByFloatKey, kept by a caller that sorts every tick so that its
// sorts allocate nothing once the lists have grown.
struct FloatKeySortScratch {
    std::vector<std::int32_t> sorted;
    std::vector<std::uint64_t> ranked;
    std::vector<std::uint64_t> spare;
};

// Finishes sorting ranks ascending by insertion, for a list that is nearly in order already (the
// last tick's order of entities that moved a little). Gives up once the entries have moved more
// than moveBudget places in all, leaving ranks partly sorted: the caller then sorts afresh.
inline bool FinishNearlySorted(std::vector<std::uint64_t>& ranks, std::size_t moveBudget)
{
    std::size_t moved = 0;
    for (std::size_t i = 1; i < ranks.size(); ++i) {
        const std::uint64_t rank = ranks[i];
        std::size_t j = i;
        while (j > 0 && ranks[j - 1] > rank) {
            ranks[j] = ranks[j - 1];
            --j;
        }
        ranks[j] = rank;
        moved += i - j;
        if (moved > moveBudget)
            return false;
    }
    return true;
}

// Sorts indexes by keys[i] (the key of indexes[i]), ascending. Ties keep the list's order and a
// NaN key sorts after every other, so that no key can break the sort. Long lists (the player list's
// view priorities each tick) go through a stable radix sort of the keys' ordered bits.
inline void SortIndexesByFloatKey(std::vector<std::int32_t>& indexes, const std::vector<float>& keys,
                                  FloatKeySortScratch& work)
{
    constexpr std::size_t kRadixFrom = 256;
    const std::size_t n = indexes.size();
    auto ordered = [&keys](std::size_t i) {
        const float key = keys[i];
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(key);
        return key != key ? 0xffffffffu : (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    };
    std::vector<std::int32_t>& sorted = work.sorted;
    std::vector<std::uint64_t>& ranked = work.ranked;
    sorted.clear();
    sorted.reserve(n);
    if (n < kRadixFrom) {
        ranked.clear();
        ranked.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            ranked.push_back(static_cast<std::uint64_t>(ordered(i)) << 32 | static_cast<std::uint32_t>(i));
        std::sort(ranked.begin(), ranked.end());
        for (const std::uint64_t entry : ranked)
            sorted.push_back(indexes[entry & 0xffffffffu]);
        indexes.swap(sorted);
        return;
    }
    // Four stable passes of 8 bits, least significant first, over (ordered key, position) pairs,
    // their counts taken in one walk; a pass whose byte is the same for every key is left out.
    std::vector<std::uint64_t>& scratch = work.spare;
    ranked.resize(n);
    scratch.resize(n);
    std::uint32_t counts[4][256] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t key = ordered(i);
        ranked[i] = static_cast<std::uint64_t>(key) << 32 | static_cast<std::uint32_t>(i);
        ++counts[0][key & 0xff], ++counts[1][key >> 8 & 0xff], ++counts[2][key >> 16 & 0xff], ++counts[3][key >> 24];
    }
    for (std::uint32_t pass = 0; pass < 4; ++pass) {
        const std::uint32_t shift = 32 + 8 * pass;
        std::uint32_t* count = counts[pass];
        if (count[ranked[0] >> shift & 0xff] == n)
            continue;
        std::uint32_t at = 0;
        for (std::size_t b = 0; b < 256; ++b)
            at += std::exchange(count[b], at);
        for (const std::uint64_t entry : ranked)
            scratch[count[entry >> shift & 0xff]++] = entry;
        ranked.swap(scratch);
    }
    for (const std::uint64_t entry : ranked)
        sorted.push_back(indexes[entry & 0xffffffffu]);
    indexes.swap(sorted);
}

inline void SortIndexesByFloatKey(std::vector<std::int32_t>& indexes, const std::vector<float>& keys)
{
    FloatKeySortScratch work;
    SortIndexesByFloatKey(indexes, keys, work);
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
