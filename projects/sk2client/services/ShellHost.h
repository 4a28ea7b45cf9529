#pragma once

#include "sk2client/login/StoredUid.h"
#include "sk2client/services/GameSubsystem.h"
#include "sk2client/services/SettingsServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor {

class LoadingScreen;
struct ClientGroundItems;
class Preferences;
class StatusMessage;
namespace graphics {
class ShaderManager;
}
namespace game {
class LobbySession;
class StoredDisplayName;
}
namespace core {
struct CallStackBlock;
}

namespace hal {
class Clipboard;
struct CursorImage;
class InputDevices;
class InputHandler;
class InterfaceScaler;
class MillisecondClock;
class StorePlatform;
}  // namespace hal

// What the client's shell parts (the client controller and the input reporter) ask of the client.
// The client implements it; tests give a scripted one. Main thread unless said otherwise.
class ShellHost {
public:
    virtual ~ShellHost() = default;

    // Main state and parts.
    virtual std::int32_t GetMainState() const = 0;
    virtual void SetMainState(std::int32_t state) = 0;
    // The client's lobby session; null before the game has started and in hosts without one.
    virtual game::LobbySession* GetLobbySession() { return nullptr; }
    // The local player's remembered display name; null before the game has started and in hosts
    // without a settings store.
    virtual game::StoredDisplayName* GetStoredDisplayName() { return nullptr; }
    // The client's open "login" settings store, which every user of it shares (two open copies of
    // one category would each keep their own values); null when the host holds none.
    virtual SettingsCategory* GetLoginSettings() { return nullptr; }
    // A uid the server assigned: the client's, and stored for the next start.
    virtual void SetPlayerUid(const game::PlayerUid& uid) { (void)uid; }
    // The part of a kind; null when absent.
    virtual GameSubsystem* GetPart(ClientPart part) = 0;
    template <class T>
    T* PartAs(ClientPart part)
    {
        return dynamic_cast<T*>(GetPart(part));
    }
    // The items on the ground of the loaded region with their environment; null before the entity
    // parts are made.
    virtual ClientGroundItems* GetGroundItems() { return nullptr; }

    // Engine.
    // Delivers the replies workers posted for the main thread.
    virtual void DispatchWorkerReplies() = 0;
    // Stores the steady clock in the process-wide current time; returns it in ms.
    virtual std::uint64_t UpdateCurrentTime() = 0;
    // The process-wide current time in ms (as last stored).
    virtual std::uint64_t NowMs() const = 0;
    virtual void PumpSettingsCompletions() = 0;
    virtual bool IsRenderContextUsable() const = 0;
    virtual std::int32_t GetBackBufferWidth() const = 0;
    virtual std::int32_t GetBackBufferHeight() const = 0;
    virtual void SetSwapInterval(std::int32_t interval) = 0;
    // Frames per second for a focused and an unfocused window; 0 no cap.
    virtual void SetFrameCaps(std::uint32_t focused, std::uint32_t unfocused) = 0;
    // Frame statistics back to empty (counters and sums 0, history emptied).
    virtual void ResetFrameStats() = 0;
    // The smoothed frames per second.
    virtual float GetFps() const = 0;
    // Leaves boot mode: the tick length back to 20 ms (count 0, clock start now - 20 ms) when it
    // differs, the main window shown.
    virtual void LeaveBootMode() = 0;
    virtual void EnterBootMode() = 0;
    // The render view has the keyboard focus.
    virtual bool HasWindowFocus() const = 0;
    // The desktop clipboard (its calls made on the window thread); null without a window.
    virtual hal::Clipboard* GetClipboard() { return nullptr; }
    // Shows the picture as the main window's cursor; null: the system arrow. Nothing without a window.
    virtual void SetWindowCursor(const hal::CursorImage* /*image*/) {}
    // The main window's mode: 3 fullscreen, 2 otherwise; nothing without a main window.
    virtual std::optional<std::int32_t> GetWindowMode() const = 0;
    // Any thread.
    virtual bool IsMainThread() const = 0;
    // Any thread. Queues a task on the main-thread task queue without waiting.
    virtual void PostToMainThread(std::function<void()> task) = 0;

    // Launcher, launch arguments and configuration.
    // Nothing without a launcher pipe.
    virtual void SendLauncherProgress(std::int32_t progress) = 0;
    // Main thread. While signed in (hide) the launcher hears that the window menu is gone
    // (message 4) and the window drops its menu bar; afterwards (message 5) it comes back. Nothing
    // without a launcher pipe.
    virtual void SetFullscreenMenu(bool hide) { (void)hide; }
    virtual void NotifyLauncherReady() = 0;
    virtual bool IsEnvironmentEntryZero() const = 0;
    virtual std::int32_t GetLaunchMode() const = 0;
    // 0 for the first running instance of the client.
    virtual std::uint32_t GetInstanceNumber() const = 0;
    // The current language-table index (0..6).
    virtual std::int32_t GetLanguageIndex() const = 0;
    // Makes a language-table entry current for the client, the definitions and the settings owner.
    virtual void SetLanguageIndex(std::int32_t index) = 0;
    // The configuration page again, with the start-up fetch's address, spacing and refusal: true once
    // a page has been accepted.
    virtual bool RefetchConfigPage() = 0;
    virtual std::vector<std::uint8_t> BuildContentLoginBlock() = 0;
    // Opens the error page of a name in the browser.
    virtual void OpenErrorPage(const std::string& name) = 0;
    virtual void SetOutOfDate() = 0;
    // The start cannot go on without content: the client logs why, stops and exits with the code
    // of an unreachable content server.
    virtual void EndStartWithoutContent(const std::string& why) = 0;
    virtual void DirectLogin() = 0;
    virtual void ReloadGraphicsResources() = 0;

    // The client's status message, shared by everything that reports a long step.
    virtual StatusMessage& GetStatusMessage() = 0;
    // The program manager (its preload list); null where there is none.
    virtual graphics::ShaderManager* GetShaderManager() { return nullptr; }

    // Loading screen: null when the client has none.
    virtual LoadingScreen* GetLoadingScreen() = 0;
    virtual void CreateLoadingScreen() = 0;
    virtual void DeleteLoadingScreen() = 0;

    // Preferences: null before the game start.
    virtual Preferences* GetPreferences() = 0;

    // Store platform (rich presence and overlay); all inert when it is not enabled.
    virtual bool IsStorePlatformEnabled() const = 0;
    // The store platform when the client has one (its overlay opens pages); null otherwise.
    virtual hal::StorePlatform* GetStorePlatform() { return nullptr; }
    virtual bool IsStoreOverlayShown() const = 0;
    virtual void SetRichPresence(const std::string& key, const std::string& value) = 0;
    virtual void ClearRichPresence() = 0;
    // The current world number (the connection-address holder's).
    virtual std::uint32_t GetWorldNumber() const = 0;

    // Ping service: every ping of the round done; ResetPings starts a new round. False and nothing
    // without a ping service.
    virtual bool ArePingsDone() = 0;
    virtual void ResetPings() = 0;

    // Input: the client's input handler, the renderer's screen-to-interface mapping and the frame
    // clock's milliseconds; they outlive the shell parts.
    virtual hal::InputHandler& GetInputHandler() = 0;
    virtual hal::InputDevices& GetInputRouter() = 0;
    virtual const hal::InterfaceScaler& GetInterfaceScaler() = 0;
    virtual const hal::MillisecondClock& GetFrameClock() = 0;

    // A settings category of the client store (scope 1); null when it cannot be opened. onLoaded
    // (may be empty) is called once when the category has loaded.
    virtual std::unique_ptr<SettingsCategory> OpenSettings(const std::string& category,
                                                           SettingsCategory::LoadedCallback onLoaded) = 0;

    // Any thread; blocks it for the transfer. Posts an error report through the client's reporter
    // (flags as its Send takes them); nothing before the reporter exists.
    virtual void SendErrorReport(std::string_view, const core::CallStackBlock*, std::uint32_t) {}
};

}  // namespace kor
