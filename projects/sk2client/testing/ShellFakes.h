/*
 * Gives the shell parts a whole client to run against without a window, server or content.
 * FakeShellHost owns the parts and hands them out by kind, and each recording part answers queries
 * from public fields that the test fills in. Operations mostly write to the shared event log, so
 * the order across parts can be compared, but several setters only keep their last value, and sent
 * messages go to a list per connection. The log is held by reference and must outlive the host.
 * Raw pointers in the fields are not owned and stay the test's to keep alive.
 */
#pragma once

#include "hal/input/InputDevices.h"
#include "hal/input/InputHandler.h"
#include "hal/input/InterfaceScaler.h"
#include "hal/platform/CursorImage.h"
#include "hal/testing/ManualClock.h"
#include "sk2client/login/LobbySession.h"
#include "sk2client/login/LoginReplyData.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/StatusMessage.h"
#include "sk2client/testing/ClientServiceFakes.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// A scripted client for the shell parts (controller, input reporter) and recording parts with the
// narrow sides they call. Every call lands in one ServiceEventLog with the part's kind as its
// service ("ContentClient", "ServerConnection", ...) and the host as "host".
namespace kor::testing {

// The server connection's fake keeps what was sent, per connection.
struct SentMessage {
    // The order of the fields matters: Send fills them by position, opcode first, and a test can
    // write an expected message the same way and compare it with ==.
    std::int32_t opcode = 0;
    std::vector<std::uint8_t> body;
    bool operator==(const SentMessage&) const = default;
};

// The failure count and reply code stay as the test set them: StopRetrying and RequestReconnect
// only log, so a retry sequence has to be played by changing the fields between updates.
class RecordingContentClient final : public RecordingPartOf<ContentClientPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void Update() override { Record("Update"); }
    std::int32_t GetFailureCount() const override { return failures; }
    std::int32_t GetLastReplyCode() const override { return replyCode; }
    void StopRetrying() override { Record("StopRetrying"); }
    std::string GetGiveUpReason() const override { return giveUpReason; }
    void SetMaintenanceAllowed(bool allowed) override
    {
        maintenanceAllowed = allowed;
        Record("SetMaintenanceAllowed", allowed ? "1" : "0");
    }
    void ResetSession(std::span<const std::uint8_t> block) override
    {
        // The span does not own its bytes, so they are copied. Only the last block is kept, and
        // the log line does not show its contents.
        loginBlock.assign(block.begin(), block.end());
        Record("ResetSession");
    }
    Kx5Client* GetLoaderClient() override { return loader; }
    void DropStreamConnection() override { Record("DropStreamConnection"); }
    void ReleaseWebFetcher() override { Record("ReleaseWebFetcher"); }
    void RequestReconnect() override { Record("RequestReconnect"); }
    std::int32_t failures = 0;
    std::int32_t replyCode = 0;
    std::string giveUpReason;
    // Empty until the part is told, which separates "never told" from "told no".
    std::optional<bool> maintenanceAllowed;
    Kx5Client* loader = nullptr;
    std::vector<std::uint8_t> loginBlock;
};

// Update and Reset only log; in particular Reset leaves the budget as it was.
class RecordingPreload final : public RecordingPartOf<PreloadProgressPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void Update() override { Record("Update"); }
    void Reset() override { Record("Reset"); }
    void SetRequestBudget(std::int32_t value) override
    {
        budget = value;
        Record("SetRequestBudget", std::to_string(value));
    }
    std::optional<std::int32_t> budget;
};

// Runs no jobs. StepJobs only marks its place in the order of the tick.
class RecordingAssetPool final : public RecordingPartOf<AssetWorkerPoolPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void StepJobs() override { Record("StepJobs"); }
};

// Ready with no achievements from the start, so a test about loading has to set ready to false and
// move progress itself. Reset and ClearRequests only log and change none of these fields.
class RecordingDefinitionManager final : public RecordingPartOf<DefinitionManagerPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void Update() override { Record("Update"); }
    bool IsReady() const override { return ready; }
    float GetProgress() const override { return progress; }
    bool AreWorldMapAreasLoaded() override { return worldMapAreasLoaded; }
    // The span looks straight into the vector, so adding achievements while a caller still holds
    // it can leave it dangling. The definitions themselves belong to the test.
    std::span<const config::AchievementDefinition* const> GetAchievements() override { return achievements; }
    void ClearRequests(bool inWorld) override { Record("ClearRequests", inWorld ? "1" : "0"); }
    void Reset() override { Record("Reset"); }
    std::int32_t GetClientEffect(std::int32_t varId) override
    {
        // A variable that is not in the map answers 0, so a test lists only the ones it cares
        // about.
        const auto it = clientEffects.find(varId);
        return it == clientEffects.end() ? 0 : it->second;
    }
    std::int32_t GetLoginMusicTrack() override { return loginMusic; }
    void SetLanguage(std::int32_t languageId) override { Record("SetLanguage", std::to_string(languageId)); }
    config::DefinitionManager* GetManager() override { return manager; }
    game::AppearanceSources* GetAppearanceSources() override { return appearanceSources; }

    bool ready = true;
    float progress = 0.0f;
    bool worldMapAreasLoaded = true;
    std::vector<const config::AchievementDefinition*> achievements;
    std::map<std::int32_t, std::int32_t> clientEffects;
    std::int32_t loginMusic = 7;
    config::DefinitionManager* manager = nullptr;
    game::AppearanceSources* appearanceSources = nullptr;
};

// The step calls only log and never move state on; the test plays a login by writing state and
// lastResult between ticks.
class RecordingLoginManager final : public RecordingPartOf<LoginManagerPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    std::int32_t GetState() const override { return state; }
    std::int32_t GetLastResult() const override { return lastResult; }
    void SetConfigChanged() override { Record("SetConfigChanged"); }
    void StepSignOn() override { Record("StepSignOn"); }
    void StepStoreSignIn() override { Record("StepStoreSignIn"); }
    // Points into the optional itself, so the caller can change the session the test sees.
    // Resetting the optional makes the pointer stale; an empty one answers null.
    game::AccountSession* GetAccountSession() override { return session ? &*session : nullptr; }
    const game::WorldFlags* GetWorldFlags() override { return worldFlags ? &*worldFlags : nullptr; }
    std::int32_t state = 0;
    std::int32_t lastResult = 0;
    std::optional<game::AccountSession> session;
    std::optional<game::WorldFlags> worldFlags;
};

class RecordingServerConnection final : public RecordingPartOf<ServerConnectionPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void Tick(bool readPackets) override { Record("Tick", readPackets ? "1" : "0"); }
    bool IsConnected(ConnectionKind kind) const override { return connected.count(kind) > 0; }
    void Send(ConnectionKind kind, std::int32_t opcode, std::span<const std::uint8_t> body) override
    {
        // Not written to the event log, so the order of messages relative to other parts' calls is
        // not recorded; within one connection the order is kept. The body is copied because the
        // span is only borrowed.
        sent[kind].push_back({opcode, std::vector<std::uint8_t>(body.begin(), body.end())});
    }
    std::int32_t GetGamePing() const override { return ping; }
    net::ServerConnection* GetServer() override { return server; }
    // The messages of one opcode sent on a connection, in order.
    std::vector<std::vector<std::uint8_t>> Bodies(ConnectionKind kind, std::int32_t opcode) const;

    std::map<ConnectionKind, bool> connected;
    std::map<ConnectionKind, std::vector<SentMessage>> sent;
    // Handed back as it stands by GetGamePing; no method here updates it.
    std::int32_t ping = -1;
    net::ServerConnection* server = nullptr;
};

class RecordingSceneTick final : public RecordingPartOf<SceneTickPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void LoadWorld() override { Record("LoadWorld"); }
    void Tick(std::uint32_t tickNumber, std::uint32_t frameNumber, bool last) override
    {
        // Writes the tick number, the frame number and the last flag: tick 12 of frame 340, being
        // the last, gives "12 340 1".
        Record("Tick", std::to_string(tickNumber) + " " + std::to_string(frameNumber) + " " + (last ? "1" : "0"));
    }
    bool IsWorldLoadingBusy() const override { return loadingBusy; }
    void RefreshLoadingFocus() override { Record("RefreshLoadingFocus"); }
    void ResetLoadingFocus() override { Record("ResetLoadingFocus"); }
    std::optional<std::pair<std::int32_t, std::int32_t>> TakeCameraMove() override
    {
        // A move is handed out once: the flag is cleared on success, and the next call answers
        // empty until the test sets it again. While the view is not valid the move is kept, so it
        // comes through once viewValid is true.
        if (!cameraMoved || !viewValid)
            return std::nullopt;
        cameraMoved = false;
        return std::make_pair(pitch, yaw);
    }
    bool IsViewValid() const override { return viewValid; }
    void RefreshView() override { Record("RefreshView"); }
    float GetViewFarDistance() override { return farDistance; }
    void ResetWorldLoadProgress() override { Record("ResetWorldLoadProgress"); }

    bool loadingBusy = false;
    bool cameraMoved = false;
    bool viewValid = true;
    std::int32_t pitch = 0;
    std::int32_t yaw = 0;
    float farDistance = 100.0f;
};

// Starts with a current world whose wanted squares are complete, so a loading test has to turn
// these fields off. ResetInstances and ClearCachedNodes log without changing them.
class RecordingWorldHolder final : public RecordingPartOf<WorldHolderPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    bool HasCurrentWorld() const override { return hasWorld; }
    std::int32_t GetLargestDistanceClass() const override { return largestClass; }
    void SetDistanceClass(std::int32_t value) override
    {
        // Takes the value as given, without holding it to largestClass, so a caller that goes past
        // the limit shows up in the test.
        distanceClass = value;
        Record("SetDistanceClass", std::to_string(value));
    }
    std::optional<WorldEnvironment> GetEnvironment() const override { return environment; }
    void ResetInstances() override { Record("ResetInstances"); }
    // The brightness and highlight setters leave no log line; the optionals tell whether they were
    // called at all and with what value last.
    void SetBrightnessOffset(float offset) override { brightness = offset; }
    void SetHighlightsEnabled(bool enabled) override { highlights = enabled; }
    void ClearCachedNodes() override { Record("ClearCachedNodes"); }
    void RequeueLightProbes() override { Record("RequeueLightProbes"); }
    std::int32_t GetLoadedSquareCount() const override { return loadedSquares; }
    void ReleaseShadowCaster(std::int32_t square, std::int32_t caster) override
    {
        // Every release is kept in order with repeats, so a caster released twice leaves two
        // entries.
        releasedCasters.emplace_back(square, caster);
    }
    bool AreWantedSquaresComplete() const override { return wantedSquaresComplete; }

    std::optional<float> brightness;
    std::optional<bool> highlights;
    std::int32_t loadedSquares = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> releasedCasters;
    bool wantedSquaresComplete = true;
    bool hasWorld = true;
    std::int32_t largestClass = 4;
    std::optional<std::int32_t> distanceClass;
    std::optional<WorldEnvironment> environment;
};

// Far plane and fog keep only their last values and are not logged, so a test can check what was
// set but not when within the tick.
class RecordingRenderer final : public RecordingPartOf<RendererPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void Update() override
    {
        // Logged before the hook runs, so anything the hook makes other parts log comes after
        // "Update". An empty std::function would throw when called, hence the test.
        Record("Update");
        if (onUpdate)
            onUpdate();
    }
    void SetFarPlane(float distance) override { farPlane = distance; }
    void SetDistanceFog(float start, float end) override { fog = std::make_pair(start, end); }
    void RebuildAtlases() override { Record("RebuildAtlases"); }
    graphics::Renderer* GetSceneRenderer() override { return sceneRenderer; }
    // Lets a test change the client in the middle of a tick, at the moment the renderer is
    // updated.
    std::function<void()> onUpdate;
    graphics::Renderer* sceneRenderer = nullptr;
    std::optional<float> farPlane;
    std::optional<std::pair<float, float>> fog;
};

// The cursor is the one value that SetCursor both stores and logs; Update and ResetSession log
// without touching the fields.
class RecordingInterfaceManager final : public RecordingPartOf<InterfaceManagerPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void Update(bool last) override { Record("Update", last ? "1" : "0"); }
    bool HasTopInterface() const override { return hasTopInterface; }
    void GetUnconsumedKeys(std::vector<UnconsumedKey>& out) const override
    {
        // Appends without clearing the caller's vector, and keeps its own list, so the same keys
        // come back on each call until the test removes them.
        out.insert(out.end(), keys.begin(), keys.end());
    }
    void ResetSession() override { Record("ResetSession"); }
    void OnTwoFingerTouch(const hal::TouchPairRecord* record) override
    {
        // Only the presence of a record is logged, not its contents; a null record is logged as
        // "clear".
        Record("OnTwoFingerTouch", record ? "record" : "clear");
    }
    std::int32_t GetCursor() const override { return cursor; }
    void SetCursor(std::int32_t value) override
    {
        cursor = value;
        Record("SetCursor", std::to_string(value));
    }
    void SetCursorScale(std::int32_t scale) override { Record("SetCursorScale", std::to_string(scale)); }
    bool IsGameViewDrawn() const override { return gameViewDrawn; }
    ui::InterfaceList* GetInterfaceList() override { return interfaceList; }
    ui::InterfaceManager* GetManager() override { return manager; }
    ui::ModelSources* GetModelSources() override { return modelSources; }
    ui::ModelSources* modelSources = nullptr;
    // Not 0, so a cursor later set to 0 shows as a change.
    std::int32_t cursor = 3;
    bool gameViewDrawn = false;
    bool hasTopInterface = false;
    std::vector<UnconsumedKey> keys;
    ui::InterfaceList* interfaceList = nullptr;
    ui::InterfaceManager* manager = nullptr;
};

class RecordingCutscenePlayer final : public RecordingPartOf<CutscenePlayerPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    // Not logged; the optional tells whether subtitles were set at all.
    void SetSubtitles(bool enabled) override { subtitles = enabled; }
    std::optional<bool> subtitles;
};

// Open logs but does not set openAndCurrent, so a test that needs an open menu has to set the
// field itself.
class RecordingMiniMenu final : public RecordingPartOf<MiniMenuPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    bool IsOpenAndCurrent() const override { return openAndCurrent; }
    void Open(bool last) override { Record("Open", last ? "1" : "0"); }
    void Update() override { Record("Update"); }
    bool openAndCurrent = false;
};

class RecordingScriptRunner final : public RecordingPartOf<ScriptRunnerPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void Tick() override { Record("Tick"); }
};

// Queued changes and values are separate: putting an id in the queue does not give it a value, and
// setting a value does not queue it.
class RecordingClientVars final : public RecordingPartOf<ClientVarStorePart> {
public:
    using RecordingPartOf::RecordingPartOf;
    std::int32_t NextChanged() override
    {
        // Hands out ids in the order they were queued, each once, and then -1. With 5 and 9 queued
        // the calls give 5, 9, -1, so a loop that drains the queue ends on -1, and -1 must not be
        // queued as an id.
        if (changed.empty())
            return -1;
        const std::int32_t id = changed.front();
        changed.pop_front();
        return id;
    }
    std::int32_t GetIntValue(std::int32_t varId) const override
    {
        // A variable without an entry reads as 0, and find keeps this const query from adding one.
        const auto it = values.find(varId);
        return it == values.end() ? 0 : it->second;
    }
    void LogChange(std::int32_t varId) override { Record("LogChange", std::to_string(varId)); }
    void StampChangeLog(std::uint32_t tick) override { Record("StampChangeLog", std::to_string(tick)); }
    // Only logs; the countdown keeps its value, so a test that needs it to run out lowers the
    // field itself.
    void StepCountdown() override { Record("StepCountdown"); }
    void SetCountdown(std::int32_t ticks) override { countdown = ticks; }
    std::int32_t GetCountdown() const override { return countdown; }
    void ClearForStateChange() override { Record("ClearForStateChange"); }
    std::int32_t countdown = 0;
    std::deque<std::int32_t> changed;
    std::map<std::int32_t, std::int32_t> values;
};

// Holds no queue. The two lines only show where in a tick the updates would be applied and the
// variables stepped.
class RecordingPendingUpdates final : public RecordingPartOf<PendingUpdateQueuePart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void Apply() override { Record("Apply"); }
    void StepVarSync() override { Record("StepVarSync"); }
};

// Plays nothing. PlayMusic writes track, volume and loop flag in that order: track 7 at volume 255
// without loop gives "7 255 0".
class RecordingAudioManager final : public RecordingPartOf<AudioManagerPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void PlayMusic(std::int32_t track, std::int32_t volume, bool loop) override
    {
        Record("PlayMusic", std::to_string(track) + " " + std::to_string(volume) + " " + (loop ? "1" : "0"));
    }
    void StepTick() override { Record("StepTick"); }
    void ResumeOutput() override { Record("ResumeOutput"); }
    void StopAll() override { Record("StopAll"); }
};

class RecordingConsole final : public RecordingPartOf<ConsolePart> {
public:
    using RecordingPartOf::RecordingPartOf;
    // std::to_string sets the form of the number here, so an expected line has to be built the
    // same way and not with a shorter format.
    void Update(float seconds) override { Record("Update", std::to_string(seconds)); }
    void Toggle() override { Record("Toggle"); }
    void StepWindows(std::uint64_t nowMs) override { Record("StepWindows", std::to_string(nowMs)); }
    void StepNotices() override { Record("StepNotices"); }
    DevConsole* GetConsole() override { return console; }
    DevConsole* console = nullptr;  // a test's own
};

// One class serves all kinds for which a tick is the only call. The tick number is dropped, so the
// log shows that a part was stepped and when, not with which number.
class RecordingTicked final : public RecordingPartOf<TickedPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void StepTick(std::uint32_t) override { Record("StepTick"); }
};

// Not among the parts AddAllParts makes, so a test that wants this fake instead of a real reporter
// adds it itself.
class RecordingInputReporter final : public RecordingPartOf<InputReporterPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    void Tick() override { Record("Tick"); }
    void SendDisplaySize() override { Record("SendDisplaySize"); }
    void ClearOptionsSent() override { Record("ClearOptionsSent"); }
};

// Step leaves no line, and running changes only when the test writes it.
class RecordingAutoConfigPart final : public RecordingPartOf<AutoConfigPart> {
public:
    using RecordingPartOf::RecordingPartOf;
    bool IsRunning() const override { return running; }
    void Step(double) override {}
    bool running = false;
};

// The renderer's mapping as the identity.
class IdentityScaler final : public hal::InterfaceScaler {
public:
    // Leaves both coordinates untouched, so screen and interface positions are the same numbers in
    // a test.
    void ScreenToInterface(float&, float&, bool) const override {}
};

// The client as its shell parts see it: fields to script, operations logged as "host".
// A lobby session's host without connections or endpoints, in main state 23.
class NoLobbyLinks final : public game::LobbySessionHost {
public:
    // Fixed and not tied to FakeShellHost: changing that host's main state does not change this
    // answer.
    std::int32_t GetMainState() const override { return 23; }
    net::Connection* GetLobbyConnection() override { return nullptr; }
    net::Connection* GetGameConnection() override { return nullptr; }
    std::optional<game::LobbyEndpoint> GetLobbyEndpoint() override { return std::nullopt; }
    void ToggleLobbySecondPort() override {}
    const net::RsaPublicKey* GetLoginKey() override { return nullptr; }
    game::LobbyLaunchValues GetLaunchValues() override { return {}; }
    game::PlayerUid GetPlayerUid() override { return game::UnassignedUid(); }
    // Writes no bytes, so whatever the caller builds holds nothing from the client at this place.
    void WriteClientInfo(io::ByteWriter&) override {}
};

// Queries answer from the public fields below; most operations write a line, and some also change
// a field. Time, window focus and store state do not move by themselves, so a test drives every
// change.
class FakeShellHost final : public ShellHost {
public:
    // Members are initialised in the order they are declared, and m_log comes after settings.
    // settings must therefore take the parameter: m_log is not yet bound at that moment.
    explicit FakeShellHost(ServiceEventLog& log) : settings(log), m_log(log) {}
    // Parts have to end here, while every member is still alive. Left to the members' own
    // destruction, which runs in reverse order of declaration, the clock, the settings and the
    // loading screen would be gone before the parts map, and a part that asks the host for them as
    // it ends would reach dead objects.
    ~FakeShellHost() override { ClearParts(); }

    // Ends every part as the client does: the last kind first, each gone from the host before its
    // destructor runs, so a part that asks the host for its neighbours as it ends finds the ones
    // still there.
    void ClearParts();

    // Makes the recording part of a kind (its side's fake) and keeps it; returns it.
    template <class T>
    T& AddPart(ClientPart part)
    {
        // T needs a constructor that takes the log, the part's name and its kind, in this order.
        auto made = std::make_unique<T>(m_log, GetPartName(part), part);
        T& result = *made;
        // Assigning destroys an earlier part of the same kind, and references to that part go
        // stale. The reference returned stays good because the move changes the owner, not the
        // object.
        parts[part] = std::move(made);
        return result;
    }
    // Adds every part the controller's tick reaches, each with its recording side.
    void AddAllParts();
    // A part handed over (the real reporter or controller under test).
    void AdoptPart(ClientPart part, std::unique_ptr<GameSubsystem> subsystem) { parts[part] = std::move(subsystem); }
    template <class T>
    T& Part(ClientPart part)
    {
        // A kind that was not added throws std::out_of_range, and a part that is not a T throws
        // std::bad_cast, so a wrong setup fails at this line.
        return dynamic_cast<T&>(*parts.at(part));
    }

    std::int32_t GetMainState() const override { return mainState; }
    game::LobbySession* GetLobbySession() override { return lobbySession; }
    // Keeps only the last id and writes no line; the optional is empty until the first call.
    void SetPlayerUid(const game::PlayerUid& uid) override { playerUid = uid; }
    // Listeners hear (old, new) last-registered first, then the state is stored.
    void SetMainState(std::int32_t state) override;
    GameSubsystem* GetPart(ClientPart part) override;
    ClientGroundItems* GetGroundItems() override { return groundItems; }
    game::StoredDisplayName* GetStoredDisplayName() override { return storedDisplayName; }

    void DispatchWorkerReplies() override { m_log.Record("host", "DispatchWorkerReplies"); }
    std::uint64_t UpdateCurrentTime() override
    {
        m_log.Record("host", "UpdateCurrentTime");
        // Time stands still until the test changes nowMs; this call logs and does not read a real
        // clock.
        return nowMs;
    }
    std::uint64_t NowMs() const override { return nowMs; }
    void PumpSettingsCompletions() override { m_log.Record("host", "PumpSettingsCompletions"); }
    bool IsRenderContextUsable() const override { return contextUsable; }
    std::int32_t GetBackBufferWidth() const override { return width; }
    std::int32_t GetBackBufferHeight() const override { return height; }
    void SetSwapInterval(std::int32_t interval) override { swapInterval = interval; }
    // The first of the pair is the cap for a focused window, the second the cap for an unfocused
    // one.
    void SetFrameCaps(std::uint32_t focused, std::uint32_t unfocused) override { frameCaps = {focused, unfocused}; }
    void ResetFrameStats() override { m_log.Record("host", "ResetFrameStats"); }
    float GetFps() const override { return fps; }
    void LeaveBootMode() override;
    void EnterBootMode() override;
    bool HasWindowFocus() const override { return windowFocused; }
    hal::Clipboard* GetClipboard() override { return clipboard; }
    void SetWindowCursor(const hal::CursorImage* image) override
    {
        // The image is copied, so the caller's may go away afterwards. A null pointer still adds
        // an entry, an empty one, so the list length equals the number of calls. The explicit
        // optional gives both branches one type.
        windowCursors.push_back(image ? std::optional<hal::CursorImage>(*image) : std::nullopt);
    }
    std::optional<std::int32_t> GetWindowMode() const override { return windowMode; }
    // Answers from a field, not from the thread that asks, so a test can play another thread while
    // running on one.
    bool IsMainThread() const override { return onMainThread; }
    // Tasks are kept, not run. A test that expects their effect has to call the entries of posted
    // itself, in order.
    void PostToMainThread(std::function<void()> task) override { posted.push_back(std::move(task)); }

    void SendLauncherProgress(std::int32_t progress) override { launcherProgress.push_back(progress); }
    void NotifyLauncherReady() override { m_log.Record("host", "NotifyLauncherReady"); }
    // The launch answers come from fields, so a test must set them before the part under test asks
    // for them.
    bool IsEnvironmentEntryZero() const override { return environmentEntryZero; }
    std::int32_t GetLaunchMode() const override { return launchMode; }
    std::uint32_t GetInstanceNumber() const override { return instanceNumber; }
    std::int32_t GetLanguageIndex() const override { return languageIndex; }
    void SetLanguageIndex(std::int32_t index) override;
    bool RefetchConfigPage() override;
    std::vector<std::uint8_t> BuildContentLoginBlock() override { return loginBlock; }
    void OpenErrorPage(const std::string& name) override { m_log.Record("host", "OpenErrorPage", name); }
    void SetOutOfDate() override { m_log.Record("host", "SetOutOfDate"); }
    void EndStartWithoutContent(const std::string& why) override
    {
        m_log.Record("host", "EndStartWithoutContent", why);
    }
    // Only logs: no login starts and the main state stays as it is.
    void DirectLogin() override { m_log.Record("host", "DirectLogin"); }
    void ReloadGraphicsResources() override { m_log.Record("host", "ReloadGraphicsResources"); }

    StatusMessage& GetStatusMessage() override { return status; }
    graphics::ShaderManager* GetShaderManager() override { return shaders; }
    LoadingScreen* GetLoadingScreen() override { return loadingScreen.get(); }
    void CreateLoadingScreen() override;
    void DeleteLoadingScreen() override;
    // Null until the test sets it, so by default the parts see a client without preferences.
    Preferences* GetPreferences() override { return preferences; }

    bool IsStorePlatformEnabled() const override { return storePlatformEnabled; }
    hal::StorePlatform* GetStorePlatform() override { return storePlatform; }
    bool IsStoreOverlayShown() const override { return overlayShown; }
    void SetRichPresence(const std::string& key, const std::string& value) override;
    // Leaves the pairs kept by SetRichPresence in place; the clearing shows only in the event log.
    void ClearRichPresence() override { m_log.Record("host", "ClearRichPresence"); }
    std::uint32_t GetWorldNumber() const override { return worldNumber; }
    bool ArePingsDone() override { return pingsDone; }
    // Does not turn pingsDone off, so a test that replays the pings resets that field itself.
    void ResetPings() override { m_log.Record("host", "ResetPings"); }

    hal::InputHandler& GetInputHandler() override { return inputHandler; }
    hal::InputDevices& GetInputRouter() override { return router; }
    const hal::InterfaceScaler& GetInterfaceScaler() override { return scaler; }
    const hal::MillisecondClock& GetFrameClock() override { return clock; }
    // Any thread: the reports are recorded with the thread that sent them.
    void SendErrorReport(std::string_view text, const core::CallStackBlock*, std::uint32_t flags) override
    {
        // Reports may arrive from several threads at once. A test that reads the list while such
        // threads still run has to hold the same mutex.
        std::lock_guard lock(errorReportMutex);
        // The text is copied because the view may not outlive the call. The call stack is not
        // kept.
        errorReports.push_back({std::string(text), flags, std::this_thread::get_id()});
    }
    struct SentErrorReport {
        std::string text;
        std::uint32_t flags = 0;
        std::thread::id thread;
    };
    std::mutex errorReportMutex;
    std::vector<SentErrorReport> errorReports;

    std::unique_ptr<SettingsCategory> OpenSettings(const std::string& category,
                                                   SettingsCategory::LoadedCallback onLoaded) override
    {
        // Both stores get the same key and the caller's callback, which is moved into whichever
        // one is used. settingsStore is looked at on every call, so setting it later affects only
        // categories opened from then on.
        if (settingsStore)
            return settingsStore->OpenSettings({1, category, ""}, std::move(onLoaded));
        return settings.Open({1, category, ""}, std::move(onLoaded));
    }
    // When set, categories open there (a real store that loads in the background) rather than in
    // the fake settings store.
    ContentStoreServices* settingsStore = nullptr;
    SettingsCategory* GetLoginSettings() override { return loginSettings; }
    // The "login" store the host shares, as the client does once its game has started.
    SettingsCategory* loginSettings = nullptr;

    std::int32_t mainState = 0;
    game::LobbySession* lobbySession = nullptr;
    ClientGroundItems* groundItems = nullptr;
    game::StoredDisplayName* storedDisplayName = nullptr;
    std::optional<game::PlayerUid> playerUid;
    // A test fills this list directly. The host does not own the listeners, so each must outlive
    // its last SetMainState call or be removed first.
    std::vector<MainStateListener*> listeners;
    // ClearParts relies on the map being ordered by kind; an unordered container would lose the
    // order in which parts end.
    std::map<ClientPart, std::unique_ptr<GameSubsystem>> parts;
    // Separate from the frame clock below, which starts at 1000: moving one does not move the
    // other, so a test that needs both to advance changes both.
    std::uint64_t nowMs = 100'000;
    bool contextUsable = true;
    std::int32_t width = 1280;
    std::int32_t height = 720;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> frameCaps;
    std::optional<std::int32_t> swapInterval;
    float fps = 50.0f;
    bool bootMode = true;
    // Off by default, so a test of anything that depends on focus has to turn it on.
    bool windowFocused = false;
    hal::Clipboard* clipboard = nullptr;
    std::vector<std::optional<hal::CursorImage>> windowCursors;  // null: the system arrow
    // An empty optional plays a host that cannot name its window mode.
    std::optional<std::int32_t> windowMode = 2;
    bool onMainThread = true;
    std::vector<std::function<void()>> posted;
    std::vector<std::int32_t> launcherProgress;
    bool environmentEntryZero = false;
    std::int32_t launchMode = 4;
    std::uint32_t instanceNumber = 0;
    std::int32_t languageIndex = 0;
    // RefetchConfigPage answers these in turn (the last stays); empty answers true.
    std::deque<bool> refetchAnswers;
    // The braces make a list of two bytes, 15 and 10. With parentheses it would be fifteen bytes
    // of value 10.
    std::vector<std::uint8_t> loginBlock{15, 10};
    // Set this before the part under test creates its loading screen, because CreateLoadingScreen
    // hands it to the new screen.
    FakeLoadingScreen::Script loadingScript;
    std::unique_ptr<LoadingScreen> loadingScreen;
    StatusMessage status;
    graphics::ShaderManager* shaders = nullptr;
    Preferences* preferences = nullptr;
    bool storePlatformEnabled = false;
    hal::StorePlatform* storePlatform = nullptr;  // a test's own
    bool overlayShown = false;
    std::vector<std::pair<std::string, std::string>> richPresence;
    std::uint32_t worldNumber = 0;
    bool pingsDone = false;
    // Must stay above inputHandler, which takes the clock in its own initialiser and so needs it
    // built first and destroyed last.
    hal::ManualClock clock{1000};
    hal::InputHandler inputHandler{clock};
    hal::InputDevices router;
    IdentityScaler scaler;
    FakeSettingsStore settings;

private:
    ServiceEventLog& m_log;
};

}  // namespace kor::testing
