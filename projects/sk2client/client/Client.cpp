/*
 * Builds the client object and takes it apart again, judges how the program was started, connects
 * to the launcher, and answers that launcher's requests. ParseLauncherArguments must come before
 * StartLauncherPipe, which takes the launcher's id from the parsed arguments. The pipe's replies
 * reach the client as main-thread tasks, so the start-up wait has to run that queue itself. The
 * pipe handle and the error reporter are shared with crash reports from other threads, and
 * m_sinkMutex guards both. A start that ends in failure goes through FailStart, which turns the
 * cause into the process's exit code.
 */
#include "sk2client/client/Client.h"
#include "sk2client/services/ProgramOptionRenderer.h"

#include "content/cache/CacheFolders.h"
#include "core/log/Logger.h"
#include "core/Thread.h"
#include "debugui/DebugNameTable.h"
#include "hal/input/ClientInputRouter.h"
#include "hal/input/InputHandler.h"
#include "hal/window/MenuItem.h"
#include "hal/window/Window.h"
#include "sk2client/app/ClientLog.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/client/ClientLobbySession.h"
#include "sk2client/client/ClientShellHost.h"
#include "sk2client/commands/opcodes/ProgramCommands.h"
#include "sk2client/launcher/LauncherFolders.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/HttpErrorReportPoster.h"

#include <cstdlib>
#include <ctime>
#include <system_error>

namespace kor {
namespace {

// The pause between two looks at the pipe's state: 1,000,000 ns is 1 ms, so the 20 second wait
// takes at most about 20,000 rounds.
constexpr std::uint64_t kWaitStepNs = 1'000'000;

}  // namespace

Client::Client(ClientServices services, AppServices appServices)
    : GraphicsApp(std::move(appServices)), m_services(WithDefaults(services))
{
    // getenv gives null for an unset variable; one that is set but empty counts as unset too, so
    // the host is not left blank.
    const char* configHost = std::getenv(kConfigHostVariable);
    m_configHost = configHost && *configHost ? configHost : kDefaultConfigHost;
    // The window stays open on a close request: the launcher decides, or the client stops and the
    // window goes with the normal teardown.
    m_closeHandler = [this] {
        RequestClose();
        return true;
    };
    m_windowSettingsCopy.minClientWidth = 320;
    m_windowSettingsCopy.minClientHeight = 180;
    // From here reports may arrive on other threads while the reporter and the pipe are still
    // null, which is why the report methods test both.
    core::SetCrashSink(this);
    // Every script runner made from now on finds the program's commands in the command table.
    opcode::InstallProgramCommands();
    // Frames only tick until the boot is over.
    m_bootMode = true;
    // The input router before any window: the main window hands its events to it.
    m_shellHost = std::make_unique<ClientShellHost>(*this);
    // The input handler and the router are both built on the shell host, so it has to exist first.
    m_inputHandler = std::make_unique<hal::InputHandler>(*m_shellHost);
    m_inputRouter = std::make_unique<ClientInputRouter>(*m_shellHost, *m_shellHost);

    EngineServices& engine = *m_services.engine;
    ContentStoreServices* content = m_services.content;
    AudioServices* audio = m_services.audio;
    // The factories capture the service pointers by value and not the client; the services must
    // live as long as the engine may still make workers.
    engine.AddWorkerFactory("Kx5WorkerThread", [content] { return content->CreateTransportWorker(); });
    engine.AddWorkerFactory("MixerWorker", [audio] { return audio->CreateMixerWorker(); });
    engine.AddWorkerFactory("VorbisWorker", [audio] { return audio->CreateDecoderWorker(); });
    engine.EnsureDefaultThreadPool();
}

Client::~Client()
{
    // A sink that something else has installed since then is left in place.
    if (core::GetCrashSink() == this)
        core::SetCrashSink(nullptr);
    // The pipe's threads call back into this object through LauncherHost, so they are joined while
    // the members still exist.
    DeletePipe();
    // The window's thread hands events to the input router, which goes with the members.
    DestroyMainWindow();
    // Without a Shutdown (a failed start), parts still go newest first.
    for (std::size_t i = m_parts.size(); i-- > 0;)
        m_parts[i].reset();
    // The scene renderer belongs to the services and not to the client, so its far-plane sink is
    // emptied before m_optionRenderer goes with the members.
    if (m_optionRenderer && m_services.sceneRender)
        m_services.sceneRender->SetFarPlaneSink({});
    m_loadingScreen.reset();
    // Taking the lock waits for a report that another thread is still sending through the
    // reporter.
    std::lock_guard lock(m_sinkMutex);
    m_errorReporter.reset();
}

hal::InputDevices* Client::GetInputDevices() { return m_inputRouter.get(); }

bool Client::IsIdleCapAllowed() const
{
    // Main states below the lobby's (20): start, loading and the login screen.
    return m_mainState < 20;
}

void Client::ResetInput()
{
    if (auto* controller = GetPartAs<ClientController>(ClientPart::Controller))
        controller->ResetInput();
}

void Client::FailStart(StartFailure cause, const std::string& why)
{
    m_exitCode = static_cast<std::int32_t>(cause);
    Log("start-up ends (exit code " + std::to_string(m_exitCode) + "): " + why, kLogError);
}

void Client::DeletePipe()
{
    // The pointer is moved out under the lock, so a reporting thread finds either the whole pipe
    // or null. If the pipe were destroyed under the lock, a pipe thread waiting for m_sinkMutex
    // could never be joined. With no pipe this does nothing.
    std::unique_ptr<ClientPipe> pipe;
    {
        std::lock_guard lock(m_sinkMutex);
        pipe = std::move(m_pipe);
    }
    // Destroyed outside the lock: its destructor joins the pipe threads.
    pipe.reset();
}

bool Client::IsLaunchUrl(const LaunchSettings& settings)
{
    const std::vector<std::string>& words = settings.arguments.Words();
    if (words.size() != 2)
        return false;
    const std::string& word = words[1];
    // rfind with position 0 can match only at the start of the word, so it is a prefix test.
    // "world5/jav_config.ws" passes both tests, while "http" with another page name fails the
    // second.
    const bool prefix = word.rfind("sk-launch", 0) == 0 || word.rfind("http", 0) == 0 || word.rfind("world", 0) == 0;
    return prefix && word.find("jav_config.ws") != std::string::npos;
}

std::string Client::GetLaunchUrl() const
{
    return "sk-launch://" + m_configHost + "/k=5/l=$(Language:0)/jav_config.ws";
}

bool Client::ParseLauncherArguments(const LaunchSettings& settings)
{
    // This false is not a failure: no exit code is set and no address is opened. A caller has to
    // ask IsLaunchUrl itself to tell the cases apart.
    if (IsLaunchUrl(settings))
        return false;
    // A word the start would pass over is refused: the client would otherwise run as if it had not
    // been given (a mistyped option, a second value for a parameter, a stray word).
    if (std::string unread = LaunchArguments::DescribeUnreadWord(settings.arguments, kOptionNames); !unread.empty()) {
        FailStart(StartFailure::LaunchArguments, unread);
        return false;
    }
    m_launchArguments.Parse(settings.arguments);
    // An empty host or port leaves the value already held.
    if (!m_launchArguments.GetAutomateHost().empty())
        m_automateIp = m_launchArguments.GetAutomateHost();
    if (!m_launchArguments.GetAutomatePort().empty())
        m_automatePort = m_launchArguments.GetAutomatePort();
    // Words the launcher would send but that do not make a start are an error, not a start
    // without the launcher: the launch address would only bring the same broken start back.
    std::string problem = m_launchArguments.GetError();
    if (problem.empty())
        problem = m_launchArguments.DescribeMissing();
    // One launcher parameter is enough to make a problem fatal, with exit code 2. With none,
    // control falls through to the hand-off below and the exit code stays as it is.
    if (!problem.empty() && LaunchArguments::NamesAnyParameter(settings.arguments)) {
        FailStart(StartFailure::LaunchArguments, problem);
        return false;
    }
    if (!problem.empty() || !m_launchArguments.IsValid()) {
        Log("not started by the launcher: handing the launch address to the system", kLogInfo);
        m_services.engine->OpenUrl(GetLaunchUrl());
        return false;
    }
    NormaliseHosts();
    m_windowSettingsCopy = m_windowSettings;
    // Set after the copy, which replaces the title; a product without a display name keeps the
    // copied one.
    if (const ProductEntry* product = m_launchArguments.GetProduct(); product && product->displayName)
        m_windowSettingsCopy.title = product->displayName;
    return true;
}

bool Client::StartLauncherPipe()
{
    const std::uint64_t identifier = m_launchArguments.GetLauncherId();
    if (identifier == 0)
        return true;
    // Checked here as well as by the pipe, so that an unsafe folder is told apart from a missing
    // launcher.
    if (const hal::PipeFolder folder = hal::ResolvePipeFolder(); !folder.ok) {
        FailStart(StartFailure::PipeFolderUnsafe, "the launcher pipe cannot be used: " + folder.error);
        return false;
    }
    DeletePipe();
    launcher::LauncherHost& host = *this;
    auto pipe = std::make_unique<ClientPipe>(host, identifier);
    ClientPipe* started = pipe.get();
    {
        // Stored before Start, so that a report filed once the threads run already finds the pipe.
        std::lock_guard lock(m_sinkMutex);
        m_pipe = std::move(pipe);
    }
    // Only std::system_error becomes a failed start; other exceptions pass on to the caller.
    try {
        started->Start();
    } catch (const std::system_error& error) {
        DeletePipe();
        FailStart(StartFailure::LauncherUnreachable, std::string("launcher pipe: ") + error.what());
        return false;
    }

    // The hello reply and any stop are applied through the main-thread queue, so it runs here.
    const std::uint64_t deadline = m_clock.NowNs() + kLauncherWaitNs;
    bool timedOut = false;
    // The state is tested before the deadline, so an answer that arrives in the last round still
    // counts.
    for (;;) {
        RunMainThreadTasks();
        const std::int32_t state = started->GetState();
        if (state == launcher::LauncherSession::kReady || state == launcher::LauncherSession::kFailed)
            break;
        if (m_clock.NowNs() >= deadline) {
            timedOut = true;
            break;
        }
        m_sleeper.SleepFor(kWaitStepNs);
    }
    // Runs what was queued since the loop's last pass. The state is then read afresh, so a
    // launcher that becomes ready here is accepted even after the deadline.
    RunMainThreadTasks();
    if (started->GetState() == launcher::LauncherSession::kReady)
        return true;
    // Name and version are read before DeletePipe destroys the object that started points to. A
    // version still at -1 means no launcher has answered.
    const std::string name = started->GetName();
    const bool answered = started->GetSession().GetLauncherVersion() != -1;
    DeletePipe();
    FailStart(StartFailure::LauncherUnreachable,
              timedOut   ? "the launcher on pipe " + name + " did not answer within 20 seconds"
              : answered ? "the launcher on pipe " + name + " was refused"
                         : "no launcher answers on pipe " + name);
    return false;
}

namespace {

// Each pointer is swapped for null before its release, so an entry seen twice is not given back to
// the pool twice.
void ReleaseAttachments(EntityServices& entities, game::EntityAttachments& attachments)
{
    for (game::AttachmentEntry2& entry : attachments.first) {
        if (game::SpotAnimEntity* spotAnim = std::exchange(entry.spotAnim, nullptr))
            entities.ReleaseSpotAnim(spotAnim);
    }
    for (game::AttachmentEntry4& entry : attachments.second) {
        if (game::SpotAnimEntity* spotAnim = std::exchange(entry.spotAnim, nullptr))
            entities.ReleaseSpotAnim(spotAnim);
    }
    if (attachments.world)
        attachments.world->Reset();
}

}  // namespace

void Client::ReleaseEntityAttachments()
{
    ReleasePlayerAttachments();
    ReleaseNpcAttachments();
}

void Client::ReleasePlayerAttachments()
{
    EntityServices& entities = *m_services.entities;
    // A slot without attachments is skipped and the walk goes on, unlike the NPC walk, which ends
    // at its first empty entry.
    for (std::int32_t slot : entities.GetActivePlayerIndices()) {
        if (std::optional<game::EntityAttachments> attachments = entities.GetPlayerAttachments(slot))
            ReleaseAttachments(entities, *attachments);
    }
}

void Client::ReleaseNpcAttachments()
{
    EntityServices& entities = *m_services.entities;
    for (std::int32_t index : entities.GetNpcIndices()) {
        std::optional<game::EntityAttachments> attachments = entities.GetNpcAttachments(index);
        if (!attachments)
            break;
        attachments->second = {};  // NPCs have one list
        ReleaseAttachments(entities, *attachments);
    }
}

std::string Client::GetLocalPlayerName()
{
    std::optional<LocalPlayerRecord> record = m_services.login->GetLocalPlayerRecord();
    if (!record)
        return {};
    if (!record->displayName.empty())
        return record->displayName;
    // An index of -1 means there is no player entity to ask for a name.
    if (record->playerIndex != -1) {
        if (std::optional<PlayerEntityView> entity = m_services.entities->GetPlayerEntity(record->playerIndex))
            return entity->name;
    }
    return {};
}

void Client::SendReportFiled(bool crash)
{
    // Held during the send, so DeletePipe cannot take the pipe away halfway through.
    std::lock_guard lock(m_sinkMutex);
    if (m_pipe)
        m_pipe->GetSession().SendReportFiled(crash);
}

void Client::ReportError(const std::exception& error)
{
    {
        // The inner block frees the mutex before SendReportFiled, which locks it again; std::mutex
        // is not recursive, so keeping it would block this thread for good.
        std::lock_guard lock(m_sinkMutex);
        if (m_errorReporter)
            m_errorReporter->Send(error.what(), nullptr, 7);
    }
    SendReportFiled(false);
}

void Client::Report(core::CrashReport& report)
{
    {
        std::lock_guard lock(m_sinkMutex);
        if (m_errorReporter)
            m_errorReporter->Send(report.GetMessage(), &report.GetCallStack(), 7);
    }
    SendReportFiled(true);
}

// Without the GraphicsApp qualifier the call would find this override again and recurse without
// end.
void Client::PostToMainThread(std::function<void()> task) { GraphicsApp::PostToMainThread(std::move(task)); }

bool Client::ApplyLauncherFolders(const launcher::LauncherFolders& folders)
{
    // A folder the launcher leaves empty, or names unsafely, keeps the current one.
    CacheFolders::EnsureFolders();
    // Read before MoveRoots, so that the return value can compare the old roots with the new ones.
    const FolderRoots current = CacheFolders::GetRoots();
    auto accept = [](const std::string& folder, const std::string& currentFolder, const char* what) {
        if (folder.empty())
            return currentFolder;
        std::string why;
        if (std::optional<std::string> accepted = AcceptLauncherFolder(folder, &why))
            return *accepted;
        Log(std::string("launcher ") + what + " folder \"" + folder + "\" refused: " + why, kLogWarning);
        return currentFolder;
    };
    const std::string cache = accept(folders.cacheFolder, current.cacheRoot, "cache");
    const std::string user = accept(folders.userFolder, current.userRoot, "user");
    CacheFolders::MoveRoots(cache, user);
    // One changed folder is enough: an empty cache folder with a newly accepted user folder gives
    // true.
    return cache != current.cacheRoot || user != current.userRoot;
}

void Client::ApplyWindowFields(const launcher::LauncherWindowFields& fields)
{
    // Fields the launcher did not send keep their values; a title also switches on restoring the
    // placement.
    if (fields.title) {
        m_windowSettingsCopy.title = *fields.title;
        m_windowSettingsCopy.restorePlacement = true;
    }
    if (fields.reservedValues) {
        for (std::size_t i = 0; i < 4; ++i)
            m_reservedWindowValues[i] = (*fields.reservedValues)[i];
    }
    if (fields.clientWidth)
        m_windowSettingsCopy.width = *fields.clientWidth;
    if (fields.clientHeight)
        m_windowSettingsCopy.height = *fields.clientHeight;
    if (fields.placement)
        m_windowSettingsCopy.placement = ByteBuffer(fields.placement->data(), fields.placement->size());
}

void Client::BringForward(bool show)
{
    AppWindow* window = GetMainWindow();
    hal::Window* platform = window ? window->GetPlatformWindow() : nullptr;
    if (!platform)
        return;
    // The pending placement is applied first, so the window comes forward where it belongs.
    if (show)
        platform->ApplyPendingPlacement();
    platform->BringToForeground();
}

bool Client::CanInstallMenu()
{
    AppWindow* window = GetMainWindow();
    // InstallMenu repeats only the window test, so the store platform has to be ruled out here
    // before it is called.
    return !m_services.login->IsStorePlatformActive() && window && window->GetPlatformWindow();
}

void Client::InstallMenu(launcher::LauncherMenu menu)
{
    AppWindow* window = GetMainWindow();
    hal::Window* platform = window ? window->GetPlatformWindow() : nullptr;
    if (!platform)
        return;
    hal::MenuItem popup;
    popup.label = menu.title;
    // The menu was passed by value, so labels and commands can be moved out of it.
    for (launcher::LauncherMenuEntry& entry : menu.entries) {
        hal::MenuItem item;
        item.label = std::move(entry.label);
        item.handler = std::move(entry.command);
        popup.children.push_back(std::move(item));
    }
    hal::MenuItem& root = platform->GetMenuRoot();
    // Clearing first makes a second menu replace the earlier one instead of standing beside it.
    root.children.clear();
    root.children.push_back(std::move(popup));
    // Comes last, once the item tree is complete.
    platform->RebuildMenu();
}

std::uint64_t Client::GetCacheFolderBytes()
{
    ContentStoreServices& content = *m_services.content;
    std::uint64_t total = content.GetCacheScopeStoreBytes();
    // Without a disk cache the total is the cache-scope stores alone.
    if (content.HasDiskCache())
        total += content.GetDiskCacheBytes();
    return total;
}

std::uint64_t Client::GetUserFolderBytes() { return m_services.content->GetUserScopeStoreBytes(); }

void Client::OnLauncherProblem(const std::string& text) { Log("launcher: " + text, kLogWarning); }

}  // namespace kor
