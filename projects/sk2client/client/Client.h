#pragma once

#include "core/crash/CrashSink.h"
#include "core/math/CrtRandom.h"
#include "hal/window/WindowSettings.h"
#include "sk2client/app/GraphicsApp.h"
#include "sk2client/client/ClientStatus.h"
#include "sk2client/launcher/ClientPipe.h"
#include "sk2client/launcher/LaunchArguments.h"
#include "sk2client/login/StoredDisplayName.h"
#include "sk2client/login/StoredUid.h"
#include "sk2client/services/ClientInfoMessage.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/ErrorReporter.h"
#include "sk2client/services/HttpErrorReportPoster.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kor {

class ClientInputRouter;
class ClientLobbySession;
class DebugNameStore;
namespace game {
class LobbySession;
}
class ClientShellHost;
class Preferences;
class ProgramOptionRenderer;

namespace hal {
class InputHandler;
class Window;
struct WindowPlacement;
}

using math::CrtRandom;

// The game client's application object: owns the game-side subsystems (reached through
// ClientServices until each exists), the launcher hand-off and pipe, the status provider and the
// error reporter; it is the process-wide crash sink while it lives. One per process; main thread
// unless said otherwise.
class Client final : public GraphicsApp, public core::CrashSink, private launcher::LauncherHost {
public:
    static constexpr std::int32_t kInitialLaunchMode = 4;
    // The start-up wait for the launcher's hello reply.
    static constexpr std::uint64_t kLauncherWaitNs = 20'000'000'000ull;
    // Opened when the client was not started by the launcher (on the default configuration service;
    // GetLaunchUrl names the configured one).
    static constexpr const char* kLaunchUrl = "sk-launch://launch.skarnveil.net/k=5/l=$(Language:0)/jav_config.ws";
    // The configuration service of the deployment; the environment variable SK2_CONFIG_HOST
    // (read when the client is made) names another, e.g. "127.0.0.1:8080" for a local test world.
    static constexpr const char* kDefaultConfigHost = "launch.skarnveil.net";
    static constexpr const char* kConfigHostVariable = "SK2_CONFIG_HOST";
    // Where error pages go when the launch arguments name no website base.
    static constexpr const char* kFallbackWebBase = "https://www.skarnveil.net";
    static constexpr std::int32_t kBuild = 945;
    static constexpr std::int32_t kSubBuild = 1;
    static constexpr std::uint64_t kConfigRetryMs = 1000;
    static constexpr std::int32_t kConfigTimeoutSeconds = 5;
    // How long Init waits for the page of a launch URL before it gives up.
    static constexpr std::uint64_t kConfigWaitMs = 30'000;
    // The largest configuration page; a longer answer is aborted and counts as a failed fetch.
    static constexpr std::uint64_t kMaxConfigPageBytes = 1 << 20;
    // The longest client token: the content login block's length byte holds token length + 10.
    static constexpr std::size_t kMaxClientTokenBytes = 245;
    static constexpr std::size_t kArchiveCount = 67;
    static constexpr std::size_t kDefinitionTypeCount = 86;
    static constexpr std::int32_t kShutdownStageCount = 30;

    // Why a start ended before the game could run; the value is the process's exit code (the
    // README's "Exit codes"). 0 stays a normal quit, a stop asked for during start-up and the
    // hand-off to the URL handler; 1 is a lost main window, 255 an application that was not made.
    enum class StartFailure : std::int32_t {
        LaunchArguments = 2,      // launcher arguments or launch address malformed or incomplete
        PageRefused = 3,          // the configuration page asks for a newer client
        NoPage = 4,               // no usable configuration page within kConfigWaitMs
        LauncherUnreachable = 5,  // the launcher pipe did not connect, or its launcher did not answer
        PipeFolderUnsafe = 6,     // the launcher pipe's folder fails its checks
        TokenTooLong = 7,         // the client token does not fit the content login block
        StorePlatform = 8,        // the store platform was asked for and did not start
        RenderDevice = 9,         // the window's render device could not be made
        NoContent = 10,           // the content server could not be reached (or refused) before any content
    };

    // Registers the client as the crash sink, sets boot mode, records the worker factories
    // "Kx5WorkerThread", "MixerWorker" and "VorbisWorker" (in this order) and makes sure the default
    // thread pool exists. Touches neither the network nor a window.
    explicit Client(ClientServices services = {}, AppServices appServices = {});
    // Removes the crash sink, then closes and deletes the launcher pipe before the members go.
    ~Client() override;

    // Start-up: the launcher hand-off (a start without launcher arguments opens the launch address
    // in the system's URL handler and fails), the error reporter, the store platform when asked
    // for, the launcher pipe (waiting for its hello reply), then the base's window and render
    // context. False when the client must not run.
    bool Init(const LaunchSettings& settings) override;
    // A stop is deferred while the disk cache moves its folder, and cancels start-up before the
    // client has run.
    void SetRunning(bool running) override;
    // Boot steps and the game start until the game has started, then the controller's tick with
    // the base's tick and drawn-frame counters.
    void Tick(bool lastTickOfFrame) override;
    // The benchmark-active value from the auto-configuration, then the frame view's step.
    void Draw(float seconds) override;
    // The client's teardown, stage by stage (launcher message 22), then message 12 and the pipe.
    void Shutdown() override;
    // The window's close request: asks a connected launcher (message 32), else stops.
    bool RequestClose() override;
    void OnContextSettings(render::AppContextSettings& settings) override;
    // The client's input router (its default handler is the client's own input handler).
    hal::InputDevices* GetInputDevices() override;
    // Before the lobby (start, loading, login screen: interfaces that change on input alone);
    // never in a game world, where the scene moves by itself.
    bool IsIdleCapAllowed() const override;
    // The controller's pointer state is cleared (no button held, rings empty, touch emulator idle).
    void ResetInput() override;

    // Main state: listeners hear (old, new) last-registered first, before the new state is stored.
    void SetMainState(std::int32_t state);
    // Message 26 with the window's centre and its placement record; nothing without a pipe.
    void SendWindowPlacement(const hal::WindowPlacement& placement, const std::vector<std::uint8_t>& record);
    // The same for the main window's current placement record.
    void SendWindowPlacement(hal::Window& window);
    // Message 22 once per distinct stage; nothing without a pipe.
    void SendShutdownStage(std::int32_t stage);
    // The graphics rebuild: the before-reload hooks, the per-entity and per-list work, the scene's
    // world again, then the after-reload hooks.
    void ReloadGraphicsResources();

    // Boot: the loading screen's page decides the state; state 2 fetches the configuration page,
    // state 3 records that downloads were accepted. Returns the boot state (4 done).
    std::int32_t StepBootLoading(const LaunchSettings& settings);
    // Builds every game subsystem in order; false when start-up must end.
    bool StartGame();
    // The configuration page: true once the launch arguments are set (from launcher arguments or
    // an accepted page); false while pending, failed or refused.
    bool FetchConfigPage(const LaunchSettings& settings);
    // The page's address for these launch settings (default service address or the launch URL
    // made into a web address); nothing when the address is not one the client may fetch.
    std::optional<std::string> BuildConfigPageUrl(const LaunchSettings& settings);
    // The client's language entry (settings "Config"/"Language", 0 when missing or out of range).
    const LanguageEntry& GetConfigSettings();
    // Content-store login block: 15, n + 10, build, sub-build, token and 0, language id. Empty
    // when the token is longer than kMaxClientTokenBytes (its length would not fit).
    std::vector<std::uint8_t> BuildContentLoginBlock() const;
    // Signs in to a game world without the login screen (token, else the stored name and password).
    void DirectLogin();
    // Opens "<website base>/error_game_<name>.ws" when it is a web address, then stops the client.
    void OpenErrorPage(const std::string& name);

    // The reduction of the main host to a bare host name.
    static std::string ReduceHost(std::string host);
    // min(8, max(2, hardware threads / 2)).
    static std::uint32_t AssetWorkerCount(std::uint32_t hardwareThreads);
    // The web address a launch URL names ("sk-launchs" -> https, "sk-launch" -> http, "world" gets
    // "http://"), with "?" or "&" and "binaryType=2" appended.
    static std::string LaunchUrlToPageUrl(const std::string& launchUrl);
    // The per-archive flags and the definition caching policies.
    static std::array<std::uint8_t, kArchiveCount> BuildArchiveFlags();
    static std::array<std::int32_t, kDefinitionTypeCount> BuildCachingPolicies();

    // Launch-URL test: exactly one word after the program path that starts with "sk-launch",
    // "http" or "world" and contains "jav_config.ws".
    static bool IsLaunchUrl(const LaunchSettings& settings);
    // Parses the launcher arguments into GetLaunchArguments. False when they are not valid: with
    // no launcher parameter at all the launch address goes to the URL handler; malformed or
    // incomplete ones end the start (StartFailure::LaunchArguments).
    bool ParseLauncherArguments(const LaunchSettings& settings);
    // True when no pipe was asked for or the pipe reached its ready state; otherwise the pipe is
    // deleted and the start ends (LauncherUnreachable, or PipeFolderUnsafe before any pipe is
    // made). Runs the main-thread tasks while it waits.
    bool StartLauncherPipe();

    // The per-entity work of a graphics rebuild: every active player slot's entity (list order) and
    // the NPC map's entities (index-list order, up to the first empty entry) give their spot
    // animations back to the pool and drop their world handle.
    void ReleaseEntityAttachments();

    // The local player's display name: the record's name override, else its player entity's
    // name, else empty. Any thread.
    std::string GetLocalPlayerName();

    // CrashSink: the error reporter sends the report (flags 7), then the launcher hears message
    // 24 (1 crash report, 0 error object). Any thread.
    void ReportError(const std::exception& error) override;
    void Report(core::CrashReport& report) override;

    const ClientServices& GetServices() const { return m_services; }
    const LaunchArguments& GetLaunchArguments() const { return m_launchArguments; }
    // A game-world login replaces one of its texts.
    LaunchArguments& GetLaunchArguments() { return m_launchArguments; }
    std::int32_t GetLaunchMode() const { return m_launchMode; }
    std::int32_t GetMainState() const { return m_mainState; }
    // The uid the logins carry: the stored one once the "player" group has loaded, else unassigned.
    const game::PlayerUid& GetPlayerUid() const { return m_playerUid; }
    // The machine's record the login messages carry, filled once the graphics are up.
    const ClientInfoMessage& GetClientInfo() const { return m_clientInfo; }
    // The uid the server assigned, kept under "uid" of the "player" group for the next start.
    void SetPlayerUid(const game::PlayerUid& uid);
    // The last local player's display name in the "login" settings; null before the game has
    // started, after shutdown and without a settings store.
    game::StoredDisplayName* GetStoredDisplayName() { return m_displayName.get(); }
    // The lobby session of main state 23; null before the game has started and after shutdown.
    game::LobbySession* GetLobbySession();
    ClientStatus& GetStatus() { return m_status; }
    const Preferences* GetPreferences() const { return m_preferences.get(); }
    Preferences* GetPreferences() { return m_preferences.get(); }
    ClientPipe* GetPipe() { return m_pipe.get(); }
    ErrorReporter* GetErrorReporter() { return m_errorReporter.get(); }
    const hal::WindowSettings& GetWindowSettingsCopy() const { return m_windowSettingsCopy; }
    const std::array<std::int32_t, 4>& GetReservedWindowValues() const { return m_reservedWindowValues; }
    bool GetPreferencesStart() const { return m_preferencesStart; }
    bool HasRun() const { return m_hasRun; }
    bool IsStartupCancelled() const { return m_startupCancelled; }
    bool IsStopPending() const { return m_stopPending; }
    bool IsGameStarted();
    bool IsConfigFetched();
    bool IsPageRefused() const { return m_pageRefused; }
    std::int32_t GetBootState() const { return m_bootState; }
    LoadingScreen* GetLoadingScreen() { return m_loadingScreen.get(); }
    std::uint8_t GetCapOverrides() const { return m_capOverrides; }
    const std::string& GetServerBranch() const { return m_serverBranch; }
    const std::string& GetStream() const { return m_stream; }
    // The music of the login screen and the lobby the configuration page names; -1 for none.
    std::int32_t GetLoginMusicTrack() const { return m_loginMusicTrack; }
    const std::string& GetConfigHost() const { return m_configHost; }
    // "sk-launch://<configuration service>/k=5/l=$(Language:0)/jav_config.ws".
    std::string GetLaunchUrl() const;
    void SetConfigHost(std::string host) { m_configHost = std::move(host); }
    std::int32_t GetEnvironmentValue() const { return m_environmentValue; }
    GameSubsystem* GetPart(ClientPart part) { return m_parts[static_cast<std::size_t>(part)].get(); }
    // The part of that kind through its narrow side; null when absent or when it has no such side.
    template <class T>
    T* GetPartAs(ClientPart part)
    {
        return dynamic_cast<T*>(GetPart(part));
    }
    CrtRandom& GetCrtRandom() { return m_crtRandom; }
    // Names of ids for the debug views, made with the console at start-up (null before).
    DebugNameStore* GetDebugNames() { return m_debugNames.get(); }
    hal::InputHandler& GetInputHandler() { return *m_inputHandler; }
    ClientShellHost& GetShellHost() { return *m_shellHost; }

    // The engine base's last start-up step (window and context exist): copies the launch settings
    // and checks for a cancelled start-up.
    bool OnInit(const LaunchSettings& settings) override;

private:
    friend class ClientShellHost;

    // LauncherHost.
    void PostToMainThread(std::function<void()> task) override;
    void StopClient() override { SetRunning(false); }
    bool ApplyLauncherFolders(const launcher::LauncherFolders& folders) override;
    void SetPreferencesStart(bool start) override { m_preferencesStart = start; }
    void ApplyWindowFields(const launcher::LauncherWindowFields& fields) override;
    void BringForward(bool show) override;
    bool CanInstallMenu() override;
    void InstallMenu(launcher::LauncherMenu menu) override;
    std::uint64_t GetCacheFolderBytes() override;
    std::uint64_t GetUserFolderBytes() override;
    void OnLauncherProblem(const std::string& text) override;

    void SendReportFiled(bool crash);
    void DeletePipe();
    // Sets the exit code for cause and logs why the start ends (the start's last line).
    void FailStart(StartFailure cause, const std::string& why);

    // Initialisation steps.
    // The main host reduced to a bare host name and, in environment 4, empty hosts filled from it;
    // applied after every parse, since the boot's page check parses the arguments again.
    void NormaliseHosts();
    void BuildServerEndpoints();
    bool SetUpInput();
    void CreateLoadingScreen();
    bool WaitForLaunchUrlPage(const LaunchSettings& settings);
    void ReportProgress(float progress);
    // The configuration page.
    bool ApplyConfigPage();
    // One failed attempt: logged, remembered for the final line, the request released.
    bool FailPageAttempt(const std::string& why);
    void StartConfigRequest(const std::string& url);
    bool IsAllowedPageUrl(const std::string& url) const;
    // The game start.
    bool CreateContentClient();
    bool CreateGraphics();
    void FillClientInfo();
    bool CreateWorld();
    // The preferences (category "Config") with the device's limits; no option renderer yet.
    void CreatePreferences();
    void CreateSubsystems();
    bool CreateConsole();
    // Parts: made by their service, kept by kind; listeners in registration order.
    PartFactory& FactoryOf(ClientPart part);
    bool MakePart(ClientPart part, bool listener);
    void AdoptPart(ClientPart part, SubsystemHandle handle, bool listener);
    void ReleasePart(ClientPart part);
    void ShowBootPage(std::int32_t state);
    // The product's lower-case name, the per-product suffix of the client store's categories.
    std::string GetStoreSuffix() const;
    void ResendMainState(ClientPart part);
    void ReleasePlayerAttachments();
    void ReleaseNpcAttachments();
    std::uint64_t NowMs() const;

    ClientServices m_services;
    LaunchArguments m_launchArguments;
    hal::WindowSettings m_windowSettingsCopy;
    std::array<std::int32_t, 4> m_reservedWindowValues{-1, -1, -1, -1};
    ClientStatus m_status{*this};
    std::int32_t m_launchMode = kInitialLaunchMode;
    std::int32_t m_mainState = 0;
    bool m_hasRun = false;
    bool m_startupCancelled = false;
    bool m_stopPending = false;
    bool m_preferencesStart = false;
    std::uint64_t m_initStartMs = 0;
    std::unique_ptr<Preferences> m_preferences;  // made at the game start
    std::unique_ptr<HttpErrorReportPoster> m_reportPoster;
    // Guards the reporter and the pipe handle against the crash sink on another thread.
    std::mutex m_sinkMutex;
    std::unique_ptr<ErrorReporter> m_errorReporter;
    std::unique_ptr<ClientPipe> m_pipe;

    // The preferences' renderer; before the shell host, whose preferences use it until they go.
    std::unique_ptr<ProgramOptionRenderer> m_optionRenderer;
    // Before the parts: the shell parts use them until they are released.
    std::unique_ptr<ClientShellHost> m_shellHost;
    std::unique_ptr<hal::InputHandler> m_inputHandler;
    std::unique_ptr<ClientInputRouter> m_inputRouter;
    std::function<bool()> m_deviceArrivalHandler;
    std::function<bool(std::uint64_t, float, float)> m_touchPressHandler;
    std::array<SubsystemHandle, kClientPartCount> m_parts;
    std::vector<MainStateListener*> m_listeners;
    std::unique_ptr<LoadingScreen> m_loadingScreen;
    bool m_hasLoadingScreen = false;
    std::int32_t m_bootState = 0;
    // Guards the configuration-fetched and game-started flags.
    std::mutex m_startupMutex;
    bool m_configFetched = false;
    bool m_gameStarted = false;
    std::unique_ptr<PageRequest> m_pageRequest;
    std::string m_pageRequestUrl;
    bool m_pageRefused = false;
    std::string m_lastPageFailure;
    std::optional<std::uint64_t> m_lastPageAttemptMs;
    const LanguageEntry* m_language = nullptr;
    std::string m_serverBranch = "Live";
    std::string m_stream = "Live";
    std::int32_t m_loginMusicTrack = -1;
    std::string m_configHost;
    std::uint8_t m_capOverrides = 0;
    std::int32_t m_environmentValue = 0;
    std::vector<std::uint8_t> m_contentLoginBlock;
    std::optional<std::uint64_t> m_memorySampleMs;
    std::uint64_t m_nextMemorySampleMs = 0;
    CrtRandom m_crtRandom;
    std::unique_ptr<SettingsCategory> m_playerSettings;
    // The uid held with the "player" settings group.
    game::PlayerUid m_playerUid = game::UnassignedUid();
    ClientInfoMessage m_clientInfo;
    std::unique_ptr<SettingsCategory> m_loginSettings;
    std::unique_ptr<game::StoredDisplayName> m_displayName;
    std::unique_ptr<ClientLobbySession> m_lobbySession;
    std::unique_ptr<DebugNameStore> m_debugNames;
    bool m_deviceArrivalSubscribed = false;
    bool m_shutDown = false;
};

}  // namespace kor
