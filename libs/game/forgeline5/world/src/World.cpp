/*
 * Holds a rectangle of map squares in slots addressed by absolute square coordinates and runs the
 * work that spans them: ticking, drawing, changing the chunk layout, box queries and teardown.
 * Slots own their squares, and each square made by RequestSlot owns a reference back to the world,
 * so ResetFrameLists has to break that cycle before a world with squares can die. m_focusSquare is
 * a second reference to the square under the focus; until UpdateFocus has set it, DrawView returns
 * false and the near-square walk visits nothing. Code that keeps a slot pointer has to respect
 * m_slotGeneration, which goes up when the grid is resized or cleared.
 */
#include "game/forgeline5/world/World.h"

#include "game/forgeline5/world/SceneWalks.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/SceneryEntity.h"
#include "game/forgeline5/world/SceneryInstances.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/SquareZoneList.h"
#include "game/forgeline5/world/SquareLights.h"
#include "game/forgeline5/world/TerrainBuilder.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"

#include <algorithm>

namespace kor::game {
namespace {

// Answers lookups that hit no slot, so callers can have a reference instead of a null pointer. The
// slot is one static object: a reference from an earlier miss sees its content wiped by the next
// miss and must not be kept.
SquareSlot& SharedEmptySlot()
{
    static SquareSlot slot;
    // Whatever a caller stored in the shared slot does not stay for the next one.
    slot.square.Reset();
    slot.state = &LoadResult::Failed();
    return slot;
}

// Goes depth first, a node's owner before its children. A node without a SceneObject owner is
// passed over, but its children are still visited. The node itself must not be null.
void ReleaseModels(graphics::SceneNode* node, WorldServices& world)
{
    if (auto* owner = dynamic_cast<SceneObject*>(node->GetOwner()))
        owner->ReleaseModel(world);
    for (graphics::SceneNode* child : node->GetChildren())
        ReleaseModels(child, world);
}

}  // namespace

const LoadResult& DefinitionZoneSource::GetSquare(shared_ptr<config::SquareZoneRecord>& out, std::uint32_t squareX,
                                                  std::uint32_t squareZ)
{
    // Cleared first, so a pending or failed answer cannot leave the caller holding the record of
    // an earlier square.
    out.Reset();
    // A manager that is absent or still loading counts as pending, not failed. ChooseSource waits
    // on pending but takes failed as "no zone record" and lets the square be built, which would
    // fix its source before the zones are known.
    if (!m_manager || m_manager->GetState() != config::DefinitionManager::kLoaded)
        return LoadResult::Pending();
    auto* list = dynamic_cast<config::SquareZoneList*>(m_manager->GetList(83));
    if (!list)
        return LoadResult::Failed();
    return list->GetSquare(out, squareX, squareZ);
}

// Stands in when the context brings no renderer, so m_renderer can be used without a null check
// throughout the world.
WorldRendererSide& WorldRendererSide::Null()
{
    static WorldRendererSide side;
    return side;
}

// Worlds have to be owned by a shared pointer, because RequestSlot calls SharedFromThis to give a
// new square its reference to the world.
shared_ptr<World> World::Create(const WorldContext& context, shared_ptr<RegionChunkMap> substitutions,
                                std::int32_t mapSetKind, std::int32_t minX, std::int32_t minZ, std::int32_t maxX,
                                std::int32_t maxZ, shared_ptr<RegionChunkGrid> chunkGrid)
{
    return MakeShared<World>(context, std::move(substitutions), mapSetKind, minX, minZ, maxX, maxZ,
                             std::move(chunkGrid));
}

World::World(const WorldContext& context, shared_ptr<RegionChunkMap> substitutions, std::int32_t mapSetKind,
             std::int32_t minX, std::int32_t minZ, std::int32_t maxX, std::int32_t maxZ,
             shared_ptr<RegionChunkGrid> chunkGrid)
    : m_context(context),
      m_renderer(context.renderer ? context.renderer : &WorldRendererSide::Null()),
      m_substitutions(std::move(substitutions)),
      m_minX(minX),
      m_minZ(minZ),
      m_maxX(maxX),
      m_maxZ(maxZ),
      m_chunkGrid(std::move(chunkGrid)),
      m_mapSetKind(mapSetKind),
      m_frame(context.effects ? *context.effects : EnvironmentEffects::Null(),
              context.skyBoxes ? *context.skyBoxes : SkyBoxSource::Null()),
      m_probes(context.probes ? *context.probes : LightProbeCapture::Null(), *this)
{
    m_sceneRoot.Reset();
    // The attached emitters' level heights come from this world's ground, on the main thread.
    m_particles.SetLevelHeights([this](std::int32_t fineX, std::int32_t fineZ, std::int32_t heights[5]) {
        return GetParticleLevelHeights(m_ground, fineX, fineZ, heights);
    });
    m_changedAreas.reserve(4096);
    m_frameObjects.reserve(2048);
    m_keyedObjects.reserve(4097);
    // Reads the four bounds, which the initialiser list has set by now. They are inclusive on both
    // ends.
    ResizeSquareGrid();
}

World::~World()
{
    // Squares keep their world alive, so a world with squares is only dropped after the frame-list
    // reset has released them; what is left here holds no reference to it.
    Shutdown();
    // The scene walk in Shutdown has to come first, because it reaches the models through nodes
    // and owners that may go away with these references.
    m_focusSquare.Reset();
    m_focusUpdateHandles.clear();
    m_grid.clear();
    ++m_slotGeneration;
}

// Gives back models and sky but leaves squares, slots and scene tree in place, unlike
// ResetFrameLists. The destructor runs it again after a caller has, so the steps have to bear
// repetition, and the root may already be gone.
void World::Shutdown()
{
    if (graphics::SceneNode* root = m_sceneRoot.GetRoot())
        ReleaseModels(root, *this);
    m_renderer->DropSky();
    m_renderer->ReleaseLightingEnvironment();
}

void World::ResizeSquareGrid()
{
    // Width and depth are differences, not counts. Bounds of 50 to 52 give a width of 2 and, with
    // the added one below, 3 columns.
    m_width = m_maxX - m_minX;
    m_depth = m_maxZ - m_minZ;
    m_larger = std::max(m_width, m_depth);
    // Inverted bounds make an empty grid rather than a huge one.
    const std::size_t columns = m_width >= 0 ? static_cast<std::size_t>(m_width) + 1 : 0;
    const std::size_t rows = m_depth >= 0 ? static_cast<std::size_t>(m_depth) + 1 : 0;
    // Resizing can move the slots in memory, so pointers taken under the previous generation must
    // be looked up again.
    ++m_slotGeneration;
    m_grid.resize(columns);
    for (auto& column : m_grid)
        column.resize(rows);
}

// Coordinates without a slot get the shared empty slot. Whatever is written there is lost at the
// next miss, so code that must tell a miss apart should use FindSlot.
SquareSlot& World::GetSquareSlot(std::int32_t x, std::int32_t z)
{
    SquareSlot* slot = FindSlot(x, z);
    return slot ? *slot : SharedEmptySlot();
}

// A miss reports the same failed state the shared slot would, but leaves that slot untouched.
const LoadResult& World::GetSquareLoadState(std::int32_t x, std::int32_t z)
{
    const SquareSlot* slot = FindSlot(x, z);
    return slot ? slot->GetState() : LoadResult::Failed();
}

// Hands new chunk tables to the loaded squares and returns whether at least one square received
// one. With a nonzero rebuildMode they are handed over without comparing; with zero, a square
// whose chunks stay the same is left alone and keeps what it has built.
bool World::SetMapData(shared_ptr<RegionChunkGrid> chunkGrid, std::int32_t mapSetKind, std::int32_t rebuildMode)
{
    m_chunkGrid = std::move(chunkGrid);
    m_mapSetKind = mapSetKind;
    bool handed = false;
    for (auto& column : m_grid) {
        for (SquareSlot& slot : column) {
            if (!slot.square)
                continue;
            MapSquare& square = *slot.square;
            shared_ptr<SquareChunkTable> table = SquareChunkTable::Create();
            if (!table)
                continue;
            // There are 8 chunks to a square side, so the grid's corner is passed in chunks: a
            // minimum square of 50 becomes chunk 400. Without a grid the table stays as it was
            // created.
            if (m_chunkGrid)
                RegionChunkGrid::BuildSquare(*table, *m_chunkGrid, m_minX * 8, m_minZ * 8,
                                             static_cast<std::int32_t>(square.GetSquareX()),
                                             static_cast<std::int32_t>(square.GetSquareZ()));
            if (rebuildMode != 0) {
                square.OnChunkMapChanged(table, rebuildMode);
                handed = true;
                continue;
            }
            // A square without a table compares as all empty.
            SquareChunkTable none;
            const SquareChunkTable& current = square.GetChunkTable() ? *square.GetChunkTable() : none;
            bool changed = false;
            // Entries 1 to 8 in both directions are compared on each level, stopping at the first
            // difference. Differences outside that range do not trigger a rebuild.
            for (std::int32_t level = 0; level < SquareChunkTable::kLevels && !changed; ++level)
                for (std::int32_t i = 1; i <= 8 && !changed; ++i)
                    for (std::int32_t j = 1; j <= 8 && !changed; ++j)
                        changed = !RegionChunkGrid::EqualEntry(current, *table, level, i, j);
            if (changed) {
                square.OnChunkMapChanged(table, 0);
                handed = true;
            }
        }
    }
    return handed;
}

// Full teardown of the world's content. The squares go first, while their nodes still hang in the
// scene tree, and dropping them also gives up their references to the world, which may then be
// destroyed once its other owners let go.
void World::ResetFrameLists()
{
    m_frameObjects.clear();
    m_renderer->ClearDrawLists();
    for (auto& column : m_grid) {
        for (SquareSlot& slot : column) {
            ReleaseSquare(slot);
            slot.SetState(LoadResult::Failed());
        }
    }
    m_grid.clear();
    ++m_slotGeneration;
    m_sceneRoot.Reset();
    m_renderer->DropSky();
    m_chunkGrid.Reset();
    // ReleaseSquare has already cleared the focus square if a slot held it, so this covers one
    // that is no longer in the grid.
    if (m_focusSquare) {
        m_focusSquare->Unload();
        m_focusSquare.Reset();
    }
    m_renderer->ClearLightProbeQueue();
    m_probes.Clear();
    m_keyedObjects.clear();
    m_renderer->ClearPointLights();
    m_renderer->ReleaseLightingEnvironment();
}

// Removed light boxes pile up until this runs. Each loaded square is checked against the whole
// batch, then the batch is dropped so that a removal is handled once.
void World::RelightSquaresUnderRemovedLights()
{
    if (m_removedLightBoxes.empty())
        return;
    ForEachLoadedSquare([this](SquareSlot& slot) { RelightSquareUnderBoxes(*slot.square, m_removedLightBoxes); });
    m_removedLightBoxes.clear();
}

// Evicts keyed objects in two steps: an unused object leaves the map on one tick and is let go at
// the start of the next, so raw uses within the current tick do not lose it. A lastUseTick of 0
// exempts an object. One last used at tick 100 qualifies at the first tick above 100 +
// kEvictionTicks.
void World::Tick(std::int32_t tick)
{
    // Must come before the new evictions are added, or they would be freed in the same tick that
    // removed them.
    m_deferredReleases.clear();
    m_particles.Tick();
    // Keys are gathered first because erasing inside the loop would disturb the iteration.
    std::vector<std::int32_t> keys;
    for (const auto& [key, object] : m_keyedObjects) {
        if (object && object->workCount == 0 && object->jobCount == 0 && object->lastUseTick > 0 &&
            tick - object->lastUseTick > kEvictionTicks)
            keys.push_back(key);
    }
    for (std::int32_t key : keys) {
        auto it = m_keyedObjects.find(key);
        // A count above 1 means someone outside the map still holds the object. It stays under its
        // key and is tried again on the next tick.
        if (it == m_keyedObjects.end() || it->second.UseCount() != 1)
            continue;
        m_deferredReleases.push_back(std::move(it->second));
        m_keyedObjects.erase(key);
    }
}

// Animates the scenery of the loaded squares around the focus, at most nine of them. A null
// highlight skips the highlight step but not the animation.
void World::TickSceneryNearFocus(std::int32_t tick, const HighlightContext* highlight, float seconds)
{
    std::int32_t stepped = 0;
    ForEachSquareNear([tick, highlight, seconds, &stepped](SquareSlot& slot) {
        // Counted before the square may turn the tick down, so the logged number is of squares
        // visited, not of squares animated.
        ++stepped;
        if (!slot.square->TakeSceneryTick(tick))
            return;
        for (std::vector<MapSquare::ContainerSlot>& row : slot.square->GetContainerGrid())
            for (MapSquare::ContainerSlot& container : row) {
                if (!container)
                    continue;
                // The container's three entity lists are animated before its groups. Entries can
                // be null and are skipped.
                for (auto* list : {&container->GetOwnEntities(), &container->GetAddedEntities(),
                                   &container->GetGroupEntities()})
                    for (const shared_ptr<SceneryEntity>& entity : *list)
                        if (entity)
                            entity->Animate(tick);
                // The scenery groups' per-tick update: their ambient sounds, node flags and highlight.
                for (std::int32_t group = 0; group < SceneryContainer::kGroups; ++group)
                    for (const shared_ptr<SceneryGroupEntity>& entity : container->GetGroup(group).entities)
                        if (auto* batch = dynamic_cast<SceneryBatchGroup*>(entity.Get())) {
                            batch->PrepareModel(tick);
                            if (highlight)
                                batch->UpdateHighlight(*highlight, seconds, static_cast<std::uint32_t>(tick));
                        }
            }
    });
    const std::array<std::int32_t, 3> area{stepped, m_focusSquareX, m_focusSquareZ};
    // Logs when the count or focus square differs from the last call, but stays quiet while there
    // was nothing before and nothing now. Going from 9 squares around (50, 50) to 9 around (51,
    // 50) logs once; moving with 0 squares does not log.
    if (area != m_sceneryTickArea && (stepped > 0 || m_sceneryTickArea[0] > 0))
        core::Logger::Get().Write("scenery ticks in " + std::to_string(stepped) + " squares around square (" +
                                      std::to_string(m_focusSquareX) + ", " + std::to_string(m_focusSquareZ) + ")",
                                  kLogInfo);
    m_sceneryTickArea = area;
}

// Fits ForEachLoadedSquare as a visitor; its own null check lets it take an empty slot as well.
void CompleteSquareLighting(SquareSlot& slot)
{
    if (slot.square)
        slot.square->GetLighting().Complete();
}

// Works through the probe queue within the given budget, then processes the next lighting from it.
void StepFrameLightProbes(World& world, std::int32_t frameId, std::int32_t budget, bool allowed)
{
    if (world.IsLightProbeFeatureOn()) {
        SquareLightProbeQueue& queue = world.GetLightProbeQueue();
        queue.Process(frameId, budget, 0, allowed);
        queue.ProcessNextLighting();
    }
    // Runs even with the feature off, so square lighting is completed whether or not probes are
    // processed.
    world.ForEachLoadedSquare(&CompleteSquareLighting);
}

void ReleaseSquareShadowCasters(SquareSlot& slot, std::int32_t list)
{
    if (slot.square && slot.square->GetLightSet())
        slot.square->GetLightSet()->ReleaseShadowCasters(list);
}

// Visitors may rely on slot.square being set, and several dereference it unchecked. They must not
// resize or clear the grid, which would invalidate the loops here.
void World::ForEachLoadedSquare(const std::function<void(SquareSlot&)>& visitor)
{
    for (auto& column : m_grid)
        for (SquareSlot& slot : column)
            if (slot.square)
                visitor(slot);
}

// Visits the focus square and its direct neighbours, cut to the world's bounds. With a lower bound
// of 50 and the focus in column 50, x runs over 50 and 51 only. Squares whose state is failed or
// that are not load-ready are left out.
void World::ForEachSquareNear(const std::function<void(SquareSlot&)>& visitor)
{
    if (!m_focusSquare)
        return;
    for (std::int32_t x = std::max(m_minX, m_focusSquareX - 1); x <= std::min(m_maxX, m_focusSquareX + 1); ++x) {
        for (std::int32_t z = std::max(m_minZ, m_focusSquareZ - 1); z <= std::min(m_maxZ, m_focusSquareZ + 1); ++z) {
            SquareSlot* slot = FindSlot(x, z);
            if (slot && !slot->GetState().IsFailed() && slot->square && slot->square->IsLoadReady())
                visitor(*slot);
        }
    }
}

// Returns shared pointers, so the squares stay alive for the caller even if their slots are
// released meanwhile. A box with a minimum above its maximum gives an empty list.
std::vector<shared_ptr<MapSquare>> World::CollectSquaresInBox(const math::AABB& box)
{
    std::vector<shared_ptr<MapSquare>> squares;
    if (box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z)
        return squares;
    auto square = [](float coordinate, std::int32_t low, std::int32_t high) {
        // A square is 2^15 units wide, so 100000 falls in square 3. Clamping maps a box beyond the
        // world onto the border squares instead of onto none, so the result is a set of candidates
        // that callers still have to test.
        return std::clamp(static_cast<std::int32_t>(coordinate) >> 15, low, high);
    };
    const std::int32_t x0 = square(box.min.x, m_minX, m_maxX), x1 = square(box.max.x, m_minX, m_maxX);
    const std::int32_t z0 = square(box.min.z, m_minZ, m_maxZ), z1 = square(box.max.z, m_minZ, m_maxZ);
    for (std::int32_t z = z0; z <= z1; ++z)
        for (std::int32_t x = x0; x <= x1; ++x)
            if (SquareSlot* slot = FindSlot(x, z); slot && slot->square)
                squares.push_back(slot->square);
    return squares;
}

// Compares boxes, not triangles: true means the box reaches the bounds of some terrain level, not
// that it cuts the surface. Boxes that just touch count as overlapping.
bool World::IntersectsTerrain(const math::AABB& box, float heightScale)
{
    const auto overlaps = [](const math::AABB& a, const math::AABB& b) {
        return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
               a.min.z <= b.max.z && b.min.z <= a.max.z;
    };
    for (const shared_ptr<MapSquare>& square : CollectSquaresInBox(box)) {
        graphics::SceneNode* node = square->GetNode();
        const MapSquareTerrain* terrain = square->GetTerrain();
        // Settles most candidates by the whole square's bounds, including the border squares that
        // clamping brought in, before the level bounds are worked out.
        if (!node || !terrain || !overlaps(node->GetWorldBounds(), box))
            continue;
        // A level's geometry lies around its origin inside the square, and the terrain is drawn with
        // its square's transform.
        const math::Matrix4& squareTransform = node->GetWorldTransform();
        for (std::int32_t level = 0; level < 4; ++level) {
            const shared_ptr<TerrainLevelResult>& patch = terrain->GetLevelGeometry(level);
            if (!patch || patch->bounds.IsEmpty())
                continue;
            const math::Vector3 origin{patch->origin[0], patch->origin[1], patch->origin[2]};
            math::AABB bounds;
            bounds.min = patch->bounds.min + origin;
            bounds.max = patch->bounds.max + origin;
            bounds.Transform(squareTransform);
            // Scaling is about world height 0 and comes after the transform: a low edge at -400
            // with a scale of 0.5 moves to -200. A negative scale would put the low edge above the
            // high one, so the scale must not be negative.
            bounds.min.y *= heightScale;
            bounds.max.y *= heightScale;
            if (overlaps(bounds, box))
                return true;
        }
    }
    return false;
}

// Turns tiles local to a square into world tiles, 64 to a square side: tile 3 of square 50 is
// 3203. The last two values are differences, so tiles 3 to 10 are stored as 7.
void World::AddChangedArea(std::int32_t squareX, std::int32_t squareZ, std::int32_t firstTileX,
                           std::int32_t firstTileZ, std::int32_t lastTileX, std::int32_t lastTileZ)
{
    m_changedAreas.push_back({0, squareX * 64 + firstTileX, squareZ * 64 + firstTileZ, lastTileX - firstTileX,
                              lastTileZ - firstTileZ});
}

// Scans the whole map. The returned pointers raise the use count, which keeps Tick from evicting
// these objects for as long as the caller holds them.
std::vector<shared_ptr<KeyedWorldObject>> World::GetObjectsOfKind(std::int32_t kind) const
{
    std::vector<shared_ptr<KeyedWorldObject>> found;
    found.reserve(4);
    for (const auto& entry : m_keyedObjects)
        if (entry.second && entry.second->kind == kind)
            found.push_back(entry.second);
    return found;
}

// Does not overwrite an object already stored under the key. From here on Tick may evict the
// object once it is idle and the map is its sole owner.
void World::AddKeyedObject(std::int32_t key, shared_ptr<KeyedWorldObject> object)
{
    m_keyedObjects.emplace(key, std::move(object));
}

// Without a holder the offset is just stored and no refresh is requested.
void World::SetBrightness(float offset)
{
    m_brightnessOffset = offset;
    if (m_context.holder)
        m_context.holder->SetEnvironmentRefresh();
}

bool World::IsLightProbeFeatureOn() const { return m_renderer->IsLightProbeFeatureOn(); }

// Refreshes the lights near the focus, makes sure frame settings exist, then hands the view to the
// given side. False means nothing was drawn: no side, no focus square, no current frame settings,
// or lighting still pending.
bool World::DrawView(WorldViewSide* side, const WorldViewRequest& request)
{
    if (!side)
        return false;
    if (IsLightProbeFeatureOn())
        m_probes.ProcessNextLighting();
    // Gives a square's lights access to the light sets of its neighbours; null for a neighbour
    // that has no slot or no square.
    const SquareLightSet::NeighbourLookup lookup = [this](std::int32_t x, std::int32_t z) -> SquareLightSet* {
        SquareSlot* slot = FindSlot(x, z);
        return slot && slot->square ? slot->square->GetLightSet().get() : nullptr;
    };
    ForEachSquareNear([this, &lookup](SquareSlot& slot) { NearSquareLightRefresh(slot, m_lightStamp, lookup); });
    if (!m_focusSquare)
        return false;
    // Recorded before the checks below, so these values also change when the draw is then put off.
    m_drawnOnce = true;
    m_drawnLevelLimit = request.levelLimit;
    m_drawnViewLevel = request.viewLevel;
    // Faces of a capture keep the frame's settings; other views prepare the frame for their eye.
    constexpr std::uint32_t kKeepSettingsFlag = 0x10;
    // The flag counts only if there are settings to keep. A capture face drawn before a frame was
    // prepared still prepares one.
    if (!((request.drawFlags & kKeepSettingsFlag) != 0 && m_frame.GetCurrent())) {
        PrepareFrame({request.viewLevel, request.eye.x, request.eye.y, request.eye.z}, request.farPlane);
        if (!m_frame.GetCurrent())
            return false;
    }
    if (m_frame.IsLightingPending())
        return false;
    // Works on a copy, so the caller's request stays as it was. Its fog colour and view mask are
    // replaced whatever they held.
    WorldViewRequest view = request;
    view.fogColour = m_fogColour;
    view.viewMask = WorldViewRequest::kWorldViewMask;
    return side->DrawView(*this, view);
}

void NearSquareLightRefresh(SquareSlot& slot, std::int32_t stamp, const SquareLightSet::NeighbourLookup& lookup)
{
    if (SquareLightSet* lights = slot.square ? slot.square->GetLightSet().get() : nullptr) {
        lights->Update(stamp, lookup, slot.square->GetNode(), LightBindingFor(*slot.square));
        lights->UploadIntensities();
    }
}

// Tells the owners of drawn nodes, parents first. An unstamped node ends the walk for its whole
// subtree, so a drawn child is reached only if its ancestors carry the same frame stamp.
void World::NotifyDrawnNodes(std::int32_t frame, graphics::SceneNode* node)
{
    // The main scene pass stamps what it drew.
    if (node->GetPassStamp(1) != frame)
        return;
    if (auto* owner = dynamic_cast<SceneObject*>(node->GetOwner()))
        owner->OnDrawn(*this, node->GetWorldTransform());
    for (graphics::SceneNode* child : node->GetChildren())
        NotifyDrawnNodes(frame, child);
}

// A kind whose flag is clear in m_loadFlags, or that is not listed, weighs nothing. With its flag
// set, a scenery container counts as much as ten NPCs or players. The flags come from UpdateFocus.
float World::GetLoadWeight(std::int8_t kind) const
{
    switch (static_cast<EntityKind>(kind)) {
    case EntityKind::Npc: return (m_loadFlags & kLoadNpcs) ? 1.0f : 0.0f;
    case EntityKind::Player: return (m_loadFlags & kLoadPlayers) ? 1.0f : 0.0f;
    case EntityKind::SceneryContainer: return (m_loadFlags & kLoadSquareContent) ? 10.0f : 0.0f;
    default: return 0.0f;
    }
}

void World::SetSquareDisplayOption(std::uint8_t option)
{
    if (option == m_squareDisplayOption)
        return;
    // Stored even when no square is loaded, since RequestSlot stamps squares it sets up later with
    // this value.
    m_squareDisplayOption = option;
    // Every loaded square builds its terrain again with the new floor blending.
    std::int32_t squares = 0;
    ForEachLoadedSquare([option, &squares](SquareSlot& slot) {
        slot.square->RefreshTerrain(option);
        ++squares;
    });
    if (squares > 0)
        core::Logger::Get().Write("floor blending " + std::string(option != 0 ? "on" : "off") + ": " +
                                      std::to_string(squares) + " squares build their terrain again",
                                  kLogInfo);
}

std::int32_t World::CountLoadedSquares() const
{
    std::int32_t count = 0;
    for (const auto& column : m_grid)
        for (const SquareSlot& slot : column)
            count += slot.square ? 1 : 0;
    return count;
}

}  // namespace kor::game
