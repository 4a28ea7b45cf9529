#pragma once

#include "core/SharedPtr.h"
#include "game/forgeline5/net/handlers/RegionMessages.h"
#include "game/forgeline5/net/handlers/ZoneMessages.h"
#include "sk2client/services/MiniMapClientSide.h"
#include "sk2client/services/WorldMessagesSide.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kor {

class ClientSceneManager;
namespace game {
class LocationChangeQueue;
struct LocationChange;
}  // namespace game
class ShellHost;
struct ClientGroundItems;

// The region messages applied to the client's parts: worlds through part WorldHolder's holder
// (the map set's chunk map from the definitions; a built region's chunk grid), the scene base and
// the camera focus through part SceneManager's manager, the NPC reset through part NpcMap, the
// local player's block through part PlayerSlots (once the region's world stands), a replaced world's kept location changes on part
// PendingLocationChanges' queue, the NPC coordinate width on part NpcMap's list, the image expiry on
// the text system's sprite cache. A replaced world lets go of the client's entities (they stay in
// their lists) and empties the ground item map, whose piles are the marked entities. The minimap
// without its owner is counted in the log.
// Main thread; host outlives it.
class RegionMessagesSide final : public net::RegionMessageSink {
public:
    explicit RegionMessagesSide(ShellHost& host) : m_host(host) {}

    void InitLocalPlayer(net::Buffer& payload, std::int32_t size) override;
    std::int32_t GetRegionSize() override;
    void SetNpcCoordinateBits(std::int32_t bits) override;
    bool HasWorld() override;
    bool IsWorldOfMapSet(std::int32_t mapSet) override;
    void DropWorldEntities(bool alsoMarkedAndPending) override;
    void CreateWorld(const net::MapSetRegion& region) override;
    bool SetMapData(const net::BuiltRegion& region) override;
    bool CreateWorldFromPacket(const net::BuiltRegion& region) override;
    // The sprite cache's pages expire 300 seconds from now; counted while there is no cache.
    void RenewImageExpiry() override;
    void ResetMiniMap() override
    {
        if (!ResetClientMiniMap(m_host))
            m_unowned.Count("minimap reset");
    }
    void SetSceneBase(std::int32_t kind, std::int32_t baseX, std::int32_t baseZ) override;
    void FocusCamera() override;

private:
    ClientSceneManager* SceneManager();
    void ApplyPendingStart();

    ShellHost& m_host;
    // The player list's block of the region being read, applied with its scene base.
    std::vector<std::uint8_t> m_pendingStart;
    // The world this side made for a map set, so that the same map set keeps it.
    const void* m_mapSetWorld = nullptr;
    std::int32_t m_mapSet = -1;
    UnownedCallLog m_unowned{"regions"};
};

// The zone-addressed messages applied to the client's parts: the region from part SceneManager,
// ground items on the entity services' ground item map, location changes on part
// PendingLocationChanges' queue (a clear zone also gives the box back to the world's squares),
// projectiles and tile spot animations as the entity effect side places them, sounds through part
// AudioManager, tile texts on part TimedWorldTexts, minimap squares on the drawn minimap, model
// preloads through the loaded location definitions to the content client's model records (a
// definition not loaded yet asks nothing). Without an owner a call is counted in the log. Main
// thread; host outlives it.
class ZoneMessagesSide final : public net::ZoneMessageSink {
public:
    explicit ZoneMessagesSide(ShellHost& host) : m_host(host), m_effects(host) {}

    game::TilePosition GetRegionBase() override;
    std::int32_t GetRegionKind() override;
    bool HasWorld() override;
    void ClearZone(const net::ZoneBase& zone) override;
    void InvalidateMiniMapSquare(const net::LocationChangeFields& change) override
    {
        if (!InvalidateClientMiniMapSquare(m_host, {change.tile.x, change.tile.z, change.rotation, change.locationId}))
            m_unowned.Count("minimap square");
    }
    void CancelLocationSlot(const net::LocationChangeFields& change) override;
    void AddLocationChange(const net::LocationChangeFields& change,
                           const std::shared_ptr<const net::LocationCustomData>& custom) override;
    void PreloadLocation(std::int32_t locationId, std::int32_t shape) override;
    bool IsInsideRegionBounds(const game::TilePosition& tile) override;
    // The local player's index from the login's session (-1 without one).
    std::int32_t GetLocalPlayerIndex() override;
    void AddGroundItem(const game::TilePosition& tile, std::int32_t item, std::int32_t amount) override;
    void RemoveGroundItem(const game::TilePosition& tile, std::int32_t item) override;
    void ChangeGroundItemAmount(const game::TilePosition& tile, std::int32_t item, std::int32_t oldAmount,
                                std::int32_t newAmount) override;
    void SpawnProjectile(const net::ProjectileFields& fields) override { m_effects.SpawnProjectile(fields); }
    void PlaySpotAnimAtTile(const game::TilePosition& tile, std::int32_t fineX, std::int32_t fineZ,
                            const net::SpotAnimFields& fields) override
    {
        m_effects.PlaySpotAnimAtTile(tile, fineX, fineZ, fields);
    }
    void PlayTileSound(const net::TileSoundFields& sound) override;
    void AddTileText(const net::TileTextFields& text) override;

private:
    ClientSceneManager* SceneManager();
    ClientGroundItems* GroundItems();
    game::LocationChangeQueue* LocationChanges();
    void ClearZoneLocations(const net::ZoneBase& zone);

    ShellHost& m_host;
    EntityEffectsSide m_effects;
    UnownedCallLog m_unowned{"zones"};
};

// The server's location change as part PendingLocationChanges' queue keeps it; an animation is
// stamped with the time now (ns). The custom lists of message 46 are not kept: the scenery takes
// no such lists yet.
shared_ptr<game::LocationChange> MakeQueuedLocationChange(const net::LocationChangeFields& fields, std::uint64_t nowMs);
// Queues the change on part PendingLocationChanges; false without the part.
bool QueueLocationChange(ShellHost& host, const net::LocationChangeFields& fields);

// Takes the client's entities out of the current world: located spot animations, projectiles,
// active players, ground item piles, listed NPCs, hints with their companions, world markers and
// tile paths each leave the scene (players and NPCs drop their spot animations and sounds first) and
// let go of their world. The entities stay in their lists; a moving one joins the next world on its
// next tick, a hint or a world marker hangs under it again. Answers how many were detached.
std::size_t DetachEntitiesFromWorld(ShellHost& host);

// Attaches the region and zone message handlers over sides of their own.
void AttachZoneMessageHandlers(net::ServerConnection& server, ShellHost& host);

}  // namespace kor
