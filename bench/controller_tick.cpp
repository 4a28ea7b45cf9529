// The client controller's steady state-30 tick on null parts (every part present without a side,
// as the program runs while the subsystems are null forms), against a flat sequence of the same
// host calls, part lookups and input steps written out by hand. Reports the time per tick, the ratio, and the
// heap allocations per tick (none are allowed).

#include "CHeapCounter.h"
#include "RatioReport.h"

#include "hal/input/InputDevices.h"
#include "hal/input/InputHandler.h"
#include "hal/input/InterfaceScaler.h"
#include "hal/input/MillisecondClock.h"
#include "sk2client/client/ClientController.h"
#include "sk2client/services/ContentStoreServices.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"
#include "sk2client/services/StatusMessage.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>


namespace {

using namespace kor;

// Time stands still for the input objects, so nothing in them that depends on elapsed time changes
// from tick to tick. The host's own time, m_now, advances separately.
class StillClock final : public hal::MillisecondClock {
public:
    std::uint64_t NowMilliseconds() const override { return 1000; }
};

// Leaves the coordinates as they are, so screen and interface positions are the same.
class PlainScaler final : public hal::InterfaceScaler {
public:
    void ScreenToInterface(float&, float&, bool) const override {}
};

// Everything answers at once; every part exists as a plain subsystem without a side.
class NullShellHost final : public ShellHost {
public:
    // Fills every slot, so GetPart finds an object for each valid part. These allocations happen
    // while the host is built, before the benchmark starts counting.
    NullShellHost()
    {
        for (auto& part : m_parts)
            part = std::make_unique<GameSubsystem>();
    }
    // Fixed at 30, and SetMainState is ignored, so the controller cannot leave the state being
    // measured.
    std::int32_t GetMainState() const override { return 30; }
    void SetMainState(std::int32_t) override {}
    // The part's enum value is used directly as the index without a check, so it must be below
    // kClientPartCount.
    GameSubsystem* GetPart(ClientPart part) override { return m_parts[static_cast<std::size_t>(part)].get(); }
    // Tells the compiler that memory may have changed here, so values read before the call must be
    // read again after it. The empty body would otherwise let it merge work across the call.
    void DispatchWorkerReplies() override { benchmark::ClobberMemory(); }
    // Advances by one on each call, so the ticks see time pass without a system clock being read;
    // NowMs returns the same value without advancing it.
    std::uint64_t UpdateCurrentTime() override { return ++m_now; }
    std::uint64_t NowMs() const override { return m_now; }
    void PumpSettingsCompletions() override { benchmark::ClobberMemory(); }
    bool IsRenderContextUsable() const override { return true; }
    // The size is constant, so no tick after the first sees a resize.
    std::int32_t GetBackBufferWidth() const override { return 1280; }
    std::int32_t GetBackBufferHeight() const override { return 720; }
    void SetSwapInterval(std::int32_t) override {}
    void SetFrameCaps(std::uint32_t, std::uint32_t) override {}
    void ResetFrameStats() override {}
    float GetFps() const override { return 60.0f; }
    void LeaveBootMode() override {}
    void EnterBootMode() override {}
    bool HasWindowFocus() const override { return true; }
    std::optional<std::int32_t> GetWindowMode() const override { return 2; }
    bool IsMainThread() const override { return true; }
    void PostToMainThread(std::function<void()>) override {}
    void SendLauncherProgress(std::int32_t) override {}
    void NotifyLauncherReady() override {}
    bool IsEnvironmentEntryZero() const override { return false; }
    std::int32_t GetLaunchMode() const override { return 4; }
    std::uint32_t GetInstanceNumber() const override { return 0; }
    std::int32_t GetLanguageIndex() const override { return 0; }
    void SetLanguageIndex(std::int32_t) override {}
    bool RefetchConfigPage() override { return true; }
    std::vector<std::uint8_t> BuildContentLoginBlock() override { return {}; }
    void OpenErrorPage(const std::string&) override {}
    void SetOutOfDate() override {}
    void EndStartWithoutContent(const std::string&) override {}
    void DirectLogin() override {}
    void ReloadGraphicsResources() override {}
    StatusMessage& GetStatusMessage() override { return m_status; }
    // There is no loading screen, and further down no preferences either, so callers get null from
    // both getters. FlatTick makes these calls as well, to carry their cost.
    LoadingScreen* GetLoadingScreen() override { return nullptr; }
    void CreateLoadingScreen() override {}
    void DeleteLoadingScreen() override {}
    Preferences* GetPreferences() override { return nullptr; }
    bool IsStorePlatformEnabled() const override { return false; }
    bool IsStoreOverlayShown() const override { return false; }
    void SetRichPresence(const std::string&, const std::string&) override {}
    void ClearRichPresence() override {}
    std::uint32_t GetWorldNumber() const override { return 1; }
    bool ArePingsDone() override { return false; }
    void ResetPings() override {}
    hal::InputHandler& GetInputHandler() override { return m_handler; }
    hal::InputDevices& GetInputRouter() override { return m_router; }
    const hal::InterfaceScaler& GetInterfaceScaler() override { return m_scaler; }
    const hal::MillisecondClock& GetFrameClock() override { return m_clock; }
    std::unique_ptr<SettingsCategory> OpenSettings(const std::string&, SettingsCategory::LoadedCallback) override
    {
        return nullptr;
    }

private:
    std::array<std::unique_ptr<GameSubsystem>, kClientPartCount> m_parts;
    std::uint64_t m_now = 0;
    StatusMessage m_status;
    // Must stay above m_handler, which is built with this clock; members are initialised in the
    // order they are declared.
    StillClock m_clock;
    PlainScaler m_scaler;
    hal::InputHandler m_handler{m_clock};
    hal::InputDevices m_router;
};

// Looks up one part through the host interface as type T. The result is handed to DoNotOptimize
// because nothing else uses it, and an unused lookup could be removed.
template <class T>
void Look(ShellHost& host, ClientPart part)
{
    benchmark::DoNotOptimize(host.PartAs<T>(part));
}

// The input objects the controller owns, stepped by the flat sequence as the tick steps them.
struct FlatInput {
    // Both objects are built from the host's handler and clock, and the mouse from its scaler too,
    // so the host must outlive this struct. BM_FlatTick declares the host first for that reason.
    explicit FlatInput(NullShellHost& host)
        : keys(host.GetInputHandler(), host.GetFrameClock()),
          mouse(host.GetInputHandler(), host.GetInterfaceScaler(), host.GetFrameClock())
    {
    }
    InputState keys;
    MouseState mouse;
};

// The same host calls, part lookups and input steps as the controller's state-30 tick makes on
// null parts.
void FlatTick(NullShellHost& host, FlatInput& input)
{
    host.DispatchWorkerReplies();
    host.UpdateCurrentTime();
    // Getters that return constants would vanish if their results went unused, so each value is
    // passed to DoNotOptimize.
    benchmark::DoNotOptimize(host.IsRenderContextUsable());
    host.PumpSettingsCompletions();
    // Repeated lookups are deliberate: ContentClient is fetched twice in this function, and
    // ChangeRings, LoginManager and SceneManager three times each. Caching a part in a local would
    // make the reference cheaper than the tick it stands for. When the controller's tick gains or
    // loses a call, this list has to follow, or the ratio compares different work.
    Look<ContentClientPart>(host, ClientPart::ContentClient);
    benchmark::DoNotOptimize(host.GetPreferences());
    Look<DefinitionManagerPart>(host, ClientPart::DefinitionManager);
    benchmark::DoNotOptimize(host.GetInstanceNumber());
    Look<LoginManagerPart>(host, ClientPart::LoginManager);
    Look<SceneTickPart>(host, ClientPart::SceneManager);
    benchmark::DoNotOptimize(host.GetMainState());
    Look<PreloadProgressPart>(host, ClientPart::PreloadProgress);
    Look<ContentClientPart>(host, ClientPart::ContentClient);
    // The sum uses both getters with a single DoNotOptimize, so neither call can be dropped.
    benchmark::DoNotOptimize(host.GetBackBufferWidth() + host.GetBackBufferHeight());
    Look<RendererPart>(host, ClientPart::Renderer);
    benchmark::DoNotOptimize(host.GetBackBufferWidth() + host.GetBackBufferHeight());
    benchmark::DoNotOptimize(host.GetPreferences());
    benchmark::DoNotOptimize(host.GetMainState());
    Look<InputReporterPart>(host, ClientPart::InputReporter);
    Look<DefinitionManagerPart>(host, ClientPart::DefinitionManager);
    benchmark::DoNotOptimize(host.GetLoadingScreen());
    benchmark::DoNotOptimize(host.GetMainState());
    Look<AutoConfigPart>(host, ClientPart::AutoConfig);
    Look<MiniMenuPart>(host, ClientPart::MiniMenu);
    Look<ServerConnectionPart>(host, ClientPart::ServerConnection);
    Look<ClientVarStorePart>(host, ClientPart::ChangeRings);
    Look<PendingUpdateQueuePart>(host, ClientPart::PendingUpdateQueue);
    Look<ClientVarStorePart>(host, ClientPart::ChangeRings);
    Look<LoginManagerPart>(host, ClientPart::LoginManager);
    benchmark::DoNotOptimize(host.IsRenderContextUsable());
    Look<SceneTickPart>(host, ClientPart::SceneManager);
    Look<InterfaceManagerPart>(host, ClientPart::InterfaceManager);
    Look<TickedPart>(host, ClientPart::AccountPageRequests);
    Look<TickedPart>(host, ClientPart::NameFormatHolder);
    Look<ScriptRunnerPart>(host, ClientPart::ScriptRunner);
    Look<InputReporterPart>(host, ClientPart::InputReporter);
    Look<TickedPart>(host, ClientPart::TimedWorldTexts);
    Look<TickedPart>(host, ClientPart::DbCaches);
    Look<TickedPart>(host, ClientPart::StatusReporter);
    benchmark::DoNotOptimize(host.GetMainState());
    // Apart from the host calls and lookups, these two steps are the only work in the sequence:
    // first the mouse press, then the key snapshot.
    input.mouse.AdvancePress();
    input.keys.TickSnapshot();
    Look<TickedPart>(host, ClientPart::ChatHistory);
    Look<ClientVarStorePart>(host, ClientPart::ChangeRings);
    benchmark::DoNotOptimize(host.NowMs());
    benchmark::DoNotOptimize(host.ArePingsDone());
    Look<LoginManagerPart>(host, ClientPart::LoginManager);
    Look<AudioManagerPart>(host, ClientPart::AudioManager);
    benchmark::DoNotOptimize(host.HasWindowFocus());
    Look<ConsolePart>(host, ClientPart::Console);
    Look<TickedPart>(host, ClientPart::TextSystem);
    benchmark::DoNotOptimize(host.IsRenderContextUsable());
    Look<AssetWorkerPoolPart>(host, ClientPart::AssetWorkerPool);
    Look<SceneTickPart>(host, ClientPart::SceneManager);
}

// Measures the controller's tick and counts heap calls over the same loop. A single allocation
// fails the run where counting is available.
void BM_ControllerTick(benchmark::State& state)
{
    NullShellHost host;
    ClientController controller(host);
    // The number runs on from the warm-up into the measured loop, so the controller never sees a
    // tick number jump back or repeat between the two.
    std::uint32_t tick = 1;
    // The first ticks may do work that is not repeated, such as growing containers. They run
    // before the heap count is read, so only the steady state is judged.
    for (int i = 0; i < 100; ++i)
        controller.Tick(tick++, 1, true);
    // Read after the warm-up and immediately before the loop; the difference taken after the loop
    // is what the ticks allocated.
    const std::uint64_t before = kor::bench::CHeapCalls();
    for (auto _ : state)
        controller.Tick(tick++, 1, true);
    const std::uint64_t allocations = kor::bench::CHeapCalls() - before;
    // The maximum with 1 avoids dividing by zero when no iteration ran. The counter is an average:
    // 5 allocations in 1000 ticks show as 0.005, while the check below looks at the total and so
    // catches even one.
    state.counters["allocs_per_tick"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    // Where kCountsCHeapCalls is false the count says nothing, so it cannot fail the run.
    if (kor::bench::kCountsCHeapCalls && allocations != 0)
        state.SkipWithError("the steady tick allocated");
}

void BM_FlatTick(benchmark::State& state)
{
    // A host of its own, so the flat sequence starts from fresh state and not from what the
    // controller's benchmark left behind.
    NullShellHost host;
    FlatInput input(host);
    for (auto _ : state)
        FlatTick(host, input);
}

// The two names may differ only in the words Controller and Flat, because PrintRatios pairs them
// by swapping one for the other.
BENCHMARK(BM_ControllerTick);
BENCHMARK(BM_FlatTick);

// Replacing "Controller" with "Flat" turns BM_ControllerTick into BM_FlatTick, which gives the one
// pair to compare. A ratio of 1.5 means that the controller needs half as much time again as the
// plain calls.
void PrintRatios(const kor::bench::RecordedRuns& runs)
{
    kor::bench::PrintRatioTable(runs, "controller / flat sequence (time per tick; at most 2 allowed):",
                                kor::bench::PairsBySubstitution(runs, "Controller", "Flat"));
}

}  // namespace

// The ratio printer is passed in as a callback that receives the recorded runs, and the runner's
// result becomes the exit code.
int main(int argc, char** argv) { return kor::bench::RunBenchmarks(argc, argv, PrintRatios); }
