#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/SquareLoadStep.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kor {
class AssetWorkerPool;
class Kx5Client;
}
namespace kor::config {
class DefinitionManager;
}

namespace kor::game {

class TerrainMaterialSide;
class World;

// A square's request for its stored content (the area environment of the square or of each source
// square): Ready once everything is held.
class SquareContentRequest {
public:
    virtual ~SquareContentRequest() = default;
    virtual bool HasResult() const = 0;
    virtual const LoadResult& Load(Kx5Client* content) = 0;
};

// What square loading asks of the square's stored content beyond its terrain: the content request,
// the water block (environment zones and water volumes), the placements of the scenery and the
// square's point lights. The null side has nothing: no placements, no lights, no zones, the default
// environment. Main thread.
class SquareContentSide {
public:
    virtual ~SquareContentSide() = default;
    // Empty: the square needs no request.
    virtual shared_ptr<SquareContentRequest> CreateRequest(MapSquare&) { return {}; }
    // Pending holds the square back (code 1).
    virtual const LoadResult& LoadWaterBlock(MapSquare&) { return LoadResult::Ready(); }
    virtual shared_ptr<const std::vector<WaterVolume>> GetWaterVolumes(const MapSquare&) { return {}; }
    virtual std::int32_t GetWaterEnvironmentId(const MapSquare&) { return -1; }
    // A terrain with water patches whose square has no zone gets one from the default environment.
    virtual void AddDefaultWaterEnvironment(MapSquare&) {}
    // Fills out with the square's placements (moved through its chunk table); false while waiting.
    virtual bool BuildLocations(MapSquare&, std::vector<shared_ptr<SceneryPlacement>>&) { return true; }
    // The square's light set toward the target; false while not done.
    virtual bool UpdateLights(MapSquare&, std::uint8_t) { return true; }
    // The square's lights lose their owners and finish.
    virtual void ReleaseLights(MapSquare&) {}
    // The light set's renderer registration and lights go.
    virtual void ReleaseLightSet(MapSquare&) {}

    static SquareContentSide& Null();
};

class ZoneEnvironmentSource;
class SceneryDefinitionSource;

// The content side of squares read so far: each square's content request loads its area
// environment (its own file, or each source square's for a square of a region map); its
// environment zones are its water block (Pending until the zone files and their environments are
// in); a square with water patches and no zone gets one from the default environment; its
// placements come from its placement files (through its chunk table) once their definitions are
// known (none without definitions); its point lights from its light file (through its chunk
// table), shared with the world's light map and its neighbours.
class ZoneContentSide : public SquareContentSide {
public:
    shared_ptr<SquareContentRequest> CreateRequest(MapSquare& square) override;
    ZoneContentSide(Kx5Client* content, ZoneEnvironmentSource* environments)
        : m_content(content), m_environments(environments)
    {
    }
    const LoadResult& LoadWaterBlock(MapSquare& square) override;
    // The square's zones as its water volumes: centre, size, orientation, environment and flow.
    shared_ptr<const std::vector<WaterVolume>> GetWaterVolumes(const MapSquare& square) override;
    // The environment of the square's water outside every zone: its zones' default environment
    // (-1 without one).
    std::int32_t GetWaterEnvironmentId(const MapSquare& square) override;
    void AddDefaultWaterEnvironment(MapSquare& square) override;
    bool BuildLocations(MapSquare& square, std::vector<shared_ptr<SceneryPlacement>>& out) override;
    bool UpdateLights(MapSquare& square, std::uint8_t target) override;
    void ReleaseLightSet(MapSquare& square) override;
    // Told once each time a square's own lights are made.
    void SetLightsLoaded(std::function<void(MapSquare&)> onLoaded) { m_onLightsLoaded = std::move(onLoaded); }
    void SetContent(Kx5Client* content) { m_content = content; }
    void SetPlacementDefinitions(SceneryDefinitionSource* definitions) { m_placementDefinitions = definitions; }

private:
    Kx5Client* m_content;
    ZoneEnvironmentSource* m_environments;
    SceneryDefinitionSource* m_placementDefinitions = nullptr;
    std::function<void(MapSquare&)> m_onLightsLoaded;
};

// The services the load step works with; every member may be null (no content, no manager, no
// asset pool: terrains are not built; the null content side).
struct SquareLoaderContext {
    Kx5Client* content = nullptr;
    config::DefinitionManager* definitions = nullptr;
    AssetWorkerPool* jobs = nullptr;
    TerrainMaterialSide* materials = nullptr;
    SquareContentSide* contentSide = nullptr;
    SceneryServices scenery;
    // Makes a square's terrain (the real one when empty).
    std::function<std::unique_ptr<MapSquareTerrain>(MapSquare&, graphics::SceneNode*, const MapSquareTerrainInput&)>
        makeTerrain;
    // Told once each time a square reaches its target.
    std::function<void(MapSquare&)> onSquareDone;
};

// The detail settings of a world that place the scenery containers.
struct SquareDetailSettings {
    std::int32_t drawDistances[5] = {0x4000, 0x8000, 0xc000, 0x10000, 0x10000};
    std::uint8_t drawDistanceSetting = 4;
    std::uint8_t forcedLevel = 5;
    bool allWantedBuilt = true;
};

// The square load step: brings a square to the detail level its world asks for, one bounded step a
// call (content request, water block, terrain build, light set, placements and scenery containers),
// and keeps it there; unloads it and reloads it after a chunk-map change. Codes: 0 done, 1 waiting
// for a definition or the water block, 2 terrain or content loading, 3 the square's own level still
// advancing. Main thread.
class SquareLoader final : public SquareLoadStep {
public:
    explicit SquareLoader(SquareLoaderContext context);

    std::int32_t Update(MapSquare& square, const SquareUpdateArgs& args) override;
    void Unload(MapSquare& square) override;
    // Mode 0 drops only the containers whose chunks changed; any other mode drops all.
    void OnChunkMapChanged(MapSquare& square, const shared_ptr<SquareChunkTable>& table, std::int32_t mode) override;

    std::int32_t LoadTerrain(MapSquare& square, std::uint8_t target, std::uint32_t priority);
    bool LoadContent(MapSquare& square, const SquareUpdateArgs& args, std::uint8_t target,
                     const SquareDetailSettings& settings);
    void UpdateCellTargets(MapSquare& square, std::int32_t perSide, const SquareUpdateArgs& args,
                           const SquareDetailSettings& settings);
    void UnloadContent(MapSquare& square);
    void ReleaseLights(MapSquare& square);

    static SquareDetailSettings GetSettings(const MapSquare& square);
    SquareLoaderContext& GetContext() { return m_context; }

private:
    SquareContentSide& Side() const { return *m_context.contentSide; }
    std::unique_ptr<MapSquareTerrain> MakeTerrain(MapSquare& square, std::uint8_t target);
    static void DropContainer(MapSquare::ContainerSlot& slot);

    SquareLoaderContext m_context;
};

}  // namespace kor::game
