/*
 * Benchmarks the graphics card and sets the graphics options from the scores. Start prepares an
 * off-screen target and all the tests, then Step runs one test at a time, handing the next to the
 * runner when the last has finished. When none is left, Step restores the client's settings and
 * marks the run finished; OnFramePresented then applies the scores and returns to idle. A run over
 * its time limit is restored and discarded without applying anything.
 */
#include "sk2client/client/AutoConfig.h"

#include "core/log/Logger.h"
#include "sk2client/app/ClientLog.h"
#include "sk2client/prefs/Preferences.h"
#include "sk2client/services/ShellHost.h"
#include "sk2client/services/ShellSides.h"

#include <algorithm>

namespace kor::graphics {
namespace {

constexpr std::int32_t kAutoConfigMaxFps = 300;

// A cap of 0 means uncapped, so the top setting and anything above it map to 0: 299 stays 299,
// while 300 gives 0. Negative values also give 0.
std::uint32_t FrameCap(std::int32_t fps)
{
    return fps < kAutoConfigMaxFps ? static_cast<std::uint32_t>(std::max(fps, 0)) : 0u;
}

std::int32_t ScoreOf(const render::GpuBenchmarkResults& results, std::int32_t id)
{
    const render::GpuBenchmarkResult* result = results.Find(id);
    // A test without a record scores 0.
    return result ? result->fps : 0;
}

}  // namespace

AutoConfig::AutoConfig(ShellHost& host, std::unique_ptr<AutoConfigBackend> backend, std::uint64_t timeLimitMs)
    : m_host(host), m_backend(std::move(backend)), m_timeLimitMs(timeLimitMs),
      m_runner([this] { return m_backend->NowMs(); })
{
    m_tests.reserve(kTestOrder.size());
    m_results.Reserve(16);
    m_runner.Reserve(16);
    m_backend->SetFramePresentedHandler([this] { OnFramePresented(); });
}

AutoConfig::~AutoConfig()
{
    // The handler captures this object, so it is taken off before anything is torn down. Only a
    // running test needs restoring, as a finished run was restored in Step.
    m_backend->SetFramePresentedHandler({});
    if (m_state == kRunning)
        RestoreAfterRun();
    Discard();
}

bool AutoConfig::Start()
{
    if (m_state != kIdle || !Prepare())
        return false;
    m_savedSwapInterval = m_backend->GetSwapInterval();
    m_backend->SetSwapInterval(0);
    m_backend->SetSceneDrawingEnabled(false);
    // The time limit counts from here, so creating the target and tests does not use it up.
    m_startMs = m_backend->NowMs();
    return true;
}

bool AutoConfig::Prepare()
{
    Discard();
    if (!m_backend->CreateTarget())
        return false;
    m_hasTarget = true;
    for (std::int32_t id : kTestOrder) {
        std::unique_ptr<render::GpuBenchmark::Test> test = m_backend->CreateTest(id);
        if (!test) {
            Discard();
            return false;
        }
        m_tests.push_back(std::move(test));
    }
    // The queue holds bare pointers into m_tests, which keeps ownership until Discard. With five
    // tests, one goes to the runner at once and four wait.
    for (const auto& test : m_tests)
        m_pending.push_back(test.get());
    m_runner.AddTest(m_pending.front());
    m_pending.pop_front();
    m_state = kRunning;
    m_host.ResetFrameStats();
    return true;
}

// Tears down in order of use: the runner and the queue point at the tests, and the tests may draw
// into the target, so the target goes last. Safe to call with nothing prepared.
void AutoConfig::Discard()
{
    m_runner.Clear();
    m_pending.clear();
    m_results = render::GpuBenchmarkResults();
    m_results.Reserve(16);
    m_tests.clear();
    if (m_hasTarget) {
        m_backend->ReleaseTarget();
        m_hasTarget = false;
    }
}

// The caps are worked out afresh from the preferences, so a change made during the run counts,
// while the swap interval returns to the value Start saved. Without preferences both caps end at
// 0, uncapped.
void AutoConfig::RestoreAfterRun()
{
    std::uint32_t focused = 0;
    std::uint32_t unfocused = 0;
    if (const Preferences* preferences = m_host.GetPreferences()) {
        focused = FrameCap(preferences->graphics.maxForegroundFps.GetValue());
        unfocused = FrameCap(preferences->graphics.maxBackgroundFps.GetValue());
    }
    m_host.SetFrameCaps(focused, unfocused);
    if (InputReporterPart* reporter = m_host.PartAs<InputReporterPart>(ClientPart::InputReporter))
        reporter->ClearOptionsSent();
    m_backend->SetSwapInterval(m_savedSwapInterval);
    m_backend->SetSceneDrawingEnabled(true);
}

void AutoConfig::Step(double seconds)
{
    if (m_state != kRunning)
        return;
    // A test that never finishes must not hold the client in a benchmark for good.
    if (m_backend->NowMs() - m_startMs > m_timeLimitMs) {
        Log("graphics auto-configuration aborted: its tests took longer than " + std::to_string(m_timeLimitMs) +
                " ms",
            kLogWarning);
        RestoreAfterRun();
        m_state = kIdle;
        Discard();
        return;
    }
    // Repeated on every step, so a cap set elsewhere during the run does not hold down the later
    // frames.
    m_host.SetFrameCaps(0, 0);
    m_backend->ClearTarget();
    m_runner.RunTests(m_results, static_cast<float>(seconds));
    const auto& records = m_results.GetRecords();
    // Records of earlier tests stay in m_results for scoring and remain finished, so this in
    // effect waits for the active test.
    const bool allFinished = std::all_of(records.begin(), records.end(),
                                         [](const render::GpuBenchmarkResults::Record& r) { return r.data.state == 2; });
    if (!allFinished)
        return;
    m_runner.Clear();
    if (m_pending.empty()) {
        // The results are kept for now: OnFramePresented acts only in this state and still needs
        // them.
        m_state = kFinished;
        RestoreAfterRun();
    } else {
        m_runner.AddTest(m_pending.front());
        m_pending.pop_front();
    }
}

void AutoConfig::OnFramePresented()
{
    if (m_state != kFinished)
        return;
    // The scores must be read before Discard empties m_results.
    ApplyResults();
    m_state = kIdle;
    Discard();
}

void AutoConfig::ApplyResults()
{
    Preferences* preferences = m_host.GetPreferences();
    if (!preferences)
        return;
    GraphicsOptions& graphics = preferences->graphics;
    GpuBenchmarkScores scores;
    // Four of the five tests feed the recommendation; 258 runs as well, but its result is not used
    // here.
    scores.fillRate = ScoreOf(m_results, 256);
    scores.driverPerf = ScoreOf(m_results, 259);
    scores.aluPerf = ScoreOf(m_results, 260);
    scores.textureSampling = ScoreOf(m_results, 261);
    const GraphicsPreset recommended = graphics.BuildRecommendedPreset(scores);

    graphics.maxForegroundFps.Set(graphics.maxForegroundFps.GetDefault());
    graphics.maxBackgroundFps.Set(kBackgroundFps);
    graphics.vsync.Set(graphics.vsync.GetDefault());
    preferences->autoSetup.Set(0);
    preferences->ApplyPresetRecord(recommended);
    BasicOption<std::int32_t>& models = preferences->customPlayerModelCount;
    // This is the option's own maximum, and Set is skipped when the count is already there.
    const std::int32_t most = std::clamp(models.GetMax(), models.GetMin(), models.GetMax());
    if (models.Get() != most)
        models.Set(most);

    TypedPreferenceOption<std::int32_t>* committed[] = {
        &graphics.anisotropicFiltering, &graphics.antialiasingMode, &graphics.antialiasingQuality,
        &graphics.bloom,                &graphics.drawDistance,     &graphics.groundBlending,
        &graphics.lightingQuality,      &graphics.shadows,          &graphics.shadowQuality,
        &graphics.ambientOcclusion,     &graphics.texturing,        &graphics.reflections,
        &graphics.volumetricLighting,   &graphics.maxForegroundFps, &graphics.maxBackgroundFps,
        &graphics.smoothClipFade,       &graphics.canopyCutout,     &graphics.particleQuality,
        &graphics.entityHighlights,     &models,
    };
    static_assert(std::size(committed) == 20);
    // Comes after the preset and the model count are in place, so each option passes on its new
    // value, not the one from before the run.
    for (TypedPreferenceOption<std::int32_t>* option : committed)
        option->SetMaxLower(option->Get());
}

// min(n - p - 1, n) / n x 100 on unsigned numbers: the running test is not counted, and a run
// without tests (or the wrap below 0) gives 100.
float AutoConfig::GetProgressPercent() const
{
    const auto n = static_cast<std::uint32_t>(m_tests.size());
    if (n == 0)
        return 100.0f;
    const auto p = static_cast<std::uint32_t>(m_pending.size());
    // With five tests, four waiting gives 5 - 4 - 1 = 0, so 0 %; two waiting gives 40 %, and the
    // last one running gives 80 %.
    const std::uint32_t done = std::min(n - p - 1, n);
    return static_cast<float>(done) * 100.0f / static_cast<float>(n);
}

}  // namespace kor::graphics
