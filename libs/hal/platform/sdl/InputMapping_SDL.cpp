/*
 * Translates SDL's input values into the numbers the input code works with: key positions, locale
 * names, control characters, wheel steps and controller readings. The layout that LayoutFromLocale
 * builds goes into VirtualKeyFromScancode, where it decides which position acts as the console
 * key. These functions depend only on their arguments, while TouchIdMap keeps state: a finger
 * holds its id from Press until Release.
 */
#include "hal/platform/sdl/InputMapping_SDL.h"

#include "hal/input/InputDevices.h"
#include "hal/input/KeyCodes.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace kor::hal {
namespace {

struct ScancodeKey {
    SDL_Scancode scancode;
    std::int32_t virtualKey;
};

// Key positions of the United States layout. Letters, digits, function keys and the keypad digits
// are ranges and handled in code.
constexpr ScancodeKey kKeys[] = {
    {SDL_SCANCODE_RETURN, 13}, {SDL_SCANCODE_ESCAPE, 27}, {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_SPACE, 32}, {SDL_SCANCODE_MINUS, 189}, {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_NONUSHASH, 220}, {SDL_SCANCODE_SEMICOLON, 186}, {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_GRAVE, 192}, {SDL_SCANCODE_COMMA, 188}, {SDL_SCANCODE_PERIOD, 190},
    {SDL_SCANCODE_SLASH, 191}, {SDL_SCANCODE_CAPSLOCK, 20}, {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_SCROLLLOCK, 145}, {SDL_SCANCODE_PAUSE, 19}, {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_HOME, 36}, {SDL_SCANCODE_PAGEUP, 33}, {SDL_SCANCODE_DELETE, 46}, {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_PAGEDOWN, 34}, {SDL_SCANCODE_RIGHT, 39}, {SDL_SCANCODE_LEFT, 37}, {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_UP, 38}, {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_MINUS, 109}, {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_ENTER, 13}, {SDL_SCANCODE_KP_0, 96}, {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_NONUSBACKSLASH, 226}, {SDL_SCANCODE_APPLICATION, 93}, {SDL_SCANCODE_CLEAR, 12},
    {SDL_SCANCODE_KP_CLEAR, 12}, {SDL_SCANCODE_LCTRL, 17}, {SDL_SCANCODE_RCTRL, 17},
    {SDL_SCANCODE_LSHIFT, 16}, {SDL_SCANCODE_RSHIFT, 16}, {SDL_SCANCODE_LALT, 18}, {SDL_SCANCODE_RALT, 18},
    {SDL_SCANCODE_LGUI, 91}, {SDL_SCANCODE_RGUI, 92},
};

// Gives the virtual key as if the keyboard were a United States one, or 0 for a position without
// one. The ranges rely on SDL numbering these keys in sequence: the fifth digit key gives '1' + 4,
// which is '5'.
std::int32_t UnitedStatesKey(std::int32_t scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return kKeyA + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return '1' + (scancode - SDL_SCANCODE_1);
    // SDL places 0 after 9, so it cannot be part of the range above.
    if (scancode == SDL_SCANCODE_0)
        return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return 112 + (scancode - SDL_SCANCODE_F1);
    // A range of its own, because SDL's numbers for F13 to F24 do not follow on from F12. The
    // virtual keys do: F12 is 123 and F13 is 124.
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return 124 + (scancode - SDL_SCANCODE_F13);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return 97 + (scancode - SDL_SCANCODE_KP_1);
    for (const ScancodeKey& key : kKeys) {
        if (key.scancode == scancode)
            return key.virtualKey;
    }
    return 0;
}

struct LanguageCode {
    const char* code;
    std::uint32_t primary;
};

// The languages whose console key differs from the default.
constexpr LanguageCode kLanguages[] = {
    {"da", 6}, {"de", 7}, {"en", 9}, {"fr", 12}, {"it", 16}, {"nl", 19}, {"pt", 22}, {"sv", 29},
};

struct EnglishRegion {
    const char* territory;
    std::uint32_t subLanguage;
};

constexpr EnglishRegion kEnglishRegions[] = {
    {"US", 1}, {"GB", 2}, {"AU", 3}, {"CA", 4}, {"NZ", 5}, {"IE", 6}, {"ZA", 7},
};

// The language id has the region above bit 10 and the language below it: 1 << 10 | 9 is 0x0409.
constexpr std::uint32_t kUnitedStatesEnglish = (1u << 10) | 9u;

// The same id fills both halves of the layout: 0x0409 becomes 0x04090409.
std::uint32_t LayoutOfLanguage(std::uint32_t languageId) { return languageId << 16 | languageId; }

}  // namespace

// Swaps two keys of the United States layout, so that the key at the grave position is the console
// key in every layout. If the layout's console key is 220, the grave position gives 220 and the
// backslash position, which would have given 220, gives kKeyOem3. Without the second half two
// positions would act as the console key.
std::int32_t VirtualKeyFromScancode(std::int32_t scancode, std::uint32_t layout)
{
    const std::int32_t key = UnitedStatesKey(scancode);
    const std::int32_t consoleKey = ConsoleKeyForLayout(layout);
    if (scancode == SDL_SCANCODE_GRAVE)
        return consoleKey;
    if (key != 0 && key == consoleKey)
        return kKeyOem3;
    return key;
}

std::uint32_t LayoutFromLocale(std::string_view locale)
{
    // language[_territory][.codeset][@modifier]
    locale = locale.substr(0, locale.find_first_of(".@"));
    // Tested after the codeset is cut off, so "C.UTF-8" counts as "C".
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return LayoutOfLanguage(kUnitedStatesEnglish);
    const std::size_t separator = locale.find('_');
    const std::string_view language = locale.substr(0, separator);
    const std::string_view territory = separator == std::string_view::npos ? std::string_view{}
                                                                           : locale.substr(separator + 1);
    for (const LanguageCode& entry : kLanguages) {
        if (language != entry.code)
            continue;
        // Apart from English the territory is ignored: de_AT and de_DE both give 0x0407.
        std::uint32_t subLanguage = 1;
        // Plain "en" keeps 1, the United States. "en_GB" gives 2 and so 0x0809, and a region
        // outside the table, such as "en_IN", gives the same.
        if (entry.primary == 9 && !territory.empty()) {
            // Unknown English regions are not the United States.
            subLanguage = 2;
            for (const EnglishRegion& region : kEnglishRegions) {
                if (territory == region.territory)
                    subLanguage = region.subLanguage;
            }
        }
        return LayoutOfLanguage(subLanguage << 10 | entry.primary);
    }
    // Any other language gets language number 0, which matches no entry of the table.
    return LayoutOfLanguage(1u << 10);
}

std::uint8_t ControlCharacterForKey(std::int32_t virtualKey, bool ctrlHeld, bool altHeld)
{
    // Ctrl with Alt is how AltGr often arrives; it types printable characters, which come as text
    // events.
    if (ctrlHeld && altHeld)
        return 0;
    switch (virtualKey) {
    case kKeyBackspace:
        return ctrlHeld ? 127 : 8;
    case kKeyTab:
        return ctrlHeld ? 0 : 9;
    case kKeyEnter:
        return ctrlHeld ? 10 : 13;
    case kKeyEscape:
        return 27;
    default:
        break;
    }
    // Letters count from 1: Ctrl+A is 1, Ctrl+C is 3 and Ctrl+Z is 26.
    if (ctrlHeld && virtualKey >= kKeyA && virtualKey <= kKeyZ)
        return static_cast<std::uint8_t>(virtualKey - kKeyA + 1);
    return 0;
}

std::int32_t WheelDeltaFromSteps(float steps)
{
    if (!std::isfinite(steps))
        return 0;
    // One step is 120 units and half a step 60. The limit is applied before rounding, so the
    // result fits the integer however large the input is. Infinite and NaN values are turned away
    // above, since a NaN would pass through the clamp.
    const float units = std::clamp(steps * 120.0f, -1.0e6f, 1.0e6f);
    return static_cast<std::int32_t>(std::lround(units));
}

// Gives the finger the lowest free id, or no value when all kIds are taken. A second press of a
// finger already down returns the id it has. With ids 0 and 1 in use and 0 released, the next
// finger gets 0. The device is part of the key, because two touch devices may use the same finger
// number.
std::optional<std::uint64_t> TouchIdMap::Press(std::int64_t device, std::int64_t finger)
{
    const auto key = std::make_pair(device, finger);
    if (auto it = m_ids.find(key); it != m_ids.end())
        return it->second;
    std::array<bool, kIds> used{};
    for (const auto& [fingerKey, id] : m_ids)
        used[id] = true;
    for (std::uint64_t id = 0; id < kIds; ++id) {
        if (!used[id]) {
            m_ids.emplace(key, id);
            return id;
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> TouchIdMap::Find(std::int64_t device, std::int64_t finger) const
{
    auto it = m_ids.find(std::make_pair(device, finger));
    if (it == m_ids.end())
        return std::nullopt;
    return it->second;
}

std::optional<std::uint64_t> TouchIdMap::Release(std::int64_t device, std::int64_t finger)
{
    auto it = m_ids.find(std::make_pair(device, finger));
    if (it == m_ids.end())
        return std::nullopt;
    const std::uint64_t id = it->second;
    m_ids.erase(it);
    return id;
}

PadState PadStateFromController(const ControllerReading& reading)
{
    // The place in this array is the bit number in buttons, so the order must stay: dpadUp is bit
    // 0, a is bit 12 (0x1000), and bits 10 and 11 stay clear.
    const bool bits[16] = {reading.dpadUp,       reading.dpadDown,      reading.dpadLeft,  reading.dpadRight,
                           reading.start,        reading.back,          reading.leftStick, reading.rightStick,
                           reading.leftShoulder, reading.rightShoulder, false,             false,
                           reading.a,            reading.b,             reading.x,         reading.y};
    PadState state;
    for (int bit = 0; bit < 16; ++bit) {
        if (bits[bit])
            state.buttons = static_cast<std::uint16_t>(state.buttons | 1u << bit);
    }
    // Up is positive for the game; SDL's -32768 (full up) has no positive twin.
    const auto flip = [](std::int16_t value) -> std::int16_t {
        // Without the special case the cast would turn 32768 back into -32768, and full up would
        // read as full down.
        return value == -32768 ? std::int16_t{32767} : static_cast<std::int16_t>(-value);
    };
    state.axes[0] = reading.leftX;
    state.axes[1] = flip(reading.leftY);
    state.axes[2] = reading.rightX;
    state.axes[3] = flip(reading.rightY);
    const auto trigger = [](std::int16_t value) -> std::uint8_t {
        // Brings 0 to 32767 down to one byte: 32767 >> 7 is 255, 16384 gives 128, and values below
        // 128 give 0. Negative readings count as not pressed.
        return static_cast<std::uint8_t>(std::clamp<int>(value, 0, 32767) >> 7);
    };
    state.triggers[0] = trigger(reading.leftTrigger);
    state.triggers[1] = trigger(reading.rightTrigger);
    return state;
}

}  // namespace kor::hal
