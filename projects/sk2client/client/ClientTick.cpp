/*
 * Drives the client from boot to exit. Tick first advances boot loading and, once the game has
 * started, the controller and console, while Draw runs the frame through the frame view or a
 * reduced path without it. Stops go through SetRunning, which may defer them in m_stopPending for
 * Tick to retry. Main-state changes reach the listeners before the stored state moves. Shutdown
 * then releases the parts in a fixed order and reports numbered stages through the pipe, which
 * therefore closes last.
 */
#include "sk2client/client/Client.h"

#include "core/GraphicsReloadHooks.h"
#include "core/io/ByteReader.h"
#include "core/log/Logger.h"
#include "debugui/DebugNameTable.h"
#include "hal/input/ClientInputRouter.h"
#include "hal/input/InputHandler.h"
#include "hal/render/RenderDevice.h"
#include "hal/system/SystemInfo.h"
#include "hal/window/Window.h"
#include "hal/window/WindowPlacement.h"
#include "sk2client/client/ClientLobbySession.h"
#include "sk2client/client/ClientShellHost.h"
#include "sk2client/app/AppWindow.h"
#include "sk2client/app/ClientLog.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/ShellSides.h"

// The client tick and draw, the main state with its listeners, stop requests, the launcher's
// closing and placement messages, the graphics rebuild and the shutdown order.
namespace kor {
namespace {

constexpr std::uint64_t kMemorySampleEveryMs = 5000;
constexpr std::int32_t kStateLoginScreen = 10;
// One tick counts as a fixed 0.02 seconds, fifty to the second, however long it really took.
constexpr float kTickSeconds = 0.02f;

}  // namespace

void Client::Tick(bool lastTickOfFrame)
{
    // Retries a deferred stop. If the cache folder is still moving, SetRunning leaves the flag set
    // and the next tick tries again.
    if (m_stopPending)
        SetRunning(false);

    const std::uint64_t now = NowMs();
    // The first tick only notes the time. If that was at 1000 ms, a tick at 6000 ms is not yet
    // due, because the gap must exceed 5000, but one at 6001 ms takes a sample.
    if (!m_memorySampleMs) {
        m_memorySampleMs = now;
    } else if (now - *m_memorySampleMs > kMemorySampleEveryMs) {
        m_memorySampleMs = now;
        SystemInfo& system = SystemInfo::Instance();
        system.UpdateProcessMemory();
        system.UpdateProcessMemoryIfDue(now);
    }

    // Once the game has started, this branch returns early so that boot loading is not stepped
    // again.
    if (IsGameStarted()) {
        if (ControllerPart* controller = GetPartAs<ControllerPart>(ClientPart::Controller))
            controller->Tick(GetTotalTicks(), GetFrameCount(), lastTickOfFrame);
        if (ConsolePart* console = GetPartAs<ConsolePart>(ClientPart::Console))
            console->Update(kTickSeconds);
        return;
    }

    // Loading is stepped first, even while the context is unusable. The game starts when the step
    // result is 4 and the context can be used, and a failed start stops the client.
    if (StepBootLoading(GetLaunchSettings()) == 4 && m_render->IsContextUsable()) {
        if (!StartGame())
            SetRunning(false);
    }
}

void Client::Draw(float seconds)
{
    AutoConfigPart* autoConfig = GetPartAs<AutoConfigPart>(ClientPart::AutoConfig);
    // Set before any frame work, so the whole frame runs with the benchmark state that matches the
    // auto-configuration.
    SetBenchmarkActive(autoConfig && autoConfig->IsRunning() ? 1 : 0);
    // The frame view runs the frame's steps (the renderer's frame, the shared sprite-set ids, the
    // audio, the auto-configuration among them); without one the client still keeps those going.
    FrameViewPart* view = GetPartAs<FrameViewPart>(ClientPart::FrameView);
    if (view) {
        view->UpdateFrame(seconds, GetFrameCount());
    } else {
        if (RendererPart* renderer = GetPartAs<RendererPart>(ClientPart::Renderer)) {
            renderer->BeginFrame(seconds);
            renderer->UpdateParticles(seconds);
        }
        if (SharedObjectCachesPart* caches = GetPartAs<SharedObjectCachesPart>(ClientPart::SharedObjectCaches))
            caches->LoadDefaultIds();
    }
    if (DebugUIPart* debugUI = GetPartAs<DebugUIPart>(ClientPart::DebugUI)) {
        DebugUIPart::Frame frame;
        frame.seconds = seconds;
        if (AppWindow* window = GetMainWindow()) {
            frame.width = window->GetClientWidth();
            frame.height = window->GetClientHeight();
        }
        render::RenderDevice* device = render::RenderDevice::Get();
        frame.context = device ? device->GetContext() : nullptr;
        frame.input = GetInputDevices();
        const ConsolePart* console = GetPartAs<ConsolePart>(ClientPart::Console);
        frame.consoleOpen = console && console->IsWindowOpen();
        debugUI->DrawFrame(frame);
    }
    // The frame view has already run audio and auto-configuration, so going on would advance both
    // twice in one frame.
    if (view)
        return;
    if (AudioManagerPart* audio = GetPartAs<AudioManagerPart>(ClientPart::AudioManager))
        audio->UpdateFrame(static_cast<float>(seconds));
    if (autoConfig)
        autoConfig->Step(seconds);
}

// Setting the current state again does nothing, so listeners hear about real changes only. A part
// that must react without a change is reached through ResendMainState.
void Client::SetMainState(std::int32_t state)
{
    if (state == m_mainState)
        return;
    // A copy: a listener may not change the list while it is walked.
    const std::vector<MainStateListener*> listeners = m_listeners;
    // Walks backwards, so the listener added at the end of the list hears first: for A, B, C the
    // calls go C, B, A. m_mainState still holds the old state during these calls.
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
        (*it)->OnMainStateChange(m_mainState, state);
    Log("main state " + std::to_string(m_mainState) + " -> " + std::to_string(state), kLogInfo);
    m_mainState = state;
}

game::LobbySession* Client::GetLobbySession() { return m_lobbySession ? &m_lobbySession->GetSession() : nullptr; }

// Starting takes effect at once and records that the client has run. A stop is postponed while the
// cache folder moves, and otherwise passed to the base class if the client has run before.
void Client::SetRunning(bool running)
{
    if (running) {
        m_hasRun = true;
        GraphicsApp::SetRunning(true);
        return;
    }
    // A stop is never refused, only deferred while the disk cache moves its files.
    if (m_services.content->IsMovingCacheFolder()) {
        m_stopPending = true;
        return;
    }
    // Before the first run there is no loop to stop, so the request is kept in two flags and the
    // base class is not called.
    if (!m_hasRun) {
        m_startupCancelled = true;
        m_stopPending = true;
        return;
    }
    m_stopPending = false;
    GraphicsApp::SetRunning(false);
}

// True means the request went out through the pipe and the client keeps running for now. False
// means it handled the stop itself, which SetRunning may still defer.
bool Client::RequestClose()
{
    // Both ends need a handle; a pipe with just one usable end falls through to the direct stop.
    if (m_pipe && m_pipe->GetReadEnd().HasHandle() && m_pipe->GetWriteEnd().HasHandle()) {
        m_pipe->GetSession().SendCloseRequested();
        return true;
    }
    SetRunning(false);
    return false;
}

void Client::SendWindowPlacement(const hal::WindowPlacement& placement, const std::vector<std::uint8_t>& record)
{
    if (!m_pipe)
        return;
    const hal::WindowRect& rect = placement.normal;
    // Half the width is added to the left edge, which also works left of the origin: edges -1920
    // and 0 give a centre of -960.
    const std::int32_t centreX = rect.left + (rect.right - rect.left) / 2;
    const std::int32_t centreY = rect.top + (rect.bottom - rect.top) / 2;
    m_pipe->GetSession().SendWindowPlacement(centreX, centreY, record);
}

void Client::SendWindowPlacement(hal::Window& window)
{
    if (!m_pipe)
        return;
    // The window saves its placement as bytes, which are read back to get the rectangle for the
    // centre. Both are then passed on, and a record that cannot be read sends nothing.
    ByteBuffer record;
    window.SavePlacement(record);
    io::ByteReader reader(record.Data(), record.Size());
    hal::WindowPlacement placement;
    if (!hal::ReadPlacement(reader, placement))
        return;
    SendWindowPlacement(placement, std::vector<std::uint8_t>(record.begin(), record.end()));
}

// Does nothing without a pipe, so Shutdown can report its stages unconditionally.
void Client::SendShutdownStage(std::int32_t stage)
{
    // The session sends a stage only when it differs from the last one sent.
    if (m_pipe)
        m_pipe->GetSession().SendShutdownStage(static_cast<std::uint8_t>(stage));
}

// Passes the same state as old and new, so one part runs its state handling again. SetMainState
// could not do this, as it returns early when the state is unchanged.
void Client::ResendMainState(ClientPart part)
{
    if (GameSubsystem* subsystem = GetPart(part))
        subsystem->OnMainStateChange(m_mainState, m_mainState);
}

// Rebuilds what depends on graphics resources, between the before and after hooks. Spot animations
// are marked first, so the mark is in place when their state is resent, and the world is loaded
// before the after hooks run.
void Client::ReloadGraphicsResources()
{
    if (SpotAnimListPart* spotAnims = GetPartAs<SpotAnimListPart>(ClientPart::SpotAnims))
        spotAnims->MarkForRebuild();
    GraphicsReloadHooks::Get().RunBefore();
    ResendMainState(ClientPart::SpotAnims);
    ResendMainState(ClientPart::Projectiles);
    ReleasePlayerAttachments();
    ResendMainState(ClientPart::MarkedEntities);
    ReleaseNpcAttachments();
    ResendMainState(ClientPart::FixedHolderB);
    ResendMainState(ClientPart::FixedHolderA);
    ResendMainState(ClientPart::FadingObjects);
    if (SceneManagerPart* scene = GetPartAs<SceneManagerPart>(ClientPart::SceneManager))
        scene->LoadWorld();
    GraphicsReloadHooks::Get().RunAfter();
}

void Client::Shutdown()
{
    if (m_shutDown)
        return;
    // Set before any work, so a second call, even one made from within a release below, returns at
    // once.
    m_shutDown = true;
    SetBenchmarkActive(0);
    // Releases the parts in the order listed, so the order inside each list matters as much as the
    // order of the calls.
    auto release = [this](std::initializer_list<ClientPart> parts) {
        for (ClientPart part : parts)
            ReleasePart(part);
    };

    // Logging out needs the login manager and changes the main state, so it comes first, before
    // the parts and listeners it may reach are released.
    if (GetPart(ClientPart::LoginManager)) {
        m_services.login->EndLogin();
        m_services.audio->StopAll();
        SetMainState(kStateLoginScreen);
        m_services.login->CloseMessageCards();
        m_services.login->RemoveLoginMenu();
    }
    release({ClientPart::ItemIconCache});
    // Stage numbers are values sent to the other end of the pipe, not a running count: 1 and 2 go
    // out back to back, and 25 follows 23. Keep the existing numbers when moving steps.
    SendShutdownStage(0);
    // Workers stop before the bulk of the releases, so they are not left running against parts
    // that are going away.
    m_services.engine->StopAllWorkers();
    release({ClientPart::PreloadProgress});
    m_services.content->StopDiskCache();
    SendShutdownStage(1);
    SendShutdownStage(2);
    m_playerSettings.reset();
    if (m_lobbySession) {
        // The listener list holds raw pointers, so the session is taken out before it is
        // destroyed; otherwise a later state change would call a dead object. The cast gives the
        // listener base pointer, the type the list stores.
        std::erase(m_listeners, static_cast<MainStateListener*>(m_lobbySession.get()));
        m_lobbySession.reset();
    }
    release({ClientPart::Preferences});
    // Goes through the shell host because its lock keeps the input thread from reading the
    // preferences while they are destroyed.
    m_shellHost->ReplacePreferences(nullptr);
    SendShutdownStage(3);
    release({ClientPart::ProductRecord, ClientPart::ChatCodec, ClientPart::AssetWorkerPool, ClientPart::SpotAnims,
             ClientPart::TextList, ClientPart::CutscenePlayer});
    SendShutdownStage(4);
    release({ClientPart::Projectiles, ClientPart::PlayerSlots, ClientPart::MarkedEntities});
    SendShutdownStage(5);
    release({ClientPart::NpcMap, ClientPart::PendingLocationChanges});
    if (m_services.entities)
        m_services.entities->ReleaseGroundItems();
    SendShutdownStage(6);
    release({ClientPart::FixedHolderB, ClientPart::FixedHolderA, ClientPart::FadingObjects, ClientPart::AutoConfig});
    SendShutdownStage(7);
    release({ClientPart::ScriptRunner});
    if (GetPart(ClientPart::WorldHolder))
        m_services.world->ResetWorldHolder();
    release({ClientPart::WorldHolder});
    SendShutdownStage(8);
    // The achievement cache has no step of its own; it goes with the other script-command caches.
    release({ClientPart::DefinitionOwnerList, ClientPart::ChatHistory, ClientPart::ChangeRings,
             ClientPart::StatusReporter, ClientPart::PlayerStats, ClientPart::DefinitionQueryList,
             ClientPart::AchievementCache, ClientPart::NameFormatHolder});
    SendShutdownStage(9);
    release({ClientPart::PlayerGroupState, ClientPart::WorldSpaceHud, ClientPart::MiniMenu});
    SendShutdownStage(10);
    release({ClientPart::Controller, ClientPart::FrameView, ClientPart::LoginManager});
    // The login manager kept its remembered login in the "login" store: closed after it.
    m_displayName.reset();
    m_loginSettings.reset();
    SendShutdownStage(11);
    release({ClientPart::InterfaceManager, ClientPart::WorldMapHolder, ClientPart::SharedObjectCaches,
             ClientPart::PlayerRelationLists});
    SendShutdownStage(12);
    release({ClientPart::PendingUpdateQueue, ClientPart::DebugOverlay, ClientPart::DebugUI, ClientPart::Console});
    m_debugNames.reset();
    SendShutdownStage(13);
    release({ClientPart::ServerConnection, ClientPart::InputReporter, ClientPart::TimedWorldTexts});
    SendShutdownStage(14);
    release({ClientPart::ScriptCache, ClientPart::SceneManager, ClientPart::MiniMapMarks});
    SendShutdownStage(15);
    release({ClientPart::SocialLists, ClientPart::WorldSwitchStatus, ClientPart::AccountPageRequests});
    SendShutdownStage(16);
    release({ClientPart::TextSystem});
    SendShutdownStage(17);
    release({ClientPart::StartupRecord, ClientPart::DefinitionSupport, ClientPart::DefinitionManager});
    SendShutdownStage(18);
    // The program manager writes its preload list before its store goes.
    m_services.effects->ShutdownPrograms();
    release({ClientPart::TextureArchiveSource, ClientPart::RendererArchiveSet, ClientPart::ShaderStore,
             ClientPart::Renderer});
    SendShutdownStage(19);
    SendShutdownStage(20);
    release({ClientPart::ContentClient});
    SendShutdownStage(21);
    release({ClientPart::CameraPaths});
    // Pending input is cleared and the router's default handler detached, so later events are not
    // delivered to it during the remaining steps.
    m_services.engine->ClearInput();
    m_inputHandler->ClearAll();
    m_inputRouter->SetDefaultHandler(nullptr);
    SendShutdownStage(22);
    release({ClientPart::AudioManager, ClientPart::FontLibrary, ClientPart::ProcessList});
    SendShutdownStage(23);
    release({ClientPart::RecordList, ClientPart::DbCaches});
    SendShutdownStage(25);
    release({ClientPart::ArchiveDescriptors});
    SendShutdownStage(26);
    m_loadingScreen.reset();
    m_hasLoadingScreen = false;
    SendShutdownStage(27);
    GraphicsApp::Shutdown();
    SendShutdownStage(28);
    {
        // The lock keeps the reporter from being destroyed while another thread holding
        // m_sinkMutex uses it. Releasing it this late leaves it available during the steps above.
        std::lock_guard lock(m_sinkMutex);
        m_errorReporter.reset();
    }
    release({ClientPart::EndpointSet});
    m_clientInfo.Clear();
    m_pageRequest.reset();
    SendShutdownStage(29);
    // Last, because the stage messages above need the pipe. The final message is sent before the
    // pipe is closed, and the object is deleted after that.
    if (m_pipe) {
        m_pipe->GetSession().SendShutdown();
        m_pipe->Close();
        DeletePipe();
    }
}

}  // namespace kor
