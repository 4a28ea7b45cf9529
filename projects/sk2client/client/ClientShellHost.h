/*
 * Puts one client behind several narrow interfaces, so shell parts, input code, render options and
 * preferences can use it without knowing its type. The inline bodies return a fixed answer, touch
 * a small field, or forward to a sibling method so that two interfaces give the same result. Two
 * threads meet here: the main thread replaces the preferences while the input thread reads the
 * console key from them, and a mutex keeps the two apart. The host has only a reference to its
 * client, so the client must outlive it.
 */
#pragma once

#include "hal/input/ClientInputHost.h"
#include "hal/input/InterfaceScaler.h"
#include "hal/input/MainThreadQueue.h"
#include "hal/input/MillisecondClock.h"
#include "hal/platform/Clipboard.h"
#include "sk2client/prefs/OptionDisplay.h"
#include "sk2client/prefs/PreferenceClient.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/StatusMessage.h"

#include <memory>
#include <mutex>

namespace kor {

// A forward declaration is enough because the class stores only a reference. An inline body that
// used a member of the client would need the full type, so such bodies belong in the source file.
class Client;

// The client as its shell parts (controller, input reporter), its input router and its
// preferences see it. One per client, owned by it. Main thread unless a base says otherwise.
class ClientShellHost final : public ShellHost,
                              public ClientInputHost,
                              public hal::MainThreadQueue,
                              public hal::MillisecondClock,
                              public hal::InterfaceScaler,
                              public OptionDisplay,
                              public PreferenceClient {
public:
    explicit ClientShellHost(Client& client) : m_client(client) {}

    // ShellHost.
    std::int32_t GetMainState() const override;
    game::LobbySession* GetLobbySession() override;
    game::StoredDisplayName* GetStoredDisplayName() override;
    SettingsCategory* GetLoginSettings() override;
    void SetPlayerUid(const game::PlayerUid& uid) override;
    void SetMainState(std::int32_t state) override;
    // GetAudio passes this result through dynamic_cast, so a null part and a part that does not
    // implement OptionAudio both reach the preferences as null.
    GameSubsystem* GetPart(ClientPart part) override;
    ClientGroundItems* GetGroundItems() override;
    void DispatchWorkerReplies() override;
    std::uint64_t UpdateCurrentTime() override;
    // Returns the stored value and reads no clock, so calls made between two writes of
    // m_currentTimeMs agree with each other. Code on other threads uses NowMilliseconds instead,
    // since this field has neither a lock nor atomic access.
    std::uint64_t NowMs() const override { return m_currentTimeMs; }
    void PumpSettingsCompletions() override;
    // IsContextUsable forwards here, so the option code and the shell parts cannot get different
    // answers about the same context.
    bool IsRenderContextUsable() const override;
    std::int32_t GetBackBufferWidth() const override;
    std::int32_t GetBackBufferHeight() const override;
    void SetSwapInterval(std::int32_t interval) override;
    void SetFrameCaps(std::uint32_t focused, std::uint32_t unfocused) override;
    void ResetFrameStats() override;
    float GetFps() const override;
    void LeaveBootMode() override;
    void EnterBootMode() override;
    bool HasWindowFocus() const override;
    hal::Clipboard* GetClipboard() override;
    void SetWindowCursor(const hal::CursorImage* image) override;
    std::optional<std::int32_t> GetWindowMode() const override;
    bool IsMainThread() const override;
    // Hands the task on to Post, so work queued through ShellHost and through hal::MainThreadQueue
    // goes the same way. The move avoids copying whatever the function has captured.
    void PostToMainThread(std::function<void()> task) override { Post(std::move(task)); }
    void SendLauncherProgress(std::int32_t progress) override;
    void SetFullscreenMenu(bool hide) override;
    void NotifyLauncherReady() override;
    // Reached from the input thread as well as the main thread, so the body must not depend on
    // state that only the main thread may touch.
    bool IsEnvironmentEntryZero() const override;
    std::int32_t GetLaunchMode() const override;
    std::uint32_t GetInstanceNumber() const override { return 0; }
    std::int32_t GetLanguageIndex() const override;
    void SetLanguageIndex(std::int32_t index) override;
    bool RefetchConfigPage() override;
    std::vector<std::uint8_t> BuildContentLoginBlock() override;
    void OpenErrorPage(const std::string& name) override;
    void SetOutOfDate() override { m_outOfDate = true; }
    void EndStartWithoutContent(const std::string& why) override;
    void DirectLogin() override;
    void ReloadGraphicsResources() override;
    // The reference points into the host itself and stays valid exactly as long as the host does.
    StatusMessage& GetStatusMessage() override { return m_status; }
    graphics::ShaderManager* GetShaderManager() override;
    LoadingScreen* GetLoadingScreen() override;
    void CreateLoadingScreen() override;
    void DeleteLoadingScreen() override;
    Preferences* GetPreferences() override;
    bool IsStorePlatformEnabled() const override;
    hal::StorePlatform* GetStorePlatform() override;
    bool IsStoreOverlayShown() const override;
    void SetRichPresence(const std::string& key, const std::string& value) override;
    void ClearRichPresence() override;
    std::uint32_t GetWorldNumber() const override { return 0; }
    bool ArePingsDone() override;
    void ResetPings() override;
    hal::InputHandler& GetInputHandler() override;
    hal::InputDevices& GetInputRouter() override;
    // The host is its own scaler. ScreenToInterface leaves its arguments as they came, so a
    // pointer at (640, 360) in the window is at (640, 360) in the interface.
    const hal::InterfaceScaler& GetInterfaceScaler() override { return *this; }
    const hal::MillisecondClock& GetFrameClock() override { return *this; }
    // The caller owns the returned category and decides how long it lives.
    std::unique_ptr<SettingsCategory> OpenSettings(const std::string& category,
                                                   SettingsCategory::LoadedCallback onLoaded) override;
    void SendErrorReport(std::string_view text, const core::CallStackBlock* stack, std::uint32_t flags) override;

    // ClientInputHost (IsEnvironmentEntryZero above and this one on the input thread).
    std::optional<std::int32_t> GetConsoleKeyPreference() const override;
    // The local player's entity is in the game world.
    bool HasSharedLocalPlayer() const override;
    void ToggleFreeCamera() override;
    bool HasConsole() const override;
    void ToggleConsole() override;

    // hal::MainThreadQueue: any thread.
    void Post(std::function<void()> task) override;
    // hal::MillisecondClock: the frame clock's milliseconds; any thread.
    std::uint64_t NowMilliseconds() const override;
    // hal::InterfaceScaler: window coordinates are interface coordinates until the renderer maps
    // them; any thread.
    void ScreenToInterface(float&, float&, bool) const override {}

    // OptionDisplay.
    bool IsContextUsable() override { return IsRenderContextUsable(); }
    // No value means the frequency is unknown, which callers must treat differently from a
    // frequency of 0.
    std::optional<std::int32_t> GetDisplayFrequency() override { return std::nullopt; }
    std::optional<float> GetMainWindowDpi() override;
    std::optional<MonitorSize> GetMonitorSize() override { return std::nullopt; }
    bool HasContextWindow() override;
    bool IsFullscreen() override;
    bool SetFullscreen(bool fullscreen) override;
    void LeaveFullscreen() override;
    void ResizeBackBuffer() override;
    void SetRenderViewScale(float) override {}

    // PreferenceClient.
    OptionAudio* GetAudio() override { return dynamic_cast<OptionAudio*>(GetPart(ClientPart::AudioManager)); }
    bool IsKeyHeld(std::int32_t virtualKey) override;
    void SetHapticFeedbackEnabled(bool enabled) override;
    void SetDebugPanelsEnabled(bool) override {}

    bool IsOutOfDate() const { return m_outOfDate; }
    // Main thread. Replaces the client's preferences (null releases them) while no input-thread read
    // of the console-key preference is in progress.
    void ReplacePreferences(std::unique_ptr<Preferences> preferences);

private:
    Client& m_client;
    // Guards the client's preferences pointer against the input thread's console-key read.
    mutable std::mutex m_preferencesMutex;
    // Stays 0 until the first write, so NowMs gives 0 before then and a difference taken from such
    // a reading is not a real duration.
    std::uint64_t m_currentTimeMs = 0;
    // Set by SetOutOfDate, which takes no argument: callers of the interface can raise the flag
    // but not lower it.
    bool m_outOfDate = false;
    StatusMessage m_status;
    std::unique_ptr<hal::Clipboard> m_clipboard;  // made with the first request that finds a window
};

}  // namespace kor
