#pragma once

#include "core/crash/CrashSink.h"
#include "hal/window/WindowSettings.h"
#include "sk2client/app/GraphicsApp.h"
#include "sk2client/client/ClientStatus.h"
#include "sk2client/launcher/ClientPipe.h"
#include "sk2client/launcher/LaunchArguments.h"
#include "sk2client/services/ClientServices.h"
#include "sk2client/services/ErrorReporter.h"
#include "sk2client/services/HttpErrorReportPoster.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kor {

class Preferences;

// The game client's application object: owns the game-side subsystems (reached through
// ClientServices until each exists), the launcher hand-off and pipe, the status provider and the
// error reporter; it is the process-wide crash sink while it lives. One per process; main thread
// unless said otherwise.
class Client final : public GraphicsApp, public core::CrashSink, private launcher::LauncherHost {
public:
    static constexpr std::int32_t kInitialLaunchMode = 4;
    // The start-up wait for the launcher's hello reply.
    static constexpr std::uint64_t kLauncherWaitNs = 20'000'000'000ull;
    // Opened when the client was not started by the launcher.
    static constexpr const char* kLaunchUrl = "sk-launch://launch.skarnveil.net/k=5/l=$(Language:0)/jav_config.ws";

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
    void Tick(bool) override {}
    void Draw(float) override {}

    // Launch-URL test: exactly one word after the program path that starts with "sk-launch",
    // "http" or "world" and contains "jav_config.ws".
    static bool IsLaunchUrl(const LaunchSettings& settings);
    // Parses the launcher arguments into GetLaunchArguments; false (after opening the launch
    // address) when they are not valid.
    bool ParseLauncherArguments(const LaunchSettings& settings);
    // True when no pipe was asked for or the pipe reached its ready state; otherwise the pipe is
    // deleted. Runs the main-thread tasks while it waits.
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
    std::int32_t GetLaunchMode() const { return m_launchMode; }
    std::int32_t GetMainState() const { return m_mainState; }
    ClientStatus& GetStatus() { return m_status; }
    const Preferences* GetPreferences() const { return m_preferences.get(); }
    ClientPipe* GetPipe() { return m_pipe.get(); }
    ErrorReporter* GetErrorReporter() { return m_errorReporter.get(); }
    const hal::WindowSettings& GetWindowSettingsCopy() const { return m_windowSettingsCopy; }
    const std::array<std::int32_t, 4>& GetReservedWindowValues() const { return m_reservedWindowValues; }
    bool GetPreferencesStart() const { return m_preferencesStart; }
    bool HasRun() const { return m_hasRun; }
    bool IsStartupCancelled() const { return m_startupCancelled; }
    bool IsStopPending() const { return m_stopPending; }

    // The engine base's last start-up step (window and context exist): copies the launch settings
    // and checks for a cancelled start-up.
    bool OnInit(const LaunchSettings& settings) override;

private:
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
};

}  // namespace kor
