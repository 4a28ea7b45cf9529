/*
 * Advances one shared state atomically and scales its high bits down to filler bytes.
 */
#include "sk2client/login/FillerRandom.h"

#include <atomic>

namespace kor::util {
namespace {

constexpr std::uint32_t kMask = (1u << 30) - 1;
// A multiplier of 1 mod 4 with the odd increment walks all 2^30 states.
constexpr std::uint32_t kMultiplier = 1103515245u;
constexpr std::uint32_t kInitialState = 0x2C9277B5u & kMask;

std::atomic<std::uint32_t> g_state{kInitialState};

std::uint32_t Step(std::uint32_t state) { return (state * kMultiplier + 1u) & kMask; }

}  // namespace

std::uint32_t NextFillerState()
{
    std::uint32_t state = g_state.load(std::memory_order_relaxed);
    // A failed exchange reloads state, so concurrent callers each claim their own step.
    while (!g_state.compare_exchange_weak(state, Step(state), std::memory_order_relaxed)) {
    }
    return Step(state);
}

std::uint8_t NextFillerByte()
{
    const std::uint32_t state = NextFillerState();
    // The largest state gives 32767 x 255 / 32768 = 254, so 255 never comes out.
    return static_cast<std::uint8_t>(state / 32768u * 255u / 32768u);
}

}  // namespace kor::util
