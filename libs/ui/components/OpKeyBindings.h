#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kor::ui {

// Keyboard bindings of a component's right-click options: slot 0 to 10 stands for option id 1 to 11.
// A component keeps one only while at least one slot has a key (the definition decoder drops a
// decoded record without keys).
struct OpKeyBindings {
    static constexpr std::size_t kSlotCount = 11;

    bool m_hasKeys = false;
    std::array<std::vector<std::int32_t>, kSlotCount> m_keys;       // key codes per slot
    std::array<std::vector<std::int32_t>, kSlotCount> m_modifiers;  // parallel to m_keys
    std::array<std::int32_t, kSlotCount> m_rate{};                 // -1 none
    std::array<std::int32_t, kSlotCount> m_rate2{};
    std::array<std::int32_t, kSlotCount> m_further{};
    std::uint8_t m_furtherByte = 0;
    bool m_hasIgnoreHeld = false;
    std::array<std::int32_t, kSlotCount> m_ignoreHeld = MakeIgnoreHeld();
    std::int64_t m_tail = 0;
    // Per slot: the typed character that fires it (-1 none; 0 or less never fires) and the client
    // tick from which it may fire again (0 while none of its keys is held).
    std::array<std::int32_t, kSlotCount> m_characters = MakeIgnoreHeld();
    std::array<std::int32_t, kSlotCount> m_nextTick{};
    // Whether any slot's character is not -1.
    bool m_hasCharacters = false;

    // Replaces slot's keys and their modifier flags (parallel lists). Without a record (null) an
    // empty list changes nothing; otherwise the record is made first.
    static void SetKeys(std::unique_ptr<OpKeyBindings>& record, std::size_t slot, std::vector<std::int32_t> keys,
                        std::vector<std::int32_t> modifiers)
    {
        if (!record) {
            if (keys.empty())
                return;
            record = std::make_unique<OpKeyBindings>();
        }
        record->m_keys[slot] = std::move(keys);
        record->m_modifiers[slot] = std::move(modifiers);
        record->m_hasKeys = false;
        for (const std::vector<std::int32_t>& list : record->m_keys)
            record->m_hasKeys |= !list.empty();
    }
    // Stores slot's character. Without a record a character of 0 or less changes nothing; a stored
    // 0 keeps the character flag set, as only -1 means none.
    static void SetChar(std::unique_ptr<OpKeyBindings>& record, std::size_t slot, std::int32_t character)
    {
        if (!record) {
            if (character <= 0)
                return;
            record = std::make_unique<OpKeyBindings>();
        }
        record->m_characters[slot] = character;
        record->m_hasCharacters = false;
        for (const std::int32_t stored : record->m_characters)
            record->m_hasCharacters |= stored != -1;
    }

private:
    static constexpr std::array<std::int32_t, kSlotCount> MakeIgnoreHeld()
    {
        std::array<std::int32_t, kSlotCount> values{};
        values.fill(-1);
        return values;
    }
};

}  // namespace kor::ui
