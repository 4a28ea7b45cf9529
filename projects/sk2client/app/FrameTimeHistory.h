#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kor {

// Measures drawn frames: frame duration (draw start to draw start), draw duration, idle time
// before the draw and ticks per frame over a ring of recent frames, and derives the frame rate,
// its minimum and maximum, the running mean since the last reset, the measured tick rate and the
// frame rate over a window of recent time. One thread feeds and reads it (the thread that draws).
class FrameTimeHistory {
public:
    static constexpr std::uint32_t kDefaultSampleCount = 15;
    static constexpr std::int32_t kDefaultWindowMs = 5000;

    FrameTimeHistory();

    // Frame loop, once per drawn frame, in this order: BeginDraw before the draw, EndDraw after
    // it, then Update and UpdateTickRate. CountTick once per tick run.
    void BeginDraw(std::uint64_t drawStartNs);
    void EndDraw(std::uint64_t drawEndNs);
    void Update();
    void UpdateTickRate();
    void CountTick() { ++m_ticksThisFrame; }

    // Resizes the rings to n samples (0 counts as 1), each filled with the current averages; the
    // tick entries are whole numbers that add up to the mean times n.
    void SetSampleCount(std::uint32_t n);
    std::uint32_t GetSampleCount() const { return m_ringSize; }

    // Length of the frame-rate window in milliseconds.
    void SetWindowMs(std::int32_t ms) { m_windowMs = ms; }
    std::int32_t GetWindowMs() const { return m_windowMs; }

    // Clears the running mean, the window and the extremes (the minimum starts again from the
    // largest value, so the next update sets it).
    void Reset();

    float GetFps() const { return m_fps; }
    float GetTicksPerSecond() const { return m_ticksPerSecond; }
    std::int32_t GetMeanFps() const { return m_meanFps; }
    std::int32_t GetWindowFps() const { return m_windowFps; }
    std::int32_t GetMinFps() const { return m_minFps; }
    std::int32_t GetMaxFps() const { return m_maxFps; }
    std::uint32_t GetTicksThisFrame() const { return m_ticksThisFrame; }
    float GetAvgDrawMs() const { return m_avgDrawMs; }
    float GetAvgIdleMs() const { return m_avgIdleMs; }
    float GetMeanFrameMs() const { return m_meanFrameMs; }
    std::uint64_t GetFrameNs() const { return m_frameNs; }
    std::uint64_t GetDrawNs() const { return m_drawNs; }
    std::uint64_t GetIdleNs() const { return m_idleNs; }
    std::uint64_t GetDrawStartNs() const { return m_drawStartNs; }
    std::uint64_t GetPrevDrawStartNs() const { return m_prevDrawStartNs; }
    // Frames the window holds now (newest first up to the one that fills it).
    std::size_t GetWindowFrameCount() const { return m_windowCount; }
    const std::vector<std::uint32_t>& GetTickRing() const { return m_tickRing; }
    const std::vector<std::uint64_t>& GetFrameRing() const { return m_frameRing; }

private:
    void PushWindowSample(float ms);
    float WindowSampleFromNewest(std::size_t i) const;

    float m_fps = 0;
    float m_ticksPerSecond = 0;
    std::int32_t m_meanFps = 0;
    std::int32_t m_windowFps = 0;
    std::int32_t m_minFps = 0;
    std::int32_t m_maxFps = 0;
    std::uint32_t m_ticksThisFrame = 0;
    std::vector<std::uint64_t> m_frameRing;
    std::vector<std::uint64_t> m_drawRing;
    std::vector<std::uint64_t> m_idleRing;
    std::vector<std::uint32_t> m_tickRing;
    // Frame durations in milliseconds, a growable ring from the oldest to the newest; its storage
    // is kept across frames so that steady frames do not allocate.
    std::vector<float> m_window;
    std::size_t m_windowFirst = 0;
    std::size_t m_windowCount = 0;
    std::int32_t m_windowMs = kDefaultWindowMs;
    std::uint32_t m_ringIndex = 0;
    std::uint32_t m_tickRingIndex = 0;
    std::uint32_t m_ringSize = kDefaultSampleCount;
    float m_meanFrameMs = 0;
    std::uint32_t m_meanCount = 0;
    std::uint64_t m_drawStartNs = 0;
    std::uint64_t m_drawEndNs = 0;
    std::uint64_t m_drawNs = 0;
    std::uint64_t m_idleNs = 0;
    float m_avgDrawMs = 0;
    float m_avgIdleMs = 0;
    std::uint64_t m_prevDrawStartNs = 0;
    std::uint64_t m_frameNs = 0;
};

}  // namespace kor
