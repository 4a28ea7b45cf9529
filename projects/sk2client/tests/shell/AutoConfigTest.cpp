/*
 * Drives AutoConfig's benchmark run frame by frame against a fake rendering backend and checks
 * what the run leaves behind. The fixture owns a BackendScript that ScriptedBackend holds by
 * reference: tests set its knobs before Start, the backend reads them and writes back its calls,
 * swap interval and live object counts. Start prepares the benchmark tests, repeated Step calls
 * advance them until the state is kFinished, and a frame-presented notification then applies the
 * results. The cases cover that full path, failed preparation, destruction in the middle of a run,
 * and the time limit.
 */
#include "sk2client/client/AutoConfig.h"
#include "sk2client/tests/shell/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace kor::shelltest {
namespace {

using namespace kor::testing;
using graphics::AutoConfig;

// A test that finishes after a number of frames, scoring a fixed frame rate.
class ScriptedTest final : public render::GpuBenchmark::Test {
public:
    ScriptedTest(std::int32_t id, std::int32_t frames, std::int32_t fps) : m_frames(frames), m_fps(fps) { m_id = id; }
    // The pre-increment counts the current call, so with m_frames at 2 the first Run leaves state
    // 0 and the second sets 2. A count of 1 or less finishes on the first Run.
    void Run(std::int32_t&) override { m_state = ++m_runs >= m_frames ? 2 : 0; }
    std::int32_t AddSample(render::GpuBenchmarkResult& result, float sample, float elapsed, std::int32_t value) override
    {
        // The fixed rate goes in before the base call, so the base method already sees it in the
        // result.
        result.fps = m_fps;
        return Test::AddSample(result, sample, elapsed, value);
    }

private:
    std::int32_t m_frames;
    std::int32_t m_fps;
    std::int32_t m_runs = 0;
};

// Shared between the fixture and the backend so that a test can still inspect it after AutoConfig,
// and the backend it owns, are destroyed.
struct BackendScript {
    bool targetOk = true;
    std::int32_t failTest = -1;         // the id whose preparation fails
    std::int32_t framesPerTest = 2;     // -1: never finishes
    std::int32_t swapInterval = 1;
    std::uint64_t nowMs = 0;
    std::vector<std::string> calls;
    // Raised and lowered by the constructor and destructor of Counted, so zero means that no
    // benchmark object outlived the run.
    std::int32_t liveTests = 0;
    bool hasTarget = false;
    // Holds the handler registered through the backend. A test calls it to play the end of a
    // presented frame, and an empty function means it was unregistered.
    std::function<void()> onPresented;
};

class ScriptedBackend final : public AutoConfigBackend {
public:
    explicit ScriptedBackend(BackendScript& script) : m_script(script) {}
    bool CreateTarget() override
    {
        m_script.calls.push_back("CreateTarget");
        // A failed creation leaves hasTarget false, so a later check for a released target also
        // holds when there was nothing to release.
        m_script.hasTarget = m_script.targetOk;
        return m_script.targetOk;
    }
    void ReleaseTarget() override
    {
        m_script.calls.push_back("ReleaseTarget");
        m_script.hasTarget = false;
    }
    std::unique_ptr<render::GpuBenchmark::Test> CreateTest(std::int32_t id) override
    {
        // Recorded before the failure check, so the log also shows the attempt that returns null.
        m_script.calls.push_back("CreateTest " + std::to_string(id));
        if (id == m_script.failTest)
            return nullptr;
        // A negative setting becomes 1 << 30, or 1073741824 runs, far more than a test here steps
        // through. The value is read at creation, so changing framesPerTest later does not affect
        // existing tests.
        const std::int32_t frames = m_script.framesPerTest < 0 ? 1 << 30 : m_script.framesPerTest;
        return std::make_unique<Counted>(m_script, id, frames);
    }
    void ClearTarget() override { m_script.calls.push_back("ClearTarget"); }
    std::int32_t GetSwapInterval() override { return m_script.swapInterval; }
    void SetSwapInterval(std::int32_t interval) override { m_script.swapInterval = interval; }
    void SetSceneDrawingEnabled(bool enabled) override
    {
        m_script.calls.push_back(enabled ? "SceneDrawing on" : "SceneDrawing off");
    }
    std::optional<std::int32_t> GetRefreshRate() override { return 60; }
    std::uint64_t NowMs() override { return m_script.nowMs; }
    void SetFramePresentedHandler(std::function<void()> handler) override { m_script.onPresented = std::move(handler); }

private:
    // Wraps a ScriptedTest to add the lifetime count. The caller only sees this outer object, so
    // id and state have to be kept on it as well as on the inner one.
    class Counted final : public render::GpuBenchmark::Test {
    public:
        Counted(BackendScript& script, std::int32_t id, std::int32_t frames)
            : m_script(script), m_inner(id, frames, 40 + id % 10)
        {
            m_id = id;
            ++m_script.liveTests;
        }
        ~Counted() override { --m_script.liveTests; }
        void Run(std::int32_t& value) override
        {
            m_inner.Run(value);
            // Copies the inner state out after each run; without this the outer test would never
            // be seen to finish.
            m_state = m_inner.m_state;
        }
        std::int32_t AddSample(render::GpuBenchmarkResult& result, float sample, float elapsed,
                               std::int32_t value) override
        {
            // Same formula as in the constructor. The base call is made on this object and not
            // forwarded to m_inner, so it works with the outer test's own members.
            result.fps = 40 + m_id % 10;
            return Test::AddSample(result, sample, elapsed, value);
        }

    private:
        BackendScript& m_script;
        ScriptedTest m_inner;
    };

    BackendScript& m_script;
};

class AutoConfigTest : public ::testing::Test {
protected:
    AutoConfigTest()
    {
        host.AddPart<RecordingInputReporter>(ClientPart::InputReporter);
        host.preferences = prefs.preferences.get();
        // The two caps differ from each other, so a swapped pair would show when the tests expect
        // (120, 30) after a run.
        prefs.preferences->graphics.maxForegroundFps.Set(120);
        prefs.preferences->graphics.maxBackgroundFps.Set(30);
        Make();
    }

    void Make(std::uint64_t limit = AutoConfig::kDefaultTimeLimitMs)
    {
        // Replaces an earlier instance but keeps the same script, so settings and recorded calls
        // carry over.
        autoConfig = std::make_unique<AutoConfig>(host, std::make_unique<ScriptedBackend>(script), limit);
    }

    PreferencesScope prefs;
    ServiceEventLog log;
    FakeShellHost host{log};
    // Declared before autoConfig and therefore destroyed after it: the backend and its tests still
    // write to the script while they are torn down.
    BackendScript script;
    std::unique_ptr<AutoConfig> autoConfig;
};

TEST_F(AutoConfigTest, ProgressAndCapsThroughARun)
{
    std::vector<float> progress = {autoConfig->GetProgressPercent()};
    ASSERT_TRUE(autoConfig->Start());
    EXPECT_EQ(script.swapInterval, 0);
    EXPECT_EQ(log.Count("host", "ResetFrameStats"), 1u);
    progress.push_back(autoConfig->GetProgressPercent());
    std::int32_t frames = 0;
    // The bound of 100 frames turns a run that never finishes into a failed assertion instead of a
    // hang.
    while (autoConfig->GetState() == AutoConfig::kRunning && frames < 100) {
        // Emptied before each Step, so the check below passes only if that very Step set the caps
        // again.
        host.frameCaps.reset();
        autoConfig->Step(0.016);
        ++frames;
        if (autoConfig->GetState() == AutoConfig::kRunning) {
            EXPECT_EQ(host.frameCaps, std::make_pair(0u, 0u));
            // Records changes only. Two frames per test would otherwise list each percentage
            // twice.
            if (progress.back() != autoConfig->GetProgressPercent())
                progress.push_back(autoConfig->GetProgressPercent());
        }
    }
    ASSERT_EQ(autoConfig->GetState(), AutoConfig::kFinished);
    // Five tests of two frames each.
    EXPECT_EQ(frames, 10);
    progress.push_back(autoConfig->GetProgressPercent());
    // Finished: caps from the preferences, options to be sent again, swap interval and drawing back.
    EXPECT_EQ(host.frameCaps, std::make_pair(120u, 30u));
    EXPECT_EQ(log.Count("InputReporter", "ClearOptionsSent"), 1u);
    EXPECT_EQ(script.swapInterval, 1);
    EXPECT_EQ(script.calls.back(), "SceneDrawing on");

    ASSERT_TRUE(script.onPresented);
    script.onPresented();  // the device's end of frame applies the results
    progress.push_back(autoConfig->GetProgressPercent());
    // 100 while idle, 0 after Start, then 20 more for each of the first four tests. The second 80
    // is read in kFinished: progress reaches 100 only once the results are applied.
    EXPECT_EQ(progress, (std::vector<float>{100, 0, 20, 40, 60, 80, 80, 100}));
    EXPECT_EQ(autoConfig->GetState(), AutoConfig::kIdle);
    EXPECT_EQ(script.liveTests, 0);
    EXPECT_FALSE(script.hasTarget);
}

TEST_F(AutoConfigTest, AppliedResultsSetTheOptionsAndCommitThem)
{
    Preferences& p = *prefs.preferences;
    // Set away from the values expected at the end, so that the checks after applying prove a
    // change.
    p.customPlayerModelCount.Set(1);
    p.autoSetup.Set(3);
    ASSERT_TRUE(autoConfig->Start());
    while (autoConfig->GetState() == AutoConfig::kRunning)
        autoConfig->Step(0.016);
    // The tests ran in order, each on a cleared target.
    std::vector<std::string> created;
    for (const std::string& call : script.calls) {
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test. "CreateTarget" does not pass it.
        if (call.rfind("CreateTest", 0) == 0)
            created.push_back(call);
    }
    EXPECT_EQ(created, (std::vector<std::string>{"CreateTest 256", "CreateTest 260", "CreateTest 259",
                                                 "CreateTest 258", "CreateTest 261"}));
    EXPECT_EQ(autoConfig->GetResults().GetRecords().size(), 5u);

    autoConfig->OnFramePresented();
    EXPECT_EQ(p.graphics.maxBackgroundFps.Get(), AutoConfig::kBackgroundFps);
    EXPECT_EQ(p.graphics.maxForegroundFps.Get(), p.graphics.maxForegroundFps.GetDefault());
    EXPECT_EQ(p.autoSetup.Get(), 0);
    EXPECT_EQ(p.customPlayerModelCount.Get(), p.customPlayerModelCount.GetMax());
    TypedPreferenceOption<std::int32_t>* committed[] = {
        &p.graphics.anisotropicFiltering, &p.graphics.antialiasingMode, &p.graphics.antialiasingQuality,
        &p.graphics.bloom,                &p.graphics.drawDistance,     &p.graphics.groundBlending,
        &p.graphics.lightingQuality,      &p.graphics.shadows,          &p.graphics.shadowQuality,
        &p.graphics.ambientOcclusion,     &p.graphics.texturing,        &p.graphics.reflections,
        &p.graphics.volumetricLighting,   &p.graphics.maxForegroundFps, &p.graphics.maxBackgroundFps,
        &p.graphics.smoothClipFade,       &p.graphics.canopyCutout,     &p.graphics.particleQuality,
        &p.graphics.entityHighlights,     &p.customPlayerModelCount,
    };
    for (TypedPreferenceOption<std::int32_t>* option : committed) {
        SCOPED_TRACE(option->GetName());
        // Committing is visible as the option's lower maximum being equal to its current value.
        EXPECT_EQ(option->GetMaxLower(), option->Get());
    }
    // A later frame applies nothing again.
    p.graphics.maxBackgroundFps.Set(40);
    autoConfig->OnFramePresented();
    EXPECT_EQ(p.graphics.maxBackgroundFps.Get(), 40);
}

TEST_F(AutoConfigTest, FailedPreparationChangesNothing)
{
    struct Case {
        bool targetOk;
        std::int32_t failTest;
    };
    // The first case fails before a test is created. In the second, 259 is third in creation
    // order, so 256 and 260 already exist and must be discarded along with the target.
    for (const Case& c : {Case{false, -1}, Case{true, 259}}) {
        SCOPED_TRACE(c.failTest);
        // Assigns in place, so the backend's reference stays valid while the calls and settings of
        // the previous case are dropped.
        script = {};
        script.targetOk = c.targetOk;
        script.failTest = c.failTest;
        host.frameCaps.reset();
        EXPECT_FALSE(autoConfig->Start());
        EXPECT_EQ(autoConfig->GetState(), AutoConfig::kIdle);
        EXPECT_EQ(script.swapInterval, 1);
        EXPECT_EQ(script.liveTests, 0);
        EXPECT_FALSE(script.hasTarget);
        EXPECT_FALSE(host.frameCaps);
        EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "SceneDrawing off"), 0);
        EXPECT_EQ(autoConfig->GetProgressPercent(), 100.0f);
    }
}

TEST_F(AutoConfigTest, DestructionMidRunDiscardsWithoutApplying)
{
    const std::int32_t before = prefs.preferences->graphics.maxBackgroundFps.Get();
    ASSERT_TRUE(autoConfig->Start());
    // One step of the two that the first test needs, so the run is destroyed with a test half
    // done.
    autoConfig->Step(0.016);
    autoConfig.reset();
    // The handler must be gone, since a later frame would otherwise call into a destroyed object.
    EXPECT_FALSE(script.onPresented);
    EXPECT_EQ(script.liveTests, 0);
    EXPECT_FALSE(script.hasTarget);
    EXPECT_EQ(prefs.preferences->graphics.maxBackgroundFps.Get(), before);
    EXPECT_EQ(script.swapInterval, 1);
}

TEST_F(AutoConfigTest, ARunPastItsTimeLimitIsAborted)
{
    Make(5'000);
    script.framesPerTest = -1;
    ASSERT_TRUE(autoConfig->Start());
    // Ten frames of 400 ms bring the clock to 4000 ms, still under the 5000 ms limit.
    for (int frame = 0; frame < 10; ++frame) {
        script.nowMs += 400;
        autoConfig->Step(0.4);
    }
    EXPECT_EQ(autoConfig->GetState(), AutoConfig::kRunning);
    // The clock now reads 6000 ms, while the Step arguments add up to only 4.4 seconds. The abort
    // therefore depends on NowMs and not on the elapsed time passed in.
    script.nowMs += 2'000;
    autoConfig->Step(0.4);
    EXPECT_EQ(autoConfig->GetState(), AutoConfig::kIdle);
    EXPECT_EQ(host.frameCaps, std::make_pair(120u, 30u));
    EXPECT_EQ(script.swapInterval, 1);
    // Drawing is switched back on before the target is released here, whereas a finished run ends
    // its log with "SceneDrawing on".
    EXPECT_EQ(script.calls.back(), "ReleaseTarget");
    EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "SceneDrawing on"), 1);
    EXPECT_EQ(script.liveTests, 0);
    EXPECT_EQ(autoConfig->GetProgressPercent(), 100.0f);
    // It may start again.
    script.framesPerTest = 1;
    EXPECT_TRUE(autoConfig->Start());
}

}  // namespace
}  // namespace kor::shelltest
