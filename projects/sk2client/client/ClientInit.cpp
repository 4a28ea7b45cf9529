/*
 * Takes the client from its launch settings to a window with input and, where needed, a loading
 * screen. Init first gets the launch parameters, from a fetched page or from the launcher's
 * arguments, because the endpoints, store platform and pipe are built from or after them. It then
 * stores the capability mask and starts the asset workers before GraphicsApp::Init, while OnInit
 * does the input part. A step that cannot go on returns false and so ends the start; a cancelled
 * start is checked for between steps and returns false without reporting a failure of its own.
 */
#include "sk2client/client/Client.h"

#include "core/log/Logger.h"
#include "hal/input/ClientInputRouter.h"
#include "hal/input/InputHandler.h"
#include "heap/PoolTable.h"
#include "heap/Pools.h"
#include "sk2client/app/ClientLog.h"
#include "sk2client/client/OptionWiring.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

// Initialisation: the main thread's block pools, the launcher hand-off or the launch URL's page,
// the server endpoints, the error reporter, the store platform, the launcher pipe, the
// device-capability overrides, the asset workers, then the base's window and context and the input
// set-up with the loading screen.
namespace kor {
namespace {

constexpr std::uint64_t kPageWaitStepNs = 10'000'000;
// Keeps the low six bits of the stored setting: 255 becomes 63 and 64 becomes 0.
constexpr std::int64_t kCapOverrideMask = 63;

// The main thread's pools as start-up left them: the pools of its own table and of the shared one.
void LogMainThreadPools()
{
    // Either table may be null, which the text counts as 0 pools.
    const memory::PoolTable* own = memory::GetThreadPoolTable();
    const memory::PoolTable* shared = memory::GetGlobalPoolTable();
    std::string text = "main thread block pools: " + std::to_string(own ? own->GetCount() : 0) + " of its own, " +
                       std::to_string(shared ? shared->GetCount() : 0) + " shared";
    if (!memory::ArePoolsEnabled())
        text += " (pools are off in this build: allocations go to the C heap)";
    Log(text, kLogInfo);
}

}  // namespace

std::uint64_t Client::NowMs() const { return m_clock.NowNs() / kNsPerMs; }

// Sends the value to whichever receivers exist at the time, and to none if there are none yet.
// During Init the pipe comes first; the loading screen is made later, in OnInit.
void Client::ReportProgress(float progress)
{
    if (m_pipe)
        m_pipe->SendProgress(progress);
    if (m_loadingScreen)
        m_loadingScreen->SetProgress(progress);
}

std::string Client::ReduceHost(std::string host)
{
    if (std::size_t slashes = host.find("//"); slashes != std::string::npos)
        host.erase(0, slashes + 2);
    if (std::size_t slash = host.find('/'); slash != std::string::npos)
        host.erase(slash);
    if (std::size_t colon = host.find(':'); colon != std::string::npos)
        host.erase(colon);
    return host;
}

// Half the hardware threads, held between 2 and 8: 0 or 1 gives 2, 12 gives 6 and 32 gives 8.
std::uint32_t Client::AssetWorkerCount(std::uint32_t hardwareThreads)
{
    return std::min(8u, std::max(2u, hardwareThreads / 2));
}

bool Client::WaitForLaunchUrlPage(const LaunchSettings& settings)
{
    // The page is retried at most once a second; a refused page or a time limit ends the wait, so
    // a start from a dead address cannot hang before any window exists.
    if (!BuildConfigPageUrl(settings)) {
        FailStart(StartFailure::LaunchArguments,
                  "the launch address names no allowed configuration service (" + m_configHost + " or this machine)");
        return false;
    }
    const std::uint64_t start = NowMs();
    for (;;) {
        // Called on each pass, with only the 10 ms sleep between passes, so the spacing of
        // requests is not kept by this loop.
        if (FetchConfigPage(settings))
            return true;
        // Checked before the time limit, so a refusal ends the wait at once and is reported with
        // its own reason.
        if (m_pageRefused) {
            FailStart(StartFailure::PageRefused, m_lastPageFailure);
            return false;
        }
        if (m_startupCancelled)
            return false;
        if (NowMs() - start >= kConfigWaitMs) {
            const std::string lastFailure = m_lastPageFailure.empty() ? "no answer" : m_lastPageFailure;
            // The address is cut at "?" so that the query stays out of the failure text; without a
            // "?" the whole address is shown.
            FailStart(StartFailure::NoPage, "no usable configuration page within " +
                                                std::to_string(kConfigWaitMs / 1000) + " seconds from " +
                                                m_pageRequestUrl.substr(0, m_pageRequestUrl.find('?')) + " (" +
                                                lastFailure + ")");
            m_pageRequest.reset();
            return false;
        }
        // The main thread is held in this loop, so its queued tasks have to be run from here.
        RunMainThreadTasks();
        m_sleeper.SleepFor(kPageWaitStepNs);
    }
}

bool Client::Init(const LaunchSettings& settings)
{
    m_initStartMs = NowMs();
    LogStartupStep("begun");
    GraphicsApp::SetLaunchSettings(settings);
    memory::ConfigureStartupPools();
    LogMainThreadPools();

    if (IsLaunchUrl(settings)) {
        if (!WaitForLaunchUrlPage(settings))
            return false;
        // The lock lasts to the end of this block and covers only the flag, not the wait before
        // it.
        std::lock_guard lock(m_startupMutex);
        m_configFetched = true;
    } else if (!ParseLauncherArguments(settings)) {
        return false;
    }
    // Both ways of reading the parameters meet here, so an oversized token stops the start before
    // any endpoint, window or login exists.
    if (const std::size_t tokenBytes = m_launchArguments.GetText(29).size(); tokenBytes > kMaxClientTokenBytes) {
        FailStart(StartFailure::TokenTooLong,
                  "the client token (launch parameter 29) is " + std::to_string(tokenBytes) +
                      " bytes; the content login carries at most " + std::to_string(kMaxClientTokenBytes));
        return false;
    }

    LogStartupStep("launch arguments read");
    BuildServerEndpoints();

    {
        // The poster comes first because the reporter is given a pointer to it. The reporter is
        // built outside the lock and only moved in under it, so code holding m_sinkMutex finds
        // either the previous pointer or a finished reporter.
        m_reportPoster = std::make_unique<HttpErrorReportPoster>();
        auto reporter = std::make_unique<ErrorReporter>(&m_status, m_reportPoster.get());
        std::lock_guard lock(m_sinkMutex);
        m_errorReporter = std::move(reporter);
    }

    if (m_launchArguments.IsStorePlatform() && !m_services.login->StartStorePlatform()) {
        FailStart(StartFailure::StorePlatform, "the store platform was asked for and did not start");
        return false;
    }
    if (!StartLauncherPipe())
        return false;
    ReportProgress(3.0f);
    if (m_startupCancelled)
        return false;

    // Zero stands when the category cannot be opened or holds no such value, so a mask from an
    // earlier run is not carried over.
    m_capOverrides = 0;
    if (std::unique_ptr<SettingsCategory> config = m_services.content->OpenSettings({1, "Config", {}}, {})) {
        if (std::optional<std::int64_t> value = config->GetInt("DeviceCapOverrides"))
            m_capOverrides = static_cast<std::uint8_t>(*value & kCapOverrideMask);
    }

    LogStartupStep("settings read");
    m_windowSettings = m_windowSettingsCopy;

    // A pool already held under this id is released before its replacement is created.
    ReleasePart(ClientPart::AssetWorkerPool);
    AdoptPart(ClientPart::AssetWorkerPool,
              m_services.content->CreateAssetWorkerPool(AssetWorkerCount(m_services.engine->GetHardwareThreads())), false);
    LogStartupStep("asset workers started");

    if (GraphicsApp::Init(settings))
        return true;
    // OnInit refuses only a cancelled start; otherwise the render device was not made.
    if (!m_startupCancelled)
        FailStart(StartFailure::RenderDevice, "the window's render device could not be made");
    return false;
}

void Client::OnContextSettings(render::AppContextSettings& settings) { settings.capOverrides = m_capOverrides; }

// Writes the main host back in reduced form, so later readers of parameter 35 see no scheme, port
// or path. In environment 4, the empty parameters 3, 37 and 49 take that host; texts already given
// there stay as they are.
void Client::NormaliseHosts()
{
    LaunchArguments& arguments = m_launchArguments;
    const std::string mainHost = ReduceHost(arguments.GetText(35));
    arguments.SetText(35, mainHost);
    if (arguments.GetEnvironmentIndex() == 4) {
        for (std::int32_t parameter : {3, 37, 49}) {
            if (arguments.GetText(parameter).empty())
                arguments.SetText(parameter, mainHost);
        }
    }
}

void Client::BuildServerEndpoints()
{
    NormaliseHosts();
    LaunchArguments& arguments = m_launchArguments;
    // Must be read after NormaliseHosts, which rewrites this parameter.
    const std::string& mainHost = arguments.GetText(35);
    auto port = [&arguments](std::int32_t parameter) { return static_cast<std::uint16_t>(arguments.GetNumber(parameter)); };
    auto number = [&arguments](std::int32_t parameter) { return static_cast<std::uint32_t>(arguments.GetNumber(parameter)); };
    // The last two entries share number 38 and the value 2; they differ in their host, from
    // parameter 37 or 49, and in their ports.
    const std::vector<EndpointDescription> endpoints = {
        {number(27), 0, mainHost, port(45), port(46), true},
        {number(2), 1, arguments.GetText(3), port(47), port(48), true},
        {number(38), 2, arguments.GetText(37), port(41), port(42), true},
        {number(38), 2, arguments.GetText(49), port(43), port(44), true},
    };
    ReleasePart(ClientPart::EndpointSet);
    AdoptPart(ClientPart::EndpointSet, m_services.login->CreateEndpointSet(arguments, endpoints), true);
}

bool Client::OnInit(const LaunchSettings& settings)
{
    GraphicsApp::SetLaunchSettings(settings);
    if (m_startupCancelled)
        return false;
    // The same seed feeds the client's own generator and std::rand. It counts whole seconds, so
    // two starts within one second get the same seed.
    const auto seed = static_cast<std::uint32_t>(std::time(nullptr));
    m_crtRandom.Seed(seed);
    std::srand(seed);
    // Random bytes come from getrandom, which needs no provider to be opened.
    if (!SetUpInput())
        return false;
    // With a nonzero launcher id and a pipe, progress goes through the pipe and no loading screen
    // is made; if either is lacking, the client shows its own.
    if (m_launchArguments.GetLauncherId() == 0 || !m_pipe)
        CreateLoadingScreen();
    return true;
}

bool Client::SetUpInput()
{
    m_services.engine->LinkInput();
    m_inputRouter->SetDefaultHandler(m_inputHandler.get());
    // The flag keeps a second call from subscribing again; linking the input and setting the
    // default handler are repeated.
    if (!m_deviceArrivalSubscribed) {
        AudioServices* audio = m_services.audio;
        m_services.engine->SubscribeDeviceArrival([audio] {
            audio->ReopenDeviceIfStopped();
            return true;
        });
        // The input lists are given the addresses of these members, so a local handler would leave
        // them with a dangling pointer after the return.
        m_deviceArrivalHandler = [audio] {
            audio->ReopenDeviceIfStopped();
            return true;
        };
        m_inputHandler->List<hal::InputEvent::DeviceArrival>().AddOnce(&m_deviceArrivalHandler);
        // A touch press makes sure the haptic state exists and goes on to the other handlers.
        m_touchPressHandler = [](std::uint64_t, float, float) {
            HapticState::Get();
            return false;
        };
        m_inputHandler->List<hal::InputEvent::TouchPress>().AddOnce(&m_touchPressHandler);
        m_deviceArrivalSubscribed = true;
    }
    ReportProgress(6.0f);
    return !m_startupCancelled;
}

void Client::CreateLoadingScreen()
{
    std::unique_ptr<LoadingScreen> owner = m_services.loadingScreen->CreateOwner();
    // Interval 0 lets buffer swaps go ahead without waiting for the display's vertical refresh.
    m_render->SetSwapInterval(0);
    // Only a page of kind 1 in state 1 is kept. Kind 0 is left alone, and any other combination is
    // dropped before the screen is shown.
    const bool keep = owner->GetPageKind() == 1 && owner->GetPageState() == 1;
    if (!keep && owner->GetPageKind() != 0)
        owner->DropPage();
    // The move leaves owner null, so from here on the screen is reached through the member.
    m_loadingScreen = std::move(owner);
    m_hasLoadingScreen = true;
    m_bootState = 2;
    m_loadingScreen->Show(2, 0);
    LogStartupStep("loading screen shown");
    Log("loading screen shown: the client was not started by a connected launcher", kLogInfo);
}

}  // namespace kor
