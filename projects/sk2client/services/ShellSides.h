#pragma once

#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/MiniMenuRecords.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The narrow sides of the game parts that the client controller and the input reporter call each
// tick. A part of a kind that does not implement its side (the null forms) is skipped. Everything
// here runs on the main thread, inside the client tick or the main-state notification, unless said
// otherwise.
namespace kor {

namespace config {
struct AchievementDefinition;  // a record of the definition manager's achievement list
class DefinitionManager;
struct ModelBuildContext;
}
namespace graphics {
class Renderer;
}
namespace hal {
struct TouchPairRecord;
}
namespace net {
class Buffer;
class ServerConnection;
}
namespace opcode {
class LoginSide;
}
namespace ui {
class MiniMenu;
class InterfaceList;
class InterfaceManager;
class InterfaceOverlaySide;
struct WorldMapHolder;
class ModelSources;
}
class ScriptRunner;
namespace game {
struct AccountSession;
struct WorldFlags;
class AppearanceSources;
class ChangeTracker;
class ClientVarStore;
class ClientVarSync;
class KeyedTable;
class PendingUpdateQueue;
class LoginManager;
class ServerDirectory;
}

// Part DefinitionManager.
class DefinitionManagerPart : public GameSubsystem {
public:
    // Tick step 10: one step of loading.
    virtual void Update() = 0;
    // In its loaded state (4) with no request pending.
    virtual bool IsReady() const = 0;
    // The loading progress in percent (the launcher and the loading screen get it + 25).
    virtual float GetProgress() const = 0;
    // Every world-map area definition loaded (true) or still coming (false).
    virtual bool AreWorldMapAreasLoaded() = 0;
    // The achievement list's records, in list order; valid until the next Reset.
    virtual std::span<const config::AchievementDefinition* const> GetAchievements() = 0;
    // Empties the request list and sets its in-world flag (entering and leaving state 30).
    virtual void ClearRequests(bool inWorld) = 0;
    // Session reset: the manager goes back to its first loading state; both database caches empty.
    virtual void Reset() = 0;
    // The client-effect code of a client variable's definition; 0 when it has none.
    virtual std::int32_t GetClientEffect(std::int32_t varId) = 0;
    // The login-screen music track; -1 when there is none.
    virtual std::int32_t GetLoginMusicTrack() = 0;
    // Makes a language current for the definitions (the session reset's language switch).
    virtual void SetLanguage(std::int32_t languageId) = 0;
    // The manager the asset worker pool loads definitions through; null when there is none.
    virtual config::DefinitionManager* GetManager() { return nullptr; }
    // What player appearances read of the definitions; null without a manager.
    virtual game::AppearanceSources* GetAppearanceSources() { return nullptr; }
    // The menu's records without a definition file.
    MiniMenuRecords& GetMiniMenuRecords() { return m_miniMenuRecords; }

private:
    MiniMenuRecords m_miniMenuRecords;
};

// Housekeeping parts with one per-tick step each: TimedWorldTexts and DbCaches (expiry),
// StatusReporter (its report states), AccountPageRequests (its pending request and the account
// service), NameFormatHolder (installs its display-name callback once), ChatHistory (drops due
// friend-login notices in the current language), EndpointSet (host resolution), TextSystem (font
// cache expiry).
class TickedPart : public GameSubsystem {
public:
    virtual void StepTick(std::uint32_t tickNumber) = 0;
};

// Part EndpointSet: the server directory. Ticked (step 26) on the login screen and in the lobby.
class EndpointSetPart : public TickedPart {
public:
    // Server message 202, one chunk of the world list.
    virtual void OnWorldListChunk(net::Buffer& payload, std::int32_t size) = 0;
    // The directory itself; null in a null form.
    virtual game::ServerDirectory* GetDirectory() { return nullptr; }
};

// Part LoginManager.
class LoginManagerPart : public GameSubsystem {
public:
    // The login state (0 idle) and the last result code (-3 an attempt runs).
    virtual std::int32_t GetState() const = 0;
    virtual std::int32_t GetLastResult() const = 0;
    // The session reset asks for the configuration to be read again.
    virtual void SetConfigChanged() = 0;
    // Tick step 23: the web sign-on step, the browser sign-in sub-state, the message-card service
    // and the login watchdog with its state handler.
    virtual void StepSignOn() = 0;
    // Tick step 28: the store-platform sign-in step.
    virtual void StepStoreSignIn() = 0;
    // The manager the sign-in commands drive; null in a null form.
    virtual game::LoginManager* GetManager() { return nullptr; }
    // The account session of the last successful login; null before one.
    virtual game::AccountSession* GetAccountSession() { return nullptr; }
    // The world flags of the last successful login (all clear after a lobby login); null before one.
    virtual const game::WorldFlags* GetWorldFlags() { return nullptr; }
};

// The connections of the server connection a client message may go out on.
enum class ConnectionKind : std::uint8_t { Lobby, Game, Fallback };

// Part ServerConnection.
class ServerConnectionPart : public GameSubsystem {
public:
    // Tick steps 15 (false: no packets read, during an auto-configuration run) and 17 (true).
    virtual void Tick(bool readPackets) = 0;
    // The connection exists and is connected (the game connection: its state is 2).
    virtual bool IsConnected(ConnectionKind kind) const = 0;
    // Queues one client message: its opcode, then the body as given (a variable-size message's body
    // starts with its own length field). The lobby or the game connection queues it also while it
    // has no stream (it goes out with the first flush on a connected stream, a reset drops it);
    // Fallback takes the active connection and sends nothing when there is none.
    virtual void Send(ConnectionKind kind, std::int32_t opcode, std::span<const std::uint8_t> body) = 0;
    // The game connection's round-trip time in ms; -1 when unknown.
    virtual std::int32_t GetGamePing() const = 0;
    // The connections and their message handlers; null in the null form.
    virtual net::ServerConnection* GetServer() { return nullptr; }
    // The inventories the server sent, to read; null in the null form.
    virtual const game::KeyedTable* GetContainers() const { return nullptr; }
};

// Part SceneManager: what the controller asks beyond the graphics rebuild's LoadWorld.
class SceneTickPart : public SceneManagerPart {
public:
    virtual void Tick(std::uint32_t tickNumber, std::uint32_t frameNumber, bool lastTickOfFrame) = 0;
    // The loading focus is complete (all three parts of its key set) and the world is at most 90
    // percent loaded: the background preload waits.
    virtual bool IsWorldLoadingBusy() const = 0;
    // Tick step 28: refreshes the loading-focus object.
    virtual void RefreshLoadingFocus() = 0;
    // Session reset: the loading-focus key becomes (-1, 0, 0).
    virtual void ResetLoadingFocus() = 0;
    // The camera-moved flag (taken: read and cleared) and the view camera's pitch and yaw in 2,048
    // units per turn; nothing when the scene view's camera is not valid (the flag is left set).
    virtual std::optional<std::pair<std::int32_t, std::int32_t>> TakeCameraMove() = 0;
    // The scene view (own, or shared when the own one reports kind 6) is valid.
    virtual bool IsViewValid() const = 0;
    // Marks the world for rebuilding and refreshes the view.
    virtual void RefreshView() = 0;
    // The view's far distance for the current world, after it recomputed.
    virtual float GetViewFarDistance() = 0;
    // The texture-quality change: world-load progress back to 0 (loading stops or starts by the
    // thresholds).
    virtual void ResetWorldLoadProgress() = 0;
};

// Part WorldHolder: the current world as the draw distance and the session reset use it.
struct WorldEnvironment {
    float maxDistance = 0.0f;  // 0: no maximum
    float fogOffset = 0.0f;
};

class WorldHolderPart : public GameSubsystem {
public:
    virtual bool HasCurrentWorld() const = 0;
    // The current world's largest distance class and its class setter.
    virtual std::int32_t GetLargestDistanceClass() const = 0;
    virtual void SetDistanceClass(std::int32_t distanceClass) = 0;
    // Nothing when the world has no environment settings.
    virtual std::optional<WorldEnvironment> GetEnvironment() const = 0;
    // Session reset: drops every world instance.
    virtual void ResetInstances() = 0;
    // The options' effects on the world.
    virtual void SetBrightnessOffset(float offset) = 0;
    virtual void SetHighlightsEnabled(bool enabled) = 0;
    // The texture-quality change: the cached-node table emptied, every square queued again for
    // light-probe capture.
    virtual void ClearCachedNodes() = 0;
    virtual void RequeueLightProbes() = 0;
    // The shadow change: every loaded square gives its three point-light shadow casters back.
    virtual std::int32_t GetLoadedSquareCount() const = 0;
    virtual void ReleaseShadowCaster(std::int32_t square, std::int32_t caster) = 0;
    // No current world, no wanted square, or every wanted square present with its terrain done.
    virtual bool AreWantedSquaresComplete() const = 0;
};

// Part Renderer.
class RendererPart : public GameSubsystem {
public:
    // Tick step 7.
    virtual void Update() = 0;
    // Once per drawn frame, before the interfaces draw.
    virtual void BeginFrame(double seconds) { (void)seconds; }
    // Once per drawn frame, after the frame time is stored: the particle systems step.
    virtual void UpdateParticles(double seconds) { (void)seconds; }
    // Once per drawn frame: the post-process settings on top move along their transitions and apply.
    virtual void RefreshPostProcess() {}
    virtual void SetFarPlane(float distance) = 0;
    // The distance-fog effect's start and end in world units / 256.
    virtual void SetDistanceFog(float start, float end) = 0;
    // The texture-quality change: every material atlas released, then each live one rebuilt.
    virtual void RebuildAtlases() = 0;
    // The scene renderer the game view draws with (null: none).
    virtual graphics::Renderer* GetSceneRenderer() { return nullptr; }
};

// One key the interfaces did not consume, as the reporter sends it.
struct UnconsumedKey {
    std::uint8_t key = 0;
    std::uint64_t timeMs = 0;
};

// Part InterfaceManager.
class InterfaceManagerPart : public GameSubsystem {
public:
    virtual void Update(bool lastTickOfFrame) = 0;
    virtual bool HasTopInterface() const = 0;
    // The current key list's records whose consumed flag is clear, in list order (appended to out).
    virtual void GetUnconsumedKeys(std::vector<UnconsumedKey>& out) const = 0;
    // Session reset step 7: model animations restarted, the cutscene player stopped (reason 2),
    // stylesheets, the shared component list and the script-side store emptied.
    virtual void ResetSession() = 0;
    // Client reset: the objects the manager holds for the session are released.
    virtual void ReleaseHeldObjects() {}
    // Two-finger touch: the manager takes the record; null clears its two-point touch state.
    virtual void OnTwoFingerTouch(const hal::TouchPairRecord* record) = 0;
    // The cursor (-1 none) and its scale; the game view has been drawn at least once.
    virtual std::int32_t GetCursor() const = 0;
    virtual void SetCursor(std::int32_t cursor) = 0;
    virtual void SetCursorScale(std::int32_t scale) = 0;
    virtual bool IsGameViewDrawn() const = 0;
    // Once per drawn frame, from the frame view.
    virtual void Draw(float) {}
    // The loaded interfaces (the script machine looks components up there); null without a manager.
    virtual ui::InterfaceList* GetInterfaceList() { return nullptr; }
    // The manager itself (the script commands reach the interfaces through it); null without one.
    virtual ui::InterfaceManager* GetManager() { return nullptr; }
    // The world-map views' holder (its state exists while a view has made one); null without one.
    virtual ui::WorldMapHolder* GetWorldMapHolder() { return nullptr; }
    // The program's model builds (their context) and the model sources, which the world's NPCs
    // and players build their models with too; null without them.
    virtual const config::ModelBuildContext* GetModelBuildContext() const { return nullptr; }
    virtual ui::ModelSources* GetModelSources() { return nullptr; }
};

// Part CutscenePlayer.
class CutscenePlayerPart : public GameSubsystem {
public:
    virtual void SetSubtitles(bool enabled) = 0;
};

// Part MiniMenu.
class MiniMenuPart : public GameSubsystem {
public:
    // Open, and not flagged for a rebuild.
    virtual bool IsOpenAndCurrent() const = 0;
    // Restarts the entry collection for this tick.
    virtual void Open(bool lastTickOfFrame) = 0;
    virtual void Update() = 0;
    // The menu's share of the interface drawing's overlays (its click cross, open menu and cursor)
    // once it is attached to the interface manager; null before.
    virtual ui::InterfaceOverlaySide* GetMenuOverlays() { return nullptr; }
    // The menu the server's option messages set; null before it is made.
    virtual ui::MiniMenu* GetMenu() { return nullptr; }
};

// Part ScriptRunner.
class ScriptRunnerPart : public GameSubsystem {
public:
    virtual void Tick() = 0;
    // The runner the interfaces hand their hook requests to; null in the null form.
    virtual ScriptRunner* GetRunner() { return nullptr; }
    // The login commands' side, which the server's logout messages share; null in the null form.
    virtual opcode::LoginSide* GetLoginSide() { return nullptr; }
};

// Part ChangeRings: the client-variable store with its change log.
class ClientVarStorePart : public GameSubsystem {
public:
    // The next changed client variable; -1 when none is left.
    virtual std::int32_t NextChanged() = 0;
    // Its value read as an integer.
    virtual std::int32_t GetIntValue(std::int32_t varId) const = 0;
    // The change log: ring[count & 63] = id, count + 1.
    virtual void LogChange(std::int32_t varId) = 0;
    virtual void StampChangeLog(std::uint32_t tickNumber) = 0;
    // Tick step 26: the server-set countdown, when above zero, goes down by one and moves the log's
    // timer marker.
    virtual void StepCountdown() = 0;
    // The server sets the countdown, in client ticks.
    virtual void SetCountdown(std::int32_t ticks) { (void)ticks; }
    // The ticks the countdown has left.
    virtual std::int32_t GetCountdown() const { return 0; }
    // Every main-state change: the three maps cleared, the marker -1, the server-defined object
    // groups emptied.
    virtual void ClearForStateChange() = 0;
    // The change log the interfaces' change hooks read; null in a form without one.
    virtual const game::ChangeTracker* GetChangeTracker() const { return nullptr; }
    // The same log for writers outside the part (the server connection's container messages).
    virtual game::ChangeTracker* GetSharedChangeLog() { return nullptr; }
    // The player-variable store the server's variable messages write; null in a form without one.
    virtual game::ClientVarStore* GetPlayerVarStore() { return nullptr; }
};

// Part PendingUpdateQueue.
class PendingUpdateQueuePart : public GameSubsystem {
public:
    virtual void Apply() = 0;
    // The queue the server handlers and the script commands mark; null in the null form.
    virtual game::PendingUpdateQueue* GetQueue() { return nullptr; }
    // The client variables with their upload (the login's world data and reset reach them here);
    // null in the null form.
    virtual game::ClientVarSync* GetVarSync() { return nullptr; }
    // Tick step 20 (main state 30): the upload of changed server-kept client variables.
    virtual void StepVarSync() {}
};

// Part AudioManager.
class AudioManagerPart : public GameSubsystem {
public:
    // loginMusic: the track plays in the login-music volume group and never tells of its end.
    virtual void PlayMusic(std::int32_t track, std::int32_t volume, bool loginMusic) = 0;
    // Tick step 28: expiry of the sound-data cache and the voice hold countdowns.
    virtual void StepTick() = 0;
    // The window got the focus back: the output resumes.
    virtual void ResumeOutput() = 0;
    // Once per drawn frame, with the frame time in seconds.
    virtual void UpdateFrame(float seconds) { (void)seconds; }
    // Every sound and the music stop (a logout).
    virtual void StopAll() {}
};


// Part InputReporter: what the controller calls of the client input reporter.
class InputReporterPart : public GameSubsystem {
public:
    virtual void Tick() = 0;
    virtual void SendDisplaySize() = 0;
    // The client-option block goes out again on the next tick in state 30.
    virtual void ClearOptionsSent() = 0;
};

}  // namespace kor
