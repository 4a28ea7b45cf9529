#pragma once

#include "ui/ChangeHooks.h"
#include "ui/InputWalk.h"
#include "ui/InterfaceSides.h"

#include <array>
#include <optional>

namespace kor {
class GamepadState;
class MouseState;
struct KeyEvent;
namespace game {
class ChangeTracker;
}

// What the interface manager's walk reads of the client besides the mouse and the keys: the game
// pads of the tick and the change log its change hooks watch. Main thread.

// Fills out with the pads of this tick: the button changes taken from the pads' ring, the four stick
// axes, the two triggers and the buttons held (a pad state counts as connected).
void CollectPadSnapshot(GamepadState& pads, ui::PadSnapshot& out);

// A key or character record of the keyboard's rings as the interfaces take it: with both the key's
// number and its virtual key (the text targets read keys by the latter).
ui::InterfaceKeyEvent InterfaceKeyEventOf(const KeyEvent& event);

// The touch point the walk starts a drag from: the newest move of the mouse's move ring in
// interface units, while the ring holds an unread move and exactly one touch is down.
std::optional<std::array<float, 2>> SingleTouchPoint(const MouseState& mouse, std::int32_t touchesDown);

// The change log as the change hooks read it: rings and stamps numbered from 1, the client tick's
// generation as the current stamp; never deferred (no server message is held back yet).
class ChangeTrackerRecords final : public ui::ChangeRecords {
public:
    explicit ChangeTrackerRecords(const game::ChangeTracker& tracker) : m_tracker(tracker) {}

    bool IsDeferred() const override { return false; }
    std::uint32_t GetRingCount(std::uint32_t ring) const override;
    std::int32_t GetRingId(std::uint32_t ring, std::uint32_t n) const override;
    std::uint32_t GetStamp(std::uint32_t stamp) const override;
    std::uint32_t GetCurrentStamp() const override;

private:
    const game::ChangeTracker& m_tracker;
};

}  // namespace kor
