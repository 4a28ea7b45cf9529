/*
 * Polls the game pads and turns differences between a fresh reading and the stored pad table into
 * button, axis and trigger events. The table holds the last recorded values, so a control that has
 * not changed raises nothing. Pads marked unconnected are skipped until a repoll is requested,
 * which spares reading empty slots on every poll.
 */
#include "hal/input/InputDevices.h"

#include "hal/input/PadTable.h"
#include "hal/input/src/InputDevicesDispatch.h"
#include "hal/platform/PadSource.h"

namespace kor::hal {

void InputDevices::PollGamepads()
{
    // Leaving before the repoll request is taken keeps it pending until a pad source exists.
    if (!m_padSource)
        return;
    PadTable& table = Pads();
    const bool repoll = table.TakeRepollRequest();
    m_padSource->BeginPoll();
    for (int pad = 0; pad < PadTable::kPads; ++pad) {
        if (!table.IsConnected(pad) && !repoll)
            continue;
        PadState state;
        PadReadResult result = m_padSource->ReadPad(pad, state);
        table.SetConnected(pad, result == PadReadResult::Success);
        // An unplugged pad keeps its last values, and its held buttons raise no release.
        if (result == PadReadResult::NotConnected)
            continue;

        // Only changed bits raise an event: with 0x1 stored and 0x5 read, just bit 2 is raised, as
        // pressed.
        for (int bit = PadTable::kButtons - 1; bit >= 0; --bit) {
            const bool pressed = (state.buttons >> bit & 1u) != 0;
            if (pressed == table.IsButtonDown(pad, bit))
                continue;
            // Without a current handler the table keeps the old value, so a later poll raises it.
            InputHandler* current = GetCurrentHandler();
            if (!current)
                continue;
            table.SetButtonDown(pad, bit, pressed);
            current->Raise<InputEvent::PadButton>(pad, bit, static_cast<std::uint8_t>(pressed ? 1 : 0));
        }
        for (int axis = 0; axis < PadTable::kAxes; ++axis) {
            if (state.axes[axis] != table.GetAxis(pad, axis))
                SetPadAxis(pad, axis, state.axes[axis]);
        }
        for (int trigger = 0; trigger < PadTable::kTriggers; ++trigger) {
            if (state.triggers[trigger] != table.GetTrigger(pad, trigger))
                SetPadTrigger(pad, trigger, state.triggers[trigger]);
        }
    }
}

void InputDevices::SetPadAxis(int pad, int axis, std::int16_t value)
{
    // Stored before the event, so a subscriber that reads the table gets the new value.
    Pads().SetAxis(pad, axis, value);
    RaiseCurrent<InputEvent::PadAxis>(static_cast<std::int32_t>(pad), static_cast<std::int32_t>(axis), value);
}

void InputDevices::SetPadTrigger(int pad, int trigger, std::uint8_t value)
{
    Pads().SetTrigger(pad, trigger, value);
    RaiseCurrent<InputEvent::PadTrigger>(static_cast<std::int32_t>(pad), static_cast<std::int32_t>(trigger), value);
}

}  // namespace kor::hal
