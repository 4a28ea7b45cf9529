#pragma once

#include "content/kx5/LoadResult.h"
#include "core/SharedPtr.h"
#include "core/math/Vector.h"
#include "game/forgeline5/config/RegionChunkMap.h"
#include "game/forgeline5/entities/Entity.h"
#include "game/forgeline5/entities/manager/GameViewDraw.h"
#include "game/forgeline5/entities/manager/TileStacking.h"
#include "hal/render/view/FreeCameraController.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kor::game {
class World;
class WorldInstanceHolder;
}  // namespace kor::game

namespace kor {

// The client's main states the scene manager reacts to.
enum SceneMainState : std::int32_t {
    kSceneStateInGame = 30,
    kSceneStateConnectionLost = 35,
    kSceneStateReconnecting = 36,
    kSceneStateReconnected = 37,
};

// The local player as the focus and the world holder read it.
struct SceneLocalPlayer {
    math::Vector3 position;  // fine units
    std::int32_t sizeTiles = 1;
    std::int32_t level = 0;
    std::uint8_t recordByte = 0;
    std::int32_t combatLevel = -1;  // -1 without an entity
    bool hasEntity = false;
};

// What the scene manager reaches of the entity lists, the cameras and the client; one call per step
// of the tick so that each list can stand behind it.
class SceneManagerSides {
public:
    virtual ~SceneManagerSides() = default;
    virtual void ReleaseAnimatedModels() = 0;
    // The frame clock's elapsed seconds of the last frame.
    virtual float GetFrameSeconds() = 0;
    virtual void TickPlayers(std::uint32_t tick, bool lastTickOfFrame) = 0;
    virtual void TickNpcs(std::uint32_t tick) = 0;
    virtual void TickProjectiles(std::uint32_t tick, std::uint32_t frame) = 0;
    virtual void TickGroundItems() = 0;
    virtual void TickSpotAnims(std::uint32_t tick) = 0;
    virtual void ApplyLocationChanges() = 0;
    virtual void TickHintsAndPaths() = 0;
    virtual void TickWorldMarkers() = 0;
    // The in-game world steps before the world's own tick: the scene tree's updates, the relight of
    // squares under removed lights and the scenery of the squares near the focus.
    virtual void UpdateWorldScene(game::World& world, std::uint32_t tick) = 0;
    // After the world's tick: missing models built, render objects compacted.
    virtual void FinishWorldTick(game::World& world) = 0;
    // Nothing without a local player record; hasEntity false without its entity.
    virtual std::optional<SceneLocalPlayer> GetLocalPlayer() = 0;
    virtual bool IsCameraFollowingEntity() = 0;
    virtual bool IsRenderDeviceReady() = 0;
    virtual std::int32_t GetMainState() = 0;
    virtual std::uint64_t NowMs() = 0;
    // Fresh game and scripted cameras.
    virtual void RebuildCameras() = 0;
    // Ground items and kept location changes re-based on a region change.
    virtual void RebaseAreas(std::int32_t kind, std::int32_t baseX, std::int32_t baseZ, std::int32_t size) = 0;
    // The zone list's record for a key (Pending, Failed or Ready with out set).
    virtual const LoadResult& GetZoneValue(shared_ptr<game::RegionChunkMap>& out, const game::TilePosition& key) = 0;
    // The entity handles the cameras track (empty when none).
    virtual shared_ptr<game::Entity> GetNpcHandle(std::int32_t index) = 0;
    virtual shared_ptr<game::Entity> GetPlayerHandle(std::int32_t index) = 0;
    // The definitions' camera option.
    virtual bool IsCameraOptionOn() = 0;
    // The reload sequence: every definition list drops what it has made.
    virtual void ResetDefinitionLoaders() = 0;
    // The reload sequence in the game world: the stream in use (the lobby's in the lobby states,
    // else the game's) is closed and the connection stepped once, so that it reports the loss.
    virtual void DropGameStream() = 0;
    // A loading phase started (percentage) or ended (after ticks).
    virtual void OnLoadingStarted(std::int32_t /*percent*/) {}
    virtual void OnLoadingEnded(std::int32_t /*ticks*/) {}
};

// The owner of what moves the scene forward: the focus around which squares load, the loaded
// percentage with its loading hysteresis, the region bookkeeping the region messages update and
// the per-tick update of every entity list and the current world. Main thread only.
class ClientSceneManager {
public:
    static constexpr std::uint64_t kDefaultFocusFlags = 0x2F;
    // Focus-flag bits that stop holding the percentage back after this many loading ticks.
    static constexpr std::uint64_t kPatientFocusFlags = 0x0B;
    static constexpr std::int32_t kPatientLoadingTicks = 200;
    static constexpr std::int32_t kRegionSize = 256;
    static constexpr std::int32_t kLastEffectId = 125;
    // What a reload rebuilds a region world's squares with.
    static constexpr std::int32_t kReloadMapSetKind = 5;
    static constexpr std::int32_t kReloadRebuildMode = 1;

    ClientSceneManager(SceneManagerSides& sides, game::WorldInstanceHolder* holder);
    // The holder may come later than the manager (null: no holder).
    void SetHolder(game::WorldInstanceHolder* holder) { m_holder = holder; }

    void Tick(std::uint32_t tick, std::uint32_t frame, bool lastTickOfFrame);
    void OnMainStateChanged(std::int32_t oldState, std::int32_t newState);
    void OnRegionChanged(std::int32_t kind, std::int32_t baseX, std::int32_t baseZ);
    void SetLoadingFocusKey(const game::TilePosition& key);
    // Loads a zone's world while the game view is not drawn.
    void StepZoneFocus(bool lastTickOfFrame);
    void SetLoadedPercent(std::int32_t percent);

    // The game view's draw with the component's rectangle; nothing without view sides.
    void DrawGameView(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void SetViewSides(GameViewSides* view, SceneCameras* cameras)
    {
        m_view = view;
        m_cameras = cameras;
    }
    // Tile stacking of the standing NPCs and players (once per draw).
    void UpdateTileStacking();
    bool IsCinematicCamera(bool scripted);
    // The camera the draw uses: the scripted one while the game camera is in mode 6.
    bool IsScriptedCameraActive();
    // The message 115 body: the milliseconds from the region change, low 32 bits, big-endian.
    static std::vector<std::uint8_t> RegionLoadReport(std::uint64_t nowMs, std::uint64_t changeMs);
    // 1 up to 1,860 units from the player, 0 from 7,600.
    static float FadeFactor(float distance);

    // The highest level to draw (0-3; 4 every level) by the roof option; marks the roofs to hide
    // in option 2.
    std::int32_t ComputeLevelLimit(std::int32_t frameId);
    // The roof-hiding override: a disable flag and a fixed tile used instead of the sight line
    // while its level is not -1.
    void SetRoofHidingOverride(bool disable, const game::TilePosition& tile)
    {
        m_roofHidingDisabled = disable ? 1 : 0;
        m_roofOverride = tile;
    }
    const game::TilePosition& GetRoofHidingTile() const { return m_roofOverride; }
    // Camera services. Angles in 2,048ths of a turn; positions in fine units.
    // Type 0: a player slot (1-2047; any other index gives the empty handle); else an NPC index.
    shared_ptr<game::Entity> GetTrackableEntity(std::int32_t type, std::int32_t index);
    void SetCameraAngle(std::int32_t pitch, std::int32_t yaw);
    // False (the override set toward the target) while the target's square is not loaded.
    bool MoveCameraTo(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                      std::int32_t acceleration, std::int32_t flag);
    bool TurnCameraTo(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed,
                      std::int32_t acceleration);
    bool FocusCameraOnEntity(bool cinematic);
    bool ResetCamera();
    void ToggleFreeCamera();
    // The client's reload sequence: definition lists reset; the current world made again (a zone
    // world with its substitution table) or its squares rebuilt from its chunk map, back at 0 %;
    // in the game world the connection's stream dropped.
    void LoadWorld();
    // The ground height at the focus level (one up on a bridge tile); 0 without a world.
    std::int32_t GetGroundHeightAtFocusLevel(std::int32_t x, std::int32_t z);
    bool IsCameraChanged() const { return m_cameraChanged != 0; }
    void ClearCameraChanged() { m_cameraChanged = 0; }
    // The scripts changed the camera: the view is refreshed in the frame.
    void MarkCameraChanged() { m_cameraChanged = 1; }
    // The tile the scripts ask the camera to centre on (tiles; set false: none).
    struct CameraFocusCoord {
        bool set = false;
        std::int32_t level = 0;
        std::int32_t x = 0;
        std::int32_t z = 0;
    };
    const CameraFocusCoord& GetCameraFocusCoord() const { return m_cameraFocusCoord; }
    void SetCameraFocusCoord(const CameraFocusCoord& coord) { m_cameraFocusCoord = coord; }
    // The id of the next camera effect a script adds: 1, 2, ..., 125, then 0, 1, ...
    std::int32_t NextCameraEffectId()
    {
        m_effectIdCounter = m_effectIdCounter == kLastEffectId ? 0 : m_effectIdCounter + 1;
        return m_effectIdCounter;
    }

    // The tiles whose roofs the last sight-line search marked, in order.
    const std::vector<game::TilePosition>& GetRoofMarks() const { return m_roofMarks; }
    // Both thresholds; the loading flag stays only while below the new leave threshold.
    void SetLoadingThresholds(std::int32_t enter, std::int32_t leave);

    struct Focus {
        std::int32_t level = -1;
        math::Vector3 position;
    };
    const Focus& GetFocus() const { return m_focus; }
    std::int32_t GetLoadedPercent() const { return m_loadedPercent; }
    std::int32_t GetLowestPercent() const { return m_lowestPercent; }
    bool IsLoading() const { return m_loading != 0; }
    // The current world's loading stage by name ("squares" without a world).
    const char* GetLoadingStageName() const;
    std::int32_t GetLoadingTicks() const { return m_loadingTicks; }
    std::uint64_t GetFocusFlags() const { return m_focusFlags; }
    // 0 zone focus, 1 loading, 2 not loading: what the last tick handed the focus update.
    std::int32_t GetFocusMode() const { return m_focusMode; }
    bool IsInitialLoad() const { return m_initialLoad != 0; }
    bool IsRegionReportWanted() const { return m_regionReport != 0; }
    void ClearRegionReport() { m_regionReport = 0; }
    std::uint64_t GetRegionChangeTime() const { return m_regionChangeMs; }
    std::int32_t GetRegionKind() const { return m_regionKind; }
    // The server's option value that the player and NPC ticks read.
    std::int32_t GetOptionValue() const { return m_optionValue; }
    void SetOptionValue(std::int32_t value) { m_optionValue = value; }
    std::int32_t GetRegionBaseX() const { return m_regionBaseX; }
    std::int32_t GetRegionBaseZ() const { return m_regionBaseZ; }
    const game::TilePosition& GetZoneFocusKey() const { return m_zoneKey; }
    bool HasZoneData() const { return static_cast<bool>(m_zoneData); }
    void SetZoneFocusEnabled(bool enabled) { m_zoneFocusEnabled = enabled ? 1 : 0; }
    // The keys a cycling zone focus walks after each full load.
    void SetZoneKeyCycle(std::vector<game::TilePosition> keys, bool cycle);
    void SetCameraPositionOverride(const math::Vector3& position) { m_cameraOverride = position; }
    const math::Vector3& GetCameraPositionOverride() const { return m_cameraOverride; }
    bool IsFreeCamera() const { return m_freeCamera != 0; }
    // The flag, and the controller drives the free camera while it is set.
    void SetFreeCamera(bool on);
    void SetFreeCameraPosition(const math::Vector3& position) { m_freeCameraTransform.position = position; }
    // Whether the free camera draws with its own field of view (its fovY) instead of the camera's.
    void SetFreeCameraFieldOfViewUsed(bool used) { m_freeCameraOwnFieldOfView = used ? 1 : 0; }
    bool IsFreeCameraFieldOfViewUsed() const { return m_freeCameraOwnFieldOfView != 0; }
    // The developer free camera and its controller (no input until the client gives it one).
    render::EulerCamera& GetFreeCameraTransform() { return m_freeCameraTransform; }
    render::FreeCameraController& GetFreeCameraController() { return m_freeCameraController; }

private:
    void UpdateCameras(float seconds);
    // MoveCameraTo (the position's target) or TurnCameraTo (the look-at's).
    bool AimCamera(std::int32_t x, std::int32_t z, std::int32_t height, std::int32_t speed, std::int32_t acceleration,
                   std::int32_t flag, bool turn);
    std::int32_t HideRoofsAlongSight(game::World& world, std::int32_t frameId, const SceneLocalPlayer& player);
    std::int32_t ComputeLevelLimitFromCamera(std::int32_t level);
    bool IsRoofed(std::int32_t level, std::int32_t tileX, std::int32_t tileZ);
    void MarkRoof(game::World& world, std::int32_t frameId, std::int32_t level, std::int32_t tileX, std::int32_t tileZ);
    void ResetWorld();
    void RampDrawRadius(std::uint32_t tick);
    // The loading hysteresis; a clear flag is set only when startAllowed.
    void UpdateLoadingFlag(std::int32_t percent, bool startAllowed);

    SceneManagerSides& m_sides;
    game::WorldInstanceHolder* m_holder;
    std::uint8_t m_freeCamera = 0;
    std::uint8_t m_cameraChanged = 1;
    CameraFocusCoord m_cameraFocusCoord;
    std::int32_t m_effectIdCounter = 0;
    math::Vector3 m_cameraOverride;
    render::EulerCamera m_freeCameraTransform;
    std::uint8_t m_freeCameraOwnFieldOfView = 0;
    render::FreeCameraController m_freeCameraController;
    std::int32_t m_optionValue = 0;
    std::int32_t m_regionKind = 0;
    std::int32_t m_regionBaseX = 0;
    std::int32_t m_regionBaseZ = 0;
    std::uint8_t m_regionReport = 0;
    std::uint64_t m_regionChangeMs = 0;
    Focus m_focus;
    game::TilePosition m_zoneKey{-1, 0, 0};
    shared_ptr<game::RegionChunkMap> m_zoneData;
    std::uint8_t m_zoneFocusEnabled = 1;
    std::vector<game::TilePosition> m_zoneKeys;
    std::uint8_t m_zoneCycle = 0;
    std::size_t m_zoneNext = 0;
    std::int32_t m_enterThreshold = 20;
    std::int32_t m_leaveThreshold = 90;
    std::int32_t m_loadedPercent = 0;
    std::int32_t m_lowestPercent = 0;
    std::int32_t m_loadingTicks = 0;
    std::uint8_t m_loading = 0;
    std::uint64_t m_focusFlags = kDefaultFocusFlags;
    std::int32_t m_focusMode = 2;
    std::uint8_t m_initialLoad = 0;
    GameViewSides* m_view = nullptr;
    SceneCameras* m_cameras = nullptr;
    TileStacking m_stacking;
    std::vector<StackableEntity*> m_stackPlayers;
    std::vector<StackableEntity*> m_stackNpcs;
    std::vector<std::int32_t> m_positionEvents;
    std::vector<std::int32_t> m_lookAtEvents;
    std::uint8_t m_roofHidingDisabled = 0;
    game::TilePosition m_roofOverride{-1, 0, 0};
    std::vector<game::TilePosition> m_roofMarks;
};

}  // namespace kor
