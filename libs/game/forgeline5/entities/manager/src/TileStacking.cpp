#include "game/forgeline5/entities/manager/TileStacking.h"

#include <algorithm>

namespace kor {
namespace {

constexpr std::int32_t kStackTileUnits = 512;
constexpr std::int32_t kStackHalfTile = 256;
constexpr std::size_t kReservedTiles = 1024;

// The first tile of an entity's footprint along one axis.
std::int32_t FirstTile(float position, std::int32_t size)
{
    return static_cast<std::int32_t>(position - static_cast<float>(size * kStackHalfTile)) / kStackTileUnits;
}

// Odd sizes stand on tile centres, even sizes on tile corners.
bool IsStanding(const StackableEntity& entity)
{
    const math::Vector3 position = entity.GetWorldPosition();
    const std::int32_t want = entity.GetSizeTiles() % 2 != 0 ? kStackHalfTile : 0;
    return static_cast<std::int32_t>(position.x) % kStackTileUnits == want &&
           static_cast<std::int32_t>(position.z) % kStackTileUnits == want;
}

struct Footprint {
    std::int32_t x, z, size;
    bool inside;
};

Footprint FootprintOf(const StackableEntity& entity, const TileStacking::Origin& origin)
{
    const math::Vector3 position = entity.GetWorldPosition();
    const std::int32_t size = std::max(entity.GetSizeTiles(), 1);
    Footprint footprint{FirstTile(position.x, size) - origin.x, FirstTile(position.z, size) - origin.z, size, false};
    const std::int32_t h = TileStacking::kWindowHalf;
    footprint.inside = footprint.x >= -h && footprint.z >= -h && footprint.x + size - 1 <= h && footprint.z + size - 1 <= h;
    return footprint;
}

}  // namespace

TileStacking::TileStacking() { m_tiles.reserve(kReservedTiles); }

TileStacking::Origin TileStacking::OriginOf(const math::Vector3& position, std::int32_t size)
{
    return {FirstTile(position.x, size), FirstTile(position.z, size)};
}

std::int32_t TileStacking::KeyOf(std::int32_t relativeX, std::int32_t relativeZ)
{
    if (relativeX < -kWindowHalf || relativeX > kWindowHalf || relativeZ < -kWindowHalf || relativeZ > kWindowHalf)
        return -1;
    return (relativeZ + kWindowHalf) * kWindowSide + (relativeX + kWindowHalf);
}

TileStacking::Tile& TileStacking::Get(std::uint32_t key)
{
    auto at = std::lower_bound(m_tiles.begin(), m_tiles.end(), key,
                               [](const Tile& tile, std::uint32_t k) { return tile.key < k; });
    if (at == m_tiles.end() || at->key != key)
        at = m_tiles.insert(at, Tile{key, 0, 0});
    return *at;
}

TileStacking::Tile* TileStacking::Find(std::uint32_t key)
{
    const auto at = std::lower_bound(m_tiles.begin(), m_tiles.end(), key,
                                     [](const Tile& tile, std::uint32_t k) { return tile.key < k; });
    return at != m_tiles.end() && at->key == key ? &*at : nullptr;
}

void TileStacking::Update(const math::Vector3* localPlayer, std::int32_t localSize,
                          std::span<StackableEntity* const> players, std::span<StackableEntity* const> npcs)
{
    if (!localPlayer)
        return;
    const Origin origin = OriginOf(*localPlayer, localSize);
    for (std::int32_t level = 0; level < 4; ++level) {
        Clear();
        for (StackableEntity* entity : players)
            CountStackOnTiles(*entity, level, origin);
        for (StackableEntity* entity : npcs)
            CountStackOnTiles(*entity, level, origin);
        for (StackableEntity* entity : players)
            ResolveStackHiding(*entity, level, origin);
        for (StackableEntity* entity : npcs)
            ResolveStackHiding(*entity, level, origin);
    }
}

void TileStacking::CountStackOnTiles(StackableEntity& entity, std::int32_t level, const Origin& origin)
{
    const std::int16_t priority = entity.GetStackPriority();
    if (entity.GetLevel() != level || priority == -1 || !IsStanding(entity) || entity.IsStackingExempt())
        return;
    const Footprint footprint = FootprintOf(entity, origin);
    if (!footprint.inside) {
        entity.SetStackPriority(-1);
        return;
    }
    for (std::int32_t dz = 0; dz < footprint.size; ++dz)
        for (std::int32_t dx = 0; dx < footprint.size; ++dx) {
            Tile& tile = Get(static_cast<std::uint32_t>(KeyOf(footprint.x + dx, footprint.z + dz)));
            if (tile.priority < priority) {
                tile.priority = priority;
                tile.count = 1;
            } else if (tile.priority == priority) {
                ++tile.count;
            }
        }
}

void TileStacking::ResolveStackHiding(StackableEntity& entity, std::int32_t level, const Origin& origin)
{
    if (entity.GetLevel() != level)
        return;
    const std::int16_t priority = entity.GetStackPriority();
    if (priority == -1 || !IsStanding(entity) || entity.IsStackingExempt() || entity.HasRouteAhead()) {
        entity.SetStackedHidden(false);
        return;
    }
    const Footprint footprint = FootprintOf(entity, origin);
    if (!footprint.inside) {
        entity.SetStackedHidden(false);
        return;
    }
    // Counted entities have every footprint tile in the map; a lookup that misses means a higher
    // priority cannot be told from none, so it hides like one.
    bool alone = false;
    for (std::int32_t dz = 0; dz < footprint.size && !alone; ++dz)
        for (std::int32_t dx = 0; dx < footprint.size && !alone; ++dx) {
            const Tile* tile = Find(static_cast<std::uint32_t>(KeyOf(footprint.x + dx, footprint.z + dz)));
            alone = tile && tile->priority == priority && tile->count < 2;
        }
    if (alone) {
        entity.SetStackedHidden(false);
        return;
    }
    for (std::int32_t dz = 0; dz < footprint.size; ++dz)
        for (std::int32_t dx = 0; dx < footprint.size; ++dx) {
            Tile* found = Find(static_cast<std::uint32_t>(KeyOf(footprint.x + dx, footprint.z + dz)));
            if (found && found->priority == priority)
                --found->count;
        }
    entity.SetStackedHidden(true);
}

}  // namespace kor
