/*
 * Tracks fingers in slots indexed by id, beside a separate count. LowerCount and Free are separate
 * steps, so a slot stays readable until it is freed.
 */
#include "hal/input/TouchState.h"

namespace kor::hal {
namespace {

constexpr TouchPoint kFreeSlot{TouchPoint::kNone, 0.0f, 0.0f, 0};

}  // namespace

std::array<TouchPoint, TouchState::kSlots> TouchState::FreeSlots()
{
    std::array<TouchPoint, kSlots> slots;
    slots.fill(kFreeSlot);
    return slots;
}

TouchPoint TouchState::GetSlot(std::uint64_t id) const { return id < kSlots ? m_slots[id] : kFreeSlot; }

void TouchState::Press(std::uint64_t id, float x, float y, std::uint64_t time)
{
    // Ids of kSlots and above are counted but get no slot, so GetSlot answers kFreeSlot for them.
    ++m_down;
    if (id < kSlots)
        m_slots[id] = {id, x, y, time};
}

void TouchState::LowerCount()
{
    if (m_down > 0)
        --m_down;
}

void TouchState::Free(std::uint64_t id)
{
    if (id < kSlots)
        m_slots[id] = kFreeSlot;
}

void TouchState::Reset()
{
    m_down = 0;
    m_slots.fill(kFreeSlot);
}

}  // namespace kor::hal
