/*
 * Applies the server's region and zone messages to the parts that the host holds. Parts are looked
 * up again on each call and may be absent, so the code here tests for null before it uses one. A
 * region runs in steps: the local player's block is set aside, a world is made or given new map
 * data, and the scene base comes last and releases the block. Zone messages then change ground
 * items, location changes, sounds and texts in whatever world is current. The two sides share no
 * members and meet only through the host's parts.
 */
#include "sk2client/services/ZoneMessagesSide.h"

#include "audio/AudioManager.h"
#include "game/forgeline5/config/ArchiveRegistration.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/LocModels.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/HintMarker.h"
#include "game/forgeline5/entities/Projectile.h"
#include "game/forgeline5/entities/SpotAnimList.h"
#include "game/forgeline5/entities/TilePath.h"
#include "game/forgeline5/entities/WorldMarker.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/entities/manager/LocationChangeQueue.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/RegionChunkGrid.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "graphics/ui/sprites/SpriteCache.h"
#include "sk2client/app/ClientLog.h"
#include "sk2client/services/AudioManagerSide.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/GroundItemSide.h"
#include "sk2client/services/LocationChangesPart.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/services/WorldTextsSide.h"

#include <string>
#include <vector>

namespace kor {
namespace {

// The player list's block: the local player's 30 bits, then 20 for each other index.
constexpr std::size_t kPlayerBlockBytes = (30 + 2046 * 20 + 7) / 8;
constexpr std::uint16_t kZoneSoundChannel = 8;

// Null when the part is absent. A holder may also stand without a current world, so callers test
// both before they touch a world.
game::WorldInstanceHolder* HolderOf(ShellHost& host)
{
    auto* side = host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    return side ? &side->GetHolder() : nullptr;
}

ClientSceneManager* SceneManagerOf(ShellHost& host)
{
    auto* side = host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    return side ? &side->GetManager() : nullptr;
}

void PublishRegionOf(ShellHost& host)
{
    if (auto* side = host.PartAs<WorldHolderSide>(ClientPart::WorldHolder))
        side->PublishRegion();
}

// A built region's chunk map as the holder takes it: per level, columns of rows.
shared_ptr<game::RegionChunkGrid> ChunkGridOf(const net::BuiltRegion& region)
{
    // The region's origin is in tiles and the grid's in chunks of 8 tiles: an origin of 3200
    // becomes chunk 400.
    shared_ptr<game::RegionChunkGrid> grid = MakeShared<game::RegionChunkGrid>(region.originX / 8, region.originZ / 8);
    // One running index walks the flat chunk list through all levels, so the loop order is the
    // list's layout: level, then column, then row. The entry for a level, column and row sits at
    // (level * width + column) * height + row. With 13 by 13 chunks, level 1, column 2, row 3 is
    // entry (13 + 2) * 13 + 3 = 198. The list must hold kLevels * width * height entries.
    std::size_t at = 0;
    for (std::int32_t level = 0; level < game::RegionChunkGrid::kLevels; ++level) {
        std::vector<std::vector<std::uint32_t>> columns(static_cast<std::size_t>(region.width));
        for (auto& column : columns) {
            column.resize(static_cast<std::size_t>(region.height));
            for (std::uint32_t& entry : column)
                entry = static_cast<std::uint32_t>(region.chunks[at++]);
        }
        grid->SetLevel(level, std::move(columns));
    }
    return grid;
}

}  // namespace

// The block is applied once the region's world stands (the scene base comes last), so that the
// local player is made in the world the region builds, not in the one it replaces.
void RegionMessagesSide::InitLocalPlayer(net::Buffer& payload, std::int32_t)
{
    // A block left from an earlier region that never got its scene base is dropped here, so it
    // can't be applied to this one.
    m_pendingStart.clear();
    // The block is 30 + 2046 * 20 = 40950 bits, which rounds up to 5119 bytes. A shorter payload,
    // or no player list, stores nothing and is counted, and ApplyPendingStart then has nothing to
    // do.
    if (PlayerListOf(m_host) && payload.Remaining() >= kPlayerBlockBytes) {
        const std::uint8_t* at = payload.Data() + payload.Position();
        // The bytes are copied because they are used only when SetSceneBase runs, after this call
        // has moved the payload on to the region's own fields.
        m_pendingStart.assign(at, at + kPlayerBlockBytes);
    } else {
        m_unowned.Count("local player start");
    }
    // The region's own fields follow the block.
    payload.Skip(kPlayerBlockBytes);
}

// Called from SetSceneBase. An empty block means that this region brought none, or that it was
// refused when read, and the player list is left alone.
void RegionMessagesSide::ApplyPendingStart()
{
    if (m_pendingStart.empty())
        return;
    net::Buffer block(m_pendingStart.size());
    block.Assign(m_pendingStart);
    // Emptied before the player list reads its copy, so a block is tried once: a later scene base
    // without a new block doesn't make the local player again, even if this attempt fails.
    m_pendingStart.clear();
    game::PlayerList* players = PlayerListOf(m_host);
    if (!players || !players->InitLocalPlayer(block))
        m_unowned.Count("local player start");
}

std::int32_t RegionMessagesSide::GetRegionSize() { return ClientSceneManager::kRegionSize; }

ClientSceneManager* RegionMessagesSide::SceneManager() { return SceneManagerOf(m_host); }

bool RegionMessagesSide::HasWorld()
{
    game::WorldInstanceHolder* holder = HolderOf(m_host);
    return holder && holder->GetCurrentWorld();
}

// True only while the current world is the very one CreateWorld recorded and the map set number
// matches too. The recorded pointer is compared and never followed. The test for a current world
// comes first because both pointers can be null, and two nulls would otherwise count as a match.
bool RegionMessagesSide::IsWorldOfMapSet(std::int32_t mapSet)
{
    game::WorldInstanceHolder* holder = HolderOf(m_host);
    return holder && holder->GetCurrentWorld() && holder->GetCurrentWorld() == m_mapSetWorld && mapSet == m_mapSet;
}

// The NPC update checks the width before it reads with it: a width from the wire outside 1 to 32
// stops the next update rather than this message.
void RegionMessagesSide::SetNpcCoordinateBits(std::int32_t bits)
{
    // A negative width turns into a very large unsigned one (-1 becomes 4294967295), so it also
    // falls outside 1 to 32 and meets the same check.
    if (auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap))
        npcs->GetNpcList().SetDeltaWidth(static_cast<std::uint32_t>(bits));
    else
        m_unowned.Count("NPC coordinate width");
}

void RegionMessagesSide::RenewImageExpiry()
{
    if (ProgramFonts* fonts = GetProgramFonts())
        fonts->sprites.ResetDeadline();
    else
        m_unowned.Count("image cache expiry");
}

std::size_t DetachEntitiesFromWorld(ShellHost& host)
{
    std::size_t count = 0;
    // The shared step for each kind of entity: it leaves the scene while it still holds its world,
    // then lets the world go. Each call adds one to the count that is returned.
    auto detach = [&count](game::Entity& entity) {
        entity.LeaveScene();
        entity.ReleaseOwnerWorld();
        ++count;
    };
    // Players and NPCs reset their effects before the common step, while they are still in the
    // scene and hold their world.
    auto detachMoving = [&detach](game::PathingEntity& entity) {
        entity.ResetEffects();
        detach(entity);
    };
    if (auto* spotAnims = host.PartAs<SpotAnimsPart>(ClientPart::SpotAnims)) {
        // The list holds animations by another type, so the cast picks those that are also
        // entities. The others are passed over and not counted.
        spotAnims->GetList().ForEachLive([&detach](const game::SpotAnimList::Live& live) {
            if (auto* entity = dynamic_cast<game::Entity*>(live.animation))
                detach(*entity);
        });
    }
    if (auto* projectiles = host.PartAs<ProjectilesPart>(ClientPart::Projectiles))
        projectiles->GetList().ForEach([&detach](game::ProjectileEntity& projectile) { detach(projectile); });
    // Only the active indexes are visited, and an index whose player can't be found is skipped.
    // The shared pointer keeps the player alive while it is detached.
    if (game::PlayerList* players = PlayerListOf(host)) {
        for (const std::int32_t index : players->GetActive())
            if (const shared_ptr<game::Player> player = players->Find(index))
                detachMoving(*player);
    }
    if (ClientGroundItems* items = host.GetGroundItems()) {
        for (const auto& [key, pile] : items->map.GetPiles())
            if (pile)
                detach(*pile);
    }
    if (auto* npcs = host.PartAs<NpcListPart>(ClientPart::NpcMap)) {
        game::NpcList& list = npcs->GetNpcList();
        for (const std::int32_t index : list.GetLocalIndexes())
            if (const shared_ptr<game::Npc> npc = list.Find(index))
                detachMoving(*npc);
    }
    if (auto* hints = host.PartAs<HintSlotsPart>(ClientPart::FixedHolderA)) {
        // Marker and companion are tested apart, since a slot may have either one. A slot with
        // both adds two to the count.
        for (std::int32_t slot = 0; slot < game::HintMarkerSlots::kSlots; ++slot) {
            if (game::HintMarker* marker = hints->GetSlots().GetMarker(slot))
                detach(*marker);
            if (game::HintCompanion* companion = hints->GetSlots().GetCompanion(slot))
                detach(*companion);
        }
    }
    if (auto* markers = host.PartAs<WorldMarkersPart>(ClientPart::FadingObjects)) {
        for (std::size_t i = 0; i < markers->GetList().Size(); ++i)
            detach(markers->GetList().At(i));
    }
    if (auto* paths = host.PartAs<TilePathSlotsPart>(ClientPart::FixedHolderB)) {
        for (std::int32_t slot = 0; slot < game::TilePathSlots::kSlots; ++slot)
            if (game::TilePathMarker* path = paths->GetSlots().Get(slot))
                detach(*path);
    }
    return count;
}

// Entities are detached first, ground item piles included, so the piles have already let go of the
// old world when the map is emptied below. Without the flag the work ends after the NPC reset: the
// piles stay in their map without a world, and the queued location changes stay queued.
void RegionMessagesSide::DropWorldEntities(bool alsoMarkedAndPending)
{
    if (const std::size_t count = DetachEntitiesFromWorld(m_host); count > 0)
        Log("regions: " + std::to_string(count) + " entities left the replaced world", kLogInfo);
    if (auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap))
        npcs->GetNpcList().SetResetFlag();
    if (!alsoMarkedAndPending)
        return;
    // The marked entities are the ground item piles: each is told it goes, then the map is empty.
    if (ClientGroundItems* items = m_host.GetGroundItems()) {
        // Read before the map is emptied, because the log line after it still needs the number.
        const std::size_t piles = items->map.GetPileCount();
        items->map.ClearResults();
        items->map.Clear();
        if (piles > 0)
            Log("regions: the replaced world's " + std::to_string(piles) + " ground item piles were dropped", kLogInfo);
    } else {
        m_unowned.Count("marked entities");
    }
    // Changes still queued for the replaced world go along with its piles.
    if (auto* changes = m_host.PartAs<LocationChangesPart>(ClientPart::PendingLocationChanges))
        changes->GetQueue().Clear();
}

// Makes the world of a map set and remembers it for IsWorldOfMapSet. Without a holder nothing is
// changed or recorded.
void RegionMessagesSide::CreateWorld(const net::MapSetRegion& region)
{
    game::WorldInstanceHolder* holder = HolderOf(m_host);
    if (!holder)
        return;
    // The map set's chunk map while the definitions are ready, else none.
    shared_ptr<game::RegionChunkMap> table;
    auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    // Each lookup passes null on to the next, so definitions that aren't ready, a missing list or
    // a list of another policy all leave the table empty. The world is then still requested, just
    // without a chunk map.
    config::DefinitionManager* manager = definitions && definitions->IsReady() ? definitions->GetManager() : nullptr;
    config::DefinitionList* list = manager ? manager->GetList(kMapSetConfigType) : nullptr;
    if (auto* policy = list ? list->GetPolicyOf<game::RegionChunkMap>() : nullptr)
        table = policy->Get(region.mapSet, nullptr);
    holder->CreateWorld(table, region.firstSquareX, region.firstSquareZ, region.secondSquareX, region.secondSquareZ);
    // The region is published only after the holder has been asked for the new world.
    PublishRegionOf(m_host);
    // Recorded after the creation, so the pointer is the new world's. For map set 5,
    // IsWorldOfMapSet(5) holds from here until another world becomes current or SetMapData
    // succeeds on this one.
    m_mapSetWorld = holder->GetCurrentWorld();
    m_mapSet = region.mapSet;
    Log("region: map set " + std::to_string(region.mapSet) + ", squares (" + std::to_string(region.firstSquareX) +
            ", " + std::to_string(region.firstSquareZ) + ") to (" + std::to_string(region.secondSquareX) + ", " +
            std::to_string(region.secondSquareZ) + ")",
        kLogInfo);
}

// Gives the current world a new chunk grid instead of making another world. It answers false
// without a world or when the world refuses the grid, and the record of the map set then stays as
// it was.
bool RegionMessagesSide::SetMapData(const net::BuiltRegion& region)
{
    game::WorldInstanceHolder* holder = HolderOf(m_host);
    game::World* world = holder ? holder->GetCurrentWorld() : nullptr;
    if (!world || !world->SetMapData(ChunkGridOf(region), region.kind, 0))
        return false;
    // The world is still the same object but no longer shows its map set. Without this reset, a
    // later message for that map set would find a match and keep the built region's map.
    m_mapSetWorld = nullptr;
    return true;
}

// Makes a new world from a built region. When the holder is absent or refuses, nothing is
// published and the map set record is kept.
bool RegionMessagesSide::CreateWorldFromPacket(const net::BuiltRegion& region)
{
    game::WorldInstanceHolder* holder = HolderOf(m_host);
    if (!holder)
        return false;
    // The origin goes to the holder in tiles on level 0, while ChunkGridOf divides the same origin
    // by 8 for the grid.
    const game::TilePosition origin{0, region.originX, region.originZ};
    if (!holder->CreateWorldFromPacket(origin, region.width, region.height, ChunkGridOf(region), region.kind))
        return false;
    PublishRegionOf(m_host);
    // This world belongs to no map set, so the next map set message can't match it.
    m_mapSetWorld = nullptr;
    return true;
}

// The last step of a region: the scene manager hears the new base first, then the stored player
// block is applied. The block is applied even when there is no scene manager.
void RegionMessagesSide::SetSceneBase(std::int32_t kind, std::int32_t baseX, std::int32_t baseZ)
{
    if (ClientSceneManager* manager = SceneManager())
        manager->OnRegionChanged(kind, baseX, baseZ);
    ApplyPendingStart();
}

// A scripted camera keeps its place; otherwise the camera is put back on its entity.
void RegionMessagesSide::FocusCamera()
{
    ClientSceneManager* manager = SceneManager();
    if (manager && !manager->IsScriptedCameraActive())
        manager->FocusCameraOnEntity(false);
}

ClientSceneManager* ZoneMessagesSide::SceneManager() { return SceneManagerOf(m_host); }

namespace {

// One line per item message: what the tile holds now (display order) and how many piles lie about.
void LogGroundTile(const game::GroundItemMap& map, const game::TileKey& key)
{
    // Called after the map has changed, so the line shows the result. A tile with two entries
    // reads like "ground items: tile (0, 3200, 3201) holds 12 x 3, 40 x 1; 7 piles".
    std::string text = "ground items: tile (" + std::to_string(key.level) + ", " + std::to_string(key.x) + ", " +
                       std::to_string(key.z) + ")";
    const game::GroundItemPile* pile = map.Find(key);
    if (!pile) {
        text += " empty";
    } else {
        text += " holds";
        const char* separator = " ";
        for (const game::GroundItemPile::Entry& entry : pile->GetEntries()) {
            text += separator + std::to_string(entry.itemId) + " x " + std::to_string(entry.quantity);
            separator = ", ";
        }
    }
    Log(text + "; " + std::to_string(map.GetPileCount()) + " piles", kLogInfo);
}

}  // namespace

ClientGroundItems* ZoneMessagesSide::GroundItems() { return m_host.GetGroundItems(); }

// Without a scene manager the base is tile (0, 0, 0), and GetRegionKind likewise answers 0.
game::TilePosition ZoneMessagesSide::GetRegionBase()
{
    ClientSceneManager* manager = SceneManager();
    return manager ? game::TilePosition{0, manager->GetRegionBaseX(), manager->GetRegionBaseZ()} : game::TilePosition{0, 0, 0};
}

std::int32_t ZoneMessagesSide::GetRegionKind()
{
    ClientSceneManager* manager = SceneManager();
    return manager ? manager->GetRegionKind() : 0;
}

std::int32_t ZoneMessagesSide::GetLocalPlayerIndex() { return LocalPlayerIndexOf(m_host); }

bool ZoneMessagesSide::HasWorld()
{
    game::WorldInstanceHolder* holder = HolderOf(m_host);
    return holder && holder->GetCurrentWorld();
}

// Empties the 8 by 8 tiles of a zone on its own level. A zone at x 3200 covers 3200 to 3207, and a
// pile at 3208 stays.
void ZoneMessagesSide::ClearZone(const net::ZoneBase& zone)
{
    if (ClientGroundItems* items = GroundItems()) {
        // The keys are gathered before anything is removed, because taking out items can change
        // the map that the loop above is walking.
        std::vector<game::TileKey> inside;
        for (const auto& [key, pile] : items->map.GetPiles()) {
            const auto x = static_cast<std::int32_t>(key.x), z = static_cast<std::int32_t>(key.z);
            if (key.level == zone.level && x >= zone.x && x < zone.x + 8 && z >= zone.z && z < zone.z + 8)
                inside.push_back(key);
        }
        for (const game::TileKey& key : inside)
            while (game::GroundItemPile* pile = items->map.Find(key)) {
                // The pile is looked up again before each removal, as it may vanish with its last
                // item. This break ends the loop if a pile remains in the map with no entries.
                if (pile->GetEntries().empty())
                    break;
                items->map.RemoveItem(key, pile->GetEntries().front().itemId);
            }
    }
    // Reached without ground items too, so the locations of the zone are reset in either case.
    ClearZoneLocations(zone);
}

game::LocationChangeQueue* ZoneMessagesSide::LocationChanges()
{
    auto* part = m_host.PartAs<LocationChangesPart>(ClientPart::PendingLocationChanges);
    return part ? &part->GetQueue() : nullptr;
}

// The box's changes go, the queue hears the region again, and the scenery cell of the zone's first
// tile shows its own locations in the box again.
void ZoneMessagesSide::ClearZoneLocations(const net::ZoneBase& zone)
{
    constexpr std::int32_t kZoneTiles = 8;
    if (game::LocationChangeQueue* changes = LocationChanges()) {
        changes->DropInBox(zone.level, zone.x, zone.z, kZoneTiles);
        if (ClientSceneManager* manager = SceneManager())
            changes->SetArea(manager->GetRegionBaseX(), manager->GetRegionBaseZ(), ClientSceneManager::kRegionSize);
    }
    game::WorldInstanceHolder* holder = HolderOf(m_host);
    game::World* world = holder ? holder->GetCurrentWorld() : nullptr;
    // The queue has been handled by now even for a negative zone. Only the scenery lookup needs
    // coordinates from 0 up, since they pick a square and a tile in it.
    if (!world || zone.x < 0 || zone.z < 0)
        return;
    // Squares are 64 tiles wide: the shift gives the square and the mask the tile inside it. Tile
    // 3208 is square 50, tile 8.
    game::SquareSlot& slot = world->GetSquareSlot(zone.x >> 6, zone.z >> 6);
    game::SceneryContainer* cell = slot.square ? slot.square->GetSceneryCell(zone.x & 63, zone.z & 63)->get() : nullptr;
    if (!cell)
        return;
    game::SceneryPlacement from;
    from.level = zone.level;
    from.tileX = zone.x;
    from.tileZ = zone.z;
    // The second corner is eight tiles further on both axes and on the same level, so a zone at
    // 3200 gives the box from 3200 to 3208.
    game::SceneryPlacement to = from;
    to.tileX += kZoneTiles;
    to.tileZ += kZoneTiles;
    cell->RestoreRegion(from, to);
}

// The location definitions and the model records both come through the definition manager: until
// it has loaded, the empty definition stands in and nothing is asked.
void ZoneMessagesSide::PreloadLocation(std::int32_t locationId, std::int32_t shape)
{
    auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
    // Models can be read only with both the definition manager and the model archive's descriptor.
    // If either is missing, the request is counted and dropped.
    const config::ArchiveDescriptor* archive = config::GetArchiveGlobal(config::ModelContentSource::kModelArchive);
    if (!manager || !archive) {
        m_unowned.Count("location preload");
        return;
    }
    constexpr std::int32_t kLocationConfigType = 6;
    const LoadResult* status = nullptr;
    const shared_ptr<config::LocType> location =
        config::FindDefinition<config::LocType>(definitions->IsReady() ? manager : nullptr, kLocationConfigType,
                                                locationId, status);
    // The status pointer starts as null and is filled by the lookup, so it is read only after a
    // location has come back.
    if (!location || !status->IsReady())
        return;
    config::Kx5ModelContent models(manager->GetContent(), *archive);
    config::PreloadLocModels(*location, shape, models);
}

// A change is built here only to describe the slot to be cleared. It lives until the end of the
// statement, and its time is 0 because nothing is queued.
void ZoneMessagesSide::CancelLocationSlot(const net::LocationChangeFields& change)
{
    if (game::LocationChangeQueue* changes = LocationChanges())
        changes->RemoveAt(*MakeQueuedLocationChange(change, 0));
}

void ZoneMessagesSide::AddLocationChange(const net::LocationChangeFields& change,
                                         const std::shared_ptr<const net::LocationCustomData>&)
{
    QueueLocationChange(m_host, change);
}

// Negative tiles are refused before the cast, which would turn -1 into 4294967295. Without ground
// items no tile counts as inside.
bool ZoneMessagesSide::IsInsideRegionBounds(const game::TilePosition& tile)
{
    ClientGroundItems* items = GroundItems();
    return items && tile.x >= 0 && tile.z >= 0 &&
           items->map.IsInArea({tile.level, static_cast<std::uint32_t>(tile.x), static_cast<std::uint32_t>(tile.z)});
}

void ZoneMessagesSide::AddGroundItem(const game::TilePosition& tile, std::int32_t item, std::int32_t amount)
{
    ClientGroundItems* items = GroundItems();
    game::WorldInstanceHolder* holder = HolderOf(m_host);
    if (!items || tile.x < 0 || tile.z < 0)
        return;
    // The world is handed over as a shared handle. With no holder the handle is empty and the item
    // is still added to the map.
    shared_ptr<game::WorldServices> world =
        holder ? shared_ptr<game::WorldServices>(holder->GetCurrentWorldHandle()) : shared_ptr<game::WorldServices>();
    const game::TileKey key{tile.level, static_cast<std::uint32_t>(tile.x), static_cast<std::uint32_t>(tile.z)};
    items->map.AddItem(std::move(world), items->environment, key, item, static_cast<std::uint32_t>(amount));
    LogGroundTile(items->map, key);
}

void ZoneMessagesSide::RemoveGroundItem(const game::TilePosition& tile, std::int32_t item)
{
    ClientGroundItems* items = GroundItems();
    if (!items || tile.x < 0 || tile.z < 0)
        return;
    const game::TileKey key{tile.level, static_cast<std::uint32_t>(tile.x), static_cast<std::uint32_t>(tile.z)};
    items->map.RemoveItem(key, item);
    LogGroundTile(items->map, key);
}

// Finds the entry by item and old amount, as a tile can hold several entries of one item. Every
// matching entry is changed: two entries of 5 both become 9 when 5 changes to 9. A tile without a
// pile, or a pile without a match, is left as it is.
void ZoneMessagesSide::ChangeGroundItemAmount(const game::TilePosition& tile, std::int32_t item, std::int32_t oldAmount,
                                              std::int32_t newAmount)
{
    ClientGroundItems* items = GroundItems();
    if (!items || tile.x < 0 || tile.z < 0)
        return;
    game::GroundItemPile* pile =
        items->map.Find({tile.level, static_cast<std::uint32_t>(tile.x), static_cast<std::uint32_t>(tile.z)});
    if (!pile)
        return;
    bool changed = false;
    for (game::GroundItemPile::Entry& entry : pile->GetEntriesForUpdate())
        if (entry.itemId == item && entry.quantity == static_cast<std::uint32_t>(oldAmount)) {
            entry.quantity = static_cast<std::uint32_t>(newAmount);
            changed = true;
        }
    // The amounts were written straight into the entries, so the pile has to be told that its
    // order may no longer hold. One call covers all the changed entries.
    if (changed)
        pile->MarkUnsorted();
}

void ZoneMessagesSide::PlayTileSound(const net::TileSoundFields& s)
{
    auto* part = m_host.PartAs<ProgramAudioManagerPart>(ClientPart::AudioManager);
    if (!part)
        return;
    // The height stays 0 when there is no world or no ground query, and the sound is still played.
    std::int32_t height = 0;
    game::WorldInstanceHolder* holder = HolderOf(m_host);
    if (game::World* world = holder ? holder->GetCurrentWorld() : nullptr)
        if (const game::WorldGroundQuery* ground = world->GetGroundQuery())
            ground->GetGroundHeight(height, s.tile.level, s.fineX, s.fineZ, 0, 0);
    part->GetManager().PlaySound(kZoneSoundChannel, s.soundId, s.repeat, s.volume, s.group, 0, s.distance,
                                 static_cast<float>(s.fineX), static_cast<float>(height), static_cast<float>(s.fineZ),
                                 s.tile.level, s.rate, 0);
}

void ZoneMessagesSide::AddTileText(const net::TileTextFields& t)
{
    auto* part = m_host.PartAs<WorldTextsPart>(ClientPart::TimedWorldTexts);
    if (!part)
        return;
    game::WorldText label;
    label.text = t.text;
    label.level = t.level;
    label.x = t.fineX;
    label.y = t.height;
    label.z = t.fineZ;
    label.expiryTick = static_cast<std::uint32_t>(t.endTick);
    label.colour = t.colour;
    part->AddLabel(std::move(label));
}

// Builds a fresh change for each call, which the caller owns. Shape and rotation are narrowed to
// one byte, so only values from 0 to 255 come through unchanged.
shared_ptr<game::LocationChange> MakeQueuedLocationChange(const net::LocationChangeFields& fields, std::uint64_t nowMs)
{
    shared_ptr<game::LocationChange> change = MakeShared<game::LocationChange>();
    change->kind = fields.kind;
    change->level = fields.tile.level;
    change->tileX = fields.tile.x;
    change->tileZ = fields.tile.z;
    change->shape = static_cast<std::uint8_t>(fields.shape);
    change->rotation = static_cast<std::uint8_t>(fields.rotation);
    change->locationId = fields.locationId;
    change->hasTransform = fields.hasTransform;
    // The fields hold the transform as the scenery stores it already.
    const net::Transform& t = fields.transform;
    // Three rows of four: the four rotation values, then translation and scale, each padded with a
    // 0 as its fourth value.
    change->transform.rows = {t.rotation[0],    t.rotation[1],    t.rotation[2],    t.rotation[3],
                              t.translation[0], t.translation[1], t.translation[2], 0.0f,
                              t.scale[0],       t.scale[1],       t.scale[2],       0.0f};
    // Only an animation carries an id, a parameter and a time; for the other kinds nowMs is not
    // used.
    if (fields.kind == net::LocationChangeFields::kAnimate) {
        change->animation.id = fields.animationId;
        change->animation.argumentA = fields.animationParameter;
        // Milliseconds become nanoseconds: 1500 is stored as 1500000000.
        change->animation.argumentD = static_cast<std::int64_t>(nowMs * 1000000u);
    }
    return change;
}

// The time is taken from the host at the moment of queuing, so an animation's stamp is when the
// change was queued here.
bool QueueLocationChange(ShellHost& host, const net::LocationChangeFields& fields)
{
    auto* part = host.PartAs<LocationChangesPart>(ClientPart::PendingLocationChanges);
    if (!part)
        return false;
    part->GetQueue().Add(MakeQueuedLocationChange(fields, host.NowMs()));
    return true;
}

// Each side is handed over as a shared pointer, so the handlers keep it alive. Both hold a
// reference to the host, which they don't own.
void AttachZoneMessageHandlers(net::ServerConnection& server, ShellHost& host)
{
    net::AttachRegionHandlers(server, std::make_shared<RegionMessagesSide>(host));
    net::RegisterZoneHandlers(server, std::make_shared<ZoneMessagesSide>(host));
}

}  // namespace kor
