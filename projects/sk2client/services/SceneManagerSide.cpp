#include "sk2client/services/SceneManagerSide.h"

#include "core/log/Logger.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/SquareZoneList.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/WorldHolderSide.h"

#include <string>

namespace kor {
namespace {

constexpr std::int32_t kBusyPercent = 90;

class ProgramSceneManager final : public SceneManagerSide, private SceneManagerSides {
public:
    ProgramSceneManager(ShellHost& host, std::optional<TestRegion> region) : m_host(host), m_manager(*this, nullptr)
    {
        if (region)
            m_walk = std::make_unique<TestRegionWalk>(host, std::move(*region));
    }

    ClientSceneManager& GetManager() override { return m_manager; }
    const std::vector<RegionStepReport>& GetRegionReports() const override
    {
        static const std::vector<RegionStepReport> none;
        return m_walk ? m_walk->GetReports() : none;
    }

    void OnMainStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        SyncHolder();
        m_manager.OnMainStateChanged(oldState, newState);
        // A reset may have dropped the world: the loaded region follows.
        if (auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder))
            side->PublishRegion();
    }

    void Tick(std::uint32_t tickNumber, std::uint32_t frameNumber, bool lastTickOfFrame) override
    {
        SyncHolder();
        const std::uint64_t now = m_host.NowMs();
        m_frameSeconds = m_lastTickMs && now >= m_lastTickMs ? static_cast<float>(now - m_lastTickMs) / 1000.0f : 0.0f;
        m_lastTickMs = now;
        m_lastTickOfFrame = lastTickOfFrame;
        const bool walking = m_walk && m_host.GetMainState() != kSceneStateInGame;
        m_walkPosition = walking ? m_walk->BeginTick() : std::nullopt;
        m_manager.Tick(tickNumber, frameNumber, lastTickOfFrame);
        if (walking)
            m_walk->EndTick(m_manager.GetLoadedPercent(), lastTickOfFrame);
    }

    // The graphics rebuild's world reload needs the cameras, which do not exist yet.
    void LoadWorld() override {}
    bool IsWorldLoadingBusy() const override
    {
        const game::TilePosition& key = m_manager.GetZoneFocusKey();
        const bool complete = key.level != -1 && key.x != -1 && key.z != -1;
        return complete && m_manager.GetLoadedPercent() <= kBusyPercent;
    }
    // The loading-focus object's refresh: the zone focus with the tick's own frame flag.
    void RefreshLoadingFocus() override
    {
        SyncHolder();
        m_manager.StepZoneFocus(m_lastTickOfFrame);
    }
    void ResetLoadingFocus() override { m_manager.SetLoadingFocusKey({-1, 0, 0}); }
    // No cameras or scene views yet.
    std::optional<std::pair<std::int32_t, std::int32_t>> TakeCameraMove() override { return std::nullopt; }
    bool IsViewValid() const override { return false; }
    void RefreshView() override {}
    float GetViewFarDistance() override { return 0.0f; }
    void ResetWorldLoadProgress() override { m_manager.SetLoadedPercent(0); }

private:
    void SyncHolder()
    {
        auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
        m_manager.SetHolder(side ? &side->GetHolder() : nullptr);
    }

    // SceneManagerSides. Ground items, location changes, the animated-model list and the scene
    // tree's owners are not in the program yet: their steps have nothing to step.
    void ReleaseAnimatedModels() override {}
    float GetFrameSeconds() override { return m_frameSeconds; }
    void TickPlayers(std::uint32_t tick, bool lastTickOfFrame) override
    {
        if (auto* players = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots))
            players->TickPlayers(static_cast<std::int32_t>(tick), lastTickOfFrame);
    }
    void TickNpcs(std::uint32_t tick) override
    {
        if (auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap))
            npcs->TickNpcs(static_cast<std::int32_t>(tick));
    }
    void TickProjectiles(std::uint32_t tick, std::uint32_t) override
    {
        if (auto* projectiles = m_host.PartAs<ProjectilesPart>(ClientPart::Projectiles))
            projectiles->GetList().Tick(static_cast<std::int32_t>(tick), m_host.NowMs());
    }
    void TickGroundItems() override {}
    void TickSpotAnims(std::uint32_t tick) override
    {
        if (auto* spotAnims = m_host.PartAs<SpotAnimsPart>(ClientPart::SpotAnims))
            spotAnims->GetList().Tick(static_cast<std::int32_t>(tick));
    }
    void ApplyLocationChanges() override {}
    void TickHintsAndPaths() override
    {
        if (auto* hints = m_host.PartAs<HintSlotsPart>(ClientPart::FixedHolderA))
            hints->GetSlots().Tick();
        if (auto* paths = m_host.PartAs<TilePathSlotsPart>(ClientPart::FixedHolderB))
            paths->GetSlots().Tick();
    }
    void TickWorldMarkers() override
    {
        if (auto* markers = m_host.PartAs<WorldMarkersPart>(ClientPart::FadingObjects)) {
            markers->GetList().LoadModel();
            markers->GetList().RemoveFaded();
        }
    }
    void UpdateWorldScene(game::World&, std::uint32_t) override {}
    void FinishWorldTick(game::World&) override {}
    std::optional<SceneLocalPlayer> GetLocalPlayer() override
    {
        if (!m_walkPosition)
            return std::nullopt;
        SceneLocalPlayer player;
        player.position = *m_walkPosition;
        player.hasEntity = true;
        return player;
    }
    bool IsCameraFollowingEntity() override { return false; }
    bool IsRenderDeviceReady() override { return m_host.IsRenderContextUsable(); }
    std::int32_t GetMainState() override { return m_host.GetMainState(); }
    std::uint64_t NowMs() override { return m_host.NowMs(); }
    shared_ptr<game::Entity> GetNpcHandle(std::int32_t index) override
    {
        auto* npcs = m_host.PartAs<NpcListPart>(ClientPart::NpcMap);
        return npcs ? shared_ptr<game::Entity>(npcs->GetNpcList().Find(index)) : shared_ptr<game::Entity>();
    }
    shared_ptr<game::Entity> GetPlayerHandle(std::int32_t index) override
    {
        auto* players = m_host.PartAs<PlayerListPart>(ClientPart::PlayerSlots);
        return players ? shared_ptr<game::Entity>(players->GetPlayerList().Find(index)) : shared_ptr<game::Entity>();
    }
    bool IsCameraOptionOn() override { return false; }
    void RebuildCameras() override {}
    void RebaseAreas(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    const LoadResult& GetZoneValue(shared_ptr<game::RegionChunkMap>& out, const game::TilePosition& key) override
    {
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
        if (!manager || manager->GetState() != config::DefinitionManager::kLoaded)
            return LoadResult::Pending();
        auto* zones = dynamic_cast<config::SquareZoneList*>(manager->GetList(kMapSetConfigType));
        return zones ? zones->GetZoneValue(out, key) : LoadResult::Failed();
    }
    void OnLoadingStarted(std::int32_t percent) override
    {
        core::Logger::Get().Write("scene: loading starts at " + std::to_string(percent) + " %", kLogInfo);
    }
    void OnLoadingEnded(std::int32_t ticks) override
    {
        core::Logger::Get().Write("scene: loading ends after " + std::to_string(ticks) + " ticks", kLogInfo);
    }

    ShellHost& m_host;
    ClientSceneManager m_manager;
    std::unique_ptr<TestRegionWalk> m_walk;
    std::optional<math::Vector3> m_walkPosition;
    std::uint64_t m_lastTickMs = 0;
    float m_frameSeconds = 0.0f;
    bool m_lastTickOfFrame = false;
};

}  // namespace

std::unique_ptr<SceneManagerSide> MakeSceneManagerPart(ShellHost& host, std::optional<TestRegion> region)
{
    return std::make_unique<ProgramSceneManager>(host, std::move(region));
}

}  // namespace kor
