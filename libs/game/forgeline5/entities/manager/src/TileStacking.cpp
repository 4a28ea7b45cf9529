/*
 * Hides entities that stand on the same tiles, so that of equals on one tile the last in order
 * remains visible. Update reads the entities into one list per level, counts the top priority on
 * each tile, and then resolves who is hidden. The grid is a window around the local player and is
 * shared by the levels, so it is cleared before each one. Counting must be finished for a whole
 * level before the first Resolve, because resolving uses up the counts.
 */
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
    // Size 1 at 1280 starts at (1280 - 256) / 512 = tile 2; size 2 at 1536 starts at (1536 - 512)
    // / 512 = tile 2 and covers 2 and 3.
    return static_cast<std::int32_t>(position - static_cast<float>(size * kStackHalfTile)) / kStackTileUnits;
}

// Odd sizes stand on tile centres, even sizes on tile corners.
bool IsStanding(const StackableEntity& entity)
{
    const math::Vector3 position = entity.GetWorldPosition();
    const std::int32_t want = entity.GetSizeTiles() % 2 != 0 ? kStackHalfTile : 0;
    // Size 1 at 1280 leaves 256 and is standing; at 1300 it leaves 276 and is not. Fractions are
    // cut off before the test.
    return static_cast<std::int32_t>(position.x) % kStackTileUnits == want &&
           static_cast<std::int32_t>(position.z) % kStackTileUnits == want;
}

// The tiles are relative to the origin, not world tiles.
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
    // The last tile is x + size - 1, and both window edges are included. The whole footprint must
    // fit, which is what lets Count and Resolve use KeyOf without checking for -1.
    footprint.inside = footprint.x >= -h && footprint.z >= -h && footprint.x + size - 1 <= h && footprint.z + size - 1 <= h;
    return footprint;
}

}  // namespace

TileStacking::TileStacking() : m_grid(static_cast<std::size_t>(kWindowSide) * kWindowSide)
{
    m_touched.reserve(kReservedTiles);
    for (std::vector<Prepared>& level : m_levels)
        level.reserve(kReservedTiles);
}

TileStacking::Origin TileStacking::OriginOf(const math::Vector3& position, std::int32_t size)
{
    return {FirstTile(position.x, size), FirstTile(position.z, size)};
}

// Numbers the window row by row, with x running fastest. Callers that cast the key to unsigned
// must rule out -1 beforehand, as it would become a huge index.
std::int32_t TileStacking::KeyOf(std::int32_t relativeX, std::int32_t relativeZ)
{
    if (relativeX < -kWindowHalf || relativeX > kWindowHalf || relativeZ < -kWindowHalf || relativeZ > kWindowHalf)
        return -1;
    return (relativeZ + kWindowHalf) * kWindowSide + (relativeX + kWindowHalf);
}

// Resets just the tiles that were written, so the cost follows the number of occupied tiles and
// not the window size.
void TileStacking::Clear()
{
    for (std::uint32_t key : m_touched)
        m_grid[key] = {};
    m_touched.clear();
}

// Takes a snapshot of the entity, so that counting and resolving judge it by the same position and
// flags.
TileStacking::Prepared TileStacking::Prepare(StackableEntity& entity, const Origin& origin)
{
    Prepared prepared;
    prepared.entity = &entity;
    prepared.level = entity.GetLevel();
    prepared.priority = entity.GetStackPriority();
    prepared.standing = IsStanding(entity);
    prepared.exempt = entity.IsStackingExempt();
    prepared.routeAhead = entity.HasRouteAhead();
    const Footprint footprint = FootprintOf(entity, origin);
    prepared.x = footprint.x;
    prepared.z = footprint.z;
    prepared.size = footprint.size;
    prepared.inside = footprint.inside;
    return prepared;
}

void TileStacking::Update(const math::Vector3* localPlayer, std::int32_t localSize,
                          std::span<StackableEntity* const> players, std::span<StackableEntity* const> npcs)
{
    // Without a local player there is no window, and hidden flags stay as they were.
    if (!localPlayer)
        return;
    const Origin origin = OriginOf(*localPlayer, localSize);
    // Each entity is read once per draw; the levels then walk their own entities, players first.
    for (std::vector<Prepared>& level : m_levels)
        level.clear();
    for (const auto list : {players, npcs})
        for (StackableEntity* entity : list) {
            const std::int32_t level = entity->GetLevel();
            // Entities on a level outside this range are skipped, and their hidden flag is not
            // touched.
            if (level >= 0 && level < kLevels)
                m_levels[static_cast<std::size_t>(level)].push_back(Prepare(*entity, origin));
        }
    for (std::vector<Prepared>& level : m_levels) {
        Clear();
        for (Prepared& prepared : level)
            Count(prepared);
        for (const Prepared& prepared : level)
            Resolve(prepared);
    }
}

// Single-entity counterpart of the counting pass in Update. The caller must clear the grid and
// count the level's entities before calling ResolveStackHiding with the same origin.
void TileStacking::CountStackOnTiles(StackableEntity& entity, std::int32_t level, const Origin& origin)
{
    if (entity.GetLevel() != level)
        return;
    Prepared prepared = Prepare(entity, origin);
    Count(prepared);
}

void TileStacking::ResolveStackHiding(StackableEntity& entity, std::int32_t level, const Origin& origin)
{
    if (entity.GetLevel() == level)
        Resolve(Prepare(entity, origin));
}

void TileStacking::Count(Prepared& e)
{
    if (e.priority == -1 || !e.standing || e.exempt)
        return;
    // Withdrawn both in the entity and in the snapshot, so that Resolve sees -1 and shows it.
    if (!e.inside) {
        e.entity->SetStackPriority(-1);
        e.priority = -1;
        return;
    }
    for (std::int32_t dz = 0; dz < e.size; ++dz)
        for (std::int32_t dx = 0; dx < e.size; ++dx) {
            const auto key = static_cast<std::uint32_t>(KeyOf(e.x + dx, e.z + dz));
            Tile& tile = At(key);
            // Priority 0 with count 0 marks a tile not yet written; its key is noted for Clear.
            if (tile.priority == 0 && tile.count == 0)
                m_touched.push_back(key);
            // A higher priority starts the count anew at 1, an equal one adds to it, and a lower
            // one leaves no trace. Priority 0 on a fresh tile takes the equal branch and also ends
            // at 1.
            if (tile.priority < e.priority) {
                tile.priority = e.priority;
                tile.count = 1;
            } else if (tile.priority == e.priority) {
                ++tile.count;
            }
        }
}

void TileStacking::Resolve(const Prepared& e)
{
    // An entity with a route ahead was still counted but is shown regardless, so its share of the
    // count stays and an equal standing on that tile can be hidden.
    if (e.priority == -1 || !e.standing || e.exempt || e.routeAhead || !e.inside) {
        e.entity->SetStackedHidden(false);
        return;
    }
    bool alone = false;
    for (std::int32_t dz = 0; dz < e.size && !alone; ++dz)
        for (std::int32_t dx = 0; dx < e.size && !alone; ++dx) {
            const Tile& tile = At(static_cast<std::uint32_t>(KeyOf(e.x + dx, e.z + dz)));
            // One tile is enough to stay visible: the entity has the top priority there and no
            // other equal is left. With three equals the count goes 3, 2, 1, so the first two are
            // hidden and the third is shown.
            alone = tile.priority == e.priority && tile.count < 2;
        }
    if (alone) {
        e.entity->SetStackedHidden(false);
        return;
    }
    // Gives back its share where it had been counted at the top priority, so later equals see one
    // fewer. Tiles held by a higher priority are left alone.
    for (std::int32_t dz = 0; dz < e.size; ++dz)
        for (std::int32_t dx = 0; dx < e.size; ++dx) {
            Tile& tile = At(static_cast<std::uint32_t>(KeyOf(e.x + dx, e.z + dz)));
            if (tile.priority == e.priority)
                --tile.count;
        }
    e.entity->SetStackedHidden(true);
}

}  // namespace kor
