/*
 * Gives the shell's services one interface to the client by reaching into the client's own
 * members. It keeps little state itself: the tick's time, a clipboard made on demand and the mutex
 * around the preferences. Calls that need the window look it up each time and, when it is gone, do
 * nothing or answer with null, false, an empty value or the stored settings. The mutex covers only
 * the replacement of the preferences and the reading of the console key; GetPreferences hands out
 * a borrowed pointer without it.
 */
#include "sk2client/client/ClientShellHost.h"

#include "content/cache/SqlKeyValueStore.h"
#include "graphics/animation/AnimationClock.h"
#include "core/net/PingService.h"
#include "core/net/Socket.h"
#include "core/workers/WorkerManager.h"
#include "hal/input/ClientInputRouter.h"
#include "hal/input/HeldKeyTable.h"
#include "hal/platform/Clipboard.h"
#include "hal/platform/StorePlatform.h"
#include "hal/window/Window.h"
#include "heap/ThreadId.h"
#include "sk2client/app/ClientLog.h"
#include "sk2client/app/FrameClock.h"
#include "sk2client/client/Client.h"
#include "sk2client/client/OptionWiring.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/ErrorReporter.h"
#include "sk2client/services/LoginServices.h"
#include "sk2client/services/SceneManagerSide.h"
#include "sk2client/services/ShellSides.h"

#include <utility>

namespace kor {
namespace {

constexpr std::uint64_t kShellNsPerMs = 1'000'000;
constexpr std::uint32_t kShellTickMs = 20;

}  // namespace

std::int32_t ClientShellHost::GetMainState() const { return m_client.GetMainState(); }

void ClientShellHost::SetMainState(std::int32_t state) { m_client.SetMainState(state); }
game::LobbySession* ClientShellHost::GetLobbySession() { return m_client.GetLobbySession(); }
game::StoredDisplayName* ClientShellHost::GetStoredDisplayName() { return m_client.GetStoredDisplayName(); }
SettingsCategory* ClientShellHost::GetLoginSettings() { return m_client.m_loginSettings.get(); }
void ClientShellHost::SetPlayerUid(const game::PlayerUid& uid) { m_client.SetPlayerUid(uid); }

GameSubsystem* ClientShellHost::GetPart(ClientPart part) { return m_client.GetPart(part); }

ClientGroundItems* ClientShellHost::GetGroundItems()
{
    // The entity services can be absent, in which case there are no ground items to give.
    EntityServices* entities = m_client.GetServices().entities;
    return entities ? entities->GetClientGroundItems() : nullptr;
}

void ClientShellHost::DispatchWorkerReplies() { core::WorkerManager::Get().DispatchReplies(); }

std::uint64_t ClientShellHost::UpdateCurrentTime()
{
    // The clock is read once and shared, so the tick's time and the animations cannot drift apart.
    // The animation clock gets full nanoseconds while the stored time is cut to whole
    // milliseconds: 1,999,999 ns is 1 ms.
    const std::uint64_t nowNs = m_client.m_clock.NowNs();
    m_currentTimeMs = nowNs / kShellNsPerMs;
    // The tick's one reading of time for everything that animates in it.
    game::AnimationClock::Get().now = nowNs;
    return m_currentTimeMs;
}

void ClientShellHost::PumpSettingsCompletions() { SqlKeyValueStore::PumpCompletions(); }

bool ClientShellHost::IsRenderContextUsable() const { return m_client.m_render->IsContextUsable(); }

std::int32_t ClientShellHost::GetBackBufferWidth() const
{
    // Without a window, the width of the stored window settings is the answer, so callers get a
    // size in either case.
    AppWindow* window = m_client.GetMainWindow();
    return window ? static_cast<std::int32_t>(window->GetClientWidth()) : m_client.m_windowSettings.width;
}

std::int32_t ClientShellHost::GetBackBufferHeight() const
{
    AppWindow* window = m_client.GetMainWindow();
    return window ? static_cast<std::int32_t>(window->GetClientHeight()) : m_client.m_windowSettings.height;
}

void ClientShellHost::SetSwapInterval(std::int32_t interval) { m_client.m_render->SetSwapInterval(interval); }

void ClientShellHost::SetFrameCaps(std::uint32_t focused, std::uint32_t unfocused)
{
    // Only stores the two limits; nothing is applied to the renderer here.
    m_client.m_focusedFpsCap = focused;
    m_client.m_unfocusedFpsCap = unfocused;
}

void ClientShellHost::ResetFrameStats() { m_client.ResetFrameStats(); }

float ClientShellHost::GetFps() const { return m_client.GetFrameStats().GetFps(); }

void ClientShellHost::LeaveBootMode()
{
    Client& client = m_client;
    client.m_bootMode = false;
    // Tick counting restarts only if the length really changes, because counts made with the old
    // length mean nothing under the new one. With 20 ms the rate becomes 1000 / 20 = 50 ticks per
    // second.
    if (client.m_tickLengthMs != kShellTickMs) {
        client.m_tickLengthMs = kShellTickMs;
        client.m_ticksPerSecond = 1000 / kShellTickMs;
        client.m_ticksDone = 0;
        // Set one tick back, so a full tick has already elapsed at the moment of the switch: at
        // 10000 ms the base is 9980.
        client.m_baseTimeMs = client.NowMs() - kShellTickMs;
    }
    // Done whether or not the tick length changed; both the window and its platform side may be
    // missing.
    if (AppWindow* window = client.GetMainWindow()) {
        if (hal::Window* platform = window->GetPlatformWindow())
            platform->ApplyPendingPlacement();
    }
}

// Sets the flag alone and keeps the tick length. If that is still 20 ms, a later LeaveBootMode
// does not restart the tick counting.
void ClientShellHost::EnterBootMode() { m_client.m_bootMode = true; }

bool ClientShellHost::HasWindowFocus() const
{
    AppWindow* window = m_client.GetMainWindow();
    // No window counts as no focus, which ClientInputReporter then reports as focus lost.
    return window && window->HasInputFocus();
}

hal::Clipboard* ClientShellHost::GetClipboard()
{
    // Only a success is kept. While the window or the desktop clipboard is missing the result is
    // null and the next call tries again; afterwards the same object is returned, still owned by
    // this host.
    if (m_clipboard)
        return m_clipboard.get();
    AppWindow* window = m_client.GetMainWindow();
    if (!window || !window->GetPlatformWindow())
        return nullptr;
    std::unique_ptr<hal::Clipboard> desktop = hal::MakeSdlClipboard(nullptr);
    if (!desktop)
        return nullptr;
    // The window is looked up at each call: once it is gone the calls fail.
    Client& client = m_client;
    // The desktop clipboard is wrapped so that its work runs on the window's thread while the
    // caller waits. The lambda holds a reference to the client, which must therefore outlive the
    // clipboard.
    m_clipboard = std::make_unique<hal::ThreadClipboard>(std::move(desktop), [&client](const std::function<void()>& task) {
        AppWindow* main = client.GetMainWindow();
        hal::Window* platform = main ? main->GetPlatformWindow() : nullptr;
        return platform && platform->RunAndWaitOnWindowThread(task);
    });
    return m_clipboard.get();
}

void ClientShellHost::SetWindowCursor(const hal::CursorImage* image)
{
    AppWindow* window = m_client.GetMainWindow();
    hal::Window* platform = window ? window->GetPlatformWindow() : nullptr;
    if (!platform)
        return;
    // A null image is a request for the default cursor, not an error.
    if (image)
        platform->SetCursorImage(image->rgba, image->width, image->height, image->hotX, image->hotY);
    else
        platform->SetDefaultCursor();
}

std::optional<std::int32_t> ClientShellHost::GetWindowMode() const
{
    AppWindow* window = m_client.GetMainWindow();
    // Empty only when there is no main window, which lets ClientInputReporter skip its comparison.
    // A window without a platform side counts as 2, not fullscreen.
    if (!window)
        return std::nullopt;
    const hal::Window* platform = window->GetPlatformWindow();
    return platform && platform->IsFullscreen() ? 3 : 2;
}

bool ClientShellHost::IsMainThread() const { return hal::IsMainThread(); }

void ClientShellHost::Post(std::function<void()> task)
{
    // The function is moved into the wrapper, not copied. It must not be empty, since calling an
    // empty std::function throws when the task runs.
    m_client.PostToMainThread([task = std::move(task)] { task(); });
}

// Reads the frame clock afresh at each call, unlike UpdateCurrentTime, which takes the client's
// own clock and stores the result.
std::uint64_t ClientShellHost::NowMilliseconds() const { return kor::GetFrameClock().NowMs(); }

void ClientShellHost::SendLauncherProgress(std::int32_t progress)
{
    if (m_client.m_pipe)
        m_client.m_pipe->SendProgress(static_cast<float>(progress));
}

void ClientShellHost::SetFullscreenMenu(bool hide)
{
    // Without a launcher pipe the whole call does nothing, so the window's menu bar is left alone
    // too.
    if (!m_client.m_pipe)
        return;
    launcher::LauncherSession& session = m_client.m_pipe->GetSession();
    if (hide)
        session.SendMenuRemoved();
    else
        session.SendMenuRestored();
    // The launcher has been told by now, even if there turns out to be no window whose menu could
    // change.
    AppWindow* window = m_client.GetMainWindow();
    hal::Window* platform = window ? window->GetPlatformWindow() : nullptr;
    if (!platform)
        return;
    platform->SetMenuBarEnabled(!hide);
    if (hide)
        platform->DropMenuBar();
    else
        platform->RebuildMenu();
}

void ClientShellHost::NotifyLauncherReady()
{
    if (m_client.m_pipe)
        m_client.m_pipe->OnClientReady();
}

bool ClientShellHost::IsEnvironmentEntryZero() const
{
    return m_client.GetLaunchArguments().GetEnvironmentIndex() == 0;
}

std::int32_t ClientShellHost::GetLaunchMode() const { return m_client.GetLaunchMode(); }

std::int32_t ClientShellHost::GetLanguageIndex() const
{
    const LanguageEntry* language = m_client.GetLaunchArguments().GetLanguage();
    if (!language)
        return 0;
    // The entry is an element of kLanguages, so its distance from the start of the array is its
    // index. The third entry gives 2; having no language gives 0, the same as the first entry.
    return static_cast<std::int32_t>(language - LaunchArguments::kLanguages.data());
}

void ClientShellHost::SetLanguageIndex(std::int32_t index)
{
    Client& client = m_client;
    // Negative values become 0 before the cast, since -1 as an unsigned size would be an enormous
    // index.
    client.m_launchArguments.SetLanguageIndex(static_cast<std::size_t>(index < 0 ? 0 : index));
    // Read back after the index has changed, so that the client's language and the identifier
    // passed to the definitions belong to the same entry.
    client.m_language = client.m_launchArguments.GetLanguage();
    if (auto* definitions = client.GetPartAs<DefinitionManagerPart>(ClientPart::DefinitionManager))
        definitions->SetLanguage(client.m_language->identifier);
}

// As the start-up fetch: no attempt after a refused page, attempts 1,000 ms apart, the address of
// BuildConfigPageUrl.
bool ClientShellHost::RefetchConfigPage()
{
    // Meant to be called repeatedly: one call starts a request, and later calls find it pending
    // and go straight to ApplyConfigPage, whose result is the answer.
    Client& client = m_client;
    if (client.m_pageRefused)
        return false;
    if (!client.m_pageRequest) {
        const std::uint64_t now = client.NowMs();
        // The comparison includes the limit, so after an attempt at 5000 ms a call at 6000 still
        // waits and one at 6001 proceeds. The first attempt has no earlier time and is not
        // delayed.
        if (client.m_lastPageAttemptMs && *client.m_lastPageAttemptMs + Client::kConfigRetryMs >= now)
            return false;
        client.m_lastPageAttemptMs = now;
        const std::optional<std::string> url = client.BuildConfigPageUrl(client.GetLaunchSettings());
        if (!url) {
            // Having no address is treated like a refused page: with this flag set, later calls
            // stop at the first test.
            client.m_pageRefused = true;
            return false;
        }
        client.StartConfigRequest(*url);
    }
    return client.ApplyConfigPage();
}

std::vector<std::uint8_t> ClientShellHost::BuildContentLoginBlock()
{
    // The client keeps the new block and the caller gets a copy, so changes to the result do not
    // reach the client's own.
    m_client.m_contentLoginBlock = m_client.BuildContentLoginBlock();
    return m_client.m_contentLoginBlock;
}

void ClientShellHost::OpenErrorPage(const std::string& name) { m_client.OpenErrorPage(name); }

void ClientShellHost::DirectLogin() { m_client.DirectLogin(); }

void ClientShellHost::EndStartWithoutContent(const std::string& why)
{
    // The cause is passed on first, and only then is the client told to stop running.
    m_client.FailStart(Client::StartFailure::NoContent, why);
    m_client.SetRunning(false);
}

void ClientShellHost::ReloadGraphicsResources() { m_client.ReloadGraphicsResources(); }

// The effects service is used without a null test, unlike the entities in GetGroundItems, so this
// may be called only once it exists.
graphics::ShaderManager* ClientShellHost::GetShaderManager() { return m_client.m_services.effects->GetPrograms(); }

LoadingScreen* ClientShellHost::GetLoadingScreen() { return m_client.m_loadingScreen.get(); }

void ClientShellHost::CreateLoadingScreen() { m_client.CreateLoadingScreen(); }

void ClientShellHost::DeleteLoadingScreen()
{
    // Noted before the reset so that the log line appears only when there was a screen to delete;
    // a second call is harmless and silent.
    const bool had = m_client.m_loadingScreen != nullptr;
    m_client.m_loadingScreen.reset();
    m_client.m_hasLoadingScreen = false;
    if (had)
        Log("loading screen hidden", kLogInfo);
}

Preferences* ClientShellHost::GetPreferences() { return m_client.m_preferences.get(); }

bool ClientShellHost::ArePingsDone()
{
    // The shared pointer keeps the service alive for the length of the call. No service gives
    // false, so a caller waiting for the pings does not take its absence for completion.
    const std::shared_ptr<hal::PingService> pings = hal::GetSocketPingService();
    return pings && pings->AllDone();
}

void ClientShellHost::ResetPings()
{
    if (const std::shared_ptr<hal::PingService> pings = hal::GetSocketPingService())
        pings->ResetAll();
}

// The handler must already exist here. It must also outlive ClientInputReporter, whose destructor
// asks for it again to remove its callbacks.
hal::InputHandler& ClientShellHost::GetInputHandler() { return *m_client.m_inputHandler; }

hal::InputDevices& ClientShellHost::GetInputRouter() { return *m_client.m_inputRouter; }

void ClientShellHost::SendErrorReport(std::string_view text, const core::CallStackBlock* stack, std::uint32_t flags)
{
    // The reporter is made during initialisation and dropped only after every part is released.
    if (ErrorReporter* reporter = m_client.GetErrorReporter())
        reporter->Send(text, stack, flags);
}

std::unique_ptr<SettingsCategory> ClientShellHost::OpenSettings(const std::string& category,
                                                               SettingsCategory::LoadedCallback onLoaded)
{
    // The store suffix is part of what is opened, along with the category name. The returned
    // category belongs to the caller, and the callback is moved on rather than kept here.
    return m_client.m_services.content->OpenSettings({1, category, m_client.GetStoreSuffix()}, std::move(onLoaded));
}

void ClientShellHost::ReplacePreferences(std::unique_ptr<Preferences> preferences)
{
    // Declared outside the locked block so that the exchanged object survives the release of the
    // mutex. The new preferences may be null, after which GetConsoleKeyPreference answers with an
    // empty value.
    std::unique_ptr<Preferences> old;
    {
        std::lock_guard lock(m_preferencesMutex);
        old = std::exchange(m_client.m_preferences, std::move(preferences));
    }
    // Stored and closed outside the lock: a key press never waits for the store.
    old.reset();
}

std::optional<std::int32_t> ClientShellHost::GetConsoleKeyPreference() const
{
    // Held until the value has been read: ReplacePreferences needs the same mutex to take the
    // object away, so it cannot be destroyed in the middle of the read.
    std::lock_guard lock(m_preferencesMutex);
    const Preferences* preferences = m_client.m_preferences.get();
    if (!preferences)
        return std::nullopt;
    return preferences->consoleKey.GetValue();
}

bool ClientShellHost::HasSharedLocalPlayer() const { return HasLocalPlayerEntity(m_client.GetShellHost()); }

void ClientShellHost::ToggleFreeCamera() { ToggleSceneFreeCamera(*this); }

bool ClientShellHost::HasConsole() const { return m_client.GetPartAs<ConsolePart>(ClientPart::Console) != nullptr; }

void ClientShellHost::ToggleConsole()
{
    // Does nothing when the client has no console part, the case HasConsole reports as false.
    if (ConsolePart* console = m_client.GetPartAs<ConsolePart>(ClientPart::Console))
        console->Toggle();
}

std::optional<float> ClientShellHost::GetMainWindowDpi()
{
    AppWindow* window = m_client.GetMainWindow();
    const hal::Window* platform = window ? window->GetPlatformWindow() : nullptr;
    // An empty result, rather than a made-up default, leaves the choice of a fallback to the
    // caller.
    if (!platform)
        return std::nullopt;
    return static_cast<float>(platform->GetDpi());
}

bool ClientShellHost::HasContextWindow() { return m_client.GetMainWindow() != nullptr; }

bool ClientShellHost::IsFullscreen()
{
    AppWindow* window = m_client.GetMainWindow();
    const hal::Window* platform = window ? window->GetPlatformWindow() : nullptr;
    // False means windowed or no window at all; GetWindowMode can tell a missing main window
    // apart.
    return platform && platform->IsFullscreen();
}

bool ClientShellHost::SetFullscreen(bool fullscreen)
{
    AppWindow* window = m_client.GetMainWindow();
    hal::Window* platform = window ? window->GetPlatformWindow() : nullptr;
    // The platform's own answer is returned, and a missing window counts as a failed switch.
    return platform && platform->SetFullscreen(fullscreen);
}

void ClientShellHost::LeaveFullscreen()
{
    AppWindow* window = m_client.GetMainWindow();
    if (hal::Window* platform = window ? window->GetPlatformWindow() : nullptr)
        platform->LeaveFullscreen();
}

void ClientShellHost::ResizeBackBuffer() { m_client.m_render->ResizeBackBuffer(); }

// The haptic state is one object shared by the whole process, and its flag is atomic, so other
// threads can read it while it is being set.
void ClientShellHost::SetHapticFeedbackEnabled(bool enabled) { HapticState::Get().enabled.store(enabled); }

bool ClientShellHost::IsKeyHeld(std::int32_t virtualKey) { return hal::HeldKeys().IsHeld(virtualKey); }

// The store platform's side of the shell: the login services hold the platform, which answers
// nothing while it is not active.
bool ClientShellHost::IsStorePlatformEnabled() const { return m_client.GetServices().login->IsStorePlatformActive(); }

// May be null, and a platform that is returned may still be inactive, so callers need both tests,
// as the methods below make them.
hal::StorePlatform* ClientShellHost::GetStorePlatform() { return m_client.GetServices().login->GetStorePlatform(); }

bool ClientShellHost::IsStoreOverlayShown() const
{
    const hal::StorePlatform* store = m_client.GetServices().login->GetStorePlatform();
    // The order matters: the pointer is tested first, and an inactive platform is not asked about
    // its overlay.
    return store && store->IsActive() && store->IsOverlayShown();
}

void ClientShellHost::SetRichPresence(const std::string& key, const std::string& value)
{
    // The platform is fetched once and both conditions are tested on that pointer. If either fails
    // the pair is dropped, not kept for a later activation.
    if (hal::StorePlatform* store = m_client.GetServices().login->GetStorePlatform(); store && store->IsActive())
        store->SetRichPresence(key, value);
}

void ClientShellHost::ClearRichPresence()
{
    // Under the same two conditions as SetRichPresence, so clearing without an active platform has
    // no effect.
    if (hal::StorePlatform* store = m_client.GetServices().login->GetStorePlatform(); store && store->IsActive())
        store->ClearRichPresence();
}

}  // namespace kor
