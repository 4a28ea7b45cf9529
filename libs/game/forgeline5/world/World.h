#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "core/math/AABB.h"
#include "core/math/Frustum.h"
#include "game/forgeline5/config/RegionChunkMap.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/world/FramePreparation.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/RegionChunkGrid.h"
#include "game/forgeline5/world/RoofGrid.h"
#include "game/forgeline5/world/SquareLightProbeQueue.h"
#include "game/forgeline5/world/SquareLights.h"
#include "game/forgeline5/world/SquareLoadStep.h"
#include "game/forgeline5/world/TaggedObjects.h"
#include "game/forgeline5/world/WorldGround.h"
#include "game/forgeline5/world/WorldParticles.h"
#include "game/forgeline5/world/WorldSides.h"
#include "game/forgeline5/world/scene/SceneNode.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <vector>

namespace kor {
class Kx5Client;
}

namespace kor::game {

struct HighlightContext;
class WorldInstanceHolder;
class WorldViewSide;
struct WorldViewRequest;

// One cell of the square grid: the square (empty while not loaded) and its load state (Failed: not
// requested or released; Pending: building; Ready: built for its target detail).
struct SquareSlot {
    shared_ptr<MapSquare> square;
    const LoadResult* state = &LoadResult::Failed();

    const LoadResult& GetState() const { return *state; }
    void SetState(const LoadResult& result) { state = &result; }
};

// The loading phase's visitor of the loaded squares: a square's lighting takes its target at once.
void CompleteSquareLighting(SquareSlot& slot);
// The client frame step's share of a world it prepares: with the light-probe feature on, the probe
// queue renders at most budget faces (view kind 0; allowed: the loading flag of the capture) and
// turns one ready square into lighting; then every loaded square takes its lighting at once.
void StepFrameLightProbes(World& world, std::int32_t frameId, std::int32_t budget, bool allowed);
// The shadow reset's visitor of the loaded squares: the point lights of one of the square's three
// light lists (0 own, 1 neighbours', 2 world) give their shadow casters back to their pool.
void ReleaseSquareShadowCasters(SquareSlot& slot, std::int32_t list);
// The draw's visitor of the loaded squares near the focus: the square's light set brought to the
// frame's stamp and its intensities handed to the renderer's light data.
void NearSquareLightRefresh(SquareSlot& slot, std::int32_t stamp, const SquareLightSet::NeighbourLookup& lookup);

// An entry of the focus's wanted list.
struct WantedSquare {
    enum Edge : std::uint8_t { kMaxZ = 1, kMaxX = 2, kMinZ = 4, kMinX = 8 };
    std::int32_t x = 0;
    std::int32_t z = 0;
    std::uint32_t priority = 0;  // 0 most urgent (the near squares)
    std::uint8_t edgeBits = 0;
};

// A tile rectangle a square load changed during the current tick.
struct ChangedArea {
    std::int32_t reserved = 0;
    std::int32_t firstTileX = 0;
    std::int32_t firstTileZ = 0;
    std::int32_t extentX = 0;
    std::int32_t extentZ = 0;
};

// A shared object of the world's keyed cache: evicted once unused for more than 5 ticks.
struct KeyedWorldObject {
    virtual ~KeyedWorldObject() = default;
    std::int32_t kind = 0;
    std::int32_t lastUseTick = 0;
    std::int32_t workCount = 0;
    std::uint32_t jobCount = 0;
};

// The services a world is made with; all outlive it. Null members: none (no content, no manager,
// every zone record Failed, squares never built, the null renderer side).
struct WorldContext {
    WorldInstanceHolder* holder = nullptr;
    WorldRendererSide* renderer = nullptr;
    Kx5Client* content = nullptr;
    config::DefinitionManager* definitions = nullptr;
    SquareZoneSource* zones = nullptr;
    SquareLoadStep* loadStep = nullptr;
    // Frame preparation: the renderer's environment effects, sky boxes, light-probe captures, the
    // frame clock (ms; none reads 0) and the tile flags the roof search reads (none: no search).
    EnvironmentEffects* effects = nullptr;
    SkyBoxSource* skyBoxes = nullptr;
    LightProbeCapture* probes = nullptr;
    std::function<std::uint64_t()> clock = nullptr;
    const WorldTileFlags* tileFlags = nullptr;
    // The definitions' default environment map (-1: none).
    std::int32_t defaultEnvironmentMapId = -1;
};

// Load-flag bits (UpdateFocus).
enum WorldLoadFlag : std::uint64_t {
    kLoadPlayers = 1,
    kLoadNpcs = 2,
    kLoadSquareContent = 4,
    kLoadProbeBacklog = 32,
};

// What holds the focus loading back at its last update: squares still coming, a near square's
// terrain, the light probes' backlog, or the near squares' scenery and entities.
enum class FocusStage : std::uint8_t { Squares, Terrain, Lighting, Scenery };

// The loaded region: a grid of map squares between inclusive square bounds with their load states,
// the scene root under which squares and entities hang, the focus loading that requests the squares
// near a point at a detail chosen by distance, and what belongs to the region as a whole (keyed
// cache, changed areas, per-frame objects). Made by the world instance holder and shared as one
// block with its control block. Main thread only.
class World final : public WorldServices, public EnableSharedFromThis<World> {
public:
    static constexpr std::int32_t kDrawDistanceSettings = 5;
    static constexpr std::int32_t kEvictionTicks = 5;

    // substitutions: the map set's table (worlds for square bounds); chunkGrid: a region message's
    // chunk map. Sizes the grid.
    static shared_ptr<World> Create(const WorldContext& context, shared_ptr<RegionChunkMap> substitutions,
                                    std::int32_t mapSetKind, std::int32_t minX, std::int32_t minZ, std::int32_t maxX,
                                    std::int32_t maxZ, shared_ptr<RegionChunkGrid> chunkGrid);
    World(const WorldContext& context, shared_ptr<RegionChunkMap> substitutions, std::int32_t mapSetKind,
          std::int32_t minX, std::int32_t minZ, std::int32_t maxX, std::int32_t maxZ,
          shared_ptr<RegionChunkGrid> chunkGrid);
    ~World() override;

    // Tells every owner in the scene tree to release its model (root first, then depth first) and
    // drops the renderer-side resources.
    void Shutdown();
    void ResizeSquareGrid();
    // The shared empty slot outside the grid.
    SquareSlot& GetSquareSlot(std::int32_t x, std::int32_t z);
    // The slot of a square of the grid; null outside it (inline, for the per-point queries).
    const SquareSlot* PeekSquareSlot(std::int32_t x, std::int32_t z) { return FindSlot(x, z); }
    // Changes whenever the grid's slots move or the wanted list is rebuilt: a slot found for a
    // wanted square stays that square's wanted slot while this stays the same.
    std::uint64_t GetSlotGeneration() const { return m_slotGeneration; }
    const LoadResult& GetSquareLoadState(std::int32_t x, std::int32_t z);
    // Rebuilds every loaded square's table from the new map; mode 0 reloads only squares whose
    // chunks changed, others reload every square with that mode. True when any square reloaded.
    bool SetMapData(shared_ptr<RegionChunkGrid> chunkGrid, std::int32_t mapSetKind, std::int32_t rebuildMode);
    // Back to nothing loaded (the grid emptied).
    void ResetFrameLists();
    // Evicts keyed objects unused for more than 5 ticks that only the cache holds; the particle
    // systems' tick (waiting placements, finished retired systems).
    void Tick(std::int32_t tick);
    // Per client tick, for the built squares within one square of the focus square only (each at
    // most once per tick): every scenery object's update (animation, light, sounds) and the scenery
    // groups' per-tick update; with a highlight context the groups' highlight steps too (seconds
    // the frame time). Scenery farther away stands still. A change of the squares stepped is logged.
    void TickSceneryNearFocus(std::int32_t tick, const HighlightContext* highlight = nullptr, float seconds = 0.0f);
    WorldParticleSystems& GetParticles() { return m_particles; }
    // The world box of a point light that left its square: the loaded squares it touches are relit
    // by the next RelightSquaresUnderRemovedLights.
    void AddRemovedLightBox(const math::AABB& box) { m_removedLightBoxes.push_back(box); }
    const std::vector<math::AABB>& GetRemovedLightBoxes() const { return m_removedLightBoxes; }
    // Every loaded square whose box touches a removed light's box takes its lights again (the
    // neighbours' lights it holds and its light grid); then the boxes are forgotten.
    void RelightSquaresUnderRemovedLights();
    void ForEachLoadedSquare(const std::function<void(SquareSlot&)>& visitor);
    // The built squares around the focus square (none while no focus square is set).
    void ForEachSquareNear(const std::function<void(SquareSlot&)>& visitor);
    std::vector<shared_ptr<MapSquare>> CollectSquaresInBox(const math::AABB& box);
    // Whether a level patch of a square's terrain overlaps the box on all three axes, its heights
    // (minimum and maximum y) multiplied by heightScale. Squares whose box misses count for nothing.
    bool IntersectsTerrain(const math::AABB& box, float heightScale);
    void AddChangedArea(std::int32_t squareX, std::int32_t squareZ, std::int32_t firstTileX, std::int32_t firstTileZ,
                        std::int32_t lastTileX, std::int32_t lastTileZ);
    std::vector<shared_ptr<KeyedWorldObject>> GetObjectsOfKind(std::int32_t kind) const;
    void AddKeyedObject(std::int32_t key, shared_ptr<KeyedWorldObject> object);
    std::size_t GetKeyedObjectCount() const { return m_keyedObjects.size(); }
    // Handles evicted by the last Tick, kept alive until the next one.
    const std::vector<shared_ptr<KeyedWorldObject>>& GetDeferredReleases() const { return m_deferredReleases; }
    void SetBrightness(float offset);
    float GetBrightness() const { return m_brightnessOffset; }
    // Tells the owners of the nodes drawn in the frame (a node not drawn skips its subtree).
    void NotifyDrawnNodes(std::int32_t frame, graphics::SceneNode* node);

    // Frame preparation (FramePreparation.h): the environment of the area under the view applied
    // when it changed, then the renderer's environment features stepped. The current record, or
    // null while the world has none.
    const EnvironmentSettings* PrepareFrame(const FrameView& view, float farDistance);
    // Every loaded square's light set: its neighbour lists and grid flag for the stamp, then its
    // intensities (run by PrepareFrame with a new stamp each frame).
    void UpdateSquareLights(std::int32_t stamp);
    FramePreparation& GetFramePreparation() { return m_frame; }
    // Every square back into the light-probe queue, when the renderer's probe feature is on.
    void RequeueLightProbes();
    SquareLightProbeQueue& GetLightProbeQueue() { return m_probes; }
    // The renderer's light-probe feature (IRRADIANCE_LIGHTING) is on.
    bool IsLightProbeFeatureOn() const;
    // The world's side of a view's draw: one ready square's probe lighting set (feature on), the
    // near squares' lights handed to the renderer, the frame prepared for the view unless draw flag
    // 0x10 asks to keep current settings, then the view drawn through side with the world's fog
    // colour. False without a side, a focus square or environment settings, and while the lighting
    // still waits for its sky model.
    bool DrawView(WorldViewSide* side, const WorldViewRequest& request);
    // What the last DrawView kept: whether any view was drawn since the world was made, the level
    // limit and the level of its view.
    bool WasDrawn() const { return m_drawnOnce; }
    std::int32_t GetDrawnLevelLimit() const { return m_drawnLevelLimit; }
    std::int32_t GetDrawnViewLevel() const { return m_drawnViewLevel; }
    // The level limit a square's ground keeps to: the last draw's limit while the square is loaded
    // finer than state 3 within one square of the focus square, else 0.
    std::int32_t GetSquareLevelLimit(std::int32_t squareX, std::int32_t squareZ, std::uint8_t loadState) const
    {
        const bool near = m_focusSquare && std::abs(squareX - m_focusSquareX) <= 1 &&
                          std::abs(squareZ - m_focusSquareZ) <= 1;
        return loadState < 3 && near ? m_drawnLevelLimit : 0;
    }
    // The eye of the last game-view draw that showed the world.
    const math::Vector3& GetViewPosition() const { return m_viewPosition; }
    void SetViewPosition(const math::Vector3& position) { m_viewPosition = position; }
    // The point lights of the squares by light key, each made once however many squares hold it.
    SquareLightMap& GetLightMap() { return m_lightMap; }
    // The roofed area around start (once per frame id; RoofGrid.h).
    void UpdateRoofArea(std::int32_t frameId, const RoofStart& start);
    void FloodRoofArea(const RoofStart& start) { m_roofs.Flood(start); }
    RoofGrid& GetRoofGrid() { return m_roofs; }
    const RoofGrid& GetRoofGrid() const { return m_roofs; }
    std::uint64_t Now() const { return m_context.clock ? m_context.clock() : 0; }

    // Focus loading. UpdateFocus returns the loaded percentage 0-100.
    std::int32_t UpdateFocus(bool lastTickOfFrame, const math::Vector3& focus, const std::uint64_t* loadFlags,
                             std::int32_t lightingWait);
    void BuildWantedList(const math::Vector3& focus);
    const LoadResult& RequestSquare(const WantedSquare& entry, const math::Vector3& focus, bool focusChanged,
                                    bool lastTickOfFrame, std::int32_t lightingWait);
    void ReleaseSquare(SquareSlot& slot);
    // The detail level (target load state) of a square at a horizontal distance from the focus:
    // 0-3 below the first four draw distances, 4 below the fifth, else 5.
    std::uint8_t GetDetailLevel(float distance) const;
    std::uint8_t GetDetailLevelSquared(float squaredDistance) const;

    // WorldServices.
    graphics::SceneRoot& GetSceneRoot() override { return m_sceneRoot; }
    WorldParticleSystems* GetParticleSystems() override { return &m_particles; }
    void ShiftParticleSystems(const void* owner, const math::Vector3& offset) override
    {
        m_particles.Translate(owner, offset);
    }
    void RetireParticleSystems(const void* owner) override { m_particles.Retire(owner); }
    graphics::SceneNode* GetRootNode() override { return m_sceneRoot.GetRoot(); }
    const math::Vector4& GetFogColour() const override { return m_fogColour; }
    float GetViewFadeFactor() const override { return m_viewFadeFactor; }
    const WorldGroundQuery* GetGroundQuery() const override { return &m_ground; }
    const WorldTileFlags* GetTileFlagsQuery() const override { return &m_ground; }
    TileOccupancyCounters* GetOccupancyCounters() override { return &m_ground; }
    float GetLoadWeight(std::int8_t kind) const override;
    bool HasFocusSquare() const override { return static_cast<bool>(m_focusSquare); }

    std::int32_t GetMinX() const { return m_minX; }
    std::int32_t GetMinZ() const { return m_minZ; }
    std::int32_t GetMaxX() const { return m_maxX; }
    std::int32_t GetMaxZ() const { return m_maxZ; }
    std::size_t GetColumnCount() const { return m_grid.size(); }
    const std::vector<WantedSquare>& GetWantedList() const { return m_wanted; }
    // Minimum x, minimum z, maximum x, maximum z.
    const std::int32_t* GetWantedRectangle() const { return m_wantedRect; }
    bool AreAllWantedBuilt() const { return m_allWantedBuilt != 0; }
    FocusStage GetFocusStage() const { return m_focusStage; }
    // The stage's name in the world-loading text.
    static const char* GetFocusStageName(FocusStage stage);
    const shared_ptr<MapSquare>& GetFocusSquare() const { return m_focusSquare; }
    std::uint64_t GetLoadFlags() const { return m_loadFlags; }
    void SetDrawDistanceSetting(std::uint8_t setting) { m_drawDistanceSetting = setting; }
    std::uint8_t GetDrawDistanceSetting() const { return m_drawDistanceSetting; }
    std::int32_t GetDrawDistance() const;
    const std::int32_t (&GetDrawDistances() const)[kDrawDistanceSettings] { return m_drawDistances; }
    // 0 to 4 replace the distance rule for scenery containers; 5 or more: none.
    void SetForcedDetailLevel(std::uint8_t level) { m_forcedDetailLevel = level; }
    std::uint8_t GetForcedDetailLevel() const { return m_forcedDetailLevel; }
    void SetRebuildWanted() { m_rebuildWanted = 1; }
    bool IsRebuildWanted() const { return m_rebuildWanted != 0; }
    void SetSquareDisplayOption(std::uint8_t option);
    std::uint8_t GetSquareDisplayOption() const { return m_squareDisplayOption; }
    void SetViewFadeFactor(float factor) { m_viewFadeFactor = factor; }
    // What each game-view draw sets: the local player's level (-1: none), the ground-decor display
    // option and the viewer's position.
    struct ViewerValues {
        std::int32_t localPlayerLevel = -1;
        std::uint8_t displayOption = 0;
        math::Vector3 position;
    };
    ViewerValues& GetViewerValues() { return m_viewer; }
    // The game view's camera of its last draw, which terrain builds test their square against
    // (visible squares build first); null before the first draw.
    void SetViewFrustum(const math::Frustum& frustum)
    {
        m_viewFrustum = frustum;
        m_hasViewFrustum = true;
    }
    const math::Frustum* GetViewFrustum() const { return m_hasViewFrustum ? &m_viewFrustum : nullptr; }
    // What the last pick under the pointer counted: entities whose screen shape met the pick shape,
    // and entities put into its output.
    struct PickingCounters {
        std::int32_t hits = 0;
        std::int32_t accepted = 0;
    };
    PickingCounters& GetPickingCounters() { return m_picking; }
    const shared_ptr<RegionChunkMap>& GetSubstitutions() const { return m_substitutions; }
    const shared_ptr<RegionChunkGrid>& GetChunkGrid() const { return m_chunkGrid; }
    std::int32_t GetMapSetKind() const { return m_mapSetKind; }
    std::vector<ChangedArea>& GetChangedAreas() { return m_changedAreas; }
    std::vector<shared_ptr<SceneObject>>& GetFrameObjects() { return m_frameObjects; }
    WorldInstanceHolder* GetHolder() const { return m_context.holder; }
    std::int32_t CountLoadedSquares() const;
    // The ground and tile-flag queries over this world's squares.
    WorldGround& GetGround() { return m_ground; }
    // The objects of the world's object map that carry a tag, which the server's messages reach.
    TaggedObjectMap& GetTaggedObjects() { return m_taggedObjects; }
    std::vector<shared_ptr<TaggedWorldObject>> FindObjectsByTag(std::uint16_t tag) const
    {
        return m_taggedObjects.FindByTag(tag);
    }

private:
    // Two subtractions and four bounds tests; null outside the grid.
    SquareSlot* FindSlot(std::int32_t x, std::int32_t z)
    {
        const std::int64_t column = static_cast<std::int64_t>(x) - m_minX;
        const std::int64_t row = static_cast<std::int64_t>(z) - m_minZ;
        if (column < 0 || row < 0 || column >= static_cast<std::int64_t>(m_grid.size()))
            return nullptr;
        std::vector<SquareSlot>& slots = m_grid[static_cast<std::size_t>(column)];
        return row < static_cast<std::int64_t>(slots.size()) ? &slots[static_cast<std::size_t>(row)] : nullptr;
    }
    const LoadResult& RequestSlot(SquareSlot& slot, const WantedSquare& entry, const SquareUpdateArgs& args,
                                  bool focusChanged, std::int32_t lightingWait);
    // The chunk table of a square and the no-data value (RequestSquare step 2); Pending stops.
    const LoadResult& ChooseSource(std::int32_t x, std::int32_t z, shared_ptr<SquareChunkTable>& table, bool& noData);
    shared_ptr<SquareChunkTable> BuildFromSubstitute(const config::SquareZoneRecord* zone, std::int32_t x,
                                                     std::int32_t z);
    bool IsSubstitutable(std::int32_t x, std::int32_t z) const;
    // The loaded share (0-1) from the count of ready wanted squares.
    float ReadyFraction(std::size_t ready, std::int32_t lightingWait);

    WorldContext m_context;
    WorldRendererSide* m_renderer;
    shared_ptr<RegionChunkMap> m_substitutions;
    graphics::SceneRoot m_sceneRoot;
    // Before the squares and their entities, which hand their systems back to it as they go.
    WorldParticleSystems m_particles;
    math::Vector4 m_fogColour;
    std::int32_t m_minX;
    std::int32_t m_minZ;
    std::int32_t m_maxX;
    std::int32_t m_maxZ;
    std::int32_t m_wantedRect[4] = {};
    std::uint8_t m_allWantedBuilt = 0;
    FocusStage m_focusStage = FocusStage::Squares;
    std::vector<WantedSquare> m_wanted;
    std::int32_t m_width = 0;
    std::int32_t m_depth = 0;
    std::int32_t m_larger = 0;
    std::vector<std::vector<SquareSlot>> m_grid;
    std::uint64_t m_slotGeneration = 1;
    shared_ptr<MapSquare> m_focusSquare;
    std::int32_t m_focusSquareX = 0;
    std::int32_t m_focusSquareZ = 0;
    std::int32_t m_focusCellX = -1;
    std::int32_t m_focusCellZ = -1;
    std::uint8_t m_squareDisplayOption = 1;
    shared_ptr<RegionChunkGrid> m_chunkGrid;
    std::int32_t m_mapSetKind;
    std::vector<ChangedArea> m_changedAreas;
    std::uint64_t m_loadFlags = 0;
    std::vector<shared_ptr<SceneObject>> m_frameObjects;
    std::unordered_multimap<std::int32_t, shared_ptr<KeyedWorldObject>> m_keyedObjects;
    std::vector<shared_ptr<KeyedWorldObject>> m_deferredReleases;
    std::vector<math::AABB> m_removedLightBoxes;
    std::vector<shared_ptr<MapSquare>> m_focusUpdateHandles;
    std::int32_t m_drawDistances[kDrawDistanceSettings] = {0x4000, 0x8000, 0xc000, 0x10000, 0x10000};
    // Their squares (exact in floats), for the detail level without a root.
    float m_squaredDrawDistances[kDrawDistanceSettings] = {16384.0f * 16384.0f, 32768.0f * 32768.0f,
                                                           49152.0f * 49152.0f, 65536.0f * 65536.0f,
                                                           65536.0f * 65536.0f};
    std::uint8_t m_drawDistanceSetting = 0;
    std::uint8_t m_forcedDetailLevel = 5;
    std::uint8_t m_rebuildWanted = 0;
    float m_brightnessOffset = 0.0f;
    float m_viewFadeFactor = 1.0f;
    ViewerValues m_viewer;
    math::Frustum m_viewFrustum;
    bool m_hasViewFrustum = false;
    PickingCounters m_picking;
    FramePreparation m_frame;
    RoofGrid m_roofs;
    SquareLightProbeQueue m_probes;
    SquareLightMap m_lightMap;
    std::int32_t m_lightStamp = 0;
    // The squares the last scenery tick stepped (count, focus square x, z), for the log.
    std::array<std::int32_t, 3> m_sceneryTickArea{-1, 0, 0};
    std::uint64_t m_lastLightMs = 0;
    bool m_drawnOnce = false;
    std::int32_t m_drawnLevelLimit = 4;
    std::int32_t m_drawnViewLevel = 0;
    math::Vector3 m_viewPosition;
    WorldGround m_ground{*this};
    TaggedObjectMap m_taggedObjects;
};

}  // namespace kor::game
