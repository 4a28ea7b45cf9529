#pragma once

#include "game/forgeline5/config/WorldQueries.h"
#include "game/forgeline5/world/SceneryContainer.h"
#include "game/forgeline5/world/SquareLoader.h"

#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <tuple>
#include <vector>

namespace kor::graphics {
class Model;
}

namespace kor::game::testing {

// Tile flags by (level, world tile x, z); other tiles answer the default.
class FlagTable final : public WorldTileFlags {
public:
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const override;
    void Set(std::int32_t level, std::int32_t tileX, std::int32_t tileZ, std::int32_t flags)
    {
        tiles[{level, tileX, tileZ}] = flags;
    }
    // Every tile of [x0, x1] x [z0, z1] of a level.
    void Fill(std::int32_t level, std::int32_t x0, std::int32_t z0, std::int32_t x1, std::int32_t z1,
              std::int32_t flags);

    std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::int32_t> tiles;
    std::int32_t fallback = 0;
    mutable std::int32_t asked = 0;
};

// A placement in a square with its definition.
shared_ptr<SceneryPlacement> MakePlacement(std::int32_t id, std::int32_t tileX, std::int32_t tileZ, std::uint8_t shape,
                                           SceneryPlacementDefinition definition = {}, std::int32_t level = 0,
                                           std::uint8_t rotation = 0);

// A ready merged model of one level whose primitive holds a flat triangle (about 200 units wide,
// at y 0) around each point, drawn under its key.
shared_ptr<graphics::Model> KeyedTrianglesModel(const std::vector<std::pair<std::int32_t, math::Vector3>>& triangles);

// A location change in world tiles.
LocationChange MakeLocationChange(std::int32_t kind, std::int32_t id, std::int32_t tileX, std::int32_t tileZ,
                                  std::uint8_t shape, std::int32_t level = 0);

// A terrain whose build finishes on the given call of ScheduleBuild (its materials ready after
// materialCalls more checks); counts the builds started.
class DelayedTerrain final : public MapSquareTerrain {
public:
    DelayedTerrain(graphics::SceneNode* node, shared_ptr<WorldServices> world, const MapSquareTerrainInput& input,
                   std::int32_t buildCalls)
        : MapSquareTerrain(node, std::move(world), input), m_buildCalls(buildCalls)
    {
    }
    bool ScheduleBuild(AssetWorkerPool&, std::int32_t, config::DefinitionManager*) override
    {
        ++scheduled;
        return scheduled >= m_buildCalls;
    }
    bool AreMaterialsReady() const override { return materialChecks++ >= materialCalls; }

    std::int32_t scheduled = 0;
    std::int32_t materialCalls = 0;
    mutable std::int32_t materialChecks = 0;

private:
    std::int32_t m_buildCalls;
};

// The square's content with scripted delays (in calls of each step): the content request, the
// water block and the placements; then the placements given. Records the light calls.
class ScriptedContentSide final : public SquareContentSide {
public:
    shared_ptr<SquareContentRequest> CreateRequest(MapSquare& square) override;
    const LoadResult& LoadWaterBlock(MapSquare& square) override;
    bool BuildLocations(MapSquare& square, std::vector<shared_ptr<SceneryPlacement>>& out) override;
    bool UpdateLights(MapSquare& square, std::uint8_t target) override;
    void ReleaseLights(MapSquare&) override { ++lightReleases; }
    void ReleaseLightSet(MapSquare&) override { ++lightSetReleases; }

    std::int32_t requestDelay = 0;
    std::int32_t waterDelay = 0;
    std::int32_t locationDelay = 0;
    std::vector<shared_ptr<SceneryPlacement>> placements;
    std::int32_t requestsMade = 0;
    std::int32_t lightReleases = 0;
    std::int32_t lightSetReleases = 0;
    std::int32_t locationBuilds = 0;
    // Calls so far per square key x << 16 | z.
    std::map<std::uint32_t, std::int32_t> waterCalls;
    std::map<std::uint32_t, std::int32_t> locationCalls;
};

// A group task entity whose instances are scripted placements (world tiles); records hides and
// changes taken.
class FakeGroupEntity : public SceneryGroupEntity {
public:
    explicit FakeGroupEntity(shared_ptr<WorldServices> world);
    bool ApplyToInstance(const SceneryPlacement& change) override;
    bool HideInstance(const SceneryPlacement& change) override;
    SceneryEntity* FindInstance(const SceneryPlacement& change) override;
    void RestoreInstances(std::int32_t level, std::int32_t x0, std::int32_t z0, std::int32_t x1,
                          std::int32_t z1) override;

    // Instances with their hidden flag.
    std::vector<std::pair<SceneryPlacement, bool>> instances;
    std::vector<std::string> calls;
};

// Group tasks made on request and finished by the test; records the groups prepared and started.
class ScriptedGroupSide final : public SceneryGroupSide {
public:
    bool PrepareEntries(SceneryContainer& container, std::int32_t group) override;
    shared_ptr<SceneryGroupTask> StartTask(SceneryContainer& container, std::int32_t group,
                                           std::uint32_t priority) override;

    bool ready = true;
    std::vector<shared_ptr<SceneryGroupTask>> tasks;
    std::vector<std::string> calls;
};

}  // namespace kor::game::testing
