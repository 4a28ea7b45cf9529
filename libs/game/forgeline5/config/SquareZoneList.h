#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/LruCache.h"
#include "game/forgeline5/config/RegionChunkMap.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace kor::config {

template <class Def> class DefinitionCachePolicy;

// The decoded zone file of one map square: entries 0-63 the keys of its 8 x 8 zones (zone column zx,
// row zz at zx * 8 + zz; 0 for none), entry 64 the key of the whole square when the file holds at
// most one key (0 for none), else -1.
struct SquareZoneRecord {
    static constexpr std::size_t kZones = 64;
    std::array<std::int32_t, kZones + 1> entries{};

    // Fills the record from a zone file: runs of a 3-byte key and a 1-byte zone count (absent when
    // the file ends right after a key: the rest of the square); the zones past the runs get key 0.
    // Runs that would cover more than the 64 zones stop at the last zone.
    void Decode(const std::uint8_t* data, std::size_t size);
};

// The list of region chunk maps (config type 83): an index from key to definition id, built once all
// of them are loaded, and a cache of the 32 most recently used zone records of squares 0-127 in each
// direction (square key z << 7 | x, the record's file in group 3 of archive 23). Main thread.
class SquareZoneList final : public DefinitionList {
public:
    static constexpr std::int32_t kZoneCacheCapacity = 32;
    static constexpr std::uint32_t kSquareLimit = 128;

    using DefinitionList::DefinitionList;

    void Clear() override;
    void Age(std::uint32_t ticks) override;
    void OnLoaded() override
    {
        BuildKeyIndex();
        m_loaded = true;
    }

    // The zone record of a square: Ready with out holding it (from the cache, else fetched and
    // decoded); Pending while its file is on its way, Failed when the archive has none or the square
    // lies outside 0-127. out is empty unless Ready. Never blocks.
    const LoadResult& GetSquare(shared_ptr<SquareZoneRecord>& out, std::uint32_t squareX, std::uint32_t squareZ);
    // The region chunk map of the zone that holds the tile: Ready with out holding it; Pending before
    // the list has loaded or while the square's file is on its way (out unchanged); Failed for a zone
    // without key, a key no map carries (out emptied) or a square without a file (out unchanged).
    const LoadResult& GetZoneValue(shared_ptr<game::RegionChunkMap>& out, const game::TilePosition& tile);
    // Key -> lowest definition id carrying it, over every definition the policy holds.
    void BuildKeyIndex();

    const std::unordered_map<std::uint32_t, std::int32_t>& GetKeyIndex() const { return m_keyIndex; }
    std::size_t GetCachedSquareCount() const { return m_zoneCache.GetCount(); }

private:
    using ZoneCache = HashLruCache<SquareZoneRecord, kZoneCacheCapacity, 37>;

    // The cache entry's handle of a square (valid until the cache changes), loading it on a miss.
    const LoadResult& FindSquare(const shared_ptr<SquareZoneRecord>*& entry, std::uint32_t squareX,
                                 std::uint32_t squareZ);
    DefinitionCachePolicy<game::RegionChunkMap>* TypedPolicy();

    std::unordered_map<std::uint32_t, std::int32_t> m_keyIndex;
    ZoneCache m_zoneCache{kZoneCacheCapacity};
    DefinitionCachePolicy<game::RegionChunkMap>* m_typedPolicy = nullptr;
    // Set once the policy has loaded (it stays loaded): spares GetZoneValue two indirect calls.
    bool m_loaded = false;
};

}  // namespace kor::config
