/*
 * Declares test doubles for the three interfaces the scene manager works through: its sides, its
 * cameras and its game view. Getters mostly return public fields that a test sets beforehand,
 * while actions append a line of text to a log. The sides and the view each own their log, whereas
 * the cameras write to a vector the test points them at. The doubles share no state, so a test
 * that needs them to agree, for example about the local player, must set each one.
 */
#pragma once

#include "game/forgeline5/entities/manager/ClientSceneManager.h"

#include <map>
#include <string>
#include <vector>

namespace kor::testing {

// The scene manager's sides as one call log ("players 5 last", "npcs 5", ...), with settable
// answers: frame seconds, main state, clock, local player, device readiness and zone records.
class RecordingSceneSides final : public SceneManagerSides {
public:
    void ReleaseAnimatedModels() override { Record("animated models"); }
    // Simple queries like this are not logged, so extra reads do not upset an expected call
    // sequence.
    float GetFrameSeconds() override { return frameSeconds; }
    void TickPlayers(std::uint32_t tick, bool lastTickOfFrame) override;
    void TickNpcs(std::uint32_t tick) override { Record("npcs " + std::to_string(tick)); }
    void TickProjectiles(std::uint32_t tick, std::uint32_t frame) override;
    void TickGroundItems() override { Record("ground items"); }
    void TickSpotAnims(std::uint32_t tick) override { Record("spot anims " + std::to_string(tick)); }
    void ApplyLocationChanges() override { Record("location changes"); }
    void TickHintsAndPaths() override { Record("hints"); }
    void TickWorldMarkers() override { Record("world markers"); }
    // The world itself is ignored; the tick alone identifies the call.
    void UpdateWorldScene(game::World&, std::uint32_t tick) override { Record("world scene " + std::to_string(tick)); }
    // Logged as "world models", the text to look for when checking that the world tick was
    // finished.
    void FinishWorldTick(game::World&) override { Record("world models"); }
    std::optional<SceneLocalPlayer> GetLocalPlayer() override { return player; }
    bool IsCameraFollowingEntity() override { return cameraFollow; }
    bool IsRenderDeviceReady() override { return deviceReady; }
    std::int32_t GetMainState() override { return mainState; }
    std::uint64_t NowMs() override { return now; }
    void RebuildCameras() override { Record("cameras"); }
    void RebaseAreas(std::int32_t kind, std::int32_t baseX, std::int32_t baseZ, std::int32_t size) override;
    // Unlike the plain getters, this one is logged as well as answered.
    const LoadResult& GetZoneValue(shared_ptr<game::RegionChunkMap>& out, const game::TilePosition& key) override;
    shared_ptr<game::Entity> GetNpcHandle(std::int32_t index) override;
    shared_ptr<game::Entity> GetPlayerHandle(std::int32_t index) override;
    bool IsCameraOptionOn() override { return cameraOption; }
    void ResetDefinitionLoaders() override { Record("definition loaders"); }
    void DropGameStream() override { Record("drop stream"); }
    void OnLoadingStarted(std::int32_t percent) override { Record("loading starts " + std::to_string(percent)); }
    void OnLoadingEnded(std::int32_t ticks) override { Record("loading ends " + std::to_string(ticks)); }

    // The calls since the last take.
    std::vector<std::string> Take();

    // Equals 50 frames a second.
    float frameSeconds = 0.02f;
    std::int32_t mainState = kSceneStateInGame;
    // Stands still unless the test moves it, so timed behaviour is repeatable.
    std::uint64_t now = 0;
    // Empty at first. With no player, ComputeLevelLimit returns 4 whatever the roof option is.
    std::optional<SceneLocalPlayer> player;
    bool cameraFollow = false;
    bool deviceReady = true;
    bool cameraOption = false;
    // Zone records by key; Failed for keys not listed.
    std::map<game::TilePosition, std::pair<const LoadResult*, shared_ptr<game::RegionChunkMap>>> zones;
    // Public, so a test may inspect it in place; Take empties it.
    std::vector<std::string> calls;

private:
    void Record(std::string call) { calls.push_back(std::move(call)); }
};

// The cameras as settable values; near-plane changes, constraints and viewport sizes are logged
// into calls ("near scripted 204", "constrain game", "viewport 800x600").
class RecordingCameras final : public SceneCameras {
public:
    // Changed by SetGameCameraMode and by an accepted StartScriptedBlend, besides direct
    // assignment.
    std::int32_t GetGameCameraMode() override { return gameMode; }
    // Here the two cameras have separate answers; position, target, look-at, direction and planes
    // are shared between them.
    bool IsActive(bool scripted) override { return scripted ? scriptedActive : gameActive; }
    math::Vector3 GetTarget(bool) override { return target; }
    math::Vector3 GetPosition(bool) override { return position; }
    math::Vector3 GetLookAt(bool) override { return lookAt; }
    math::Vector3 GetViewDirection(bool) override { return direction; }
    float GetNearPlane(bool) override { return nearPlane; }
    void SetNearPlane(bool scripted, float value) override;
    float GetFarPlane(bool) override { return farPlane; }
    bool IsLookAtBusy() override { return lookAtBusy; }
    std::int32_t GetPositionControllerMode() override { return positionMode; }
    bool IsFollowingEntity() override { return following; }
    void SetGameCameraViewport(std::int32_t width, std::int32_t height) override;
    void ConstrainToTerrain(bool scripted, float, std::int32_t, std::int32_t) override;
    // Reading does not reset the flag; it holds until the test changes it.
    bool HasGameCameraMoved() override { return moved; }
    // Empties the event lists below without logging, and does the same for either camera.
    void TakeEvents(bool, std::vector<std::int32_t>& position, std::vector<std::int32_t>& lookAt) override;
    bool ClampsAngles(bool) override { return clamps; }
    void SetOrientation(bool scripted, std::int32_t pitchFine, std::int32_t yawFine, std::int32_t pitch,
                        std::int32_t yaw) override;
    void SetPositionTarget(const math::Vector3& target, const math::Vector3& from, std::int32_t speed,
                           std::int32_t acceleration, std::int32_t flag) override;
    void SetLookAtTarget(const math::Vector3& target, const math::Vector3& from, std::int32_t speed,
                         std::int32_t acceleration, std::int32_t flag) override;
    bool FollowLocalPlayer() override;
    bool SetGameCameraMode(std::int32_t mode) override;
    bool AcceptsReset(bool) override { return acceptsReset; }
    void RefocusOnPlayer(std::uint64_t nowMs) override;
    bool StartScriptedBlend(std::uint64_t nowMs, std::uint64_t durationMs) override;

    std::int32_t gameMode = 0;
    bool gameActive = true;
    bool scriptedActive = true;
    math::Vector3 target;
    math::Vector3 position;
    math::Vector3 lookAt;
    // Level along z. With y at 0 the angle in ComputeLevelLimitFromCamera is pi / 2, about 1.57
    // and above pi / 8, so a roofed eye tile yields the player's level until a test tilts the view
    // down.
    math::Vector3 direction{0.0f, 0.0f, 1.0f};
    // Overwritten by SetNearPlane, so a test that reuses the object starts from the last value
    // set.
    float nearPlane = 460.0f;
    float farPlane = 20000.0f;
    bool lookAtBusy = false;
    std::int32_t positionMode = -1;
    bool following = false;
    bool moved = false;
    // Filled by the test and handed out once by TakeEvents.
    std::vector<std::int32_t> positionEvents;
    std::vector<std::int32_t> lookAtEvents;
    bool clamps = true;
    bool acceptsReset = true;
    // Set to false to make StartScriptedBlend refuse.
    bool acceptsHandOver = true;
    // Independent of the player held by RecordingSceneSides; set both when a test needs them to
    // match.
    bool hasPlayer = true;
    // Not owned, and must outlive its use here. Pointing it at the call list of another double
    // puts both sets of calls in one sequence, which lets a test check their relative order.
    std::vector<std::string>* log = nullptr;

private:
    void Record(std::string call)
    {
        // Without a log the text is dropped, while the state changes made by the methods still
        // happen.
        if (log)
            log->push_back(std::move(call));
    }
};

// The game view's sides as a call log ("skinning 5", "npc frame 5", "world view ...", "clear
// target", "post-process off", "report 00 00 01 f4", "wait skinning", ...), with settable answers.
class RecordingGameView final : public GameViewSides {
public:
    std::int32_t GetFrameId() override { return frameId; }
    void PrepareSkinning(std::int32_t frame, std::uint64_t) override { Record("skinning " + std::to_string(frame)); }
    void WaitForSkinning() override { Record("wait skinning"); }
    // Fixed, unlike the other answers, so viewport entries derived from it read 800x600.
    std::pair<std::int32_t, std::int32_t> GetViewportSize() override { return {800, 600}; }
    void MarkCameraEvent() override { Record("camera event"); }
    void RunCameraTrigger(std::int32_t id) override { Record("trigger " + std::to_string(id)); }
    void PlayerDrawPass(std::int32_t frame) override { Record("player pass " + std::to_string(frame)); }
    void NpcUpdateFrame(std::int32_t frame) override { Record("npc frame " + std::to_string(frame)); }
    void CollectStackEntities(std::vector<StackableEntity*>& players, std::vector<StackableEntity*>& npcs) override
    {
        // Assignment replaces what the caller's lists held. The pointers are not owned, so the
        // entities must live as long as the pass that uses them.
        players = stackPlayers;
        npcs = stackNpcs;
    }
    // Kept as a value and not logged, so a test reads the field and sees the last one set.
    void SetTilePathBob(float value) override { bob = value; }
    // Just the choice of camera is logged; it cannot be read back as state.
    void SetListenerCamera(bool scripted) override { Record(scripted ? "listener scripted" : "listener game"); }
    std::int32_t GetRoofOption() override { return roofOption; }
    const game::WorldTileFlags* GetTileFlags() override { return tileFlags; }
    const game::WorldGroundQuery* GetGroundQuery() override { return ground; }
    std::int32_t GetGroundDecor() override { return groundDecor; }
    std::int32_t GetGroundBlending() override { return groundBlending; }
    void BuildView(bool scripted, const render::CameraTransform* freeCamera, float fieldOfView, float nearPlane,
                   float farPlane, float) override;
    bool HasRenderTarget() override { return renderTarget; }
    void DrawWorldView(std::int32_t frame, float nearPlane, float farPlane, const math::Vector3&,
                       std::int32_t limit, std::int32_t mode) override;
    void ClearRenderTarget() override { Record("clear target"); }
    void PostProcess(bool effectsOff) override { Record(effectsOff ? "post-process off" : "post-process"); }
    void CompositeAndOverlays() override { Record("overlays"); }
    void ResetFrameStats() override { Record("frame stats"); }
    bool IsGameConnected() override { return connected; }
    void SendRegionLoadReport(const std::vector<std::uint8_t>& body) override;

    // Does not advance by itself; a test that runs several frames must raise it.
    std::int32_t frameId = 5;
    std::vector<StackableEntity*> stackPlayers;
    std::vector<StackableEntity*> stackNpcs;
    float bob = 0.0f;
    // The default 0 matches none of the roof options, which leaves the level limit at 4. Use 1 for
    // the player's level, 2 for marks along the line of sight and 3 for the camera rules.
    std::int32_t roofOption = 0;
    // While null, no tile counts as roofed or as a bridge.
    const game::WorldTileFlags* tileFlags = nullptr;
    // While null, the bridge test compares the eye with height 0.
    const game::WorldGroundQuery* ground = nullptr;
    std::int32_t groundDecor = 1;
    std::int32_t groundBlending = 0;
    bool renderTarget = true;
    bool connected = true;
    // There is no Take here, so a test that checks in stages clears this itself.
    std::vector<std::string> calls;

private:
    void Record(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace kor::testing
