#include "sk2client/services/SceneManagerSide.h"

#include "core/log/Logger.h"
#include "core/math/CameraAngles.h"
#include "game/forgeline5/camera/SceneCameraPair.h"
#include "game/forgeline5/config/DefinitionList.h"
#include "game/forgeline5/config/DefaultsFiles.h"
#include "game/forgeline5/config/DefinitionManager.h"
#include "game/forgeline5/config/TypeDescriptor.h"
#include "game/forgeline5/config/SquareZoneList.h"
#include "game/forgeline5/entities/NpcList.h"
#include "game/forgeline5/entities/PlayerList.h"
#include "game/forgeline5/entities/manager/ClientSceneManager.h"
#include "game/forgeline5/net/Connection.h"
#include "game/forgeline5/net/ServerConnection.h"
#include "game/forgeline5/world/SceneWalks.h"
#include "game/forgeline5/world/World.h"
#include "game/forgeline5/world/WorldInstanceHolder.h"
#include "hal/input/MillisecondClock.h"
#include "sk2client/services/ConfigTypes.h"
#include "sk2client/services/EffectListParts.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/LocationChangesPart.h"
#include "sk2client/services/MovingEntitySide.h"
#include "sk2client/services/GroundItemSide.h"
#include "sk2client/services/PlayerListSide.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/WorldHolderSide.h"
#include "sk2client/services/GameViewDrawSides.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kor {
namespace {

constexpr std::int32_t kBusyPercent = 90;
// The camera's line in the log, once every this many frames.
constexpr std::uint32_t kCameraLogFrames = 250;

// The frame clock the cameras read.
class HostCameraClock final : public game::CameraClock {
public:
    explicit HostCameraClock(ShellHost& host) : m_host(host) {}
    std::uint64_t NowMs() const override { return m_host.NowMs(); }

private:
    ShellHost& m_host;
};

// The local player as the cameras follow it: in the game world the player list's local player
// entity, before it the test region's walker (level 0); facing +z.
class LocalPlayerCameraTarget final : public game::CameraTarget {
public:
    math::Vector3 GetWorldPosition() const override { return position; }
    math::Quaternion GetOrientation() const override { return {}; }
    std::int32_t GetLevel() const override { return level; }
    std::int32_t GetEffectiveLevel() const override { return level; }
    std::int32_t GetTrackableType() const override { return game::SceneCameraPair::kPlayerType; }
    std::int32_t GetTrackableIndex() const override { return game::SceneCameraPair::kLocalPlayer; }

    math::Vector3 position;
    std::int32_t level = 0;
};

// Where the local player entity of the player list stands (fine units, at height 0 as the walker),
// with its level; nothing before the world login has made it.
std::optional<std::pair<math::Vector3, std::int32_t>> LocalPlayerEntityAt(ShellHost& host)
{
    const game::PlayerList* players = PlayerListOf(host);
    const std::int32_t local = LocalPlayerIndexOf(host);
    const shared_ptr<game::Player> entity = players && local >= 0 ? players->Find(local) : shared_ptr<game::Player>();
    if (!entity)
        return std::nullopt;
    const game::CoordFine at = entity->GetCurrentPosition();
    return std::pair{math::Vector3{at.x, 0.0f, at.z}, at.level};
}

class ProgramSceneManager final : public SceneManagerSide, private SceneManagerSides {
public:
    ProgramSceneManager(ShellHost& host, std::optional<TestRegion> region)
        : m_host(host), m_manager(*this, nullptr), m_cameraClock(host),
          m_cameras([this](std::int32_t type, std::int32_t index) { return ResolveCameraTarget(type, index); },
                    m_cameraClock),
          m_viewDraw(host, m_cameras)
    {
        if (region)
            m_walk = std::make_unique<TestRegionWalk>(host, std::move(*region));
        m_manager.SetViewSides(&m_viewDraw, &m_cameras);
    }

    ClientSceneManager& GetManager() override { return m_manager; }
    game::SceneCameraPair& GetCameras() override { return m_cameras; }
    const std::vector<RegionStepReport>& GetRegionReports() const override
    {
        static const std::vector<RegionStepReport> none;
        return m_walk ? m_walk->GetReports() : none;
    }

    void DrawGameView(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) override
    {
        SyncHolder();
        m_viewDraw.BeginFrame(m_frameNumber, m_frameSeconds);
        m_viewDraw.SetNpcOptionMode(m_manager.GetOptionValue());
        m_manager.DrawGameView(x, y, width, height);
        m_gameViewFrame = m_frameNumber;
        m_gameViewDrawn = true;
    }
    void SetGameViewRect(const ViewRect& rect) override
    {
        m_gameViewRect = rect;
        m_viewDraw.SetViewSize(rect.width, rect.height);
    }
    ViewRect GetGameViewRect() const override { return m_gameViewRect; }
    bool AttachProbeFaces() override
    {
        auto* part = m_host.PartAs<RendererPart>(ClientPart::Renderer);
        graphics::Renderer* renderer = part ? part->GetSceneRenderer() : nullptr;
        auto* holder = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
        game::World* world = holder ? holder->GetHolder().GetCurrentWorld() : nullptr;
        return renderer && world && m_viewDraw.GetWorldView().AttachProbeFaces(*renderer, *world);
    }
    render::Texture_OGL* GetGameViewPicture() const override { return m_viewDraw.GetPicture(); }
    const render::ViewTransforms* GetGameViewTransforms() const override
    {
        return m_viewDraw.GetPicture() ? &m_viewDraw.GetWorldView().GetViewTransforms() : nullptr;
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
        // The application's frame delta, the same on every tick of a frame: the frame clock moves
        // once per drawn frame, so a tick late in a slow frame steps the highlights and the draw
        // radius as far as its first tick.
        const std::uint64_t frameMs = m_host.GetFrameClock().NowMilliseconds();
        if (frameMs != m_frameClockMs) {
            m_frameSeconds = m_frameClockMs && frameMs > m_frameClockMs
                                 ? static_cast<float>(frameMs - m_frameClockMs) / 1000.0f
                                 : 0.0f;
            m_frameClockMs = frameMs;
        }
        m_lastTickOfFrame = lastTickOfFrame;
        m_frameNumber = frameNumber;
        // In the game world the local player entity leads the focus and the cameras; before it the
        // test region's walker.
        const bool inGame = m_host.GetMainState() == kSceneStateInGame;
        const bool walking = m_walk && !inGame;
        m_localLevel = 0;
        m_localPosition = walking ? m_walk->BeginTick() : std::nullopt;
        if (!inGame)
            m_localPlayerLogged = false;
        if (inGame) {
            if (const auto local = LocalPlayerEntityAt(m_host)) {
                m_localPosition = local->first;
                m_localLevel = local->second;
                if (!m_localPlayerLogged) {
                    m_localPlayerLogged = true;
                    core::Logger::Get().Write("scene: the camera follows the local player at (" +
                                                  std::to_string(static_cast<std::int64_t>(local->first.x)) + ", " +
                                                  std::to_string(static_cast<std::int64_t>(local->first.z)) + "), level " +
                                                  std::to_string(local->second),
                                              kLogInfo);
                }
            }
        }
        m_manager.Tick(tickNumber, frameNumber, lastTickOfFrame);
        if (walking)
            m_walk->EndTick(m_manager.GetLoadedPercent(), lastTickOfFrame);
        if (lastTickOfFrame)
            StepCameras(frameNumber);
    }

    // The graphics rebuild's world reload.
    void LoadWorld() override
    {
        SyncHolder();
        m_manager.LoadWorld();
        if (auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder))
            side->PublishRegion();
    }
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
    // The camera-changed flag with the orbit angles of the camera in use; the flag stays while that
    // camera is not ready or does not orbit.
    std::optional<std::pair<std::int32_t, std::int32_t>> TakeCameraMove() override
    {
        if (!m_manager.IsCameraChanged())
            return std::nullopt;
        game::ScriptedCamera& camera = m_cameras.Active();
        math::Quaterniond orientation;
        std::int32_t pitch = 0;
        std::int32_t yaw = 0;
        if (!camera.IsReady() || !camera.GetOrbitAngles(orientation, pitch, yaw))
            return std::nullopt;
        m_manager.ClearCameraChanged();
        return std::pair{pitch, yaw};
    }
    // The game view's scene view: the world view, once made for the renderer.
    bool IsViewValid() const override { return m_viewDraw.GetWorldView().GetView() != nullptr; }
    // The current world builds its squares again; the camera's far plane is computed again.
    void RefreshView() override
    {
        if (game::World* world = CurrentWorld())
            world->SetRebuildWanted();
        m_cameras.Active().InvalidateFarClip();
        SyncDrawDistances();
    }
    // The far plane of the camera in use for the current world's draw distance (the cameras'
    // default without a world), the one the game view draws with.
    float GetViewFarDistance() override
    {
        SyncDrawDistances();
        return m_cameras.GetFarPlane(m_cameras.GetGameCameraMode() == game::GameCamera::kScripted);
    }
    void ResetWorldLoadProgress() override { m_manager.SetLoadedPercent(0); }

    std::shared_ptr<game::CameraTarget> ResolveCameraTarget(std::int32_t type, std::int32_t index) override
    {
        if (type != game::SceneCameraPair::kPlayerType || index != game::SceneCameraPair::kLocalPlayer ||
            !m_localPosition)
            return nullptr;
        return m_localTarget;
    }

private:
    // Once per drawn frame: the game camera follows the local player; while no game view drew the
    // last frame (whose draw steps the cameras itself), the camera in use steps with the frame's
    // time over the current world's ground.
    void StepCameras(std::uint32_t frameNumber)
    {
        if (m_localPosition) {
            m_localTarget->position = *m_localPosition;
            m_localTarget->level = m_localLevel;
        }
        const game::World* world = CurrentWorld();
        m_cameras.SetWorld(world ? world->GetGroundQuery() : nullptr, world ? world->GetTileFlagsQuery() : nullptr);
        SyncDrawDistances();
        // A follow camera that lost its entity (the cameras are made again as the game world is
        // entered) takes the local player up again.
        const std::int32_t mode = m_cameras.GetGameCameraMode();
        const bool followsNothing = mode == game::GameCamera::kFollow && !m_cameras.IsActive(false);
        if ((mode == game::GameCamera::kNone || followsNothing) && m_localPosition)
            m_manager.FocusCameraOnEntity(false);
        // The frame's time: from the previous camera step, not the previous tick.
        const std::uint64_t now = m_host.NowMs();
        const float seconds =
            m_lastCameraMs && now >= m_lastCameraMs ? static_cast<float>(now - m_lastCameraMs) / 1000.0f : 0.0f;
        m_lastCameraMs = now;
        const bool scripted = m_manager.IsScriptedCameraActive();
        if (!m_gameViewDrawn || frameNumber - m_gameViewFrame > 1) {
            m_gameViewDrawn = false;
            const auto [width, height] = m_viewDraw.GetViewportSize();
            m_cameras.SetGameCameraViewport(width, height);
            m_cameras.ConstrainToTerrain(scripted, seconds, width, height);
            m_cameraEvents.clear();
            m_cameras.TakeEvents(scripted, m_cameraEvents, m_cameraEvents);
        }
        if (frameNumber % kCameraLogFrames == 0 && m_cameras.IsActive(scripted))
            LogCamera(scripted);
    }

    // The cameras' far planes follow the current world's draw distances.
    void SyncDrawDistances()
    {
        const game::World* world = CurrentWorld();
        if (!world) {
            m_cameras.SetDrawDistances(nullptr);
            return;
        }
        game::CameraDrawDistances distances;
        std::copy(std::begin(world->GetDrawDistances()), std::end(world->GetDrawDistances()),
                  std::begin(distances.distances));
        distances.selector = world->GetDrawDistanceSetting();
        m_cameras.SetDrawDistances(&distances);
    }

    void LogCamera(bool scripted)
    {
        const math::Vector3 eye = m_cameras.GetPosition(scripted);
        const math::Vector3 look = m_cameras.GetLookAt(scripted);
        math::Quaterniond orientation;
        std::int32_t pitch = 0;
        std::int32_t yaw = 0;
        m_cameras.Active().GetOrbitAngles(orientation, pitch, yaw);
        char line[200];
        std::snprintf(line, sizeof(line),
                      "scene: %s camera mode %d eye (%.0f, %.0f, %.0f) looking at (%.0f, %.0f, %.0f) orbit %d/%d",
                      scripted ? "scripted" : "game", m_cameras.GetGameCameraMode(), eye.x, eye.y, eye.z, look.x,
                      look.y, look.z, pitch, yaw);
        core::Logger::Get().Write(line, kLogInfo);
    }

    game::World* CurrentWorld() const
    {
        auto* holder = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
        return holder ? holder->GetHolder().GetCurrentWorld() : nullptr;
    }

    void SyncHolder()
    {
        auto* side = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
        m_manager.SetHolder(side ? &side->GetHolder() : nullptr);
    }

    // SceneManagerSides. The tick's animation updates list their models again.
    void ReleaseAnimatedModels() override { TickAnimatedModels().Release(); }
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
    void TickProjectiles(std::uint32_t tick, std::uint32_t frame) override
    {
        if (auto* projectiles = m_host.PartAs<ProjectilesPart>(ClientPart::Projectiles))
            projectiles->GetList().Tick(static_cast<std::int32_t>(tick), frame);
    }
    // The client's map empties its result queue, then refreshes the piles of its area; the piles
    // then place their models (the program's scene walk does not prepare models).
    void TickGroundItems() override
    {
        if (ClientGroundItems* items = m_host.GetGroundItems())
            items->Tick();
    }
    void TickSpotAnims(std::uint32_t tick) override
    {
        if (auto* spotAnims = m_host.PartAs<SpotAnimsPart>(ClientPart::SpotAnims))
            spotAnims->GetList().Tick(static_cast<std::int32_t>(tick));
    }
    // The pending changes whose squares accept them, then the kept ones inside the areas rebuilt
    // this tick (the scene manager empties the changed-area list after it).
    void ApplyLocationChanges() override
    {
        auto* changes = m_host.PartAs<LocationChangesPart>(ClientPart::PendingLocationChanges);
        auto* holder = m_host.PartAs<WorldHolderSide>(ClientPart::WorldHolder);
        game::World* world = holder ? holder->GetHolder().GetCurrentWorld() : nullptr;
        if (!changes || !world)
            return;
        changes->GetQueue().Apply(world);
        changes->GetQueue().Refresh(world);
    }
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
            auto* caches = m_host.PartAs<SharedObjectCachesPart>(ClientPart::SharedObjectCaches);
            markers->TakeDefaultLook(caches ? caches->GetSpriteSets() : nullptr);
            markers->GetList().LoadModel();
            markers->GetList().RemoveFaded();
        }
        // The last of the effect steps: what they hold now goes to the log when it changed.
        const std::string counts = m_effectCounts.Note(EffectListCounts::Of(m_host));
        if (!counts.empty())
            core::Logger::Get().Write(counts, kLogInfo);
    }
    // Every owner in the world's scene tree, from the root down, steps with the tick and its node's
    // world transform; the squares under removed lights are relit.
    void UpdateWorldScene(game::World& world, std::uint32_t tick) override
    {
        auto* renderer = m_host.PartAs<RendererPart>(ClientPart::Renderer);
        game::SceneWalk::PrepareModels(world.GetRootNode(), {renderer ? renderer->GetSceneRenderer() : nullptr, tick});
        // The squares around lights that left with their square give them up.
        world.RelightSquaresUnderRemovedLights();
        // The scenery around the focus follows the tick: objects, groups and their highlight.
        const EntityHighlightFrame highlight = HighlightFrameOf(&m_host);
        world.TickSceneryNearFocus(static_cast<std::int32_t>(tick), highlight.context, highlight.seconds);
    }
    void FinishWorldTick(game::World&) override {}
    std::optional<SceneLocalPlayer> GetLocalPlayer() override
    {
        if (!m_localPosition)
            return std::nullopt;
        SceneLocalPlayer player;
        player.position = *m_localPosition;
        player.level = m_localLevel;
        player.hasEntity = true;
        return player;
    }
    bool IsCameraFollowingEntity() override { return m_cameras.GetGameCameraMode() == game::GameCamera::kFollow; }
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
    bool IsCameraOptionOn() override { return IsDefaultsCameraFlagOn(m_host); }
    // Every list of the definitions drops the definitions and models it made (they are made again
    // for the rebuilt graphics).
    void ResetDefinitionLoaders() override
    {
        auto* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
        if (!manager)
            return;
        for (std::int32_t type = 0; type < config::kConfigTypeCount; ++type)
            if (config::DefinitionList* list = manager->GetList(type))
                list->Clear();
    }
    // The stream in use is closed; one step without messages reports its loss (the game world
    // goes to its reconnection).
    void DropGameStream() override
    {
        auto* part = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
        net::ServerConnection* server = part ? part->GetServer() : nullptr;
        if (!server)
            return;
        if (net::Connection* active = server->GetActiveConnection()) {
            core::Logger::Get().Write("scene: the reload drops the server stream", kLogInfo);
            active->Close();
        }
        part->Tick(false);
    }
    void RebuildCameras() override { m_cameras.Rebuild(); }
    void RebaseAreas(std::int32_t kind, std::int32_t baseX, std::int32_t baseZ, std::int32_t size) override
    {
        if (auto* changes = m_host.PartAs<LocationChangesPart>(ClientPart::PendingLocationChanges)) {
            changes->GetQueue().GetArea().regionKind = kind;
            changes->GetQueue().SetArea(baseX, baseZ, size);
        }
        if (ClientGroundItems* items = m_host.GetGroundItems()) {
            items->map.SetAreaMode(kind);
            items->map.SetArea(baseX, baseZ, size);
        }
    }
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
    std::optional<math::Vector3> m_localPosition;
    std::int32_t m_localLevel = 0;
    bool m_localPlayerLogged = false;
    HostCameraClock m_cameraClock;
    game::SceneCameraPair m_cameras;
    ProgramGameViewDraw m_viewDraw;
    std::uint32_t m_frameNumber = 0;
    std::uint32_t m_gameViewFrame = 0;
    bool m_gameViewDrawn = false;
    ViewRect m_gameViewRect;
    std::shared_ptr<LocalPlayerCameraTarget> m_localTarget = std::make_shared<LocalPlayerCameraTarget>();
    std::vector<std::int32_t> m_cameraEvents;
    std::uint64_t m_lastCameraMs = 0;
    std::uint64_t m_frameClockMs = 0;
    float m_frameSeconds = 0.0f;
    bool m_lastTickOfFrame = false;
    EffectListCountLog m_effectCounts;
};

}  // namespace

bool IsDefaultsCameraFlagOn(ShellHost& host)
{
    constexpr std::int32_t kGameplayDefaultsFile = 3;
    auto* definitions = host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    config::DefinitionManager* manager = definitions ? definitions->GetManager() : nullptr;
    const auto* defaults =
        manager ? dynamic_cast<const config::GameplayDefaults*>(manager->GetDefaultsRecord(kGameplayDefaultsFile))
                : nullptr;
    return defaults && defaults->cameraFlag;
}

bool HasLocalPlayerEntity(ShellHost& host) { return LocalPlayerEntityAt(host).has_value(); }

void ToggleSceneFreeCamera(ShellHost& host)
{
    auto* scene = host.PartAs<SceneManagerSide>(ClientPart::SceneManager);
    if (!scene)
        return;
    ClientSceneManager& manager = scene->GetManager();
    const bool was = manager.IsFreeCamera();
    manager.ToggleFreeCamera();
    if (manager.IsFreeCamera() == was) {
        core::Logger::Get().Write("scene: the free camera waits for the scripted camera", kLogInfo);
        return;
    }
    const math::Vector3& at = manager.GetFreeCameraTransform().position;
    core::Logger::Get().Write(manager.IsFreeCamera() ? "scene: the free camera is on at (" +
                                                           std::to_string(static_cast<std::int64_t>(at.x)) + ", " +
                                                           std::to_string(static_cast<std::int64_t>(at.y)) + ", " +
                                                           std::to_string(static_cast<std::int64_t>(at.z)) + ")"
                                                     : std::string("scene: the free camera is off"),
                              kLogInfo);
}

std::unique_ptr<SceneManagerSide> MakeSceneManagerPart(ShellHost& host, std::optional<TestRegion> region)
{
    return std::make_unique<ProgramSceneManager>(host, std::move(region));
}

}  // namespace kor
