/*
 * Stores the last known state of every pad as separate atomics, behind one shared table. Getters
 * and setters touch a single value and raise no events, so whoever changes the table must also
 * tell subscribers. Indexes are checked by assertions alone, and callers must pass them in range.
 */
#include "hal/input/PadTable.h"

#include "heap/Assert.h"

namespace kor::hal {
namespace {

// Each value is atomic on its own, but no order holds between them: a reader may see a new button
// next to an old axis.
constexpr auto kRelaxed = std::memory_order_relaxed;

void CheckPad(int pad) { KOR_ASSERT(pad >= 0 && pad < PadTable::kPads, "pad %d out of range", pad); }

}  // namespace

bool PadTable::IsConnected(int pad) const
{
    CheckPad(pad);
    return m_pads[pad].connected.load(kRelaxed) != 0;
}

bool PadTable::IsButtonDown(int pad, int button) const
{
    CheckPad(pad);
    KOR_ASSERT(button >= 0 && button < kButtons, "pad button %d out of range", button);
    return m_pads[pad].buttons[button].load(kRelaxed) != 0;
}

std::int16_t PadTable::GetAxis(int pad, int axis) const
{
    CheckPad(pad);
    KOR_ASSERT(axis >= 0 && axis < kAxes, "pad axis %d out of range", axis);
    return m_pads[pad].axes[axis].load(kRelaxed);
}

std::uint8_t PadTable::GetTrigger(int pad, int trigger) const
{
    CheckPad(pad);
    KOR_ASSERT(trigger >= 0 && trigger < kTriggers, "pad trigger %d out of range", trigger);
    return m_pads[pad].triggers[trigger].load(kRelaxed);
}

void PadTable::SetConnected(int pad, bool connected)
{
    CheckPad(pad);
    m_pads[pad].connected.store(connected ? 1 : 0, kRelaxed);
}

void PadTable::SetButtonDown(int pad, int button, bool down)
{
    CheckPad(pad);
    KOR_ASSERT(button >= 0 && button < kButtons, "pad button %d out of range", button);
    m_pads[pad].buttons[button].store(down ? 1 : 0, kRelaxed);
}

void PadTable::SetAxis(int pad, int axis, std::int16_t value)
{
    CheckPad(pad);
    KOR_ASSERT(axis >= 0 && axis < kAxes, "pad axis %d out of range", axis);
    m_pads[pad].axes[axis].store(value, kRelaxed);
}

void PadTable::SetTrigger(int pad, int trigger, std::uint8_t value)
{
    CheckPad(pad);
    KOR_ASSERT(trigger >= 0 && trigger < kTriggers, "pad trigger %d out of range", trigger);
    m_pads[pad].triggers[trigger].store(value, kRelaxed);
}

// Clears the values silently, without raising releases for buttons that were down.
void PadTable::Reset()
{
    for (Pad& pad : m_pads) {
        pad.connected.store(0, kRelaxed);
        for (auto& button : pad.buttons)
            button.store(0, kRelaxed);
        for (auto& axis : pad.axes)
            axis.store(0, kRelaxed);
        for (auto& trigger : pad.triggers)
            trigger.store(0, kRelaxed);
    }
    // With every pad now marked unconnected, polling would skip them all; the request makes the
    // next poll read each one again.
    RequestRepoll();
}

PadTable& Pads()
{
    // A function-local static, so the first call builds the table, even if several threads arrive
    // together.
    static auto* table = new PadTable;  // never destroyed: exit handlers may still read it
    return *table;
}

}  // namespace kor::hal
