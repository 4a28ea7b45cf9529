/*
 * Keeps the keyboard state the game reads, fed by key and character events. A virtual key is
 * turned into a key code, which indexes the held flags, and each key-down or character is queued
 * with its time and modifiers. There are two views of what is held: a live one that follows each
 * event, and a tick view that TickSnapshot refreshes. A press also goes into the tick view at
 * once, so a key tapped between two snapshots still reads as held until the next one.
 */
#include "hal/input/InputState.h"

#include "hal/input/KeyCodes.h"

#include <array>

namespace kor {
namespace {

// Several virtual keys may share a code: 49 and 97 both give 16, so the held state cannot tell a
// main digit from its numpad twin.
struct KeyCodeEntry {
    std::int16_t virtualKey;
    std::int8_t keyCode;
};

// Virtual key to game key code; 94 keys.
constexpr KeyCodeEntry kKeyCodeTable[] = {
    {112, 1},  {113, 2},  {114, 3},  {115, 4},  {116, 5},  {117, 6},  {118, 7},  {119, 8},  {120, 9},  {121, 10},
    {122, 11}, {123, 12}, {27, 13},
    {49, 16},  {50, 17},  {51, 18},  {52, 19},  {53, 20},  {54, 21},  {55, 22},  {56, 23},  {57, 24},
    {97, 16},  {98, 17},  {99, 18},  {100, 19}, {101, 20}, {102, 21}, {103, 22}, {104, 23}, {105, 24},
    {48, 25},  {96, 25},  {189, 26}, {187, 27},
    {81, 32},  {87, 33},  {69, 34},  {82, 35},  {84, 36},  {89, 37},  {85, 38},  {73, 39},  {79, 40},  {80, 41},
    {219, 42}, {221, 43},
    {65, 48},  {83, 49},  {68, 50},  {70, 51},  {71, 52},  {72, 53},  {74, 54},  {75, 55},  {76, 56},
    {186, 57}, {192, 58}, {222, 59},
    {90, 64},  {88, 65},  {67, 66},  {86, 67},  {66, 68},  {78, 69},  {77, 70},
    {188, 71}, {190, 72}, {191, 73}, {220, 74},
    {9, 80},   {16, 81},  {17, 82},  {32, 83},  {13, 84},  {8, 85},   {18, 86},
    {107, 87}, {109, 88}, {106, 89}, {111, 90}, {12, 91},
    {37, 96},  {39, 97},  {38, 98},  {40, 99},
    {45, 100}, {46, 101}, {110, 101},
    {36, 102}, {35, 103}, {33, 104}, {34, 105},
};
static_assert(std::size(kKeyCodeTable) == 93, "the table lists every key but the console key");

// Indexed by virtual key 0..255; the console key lies outside that range and is tested on its own.
constexpr std::array<std::int8_t, 256> BuildKeyCodes()
{
    // Starts out all zero, so a virtual key the table does not list yields 0, meaning no code. As
    // this runs at compile time, an entry outside 0..255 would not build.
    std::array<std::int8_t, 256> codes{};
    for (const KeyCodeEntry& entry : kKeyCodeTable)
        codes[static_cast<std::size_t>(entry.virtualKey)] = entry.keyCode;
    return codes;
}
constexpr std::array<std::int8_t, 256> kKeyCodes = BuildKeyCodes();
constexpr std::int32_t kConsoleKeyCode = 28;

std::uint32_t ModifierOf(std::int32_t virtualKey)
{
    switch (virtualKey) {
    case hal::kKeyShift:
        return modifier::kShift;
    case hal::kKeyAlt:
        return modifier::kAlt;
    case hal::kKeyCtrl:
        return modifier::kCtrl;
    case 91:
    case 92:
        return modifier::kWindows;
    default:
        return 0;
    }
}

// Code 0 is excluded because it stands for no key.
bool InRange(std::int32_t keyCode) { return keyCode > 0 && keyCode < InputState::kKeyCodes; }

}  // namespace

std::int32_t GameKeyCode(std::int32_t virtualKey)
{
    // Tested before the range check, which would otherwise turn the console key into 0.
    if (virtualKey == hal::kKeyConsole)
        return kConsoleKeyCode;
    if (virtualKey < 0 || virtualKey >= static_cast<std::int32_t>(kKeyCodes.size()))
        return 0;
    return kKeyCodes[static_cast<std::size_t>(virtualKey)];
}

InputState::InputState(hal::InputHandler& signals, const hal::MillisecondClock& clock)
    : m_signals(signals),
      m_clock(clock),
      m_keyDownHandler([this](std::int32_t key) { return OnKeyDown(key); }),
      m_keyUpHandler([this](std::int32_t key) { return OnKeyUp(key); }),
      m_characterHandler([this](std::int32_t code) { return OnCharacter(code); }),
      m_keys(KeyEvent{}),
      m_characters(KeyEvent{})
{
    // The lists get pointers to members of this object, so it must stay at one address while
    // subscribed. Subscribing in the body means every member is built before an event can arrive.
    m_signals.List<hal::InputEvent::KeyDown>().AddOnce(&m_keyDownHandler);
    m_signals.List<hal::InputEvent::KeyUp>().AddOnce(&m_keyUpHandler);
    m_signals.List<hal::InputEvent::Character>().AddOnce(&m_characterHandler);
}

InputState::~InputState()
{
    // Unsubscribed here, before the handlers themselves are destroyed.
    m_signals.List<hal::InputEvent::Character>().Remove(&m_characterHandler);
    m_signals.List<hal::InputEvent::KeyUp>().Remove(&m_keyUpHandler);
    m_signals.List<hal::InputEvent::KeyDown>().Remove(&m_keyDownHandler);
}

std::int32_t InputState::KeyCodeOf(std::int32_t virtualKey) const
{
    if (m_translateVirtualKeys.load(std::memory_order_relaxed))
        return GameKeyCode(virtualKey);
    // Untranslated keys index the same 256 entries: others have no code.
    return InRange(virtualKey) ? virtualKey : 0;
}

bool InputState::IsHeld(std::int32_t keyCode) const
{
    return InRange(keyCode) && m_held[static_cast<std::size_t>(keyCode)].load(std::memory_order_acquire) == 1;
}

bool InputState::IsTickHeld(std::int32_t keyCode) const
{
    return InRange(keyCode) && m_tickHeld[static_cast<std::size_t>(keyCode)].load(std::memory_order_acquire) == 1;
}

void InputState::TickSnapshot()
{
    // Overwrites the tick view with the live one, which is where a key released since the last
    // snapshot stops reading as held.
    for (std::size_t i = 0; i < m_held.size(); ++i)
        m_tickHeld[i].store(m_held[i].load(std::memory_order_acquire), std::memory_order_release);
    m_tickHeldKeyCount.store(m_heldKeyCount.load(std::memory_order_acquire), std::memory_order_release);
    m_tickModifiers.store(m_modifiers.load(std::memory_order_acquire), std::memory_order_release);
}

bool InputState::OnKeyDown(std::int32_t virtualKey)
{
    // Modifiers are updated before the code lookup, so a key without a code still counts: with
    // translation on, 91 sets kWindows and then leaves without queueing an event.
    const std::uint32_t before = m_modifiers.load(std::memory_order_acquire);
    const std::uint32_t now = before | ModifierOf(virtualKey);
    m_modifiers.store(now, std::memory_order_release);
    m_tickModifiers.fetch_or(now, std::memory_order_acq_rel);

    const std::int32_t code = KeyCodeOf(virtualKey);
    if (code == 0)
        return false;
    const auto index = static_cast<std::size_t>(code);
    std::uint8_t repeat = 0;
    // The count rises only on the change from up to down, so auto-repeat does not inflate it. A
    // further down is marked as a repeat only if it is the last pressed key and the modifiers did
    // not change: holding 65 gives repeat 0, then 1, but adding Shift makes the next one 0 again.
    if (m_held[index].load(std::memory_order_acquire) != 1)
        m_heldKeyCount.fetch_add(1, std::memory_order_acq_rel);
    else
        repeat = code == m_lastKeyCode.load(std::memory_order_acquire) && now == before ? 1 : 0;
    // The tick view keeps its own count, raised only if the key was not yet in that view.
    if (m_tickHeld[index].load(std::memory_order_acquire) == 0) {
        m_tickHeldKeyCount.fetch_add(1, std::memory_order_acq_rel);
        m_tickHeld[index].store(1, std::memory_order_release);
    }
    m_lastKeyCode.store(code, std::memory_order_release);
    m_held[index].store(1, std::memory_order_release);
    m_keys.Push({code, 0, virtualKey, repeat, now, m_clock.NowMilliseconds()});
    return false;
}

bool InputState::OnKeyUp(std::int32_t virtualKey)
{
    m_modifiers.fetch_and(~ModifierOf(virtualKey), std::memory_order_acq_rel);
    const std::int32_t code = KeyCodeOf(virtualKey);
    if (code == 0)
        return false;
    const auto index = static_cast<std::size_t>(code);
    // An up without a matching down must not lower the count, or it could fall below zero.
    if (m_held[index].load(std::memory_order_acquire) != 0)
        m_heldKeyCount.fetch_sub(1, std::memory_order_acq_rel);
    m_held[index].store(0, std::memory_order_release);
    return false;
}

bool InputState::OnCharacter(std::int32_t codePoint)
{
    // The Windows modifier is left out for characters. The -1 values mark that no key code or
    // virtual key belongs to the event.
    const std::uint32_t modifiers = m_modifiers.load(std::memory_order_acquire) & (modifier::kShift | modifier::kAlt | modifier::kCtrl);
    m_characters.Push({-1, codePoint, -1, 0, modifiers, m_clock.NowMilliseconds()});
    return false;
}

}  // namespace kor
