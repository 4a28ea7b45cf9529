/*
 * Drives the client once per tick: it polls the host's parts through PartAs, skips those that are
 * absent, and moves the main state from start through loading to the login screen. Tick is the
 * hub. It runs its steps in a fixed order and may end early while content, definitions or
 * configuration are outstanding. RequestReset and the other flag setters leave work for a later
 * point in the tick, so the order of the blocks matters. OnMainStateChange adjusts the preload,
 * definition requests and rich presence to the state entered. Touch callbacks may start on another
 * thread and are passed to the main one before they reach any part.
 */
#include "sk2client/client/ClientController.h"

#include "sk2client/client/ClientInputReporter.h"
#include "sk2client/login/ClientVarSync.h"
#include "sk2client/login/LobbySession.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/LoadingScreenServices.h"
#include "sk2client/services/SettingsServices.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

// The client controller. Sections: construction, the tick (steps 1-28), the main-state listener,
// the content-connection errors, the session reset, rich presence and ping, the draw distance, the
// touch callbacks.
namespace kor {
namespace {

// Tick itself moves 0 to 1 and 1 to 10, ResetSession goes from 10 back to 0, and TickGame turns 37
// into 35. States 20 and 23 are handled alike except in OnMainStateChange, where 20 alone resets
// the preload.
constexpr std::int32_t kCtlStateStart = 0;
constexpr std::int32_t kCtlStateLoading = 1;
constexpr std::int32_t kCtlStateLoginScreen = 10;
constexpr std::int32_t kCtlStateLobby = 20;
constexpr std::int32_t kCtlStateLobbyAlt = 23;
constexpr std::int32_t kCtlStateInGame = 30;
constexpr std::int32_t kCtlStateConnectionLost = 35;
constexpr std::int32_t kCtlStateReconnect = 37;
// Exclusive bound: a preference of 299 is passed on as 299, while 300 or more is passed on as 0.
constexpr std::int32_t kCtlMaxFps = 300;
// Valid language indices are 0 to 6; ResetSession replaces others with 0.
constexpr std::int32_t kCtlLanguageCount = 7;

// Content-store reply codes.
constexpr std::int32_t kReplyOutOfDate = 6;
constexpr std::int32_t kReplyFull = 7;
constexpr std::int32_t kReplyFullAlt = 26;
constexpr std::int32_t kReplySessionExpired = 48;

// Client-variable client-effect codes.
constexpr std::int32_t kEffectMiniMenu = 5;
constexpr std::int32_t kEffectHud = 6;

// Shared by the whole process rather than held per controller, because GetDistanceClass reads it
// without going through a member. Relaxed order makes the number itself atomic but orders no other
// data, so a reader must not infer from it that the world or the view has already been updated.
std::atomic<std::int32_t> g_distanceClass{0};

// Decides three things that must agree: the preload budget, the permission for content
// maintenance, and the login music with the endpoint steps.
bool IsLoginOrLobby(std::int32_t state)
{
    return state == kCtlStateLoginScreen || state == kCtlStateLobby || state == kCtlStateLobbyAlt;
}

}  // namespace

void AchievementProgressTable::MarkAllDirty()
{
    // Both dirty flags are raised along with clearing the result, so an old result cannot pass for
    // a current one after a state change.
    for (Entry& entry : entries) {
        entry.result = 0;
        entry.dirty[0] = 1;
        entry.dirty[1] = 1;
    }
}

std::int32_t ClientController::GetDistanceClass() { return g_distanceClass.load(std::memory_order_relaxed); }

// The category argument is ignored; being called is the signal. The store pointer must still be
// valid when the load completes.
void ClientController::OnVarStoreLoaded::operator()(SettingsCategory&) const { store->SetLoaded(); }

// The two callbacks capture this, and the input handler and the reporter are given addresses of
// members. The controller must therefore stay at one address until its destructor has detached
// them.
ClientController::ClientController(ShellHost& host)
    : m_host(host),
      m_inputState(host.GetInputHandler(), host.GetFrameClock()),
      m_mouse(host.GetInputHandler(), host.GetInterfaceScaler(), host.GetFrameClock()),
      m_pads(host.GetInputHandler()),
      m_swipeCallback([this](const hal::SwipeRecord& record) { return OnSwipeGesture(record); }),
      m_swipeRecognizer(host.GetFrameClock()),
      m_touchMouse(host.GetInputRouter(), host.GetFrameClock()),
      m_twoFingerCallback([this](const hal::TouchPairRecord& record) { return OnTwoFingerGesture(record); }),
      m_touchPair(host.GetFrameClock())
{
    m_directLoginStore = m_host.OpenSettings("directlogin", {});
    hal::InputHandler& handler = m_host.GetInputHandler();
    // Observers are registered in the order touch mouse, swipe, finger pair; the destructor
    // removes them in reverse.
    handler.AddTouchObserver(&m_touchMouse);
    handler.AddTouchObserver(&m_swipeRecognizer);
    m_swipeRecognizer.Swipes().AddOnce(&m_swipeCallback);
    handler.AddTouchObserver(&m_touchPair);
    m_touchPair.Records().AddOnce(&m_twoFingerCallback);
    if (auto* reporter = m_host.PartAs<ClientInputReporter>(ClientPart::InputReporter))
        reporter->AttachMouse(&m_mouse);
}

// The host and its input handler must still exist here. Observers go first, so no new touch
// reaches a recognizer while its callback is being removed.
ClientController::~ClientController()
{
    hal::InputHandler& handler = m_host.GetInputHandler();
    handler.RemoveTouchObserver(&m_touchPair);
    handler.RemoveTouchObserver(&m_swipeRecognizer);
    handler.RemoveTouchObserver(&m_touchMouse);
    m_touchPair.Records().Remove(&m_twoFingerCallback);
    m_swipeRecognizer.Swipes().Remove(&m_swipeCallback);
    // The reporter would otherwise keep a pointer to m_mouse after the controller has gone.
    if (auto* reporter = m_host.PartAs<ClientInputReporter>(ClientPart::InputReporter))
        reporter->AttachMouse(nullptr);
    m_directLoginStore.reset();
    m_achievementTable.reset();
}

bool ClientController::DefinitionsReady()
{
    // Without a definition manager there is nothing to wait for.
    const DefinitionManagerPart* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    return !definitions || definitions->IsReady();
}

// The game-side tick:
//   1 worker replies; 2 current time; 3 settings completions and the content client (context
//   usable); 4 preferences load step; 5 background preload; 6 content-connection errors (may end
//   the tick with only the loading screen drawn); 7 renderer update between two back-buffer reads;
//   8 frame caps; 9 display size on a size change in state 30; 10 definitions; 11 progress; 12 the
//   loading screen closes or draws; 13 session reset; 14 configuration re-fetch (ends the tick while
//   it is not accepted); 15 by main state: 0 -> 1, 1 -> 10, an auto-configuration run (only scene,
//   interfaces, scripts and the connection without reading); 16-25 the game (TickGame); 26-27 for
//   every non-zero state (TickAfterState); 28 for every state (TickEveryState).
void ClientController::Tick(std::uint32_t tickNumber, std::uint32_t frameNumber, bool lastTickOfFrame)
{
    m_mouse.BeginTick();
    m_host.DispatchWorkerReplies();
    m_host.UpdateCurrentTime();
    // Sampled once for the steps in this function. TickGame, TickEveryState and the error handling
    // ask the host again for themselves.
    const bool usable = m_host.IsRenderContextUsable();
    if (usable) {
        m_host.PumpSettingsCompletions();
        if (ContentClientPart* content = m_host.PartAs<ContentClientPart>(ClientPart::ContentClient))
            content->Update();
    }
    if (Preferences* preferences = m_host.GetPreferences())
        preferences->LoadStored();
    StepPreload(DefinitionsReady());

    // An unhealthy connection ends the tick only when a loading screen exists and there is still
    // something to load. With a failing connection but no loading screen, for example in state 30,
    // the tick goes on and the game keeps running.
    if (!HandleKx5ConnectError()) {
        LoadingScreen* screen = m_host.GetLoadingScreen();
        if (screen && (!DefinitionsReady() || m_refetchConfig)) {
            // The tick ends here too, just without drawing, so that an unusable context does not
            // let the later steps run.
            if (!usable)
                return;
            ReopenLoadingScreen(4);
            screen->Draw();
            return;
        }
    }

    // Read on both sides of the renderer's Update, since the buffer can change size inside it.
    // 800x600 before and 1024x768 after sets sizeChanged for this tick alone.
    const std::int32_t widthBefore = m_host.GetBackBufferWidth();
    const std::int32_t heightBefore = m_host.GetBackBufferHeight();
    if (RendererPart* renderer = m_host.PartAs<RendererPart>(ClientPart::Renderer))
        renderer->Update();
    const bool sizeChanged =
        widthBefore != m_host.GetBackBufferWidth() || heightBefore != m_host.GetBackBufferHeight();
    UpdateFrameCaps();
    if (m_host.GetMainState() == kCtlStateInGame && sizeChanged) {
        if (InputReporterPart* reporter = m_host.PartAs<InputReporterPart>(ClientPart::InputReporter))
            reporter->SendDisplaySize();
    }

    DefinitionManagerPart* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    if (definitions)
        definitions->Update();
    if (usable && definitions) {
        // Definition loading is shown from 25 upwards. A progress of 40.7 becomes 65.7 for the
        // loading screen, while the launcher gets the truncated 65.
        const float progress = definitions->GetProgress() + 25.0f;
        m_host.SendLauncherProgress(static_cast<std::int32_t>(progress));
        if (LoadingScreen* screen = m_host.GetLoadingScreen())
            screen->SetProgress(progress);
    }

    if (LoadingScreen* screen = m_host.GetLoadingScreen(); screen && screen->IsVisible()) {
        // All three conditions are needed: a finished screen must stay while a configuration fetch
        // is pending, or the wait would have nothing to show. m_languageChanged is cleared here
        // and not earlier, because the choice between page kinds 5 and 4 depends on it for the
        // whole reload.
        if (DefinitionsReady() && screen->IsFinished() && !m_refetchConfig) {
            m_host.DeleteLoadingScreen();
            m_languageChanged = false;
        } else if (usable) {
            screen->Draw();
        }
    }

    // Runs before the configuration block and before the main state is read, so a reset takes
    // effect in the same tick: the fetch it asks for is tried at once and the state seen below is
    // already 0.
    if (m_resetRequested)
        ResetSession();

    if (m_refetchConfig) {
        // The start-up fetch's rules hold: attempts 1,000 ms apart, none after a refused page.
        if (!m_host.RefetchConfigPage()) {
            if (usable)
                ReopenLoadingScreen(2);
            return;
        }
        m_refetchConfig = false;
    }

    const std::int32_t state = m_host.GetMainState();
    if (state == kCtlStateStart) {
        // A missing definition manager counts as ready, and the achievement table is then built
        // empty. After a reset this branch runs again and replaces the table with one for the
        // newly loaded definitions.
        if (DefinitionsReady() && (!definitions || definitions->AreWorldMapAreasLoaded())) {
            BuildAchievementTable();
            m_host.SetMainState(kCtlStateLoading);
        }
        TickEveryState();
        return;
    }
    // Waits for the loading screen to be deleted or hidden, which the block above does once
    // loading is complete. TickAfterState is skipped in states 0 and 1, so no mouse press, input
    // snapshot or login music is stepped there.
    if (state == kCtlStateLoading) {
        LoadingScreen* screen = m_host.GetLoadingScreen();
        if (!screen || !screen->IsVisible())
            m_host.SetMainState(kCtlStateLoginScreen);
        TickEveryState();
        return;
    }

    const AutoConfigPart* autoConfig = m_host.PartAs<AutoConfigPart>(ClientPart::AutoConfig);
    if (autoConfig && autoConfig->IsRunning()) {
        if (usable) {
            if (SceneTickPart* scene = m_host.PartAs<SceneTickPart>(ClientPart::SceneManager))
                scene->Tick(tickNumber, frameNumber, lastTickOfFrame);
            if (InterfaceManagerPart* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager))
                interfaces->Update(lastTickOfFrame);
        }
        if (ScriptRunnerPart* scripts = m_host.PartAs<ScriptRunnerPart>(ClientPart::ScriptRunner))
            scripts->Tick();
        // False here, against true in TickGame, keeps the connection ticking without reading while
        // the auto-configuration run lasts.
        if (ServerConnectionPart* connection = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection))
            connection->Tick(false);
    } else {
        TickGame(tickNumber, frameNumber, lastTickOfFrame);
    }
    // The state is fetched again because TickGame may have changed it, for example from 37 to 35.
    TickAfterState(m_host.GetMainState());
    TickEveryState();
}

// Steps 16 to 25.
void ClientController::TickGame(std::uint32_t tickNumber, std::uint32_t frameNumber, bool lastTickOfFrame)
{
    MiniMenuPart* miniMenu = m_host.PartAs<MiniMenuPart>(ClientPart::MiniMenu);
    if (miniMenu && !miniMenu->IsOpenAndCurrent())
        miniMenu->Open(lastTickOfFrame);
    // Comes before TakeVarChanges, so changes to variables that arise while the connection is
    // ticked are picked up in the same tick.
    if (ServerConnectionPart* connection = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection))
        connection->Tick(true);
    TakeVarChanges();
    if (PendingUpdateQueuePart* updates = m_host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue))
        updates->Apply();
    // Step 20: the upload of changed server-kept client variables.
    if (m_host.GetMainState() == kCtlStateInGame)
        if (PendingUpdateQueuePart* updates = m_host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue))
            updates->StepVarSync();
    // Must follow TakeVarChanges, which writes the change log through LogChange; the entries then
    // get the number of the tick that took them.
    if (ClientVarStorePart* vars = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings))
        vars->StampChangeLog(tickNumber);

    LoginManagerPart* login = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
    if (login && m_host.GetMainState() == kCtlStateReconnect) {
        const std::int32_t result = login->GetLastResult();
        // Results -3, 2 and 15 leave the client in state 37; any other ends the reconnect. A
        // result of 5, for example, moves it to 35. StepSignOn runs after this check, so a result
        // it produces is judged on the next tick.
        if (result != -3 && result != 2 && result != 15)
            m_host.SetMainState(kCtlStateConnectionLost);
    }
    if (login)
        login->StepSignOn();
    if (game::LobbySession* lobby = m_host.GetLobbySession())
        lobby->Tick();

    if (m_host.IsRenderContextUsable()) {
        if (SceneTickPart* scene = m_host.PartAs<SceneTickPart>(ClientPart::SceneManager))
            scene->Tick(tickNumber, frameNumber, lastTickOfFrame);
        if (InterfaceManagerPart* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager))
            interfaces->Update(lastTickOfFrame);
    }
    // The menu was opened at the top of the step and is updated here, after the scene and the
    // interfaces have had their turn.
    if (miniMenu)
        miniMenu->Update();
    for (ClientPart part : {ClientPart::AccountPageRequests, ClientPart::NameFormatHolder}) {
        if (TickedPart* ticked = m_host.PartAs<TickedPart>(part))
            ticked->StepTick(tickNumber);
    }
    if (ScriptRunnerPart* scripts = m_host.PartAs<ScriptRunnerPart>(ClientPart::ScriptRunner))
        scripts->Tick();
    if (InputReporterPart* reporter = m_host.PartAs<InputReporterPart>(ClientPart::InputReporter))
        reporter->Tick();

    for (ClientPart part : {ClientPart::TimedWorldTexts, ClientPart::DbCaches, ClientPart::StatusReporter}) {
        if (TickedPart* ticked = m_host.PartAs<TickedPart>(part))
            ticked->StepTick(tickNumber);
    }
}

// Moves changed variable ids from the store's queue to its log and updates the two flags on the
// way. At most kMaxVarChangesPerTick ids are taken, so a burst is spread over several ticks
// instead of stalling one; what is left waits for the next call.
void ClientController::TakeVarChanges()
{
    ClientVarStorePart* vars = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings);
    if (!vars)
        return;
    DefinitionManagerPart* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    for (std::int32_t taken = 0; taken < kMaxVarChangesPerTick; ++taken) {
        const std::int32_t id = vars->NextChanged();
        if (id == -1)
            break;
        // Without a definition manager the effect is 0: neither flag changes, but the id is still
        // logged.
        const std::int32_t effect = definitions ? definitions->GetClientEffect(id) : 0;
        // The two flags have opposite senses: a non-zero value sets the mini-menu flag, whereas a
        // value of 0 sets the HUD flag.
        if (effect == kEffectMiniMenu)
            m_miniMenuVarFlag = vars->GetIntValue(id) != 0;
        else if (effect == kEffectHud)
            m_hudVarFlag = vars->GetIntValue(id) == 0;
        vars->LogChange(id);
    }
}

// Steps 26 and 27.
void ClientController::TickAfterState(std::int32_t state)
{
    m_mouse.AdvancePress();
    m_inputState.TickSnapshot();
    if (TickedPart* chat = m_host.PartAs<TickedPart>(ClientPart::ChatHistory))
        chat->StepTick(0);
    if (ClientVarStorePart* vars = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings))
        vars->StepCountdown();

    if (IsLoginOrLobby(state)) {
        AudioManagerPart* audio = m_host.PartAs<AudioManagerPart>(ClientPart::AudioManager);
        DefinitionManagerPart* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
        // Requested on every tick in these states, so the track may start late, once both the
        // audio manager and the definitions are present.
        if (audio && definitions)
            audio->PlayMusic(definitions->GetLoginMusicTrack(), kLoginMusicVolume, true);
        if (TickedPart* endpoints = m_host.PartAs<TickedPart>(ClientPart::EndpointSet))
            endpoints->StepTick(0);
    } else if (state == kCtlStateInGame) {
        SendPingReport();
    }
}

// Step 28.
void ClientController::TickEveryState()
{
    if (LoginManagerPart* login = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager))
        login->StepStoreSignIn();
    AudioManagerPart* audio = m_host.PartAs<AudioManagerPart>(ClientPart::AudioManager);
    if (audio)
        audio->StepTick();
    // Output is resumed only on the tick where focus returns, not on every focused tick.
    // m_windowFocused must be stored after the comparison, or the change would never be seen.
    const bool focused = m_host.HasWindowFocus();
    if (focused && !m_windowFocused && audio)
        audio->ResumeOutput();
    m_windowFocused = focused;
    ConsolePart* console = m_host.PartAs<ConsolePart>(ClientPart::Console);
    if (console)
        console->StepWindows(m_host.NowMs());
    if (TickedPart* text = m_host.PartAs<TickedPart>(ClientPart::TextSystem))
        text->StepTick(0);
    if (console)
        console->StepNotices();
    if (m_host.IsRenderContextUsable()) {
        if (AssetWorkerPoolPart* pool = m_host.PartAs<AssetWorkerPoolPart>(ClientPart::AssetWorkerPool))
            pool->StepJobs();
        if (SceneTickPart* scene = m_host.PartAs<SceneTickPart>(ClientPart::SceneManager))
            scene->RefreshLoadingFocus();
    }
}

// Background preloading yields to everything else. It needs the first client instance, loaded
// definitions, a login manager (if there is one) in state 0 and a scene that is not busy loading
// the world.
void ClientController::StepPreload(bool definitionsReady)
{
    if (m_host.GetInstanceNumber() != 0 || !definitionsReady)
        return;
    if (const LoginManagerPart* login = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager);
        login && login->GetState() != 0)
        return;
    if (const SceneTickPart* scene = m_host.PartAs<SceneTickPart>(ClientPart::SceneManager);
        scene && scene->IsWorldLoadingBusy())
        return;
    // The disk cache's maintenance shares the connection only on the login screen and in the lobby.
    if (IsLoginOrLobby(m_host.GetMainState())) {
        // Grants permission but does not take it back; OnMainStateChange withdraws it when the new
        // state has no preload budget.
        if (ContentClientPart* content = m_host.PartAs<ContentClientPart>(ClientPart::ContentClient))
            content->SetMaintenanceAllowed(true);
    }
    if (PreloadProgressPart* preload = m_host.PartAs<PreloadProgressPart>(ClientPart::PreloadProgress))
        preload->Update();
}

void ClientController::UpdateFrameCaps()
{
    const Preferences* preferences = m_host.GetPreferences();
    if (!preferences)
        return;
    const std::int32_t foreground = preferences->graphics.maxForegroundFps.GetValue();
    // While the store overlay is shown both caps are the same, so the frame rate does not hinge on
    // whether the window counts as foreground.
    std::int32_t background = preferences->graphics.maxBackgroundFps.GetValue();
    if (m_host.IsStorePlatformEnabled() && m_host.IsStoreOverlayShown())
        background = foreground;
    // Clamps below and folds the top range to 0: 60 stays 60, -5 becomes 0, and 300 becomes 0 as
    // well.
    auto cap = [](std::int32_t fps) { return fps < kCtlMaxFps ? static_cast<std::uint32_t>(std::max(fps, 0)) : 0u; };
    m_host.SetFrameCaps(cap(foreground), cap(background));
}

// Can be called every tick: if page kind 2 is already at the wanted stage nothing happens, so the
// page is not rebuilt each time. Otherwise a current page, if any (kind other than 0), is dropped
// before the new one is shown.
void ClientController::ReopenLoadingScreen(std::int32_t stage)
{
    LoadingScreen* screen = m_host.GetLoadingScreen();
    if (!screen || (screen->GetPageKind() == 2 && screen->GetPageState() == stage))
        return;
    if (screen->GetPageKind() != 0)
        screen->DropPage();
    screen->Show(2, stage);
}

void ClientController::BuildAchievementTable()
{
    // Filled completely before it replaces the old table. Entries refer to the definition
    // manager's records instead of copying them, so a table is valid only as long as those records
    // are. Each entry starts with both dirty flags set.
    auto table = std::make_unique<AchievementProgressTable>();
    if (DefinitionManagerPart* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager)) {
        const std::span<const config::AchievementDefinition* const> records = definitions->GetAchievements();
        table->entries.reserve(records.size());
        for (const config::AchievementDefinition* record : records)
            table->entries.push_back({record, 0, 0, {1, 1}});
    }
    m_achievementTable = std::move(table);
}

void ClientController::OnMainStateChange(std::int32_t oldState, std::int32_t newState)
{
    if (newState == kCtlStateLoginScreen) {
        const InterfaceManagerPart* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        // Boot mode ends once there is an interface to show, and only then is the launcher told
        // that the client is ready.
        if (interfaces && interfaces->HasTopInterface()) {
            m_host.LeaveBootMode();
            m_host.NotifyLauncherReady();
        }
    }
    if (m_achievementTable)
        m_achievementTable->MarkAllDirty();
    // Whatever of the variable upload the lost or replaced game connection held goes out again.
    if (newState == 35 || newState == 36 || newState == 37)
        if (PendingUpdateQueuePart* updates = m_host.PartAs<PendingUpdateQueuePart>(ClientPart::PendingUpdateQueue))
            if (game::ClientVarSync* sync = updates->GetVarSync())
                sync->RestartSend();
    if (ClientVarStorePart* vars = m_host.PartAs<ClientVarStorePart>(ClientPart::ChangeRings))
        vars->ClearForStateChange();
    PreloadProgressPart* preload = m_host.PartAs<PreloadProgressPart>(ClientPart::PreloadProgress);
    // Only state 20 restarts the preload progress; entering 23 or 10 keeps it.
    if (newState == kCtlStateLobby && preload)
        preload->Reset();

    // The budget is kPreloadBudget in states 10, 20 and 23 and 0 elsewhere. Going from 20 to 30
    // therefore stops preload requests and, further down, content maintenance too.
    std::int32_t budget = IsLoginOrLobby(newState) ? kPreloadBudget : 0;
    DefinitionManagerPart* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager);
    // Leaving the game is tested first, so a change from 30 to 30 would count as leaving. The
    // argument of ClearRequests tells the two directions apart: false on leaving, true on
    // entering.
    if (oldState == kCtlStateInGame) {
        if (definitions)
            definitions->ClearRequests(false);
    } else if (newState == kCtlStateInGame) {
        if (definitions)
            definitions->ClearRequests(true);
        budget = 0;
    }
    // A second client never touches the preload, so that it does not compete for the connection.
    if (m_host.GetInstanceNumber() == 0) {
        if (preload)
            preload->SetRequestBudget(budget);
        if (ContentClientPart* content = m_host.PartAs<ContentClientPart>(ClientPart::ContentClient))
            content->SetMaintenanceAllowed(budget != 0);
    }
    UpdateRichPresence(newState);
}

// Content-connection errors by failure count and reply code:
//   0                       loading screen: stage 0 and its normal page (kind 5 after a language
//                           change, else 4) while definitions load; true
//   1+, 6 (out of date)     stage 3, else page "kx5connect_outofdate"; transport stops retrying,
//                           client marked out of date; false
//   1+, 48                  stage 4, else page "sessionexpired"; false
//   1-3, other              as for 0; true
//   4+, 26 or 7             stage 4, else page "kx5connect_full"; false
//   4+, other               stage 2, else page "kx5connect"; false
// A stage is set only while definitions are not ready; pages never open in launch modes 7 and 8.
bool ClientController::HandleKx5ConnectError()
{
    ContentClientPart* content = m_host.PartAs<ContentClientPart>(ClientPart::ContentClient);
    if (!content)
        return true;
    // The answer comes first, so that the error stage or page has been requested before the start
    // can be ended.
    const bool healthy = AnswerKx5ConnectError(*content);
    EndStartIfContentGaveUp(*content);
    return healthy;
}

// A content client that gave up before the definitions loaded ends the start: at once without a
// loading screen (the error page, where one opens, has been asked for already), else once the
// error has been on the screen for kContentErrorShowMs.
void ClientController::EndStartIfContentGaveUp(ContentClientPart& content)
{
    // m_startEnded makes this a one-time action, and once the definitions are ready a content
    // client that gives up no longer ends the start.
    if (m_startEnded || DefinitionsReady())
        return;
    const std::string reason = content.GetGiveUpReason();
    if (reason.empty())
        return;
    const std::uint64_t now = m_host.NowMs();
    // Keeps the time of the first tick that saw the failure, so the delay is not restarted each
    // tick. If that was at 10,000 ms and a loading screen is up, the start ends on the first tick
    // at or after 10,000 + kContentErrorShowMs.
    if (!m_contentGaveUpMs)
        m_contentGaveUpMs = now;
    if (m_host.GetLoadingScreen() && now - *m_contentGaveUpMs < kContentErrorShowMs)
        return;
    m_startEnded = true;
    m_host.EndStartWithoutContent(reason);
}

bool ClientController::AnswerKx5ConnectError(ContentClientPart& content)
{
    const std::int32_t failures = content.GetFailureCount();
    const std::int32_t code = content.GetLastReplyCode();
    LoadingScreen* screen = m_host.GetLoadingScreen();
    const bool ready = DefinitionsReady();

    // The loading screen takes precedence over a page: while one exists no page is opened, even if
    // the definitions are ready and no stage is set either. The result is false in each case,
    // which lets Tick stop early.
    auto answer = [&](std::int32_t stage, const char* page) {
        if (screen) {
            if (!ready)
                screen->SetErrorStage(stage);
        } else if (m_host.GetLaunchMode() != 7 && m_host.GetLaunchMode() != 8) {
            m_host.OpenErrorPage(page);
        }
        return false;
    };
    auto healthy = [&] {
        if (screen && !ready && m_host.IsRenderContextUsable()) {
            screen->SetErrorStage(0);
            const std::int32_t kind = m_languageChanged ? 5 : 4;
            // Show is called only when the kind differs, so a page that is already up is not
            // restarted on every tick.
            if (screen->GetPageKind() != kind)
                screen->Show(kind, 4);
        }
        return true;
    };

    if (failures <= 0)
        return healthy();
    // Tested before the failure count, like the expired session below: retrying cannot cure these
    // replies, so the first failure is enough.
    if (code == kReplyOutOfDate) {
        content.StopRetrying();
        m_host.SetOutOfDate();
        return answer(3, "kx5connect_outofdate");
    }
    if (code == kReplySessionExpired)
        return answer(4, "sessionexpired");
    // Up to three other failures are treated as passing trouble. Reply 7 at failure 3 still counts
    // as healthy; at failure 4 it gives stage 4 or the page "kx5connect_full".
    if (failures <= 3)
        return healthy();
    if (code == kReplyFullAlt || code == kReplyFull)
        return answer(4, "kx5connect_full");
    return answer(2, "kx5connect");
}

// Only records the wish; Tick carries it out. A second call before then replaces the language, and
// the index is not checked until ResetSession.
void ClientController::RequestReset(std::int32_t languageIndex)
{
    m_resetRequested = true;
    m_wantedLanguage = languageIndex;
}

void ClientController::ResetSession()
{
    // Cleared before the state check, so a request made outside the login screen is dropped and
    // does not fire later.
    m_resetRequested = false;
    if (m_host.GetMainState() != kCtlStateLoginScreen)
        return;
    // The screen was deleted when loading finished, and state 1 as well as the error handling need
    // one for the reload.
    if (!m_host.GetLoadingScreen())
        m_host.CreateLoadingScreen();
    if (m_host.IsEnvironmentEntryZero()) {
        m_refetchConfig = true;
        if (LoginManagerPart* login = m_host.PartAs<LoginManagerPart>(ClientPart::LoginManager))
            login->SetConfigChanged();
    }
    // An index outside the range falls back to 0: 3 stays 3, while -1 and 9 both become 0.
    const std::int32_t language =
        m_wantedLanguage >= 0 && m_wantedLanguage < kCtlLanguageCount ? m_wantedLanguage : 0;
    if (language != m_host.GetLanguageIndex()) {
        m_host.SetLanguageIndex(language);
        m_languageChanged = true;
    }

    // State 0 sends the client back through the start path, where it waits for the definitions
    // that are reset below and builds a new achievement table.
    m_host.SetMainState(kCtlStateStart);
    if (WorldHolderPart* world = m_host.PartAs<WorldHolderPart>(ClientPart::WorldHolder))
        world->ResetInstances();
    if (SceneTickPart* scene = m_host.PartAs<SceneTickPart>(ClientPart::SceneManager))
        scene->ResetLoadingFocus();
    if (PreloadProgressPart* preload = m_host.PartAs<PreloadProgressPart>(ClientPart::PreloadProgress))
        preload->Reset();
    if (ContentClientPart* content = m_host.PartAs<ContentClientPart>(ClientPart::ContentClient)) {
        // Built after the language index has been set, so the block is made with the new language
        // already in place.
        const std::vector<std::uint8_t> loginBlock = m_host.BuildContentLoginBlock();
        content->ResetSession(loginBlock);
    }
    if (DefinitionManagerPart* definitions = m_host.PartAs<DefinitionManagerPart>(ClientPart::DefinitionManager))
        definitions->Reset();
    if (InterfaceManagerPart* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager))
        interfaces->ResetSession();
    m_host.EnterBootMode();
}

void ClientController::UpdateRichPresence(std::int32_t state)
{
    const Preferences* preferences = m_host.GetPreferences();
    if (!m_host.IsStorePlatformEnabled() || !preferences || preferences->richPresence.GetValue() != 1)
        return;
    // States 20 to 34 keep a presence; outside them it is cleared and the id becomes "-". Values
    // within the range other than 20, 23 and 30 change nothing, so the last text stays.
    if (state < 20 || state > 34) {
        m_host.ClearRichPresence();
        m_host.SetRichPresence("id", "-");
    }
    if (state == kCtlStateLobby || state == kCtlStateLobbyAlt) {
        m_host.SetRichPresence("steam_display", "#StatusWithoutID");
        m_host.SetRichPresence("gamestatus", "Lobby");
    } else if (state == kCtlStateInGame) {
        m_host.SetRichPresence("steam_display", "#StatusWithID");
        m_host.SetRichPresence("gamestatus", "World");
        char world[16];
        std::snprintf(world, sizeof world, "%u", m_host.GetWorldNumber());
        m_host.SetRichPresence("id", world);
    }
}

// Message 60: u8 0x80, u8 (128 - min(fps, 255)) mod 256, u8 (ping + 128) mod 256, u8 (ping >> 8)
// mod 256.
void ClientController::SendPingReport()
{
    const std::uint64_t now = m_host.NowMs();
    // Works in two phases. When the interval has passed, this tick only marks a report as due and
    // restarts the ping round, provided the last one is done. Later ticks send the report once the
    // pings are in.
    if (now > m_nextPingTime) {
        m_pingPending = true;
        m_nextPingTime = now + kPingIntervalMs;
        if (m_host.ArePingsDone())
            m_host.ResetPings();
        return;
    }
    if (!m_pingPending || !m_host.ArePingsDone())
        return;
    ServerConnectionPart* connection = m_host.PartAs<ServerConnectionPart>(ClientPart::ServerConnection);
    if (!connection)
        return;
    const std::int32_t ping = connection->GetGamePing();
    // No ping value yet: m_pingPending stays set, so the next tick tries again without waiting for
    // a new interval.
    if (ping == -1)
        return;
    m_pingPending = false;
    const std::int32_t fps = std::clamp(static_cast<std::int32_t>(m_host.GetFps()), 0, 255);
    // With 60 fps and a ping of 300 the bytes are 0x80, 68, 172 and 1: 128 - 60 = 68, (300 + 128)
    // & 0xFF = 172, 300 >> 8 = 1. The clamp above keeps the rate within one byte.
    const std::uint8_t body[4] = {0x80, static_cast<std::uint8_t>((128 - fps) & 0xFF),
                                  static_cast<std::uint8_t>((ping + 128) & 0xFF),
                                  static_cast<std::uint8_t>((ping >> 8) & 0xFF)};
    connection->Send(ConnectionKind::Game, kPingMessage, body);
}

void ClientController::ApplyDrawDistance(std::int32_t level)
{
    // Levels 0 and below give class 0, 1 gives 1, 2 gives 2, and 3 or more gives 4; class 3 is not
    // produced.
    const std::int32_t distanceClass = level <= 0 ? 0 : level == 1 ? 1 : level == 2 ? 2 : 4;
    WorldHolderPart* world = m_host.PartAs<WorldHolderPart>(ClientPart::WorldHolder);
    SceneTickPart* scene = m_host.PartAs<SceneTickPart>(ClientPart::SceneManager);
    RendererPart* renderer = m_host.PartAs<RendererPart>(ClientPart::Renderer);
    if (world && world->HasCurrentWorld()) {
        const std::int32_t largest = world->GetLargestDistanceClass();
        // A class below the world's largest is not applied unless that largest exceeds 4. With a
        // largest of 4, class 4 is set and class 2 is not.
        if (largest > 4 || distanceClass >= largest)
            world->SetDistanceClass(distanceClass);
        if (scene && scene->IsViewValid()) {
            // The view is refreshed before its far distance is read, so the fog is computed from
            // the distance class just set.
            scene->RefreshView();
            float distance = scene->GetViewFarDistance();
            const std::optional<WorldEnvironment> environment = world->GetEnvironment();
            // A maxDistance of 0 or less means no limit here; otherwise the fog ends no farther
            // out than that.
            if (environment && environment->maxDistance > 0.0f && distance >= environment->maxDistance)
                distance = environment->maxDistance;
            const float offset = environment ? environment->fogOffset : 0.0f;
            const float scaled = distance * 256.0f;
            // Fog starts a fraction of (offset * 4 + 1024) / 14844 before its end. For distance
            // 100 and offset 0 that is about 6.9 %, giving a start near 93.1. From offset 3455 on
            // the fraction reaches 1 and max holds the start at 0.
            const float start = std::max(0.0f, scaled - (offset * 4.0f + 1024.0f) / 14844.0f * scaled) / 256.0f;
            if (renderer)
                renderer->SetDistanceFog(start, distance);
        }
    }
    if (scene && scene->IsViewValid())
        scene->RefreshView();
    // Stored even if there is no world or the world kept its own class, so GetDistanceClass
    // reports the class chosen from the level.
    g_distanceClass.store(distanceClass, std::memory_order_relaxed);
    if (renderer)
        renderer->SetFarPlane(level < 3 ? kNearFarPlane : kFarFarPlane);
}

// The direction and finger count are copied, because the work may run after the record has gone.
// It also captures this, so the controller must outlive work it has posted. The return value is
// true for every swipe, including those without four fingers, which do nothing.
bool ClientController::OnSwipeGesture(const hal::SwipeRecord& record)
{
    const std::int32_t direction = record.direction;
    const std::int32_t fingers = record.fingerCount;
    auto work = [this, direction, fingers] {
        if (fingers != 4)
            return;
        ConsolePart* console = m_host.PartAs<ConsolePart>(ClientPart::Console);
        if (direction == hal::kSwipeDown) {
            // Direct login needs a left swipe on the login screen and a non-zero environment
            // entry. The state is checked when the work runs on the main thread, not when the
            // swipe was made.
            if (console)
                console->Toggle();
        } else if (direction == hal::kSwipeLeft && m_host.GetMainState() == kCtlStateLoginScreen &&
                   !m_host.IsEnvironmentEntryZero()) {
            m_host.DirectLogin();
            if (console)
                console->Toggle();
        }
    };
    if (m_host.IsMainThread())
        work();
    else
        m_host.PostToMainThread(work);
    return true;
}

bool ClientController::OnTwoFingerGesture(const hal::TouchPairRecord& record)
{
    // Captures the whole record by value, as the posted work can outlast the caller's. The pointer
    // handed to the interface manager points into that copy and is valid only during the call.
    auto work = [this, record] {
        InterfaceManagerPart* interfaces = m_host.PartAs<InterfaceManagerPart>(ClientPart::InterfaceManager);
        if (!interfaces)
            return;
        // Both fingers need a start point; otherwise the interfaces are called with null instead
        // of a half-filled pair.
        const bool complete = !record.firstStart.IsNone() && !record.secondStart.IsNone();
        interfaces->OnTwoFingerTouch(complete ? &record : nullptr);
    };
    if (m_host.IsMainThread())
        work();
    else
        m_host.PostToMainThread(work);
    return true;
}

// Resets both the mouse and the touch-driven mouse, so that neither carries on with a press the
// other has dropped.
void ClientController::ResetInput()
{
    m_mouse.Reset();
    m_touchMouse.Reset();
}

}  // namespace kor
