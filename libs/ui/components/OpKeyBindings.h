#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kor::ui {

// Keyboard bindings of a component's right-click options: slot 0 to 10 stands for option id 1 to 11.
// A component keeps one only while at least one slot has a key (the definition decoder drops a
// decoded record without keys).
struct OpKeyBindings {
    static constexpr std::size_t kSlotCount = 11;

    bool m_hasKeys = false;
    std::array<std::vector<std::int8_t>, kSlotCount> m_keys;       // key codes per slot
    std::array<std::vector<std::int8_t>, kSlotCount> m_modifiers;  // parallel to m_keys
    std::array<std::int32_t, kSlotCount> m_rate{};                 // -1 none
    std::array<std::int32_t, kSlotCount> m_rate2{};
    std::array<std::int32_t, kSlotCount> m_further{};
    std::uint8_t m_furtherByte = 0;
    bool m_hasIgnoreHeld = false;
    std::array<std::int32_t, kSlotCount> m_ignoreHeld = MakeIgnoreHeld();
    std::int64_t m_tail = 0;
    // Per slot: the typed character that fires it (0 none) and the client tick from which it may
    // fire again (0 while none of its keys is held).
    std::array<std::int32_t, kSlotCount> m_characters{};
    std::array<std::int32_t, kSlotCount> m_nextTick{};

private:
    static constexpr std::array<std::int32_t, kSlotCount> MakeIgnoreHeld()
    {
        std::array<std::int32_t, kSlotCount> values{};
        values.fill(-1);
        return values;
    }
};

}  // namespace kor::ui
