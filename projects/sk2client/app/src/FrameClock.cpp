/*
 * Keeps one process-wide clock whose time, delta and elapsed seconds are separate relaxed atomics,
 * so a reader on another thread may see values from two different updates.
 */
#include "sk2client/app/FrameClock.h"

#include "sk2client/app/Clock.h"

namespace kor {
namespace {

// Stands in for a zero delta so that rates computed from it stay finite.
constexpr double kMinimumDeltaSeconds = 0.000001;

FrameClock g_frameClock;

}  // namespace

void FrameClock::Update(std::uint64_t nowNs)
{
    std::uint64_t previous = NowNs();
    // The first reading, or one that runs backwards, restarts the elapsed time instead of letting
    // the unsigned subtraction wrap to a huge delta.
    if (NowMs() == 0 || nowNs < previous) {
        m_startNs.store(nowNs, std::memory_order_relaxed);
        m_deltaSeconds.store(kMinimumDeltaSeconds, std::memory_order_relaxed);
    } else {
        std::uint64_t delta = nowNs - previous;
        m_deltaNs.store(delta, std::memory_order_relaxed);
        m_deltaSeconds.store(delta == 0 ? kMinimumDeltaSeconds : static_cast<double>(delta) / 1e9,
                             std::memory_order_relaxed);
    }
    m_nowNs.store(nowNs, std::memory_order_relaxed);
    m_nowMs.store(nowNs / 1'000'000, std::memory_order_relaxed);
    m_elapsedSeconds.store(static_cast<float>(static_cast<double>(nowNs - StartNs()) / 1e9),
                           std::memory_order_relaxed);
}

FrameClock& GetFrameClock() { return g_frameClock; }

// Reading the time this way also advances the shared clock, so the next delta is measured from
// this call.
std::uint64_t GetNanoseconds()
{
    std::uint64_t now = MonotonicNanoseconds();
    g_frameClock.Update(now);
    return now;
}

}  // namespace kor
