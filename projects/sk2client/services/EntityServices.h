#pragma once

#include "core/SharedPtr.h"
#include "sk2client/services/PartFactory.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kor::game {

class ClientGroundItemMap;
class SpotAnimEntity;  // owned by the entity layer's spot-animation pool
class World;           // the world an entity is placed in

// Attachment entries of an entity: the second word holds a spot animation or null.
struct AttachmentEntry2 {
    std::uint64_t first = 0;
    SpotAnimEntity* spotAnim = nullptr;
};
struct AttachmentEntry4 {
    std::uint64_t first = 0;
    SpotAnimEntity* spotAnim = nullptr;
    std::uint64_t third = 0;
    std::uint64_t fourth = 0;
};

// The parts of a player or NPC entity that a graphics rebuild releases. Players have both lists,
// NPCs only the first.
struct EntityAttachments {
    std::span<AttachmentEntry2> first;
    std::span<AttachmentEntry4> second;
    shared_ptr<World>* world = nullptr;
};

}  // namespace kor::game

namespace kor {

struct ClientGroundItems;

// A player entity as reports read it.
struct PlayerEntityView {
    std::string name;
    std::int32_t level = 0;
    float fineX = 0.0f;  // fine units: 512 per tile
    float fineZ = 0.0f;
};

// What the client uses of the entity layer: the player slots and the NPC map for the graphics
// rebuild, the spot-animation pool, and the local player's entity for reports. Main thread unless
// said otherwise. Parts: SceneManager, PendingLocationChanges, SharedObjectCaches, PlayerSlots,
// Projectiles, SpotAnims, MarkedEntities, NpcMap, FixedHolderA, FadingObjects, FixedHolderB,
// TimedWorldTexts, DefinitionOwnerList.
class EntityServices : public PartFactory {
public:
    // The player list's active slot indices, in order; a slot's entity (nothing when it holds none).
    virtual std::span<const std::int32_t> GetActivePlayerIndices() = 0;
    virtual std::optional<game::EntityAttachments> GetPlayerAttachments(std::int32_t slot) = 0;
    // The NPC map's index list, in order; an index's entity (nothing when its entry holds none).
    virtual std::span<const std::int32_t> GetNpcIndices() = 0;
    virtual std::optional<game::EntityAttachments> GetNpcAttachments(std::int32_t index) = 0;
    // Destroys a spot animation in place and gives its slot back to its pool.
    virtual void ReleaseSpotAnim(game::SpotAnimEntity* spotAnim) = 0;
    // Any thread. The entity of a player slot; nothing when the slot has none.
    virtual std::optional<PlayerEntityView> GetPlayerEntity(std::int32_t slot) = 0;
    // The items lying on the ground of the loaded region; null before the entity parts are made.
    virtual game::ClientGroundItemMap* GetGroundItems() { return nullptr; }
    // The same map with the environment its piles use.
    virtual ClientGroundItems* GetClientGroundItems() { return nullptr; }
    // The map and its piles' models go with the NPC map at shutdown, while the renderer lives.
    virtual void ReleaseGroundItems() {}
};

}  // namespace kor
