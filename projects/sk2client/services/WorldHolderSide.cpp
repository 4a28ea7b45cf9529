#include "sk2client/services/WorldHolderSide.h"

#include "content/kx5/Kx5ContentClient.h"
#include "core/Time.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "hal/render/RenderDevice.h"
#include "sk2client/services/ContentClientServices.h"
#include "sk2client/services/ShellHost.h"

#include <mutex>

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
        : m_zones(host), m_holder(MakeContext(), render::RenderDevice::Get())
    {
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
    game::WorldContext MakeContext()
    {
        game::WorldContext context;
        context.content = GetContentClient();
        context.zones = &m_zones;
        context.clock = [] { return GetMilliseconds(); };
        return context;
    }

    HostZoneSource m_zones;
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

WorldServices& GetWorldHolderServices()
{
    static ProgramWorldServices services;
    return services;
}

}  // namespace kor
