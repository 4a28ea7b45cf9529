#pragma once

#include "hal/input/InputHandler.h"
#include "hal/input/InputRing.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace kor {

// One key press or typed character, as the keyboard's rings keep them.
struct KeyEvent {
    // The game key code (GameKeyCode); -1 in a character record.
    std::int32_t keyCode = 0;
    // 0 in a key record; the typed code point in a character record.
    std::int32_t character = 0;
    // The virtual key as delivered (7331 for the console key); -1 in a character record.
    std::int32_t virtualKey = 0;
    // 1 when this press repeats the previous one (the same key still held, modifiers unchanged).
    std::uint8_t repeat = 0;
    // Modifier flags at the time (character records keep only Shift, Alt and Ctrl).
    std::uint32_t modifiers = 0;
    // The frame clock's milliseconds when the event was recorded.
    std::uint64_t time = 0;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

namespace modifier {
constexpr std::uint32_t kShift = 1;
constexpr std::uint32_t kAlt = 2;
constexpr std::uint32_t kCtrl = 4;
constexpr std::uint32_t kWindows = 8;
}  // namespace modifier

// The game's key code of a virtual key (the table of 94 keys: F1 is 1, A is 48, the console key 7331
// is 28, ...); 0 for a key without one.
std::int32_t GameKeyCode(std::int32_t virtualKey);

// The keyboard as the game reads it: which keys are held, the modifiers, a once-per-tick snapshot of
// both, and two rings of timed records (key presses and typed characters) for the interface.
//
// Threads: the handlers run on the thread that raises the input events (the window thread); the
// readers, the consumers of the rings and the tick snapshot run on the main thread.
class InputState {
public:
    static constexpr std::uint32_t kRingSize = 255;
    static constexpr std::int32_t kKeyCodes = 256;

    // Joins the key-down, key-up and character lists of signals (the client's input handler).
    // signals and clock (the frame clock's milliseconds) must outlive the state.
    InputState(hal::InputHandler& signals, const hal::MillisecondClock& clock);
    // Leaves the lists; returns when no handler of this state runs any more.
    ~InputState();
    InputState(const InputState&) = delete;
    InputState& operator=(const InputState&) = delete;

    // The oldest unread key press or character; Take also marks it read.
    std::optional<KeyEvent> PeekKeyEvent() const { return m_keys.Peek(); }
    std::optional<KeyEvent> TakeKeyEvent() { return m_keys.Take(); }
    std::optional<KeyEvent> PeekCharacterEvent() const { return m_characters.Peek(); }
    std::optional<KeyEvent> TakeCharacterEvent() { return m_characters.Take(); }

    // Key codes outside 0..255 are never held.
    bool IsHeld(std::int32_t keyCode) const;
    // Held at the last tick, or pressed since.
    bool IsTickHeld(std::int32_t keyCode) const;
    std::int32_t GetHeldKeyCount() const { return m_heldKeyCount.load(std::memory_order_acquire); }
    std::int32_t GetTickHeldKeyCount() const { return m_tickHeldKeyCount.load(std::memory_order_acquire); }
    std::int32_t GetLastKeyCode() const { return m_lastKeyCode.load(std::memory_order_acquire); }
    std::uint32_t GetModifiers() const { return m_modifiers.load(std::memory_order_acquire); }
    std::uint32_t GetTickModifiers() const { return m_tickModifiers.load(std::memory_order_acquire); }

    // Once per tick: the snapshot takes the held keys, their count and the modifiers as they are now.
    void TickSnapshot();
    // With false, virtual keys are taken as key codes without the table.
    void SetTranslateVirtualKeys(bool translate) { m_translateVirtualKeys = translate; }

    // The handlers (input thread). They never consume the event.
    bool OnKeyDown(std::int32_t virtualKey);
    bool OnKeyUp(std::int32_t virtualKey);
    bool OnCharacter(std::int32_t codePoint);

private:
    std::int32_t KeyCodeOf(std::int32_t virtualKey) const;

    hal::InputHandler& m_signals;
    const hal::MillisecondClock& m_clock;
    hal::KeyEventList::Subscriber m_keyDownHandler;
    hal::KeyEventList::Subscriber m_keyUpHandler;
    hal::KeyEventList::Subscriber m_characterHandler;
    std::atomic<bool> m_translateVirtualKeys{true};
    std::atomic<std::int32_t> m_heldKeyCount{0};
    std::atomic<std::int32_t> m_tickHeldKeyCount{0};
    std::atomic<std::int32_t> m_lastKeyCode{0};
    std::array<std::atomic<std::uint8_t>, kKeyCodes> m_held{};
    std::array<std::atomic<std::uint8_t>, kKeyCodes> m_tickHeld{};
    std::atomic<std::uint32_t> m_modifiers{0};
    std::atomic<std::uint32_t> m_tickModifiers{0};
    hal::InputRing<KeyEvent, kRingSize> m_keys;
    hal::InputRing<KeyEvent, kRingSize> m_characters;
};

}  // namespace kor
