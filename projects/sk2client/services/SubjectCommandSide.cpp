/*
 * Resolves the subjects that script commands and interface mounts refer to, such as locations,
 * ground item piles, NPCs and players, into entity handles, names and screen positions. One class
 * serves the commands and the other the mounts; both look up the host's parts on each call and
 * share the helpers that find a tile's scenery container and turn a found object into an owning
 * handle. A missing part, world or definition gives an empty handle, an empty value or no action.
 * Screen queries start from a view snapshot taken at the moment of the call.
 */
#include "sk2client/services/SubjectCommandSide.h"

#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/config/DefinitionCachePolicy.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/ItemType.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/entities/GroundItems.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/script/ScriptRunner.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/SceneryEntity.h"
#include "game/forgeline5/world/SceneryInstances.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "hal/render/view/ViewTransforms.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/GroundItemSide.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/WorldHolderSide.h"
#include "ui/InterfaceManager.h"
#include "ui/minimenu/MiniMenu.h"

#include <algorithm>

namespace kor {
namespace {

// Keys under which the definition manager keeps the NPC and location lists.
constexpr std::int32_t kSubjectNpcConfigType = 9;
constexpr std::int32_t kSubjectLocConfigType = 6;
// A map square is 64 tiles wide: the shift gives the square and the mask the tile inside it. Tile
// 3222 is in square 50 (3222 >> 6) at inner tile 22 (3222 & 63).
constexpr std::int32_t kSubjectSquareShift = 6;
constexpr std::int32_t kSubjectSquareMask = 63;

game::World* SubjectCurrentWorld(ShellHost& host)
{
    auto* holder = host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
    return holder ? holder->GetHolder().GetCurrentWorld() : nullptr;
}

// The scenery container of tile (tileX, tileZ) in map square (squareX, squareZ) of the current
// world; null without a world, square or container.
game::SceneryContainer* SubjectSceneryCell(ShellHost& host, std::int32_t squareX, std::int32_t squareZ,
                                           std::int32_t tileX, std::int32_t tileZ)
{
    game::World* world = SubjectCurrentWorld(host);
    // Each step depends on the one before: no world means no slot, and a slot can exist without
    // its square.
    const game::SquareSlot* slot = world ? world->PeekSquareSlot(squareX, squareZ) : nullptr;
    if (!slot || !slot->square)
        return nullptr;
    game::MapSquare::ContainerSlot* cell = slot->square->GetSceneryCell(tileX, tileZ);
    // The cell points to the square's owning slot, which may itself be empty. The container stays
    // owned by the square, so the raw pointer is meant for use within the current call.
    return cell ? cell->get() : nullptr;
}

// The shared handle of a scenery object the container found (its lists hold it); empty for a
// pooled instance, which no list holds.
shared_ptr<game::Entity> SharedScenery(game::SceneryContainer& container, game::SceneryEntity& found)
{
    // The search yields a plain reference, while callers need a handle that keeps the object
    // alive. The container is therefore asked again by placement for the handle in its lists.
    const shared_ptr<game::SceneryObject> shared = container.FindAt(found.GetWorldPlacement());
    // Compares addresses, because the handle found at that placement may belong to a different
    // object or be empty. Returning it unchecked would hand out the wrong entity.
    if (shared.Get() != static_cast<game::SceneryObject*>(&found))
        return {};
    // Shares ownership with the list's handle while pointing at the Entity base, so no second
    // owner of the same object is created.
    return shared_ptr<game::Entity>(shared, static_cast<game::Entity*>(&found));
}

// A shown member of one of the container's scenery batches with the id on the tile.
shared_ptr<game::Entity> BatchedLocation(game::SceneryContainer& container, std::int32_t locationId,
                                         const opcode::TileCoordinate& tile)
{
    // Walks every group and passes over entities that are not batches. A record counts if its
    // instance exists, is not removed, and matches id, level and tile; the first match is
    // returned. Record tiles are compared with the full tile coordinates, not those within the
    // square.
    for (std::int32_t group = 0; group < game::SceneryContainer::kGroups; ++group)
        for (const shared_ptr<game::SceneryGroupEntity>& entity : container.GetGroup(group).entities)
            if (auto* batch = dynamic_cast<game::SceneryBatchGroup*>(entity.Get()))
                for (const game::SceneryInstanceRecord& record : batch->GetRecords())
                    if (record.instance && !record.instance->IsRemoved() && record.definitionId == locationId &&
                        record.level == tile.level && record.tileX == tile.x && record.tileZ == tile.z)
                        return shared_ptr<game::Entity>(record.instance);
    return {};
}

class ProgramSubjectSide final : public opcode::SubjectSide {
public:
    explicit ProgramSubjectSide(ShellHost& host) : m_host(host) {}

    // The location of the id on the tile in the current world's scenery.
    shared_ptr<game::Entity> FindLocation(std::int32_t locationId, const opcode::TileCoordinate& tile) override
    {
        // The high bits of each coordinate select the map square and the low six bits the cell in
        // it.
        game::SceneryContainer* container =
            SubjectSceneryCell(m_host, tile.x >> kSubjectSquareShift, tile.z >> kSubjectSquareShift,
                               tile.x & kSubjectSquareMask, tile.z & kSubjectSquareMask);
        // The container is searched by the full tile coordinates, not the masked ones. Batches are
        // tried when this search finds nothing.
        game::SceneryEntity* found = container ? container->FindById(tile.level, tile.x, tile.z, locationId) : nullptr;
        if (found)
            return SharedScenery(*container, *found);
        return container ? BatchedLocation(*container, locationId, tile) : shared_ptr<game::Entity>();
    }
    std::optional<std::string> LocationName(const game::Entity& entity) override
    {
        // An instance carries just a definition id, so its name needs a lookup; a scenery entity,
        // handled further down, holds its definition itself.
        if (const auto* member = dynamic_cast<const game::SceneryInstanceEntity*>(&entity)) {
            // Only a loaded definition names it.
            if (!LoadedList(kSubjectLocConfigType))
                return std::nullopt;
            // Needs no null checks: LoadedList has just returned a list, which proves that the
            // part and its manager exist.
            auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
            const LoadResult* status = nullptr;
            const shared_ptr<config::LocType> type = config::FindDefinition<config::LocType>(
                part->GetManager(), kSubjectLocConfigType, member->GetDefinitionId(), status);
            // The type is tested first, so status is read only after a lookup that produced a
            // definition.
            if (!type || !status->IsReady())
                return std::nullopt;
            return type->name;
        }
        const auto* location = dynamic_cast<const game::SceneryEntity*>(&entity);
        if (!location || !location->GetDefinition())
            return std::nullopt;
        return location->GetDefinition()->name;
    }

    std::vector<shared_ptr<game::Entity>> PilesNear(const opcode::TileCoordinate& tile, std::int32_t radius,
                                                    std::int32_t itemId) override
    {
        std::vector<shared_ptr<game::Entity>> found;
        // The handles are moved out of the search result, so found becomes their holder. Without a
        // ground item map the list is empty, the same answer as for no piles in range.
        if (ClientGroundItems* items = m_host.GetGroundItems())
            for (shared_ptr<game::GroundItemPile>& pile : items->map.FindInRadius(tile.level, tile.x, tile.z, radius, itemId))
                found.push_back(shared_ptr<game::Entity>(std::move(pile)));
        return found;
    }
    shared_ptr<game::Entity> PileOnTile(const opcode::TileCoordinate& tile) override
    {
        ClientGroundItems* items = m_host.GetGroundItems();
        // Without a map the iterator is a value-initialised placeholder. The next test checks
        // items first, so the placeholder is never compared or dereferenced.
        const auto it = items ? items->map.GetPiles().find(PileKey(tile)) : decltype(items->map.GetPiles().end()){};
        if (!items || it == items->map.GetPiles().end())
            return {};
        return shared_ptr<game::Entity>(it->second);
    }
    shared_ptr<game::Entity> PlayerAtIndex(std::int32_t index) override
    {
        auto* part = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots);
        return part ? shared_ptr<game::Entity>(part->GetPlayerList().Find(index)) : shared_ptr<game::Entity>();
    }
    // A pile lives while the map holds it at its tile; NPCs and players while their lists do.
    bool IsAlive(const game::Entity& entity) override
    {
        if (const auto* pile = dynamic_cast<const game::GroundItemPile*>(&entity)) {
            const math::Vector3 position = pile->GetPosition();
            // The map is keyed by tile, so the pile's position is divided by the tile size and cut
            // to whole tiles. The level comes from the pile itself.
            const shared_ptr<game::Entity> held = PileOnTile(
                {pile->GetLevel(), static_cast<std::int32_t>(position.x / opcode::kTileSize),
                 static_cast<std::int32_t>(position.z / opcode::kTileSize)});
            // Compares identity, not contents: when a new pile has replaced this one on the same
            // tile, the old one is reported as gone.
            return held.Get() == &entity;
        }
        return true;
    }
    std::vector<opcode::PileEntryView> PileEntries(const game::Entity& entity) override
    {
        // An entity that is not a pile gives an empty list, not an error.
        std::vector<opcode::PileEntryView> entries;
        if (const auto* pile = dynamic_cast<const game::GroundItemPile*>(&entity))
            for (const game::GroundItemPile::Entry& entry : pile->GetEntries())
                entries.push_back({entry.itemId, static_cast<std::int32_t>(entry.quantity)});
        return entries;
    }
    std::optional<opcode::GroundItemDefinitionView> GroundItem(std::int32_t itemId) override
    {
        auto* items = dynamic_cast<config::ItemTypeList*>(LoadedList(kItemConfigType));
        // A negative id is rejected before it reaches the list. The cast above passes null
        // through, so an unloaded list ends in the same empty result.
        const config::ItemType* item = items && itemId >= 0 ? items->Get(itemId).Get() : nullptr;
        if (!item)
            return std::nullopt;
        return opcode::GroundItemDefinitionView{item->name, item->groundOptions};
    }
    std::array<std::string, 2> OptionWords() override
    {
        ui::MiniMenu* menu = Menu();
        // Both texts must be present. If one is missing the caller gets two empty strings, not
        // half a pair.
        if (!menu || !menu->m_texts[8] || !menu->m_texts[9])
            return {};
        return {std::string(menu->Text(8)), std::string(menu->Text(9))};
    }
    void WalkToPile(const shared_ptr<game::Entity>&, std::int32_t level, std::int32_t fineX, std::int32_t fineZ) override
    {
        // The pile handle is ignored, since the destination is given by coordinates alone. Mind
        // the order: the level comes first in this method but last in SetDestination. Without a
        // menu the request is dropped.
        if (ui::MiniMenu* menu = Menu())
            menu->SetDestination(fineX, fineZ, level);
    }
    std::string NpcName(const game::Entity& entity) override
    {
        const auto* npc = dynamic_cast<const ClientNpc*>(&entity);
        // The NPC type and the id are checked before the list is fetched, so the later dereference
        // of npc is reached only with a valid pointer and a non-negative id.
        config::DefinitionList* list = npc && npc->GetDefinitionId() >= 0 ? LoadedList(kSubjectNpcConfigType) : nullptr;
        // NPC types are fetched through the list's policy for that type. A failure at any step of
        // this chain ends in an empty name.
        auto* policy = list ? list->GetPolicyOf<config::NpcType>() : nullptr;
        const shared_ptr<config::NpcType> type = policy ? policy->Get(npc->GetDefinitionId()) : nullptr;
        return type ? type->name : std::string();
    }
    std::string PlayerDisplayName(const game::Entity& entity) override
    {
        const auto* player = dynamic_cast<const game::Player*>(&entity);
        return player ? player->GetDisplayName() : std::string();
    }
    std::optional<game::EntityRef> LocalPlayerRef() override
    {
        const std::int32_t index = LocalPlayerIndexOf(m_host);
        // Must come before the narrowing below: as a 16-bit unsigned value, -1 would turn into
        // 65535 and look like a real index.
        if (index < 0)
            return std::nullopt;
        return game::EntityRef{static_cast<std::uint16_t>(index), 2};
    }
    std::int32_t CharacterHeight(const game::Entity& character) override { return character.GetModelHeight(); }
    // The game view's viewport (the component's rectangle on screen as it last placed itself, in
    // interface units: world points land where the view stands) with the view and view-projection
    // of the frame's world picture; no view (the viewport alone) before a picture is drawn.
    opcode::WorldViewSnapshot WorldView(const game::Entity*) override
    {
        opcode::WorldViewSnapshot view;
        auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
        if (scene) {
            const SceneManagerSide::ViewRect placed = scene->GetGameViewRect();
            view.viewport = {static_cast<float>(placed.x), static_cast<float>(placed.y),
                             static_cast<float>(placed.width), static_cast<float>(placed.height)};
        }
        // The present flag is set together with the two matrices, so callers can test it before
        // projecting. The viewport above is filled independently and may be valid without them.
        if (const render::ViewTransforms* transforms = scene ? scene->GetGameViewTransforms() : nullptr) {
            view.present = true;
            view.view = transforms->uViewMatrix;
            view.viewProjection = transforms->uViewProjMatrix;
        }
        return view;
    }
    std::optional<float> GroundHeight(std::int32_t level, float fineX, float fineZ) override
    {
        game::World* world = SubjectCurrentWorld(m_host);
        const game::WorldGroundQuery* ground = world ? world->GetGroundQuery() : nullptr;
        std::int32_t height = 0;
        // Coordinates are cut to whole units for the query, so 100.75 asks at 100. A query that is
        // not ready gives no value instead of 0, which could pass for a real height.
        if (!ground || !ground->GetGroundHeight(height, level, static_cast<std::int32_t>(fineX),
                                                static_cast<std::int32_t>(fineZ), 0, 0)
                            .IsReady())
            return std::nullopt;
        return static_cast<float>(height);
    }
    // The shape an entity kept when it was drawn (points of the game view), as its rectangle on
    // screen; a location that kept none (its model is drawn in a batch) is measured from its model's
    // box in the current view.
    opcode::EntityScreenRect ScreenRect(const game::Entity& entity) override
    {
        // Taken once, so the viewport offset and the box projection below use the same view.
        const opcode::WorldViewSnapshot view = WorldView(nullptr);
        game::SceneObject::ScreenShape shape;
        if (!entity.GetScreenShape(shape)) {
            graphics::SceneNode* node = entity.GetNode();
            // The fallback is for locations that have a node with known bounds; other entities
            // without a kept shape get a default rectangle.
            if (!opcode::IsLocation(&entity) || !node ||
                !node->HasFlag(graphics::SceneNode::kHasBounds))
                return {};
            // The view passed in carries the viewport, so its origin is not added here as it is
            // for kept shapes.
            return opcode::LocationBoxScreenRect(view, node->GetWorldBounds());
        }
        const float vx = view.viewport[0];
        const float vy = view.viewport[1];
        // A capsule has two end points in either order, so they are sorted; other shapes use their
        // first point for both corners. With vx 100, capsule ends at x 40 and 10 give 110 to 140,
        // while a single point at 40 gives 140 to 140.
        const float x1 = shape.capsule ? std::min(shape.x0, shape.x1) : shape.x0;
        const float x2 = shape.capsule ? std::max(shape.x0, shape.x1) : shape.x0;
        const float y1 = shape.capsule ? std::min(shape.y0, shape.y1) : shape.y0;
        const float y2 = shape.capsule ? std::max(shape.y0, shape.y1) : shape.y0;
        // The kept shape is relative to the game view, so the view's corner is added to reach
        // screen coordinates. The radius is passed separately and the rectangle is not widened by
        // it.
        return {true, x1 + vx, y1 + vy, x2 + vx, y2 + vy, shape.radius};
    }
    std::optional<opcode::ScreenCircle> CubeOnScreen(const math::Vector3& centre, float halfWidth) override
    {
        return opcode::CubeScreenCircle(WorldView(nullptr), centre, halfWidth);
    }
    // The active camera's view direction in x and z; none while the camera is not ready.
    std::optional<std::array<float, 2>> CameraDirection() override
    {
        auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
        if (!scene)
            return std::nullopt;
        math::Vector3d direction;
        if (!scene->GetCameras().Active().GetViewDirection(direction))
            return std::nullopt;
        // The vertical part is dropped without rescaling, so the pair gets shorter as the camera
        // tilts: a direction of (0.6, -0.8, 0) gives 0.6 and 0. A caller that needs unit length
        // must normalise it and allow for a pair near zero.
        return std::array<float, 2>{static_cast<float>(direction.x), static_cast<float>(direction.z)};
    }
    // Points to a member, so the state carries over between calls and the pointer is valid only as
    // long as this object.
    opcode::WorldViewReveal* Reveal() override { return &m_reveal; }
    // The fading objects are the world markers: the icon's sprite set and the marker model.
    void SetFadingIds(std::int32_t first, std::int32_t second) override
    {
        if (auto* markers = m_host.PartAs<WorldMarkersPart>(ClientPart::FadingObjects))
            markers->SetScriptedLook(first, second);
    }

private:
    static game::TileKey PileKey(const opcode::TileCoordinate& tile)
    {
        // Map keys hold unsigned coordinates, so a negative tile wraps: -1 becomes 4294967295.
        // Lookups must build keys with the same conversion as this.
        return {tile.level, static_cast<std::uint32_t>(tile.x), static_cast<std::uint32_t>(tile.z)};
    }
    // The common gate for definition reads: the part must be ready, its manager present and that
    // manager fully loaded. Callers treat null as an unknown definition, so names asked for too
    // early come back empty and can be asked for again later.
    config::DefinitionList* LoadedList(std::int32_t configType)
    {
        auto* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        config::DefinitionManager* manager = part && part->IsReady() ? part->GetManager() : nullptr;
        if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
            return nullptr;
        return manager->GetList(configType);
    }
    ui::InterfaceManager* Interfaces()
    {
        auto* part = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        return part ? part->GetManager() : nullptr;
    }
    ui::MiniMenu* Menu()
    {
        ui::InterfaceManager* interfaces = Interfaces();
        // Fetched anew on each call because the interface manager or its menu may not exist yet.
        // The cast also gives null for a menu of another class.
        return interfaces ? dynamic_cast<ui::MiniMenu*>(interfaces->GetMiniMenu()) : nullptr;
    }

    ShellHost& m_host;
    opcode::WorldViewReveal m_reveal;
};

// Finds the entities that interface mounts are bound to and fires their script triggers. It holds
// nothing but the host reference, so the host must outlive it.
class ProgramMountWorld final : public ui::MountSubjectWorld {
public:
    explicit ProgramMountWorld(ShellHost& host) : m_host(host) {}

    shared_ptr<game::Entity> FindNpc(std::int32_t index) override
    {
        auto* part = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
        return part ? shared_ptr<game::Entity>(part->GetNpcList().Find(index)) : shared_ptr<game::Entity>();
    }
    shared_ptr<game::Entity> FindPlayer(std::int32_t index) override
    {
        auto* part = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots);
        return part ? shared_ptr<game::Entity>(part->GetPlayerList().Find(index)) : shared_ptr<game::Entity>();
    }
    shared_ptr<game::Entity> GetLocalPlayer() override
    {
        const std::int32_t index = LocalPlayerIndexOf(m_host);
        // A negative index means there is no local player; otherwise the same player list answers
        // as for other players.
        return index >= 0 ? FindPlayer(index) : shared_ptr<game::Entity>();
    }
    // Objects not yet removed count too; a pooled instance (form 3) is found without a handle.
    ui::SceneryMountLookup FindScenery(const ui::SceneryMountKey& key, std::int32_t squareX, std::int32_t squareZ,
                                       std::int32_t cellX, std::int32_t cellZ) override
    {
        // The caller has already split the position into square and cell, while the key keeps the
        // tile that goes into the placement below.
        game::SceneryContainer* container = SubjectSceneryCell(m_host, squareX, squareZ, cellX, cellZ);
        if (!container)
            return {};
        game::SceneryPlacement placement;
        placement.level = key.level;
        placement.tileX = key.tileX;
        placement.tileZ = key.tileZ;
        // Shape and rotation are narrowed to 8 bits, the width the placement stores. Level, tile,
        // shape, rotation and id together describe the wanted object, so another object on the
        // same tile need not match.
        placement.shape = static_cast<std::uint8_t>(key.shape);
        placement.rotation = static_cast<std::uint8_t>(key.rotation);
        placement.locationId = key.definitionId;
        game::SceneryEntity* found = container->FindAtLocation(placement, false);
        if (!found)
            return {};
        const bool pooled = found->GetKind() == static_cast<std::int8_t>(game::EntityKind::SceneryGroupInstance);
        // The leading true tells the caller that something was found even when the handle is
        // empty, as it is for a pooled instance: true, form 3, no handle, and the id. The id is
        // read from the found object, not copied from the key.
        return {true, pooled ? 3 : 1, SharedScenery(*container, *found), found->GetDefinitionId()};
    }
    shared_ptr<game::Entity> FindPile(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) override
    {
        ClientGroundItems* items = m_host.GetGroundItems();
        // Negative tiles are refused here, before the casts to unsigned below would turn them into
        // large coordinates.
        if (!items || tileX < 0 || tileZ < 0)
            return {};
        const auto& piles = items->map.GetPiles();
        const auto it = piles.find(game::TileKey{level, static_cast<std::uint32_t>(tileX), static_cast<std::uint32_t>(tileZ)});
        return it == piles.end() ? shared_ptr<game::Entity>() : shared_ptr<game::Entity>(it->second);
    }
    bool PileHolds(const game::Entity& entity, std::int32_t itemId) override
    {
        const auto* pile = dynamic_cast<const game::GroundItemPile*>(&entity);
        if (!pile)
            return false;
        const auto& entries = pile->GetEntries();
        // Stops at the first entry with the item id; the quantity plays no part.
        return std::any_of(entries.begin(), entries.end(),
                           [itemId](const game::GroundItemPile::Entry& entry) { return entry.itemId == itemId; });
    }
    void RunTrigger(std::int32_t type, std::int32_t interfaceId, const shared_ptr<game::Entity>& subject, Slot slot,
                    std::int64_t argument) override
    {
        auto* scripts = m_host.PartAs<ScriptRunnerPart>(ClientPart::ScriptRunner);
        ScriptRunner* runner = scripts ? scripts->GetRunner() : nullptr;
        // Without a script runner the trigger is dropped, not queued for later.
        if (!runner)
            return;
        // A slot other than Character or Location falls through to ItemPile, so a value added to
        // Slot would be treated as a pile until it gets its own branch.
        const auto runnerSlot = slot == Slot::Character  ? ScriptRunner::SubjectSlot::Character
                                : slot == Slot::Location ? ScriptRunner::SubjectSlot::Location
                                                         : ScriptRunner::SubjectSlot::ItemPile;
        // The numeric type is turned into a script trigger first. The interface id is passed as
        // unsigned, so -1 arrives as 4294967295.
        runner->RunSubjectTrigger(game::GetScriptTrigger(type), static_cast<std::uint32_t>(interfaceId), subject,
                                  runnerSlot, argument);
    }

private:
    ShellHost& m_host;
};

}  // namespace

std::unique_ptr<ui::MountSubjectWorld> MakeProgramMountWorld(ShellHost& host)
{
    return std::make_unique<ProgramMountWorld>(host);
}

// The caller owns the side, which keeps a reference to the host and must not outlive it. Each call
// makes a separate object with its own reveal state.
std::unique_ptr<opcode::SubjectSide> MakeProgramSubjectSide(ShellHost& host)
{
    return std::make_unique<ProgramSubjectSide>(host);
}

}  // namespace kor
