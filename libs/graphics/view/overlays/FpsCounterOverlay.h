#pragma once

#include "graphics/view/overlays/OverlayPanel.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kor::graphics {

// A thread's frame-time history as the frame-rate panel reads and resets it. Main thread; a
// render thread's history applies changes through its own commands.
class FrameRateSource {
public:
    virtual ~FrameRateSource() = default;
    virtual float GetSmoothedFps() const = 0;
    virtual std::uint32_t GetMeanFps() const = 0;
    virtual std::uint32_t GetBestFps() const = 0;
    virtual std::uint32_t GetWorstFps() const = 0;
    virtual std::uint64_t GetLastFrameNs() const = 0;
    virtual std::uint32_t GetSampleCount() const = 0;
    virtual void SetSampleCount(std::uint32_t count) = 0;
    virtual std::uint32_t GetMeanSampleTimeMs() const = 0;
    virtual void SetMeanSampleTimeMs(std::uint32_t ms) = 0;
    virtual void Reset() = 0;
};

// The frame-rate panel of one thread ("Main" id 2, "Render" id 1): the smoothed rate refreshed
// every update delay, the history's mean, best and worst, and the graph's lowest and peak.
class FpsCounterOverlay final : public GraphOverlayPanel {
public:
    static constexpr std::uint64_t kDefaultUpdateDelayNs = 250'000'000;
    static constexpr std::int32_t kFullScale = 80;
    static constexpr std::uint32_t kLineColour = 0x40FF40FF;

    // history answers the thread's history, null while there is none.
    FpsCounterOverlay(OverlayManager& manager, std::string threadName, bool renderThread,
                      std::function<FrameRateSource*()> history);

    std::string GetText() const override;
    void DrawText(std::int32_t x, std::int32_t y) override;
    bool Sample(std::uint64_t now) override;
    // A collapsing "<name> FPS Counter" section of the debug UI's current window: pin, sample
    // count, mean sample time, update delay and reset. Nothing without the debug UI library.
    void DrawDebugUI() override;

    const std::string& GetThreadName() const { return m_threadName; }
    FrameRateSource* GetHistory() const { return m_history ? m_history() : nullptr; }
    bool IsRenderThread() const { return m_renderThread; }

    // The settings of the debug UI's section. The history's own changes (the sample count, the
    // mean's window, the reset) go through its source, which hands a render thread's to that thread.
    void SetSampleCount(std::uint32_t count);
    void SetMeanSampleTimeMs(std::uint32_t ms);
    // A new delay restarts the countdown; negative and huge values are clamped.
    void SetUpdateDelaySeconds(float seconds);
    float GetUpdateDelaySeconds() const { return static_cast<float>(m_updateDelayNs) / 1e9f; }
    void ResetCounter();

    float GetCachedFps() const { return m_cachedFps; }
    float GetCachedMs() const { return m_cachedMs; }

    // The heat colour of a frame rate (red at 0, green at 60).
    static std::uint32_t FpsColour(std::int64_t fps);

private:
    std::string m_threadName;
    bool m_renderThread;
    std::function<FrameRateSource*()> m_history;
    std::int64_t m_countdownNs = 0;
    std::uint64_t m_updateDelayNs = kDefaultUpdateDelayNs;
    float m_cachedFps = 0.0f;
    float m_cachedMs = 0.0f;
};

}  // namespace kor::graphics
