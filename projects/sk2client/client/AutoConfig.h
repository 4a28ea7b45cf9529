#pragma once

#include "hal/render/bench/GpuBenchmark.h"
#include "sk2client/services/AutoConfigBackend.h"
#include "sk2client/services/GameSubsystem.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace kor {
class ShellHost;
}

namespace kor::graphics {

// The graphics auto-configuration: a run of five GPU benchmark tests, one at a time, drawn into an
// off-screen target from the per-frame step; once all have finished, the frame after applies the
// graphics options' recommendation from their scores. A run that exceeds its time limit is
// aborted and leaves everything as it was before. Owned by the client; main thread.
class AutoConfig final : public AutoConfigPart {
public:
    static constexpr std::int32_t kRunning = 0;
    static constexpr std::int32_t kIdle = 1;
    static constexpr std::int32_t kFinished = 2;
    static constexpr std::uint64_t kDefaultTimeLimitMs = 120'000;
    static constexpr std::int32_t kBackgroundFps = 15;
    // The tests of a run, in creation and running order.
    static constexpr std::array<std::int32_t, 5> kTestOrder = {256, 260, 259, 258, 261};

    // backend is the render layer's side; timeLimitMs bounds a run on the backend's clock.
    AutoConfig(ShellHost& host, std::unique_ptr<AutoConfigBackend> backend,
               std::uint64_t timeLimitMs = kDefaultTimeLimitMs);
    // Discards a run without applying anything.
    ~AutoConfig() override;
    AutoConfig(const AutoConfig&) = delete;
    AutoConfig& operator=(const AutoConfig&) = delete;

    // Starts a run when idle: prepares the target and the tests (a failure changes nothing), saves
    // the swap interval and sets it to 0, and turns scene drawing off. False when nothing started.
    bool Start();
    // Once per drawn frame: while running, caps off, the target cleared, the active test run; the
    // next test or the finish once every result reports finished.
    void Step(double seconds) override;
    // The render device's end of frame: applies a finished run.
    void OnFramePresented();
    float GetProgressPercent() const override;
    std::int32_t GetState() const { return m_state; }
    bool IsRunning() const override { return m_state == kRunning; }
    const render::GpuBenchmarkResults& GetResults() const { return m_results; }

private:
    bool Prepare();
    void Discard();
    // Caps from the preferences, the options-sent flag cleared, swap interval and drawing back.
    void RestoreAfterRun();
    void ApplyResults();

    ShellHost& m_host;
    std::unique_ptr<AutoConfigBackend> m_backend;
    std::uint64_t m_timeLimitMs;
    std::int32_t m_state = kIdle;
    std::vector<std::unique_ptr<render::GpuBenchmark::Test>> m_tests;
    render::GpuBenchmarkResults m_results;
    render::GpuBenchmark m_runner;
    std::deque<render::GpuBenchmark::Test*> m_pending;
    bool m_hasTarget = false;
    std::int32_t m_savedSwapInterval = 0;
    std::uint64_t m_startMs = 0;
};

}  // namespace kor::graphics
