/*
 * Takes the process from its command line to its exit code. ProcessMain builds the settings and
 * hooks, CreateApplication makes and initialises the application, RunMainLoop alternates message
 * pumping with frames, and DestroyApplication tears down whatever was made, even after a failed
 * start. Signal handlers share only the atomic quit flag with the main thread, which picks it up
 * at its next Peek.
 */
#include "sk2client/entry/ProcessEntry.h"

#include "content/cache/CacheFolders.h"
#include "core/crash/CallStack.h"
#include "core/crash/CrashHandler.h"
#include "core/hash/Fnv.h"
#include "core/http/HttpRequest.h"
#include "core/math/ThreadRandom.h"
#include "hal/input/InputDevices.h"
#include "sk2client/app/Clock.h"
#include "sk2client/app/MainWindow.h"
#include "sk2client/client/Client.h"
#include "sk2client/client/InstanceFolderProvider.h"
#include "sk2client/entry/ShaderCompileHost.h"
#include "sk2client/web/LauncherTokens.h"

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <new>

namespace kor {
namespace {

constexpr std::uint64_t kTenMegahertz = 10'000'000;

// A flag, not a count: several quit requests before the next Peek become one quit message.
std::atomic<bool> g_quitPosted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the quit flag is set from signal handlers");

void OnQuitSignal(int) { PlatformMessageQueue::PostQuit(); }

std::string ModulePath()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "/proc/self/exe";
    // readlink writes no terminating zero, so the string is built from the returned length.
    return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace

AppServices MakeProgramBuilderServices()
{
    AppServices services;
    // The builder's window only carries its GL context: it is made hidden and never shown.
    services.windowFactory = [inner = MakeMainWindowFactory()](GraphicsApp& app, const hal::WindowSettings& settings) {
        hal::WindowSettings hidden = settings;
        hidden.restorePlacement = true;
        hidden.placement = ByteBuffer();
        hidden.title = "ShaderComp";
        return inner(app, hidden);
    };
    return services;
}

std::uint64_t CounterToNanoseconds(std::uint64_t counter, std::uint64_t frequency)
{
    if (frequency == kTenMegahertz)
        return counter * 100;
    // Splitting off whole seconds keeps the multiplied remainder below the frequency. At
    // 24,000,000 ticks per second, a counter of 36,000,000 gives 1 s plus 12,000,000 x 10^9 /
    // 24,000,000 = 500,000,000 ns, so 1,500,000,000.
    return (counter / frequency) * kNsPerSecond + ((counter % frequency) * kNsPerSecond) / frequency;
}

math::Lcg30& ThreadRandom()
{
    return math::ThreadRandom();
}

std::uint32_t Lcg30Step(std::uint32_t state)
{
    constexpr std::uint32_t kMultiplier = math::Lcg30::kProgramMultiplier;
    const std::uint32_t low = state & 0x7FFF;
    const std::uint32_t high = (state >> 15) & 0x7FFF;
    const std::uint32_t mLow = kMultiplier & 0x7FFF;
    // The shifted sum may wrap at 32 bits, which loses nothing: the mask below keeps only the low
    // 30. State 0 has a zero product and steps to 1.
    const std::uint32_t mHigh = (kMultiplier >> 15) & 0x7FFF;
    // high x mHigh x 2^30 vanishes modulo 2^30.
    const std::uint32_t product = low * mLow + ((high * mLow + low * mHigh) << 15);
    return (product + 1) & 0x3FFFFFFF;
}

const std::uint32_t kLuminanceAdaptedKey = hash::Fnv1aHash32("LUMINANCE_ADAPTED");
const std::uint32_t kLuminanceAdaptedPreviousKey = hash::Fnv1aHash32("LUMINANCE_ADAPTED_PREVIOUS");
const std::uint32_t kViewLuminanceAverageKey = hash::Fnv1aHash32("VIEWRT_LUMINANCE_AVERAGE");
const float kItemIconLightDirection[3] = {0.70014f, -0.14003f, 0.70014f};

ApplicationKind ChooseApplication(const LaunchSettings& settings)
{
    const std::vector<std::string>& words = settings.arguments.Words();
    // Word 0 is the program path that ProcessMain puts first, so the switch is followed by five
    // words. The size test comes first and guards words[1].
    if (words.size() == 7 && words[1] == "--compileshader")
        return ApplicationKind::ProgramBuilder;
    return ApplicationKind::Client;
}

bool PlatformMessageQueue::Peek(PumpMessage& out)
{
    // The exchange reads and clears the flag in one step, so a signal arriving just afterwards is
    // kept for a later Peek.
    if (g_quitPosted.exchange(false, std::memory_order_acq_rel)) {
        out = PumpMessage{true, {}};
        m_tasksDispatched = false;
        return true;
    }
    // The main-thread tasks are one message per pump.
    if (m_tasksDispatched) {
        // With nothing to quit, Peek alternates: true with the tasks, then false. Without this
        // false the loop in PumpMessages would never end; the reset lets the next pump run the
        // tasks again.
        m_tasksDispatched = false;
        return false;
    }
    m_tasksDispatched = true;
    Application* app = &m_app;
    out = PumpMessage{false, [app] { app->RunMainThreadTasks(); }};
    return true;
}

void PlatformMessageQueue::PostQuit() { g_quitPosted.store(true, std::memory_order_release); }

void PlatformMessageQueue::InstallQuitSignals()
{
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls interrupted by these signals resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool PumpMessages(GraphicsApp& app, MessageSource& source)
{
    PumpMessage message;
    while (source.Peek(message)) {
        if (message.quit) {
            app.SetRunning(false);
            // Draining goes on after a quit, so the main-thread tasks still run once before the
            // pump returns false.
            continue;
        }
        if (message.dispatch)
            message.dispatch();
    }
    return app.IsRunning();
}

void RunMainLoop(GraphicsApp& app, MessageSource& source, const MonotonicClock& clock)
{
    app.SetRunning(true);
    app.SetPumpCallback([&app, &source] { return PumpMessages(app, source); });
    NanoClock nanoClock;
    // Both times start equal, so the first frame's elapsed time counts from here.
    nanoClock.Init(clock);
    while (app.IsRunning()) {
        nanoClock.Advance(clock);
        if (!PumpMessages(app, source))
            continue;
        if (hal::InputDevices* inputs = app.GetInputDevices()) {
            inputs->TickTouchObservers();
            inputs->PollGamepads();
        }
        app.Frame(nanoClock.ElapsedSeconds());
    }
    app.SetRunning(false);
    // The callback holds references to app and source; ProcessMain's queue is gone soon after this
    // returns, so it must not stay set.
    app.SetPumpCallback({});
}

bool CreateApplication(LaunchSettings& settings, std::int32_t& exitCode, const EntryHooks& hooks,
                       std::unique_ptr<GraphicsApp>& app)
{
    exitCode = 255;
    app = hooks.create ? hooks.create(ChooseApplication(settings)) : nullptr;
    if (!app) {
        SetCurrentApp(nullptr);
        return false;
    }
    // Set before Init, so the application is already the current one while it initialises.
    SetCurrentApp(app.get());
    void* module = hooks.moduleHandle ? hooks.moduleHandle() : nullptr;
    if (!module)
        return false;
    settings.moduleHandle = module;
    if (!app->Init(settings) || app->IsExitRequested()) {
        exitCode = app->GetExitCode();
        return false;
    }
    app->SetRunning(true);
    // The system timer resolution needs no raising here: waits use absolute monotonic deadlines.
    return true;
}

void DestroyApplication(std::unique_ptr<GraphicsApp>& app)
{
    if (app) {
        app->BeforeShutdown();
        app->Shutdown();
        app->DestroyMainWindow();
        app.reset();
    }
    SetCurrentApp(nullptr);
}

void* GetProgramModuleHandle()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ProcessMain), &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

int ProcessMain(int argc, char** argv)
{
    core::CallStack::SetEntryAddress(reinterpret_cast<const void*>(&ProcessMain));
    core::InstallCrashHandlers();
    PlatformMessageQueue::InstallQuitSignals();
    // Before any thread or child process exists: the tokens leave the environment at once.
    auth::TakeLauncherTokens();

    std::vector<std::string> words;
    // The resolved path takes the place of argv[0], hence the loop from 1.
    words.push_back(ModulePath());
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    LaunchSettings settings;
    settings.arguments = ArgList(std::move(words));

    // Declared before the application, so this scope and the folder provider below outlive it.
    net::HttpLibraryScope http;
    InstanceFolderProvider folders;
    CacheFolders::SetProvider(&folders);

    EntryHooks hooks;
    hooks.create = [](ApplicationKind kind) -> std::unique_ptr<GraphicsApp> {
        // A failed allocation gives null here, which CreateApplication turns into exit code 255.
        if (kind == ApplicationKind::ProgramBuilder)
            return std::unique_ptr<GraphicsApp>(new (std::nothrow) render::ShaderCompileHost(MakeProgramBuilderServices()));
        AppServices services;
        services.windowFactory = MakeMainWindowFactory();
        return std::unique_ptr<GraphicsApp>(new (std::nothrow) Client({}, std::move(services)));
    };
    hooks.moduleHandle = [] { return GetProgramModuleHandle(); };

    std::int32_t exitCode = 255;
    std::unique_ptr<GraphicsApp> app;
    if (CreateApplication(settings, exitCode, hooks, app)) {
        // The queue refers to the application and ends with this block, before DestroyApplication
        // deletes it. The exit code is read in time for the same reason.
        PlatformMessageQueue queue(*app);
        RunMainLoop(*app, queue, GetSystemClock());
        exitCode = app->GetExitCode();
    }
    DestroyApplication(app);
    // Cleared before folders, a local object, goes out of scope.
    CacheFolders::SetProvider(nullptr);
    return exitCode;
}

}  // namespace kor
