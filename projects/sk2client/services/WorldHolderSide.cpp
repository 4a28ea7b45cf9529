#include "sk2client/services/WorldHolderSide.h"

#include "content/assets/AssetWorkerPool.h"
#include "content/kx5/Kx5ContentClient.h"
#include "core/log/Logger.h"
#include "game/forgeline5/world/TerrainBuildTask.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "game/forgeline5/world/scene/SceneNode.h"
#include "hal/input/MillisecondClock.h"
#include "hal/render/RenderDevice.h"
#include "sk2client/services/AssetJobsPart.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/ShellHost.h"

#include <mutex>
#include <unordered_map>

namespace kor {
namespace {

// The zone records of the definition manager the host holds at the time of asking.
class HostZoneSource final : public game::SquareZoneSource {
public:
    explicit HostZoneSource(ShellHost& host) : m_host(host) {}
    const LoadResult& GetSquare(shared_ptr<config::SquareZoneRecord>& out, std::uint32_t x, std::uint32_t z) override
    {
        DefinitionManagerPart* part = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        return game::DefinitionZoneSource(part ? part->GetManager() : nullptr).GetSquare(out, x, z);
    }

private:
    ShellHost& m_host;
};

// The squares' load step until square loading exists: each square gets its terrain entity, whose
// build runs on the program's asset pool; the square is built once its terrain is. Logs each
// square's levels, triangles, water bodies and build time (on the host's frame clock). Main thread.
class TerrainOnlyStep final : public game::SquareLoadStep {
public:
    explicit TerrainOnlyStep(ShellHost& host) : m_host(host), m_clock(host.GetFrameClock()) {}

    std::int32_t Update(game::MapSquare& square, const game::SquareUpdateArgs& args) override
    {
        auto* jobs = m_host.PartAs<AssetJobsPart>(ClientPart::AssetWorkerPool);
        if (!jobs)
            return 1;
        game::MapSquareTerrain* terrain = square.GetTerrain();
        if (!terrain) {
            game::MapSquareTerrainInput input;
            input.squareX = square.GetSquareX();
            input.squareZ = square.GetSquareZ();
            input.chunkMap = square.GetChunkTable();
            auto made = std::make_unique<game::MapSquareTerrain>(graphics::SceneNode::Create(0), square.GetOwnerWorld(),
                                                                 input, &game::TerrainMaterialSide::Null());
            terrain = made.get();
            terrain->SetTargetLoadState(square.GetTargetLoadState());
            square.SetTerrain(std::move(made));
            m_started[&square] = m_clock.NowMilliseconds();
        }
        if (!terrain->IsLoadReady()) {
            auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
            if (!terrain->ScheduleBuild(jobs->GetPool(), static_cast<std::int32_t>(args.priority),
                                        definitions ? definitions->GetManager() : nullptr))
                return 1;
            terrain->SetLoadState(terrain->GetTargetLoadState());
            Report(square, *terrain);
        }
        square.SetLoadState(square.GetTargetLoadState());
        return 0;
    }

    void Unload(game::MapSquare& square) override
    {
        m_started.erase(&square);
        square.SetTerrain(nullptr);
    }

    void OnChunkMapChanged(game::MapSquare& square, const shared_ptr<game::SquareChunkTable>& table, std::int32_t) override
    {
        square.SetChunkTable(table);
    }

private:
    void Report(game::MapSquare& square, const game::MapSquareTerrain& terrain)
    {
        const auto started = m_started.find(&square);
        const std::uint64_t ms = started == m_started.end() ? 0 : m_clock.NowMilliseconds() - started->second;
        if (started != m_started.end())
            m_started.erase(started);
        std::int32_t levels = 0;
        std::size_t triangles = 0;
        for (std::int32_t level = 0; level < 4; ++level)
            if (const auto& geometry = terrain.GetLevelGeometry(level)) {
                ++levels;
                triangles += geometry->vertices.size() / 3;
            }
        core::Logger::Get().Write("terrain (" + std::to_string(square.GetSquareX()) + ", " +
                                      std::to_string(square.GetSquareZ()) + "): " +
                                      (terrain.IsFlat() ? std::string("flat") : std::to_string(levels) + (levels == 1 ? " level" : " levels")) +
                                      ", " + std::to_string(triangles) + " triangles, " +
                                      std::to_string(terrain.GetWaterBodies().size()) + " water bodies, " +
                                      std::to_string(ms) + " ms",
                                  kLogInfo);
    }

    ShellHost& m_host;
    const hal::MillisecondClock& m_clock;
    // The frame time each square's terrain was made at.
    std::unordered_map<const game::MapSquare*, std::uint64_t> m_started;
};

// The current world's terrain tile flags, for the roof search: the context is made once for all
// the holder's worlds, each of which has its own ground. -1 (no bits) without a world.
class CurrentWorldTileFlags final : public game::WorldTileFlags {
public:
    void SetHolder(const game::WorldInstanceHolder* holder) { m_holder = holder; }
    std::int32_t GetTileFlags(std::int32_t level, std::int32_t tileX, std::int32_t tileZ) const override
    {
        game::World* world = m_holder ? m_holder->GetCurrentWorld() : nullptr;
        return world ? world->GetGround().GetTileFlags(level, tileX, tileZ) : -1;
    }

private:
    const game::WorldInstanceHolder* m_holder = nullptr;
};

// The loaded region as reports read it from any thread.
class RegionRecord {
public:
    void Set(std::optional<LoadedRegion> region)
    {
        std::lock_guard lock(m_mutex);
        m_region = region;
    }
    std::optional<LoadedRegion> Get()
    {
        std::lock_guard lock(m_mutex);
        return m_region;
    }

private:
    std::mutex m_mutex;
    std::optional<LoadedRegion> m_region;
};

RegionRecord& LoadedRegionRecord()
{
    static RegionRecord record;
    return record;
}

class ProgramWorldHolder final : public WorldHolderSide {
public:
    explicit ProgramWorldHolder(ShellHost& host)
        : m_zones(host), m_step(host), m_holder(MakeContext(host), render::RenderDevice::Get())
    {
        m_tileFlags.SetHolder(&m_holder);
        CurrentHolder() = this;
    }
    ~ProgramWorldHolder() override
    {
        if (CurrentHolder() == this)
            CurrentHolder() = nullptr;
        LoadedRegionRecord().Set(std::nullopt);
    }

    // The live part, for the services' reset.
    static ProgramWorldHolder*& CurrentHolder()
    {
        static ProgramWorldHolder* holder = nullptr;
        return holder;
    }

    game::WorldInstanceHolder& GetHolder() override { return m_holder; }

    bool HasCurrentWorld() const override { return m_holder.GetCurrentWorld() != nullptr; }
    std::int32_t GetLargestDistanceClass() const override
    {
        const game::World* world = m_holder.GetCurrentWorld();
        return world ? world->GetDrawDistanceSetting() : m_holder.GetDrawDistanceSetting();
    }
    void SetDistanceClass(std::int32_t distanceClass) override
    {
        const auto setting = static_cast<std::uint8_t>(distanceClass >= 0 && distanceClass <= 4 ? distanceClass : 0);
        m_holder.SetDrawDistanceSetting(setting);
        if (game::World* world = m_holder.GetCurrentWorld()) {
            world->SetDrawDistanceSetting(setting);
            world->SetRebuildWanted();
        }
    }
    // The current environment record's fog far cap and density code.
    std::optional<WorldEnvironment> GetEnvironment() const override
    {
        game::World* world = m_holder.GetCurrentWorld();
        const game::EnvironmentSettings* current = world ? world->GetFramePreparation().GetCurrent().Get() : nullptr;
        if (!current)
            return std::nullopt;
        return WorldEnvironment{current->fog.farCap, static_cast<float>(current->fog.densityCode)};
    }
    void ResetInstances() override
    {
        m_holder.Reset();
        LoadedRegionRecord().Set(std::nullopt);
    }
    void SetBrightnessOffset(float offset) override
    {
        m_holder.SetBrightnessOffset(offset);
        if (game::World* world = m_holder.GetCurrentWorld())
            world->SetBrightness(offset);
    }
    // Highlights, cached nodes and shadow casters belong to the renderer's world side, which has
    // nothing to act on yet.
    void SetHighlightsEnabled(bool) override {}
    void ClearCachedNodes() override {}
    void RequeueLightProbes() override
    {
        if (game::World* world = m_holder.GetCurrentWorld())
            world->RequeueLightProbes();
    }
    std::int32_t GetLoadedSquareCount() const override
    {
        const game::World* world = m_holder.GetCurrentWorld();
        return world ? world->CountLoadedSquares() : 0;
    }
    void ReleaseShadowCaster(std::int32_t, std::int32_t) override {}
    bool AreWantedSquaresComplete() const override
    {
        game::World* world = m_holder.GetCurrentWorld();
        if (!world)
            return true;
        for (const game::WantedSquare& entry : world->GetWantedList()) {
            const game::SquareSlot& slot = world->GetSquareSlot(entry.x, entry.z);
            const game::MapSquareTerrain* terrain = slot.square ? slot.square->GetTerrain() : nullptr;
            if (!terrain || !terrain->IsLoadReady())
                return false;
        }
        return true;
    }

    void PublishRegion() override
    {
        const game::World* world = m_holder.GetCurrentWorld();
        if (!world) {
            LoadedRegionRecord().Set(std::nullopt);
            return;
        }
        LoadedRegionRecord().Set(LoadedRegion{world->GetMinX(), world->GetMinZ(), world->GetMaxX(), world->GetMaxZ()});
    }

private:
    game::WorldContext MakeContext(ShellHost& host)
    {
        game::WorldContext context;
        context.content = GetContentClient();
        context.zones = &m_zones;
        context.clock = [&clock = host.GetFrameClock()] { return clock.NowMilliseconds(); };
        context.loadStep = &m_step;
        context.tileFlags = &m_tileFlags;
        return context;
    }

    HostZoneSource m_zones;
    TerrainOnlyStep m_step;
    CurrentWorldTileFlags m_tileFlags;
    game::WorldInstanceHolder m_holder;
};

class ProgramWorldServices final : public WorldServices {
public:
    SubsystemHandle Create(ClientPart) override { return std::make_unique<GameSubsystem>(); }
    SubsystemHandle CreateOwned(ClientPart part, const PartOwner& owner) override
    {
        if (part != ClientPart::WorldHolder)
            return Create(part);
        return MakeWorldHolderPart(owner.host);
    }
    std::optional<LoadedRegion> GetLoadedRegion() override { return LoadedRegionRecord().Get(); }
    void ResetWorldHolder() override
    {
        if (ProgramWorldHolder* holder = ProgramWorldHolder::CurrentHolder())
            holder->ResetInstances();
    }
};

}  // namespace

std::unique_ptr<WorldHolderSide> MakeWorldHolderPart(ShellHost& host)
{
    return std::make_unique<ProgramWorldHolder>(host);
}

game::WorldMapAreaList* GetProgramWorldMapAreas()
{
    ProgramWorldHolder* holder = ProgramWorldHolder::CurrentHolder();
    return holder ? &holder->GetHolder().GetMapAreas() : nullptr;
}

WorldServices& GetWorldHolderServices()
{
    static ProgramWorldServices services;
    return services;
}

}  // namespace kor
