/*
 * Takes one map square from nothing loaded to its target load state, a little further on each call
 * to Update. Update runs the content request, the water zones, the terrain, the lights and the
 * scenery containers in that order, and leaves early while an earlier step is still waiting.
 * Progress is stored on the MapSquare, so the loader itself holds only its context.
 * ZoneContentSide supplies the steps that need game content and creates their helper objects on
 * the square when first needed. Unload and OnChunkMapChanged take this state down again, the first
 * completely, the second keeping what the new chunk table can reuse.
 */
#include "game/forgeline5/world/SquareLoader.h"

#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/world/RegionChunkGrid.h"
#include "game/forgeline5/world/SceneryPlacementLoader.h"
#include "game/forgeline5/world/SquareEnvironmentLoader.h"
#include "game/forgeline5/world/SquareEnvironmentZones.h"
#include "game/forgeline5/world/SquareLights.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <algorithm>

namespace kor::game {

// One function-local object serves every loader that was given no content side, so it lives until
// the program ends and must not hold data about a square.
SquareContentSide& SquareContentSide::Null()
{
    static SquareContentSide side;
    return side;
}

namespace {

// The square's area environment: Ready once its file (or its source squares' files) is held and
// the square's environment data is set.
class AreaEnvironmentRequest final : public SquareContentRequest {
public:
    explicit AreaEnvironmentRequest(MapSquare& square) : m_square(square) {}
    bool HasResult() const override { return m_done; }
    const LoadResult& Load(Kx5Client* content) override
    {
        // With no content to read from there is nothing to wait for, so the request counts as done
        // at once.
        const LoadResult& result = content ? LoadSquareEnvironment(*content, m_square) : LoadResult::Ready();
        // Stays false until a load is ready, which makes SquareLoader::Update call Load again on
        // its next pass.
        m_done = result.IsReady();
        return result;
    }

private:
    // Not owned. The request is stored on this same square, so it must not be kept anywhere that
    // outlives the square.
    MapSquare& m_square;
    bool m_done = false;
};

}  // namespace

shared_ptr<SquareContentRequest> ZoneContentSide::CreateRequest(MapSquare& square)
{
    return MakeShared<AreaEnvironmentRequest>(square);
}

// Creates the zones on the first call and resolves them on each one. Update leaves early while the
// result is pending, so terrain creation, which reads the zones, comes after a resolve that is no
// longer pending.
const LoadResult& ZoneContentSide::LoadWaterBlock(MapSquare& square)
{
    if (!m_content || !m_environments)
        return LoadResult::Ready();
    // A reference to the square's own pointer, so the assignment below stores the new object on
    // the square.
    std::unique_ptr<SquareEnvironmentZones>& zones = square.GetZones();
    if (!zones)
        zones = std::make_unique<SquareEnvironmentZones>(static_cast<std::int32_t>(square.GetSquareX()),
                                                         static_cast<std::int32_t>(square.GetSquareZ()),
                                                         square.GetChunkTable());
    return zones->Resolve(*m_content, *m_environments);
}

// Copies the resolved zones into a new list for the terrain input. A square without zones gives a
// null pointer rather than an empty list, so callers have to test it.
shared_ptr<const std::vector<WaterVolume>> ZoneContentSide::GetWaterVolumes(const MapSquare& square)
{
    const std::unique_ptr<SquareEnvironmentZones>& zones = square.GetZones();
    if (!zones || zones->GetZones().empty())
        return {};
    auto volumes = MakeShared<std::vector<WaterVolume>>();
    for (const config::EnvironmentSettings& zone : zones->GetZones()) {
        WaterVolume volume;
        // Elements 0 and 2 are the horizontal position; element 1 is not carried over.
        volume.centreX = zone.vectorA[0];
        volume.centreZ = zone.vectorA[2];
        volume.width = static_cast<float>(zone.wordsA[0]);
        volume.depth = static_cast<float>(zone.wordsA[1]);
        std::copy(zone.quad.begin(), zone.quad.end(), volume.orientation);
        volume.environmentId = zone.environmentId;
        // The zone's direction is the way its water flows (its length the speed).
        volume.flowX = zone.direction[0];
        volume.flowZ = zone.direction[1];
        volumes->push_back(volume);
    }
    return volumes;
}

// Returns -1 both when the zones have not been created and when they have no default environment.
std::int32_t ZoneContentSide::GetWaterEnvironmentId(const MapSquare& square)
{
    const std::unique_ptr<SquareEnvironmentZones>& zones = square.GetZones();
    const config::EnvironmentType* environment = zones ? zones->GetDefaultEnvironment() : nullptr;
    return environment ? environment->GetId() : -1;
}

// Adds one zone only while the list is empty, so repeated calls from LoadTerrain add nothing more.
// Without a default environment the added zone keeps the initial values of EnvironmentSettings.
void ZoneContentSide::AddDefaultWaterEnvironment(MapSquare& square)
{
    std::unique_ptr<SquareEnvironmentZones>& zones = square.GetZones();
    if (!zones || !zones->GetZones().empty())
        return;
    config::EnvironmentSettings settings;
    if (const config::EnvironmentType* environment = zones->GetDefaultEnvironment())
        environment->CopyTo(settings);
    zones->GetZones().push_back(settings);
}

// Returns false while the placements are still loading. The loader stays on the square between
// calls, so the next attempt goes on with the same object. Without content or definitions it
// returns true and leaves the list as it was.
bool ZoneContentSide::BuildLocations(MapSquare& square, std::vector<shared_ptr<SceneryPlacement>>& out)
{
    if (!m_content || !m_placementDefinitions)
        return true;
    std::unique_ptr<SceneryPlacementLoader>& loader = square.GetPlacementLoader();
    if (!loader)
        loader = std::make_unique<SceneryPlacementLoader>(static_cast<std::int32_t>(square.GetSquareX()),
                                                          static_cast<std::int32_t>(square.GetSquareZ()),
                                                          square.GetChunkTable());
    const WorldServices* world = square.GetOwnerWorld().Get();
    if (!loader->Load(out, *m_content, *m_placementDefinitions, world ? world->GetTileFlagsQuery() : nullptr))
        return false;
    // Its work is finished, and a later rebuild has to start with a new loader made for the chunk
    // table of that time.
    loader.reset();
    return true;
}

// Returns true when the lights need no further wait, which includes a square whose owner is not a
// World or a side without content.
bool ZoneContentSide::UpdateLights(MapSquare& square, std::uint8_t target)
{
    auto* world = dynamic_cast<World*>(square.GetOwnerWorld().Get());
    if (!m_content || !world)
        return true;
    std::unique_ptr<SquareLightSet>& lights = square.GetLightSet();
    if (!lights)
        lights = std::make_unique<SquareLightSet>(static_cast<std::int32_t>(square.GetSquareX()),
                                                  static_cast<std::int32_t>(square.GetSquareZ()));
    // Gives a null pointer when the neighbouring slot has no square or that square has no light
    // set yet. The pointer is borrowed from the neighbour, which still owns the set.
    const SquareLightSet::NeighbourLookup lookup = [world](std::int32_t x, std::int32_t z) -> SquareLightSet* {
        const shared_ptr<MapSquare>& neighbour = world->GetSquareSlot(x, z).square;
        return neighbour ? neighbour->GetLightSet().get() : nullptr;
    };
    // Read before Load so that the callback is not run again on later calls that find the set
    // already loaded.
    const bool wasLoaded = lights->IsLoaded();
    if (!lights->Load(square, *m_content, world->GetLightMap(), target, 6, lookup))
        return false;
    if (!wasLoaded && lights->IsLoaded() && m_onLightsLoaded)
        m_onLightsLoaded(square);
    return true;
}

// Needs the owner world still attached to the square, because the boxes of the removed lights are
// reported to it. The boxes are read from the light nodes before Detach and reset take the set
// apart.
void ZoneContentSide::ReleaseLightSet(MapSquare& square)
{
    std::unique_ptr<SquareLightSet>& lights = square.GetLightSet();
    if (!lights)
        return;
    // The squares around keep this square's lights in their neighbour lists until they are relit.
    if (auto* world = dynamic_cast<World*>(square.GetOwnerWorld().Get()))
        for (const shared_ptr<SquarePointLight>& light : lights->GetOwnLights())
            if (graphics::SceneNode* node = light->GetNode(); node && node->HasFlag(graphics::SceneNode::kHasBounds))
                world->AddRemovedLightBox(node->GetWorldBounds());
    lights->Detach(square.GetNode());
    lights.reset();
}

SquareLoader::SquareLoader(SquareLoaderContext context) : m_context(std::move(context))
{
    // Replacing a null side here lets the other methods call it without a test.
    if (!m_context.contentSide)
        m_context.contentSide = &SquareContentSide::Null();
}

// A square whose owner is not a World gets the default values of SquareDetailSettings.
SquareDetailSettings SquareLoader::GetSettings(const MapSquare& square)
{
    SquareDetailSettings settings;
    if (const auto* world = dynamic_cast<const World*>(square.GetOwnerWorld().Get())) {
        std::copy(std::begin(world->GetDrawDistances()), std::end(world->GetDrawDistances()),
                  std::begin(settings.drawDistances));
        settings.drawDistanceSetting = world->GetDrawDistanceSetting();
        settings.forcedLevel = world->GetForcedDetailLevel();
        settings.allWantedBuilt = world->AreAllWantedBuilt();
    }
    return settings;
}

// Returns 0 when the square has reached its target, or is an empty square with its terrain built.
// 1 means waiting for the water zones or the definitions. 2 means the terrain is not ready, or a
// square already at its target has fallen behind it. 3 means terrain, lights or content are
// unfinished on a square not yet at its target.
std::int32_t SquareLoader::Update(MapSquare& square, const SquareUpdateArgs& args)
{
    const std::uint8_t target = square.GetTargetLoadState();
    bool allReady = true;

    shared_ptr<SquareContentRequest>& request = square.GetContentRequest();
    if (!request)
        request = Side().CreateRequest(square);
    if (request) {
        // An unfinished request only clears allReady; the terrain and content still go on.
        // HasResult is tested before Load, so the previous request is let go on the pass after the
        // new one became ready, not on the same pass.
        if (!request->HasResult())
            allReady = request->Load(m_context.content).IsReady();
        else
            square.GetPreviousContentRequest().Reset();
    }

    if (Side().LoadWaterBlock(square).IsPending())
        return 1;

    const std::int32_t terrainCode = LoadTerrain(square, target, args.priority);
    // Without a terrain (no definitions yet) there is nothing to go on with.
    if (terrainCode == 0 || terrainCode == 1 || terrainCode == 2)
        return terrainCode;

    const SquareDetailSettings settings = GetSettings(square);
    // The call stands to the left of the && so that it runs even when allReady is already false.
    // The same holds for LoadContent below, and in the other order an unfinished request would
    // hold up both.
    allReady = Side().UpdateLights(square, target) && allReady;
    allReady = LoadContent(square, args, target, settings) && allReady;
    square.SetAllReady(allReady);

    MapSquareTerrain* terrain = square.GetTerrain();
    if (terrain && terrain->IsLoadReady() && allReady) {
        // Compared before the state is overwritten, so onSquareDone runs when the square arrives
        // at its target and not on each later pass that finds it there.
        const bool reached = square.GetLoadState() != target;
        square.SetLoadState(target);
        if (graphics::SceneNode* node = square.GetNode())
            node->ExtendBoundsFromChildren(false);
        if (reached && m_context.onSquareDone)
            m_context.onSquareDone(square);
        return 0;
    }
    square.SetAllReady(false);
    ReleaseLights(square);
    if (square.GetLoadState() != target)
        return 3;
    // Moves the state off the target so that the next complete pass counts as reaching it again.
    // With target 2 the state becomes 3. The limit is 6, so with target 6 it stays 6.
    square.SetLoadState(static_cast<std::uint8_t>(std::min(target + 1, 6)));
    return 2;
}

// Builds the terrain and its node and hangs the node under the square's node. Returns null when
// either cannot be made. It reads the water zones, so LoadWaterBlock has to come first.
std::unique_ptr<MapSquareTerrain> SquareLoader::MakeTerrain(MapSquare& square, std::uint8_t target)
{
    graphics::SceneNode* node = graphics::SceneNode::Create(0);
    if (!node)
        return {};
    MapSquareTerrainInput input;
    input.squareX = square.GetSquareX();
    input.squareZ = square.GetSquareZ();
    input.targetLoadState = target;
    input.chunkMap = square.GetChunkTable();
    input.waterVolumes = Side().GetWaterVolumes(square);
    input.environmentId = Side().GetWaterEnvironmentId(square);
    input.floorBlend = square.GetSquareDetailStamp();
    std::unique_ptr<MapSquareTerrain> terrain =
        m_context.makeTerrain ? m_context.makeTerrain(square, node, input)
                              : std::make_unique<MapSquareTerrain>(node, square.GetOwnerWorld(), input, m_context.materials);
    if (!terrain) {
        // The node has no parent yet, so it is destroyed here instead of being left without an
        // owner.
        node->Destroy();
        return {};
    }
    node->SetOwner(terrain.get());
    if (graphics::SceneNode* parent = square.GetNode())
        parent->AddChild(node);
    return terrain;
}

// Returns 0 for an empty square, which needs no lights or content, 1 while the definitions are not
// loaded, and 2 while the terrain or its materials are not ready. 3 means the caller can go on;
// this differs from the 3 that Update returns.
std::int32_t SquareLoader::LoadTerrain(MapSquare& square, std::uint8_t target, std::uint32_t priority)
{
    if (!square.GetTerrain()) {
        // The map set's definitions are read once the manager runs.
        if (m_context.definitions && m_context.definitions->GetState() != config::DefinitionManager::kLoaded)
            return 1;
        std::unique_ptr<MapSquareTerrain> made = MakeTerrain(square, target);
        if (!made)
            return 2;
        // A terrain that replaces an earlier one does not fade in.
        if (square.GetPreviousTerrain())
            made->ClearFadeIn();
        square.SetTerrain(std::move(made));
    }
    MapSquareTerrain& terrain = *square.GetTerrain();
    terrain.SetTargetLoadState(target);
    if (terrain.GetLoadState() != target) {
        // Once the terrain has to change at all it is built fully.
        terrain.SetTargetLoadState(0);
        // The state becomes 0 as soon as the build is scheduled. With target 3, later passes enter
        // this block again, find state 0, skip the scheduling and only test IsLoadReady. If
        // scheduling fails the state is unchanged, and the next pass tries again.
        if (terrain.GetLoadState() != 0 && m_context.jobs &&
            terrain.ScheduleBuild(*m_context.jobs, static_cast<std::int32_t>(priority), m_context.definitions)) {
            terrain.SetLoadState(0);
            terrain.UpdateBounds();
        }
        if (!terrain.IsLoadReady())
            return 2;
        // The occupancy has to be copied before the earlier terrain is dropped. Taking it also
        // empties the square's slot, so this happens once for each replaced terrain.
        if (std::unique_ptr<MapSquareTerrain> previous = square.TakePreviousTerrain()) {
            terrain.CopyOccupancyFrom(*previous);
            MapSquare::DropTerrain(std::move(previous));
            terrain.ClearFadeIn();
        }
        if (!terrain.GetWaterPatches().empty())
            Side().AddDefaultWaterEnvironment(square);
    }
    // Returning 0 makes Update stop here, so the load state has to be set now; the code that
    // normally sets it is not reached.
    if (square.IsEmptySquare()) {
        square.SetLoadState(target);
        terrain.SetHidden(true);
        return 0;
    }
    if (!terrain.AreMaterialsReady())
        return 2;
    terrain.SetHidden(false);
    return 3;
}

// Returns true when there is no content left to wait for, and false to have Update try again.
// Placements are loaded first, then containers are made, given target levels and advanced.
bool SquareLoader::LoadContent(MapSquare& square, const SquareUpdateArgs& args, std::uint8_t target,
                               const SquareDetailSettings& settings)
{
    const bool keepContent = args.instancedMapSet;
    // Too coarse a target for scenery. True is returned so that the square can finish with its
    // terrain alone. An instanced map set keeps the containers it has.
    if (target > 4 || target > settings.drawDistanceSetting) {
        if (!keepContent)
            UnloadContent(square);
        return true;
    }
    MapSquare::ContainerGrid& grid = square.GetContainerGrid();
    // With a chunk table a container covers 8 by 8, giving 8 containers a side; otherwise 16 by
    // 16, giving 4 a side.
    const std::int32_t cell = square.GetChunkTable() ? 8 : 16;
    const std::int32_t perSide = 64 / cell;
    bool result = true;
    if (!square.AreContainersCreated() || grid.empty()) {
        std::vector<shared_ptr<SceneryPlacement>>& locations = square.GetLocations();
        // Emptied before each attempt, so nothing from an earlier unfinished one remains.
        locations.clear();
        if (!Side().BuildLocations(square, locations))
            return false;
        grid.resize(static_cast<std::size_t>(perSide));
        for (auto& column : grid)
            column.resize(static_cast<std::size_t>(perSide));
        // A local copy, so the tile flags of this square's world do not end up in the shared
        // context.
        SceneryServices services = m_context.scenery;
        if (!services.tileFlags)
            if (const WorldServices* world = square.GetOwnerWorld().Get())
                services.tileFlags = world->GetTileFlagsQuery();
        // One pass over the placements, then each container takes those of its cell.
        const std::vector<PlacementList> cells = SceneryContainer::SplitByCell(locations, cell, perSide);
        for (std::int32_t i = 0; i < perSide; ++i) {
            for (std::int32_t j = 0; j < perSide; ++j) {
                MapSquare::ContainerSlot& slot = grid[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
                // Containers that OnChunkMapChanged kept stay in place; only empty slots are
                // filled.
                if (slot)
                    continue;
                graphics::SceneNode* node = graphics::SceneNode::Create(8);
                if (!node)
                    continue;
                // With cell 8, i 1 and j 2 the container covers 8 to 15 in x and 16 to 23 in z,
                // takes list 1 * 8 + 2 = 10, and its node is moved by 4096 and 8192.
                slot = std::make_unique<SceneryContainer>(
                    services, node, square.GetOwnerWorld(), static_cast<std::int32_t>(square.GetSquareX()),
                    static_cast<std::int32_t>(square.GetSquareZ()), i * cell, j * cell, i * cell + cell - 1,
                    j * cell + cell - 1, cells[static_cast<std::size_t>(i * perSide + j)]);
                node->SetOwner(slot.get());
                const math::Vector3 offset{static_cast<float>(i * cell * 512), 0.0f,
                                           static_cast<float>(j * cell * 512)};
                if (offset.x != 0.0f || offset.z != 0.0f) {
                    node->localPosition = offset;
                    node->MarkDirtyRecursive(graphics::SceneNode::kPositionChanged);
                }
                if (graphics::SceneNode* parent = square.GetNode())
                    parent->AddChild(node);
            }
        }
        square.SetContainersCreated(true);
        // New containers have no target level yet, so UpdateCellTargets must not skip its work on
        // this pass.
        square.SetContainerTargetsDirty(true);
    }
    if (grid.empty())
        return result;

    UpdateCellTargets(square, perSide, args, settings);
    World* world = dynamic_cast<World*>(square.GetOwnerWorld().Get());
    bool finestOk = true;
    const std::int32_t(&active)[4] = square.GetActiveContainers();
    // The ranges exclude their end, and UpdateCellTargets has just brought them up to date if they
    // were dirty.
    for (std::int32_t i = active[0]; i < active[2]; ++i) {
        for (std::int32_t j = active[1]; j < active[3]; ++j) {
            SceneryContainer* container = grid[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)].get();
            if (!container)
                continue;
            // Coarse containers wait until every wanted square is built: near squares load first.
            if (container->GetTargetLoadState() > 0 && !settings.allWantedBuilt) {
                result = false;
                continue;
            }
            // Done once for each container, when it is first allowed to load, so its area is
            // reported to the world a single time by this loop.
            if (!container->IsRegistered()) {
                container->SetRegistered(true);
                if (world)
                    world->AddChangedArea(container->GetSquareX(), container->GetSquareZ(), container->GetFirstX(),
                                          container->GetFirstZ(), container->GetLastX(), container->GetLastZ());
            }
            if (!container->IsLoadReady()) {
                container->Advance(args.lastTickOfFrame, keepContent, args.squareLoadOption);
                // Even a ready container holds the square back while the world still has changed
                // areas waiting.
                if (!container->IsLoadReady() || (world && !world->GetChangedAreas().empty()))
                    result = false;
            }
            if (container->GetTargetLoadState() == 0 && container->GetLoadState() != 0)
                finestOk = false;
        }
    }
    // Containers skipped above for being coarse have a target over 0, so they cannot hide an
    // unfinished container of level 0.
    if (finestOk && square.HasFinestContainer())
        square.SetFinestContainerState(true, true);
    return result;
}

// Works out which containers are active and the level each should have. It does nothing unless the
// targets are marked dirty, so a moved focus or changed edge bits take effect only after
// SetContainerTargetsDirty(true).
void SquareLoader::UpdateCellTargets(MapSquare& square, std::int32_t perSide, const SquareUpdateArgs& args,
                                     const SquareDetailSettings& settings)
{
    if (!square.AreContainerTargetsDirty())
        return;
    std::int32_t(&active)[4] = square.GetActiveContainers();
    active[0] = 0;
    active[1] = 0;
    active[2] = perSide;
    active[3] = perSide;
    // Each edge bit cuts one outer row from the active range. With 8 a side, kMaxZ leaves j from 0
    // to 6 and kMinX leaves i from 1 to 7.
    if (args.edgeBits & WantedSquare::kMaxZ)
        active[3] = perSide - 1;
    if (args.edgeBits & WantedSquare::kMinZ)
        active[1] = 1;
    if (args.edgeBits & WantedSquare::kMaxX)
        active[2] = perSide - 1;
    if (args.edgeBits & WantedSquare::kMinX)
        active[0] = 1;
    bool hasFinest = false;
    MapSquare::ContainerGrid& grid = square.GetContainerGrid();
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(grid.size()); ++i) {
        for (std::int32_t j = 0; j < static_cast<std::int32_t>(grid[static_cast<std::size_t>(i)].size()); ++j) {
            SceneryContainer* container = grid[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)].get();
            if (!container)
                continue;
            if (i < active[0] || i >= active[2] || j < active[1] || j >= active[3]) {
                container->SetActive(false);
                container->AdvanceLoadState(false);
                continue;
            }
            container->SetActive(true);
            std::int32_t level = -1;
            // A forced level below 5 replaces the distance test; 5 or more leaves the choice to
            // the distance.
            if (settings.forcedLevel < 5) {
                level = settings.forcedLevel;
            } else {
                const math::AABB& box = container->GetNode() ? container->GetNode()->GetWorldBounds() : math::AABB{};
                // Horizontal distance to the box, 0 inside it on all three axes.
                const auto distance = static_cast<std::uint32_t>(box.HorizontalDistanceTo(args.focus));
                // The first limit greater than the distance wins, so the limits are expected to
                // rise. With limits 10, 20 and 30 a distance of 15 gives level 1, and exactly 20
                // gives level 2. Beyond the last limit the level stays -1.
                for (std::int32_t k = 0; k < 5; ++k) {
                    if (distance < static_cast<std::uint32_t>(settings.drawDistances[k])) {
                        level = k;
                        break;
                    }
                }
            }
            if (level >= 0 && level <= settings.drawDistanceSetting) {
                if (level == 0)
                    hasFinest = true;
                container->SetTargetLoadState(static_cast<std::uint8_t>(level));
            } else if (!args.instancedMapSet) {
                // Too far away or finer than nothing the setting allows: the contents go, but the
                // container stays in its slot and can get a level again later.
                container->Release();
            }
        }
    }
    // The second value clears the reached mark; LoadContent sets it again once the containers of
    // level 0 are loaded.
    square.SetFinestContainerState(hasFinest, false);
    square.SetContainerTargetsDirty(false);
}

// The node is fetched through the container, so it has to be detached before the slot is reset. An
// empty slot is accepted.
void SquareLoader::DropContainer(MapSquare::ContainerSlot& slot)
{
    if (!slot)
        return;
    slot->Release();
    MapSquare::DetachChild(slot->GetNode());
    slot.reset();
}

// Clearing both the grid and the created mark makes the next LoadContent read the placements and
// build the containers anew.
void SquareLoader::UnloadContent(MapSquare& square)
{
    MapSquare::ContainerGrid& grid = square.GetContainerGrid();
    if (grid.empty() && !square.AreContainersCreated())
        return;
    ReleaseLights(square);
    for (auto& column : grid)
        for (MapSquare::ContainerSlot& slot : column)
            DropContainer(slot);
    grid.clear();
    square.GetLocations().clear();
    // Passes the present reached value back in, so only the first mark changes.
    square.SetFinestContainerState(false, square.IsFinestReached());
    square.SetContainersCreated(false);
    square.SetAllReady(false);
}

void SquareLoader::ReleaseLights(MapSquare& square) { Side().ReleaseLights(square); }

// Returns the square to its unloaded state. The owner world is let go last because ReleaseLightSet
// still has to report the removed light boxes to it.
void SquareLoader::Unload(MapSquare& square)
{
    square.GetContentRequest().Reset();
    square.GetPreviousContentRequest().Reset();
    MapSquare::DropTerrain(square.TakeTerrain());
    square.SetLightProbesQueued(false);
    MapSquare::DropTerrain(square.TakePreviousTerrain());
    UnloadContent(square);
    square.GetPlacementLoader().reset();
    Side().ReleaseLightSet(square);
    square.GetZones().reset();
    square.SetLoadState(kNothingLoaded);
    square.ReleaseOwnerWorld();
}

// Prepares the square for another chunk table. With mode 0, containers on unchanged chunks are
// kept for reuse; any other mode drops them all. The square then loads again from kNothingLoaded
// through Update.
void SquareLoader::OnChunkMapChanged(MapSquare& square, const shared_ptr<SquareChunkTable>& table,
                                     std::int32_t mode)
{
    if (square.GetContentRequest()) {
        // The old request is held as the previous one until its replacement has a result.
        square.GetPreviousContentRequest() = std::move(square.GetContentRequest());
        square.GetContentRequest().Reset();
    }
    Side().ReleaseLightSet(square);
    square.SetContainerTargetsDirty(true);
    // The grid may still hold containers. Clearing only this mark sends LoadContent through its
    // creation pass, which fills the empty slots.
    square.SetContainersCreated(false);
    MapSquare::ContainerGrid& grid = square.GetContainerGrid();
    if (mode != 0) {
        for (auto& column : grid)
            for (MapSquare::ContainerSlot& slot : column)
                DropContainer(slot);
        grid.clear();
    }
    // This refers to the table stored on the square, so the comparison has to be finished before
    // SetChunkTable replaces it.
    const shared_ptr<SquareChunkTable>& current = square.GetChunkTable();
    if (!grid.empty() && current && table) {
        // Squares built from a chunk map have 8 x 8 containers, one a chunk.
        for (std::size_t x = 0; x < grid.size() && x < 8; ++x) {
            for (std::size_t z = 0; z < grid[x].size() && z < 8; ++z) {
                for (std::int32_t level = 0; level < 4; ++level) {
                    // Table entries are shifted by one against the grid: container 0, 0 is
                    // compared with entry 1, 1. A difference on one of the four levels is enough
                    // to drop the container.
                    if (!RegionChunkGrid::EqualEntry(*current, *table, level, static_cast<std::int32_t>(x) + 1,
                                                     static_cast<std::int32_t>(z) + 1)) {
                        DropContainer(grid[x][z]);
                        break;
                    }
                }
            }
        }
    }
    square.RetireTerrain();
    // The zones and placements follow the new chunks.
    square.GetZones().reset();
    square.GetPlacementLoader().reset();
    square.SetChunkTable(table);
    square.SetLoadState(kNothingLoaded);
}

}  // namespace kor::game
