/*
 * Decodes, tests and writes the input conditions that key bindings carry. Decode reads a kind
 * byte, then that kind's payload, and builds the matching condition; Evaluate later compares it
 * with the pending mouse press, the key records or the held keys. Write gives back the payload
 * alone, so whoever calls it puts the kind byte first. Read errors are gathered in the reader's
 * failed state and checked once the payload is consumed.
 */
#include "sk2client/services/KeyCondition.h"

#include <algorithm>

namespace kor {

namespace {

// n, then n key codes; empty (with the reader failed) when the bytes run out.
std::vector<std::int32_t> ReadKeyList(io::ByteReader& reader)
{
    const std::uint8_t count = reader.ReadUInt8();
    std::vector<std::int32_t> keys;
    // The count is held against the bytes left before anything is reserved or read: a count of 5
    // with 3 bytes left fails at once and yields no partial list.
    if (reader.HasFailed() || count > reader.Remaining()) {
        reader.MarkFailed();
        return keys;
    }
    keys.reserve(count);
    for (std::uint8_t i = 0; i < count; ++i)
        keys.push_back(reader.ReadUInt8());
    return keys;
}

bool AllHeld(const std::vector<std::int32_t>& keys, const KeyConditionState& state)
{
    // An empty list is true, so a mouse condition without keys depends on the button and count
    // alone.
    return std::all_of(keys.begin(), keys.end(), [&](std::int32_t key) { return state.IsHeld(key); });
}

void WriteKeyList(io::ByteWriter& writer, const std::vector<std::int32_t>& keys)
{
    // The count takes one byte, so a list may hold at most 255 keys; decoded lists keep to this by
    // their own count byte.
    writer.WriteUInt8(static_cast<std::uint8_t>(keys.size()));
    for (std::int32_t key : keys)
        writer.WriteUInt8(static_cast<std::uint8_t>(key));
}

}  // namespace

std::unique_ptr<KeyCondition> KeyCondition::Decode(io::ByteReader& reader)
{
    const std::uint8_t kind = reader.ReadUInt8();
    if (reader.HasFailed())
        return nullptr;
    std::unique_ptr<KeyCondition> condition;
    switch (kind) {
    case 0: {
        // Read as signed so that byte 255 becomes -1, the "no press pending" button; Write's cast
        // turns -1 back into 255.
        const std::int32_t button = reader.ReadInt8();
        const std::uint32_t minCount = reader.ReadUInt8();
        auto keys = ReadKeyList(reader);
        condition = std::make_unique<MouseButtonCondition>(button, minCount, std::move(keys));
        break;
    }
    case 1: {
        const std::int32_t keyCode = reader.ReadUInt8();
        const std::uint32_t modifiers = reader.ReadUInt8();
        condition = std::make_unique<KeyPressCondition>(keyCode, modifiers);
        break;
    }
    case 2:
        condition = std::make_unique<KeysHeldCondition>(ReadKeyList(reader));
        break;
    default:
        // The reader is not marked failed here, which lets the caller tell an unknown kind from
        // data cut short.
        return nullptr;
    }
    // The reads above go unchecked one by one; a condition built from a cut payload is discarded
    // here.
    if (reader.HasFailed())
        return nullptr;
    return condition;
}

MouseButtonCondition::MouseButtonCondition(std::int32_t button, std::uint32_t minCount, std::vector<std::int32_t> keys)
    : m_button(button), m_minCount(minCount), m_keys(std::move(keys))
{
}

bool MouseButtonCondition::Evaluate(const KeyConditionPress* pendingPress, std::span<const KeyConditionKeyRecord>,
                                    std::uint32_t, const KeyConditionState& state) const
{
    // With no press pending, neither the minimum count nor the key list is looked at.
    if (pendingPress == nullptr)
        return m_button == -1;
    std::int32_t button = pendingPress->button;
    // With the Windows key held, left acts as right (and button 3 as 5), as on one-button mice.
    if ((state.modifiers & KeyConditionState::kWindowsKey) != 0) {
        // The swap comes before the comparison, so while the Windows key is held a left press
        // satisfies a condition for button 2 and no longer one for button 0.
        if (button == 0)
            button = 2;
        else if (button == 3)
            button = 5;
    }
    // Negative counts are refused before the cast; -1 would otherwise become 4294967295 and meet
    // any minimum.
    if (button != m_button || pendingPress->count < 0 || static_cast<std::uint32_t>(pendingPress->count) < m_minCount)
        return false;
    return AllHeld(m_keys, state);
}

void MouseButtonCondition::Write(io::ByteWriter& writer) const
{
    writer.WriteUInt8(static_cast<std::uint8_t>(m_button));
    writer.WriteUInt8(static_cast<std::uint8_t>(m_minCount));
    WriteKeyList(writer, m_keys);
}

bool KeyPressCondition::Evaluate(const KeyConditionPress*, std::span<const KeyConditionKeyRecord> keyRecords,
                                 std::uint32_t keyRecordCount, const KeyConditionState&) const
{
    const std::size_t count = std::min<std::size_t>(keyRecordCount, keyRecords.size());
    // Modifiers must be equal, not merely included: a condition for Ctrl (4) does not match a
    // record with Shift and Ctrl (5).
    for (std::size_t i = 0; i < count; ++i)
        if (keyRecords[i].keyCode == m_keyCode && keyRecords[i].modifiers == m_modifiers)
            return true;
    return false;
}

void KeyPressCondition::Write(io::ByteWriter& writer) const
{
    writer.WriteUInt8(static_cast<std::uint8_t>(m_keyCode));
    writer.WriteUInt8(static_cast<std::uint8_t>(m_modifiers));
}

KeysHeldCondition::KeysHeldCondition(io::ByteReader& reader) : m_keys(ReadKeyList(reader)) {}

bool KeysHeldCondition::Evaluate(const KeyConditionPress*, std::span<const KeyConditionKeyRecord>, std::uint32_t,
                                 const KeyConditionState& state) const
{
    return AllHeld(m_keys, state);
}

void KeysHeldCondition::Write(io::ByteWriter& writer) const { WriteKeyList(writer, m_keys); }

}  // namespace kor
