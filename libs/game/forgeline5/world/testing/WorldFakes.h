#pragma once

#include "game/forgeline5/config/SquareZoneList.h"
#include "game/forgeline5/entities/WorldServices.h"
#include "game/forgeline5/entities/testing/RootedWorld.h"
#include "game/forgeline5/world/MapSquare.h"
#include "game/forgeline5/world/SquareLoadStep.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/WorldParticles.h"
#include "game/forgeline5/world/WorldSides.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "game/forgeline5/world/testing/RegionRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kor::game::testing {

// The world side scenery reaches for its particle effects: a scene root and the particle systems.
struct ParticleWorldServices final : SceneRootWorld {
    WorldParticleSystems* GetParticleSystems() override { return &particles; }
    WorldParticleSystems particles;
};

// A terrain whose heights are scripted: every offset of a level answers that level's height.
class ScriptedTerrain final : public MapSquareTerrain {
public:
    ScriptedTerrain(graphics::SceneNode* node, shared_ptr<WorldServices> world) : MapSquareTerrain(node, std::move(world)) {}
    const LoadResult& GetGroundHeight(std::int32_t& out, std::int32_t level, std::int32_t, std::int32_t, bool,
                                      std::int32_t) override
    {
        out = static_cast<std::uint32_t>(level) < 4 ? heights[level] : -1;
        return out == -1 ? LoadResult::Pending() : LoadResult::Ready();
    }
    std::int32_t heights[4] = {-1, -1, -1, -1};
};

// A square load step with scripted answers: each square answers its code (the default for squares
// without one; 0 = built), and a built square reaches its target with a ready terrain when asked.
// Records every call as "update x,z", "unload x,z" or "chunks x,z mode".
class ScriptedSquareStep final : public SquareLoadStep {
public:
    std::int32_t Update(MapSquare& square, const SquareUpdateArgs& args) override;
    void Unload(MapSquare& square) override;
    void OnChunkMapChanged(MapSquare& square, const shared_ptr<SquareChunkTable>& table, std::int32_t mode) override;

    std::int32_t defaultCode = 0;
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> codes;
    // Built squares get a ready terrain (heights of level n: 100 x (n + 1)), except those listed.
    bool buildTerrain = true;
    std::set<std::pair<std::int32_t, std::int32_t>> withoutTerrain;
    // When set, makes the built squares' terrains in place of scripted ones (ready at 0).
    std::function<std::unique_ptr<MapSquareTerrain>(MapSquare&)> makeTerrain;
    std::vector<std::string> calls;
    // When set, calls go to this log too (one log shared with the renderer side shows the order).
    std::vector<std::string>* sharedLog = nullptr;
    std::vector<SquareUpdateArgs> updates;

private:
    void Record(std::string call);
};

// The renderer's side as a call log ("draw lists", "sky", "probe queue", "point lights",
// "lighting", "probe x,z"), with a settable probe feature and backlog.
class RecordingRendererSide final : public WorldRendererSide {
public:
    bool IsLightProbeFeatureOn() const override { return probes; }
    void QueueSquareLightProbes(std::uint8_t x, std::uint8_t z) override;
    std::size_t GetLightProbeBacklog() const override { return backlog; }
    void ClearDrawLists() override { Record("draw lists"); }
    void DropSky() override { Record("sky"); }
    void ClearLightProbeQueue() override { Record("probe queue"); }
    void ClearPointLights() override { Record("point lights"); }
    void ReleaseLightingEnvironment() override { Record("lighting"); }

    bool probes = false;
    std::size_t backlog = 0;
    std::vector<std::string> calls;
    std::vector<std::string>* sharedLog = nullptr;

private:
    void Record(std::string call);
};

// Zone records by square: Pending, Failed or Ready with a record; Failed for squares not listed.
class FakeZoneSource final : public SquareZoneSource {
public:
    const LoadResult& GetSquare(shared_ptr<config::SquareZoneRecord>& out, std::uint32_t x, std::uint32_t z) override;
    // A Ready record whose chunks all carry zone and whose whole-square id is whole.
    void SetReady(std::int32_t x, std::int32_t z, std::int32_t zone, std::int32_t whole);
    void SetResult(std::int32_t x, std::int32_t z, const LoadResult& result);

    std::map<std::pair<std::int32_t, std::int32_t>, std::pair<const LoadResult*, shared_ptr<config::SquareZoneRecord>>>
        squares;
    std::int32_t asked = 0;
};

// A map set's substitution table decoded from its opcodes (RegionRecords.h).
shared_ptr<RegionChunkMap> MakeSubstitutionTable(std::uint32_t key, const std::vector<SubstituteSquare>& squares,
                                                 const std::vector<ChunkOverride>& chunks = {});

// The holder's draws as a log: "face <code>" for a world view (0 for the game view's own camera)
// and "empty <code>" for the empty view, with the world views' requests kept; DrawView answers
// drawn.
class RecordingViewSide final : public WorldViewSide {
public:
    bool DrawView(World&, const WorldViewRequest& request) override
    {
        requests.push_back(request);
        calls.push_back("face " + std::to_string(request.faceCode));
        return drawn;
    }
    void DrawEmptyView(const WorldViewRequest& request) override
    {
        calls.push_back("empty " + std::to_string(request.faceCode));
    }
    bool drawn = true;
    std::vector<WorldViewRequest> requests;
    std::vector<std::string> calls;
};

}  // namespace kor::game::testing
