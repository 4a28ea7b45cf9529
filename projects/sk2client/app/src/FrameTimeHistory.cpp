/*
 * Turns draw timestamps into frame rates, draw and idle times and a tick rate. A frame goes
 * through BeginDraw, EndDraw, Update and then UpdateTickRate, which divides by frame times that
 * Update has just stored. Averages come from equally long rings, while a running mean since Reset
 * and a time-limited window of recent frames give two further rates.
 */
#include "sk2client/app/FrameTimeHistory.h"

#include <climits>
#include <cmath>
#include <numeric>

namespace kor {
namespace {

// The 64-bit start value makes the addition 64-bit even when the ring holds smaller integers.
template <class T>
std::uint64_t Sum(const std::vector<T>& ring)
{
    return std::accumulate(ring.begin(), ring.end(), std::uint64_t{0});
}

}  // namespace

FrameTimeHistory::FrameTimeHistory()
    : m_frameRing(kDefaultSampleCount), m_drawRing(kDefaultSampleCount), m_idleRing(kDefaultSampleCount),
      m_tickRing(kDefaultSampleCount)
{
}

// Frame time runs from draw start to draw start and idle time from the last draw end to this
// start, so both are taken before m_drawStartNs is overwritten.
void FrameTimeHistory::BeginDraw(std::uint64_t drawStartNs)
{
    m_frameNs = drawStartNs - m_drawStartNs;
    m_idleNs = drawStartNs - m_drawEndNs;
    m_prevDrawStartNs = m_drawStartNs;
    m_drawStartNs = drawStartNs;
}

void FrameTimeHistory::EndDraw(std::uint64_t drawEndNs)
{
    m_drawEndNs = drawEndNs;
    m_drawNs = drawEndNs - m_drawStartNs;
}

void FrameTimeHistory::Update()
{
    m_frameRing[m_ringIndex] = m_frameNs;
    m_drawRing[m_ringIndex] = m_drawNs;
    m_idleRing[m_ringIndex] = m_idleNs;
    m_ringIndex = (m_ringIndex + 1) % m_ringSize;

    std::uint64_t meanFrame = Sum(m_frameRing) / m_ringSize;
    m_avgDrawMs = static_cast<float>(Sum(m_drawRing) / m_ringSize) / 1e6f;
    m_avgIdleMs = static_cast<float>(Sum(m_idleRing) / m_ringSize) / 1e6f;

    // The extremes truncate the exact rate: 1e9 / 16,666,667 ns is 59.99999..., a frame rate of 59.
    double rate = m_fps;
    double compared;
    // A mean under one nanosecond gives no usable rate, so m_fps keeps its value and the division
    // by zero is avoided.
    if (static_cast<float>(meanFrame) >= 1.0f) {
        rate = 1e9 / static_cast<double>(meanFrame);
        m_fps = static_cast<float>(rate);
        compared = rate;
    } else {
        compared = static_cast<float>(m_minFps);
    }
    if (compared > m_maxFps)
        m_maxFps = static_cast<std::int32_t>(rate);
    if (m_minFps > compared)
        m_minFps = static_cast<std::int32_t>(rate);

    float ms = static_cast<float>(static_cast<double>(m_frameNs) / 1e6);
    // Folds the new frame into the mean without storing samples: one frame of 10 ms followed by
    // one of 20 ms gives 15 ms, which truncates to 66 frames per second.
    m_meanFrameMs = (static_cast<float>(m_meanCount) * m_meanFrameMs + ms) / static_cast<float>(m_meanCount + 1);
    ++m_meanCount;
    if (m_meanFrameMs >= 1.0f)
        m_meanFps = static_cast<std::int32_t>(1000.0f / m_meanFrameMs);

    // The window keeps the newest frames up to and including the one that takes the sum past
    // the window's length.
    PushWindowSample(ms);
    double sum = 0;
    std::size_t kept = 0;
    // Walks back from the newest sample. If the window were 100 ms and frames took 40 ms, the sums
    // 40, 80 and 120 would keep three frames, a rate of 25.
    while (kept < m_windowCount && !(sum > m_windowMs)) {
        sum += WindowSampleFromNewest(kept);
        ++kept;
    }
    // Dropping the oldest samples only moves the start index forward; the storage stays for reuse.
    m_windowFirst = (m_windowFirst + (m_windowCount - kept)) % (m_window.empty() ? 1 : m_window.size());
    m_windowCount = kept;
    if (kept > 0) {
        double mean = sum / static_cast<double>(kept);
        if (mean >= 1.0)
            m_windowFps = static_cast<std::int32_t>(std::lround(1000.0 / mean));
    }
}

void FrameTimeHistory::UpdateTickRate()
{
    m_tickRing[m_tickRingIndex] = m_ticksThisFrame;
    m_tickRingIndex = (m_tickRingIndex + 1) % m_ringSize;
    m_ticksThisFrame = 0;

    // Floating-point division copes with a ring without ticks: the quotient is infinite and the
    // rate becomes 0. With 200 ms of frames and 10 ticks it is 20 ms per tick, or 50 ticks per
    // second.
    float nsPerTick = static_cast<float>(Sum(m_frameRing)) / static_cast<float>(Sum(m_tickRing));
    if (nsPerTick >= 1.0f)
        m_ticksPerSecond = 1e9f / nsPerTick;
}

// Resizes the rings and fills them with the current averages, so the displayed rates carry on
// instead of climbing from empty rings.
void FrameTimeHistory::SetSampleCount(std::uint32_t n)
{
    if (n == 0)
        n = 1;
    // A rate of 0 (nothing measured yet) has no frame time to spread.
    std::uint64_t frame = m_fps > 0 ? static_cast<std::uint64_t>(1e9 / m_fps) : 0;
    std::uint64_t draw = m_avgDrawMs > 0 ? static_cast<std::uint64_t>(m_avgDrawMs * 1e6) : 0;
    std::uint64_t idle = m_avgIdleMs > 0 ? static_cast<std::uint64_t>(m_avgIdleMs * 1e6) : 0;
    // Has to be read before the rings are reassigned, while the sum and m_ringSize still belong
    // together.
    float ticks = static_cast<float>(Sum(m_tickRing)) / static_cast<float>(m_ringSize);

    m_frameRing.assign(n, frame);
    m_drawRing.assign(n, draw);
    m_idleRing.assign(n, idle);
    m_tickRing.assign(n, 0);
    m_ringIndex = 0;
    m_tickRingIndex = 0;
    float carry = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        float total = carry + ticks;
        // Slots hold whole ticks, so the fraction is carried on: an average of 2.5 fills the ring
        // with 2, 3, 2, 3.
        m_tickRing[i] = static_cast<std::uint32_t>(total);
        carry = total - static_cast<float>(m_tickRing[i]);
    }
    m_ringSize = n;
}

// Clears the extremes, the running mean and the window, but leaves the rings and the rates
// averaged from them.
void FrameTimeHistory::Reset()
{
    m_meanFrameMs = 0;
    m_meanCount = 0;
    m_maxFps = 0;
    m_meanFps = 0;
    m_windowFps = 0;
    m_windowFirst = 0;
    m_windowCount = 0;
    // Starts at the top so that the next measured rate becomes the minimum.
    m_minFps = INT_MAX;
}

void FrameTimeHistory::PushWindowSample(float ms)
{
    if (m_windowCount == m_window.size()) {
        // A full buffer doubles from 256, and the copy unrolls the ring so that the oldest sample
        // lands at index 0.
        std::vector<float> grown(m_window.empty() ? 256 : m_window.size() * 2);
        for (std::size_t i = 0; i < m_windowCount; ++i)
            grown[i] = m_window[(m_windowFirst + i) % m_window.size()];
        m_window.swap(grown);
        m_windowFirst = 0;
    }
    m_window[(m_windowFirst + m_windowCount) % m_window.size()] = ms;
    ++m_windowCount;
}

// Index 0 is the newest sample; i must be below m_windowCount, or the subtraction reaches slots
// outside the window.
float FrameTimeHistory::WindowSampleFromNewest(std::size_t i) const
{
    return m_window[(m_windowFirst + m_windowCount - 1 - i) % m_window.size()];
}

}  // namespace kor
