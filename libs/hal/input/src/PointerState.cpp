/*
 * Holds the pointer's position and button flags as atomics, with one shared instance for the
 * process.
 */
#include "hal/input/PointerState.h"

#include <bit>

namespace kor::hal {

bool PointerState::IsHeld(PointerButton button) const
{
    return m_held[static_cast<int>(button)].load(std::memory_order_acquire) != 0;
}

void PointerState::SetHeld(PointerButton button, bool held)
{
    m_held[static_cast<int>(button)].store(held ? 1 : 0, std::memory_order_release);
}

void PointerState::ReleaseAll()
{
    for (auto& flag : m_held)
        flag.store(0, std::memory_order_release);
}

PointerPosition PointerState::GetPosition() const
{
    // The low half is x and the high half y, the layout SetPosition writes.
    std::uint64_t packed = m_position.load(std::memory_order_acquire);
    return {std::bit_cast<float>(static_cast<std::uint32_t>(packed)),
            std::bit_cast<float>(static_cast<std::uint32_t>(packed >> 32))};
}

void PointerState::SetPosition(float x, float y)
{
    // Both coordinates go into one 64-bit store, so a reader never pairs the x of one move with
    // the y of another.
    std::uint64_t packed = std::uint64_t{std::bit_cast<std::uint32_t>(x)} |
                           std::uint64_t{std::bit_cast<std::uint32_t>(y)} << 32;
    m_position.store(packed, std::memory_order_release);
}

PointerState& GlobalPointer()
{
    static auto* state = new PointerState;  // never destroyed: exit handlers may still read it
    return *state;
}

}  // namespace kor::hal
