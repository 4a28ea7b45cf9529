/*
 * Feeds the minimap from the running client: it reads squares, scenery, icons and map elements out
 * of the current world, gathers the marks, and wraps the drawing that the view holds. The view's
 * side registers itself as the mark source of the MiniMapMarks part; on each draw the drawing
 * looks that part up, and the part's marks ask the source back. Host parts are looked up at each
 * use since they may be replaced. Loading is polled: a pending answer means the same question can
 * be asked again later. The free functions at the end reach the live drawing or its marks through
 * the same part.
 */
#include "sk2client/services/MiniMapClientSide.h"

#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionLookup.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/LocType.h"
#include "game/forgeline5/config/MapTypes.h"
#include "game/forgeline5/config/NpcType.h"
#include "game/forgeline5/camera/ScriptedCamera.h"
#include "game/forgeline5/entities/GroundItems.h"
#include "game/forgeline5/entities/HintMarker.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/SpriteSetCache.h"
#include "game/forgeline5/maps/minimap/GuiMiniMapCanvas.h"
#include "game/forgeline5/config/DefinitionSource.h"
#include "game/forgeline5/maps/WorldMapArea.h"
#include "game/forgeline5/maps/minimap/MiniMap.h"
#include "game/forgeline5/script/PendingUpdateQueue.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/SquareChunkTable.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/scene/SceneNodeCollector.h"
#include "graphics/ui/gui/GUIManager.h"
#include "graphics/shaders/Feature.h"
#include "graphics/shaders/effects/EffectRegistry.h"
#include "graphics/shaders/effects/LightingEffects.h"
#include "graphics/view/DrawList.h"
#include "graphics/view/PassType.h"
#include "graphics/view/Renderer.h"
#include "graphics/view/SceneView.h"
#include "hal/render/rendertargets/OGL/RenderTarget_OGL.h"
#include "hal/render/textures/OGL/Texture_OGL.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GroundItemSide.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/WorldMapClientSide.h"
#include "sk2client/services/ProgramTextSystem.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/SocialSide.h"
#include "sk2client/services/WorldHolderSide.h"
#include "ui/drawing/CacheSpriteRequester.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kor {

// ---- part MiniMapMarks ----

void ClientMiniMapPart::GetMarkedEntities(std::vector<game::MiniMapCoord>& out)
{
    // Without a source the list stays exactly as it was handed in, neither filled nor cleared. The
    // source is a ProgramMiniMapSide, which sets itself when built and takes itself away when
    // destroyed, so this case arises whenever no minimap side exists.
    if (m_source != nullptr)
        m_source->GetMarkedEntities(out);
}

void ClientMiniMapPart::GetNpcs(std::vector<game::MiniMapNpcInfo>& out)
{
    if (m_source != nullptr)
        m_source->GetNpcs(out);
}

void ClientMiniMapPart::GetPlayers(std::vector<game::MiniMapPlayerInfo>& out)
{
    if (m_source != nullptr)
        m_source->GetPlayers(out);
}

std::int32_t ClientMiniMapPart::GetLocalTeam() const { return m_source != nullptr ? m_source->GetLocalTeam() : 0; }

std::optional<std::array<float, 2>> ClientMiniMapPart::GetLocalPosition() const
{
    return m_source != nullptr ? m_source->GetLocalPosition() : std::nullopt;
}

void ClientMiniMapPart::GetWorldMarkers(std::vector<game::MiniMapMarkerInfo>& out)
{
    if (m_source != nullptr)
        m_source->GetWorldMarkers(out);
}

const std::vector<game::MiniMapSetSprite>& ClientMiniMapPart::GetMapDots()
{
    // The result is a reference, so the case without a source needs a member to refer to; a
    // temporary would be gone before the caller read it.
    return m_source != nullptr ? m_source->GetMapDots() : m_none;
}

const std::vector<game::MiniMapSetSprite>& ClientMiniMapPart::GetDestinationFlags()
{
    return m_source != nullptr ? m_source->GetDestinationFlags() : m_none;
}

const std::vector<game::MiniMapSetSprite>& ClientMiniMapPart::GetMarkerSprites()
{
    return m_source != nullptr ? m_source->GetMarkerSprites() : m_none;
}

const std::vector<game::MiniMapSetSprite>& ClientMiniMapPart::GetMarkerArrows()
{
    return m_source != nullptr ? m_source->GetMarkerArrows() : m_none;
}

std::array<float, 2> ClientMiniMapPart::GetFlagAnchor() const
{
    return m_source != nullptr ? m_source->GetFlagAnchor() : std::array<float, 2>{0.0f, 0.0f};
}

std::uint32_t ClientMiniMapPart::GetTick() const { return m_source != nullptr ? m_source->GetTick() : 0; }

void ClientMiniMapPart::PostDestinationUpdate()
{
    if (m_source != nullptr)
        m_source->PostDestinationUpdate();
}

const game::MiniMapElement* ClientMiniMapPart::ResolveElement(std::int32_t elementId)
{
    return m_source != nullptr ? m_source->ResolveElement(elementId) : nullptr;
}

SubsystemHandle MakeClientMiniMapPart() { return std::make_unique<ClientMiniMapPart>(); }

// Level and position are filled in whether or not a definition is bound. The flags and the element
// id keep their defaults without one, and hasDefinition tells that case from a definition whose
// flags happen to be off.
game::MiniMapNpcInfo MiniMapNpcOf(const game::NpcDefinitionInfo* definition, const game::CoordFine& at)
{
    game::MiniMapNpcInfo info;
    info.level = at.level;
    info.x = at.x;
    info.z = at.z;
    info.hasDefinition = definition != nullptr;
    if (definition != nullptr) {
        info.miniMapFlag = definition->minimapDot;
        info.secondFlag = definition->minimapSecondFlag;
        info.elementId = definition->mapElement;
    }
    return info;
}

game::MiniMapPlayerInfo MiniMapPlayerOf(const game::Player& player, bool local,
                                        std::span<const game::ChannelMember> channel, const config::NpcType* npcForm)
{
    const game::CoordFine at = player.GetCurrentPosition();
    game::MiniMapPlayerInfo info;
    info.local = local;
    info.level = at.level;
    // A player shown in ordinary form has no NPC definition here, so the flag is false; it can be
    // set only by an NPC form that is itself marked for the minimap.
    info.groupMiniMapFlag = npcForm != nullptr && npcForm->minimapDot;
    info.markKind = player.mapMark;
    info.team = player.team;
    info.statusByte = player.friendMark != 0;
    info.statusFlag = player.groupMember != 0;
    // Membership goes by name through NamesEqual, with one pass over the channel for each player.
    // An empty channel gives false.
    info.channelMember = std::any_of(channel.begin(), channel.end(), [&player](const game::ChannelMember& member) {
        return game::NamesEqual(member.name, player.name);
    });
    info.x = at.x;
    info.y = at.y;
    info.z = at.z;
    return info;
}

bool MiniMapChunksOf(const game::SquareChunkTable& table, std::int32_t level, std::array<game::MiniMapChunk, 64>& out)
{
    // The square's own chunks sit at positions 1 to 8 of the table on both axes, so (1, 1) is its
    // first. When that entry is missing the level counts as absent, and out is left untouched.
    if (table.Find(level, 1, 1) == nullptr)
        return false;
    for (std::int32_t cx = 0; cx < 8; ++cx) {
        for (std::int32_t cz = 0; cz < 8; ++cz) {
            const game::ChunkSource* source = table.Find(level, cx + 1, cz + 1);
            // The output runs by x first: chunk (2, 5) goes to entry 2 * 8 + 5 = 21 and is read
            // from table position (3, 6).
            game::MiniMapChunk& chunk = out[static_cast<std::size_t>(cx * 8 + cz)];
            // The caller's array is used again from call to call, so each entry is reset before
            // the test below; an empty chunk would otherwise keep the source of an earlier square.
            chunk = game::MiniMapChunk{};
            if (source == nullptr || source->IsEmpty())
                continue;
            chunk.sourcePlane = source->level;
            chunk.sourceChunkX = source->chunkX;
            chunk.sourceChunkZ = source->chunkZ;
            chunk.rotation = source->rotation;
        }
    }
    return true;
}

// The polygon is borrowed, not copied: its owner must keep it at the same address for as long as
// the element is used. ProgramMiniMapWorld does so with a map that holds the polygons by
// definition id.
game::MiniMapElement MiniMapElementOf(const config::MapElementType& definition,
                                      const game::MiniMapElement::Polygon* polygon, const game::MiniMapFrame& sprite)
{
    game::MiniMapElement element;
    element.showOnMiniMap = definition.flagB;
    element.polygon = polygon;
    element.scalePercent = definition.byteA;
    element.horizontalAlign = definition.byteB;
    element.verticalAlign = definition.byteC;
    element.sprite = sprite;
    return element;
}

// The points are flattened into one list of alternating coordinates: (3, 4) and (5, 6) become 3,
// 4, 5, 6. Everything is copied, so the result does not depend on the definition staying loaded.
game::MiniMapElement::Polygon MiniMapPolygonOf(const config::MapElementPolygon& from)
{
    game::MiniMapElement::Polygon polygon;
    for (const std::array<std::int32_t, 2>& point : from.points)
        polygon.points.insert(polygon.points.end(), {point[0], point[1]});
    polygon.triangles.assign(from.triangles.begin(), from.triangles.end());
    polygon.fillColour = from.colour;
    polygon.edgeColourIndex = from.pointValues;
    polygon.colourTable = from.pointColours;
    polygon.minTileX = from.minTileX;
    polygon.minTileZ = from.minTileZ;
    polygon.maxTileX = from.maxTileX;
    polygon.maxTileZ = from.maxTileZ;
    return polygon;
}

// A tile is 512 fine units wide and the mark goes to its middle: tile 10 gives 10 * 512 + 256 =
// 5376. The height is left at 0.
game::MiniMapCoord MiniMapPileCoord(std::int32_t level, std::uint32_t tileX, std::uint32_t tileZ)
{
    return {level, static_cast<float>(tileX) * 512.0f + 256.0f, 0.0f, static_cast<float>(tileZ) * 512.0f + 256.0f};
}

namespace {

graphics::Renderer* MiniMapSceneRenderer(ShellHost& host)
{
    auto* part = host.PartAs<RendererPart>(ClientPart::Renderer);
    return part != nullptr ? part->GetSceneRenderer() : nullptr;
}

// ---- the world as the minimap reads it ----

constexpr std::int32_t kMiniMapSceneryType = 6;
constexpr std::int32_t kMiniMapNpcType = 9;
constexpr std::int32_t kMiniMapIconType = 34;
constexpr std::int32_t kMiniMapElementType = 36;
// The sprite cache's request flags for map icon sprites (as the world map asks).
constexpr std::int32_t kMiniMapSpriteFlags = 2;

// A sprite's frame as the minimap draws it once the sprite cache has placed it (texture null before).
game::MiniMapFrame MiniMapFrameOf(ui::SpriteRequester& sprites, const graphics::SpriteRef& sprite)
{
    // The tests run from left to right: a null sprite is not asked for at all, and the handle is
    // looked at only after the cache has answered Ready. Failing any of them gives an empty frame,
    // which the next call may improve on.
    ui::SpriteImage image;
    if (!sprite || sprites.GetSpriteForDraw(sprite, image) != ui::SpriteLoad::Ready || !image.texture.handle)
        return {};
    game::MiniMapFrame frame;
    frame.texture = image.texture.handle;
    frame.u0 = image.rect[0];
    frame.v0 = image.rect[1];
    // The rectangle holds a corner and a size as fractions of the texture, so the far edge is the
    // corner plus the size: a corner at 0.25 with a width of 0.125 ends at 0.375.
    frame.u1 = image.rect[0] + image.rect[2];
    frame.v1 = image.rect[1] + image.rect[3];
    // Turns the fraction back into pixels: 0.125 of a texture 256 wide is 32. Rounding matters
    // because the product may come out just under a whole number, and a plain cast would then lose
    // a pixel.
    frame.width = static_cast<std::int32_t>(std::lround(image.rect[2] * static_cast<float>(image.texture.width)));
    frame.height = static_cast<std::int32_t>(std::lround(image.rect[3] * static_cast<float>(image.texture.height)));
    return frame;
}

// The interface sprite cache's requester, made again when the program's sprite cache changes;
// null without one.
class MiniMapSpriteRequester {
public:
    ui::SpriteRequester* Get()
    {
        ProgramFonts* fonts = GetProgramFonts();
        if (fonts == nullptr)
            return nullptr;
        // The cache is told apart by its address. When it changes, the held records go as well,
        // since they were requested from the earlier cache.
        if (!m_requester || m_cache != &fonts->sprites) {
            m_requester = std::make_unique<ui::CacheSpriteRequester>(fonts->sprites);
            m_cache = &fonts->sprites;
            m_records.clear();
        }
        return m_requester.get();
    }
    // The record of a sprite id, asked for once.
    graphics::SpriteRef& Record(std::int32_t spriteId, std::int32_t flags)
    {
        // Looking an id up creates an empty entry, and the request is made as long as that entry
        // is null, so a request that yielded nothing is tried again. Get has to run first: without
        // a requester the entry just stays empty. The reference holds until Get clears the
        // records.
        graphics::SpriteRef& held = m_records[spriteId];
        if (!held && m_requester)
            held = m_requester->RequestSprite(static_cast<std::uint64_t>(spriteId), flags);
        return held;
    }

private:
    std::unique_ptr<ui::CacheSpriteRequester> m_requester;
    graphics::SpriteCache* m_cache = nullptr;
    std::map<std::int32_t, graphics::SpriteRef> m_records;
};

// A definition of the loaded manager: Ready with out set, Pending while the manager or the
// definition loads, Failed without one.
config::DefinitionManager* LoadedMiniMapManager(ShellHost& host)
{
    // Null covers three cases at once: no part, a part without a manager, and a manager that has
    // not reached its loaded state. FindMiniMapDefinition treats them alike as pending.
    auto* part = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = part != nullptr ? part->GetManager() : nullptr;
    return manager != nullptr && manager->GetState() == config::DefinitionManager::kLoaded ? manager : nullptr;
}

// Writes out only on Ready; on Pending or Failed the caller's pointer keeps whatever it held. A
// caller that reuses one pointer across calls must therefore go by the returned status and not by
// whether the pointer is set.
template <class Def>
const LoadResult& FindMiniMapDefinition(ShellHost& host, std::int32_t type, std::int32_t id, kor::shared_ptr<Def>& out)
{
    config::DefinitionManager* manager = LoadedMiniMapManager(host);
    if (manager == nullptr)
        return LoadResult::Pending();
    const LoadResult* status = nullptr;
    kor::shared_ptr<Def> found = config::FindDefinition<Def>(manager, type, id, status);
    if (status->IsPending())
        return LoadResult::Pending();
    // A lookup that reports ready but brings no object counts as failed. That is what lets callers
    // dereference out after testing nothing but IsReady.
    if (!status->IsReady() || !found)
        return LoadResult::Failed();
    out = std::move(found);
    return LoadResult::Ready();
}

// The current world of the world holder: squares with their load states, terrain, scenery
// placements with their definitions (map element, map icon, wall colour and size) and scenery
// containers; the terrain's and containers' scene nodes are rendered by the top-down list through a
// draw list of the scene renderer (the ground patches and scenery models draw into the minimap
// pass). A square's scenery waits until the square has loaded and its placements' definitions
// have come. Map elements come from the world holder's world-map areas and the definitions (config
// type 36) as the client's variables show them.
class ProgramMiniMapWorld final : public game::MiniMapWorld {
public:
    explicit ProgramMiniMapWorld(ShellHost& host) : m_host(host) {}

    // Fetched anew at each call, since the holder's current world can change; the methods below
    // take it once at their start and do not keep it.
    game::World* Get() const
    {
        auto* holder = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
        return holder != nullptr ? holder->GetHolder().GetCurrentWorld() : nullptr;
    }

    bool IsReady() const override { return Get() != nullptr; }
    void GetSquareBounds(std::int32_t& minX, std::int32_t& minZ, std::int32_t& maxX, std::int32_t& maxZ) const override
    {
        game::World* world = Get();
        // Without a world the largest index, -1, lies below the smallest, 0, so the range holds no
        // square.
        minX = world != nullptr ? world->GetMinX() : 0;
        minZ = world != nullptr ? world->GetMinZ() : 0;
        maxX = world != nullptr ? world->GetMaxX() : -1;
        maxZ = world != nullptr ? world->GetMaxZ() : -1;
    }
    SquareState GetSquareState(std::int32_t x, std::int32_t z) const override
    {
        game::World* world = Get();
        // A missing world answers Failed as well. Loaded says only that the slot holds a square,
        // not that the square has finished loading; GetTerrain and GetInstancedElements compare
        // the load states for that.
        if (world == nullptr || world->GetSquareLoadState(x, z).IsFailed())
            return SquareState::Failed;
        return world->GetSquareSlot(x, z).square ? SquareState::Loaded : SquareState::NoRecord;
    }
    // Every detail level the squares load at is drawn.
    std::uint8_t GetDetailLimit() const override { return 4; }
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const override
    {
        game::World* world = Get();
        const game::WorldTileFlags* flags = world != nullptr ? world->GetTileFlagsQuery() : nullptr;
        // The -1 for missing flags has each bit set, so testing a single flag bit cannot tell it
        // from a real value.
        return flags != nullptr ? flags->GetTileFlags(level, tileX, tileZ) : -1;
    }
    game::MiniMapLoadState GetTerrain(std::uint32_t, std::int32_t, std::int32_t x, std::int32_t z) override
    {
        game::World* world = Get();
        if (world == nullptr)
            return {};
        const shared_ptr<game::MapSquare>& square = world->GetSquareSlot(x, z).square;
        game::MapSquareTerrain* terrain = square ? square->GetTerrain() : nullptr;
        if (terrain == nullptr)
            return {};
        // Reached only with a terrain object. The earlier returns hand back a default state, which
        // is how a missing world, square or terrain is reported.
        game::MiniMapLoadState state;
        state.exists = true;
        state.current = terrain->GetLoadState();
        state.target = terrain->GetTargetLoadState();
        // A square's ground is drawn once: it waits for its patches' uploads and top-down programs.
        graphics::Renderer* renderer = MiniMapSceneRenderer(m_host);
        // Two conditions: the load has reached its target, and the ground can be drawn in the
        // minimap pass. The second needs a renderer with effects; where either is missing, the
        // load state alone decides.
        state.ready = state.current == state.target &&
                      (renderer == nullptr || renderer->effects == nullptr ||
                       terrain->IsReadyToDraw(graphics::PassType_Minimap, *renderer, *renderer->effects));
        return state;
    }
    void RenderTerrain(std::uint32_t frame, std::int32_t x, std::int32_t z, const graphics::RenderList& list) override
    {
        game::MapSquare* square = Square(x, z);
        game::MapSquareTerrain* terrain = square != nullptr ? square->GetTerrain() : nullptr;
        if (terrain != nullptr)
            RenderNode(frame, terrain->GetNode(), list);
    }
    // The square's scenery stage goes on once the square has reached its load state (its placement
    // list is complete) and every placement's definition has loaded or failed. No instanced
    // scenery groups: nothing appended.
    bool GetInstancedElements(std::int32_t x, std::int32_t z, std::vector<game::MiniMapElementPosition>&) override
    {
        game::MapSquare* square = Square(x, z);
        if (square == nullptr || square->GetLoadState() != square->GetTargetLoadState())
            return false;
        // Null placements are passed over. The walk ends at the first pending definition, so the
        // definitions after it may not have been looked up yet when the answer is false. Failed
        // ones do not hold the square back.
        for (const shared_ptr<game::SceneryPlacement>& placement : square->GetLocations()) {
            kor::shared_ptr<config::LocType> definition;
            if (placement && FindMiniMapDefinition(m_host, kMiniMapSceneryType, placement->locationId, definition)
                                 .IsPending())
                return false;
        }
        return true;
    }
    std::span<const game::MiniMapLocation> GetLocations(std::int32_t x, std::int32_t z) override
    {
        // The returned span looks into this member, so it is valid only until the next call, which
        // clears and refills the list for another square.
        m_locations.clear();
        game::MapSquare* square = Square(x, z);
        if (square == nullptr)
            return {};
        for (const shared_ptr<game::SceneryPlacement>& placement : square->GetLocations()) {
            if (!placement)
                continue;
            game::MiniMapLocation location;
            location.level = placement->level;
            // Keeps the tile within its square of 64: world tile 3205 is 50 * 64 + 5 and becomes
            // 5.
            location.tileX = placement->tileX & 63;
            location.tileZ = placement->tileZ & 63;
            location.shape = placement->shape;
            location.rotation = placement->rotation;
            // Without its definition a location draws as plain scenery with a white wall.
            kor::shared_ptr<config::LocType> definition;
            // Pending and failed definitions are treated alike here. GetInstancedElements is the
            // gate that waits for them, so by the time it has answered true for the square, only
            // failed ones are left without their details.
            if (FindMiniMapDefinition(m_host, kMiniMapSceneryType, placement->locationId, definition).IsReady()) {
                location.elementId = definition->mapElement;
                location.mapIconId = definition->mapScene;
                location.redWall = definition->interactable == 1;
            }
            m_locations.push_back(location);
        }
        return m_locations;
    }
    game::MiniMapLoadState GetSceneryCell(std::int32_t x, std::int32_t z, std::int32_t tileX, std::int32_t tileZ,
                                          std::int32_t& blockTileX, std::int32_t& blockTileZ) override
    {
        // Rounds down to the start of the block of 8 tiles: tile 29 gives 24. Both results are
        // written before any test, so the caller has them even when the cell holds no container.
        blockTileX = tileX & ~7;
        blockTileZ = tileZ & ~7;
        game::MapSquare* square = Square(x, z);
        const game::MapSquare::ContainerSlot* slot = square != nullptr ? square->GetSceneryCell(tileX, tileZ) : nullptr;
        const game::SceneryContainer* container = slot != nullptr ? slot->get() : nullptr;
        if (container == nullptr)
            return {};
        game::MiniMapLoadState state;
        state.exists = true;
        state.current = container->GetLoadState();
        state.target = container->GetTargetLoadState();
        // Here ready speaks only of entities, materials and textures. Unlike in GetTerrain, it
        // does not include the comparison of current and target, which the caller gets as separate
        // values.
        state.ready = container->AreEntitiesReady() && container->AreMaterialsLoaded() && container->AreTexturesReady();
        return state;
    }
    std::int32_t RenderSceneryCell(std::uint32_t frame, std::int32_t x, std::int32_t z, std::int32_t tileX,
                                   std::int32_t tileZ, const graphics::RenderList& list) override
    {
        game::MapSquare* square = Square(x, z);
        game::MapSquare::ContainerSlot* slot = square != nullptr ? square->GetSceneryCell(tileX, tileZ) : nullptr;
        game::SceneryContainer* container = slot != nullptr ? slot->get() : nullptr;
        // Answers RenderNode's count, so 0 means that nothing was drawn: no square, no container,
        // no node or no usable renderer.
        return container != nullptr ? RenderNode(frame, container->GetNode(), list) : 0;
    }
    // A map icon with its sprite frame from the interface sprite cache (texture null while the
    // sprite loads); not loaded while its definition loads. A missing definition draws the model.
    game::MiniMapIcon GetMapIcon(std::int32_t mapIconId) override
    {
        game::MiniMapIcon icon;
        kor::shared_ptr<config::MapSceneType> definition;
        const LoadResult& found = FindMiniMapDefinition(m_host, kMiniMapIconType, mapIconId, definition);
        // The icon goes back with loaded still at its default, which marks it as a case to ask
        // about again.
        if (found.IsPending())
            return icon;
        // Set as soon as the lookup has ended, whether it found a definition or failed; a failure
        // would otherwise look like a load that never finishes.
        icon.loaded = true;
        if (!found.IsReady()) {
            icon.drawModel = true;
            return icon;
        }
        icon.drawModel = definition->flag;
        icon.spriteId = definition->sprite;
        // Keeps the low 24 bits, the colour without its top byte: 0xFF336699 becomes 0x336699.
        icon.colour = static_cast<std::uint32_t>(definition->colour) & 0xFFFFFFu;
        icon.frame = SpriteFrame(icon.spriteId);
        return icon;
    }
    // A location definition that failed to load counts as one tile, so that its change is not
    // deferred for ever.
    bool GetLocationSize(std::int32_t locationId, std::int32_t& sizeX, std::int32_t& sizeZ) override
    {
        kor::shared_ptr<config::LocType> definition;
        const LoadResult& found = FindMiniMapDefinition(m_host, kMiniMapSceneryType, locationId, definition);
        // The sizes are not written while the definition is pending, so the caller must not read
        // them after false.
        if (found.IsPending())
            return false;
        sizeX = found.IsReady() ? definition->sizeX : 1;
        sizeZ = found.IsReady() ? definition->sizeZ : 1;
        return true;
    }
    // The square's copied-chunk table at the level (its own 8 x 8 chunks); empty for a square
    // without one.
    std::span<const game::MiniMapChunk> GetChunkTable(std::int32_t x, std::int32_t z, std::int32_t level) override
    {
        game::MapSquare* square = Square(x, z);
        const game::SquareChunkTable* table = square != nullptr ? square->GetChunkTable().Get() : nullptr;
        // The array is shared by all calls: the span shows this square and level only until the
        // next call that finds a table overwrites it.
        if (table == nullptr || !MiniMapChunksOf(*table, level, m_chunks))
            return {};
        return m_chunks;
    }
    // The element positions of the world-map area holding the tile, once loaded.
    AreaElements GetAreaElements(std::int32_t tileX, std::int32_t tileZ,
                                 std::vector<game::MiniMapElementPosition>& out) override
    {
        game::WorldMapAreaList* areas = GetProgramWorldMapAreas();
        const game::WorldMapArea* found = areas != nullptr ? areas->FindAt(tileX, tileZ) : nullptr;
        // FindAt yields a read-only area, while loading its element positions changes it; the
        // second lookup by id gets the same area in a form that can be changed.
        game::WorldMapArea* area = found != nullptr ? areas->FindById(found->GetId()) : nullptr;
        if (area == nullptr)
            return AreaElements::NoArea;
        // Asked at each call, so an area that answered NotLoaded moves on once its positions
        // arrive. Until then nothing is added to out.
        if (!area->LoadElementPositions())
            return AreaElements::NotLoaded;
        // Positions are appended and out is not cleared, so a caller can gather several areas into
        // one list.
        for (const game::WorldMapElementPosition& at : area->GetElementPositions())
            out.push_back({at.level, at.x, at.y, at.elementId});
        return AreaElements::Loaded;
    }
    // An element whose definition failed to load counts as loaded without a polygon (its icon then
    // draws nothing), so that the collection completes.
    bool GetElementType(std::int32_t elementId, const game::MiniMapElement::Polygon*& polygon) override
    {
        kor::shared_ptr<config::MapElementType> definition;
        const LoadResult& found = FindMiniMapDefinition(m_host, kMiniMapElementType, elementId, definition);
        // The polygon pointer is left alone in this case; only a true answer says that it was set,
        // possibly to null.
        if (found.IsPending())
            return false;
        polygon = found.IsReady() ? ElementPolygon(*definition) : nullptr;
        return true;
    }
    // The element's variant for the client's variables when it passes its conditions; its sprite
    // frame from the interface sprite cache (texture null while the sprite loads).
    const game::MiniMapElement* ResolveElement(std::int32_t elementId) override
    {
        kor::shared_ptr<config::MapElementType> element;
        if (!FindMiniMapDefinition(m_host, kMiniMapElementType, elementId, element).IsReady())
            return nullptr;
        // The manager can be dereferenced without a test because the lookup just above answers
        // Ready only when the manager is loaded.
        config::ManagerDefinitionSource source(*LoadedMiniMapManager(m_host));
        const config::VariableProvider* variables = m_variables.get();
        // An element without transforms stands for itself. One with transforms is replaced by the
        // variant the variables choose, and that may be none.
        const kor::shared_ptr<config::MapElementType> shown =
            element->transforms.empty() ? element : element->ResolveTransform(variables, source);
        bool visible = false;
        // Three ways to hide the element: no variant, conditions that cannot be judged yet, or
        // conditions that do not hold. The order matters, since visible means something only once
        // IsVisible has answered Ready.
        if (!shown || !shown->IsVisible(visible, variables, source).IsReady() || !visible)
            return nullptr;
        // Kept under the id that was asked for, not the variant's. Map entries do not move when
        // others are added, so the returned pointer stays good; its contents change when the same
        // id is resolved again, which is how a changed variable or a newly placed sprite shows up.
        game::MiniMapElement& resolved = m_resolved[elementId];
        resolved = MiniMapElementOf(*shown, ElementPolygon(*shown), SpriteFrame(shown->sprite));
        return &resolved;
    }

private:
    // The node's subtree through the top-down list's passes; answers the nodes drawn (0 without a
    // scene renderer with its effects).
    std::int32_t RenderNode(std::uint32_t frame, graphics::SceneNode* node, const graphics::RenderList& list)
    {
        graphics::Renderer* renderer = MiniMapSceneRenderer(m_host);
        if (node == nullptr || renderer == nullptr || renderer->effects == nullptr)
            return 0;
        // A draw list is built on one renderer and cannot serve another, so it is made again when
        // the renderer's address differs. Otherwise it is kept and serves terrain and scenery
        // alike.
        if (!m_drawList || m_drawListRenderer != renderer) {
            m_drawList = std::make_unique<graphics::DrawList>(*renderer, graphics::SceneView::kMainBuckets, 16, 64);
            m_drawListRenderer = renderer;
        }
        graphics::EffectRegistry& registry = *renderer->effects;
        // Without transitions, in the minimap's own sun; the scene's comes back afterwards.
        graphics::FeatureOverrides overrides(registry, {{static_cast<std::uint32_t>(graphics::Feature::TRANSITIONS), false}});
        // The cast gives null when the registry has no sunlight effect or holds another type
        // there; drawing then goes on without swapping the light.
        auto* sun = dynamic_cast<graphics::SunlightEffect*>(
            registry.GetEffect(static_cast<std::uint32_t>(graphics::Feature::SUNLIGHT_DIRECT_LIGHTING)));
        std::optional<graphics::Light> saved;
        if (sun != nullptr) {
            // The effect is shared with the main scene, so its light is saved before the swap.
            // Update follows each change of the field, here and on the way back, so that the
            // effect takes the new value up.
            saved = sun->m_sun;
            sun->m_sun = m_light;
            sun->Update();
        }
        const auto stamp = static_cast<std::int32_t>(frame);
        // The nodes are stamped with the same frame number that the draw list gets below, and
        // before the walk over them is drawn.
        node->StampMinimapPass(stamp);
        graphics::SceneNodeCollector walk(node);
        m_drawList->RenderWithPrepare(stamp, list, &walk, registry);
        if (sun != nullptr) {
            sun->m_sun = *saved;
            sun->Update();
        }
        // Counts the node handed in as one, however many nodes hang below it.
        return 1;
    }

    // The definition's polygon in the minimap's form, made once per definition; null without one.
    const game::MiniMapElement::Polygon* ElementPolygon(const config::MapElementType& definition)
    {
        if (!definition.polygon)
            return nullptr;
        // Inserts an empty polygon only if the id is new, so the conversion runs once per
        // definition and later calls find the stored one. The address stays the same while other
        // polygons are added, which the elements that point to it rely on.
        auto [kept, added] = m_polygons.try_emplace(definition.GetId());
        if (added)
            kept->second = MiniMapPolygonOf(*definition.polygon);
        return &kept->second;
    }

    // The sprite's frame once the interface sprite cache has it (texture null before).
    game::MiniMapFrame SpriteFrame(std::int32_t spriteId)
    {
        // Get must come before Record: it makes the requester and throws away records of an
        // earlier cache. A negative id means no sprite and skips the cache altogether.
        ui::SpriteRequester* sprites = spriteId >= 0 ? m_sprites.Get() : nullptr;
        return sprites != nullptr ? MiniMapFrameOf(*sprites, m_sprites.Record(spriteId, kMiniMapSpriteFlags))
                                  : game::MiniMapFrame{};
    }

    game::MapSquare* Square(std::int32_t x, std::int32_t z) const
    {
        game::World* world = Get();
        return world != nullptr ? world->GetSquareSlot(x, z).square.Get() : nullptr;
    }

    ShellHost& m_host;
    std::vector<game::MiniMapLocation> m_locations;
    std::array<game::MiniMapChunk, 64> m_chunks;
    // Initialised from m_host, so that member has to stay declared above this one.
    std::shared_ptr<ClientStoreVariables> m_variables = MakeProgramStoreVariables(m_host);
    // Nothing is removed from this map while the world reader lives, so pointers into it stay
    // valid for that long.
    std::map<std::int32_t, game::MiniMapElement::Polygon> m_polygons;
    std::map<std::int32_t, game::MiniMapElement> m_resolved;
    MiniMapSpriteRequester m_sprites;
    std::unique_ptr<graphics::DrawList> m_drawList;
    graphics::Renderer* m_drawListRenderer = nullptr;
    const graphics::Light m_light = game::MiniMap::MakeLight();
};

// ---- the drawing the view holds ----

class ProgramMiniMapDrawing final : public ui::MiniMapDrawing {
public:
    // The minimap is built from the canvas, so m_canvas must be declared before it: members are
    // made in that order and destroyed in reverse. The clock callback refers to the host, which
    // therefore has to outlive the drawing.
    ProgramMiniMapDrawing(ShellHost& host, std::function<graphics::GUIManager*()> gui, render::RenderTargetPool& pool,
                          std::int32_t width, std::int32_t height)
        : m_host(host),
          m_canvas(std::move(gui), pool),
          m_world(host),
          m_minimap(m_canvas, [&host] { return host.NowMs(); }, width, height, 100)
    {
    }

    void Resize(std::int32_t width, std::int32_t height) override { m_minimap.Resize(width, height); }
    // The view's zoom is the zoom parameter each Draw hands on; the window stays squares across.
    void SetZoom(float) override { m_minimap.SetZoom(m_minimap.GetSquaresAcross()); }
    void ResetCaches(std::int32_t, std::int32_t) override
    {
        // The two arguments are not used: the minimap goes by its own anchor, so callers such as
        // ResetClientMiniMap can pass zeros.
        m_minimap.ResetCachesAtAnchor();
        m_minimap.SetClearSquareImage();
    }
    void Draw(const Focus& focus, float angle, std::int32_t) override
    {
        // The focus comes in whole fine units and is turned into the float coordinate that both
        // the map and the marks handler work with.
        const game::MiniMapCoord coord{focus.level, static_cast<float>(focus.x), static_cast<float>(focus.y),
                                       static_cast<float>(focus.z)};
        // The part is looked up each frame: the client may make it anew.
        auto* part = m_host.PartAs<ClientMiniMapPart>(ClientPart::MiniMapMarks);
        const float zoom = part != nullptr ? part->GetClientMiniMap().zoom : 1.0f;
        // Stays empty without the part, so the map is still drawn then, at zoom 1 and with no
        // marks on it.
        game::MiniMap::MarksHandler marks;
        if (part != nullptr)
            marks = [part](game::MiniMap& minimap, const game::MiniMapCoord& at) {
                part->GetMarks().DrawMarks(minimap, at);
            };
        // One tick is 20 ms, rounded down: 1050 ms gives tick 52. ProgramMiniMapSide::GetTick
        // divides the same clock in the same way, so the marks and the map agree on the tick.
        const auto tick = static_cast<std::uint32_t>(m_host.NowMs() / 20);
        // The counter goes up before it is used, so the first draw carries frame 1.
        m_minimap.Draw(++m_frame, tick, &m_world, coord, angle, zoom, marks);
    }
    // The final image goes back to the pool when the minimap resizes it.
    void ReleaseTarget() override {}
    std::int32_t GetTargetSide() const override { return m_canvas.GetFinalTarget() ? m_minimap.GetFinalSize() : 0; }
    ui::SpriteTexture GetTargetTexture() const override
    {
        render::RenderTarget_OGL* target = m_canvas.GetFinalTarget();
        // A target can exist without a colour texture, so both are tested before the first texture
        // is taken.
        if (target == nullptr || target->GetColourTextures().empty())
            return {};
        return {target->GetColourTextures()[0], m_minimap.GetFinalSize(), m_minimap.GetFinalSize()};
    }
    float GetScale() const override { return m_minimap.GetScale(); }

    // Uses this drawing's own world reader, which is separate from the one the view's side holds.
    void InvalidateSquare(const game::MiniMapLocationChange& change) { m_minimap.InvalidateSquare(m_world, change); }

private:
    ShellHost& m_host;
    // Mutable because the const getters above ask it for its final target.
    mutable game::GuiMiniMapCanvas m_canvas;
    ProgramMiniMapWorld m_world;
    game::MiniMap m_minimap;
    std::uint32_t m_frame = 0;
};

// ---- the view's side ----

class ProgramMiniMapSide final : public ui::MiniMapSide, public game::MiniMapMarkSource {
public:
    ProgramMiniMapSide(ShellHost& host, std::function<graphics::GUIManager*()> gui)
        : m_host(host), m_gui(std::move(gui)), m_world(host)
    {
        // Hands the part a bare pointer to this object, so the destructor has to take it back.
        if (ClientMiniMapPart* part = Part())
            part->SetSource(this);
    }
    ~ProgramMiniMapSide() override
    {
        // The part may live longer than this side; clearing the pointer makes its getters fall
        // back to their empty answers and not call into a destroyed object.
        if (ClientMiniMapPart* part = Part())
            part->SetSource(nullptr);
    }

    // A part made anew by the client gets this side as its source again.
    ui::ClientMiniMap& GetClientMiniMap() override
    {
        ClientMiniMapPart* part = Part();
        // A reference must be returned even without a part, so a member stands in. What is written
        // to it does not reach functions such as ResetClientMiniMap, which look only at the part's
        // own state.
        if (part == nullptr)
            return m_fallback;
        part->SetSource(this);
        return part->GetClientMiniMap();
    }
    std::unique_ptr<ui::MiniMapDrawing> CreateMiniMap(std::int32_t width, std::int32_t height) override
    {
        graphics::Renderer* renderer = MiniMapSceneRenderer(m_host);
        // The drawing takes its images from the renderer's target pool, so none can be made before
        // that pool exists. Null tells the view so, and nothing has been changed by then.
        if (renderer == nullptr || !renderer->m_targetPool)
            return nullptr;
        if (ClientMiniMapPart* part = Part())
            part->SetSource(this);
        return std::make_unique<ProgramMiniMapDrawing>(m_host, m_gui, *renderer->m_targetPool, width, height);
    }
    std::optional<Camera> GetCamera() const override
    {
        auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
        if (scene == nullptr)
            return std::nullopt;
        game::ScriptedCamera& camera = scene->GetCameras().Active();
        math::Vector3d eye;
        math::Quaterniond orientation;
        std::int32_t pitch = 0;
        // Arrives in 2048 units a turn and leaves in radians: 512 units, a quarter turn, become
        // about 1.571.
        std::int32_t yaw = 0;
        Camera out;
        // No scene manager gives no camera at all, while a camera that cannot answer yet gives one
        // with valid off. The calls stop at the first failure, so the position and yaw mean
        // something only when valid is set.
        out.valid = camera.IsReady() && camera.GetEyePoint(eye) && camera.GetOrbitAngles(orientation, pitch, yaw);
        out.x = static_cast<std::int32_t>(eye.x);
        out.y = static_cast<std::int32_t>(eye.y);
        out.z = static_cast<std::int32_t>(eye.z);
        // Orbit yaw in 2048 units a turn.
        out.yaw = static_cast<double>(yaw) * 6.283185307179586 / 2048.0;
        return out;
    }
    std::optional<Player> GetPlayer() const override
    {
        auto* scene = m_host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
        const std::shared_ptr<game::CameraTarget> target =
            scene != nullptr ? scene->ResolveCameraTarget(game::SceneCameraPair::kPlayerType,
                                                          game::SceneCameraPair::kLocalPlayer)
                             : nullptr;
        // Covers both a missing scene manager and a player that cannot be resolved. GetPlayers and
        // GetLocalPosition build on this answer and then leave the local player out.
        if (!target)
            return std::nullopt;
        const math::Vector3 at = target->GetWorldPosition();
        // The casts cut the fraction off, so the position handed on is in whole fine units;
        // GetLocalPosition turns these whole numbers back into floats.
        return Player{target->GetLevel(), static_cast<std::int32_t>(at.x), static_cast<std::int32_t>(at.y),
                      static_cast<std::int32_t>(at.z), 1};
    }
    std::int32_t GetGroundHeight(std::int32_t level, std::int32_t x, std::int32_t z) const override
    {
        game::World* world = m_world.Get();
        std::int32_t height = 0;
        // The world is tested before its ground is asked, and a height is handed on only when the
        // ground answers ready. Callers cannot tell a real height of 0 from one not known yet.
        if (world == nullptr || !world->GetGround().GetGroundHeight(height, level, x, z, 1, 0).IsReady())
            return 0;
        return height;
    }
    bool HasWorld() const override { return m_world.Get() != nullptr; }
    // Walking and targeting from the minimap come with the mini menu's walk entries.
    std::array<float, 2> GetMouse() const override { return {-1.0f, -1.0f}; }
    bool IsMenuOpen() const override { return false; }
    bool IsTargetingTiles() const override { return false; }
    bool AddTargetEntry(std::int32_t, std::int32_t) override { return false; }
    void OnMouseLeave() override {}
    void AddWalkHereEntry(std::int32_t, std::int32_t) override {}
    // The minimap's canvas saves and restores the 2-D renderer's output around its images.
    void BeginMiniMapDraw() override
    {
        // The getter itself may be empty, and calling an empty std::function throws, so it is
        // tested before its result is.
        if (graphics::GUIManager* gui = m_gui ? m_gui() : nullptr)
            gui->Flush(nullptr);
    }
    void EndMiniMapDraw() override {}

    // Marks: the ground item piles (the marked entities), the NPCs of the NPC map with their bound
    // definitions, the other players of the player list, the local player (the region walk's
    // stand-in without a session), the hint markers and the sprite sets of the shared object
    // cache's slots.
    void GetMarkedEntities(std::vector<game::MiniMapCoord>& out) override
    {
        ClientGroundItems* items = m_host.GetGroundItems();
        if (items == nullptr)
            return;
        // A pile can be null or have no entries left; neither gives a mark.
        for (const auto& [key, pile] : items->map.GetPiles())
            if (pile && !pile->GetEntries().empty())
                out.push_back(MiniMapPileCoord(key.level, key.x, key.z));
    }
    void GetNpcs(std::vector<game::MiniMapNpcInfo>& out) override
    {
        auto* part = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
        if (part == nullptr)
            return;
        game::NpcList& list = part->GetNpcList();
        for (const std::int32_t index : list.GetLocalIndexes()) {
            // Holds the NPC for the length of the loop body, so the plain pointer taken from it
            // below stays valid.
            const shared_ptr<game::Npc> npc = list.Find(index);
            // The bound definition is known only to ClientNpc, so an index with no NPC, or with
            // one of another type, is passed over.
            auto* client = dynamic_cast<ClientNpc*>(npc.Get());
            if (client == nullptr)
                continue;
            const std::optional<game::NpcDefinitionInfo>& definition = client->GetBoundDefinition();
            // The pointer looks into the NPC's own optional and is used only during this call. An
            // NPC without a bound definition is still listed, with its position alone.
            out.push_back(MiniMapNpcOf(definition ? &*definition : nullptr, client->GetCurrentPosition()));
        }
    }
    void GetPlayers(std::vector<game::MiniMapPlayerInfo>& out) override
    {
        // The local player goes first and comes from the scene's camera target, not the player
        // list, so it is present even when there is no list.
        if (const std::optional<Player> player = GetPlayer()) {
            game::MiniMapPlayerInfo local;
            local.local = true;
            local.level = player->level;
            local.x = static_cast<float>(player->x);
            local.y = static_cast<float>(player->y);
            local.z = static_cast<float>(player->z);
            out.push_back(local);
        }
        game::PlayerList* players = PlayerListOf(m_host);
        if (players == nullptr)
            return;
        const std::int32_t localIndex = LocalPlayerIndexOf(m_host);
        auto* relations = m_host.PartAs<PlayerRelationListsPart>(ClientPart::PlayerRelationLists);
        // Views the channel's members without copying them, and is empty when the part is missing;
        // each player is then reported as no channel member.
        const std::span<const game::ChannelMember> channel =
            relations != nullptr ? std::span<const game::ChannelMember>(relations->GetChannel().members)
                                 : std::span<const game::ChannelMember>();
        for (const std::int32_t index : players->GetActive())
            if (index != localIndex)
                if (const shared_ptr<game::Player> other = players->Find(index))
                    out.push_back(MiniMapPlayerOf(*other, false, channel, NpcFormOf(*other)));
    }
    // The loaded NPC definition a player is shown as; null without one or while it loads.
    const config::NpcType* NpcFormOf(const game::Player& player)
    {
        const std::int32_t form = player.appearance ? player.appearance->GetNpcForm() : -1;
        // The short-circuit keeps a negative form from being looked up. The member holds the
        // definition, so the returned pointer is good until a later call replaces it; GetPlayers
        // uses each one up before it asks for the next.
        if (form < 0 || !FindMiniMapDefinition(m_host, kMiniMapNpcType, form, m_npcForm).IsReady())
            return nullptr;
        return m_npcForm.Get();
    }
    // The local player's team from the player list (0 without one).
    std::int32_t GetLocalTeam() const override
    {
        const shared_ptr<game::Player> local = LocalPlayerEntityOf(m_host);
        return local ? local->team : 0;
    }
    std::optional<std::array<float, 2>> GetLocalPosition() const override
    {
        const std::optional<Player> player = GetPlayer();
        if (!player)
            return std::nullopt;
        return std::array<float, 2>{static_cast<float>(player->x), static_cast<float>(player->z)};
    }
    // The hint markers of the eight slots, at their nodes (the target's for an entity). Drawing a
    // marker places it first: a spot once its ground height is known, an entity target at once;
    // one aimed at an entity shows while it hangs under that entity's node.
    void GetWorldMarkers(std::vector<game::MiniMapMarkerInfo>& out) override
    {
        auto* part = m_host.PartAs<HintSlotsPart>(ClientPart::FixedHolderA);
        if (part == nullptr)
            return;
        game::HintMarkerSlots& slots = part->GetSlots();
        for (std::int32_t slot = 0; slot < game::HintMarkerSlots::kSlots; ++slot) {
            // Slots may be empty, and a marker without a node has no position to read, so both are
            // skipped before Place is called.
            game::HintMarker* marker = slots.GetMarker(slot);
            if (marker == nullptr || marker->GetNode() == nullptr)
                continue;
            marker->Place();
            if (!marker->IsPlaced())
                continue;
            // Read only after Place has run, since placing decides where the node stands.
            const math::Vector3 at = marker->GetNode()->GetWorldPosition();
            game::MiniMapMarkerInfo info;
            info.targetKind = marker->GetTargetKind();
            // A marker on a fixed spot keeps the default index and presence. For the other kinds,
            // presence follows from whether the node has a parent.
            if (info.targetKind != game::kHintPosition) {
                info.targetIndex = 0;
                info.targetPresent = marker->GetNode()->GetParent() != nullptr;
            }
            info.sprite = marker->GetIconIndex();
            info.x = at.x;
            info.z = at.z;
            out.push_back(info);
        }
    }
    // Each of the four getters fills a vector of its own, so a caller can hold all four results at
    // once. Calling the same getter again rewrites its vector.
    const std::vector<game::MiniMapSetSprite>& GetMapDots() override { return SlotSprites(kMapDotSlot, m_mapDots); }
    const std::vector<game::MiniMapSetSprite>& GetDestinationFlags() override
    {
        return SlotSprites(kFlagSlot, m_flags);
    }
    const std::vector<game::MiniMapSetSprite>& GetMarkerSprites() override
    {
        return SlotSprites(kMarkerSlot, m_markerSprites);
    }
    const std::vector<game::MiniMapSetSprite>& GetMarkerArrows() override
    {
        return SlotSprites(kArrowSlot, m_arrows);
    }
    // The flag's anchor from the gameplay defaults (0, 0 before they have loaded).
    std::array<float, 2> GetFlagAnchor() const override
    {
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        config::DefinitionManager* manager = definitions != nullptr ? definitions->GetManager() : nullptr;
        const auto* defaults = manager != nullptr ? dynamic_cast<const config::GameplayDefaults*>(
                                                        manager->GetDefaultsRecord(kGameplayDefaultsFile))
                                                  : nullptr;
        // Missing part, manager or record and a record of another type all end here, since the
        // cast gives null for the last two.
        if (defaults == nullptr)
            return {0.0f, 0.0f};
        return {static_cast<float>(defaults->flagOffsetX), static_cast<float>(defaults->flagOffsetY)};
    }
    std::uint32_t GetTick() const override { return static_cast<std::uint32_t>(m_host.NowMs() / 20); }
    // The destination's update (kind 14, id 0) is marked as the client's own, as the menu's is.
    void PostDestinationUpdate() override
    {
        auto* updates = m_host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue);
        if (game::PendingUpdateQueue* queue = updates != nullptr ? updates->GetQueue() : nullptr)
            queue->MarkLocal({14, 0, 0});
    }
    const game::MiniMapElement* ResolveElement(std::int32_t elementId) override
    {
        return m_world.ResolveElement(elementId);
    }

private:
    // The shared object cache's slots of the marks' sets: the walk-destination flag, the map dots
    // and the two forms of the hint arrow (marker and edge arrow).
    static constexpr std::size_t kFlagSlot = 4;
    static constexpr std::size_t kMapDotSlot = 5;
    static constexpr std::size_t kMarkerSlot = 9;
    static constexpr std::size_t kArrowSlot = 10;
    static constexpr std::int32_t kGameplayDefaultsFile = 3;

    ClientMiniMapPart* Part() const { return m_host.PartAs<ClientMiniMapPart>(ClientPart::MiniMapMarks); }
    // The slot's set as frames with their sizes, made again each call (empty while not loaded; a
    // frame not placed yet has no texture and draws nothing).
    const std::vector<game::MiniMapSetSprite>& SlotSprites(std::size_t slot, std::vector<game::MiniMapSetSprite>& out)
    {
        // Cleared before the lookups, so a set that has gone away leaves an empty list and not the
        // sprites of the call before.
        out.clear();
        auto* part = m_host.PartAs<SharedObjectCachesPart>(ClientPart::SharedObjectCaches);
        game::SpriteSetCache* sets = part != nullptr ? part->GetSpriteSets() : nullptr;
        const shared_ptr<game::SpriteSet> set = sets != nullptr ? sets->GetSlot(slot) : shared_ptr<game::SpriteSet>();
        ui::SpriteRequester* sprites = set ? m_sprites.Get() : nullptr;
        if (sprites == nullptr)
            return out;
        // An entry is added even while its frame has no texture yet, so positions in the list
        // match positions in the set. Leaving such entries out would shift the ones after them.
        for (const game::SpriteSetEntry& entry : set->entries)
            out.push_back({MiniMapFrameOf(*sprites, entry.sprite), entry.width, entry.height});
        return out;
    }

    ShellHost& m_host;
    std::function<graphics::GUIManager*()> m_gui;
    ProgramMiniMapWorld m_world;
    ui::ClientMiniMap m_fallback;
    // Separate from the requester inside m_world: this one serves the sprite sets of the marks,
    // that one the icons of map elements.
    MiniMapSpriteRequester m_sprites;
    std::vector<game::MiniMapSetSprite> m_mapDots;
    std::vector<game::MiniMapSetSprite> m_flags;
    std::vector<game::MiniMapSetSprite> m_markerSprites;
    std::vector<game::MiniMapSetSprite> m_arrows;
    kor::shared_ptr<config::NpcType> m_npcForm;
};

// Null when the part is missing, or when its state names no drawing at the moment. The pointer is
// not owned here and is fetched anew for each request.
ui::MiniMapDrawing* CurrentMiniMap(ShellHost& host)
{
    auto* part = host.PartAs<ClientMiniMapPart>(ClientPart::MiniMapMarks);
    return part != nullptr ? part->GetClientMiniMap().minimap : nullptr;
}

}  // namespace

bool ResetClientMiniMap(ShellHost& host)
{
    ui::MiniMapDrawing* minimap = CurrentMiniMap(host);
    if (minimap == nullptr)
        return false;
    minimap->ResetCaches(0, 0);
    // The value does not matter to ProgramMiniMapDrawing, which ignores it and sets the window to
    // its present number of squares again; the call still runs the minimap's own zoom step.
    minimap->SetZoom(1.0f);
    return true;
}

bool SetClientMiniMapDestination(ShellHost& host, std::int32_t fineX, std::int32_t fineZ)
{
    auto* part = host.PartAs<ClientMiniMapPart>(ClientPart::MiniMapMarks);
    if (part == nullptr)
        return false;
    // Goes to the part's marks and not to a drawing, so a destination can be set before a minimap
    // has been made.
    part->GetMarks().SetDestination(fineX, fineZ);
    return true;
}

bool ApplyClientMiniMapDestination(ShellHost& host, std::int32_t fineX, std::int32_t fineZ)
{
    auto* part = host.PartAs<ClientMiniMapPart>(ClientPart::MiniMapMarks);
    if (part == nullptr)
        return false;
    part->GetMarks().ApplyDestination(fineX, fineZ);
    return true;
}

bool InvalidateClientMiniMapSquare(ShellHost& host, const game::MiniMapLocationChange& change)
{
    // InvalidateSquare belongs to this class and not to the view's interface, hence the cast.
    // False means that no drawing exists or that it is of another type, and the change is then not
    // passed on.
    auto* minimap = dynamic_cast<ProgramMiniMapDrawing*>(CurrentMiniMap(host));
    if (minimap == nullptr)
        return false;
    minimap->InvalidateSquare(change);
    return true;
}

// Building the side already registers it as the mark source of the part, if there is one. The host
// is kept by reference and must outlive the result.
std::unique_ptr<ui::MiniMapSide> MakeProgramMiniMapSide(ShellHost& host, std::function<graphics::GUIManager*()> gui)
{
    return std::make_unique<ProgramMiniMapSide>(host, std::move(gui));
}

}  // namespace kor
