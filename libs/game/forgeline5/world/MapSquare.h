#pragma once

#include "content/kx5/LoadResult.h"
#include "core/ObjectPool.h"
#include "game/forgeline5/config/LocationChange.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/world/MapSquareTerrain.h"
#include "game/forgeline5/world/SquareChunkTable.h"
#include "game/forgeline5/world/SquareEnvironment.h"
#include "game/forgeline5/world/SquareLightingTransition.h"
#include "game/forgeline5/world/SquareLoadStep.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kor::game {

class SceneryContainer;
class SquareContentRequest;
class SceneryPlacementLoader;
class SquareLightSet;
class SquareEnvironmentZones;

// The record of one loaded map square (kind 10): its chunk table, terrain (and the previous one
// while a rebuild runs), scenery containers and ambient lighting, and the accessors through which
// the game reads it (ground height, tile occupancy, scenery cells). The world creates it in a pool
// slot and keeps it in its grid; the square load step fills it. Main thread.
class MapSquare final : public Entity {
public:
    static constexpr std::int32_t kSquareUnits = 0x8000;
    static constexpr std::int32_t kTiles = 64;
    using ContainerSlot = std::unique_ptr<SceneryContainer>;
    using ContainerGrid = std::vector<std::vector<ContainerSlot>>;

    // table may be empty (the square reads its own stored data); step may be null (nothing is built).
    MapSquare(graphics::SceneNode* node, shared_ptr<WorldServices> world, std::uint32_t squareX,
              std::uint32_t squareZ, shared_ptr<SquareChunkTable> table, SquareLoadStep* step);
    ~MapSquare() override;

    // Only the square's children are drawn.
    bool IsDrawable() const override { return false; }
    void ReleaseFromWorld() override { Unload(); }

    // The load step (Part of square loading); without a step the square stays unbuilt (1).
    std::int32_t Update(const SquareUpdateArgs& args);
    void Unload();
    void OnChunkMapChanged(const shared_ptr<SquareChunkTable>& table, std::int32_t mode);

    // From the ready terrain, else the ready previous terrain (its -1 is Pending), else -1 Pending.
    const LoadResult& GetGroundHeight(std::int32_t& out, std::int32_t level, std::int32_t x, std::int32_t z,
                                      bool useWaterSurface, std::int32_t occupancyType) const;
    // Adds the offsets to the tiles of a rectangle (clipped to 0-63) of a level's occupancy: the
    // second only where the first is 0 or negative. Ignored without a terrain, on a level outside
    // 0-3 or with both offsets 0.
    void AddOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                      std::int32_t depth, std::int16_t first, std::int16_t second);
    void RemoveOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                         std::int32_t depth, std::int16_t first, std::int16_t second);
    // The container slot of a tile (cells of 8 tiles with a chunk table, 16 without); the shared
    // null slot outside the grid or for a negative offset.
    ContainerSlot* GetSceneryCell(std::int32_t tileX, std::int32_t tileZ);
    // Sizes the container grid (8 x 8 with a chunk table, 4 x 4 without) with empty slots.
    void CreateContainerGrid();

    std::uint32_t GetSquareX() const { return m_squareX; }
    std::uint32_t GetSquareZ() const { return m_squareZ; }
    const shared_ptr<SquareChunkTable>& GetChunkTable() const { return m_chunkTable; }
    void SetChunkTable(shared_ptr<SquareChunkTable> table) { m_chunkTable = std::move(table); }

    MapSquareTerrain* GetTerrain() const { return m_terrain.get(); }
    MapSquareTerrain* GetPreviousTerrain() const { return m_previousTerrain.get(); }
    void SetTerrain(std::unique_ptr<MapSquareTerrain> terrain) { m_terrain = std::move(terrain); }
    // The current terrain becomes the previous one (the former previous one is destroyed).
    void MoveTerrainToPrevious();
    // A terrain's meshes go and its node leaves the square before the terrain is destroyed.
    static void DropTerrain(std::unique_ptr<MapSquareTerrain> terrain);
    // A node of the square's (terrain, scenery) leaves its parent, its subtree marked changed.
    static void DetachChild(graphics::SceneNode* node);
    // While the square has a terrain, it becomes the previous one (shown until its replacement is
    // ready; the former previous one is dropped) and the light probes wait to be queued again.
    void RetireTerrain();
    // The world's floor-blend option changed: the square takes it and builds its terrain again
    // with it (the terrain shown so far stays until the new one is ready; one still building
    // replaces the older one), starting over from nothing loaded.
    void RefreshTerrain(std::uint8_t floorBlend);

    // What the load step keeps per square: the placements of its scenery, its content requests
    // (the previous one answers until the current one holds a result), the container grid with its
    // flags and the active rectangle (first x, first z, end x, end z; ends exclusive).
    std::vector<shared_ptr<SceneryPlacement>>& GetLocations() { return m_locations; }
    // The reading of the square's placement files while it lasts.
    std::unique_ptr<SceneryPlacementLoader>& GetPlacementLoader() { return m_placementLoader; }
    // The square's point lights (made by the load step's content side; empty until then).
    std::unique_ptr<SquareLightSet>& GetLightSet() { return m_lightSet; }
    shared_ptr<SquareContentRequest>& GetContentRequest() { return m_contentRequest; }
    shared_ptr<SquareContentRequest>& GetPreviousContentRequest() { return m_previousContentRequest; }
    ContainerGrid& GetContainerGrid() { return m_containers; }
    // The square's environment zones (made by the load step's content side; empty until then).
    std::unique_ptr<SquareEnvironmentZones>& GetZones() { return m_zones; }
    const std::unique_ptr<SquareEnvironmentZones>& GetZones() const { return m_zones; }
    bool AreContainersCreated() const { return m_containersCreated != 0; }
    void SetContainersCreated(bool created) { m_containersCreated = created ? 1 : 0; }
    bool AreContainerTargetsDirty() const { return m_containerTargetsDirty != 0; }
    void SetContainerTargetsDirty(bool dirty) { m_containerTargetsDirty = dirty ? 1 : 0; }
    std::int32_t (&GetActiveContainers())[4] { return m_activeContainers; }
    bool HasFinestContainer() const { return m_hasFinestContainer != 0; }
    bool IsFinestReached() const { return m_finestReached != 0; }
    void SetPreviousTerrain(std::unique_ptr<MapSquareTerrain> terrain) { m_previousTerrain = std::move(terrain); }
    std::unique_ptr<MapSquareTerrain> TakeTerrain() { return std::move(m_terrain); }
    std::unique_ptr<MapSquareTerrain> TakePreviousTerrain() { return std::move(m_previousTerrain); }

    bool IsAllReady() const { return m_allReady != 0; }
    void SetAllReady(bool ready) { m_allReady = ready ? 1 : 0; }
    // Content cells at full detail exist and are not all loaded yet.
    bool IsStillBuilding() const { return m_hasFinestContainer && !m_finestReached; }
    void SetFinestContainerState(bool hasFinest, bool reached)
    {
        m_hasFinestContainer = hasFinest ? 1 : 0;
        m_finestReached = reached ? 1 : 0;
    }
    bool IsEmptySquare() const { return m_emptySquare != 0; }
    void SetEmptySquare(bool empty) { m_emptySquare = empty ? 1 : 0; }
    bool AreLightProbesQueued() const { return m_lightProbesQueued != 0; }
    void SetLightProbesQueued(bool queued) { m_lightProbesQueued = queued ? 1 : 0; }
    std::uint8_t GetSquareDetailStamp() const { return m_squareDetailStamp; }
    void SetSquareDetailStamp(std::uint8_t stamp) { m_squareDetailStamp = stamp; }
    // The square's scenery steps once per client tick: true for the first call with a tick, false
    // for another call with the same tick.
    bool TakeSceneryTick(std::int32_t tick);
    bool IsRefreshWanted() const { return m_refreshWanted != 0; }
    void SetRefreshWanted(bool wanted) { m_refreshWanted = wanted ? 1 : 0; }
    SquareLightingTransition& GetLighting() { return m_lighting; }
    SquareEnvironment& GetEnvironment() { return m_environment; }
    const SquareEnvironment& GetEnvironment() const { return m_environment; }

private:
    void ChangeOccupancy(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t width,
                         std::int32_t depth, std::int32_t first, std::int32_t second, std::int32_t sign);

    SquareLoadStep* m_step;
    std::uint8_t m_allReady = 0;
    std::uint32_t m_squareX;
    std::uint32_t m_squareZ;
    shared_ptr<SquareChunkTable> m_chunkTable;
    std::uint8_t m_hasFinestContainer = 0;
    std::uint8_t m_finestReached = 0;
    std::int32_t m_activeContainers[4] = {};
    std::uint8_t m_containerTargetsDirty = 1;
    std::unique_ptr<MapSquareTerrain> m_terrain;
    std::uint8_t m_squareDetailStamp = 1;
    std::uint8_t m_containersCreated = 0;
    std::vector<std::vector<ContainerSlot>> m_containers;
    std::unique_ptr<MapSquareTerrain> m_previousTerrain;
    std::optional<std::int32_t> m_sceneryTick;
    SquareLightingTransition m_lighting;
    SquareEnvironment m_environment;
    std::uint8_t m_emptySquare = 0;
    std::uint8_t m_lightProbesQueued = 0;
    std::uint8_t m_refreshWanted = 0;
    std::vector<shared_ptr<SceneryPlacement>> m_locations;
    shared_ptr<SquareContentRequest> m_contentRequest;
    shared_ptr<SquareContentRequest> m_previousContentRequest;
    std::unique_ptr<SquareEnvironmentZones> m_zones;
    std::unique_ptr<SceneryPlacementLoader> m_placementLoader;
    std::unique_ptr<SquareLightSet> m_lightSet;
};

}  // namespace kor::game

KOR_OBJECT_POOL_TRAITS(kor::game::MapSquare, 32, true);
