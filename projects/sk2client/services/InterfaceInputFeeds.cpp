/*
 * Converts the client's pad, keyboard, mouse and change-log state into the forms the interface
 * walk and its change hooks read. Pad button changes are consumed as they are copied, whereas the
 * touch point and change log are only looked at. The change-log reader turns numbers that start at
 * 1 into the tracker's indices.
 */
#include "sk2client/services/InterfaceInputFeeds.h"

#include "game/forgeline5/net/ChangeTracker.h"
#include "hal/input/GamepadState.h"
#include "hal/input/InputState.h"
#include "hal/input/MouseState.h"

namespace kor {

void CollectPadSnapshot(GamepadState& pads, ui::PadSnapshot& out)
{
    out.events.clear();
    // Empties the ring, so each button change appears in one snapshot only.
    while (const std::optional<PadButtonEvent> event = pads.TakeButtonEvent())
        out.events.push_back({event->button, event->pressed});
    for (std::size_t axis = 0; axis < out.axes.size(); ++axis)
        out.axes[axis] = pads.GetAxis(static_cast<std::int32_t>(axis));
    for (std::size_t trigger = 0; trigger < out.triggers.size(); ++trigger)
        out.triggers[trigger] = pads.GetTrigger(static_cast<std::int32_t>(trigger));
    out.buttonsDown = 0;
    for (std::int32_t button = 0; button < GamepadState::kButtons; ++button) {
        if (pads.IsButtonHeld(button))
            out.buttonsDown = static_cast<std::uint16_t>(out.buttonsDown | 1u << button);
    }
    out.connected = true;
}

ui::InterfaceKeyEvent InterfaceKeyEventOf(const KeyEvent& event)
{
    return {event.keyCode, event.character, event.modifiers, event.time, event.virtualKey};
}

std::optional<std::array<float, 2>> SingleTouchPoint(const MouseState& mouse, std::int32_t touchesDown)
{
    if (touchesDown != 1 || !mouse.HasUnreadMove())
        return std::nullopt;
    // The move is read but not taken, so it stays unread for others.
    const MouseEvent newest = mouse.GetLatestMove();
    return std::array<float, 2>{newest.interfaceX, newest.interfaceY};
}

// Out-of-range numbers (0, or beyond the tracker's) read as an empty ring or stamp.
std::uint32_t ChangeTrackerRecords::GetRingCount(std::uint32_t ring) const
{
    // Ring 1 is the tracker's index 0; without the lower check, ring 0 would wrap to a huge index.
    return ring >= 1 && ring <= game::ChangeTracker::kRingCount ? m_tracker.GetCount(ring - 1) : 0;
}

std::int32_t ChangeTrackerRecords::GetRingId(std::uint32_t ring, std::uint32_t n) const
{
    // Only the ring number is checked here; n goes to the tracker as given.
    return ring >= 1 && ring <= game::ChangeTracker::kRingCount ? m_tracker.GetId(ring - 1, n) : -1;
}

std::uint32_t ChangeTrackerRecords::GetStamp(std::uint32_t stamp) const
{
    return stamp >= 1 && stamp <= game::ChangeTracker::kMarkerCount ? m_tracker.GetMarker(stamp - 1) : 0;
}

std::uint32_t ChangeTrackerRecords::GetCurrentStamp() const { return m_tracker.GetGeneration(); }

}  // namespace kor
