#pragma once

#include <atomic>
#include <cstdint>

namespace kor {

// The frame clock: monotonic time as of the last drawn frame, read by everything that stamps
// events or animates. Written by one thread (the main thread, once per drawn frame); readable from
// any thread (each value on its own, without a common snapshot).
class FrameClock {
public:
    // Takes nowNs as the new time. The first update, and one that sees the clock go backwards,
    // restarts the elapsed time from nowNs; the delta is then 0.000001 s, as it is when two updates
    // see the same time (callers divide by it).
    void Update(std::uint64_t nowNs);

    std::uint64_t NowNs() const { return m_nowNs.load(std::memory_order_relaxed); }
    // NowNs() / 1,000,000; 0 until the first update.
    std::uint64_t NowMs() const { return m_nowMs.load(std::memory_order_relaxed); }
    std::uint64_t StartNs() const { return m_startNs.load(std::memory_order_relaxed); }
    std::uint64_t DeltaNs() const { return m_deltaNs.load(std::memory_order_relaxed); }
    double DeltaSeconds() const { return m_deltaSeconds.load(std::memory_order_relaxed); }
    float ElapsedSeconds() const { return m_elapsedSeconds.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint64_t> m_nowNs{0};
    std::atomic<std::uint64_t> m_nowMs{0};
    std::atomic<std::uint64_t> m_startNs{0};
    std::atomic<std::uint64_t> m_deltaNs{0};
    std::atomic<double> m_deltaSeconds{0.0};
    std::atomic<float> m_elapsedSeconds{0.0f};
};

// The process-wide frame clock.
FrameClock& GetFrameClock();

// Updates the process-wide frame clock from the system's monotonic clock and returns the new time.
std::uint64_t GetNanoseconds();

}  // namespace kor
